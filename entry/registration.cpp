// The registration resource, built from the same constants the entry point reports.
#include "entry/registration.h"

#include <cstdio>
#include <stdexcept>

#ifndef LUSTROVIA_SUPPORT_URL
// Serialises the effect's registration data to bytes and prints such bytes as a Windows resource
// script. BuildPiPL shapes its values with the small helpers and appends them through a
// PiPLWriter, which holds the growing buffer, so the order of the writer calls is the byte order
// of the resource. PiPLResourceScript takes the finished bytes and relies on nothing in their
// structure beyond their pairing into words.
#define LUSTROVIA_SUPPORT_URL "https://lustrovia.example/support"
#endif

namespace lustrovia {
namespace {

class PiPLWriter {
 public:
  void Int16(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  // The 64-bit parameter accepts signed and unsigned 32-bit values alike; only the low 32 bits are
  // written, lowest byte first.
  void Int32(int64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
      bytes_.push_back(static_cast<uint8_t>((v >> shift) & 0xFF));
    }
  }
  void Code(const char (&code)[5]) { Int32(FourCharCode(code)); }

  // One property: its value bytes are padded with zeros to a multiple of 4; `length` is the
  // number the host reads as the value's length.
  void Property(const char (&key)[5], const std::vector<uint8_t>& value, int32_t length) {
    Code("8BIM");
    Code(key);
    Int32(0);
    // Stored as the caller gives it, since strings count their padding here and eINF does not.
    Int32(length);
    for (const uint8_t byte : value) bytes_.push_back(byte);
    for (std::size_t pad = value.size(); pad % 4 != 0; ++pad) bytes_.push_back(0);
  }

  // Moves the buffer out, so the writer is finished after this call.
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Int32Bytes(int64_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
          static_cast<uint8_t>((v >> 16) & 0xFF), static_cast<uint8_t>((v >> 24) & 0xFF)};
}

// Two little-endian int16, major first.
std::vector<uint8_t> VersionPair(int32_t major, int32_t minor) {
  return {static_cast<uint8_t>(major & 0xFF), static_cast<uint8_t>((major >> 8) & 0xFF),
          static_cast<uint8_t>(minor & 0xFF), static_cast<uint8_t>((minor >> 8) & 0xFF)};
}

// A string with a one-byte length in front.
std::vector<uint8_t> PascalString(const std::string& text) {
  // The length has to fit one byte: 256 would be stored as 0.
  if (text.size() > 255) throw std::length_error("PiPL string longer than 255 bytes");
  std::vector<uint8_t> out(text.size() + 1);
  out[0] = static_cast<uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) out[i + 1] = static_cast<uint8_t>(text[i]);
  return out;
}

// A zero-terminated string.
std::vector<uint8_t> CString(const std::string& text) {
  std::vector<uint8_t> out(text.size() + 1, 0);
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<uint8_t>(text[i]);
  return out;
}

// Rounds up to a multiple of 4, matching the zeros Property appends: "Lustrovia" takes 10 bytes
// with its length byte, giving 12.
int32_t Padded(std::size_t size) { return static_cast<int32_t>((size + 3) / 4 * 4); }

}  // namespace

const char* SupportUrl() { return LUSTROVIA_SUPPORT_URL; }

std::vector<uint8_t> BuildPiPL(const std::string& supportUrl) {
  // Written ahead of the properties, so it has to equal the number of Property calls below.
  constexpr int32_t kPropertyCount = 13;
  PiPLWriter w;
  w.Int16(1);  // version
  w.Int32(0);  // reserved
  w.Int32(kPropertyCount);

  const std::vector<uint8_t> name = PascalString(kEffectName);
  const std::vector<uint8_t> category = PascalString(kCategory);
  const std::vector<uint8_t> entry = CString(kEntryPointName);
  const std::vector<uint8_t> matchName = PascalString(kMatchName);
  const std::vector<uint8_t> url = PascalString(supportUrl);

  w.Property("kind", Int32Bytes(FourCharCode("eFKT")), 4);
  w.Property("name", name, Padded(name.size()));
  w.Property("catg", category, Padded(category.size()));
  // The entry point is zero-terminated, unlike the other strings, which carry a length byte.
  w.Property("8664", entry, Padded(entry.size()));
  w.Property("ePVR", VersionPair(2, 0), 4);
  w.Property("eSVR", VersionPair(kSpecMajor, kSpecMinor), 4);
  w.Property("eVER", Int32Bytes(kEffectVersion), 4);
  w.Property("eINF", {0, 0}, 2);
  w.Property("eGLO", Int32Bytes(kOutFlags), 4);
  w.Property("eGL2", Int32Bytes(kOutFlags2), 4);
  w.Property("eMNA", matchName, Padded(matchName.size()));
  w.Property("aeFL", Int32Bytes(0), 4);
  w.Property("eURL", url, Padded(url.size()));
  return w.Take();
}

std::string PiPLResourceScript(const std::vector<uint8_t>& pipl) {
  std::string rc;
  rc += "// The effect's registration resource (property list), written by the build.\n";
  char line[64];
  // The low 10 bits are the primary language and the rest the sublanguage: 1033 gives "LANGUAGE 9,
  // 1".
  std::snprintf(line, sizeof(line), "LANGUAGE %d, %d\n", kPiPLLanguage & 0x3FF,
                kPiPLLanguage >> 10);
  rc += line;
  std::snprintf(line, sizeof(line), "%d PiPL\nBEGIN\n", kPiPLResourceId);
  rc += line;
  // The data as 16-bit words, which the resource compiler stores little-endian; the header is
  // 10 bytes and every property a multiple of 4, so no byte is left over.
  for (std::size_t i = 0; i < pipl.size(); i += 2) {
    // The first byte goes into the low half, so the header's 01 00 becomes 0x0001. An odd last
    // byte would get a zero high half.
    const unsigned word = pipl[i] | (i + 1 < pipl.size() ? pipl[i + 1] << 8 : 0u);
    // Eight words to a line: i % 16 is 0 at the first and 14 at the eighth. The last word of all
    // gets no comma.
    std::snprintf(line, sizeof(line), "%s0x%04X%s", i % 16 == 0 ? "  " : "", word,
                  i + 2 >= pipl.size() ? "\n" : (i % 16 == 14 ? ",\n" : ", "));
    rc += line;
  }
  rc += "END\n";
  return rc;
}

}  // namespace lustrovia
