// The registration resource, byte for byte, and its resource-script form.
#include "entry/registration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace lustrovia {
namespace {

// Copies by length rather than up to a terminator, so zeros inside the string survive.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// The caller must make sure that at + 3 is in range. The top byte is cast to unsigned before the
// shift because a value of 0x80 or more shifted by 24 does not fit a signed int.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The layout worked out by hand: little-endian integers, four-character codes stored as
// little-endian numbers (so 'kind' reads "dnik"), values padded with zeros to 4 bytes.
TEST(Registration, ResourceBytesPropertyByProperty) {
  const std::string url = "https://lustrovia.example/support";
  const std::vector<uint8_t> pipl = BuildPiPL(url);

  // The 13 equals the number of rows in the expected table below, so adding or removing a property
  // changes both.
  const std::vector<uint8_t> header = Bytes({1, 0, 0, 0, 0, 0, 13, 0, 0, 0});
  ASSERT_GE(pipl.size(), header.size());
  EXPECT_EQ(std::vector<uint8_t>(pipl.begin(), pipl.begin() + 10), header);

  // length is the number stored in the resource and can be smaller than value: FNIe stores 2 but
  // occupies 4 bytes, while the text rows count their padding.
  struct Property {
    const char* storedKey;
    uint32_t length;
    std::vector<uint8_t> value;  // including the padding
  };
  // Text with zeros in it needs an explicit size, since a plain literal would end at the first
  // one. The eman row is 1 length byte + 9 characters + 2 zeros = 12.
  const std::vector<Property> expected = {
      {"dnik", 4, Bytes("TKFe")},
      {"eman", 12, Bytes(std::string("\x09Lustrovia\0\0", 12))},
      {"gtac", 8, Bytes(std::string("\x05Prism\0\0", 8))},
      {"4668", 12, Bytes(std::string("EffectMain\0\0", 12))},
      {"RVPe", 4, Bytes({2, 0, 0, 0})},
      {"RVSe", 4, Bytes({13, 0, 29, 0})},
      {"REVe", 4, Bytes({0x01, 0x98, 0x0F, 0x00})},
      {"FNIe", 2, Bytes({0, 0, 0, 0})},
      {"OLGe", 4, Bytes({0x04, 0x02, 0x00, 0x06})},
      {"2LGe", 4, Bytes({0x88, 0x14, 0x00, 0x08})},
      {"ANMe", 16, Bytes(std::string("\x0FVELD Quorvantel", 16))},
      {"LFea", 4, Bytes({0, 0, 0, 0})},
      {"LRUe", 36, Bytes(std::string("\x21https://lustrovia.example/support\0\0", 36))},
  };
  size_t at = 10;
  for (const Property& p : expected) {
    SCOPED_TRACE(p.storedKey);
    // Ends the test before the reads below could run past the end; 16 bytes precede each value.
    ASSERT_LE(at + 16 + p.value.size(), pipl.size());
    EXPECT_EQ(std::string(pipl.begin() + at, pipl.begin() + at + 4), "MIB8");
    EXPECT_EQ(std::string(pipl.begin() + at + 4, pipl.begin() + at + 8), p.storedKey);
    EXPECT_EQ(ReadU32(pipl, at + 8), 0u) << "property id";
    EXPECT_EQ(ReadU32(pipl, at + 12), p.length);
    EXPECT_EQ(std::vector<uint8_t>(pipl.begin() + at + 16, pipl.begin() + at + 16 + p.value.size()),
              p.value);
    // Steps by the padded size; p.length would land 2 bytes short after FNIe.
    at += 16 + p.value.size();
  }
  EXPECT_EQ(at, pipl.size()) << "nothing after the 13th property";
}

TEST(Registration, AnOverlongSupportAddressIsRefused) {
  // The address sits behind a single length byte, which can count to 255 at most.
  EXPECT_THROW(BuildPiPL(std::string(256, 'x')), std::length_error);
  EXPECT_NO_THROW(BuildPiPL(std::string(255, 'x')));
}

TEST(Registration, TheBuildsSupportAddressFitsTheResource) {
  const std::string url = SupportUrl();
  EXPECT_FALSE(url.empty());
  const std::vector<uint8_t> pipl = BuildPiPL(url);
  // The address is the last property's value, behind its length byte.
  const size_t valueAt = pipl.size() - ((url.size() + 1 + 3) / 4 * 4);
  // valueAt counts back from the end by the padded value size: 33 characters give (33 + 1 + 3) / 4
  // * 4 = 36 bytes.
  EXPECT_EQ(pipl[valueAt], url.size());
  EXPECT_EQ(std::string(pipl.begin() + valueAt + 1, pipl.begin() + valueAt + 1 + url.size()), url);
}

// The resource script names resource 16000 of type PiPL in US English and its data words
// reproduce the bytes.
TEST(Registration, ResourceScriptHoldsTheBytes) {
  const std::vector<uint8_t> pipl = BuildPiPL(SupportUrl());
  const std::string rc = PiPLResourceScript(pipl);
  EXPECT_NE(rc.find("LANGUAGE 9, 1\n"), std::string::npos);
  const size_t begin = rc.find("16000 PiPL\nBEGIN\n");
  ASSERT_NE(begin, std::string::npos);
  const size_t end = rc.find("END\n", begin);
  ASSERT_NE(end, std::string::npos);
  // 17 is the length of the "16000 PiPL\nBEGIN\n" marker, so data starts at the first word.
  std::string data = rc.substr(begin + 17, end - begin - 17);
  for (char& c : data) {
    if (c == ',') c = ' ';
  }
  std::istringstream words(data);
  std::vector<uint8_t> decoded;
  std::string word;
  while (words >> word) {
    const unsigned long value = std::stoul(word, nullptr, 16);
    ASSERT_LE(value, 0xFFFFu) << word;
    // Each word holds two bytes, low byte first: 0x000D gives 13, 0. The check above keeps wider
    // values from losing their upper bits here.
    decoded.push_back(static_cast<uint8_t>(value & 0xFF));
    decoded.push_back(static_cast<uint8_t>(value >> 8));
  }
  EXPECT_EQ(decoded, pipl);
}

}  // namespace
}  // namespace lustrovia
