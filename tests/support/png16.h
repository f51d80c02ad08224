// 16-bit RGBA PNG files for the golden images, deflated with zlib (the same library on Linux and
// in the Windows build) and filtered row by row as PNG encoders do, so that large mostly empty
// frames stay small; any PNG viewer shows them. The reader takes every 16-bit RGBA file that is
// not interlaced, including the uncompressed ones the first goldens were written as.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lustrovia::testing {

// width x height pixels of 4 16-bit channels (R, G, B, A), rows packed.
struct Rgba16Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint16_t> samples;
};

namespace png_detail {

constexpr size_t kPixelBytes = 8;  // 4 channels of 2 bytes

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

inline uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The predictor of filter `type` for byte i of a row, from the row itself (already
// reconstructed up to i) and the row above (zeros above the first).
inline uint8_t Predict(int type, const uint8_t* row, const uint8_t* above, size_t i) {
  const int a = i >= kPixelBytes ? row[i - kPixelBytes] : 0;
  const int b = above[i];
  const int c = i >= kPixelBytes ? above[i - kPixelBytes] : 0;
  switch (type) {
    case 1:
      return static_cast<uint8_t>(a);
    case 2:
      return static_cast<uint8_t>(b);
    case 3:
      return static_cast<uint8_t>((a + b) / 2);
    case 4:
      return Paeth(a, b, c);
    default:
      return 0;
  }
}

}  // namespace png_detail

inline bool WritePng16(const std::string& path, const Rgba16Image& image) {
  using namespace png_detail;
  const size_t rowBytes = static_cast<size_t>(image.width) * kPixelBytes;
  std::vector<uint8_t> raw, above(rowBytes, 0), row(rowBytes), trial(rowBytes);
  for (int32_t y = 0; y < image.height; ++y) {
    for (size_t i = 0; i < rowBytes / 2; ++i) {
      const uint16_t v = image.samples[static_cast<size_t>(y) * rowBytes / 2 + i];
      row[i * 2] = static_cast<uint8_t>(v >> 8);
      row[i * 2 + 1] = static_cast<uint8_t>(v & 0xFF);
    }
    // The filter whose residues are smallest as signed bytes, as encoders commonly choose.
    int best = 0;
    long bestSum = -1;
    std::vector<uint8_t> bestRow;
    for (int type = 0; type < 5; ++type) {
      long sum = 0;
      for (size_t i = 0; i < rowBytes; ++i) {
        trial[i] = static_cast<uint8_t>(row[i] - Predict(type, row.data(), above.data(), i));
        sum += std::abs(static_cast<int8_t>(trial[i]));
      }
      if (bestSum < 0 || sum < bestSum) {
        best = type;
        bestSum = sum;
        bestRow = trial;
      }
    }
    raw.push_back(static_cast<uint8_t>(best));
    raw.insert(raw.end(), bestRow.begin(), bestRow.end());
    above = row;
  }
  uLongf zSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(zSize);
  if (compress2(z.data(), &zSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return false;
  }
  z.resize(zSize);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(image.width));
  Put32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {16, 6, 0, 0, 0});  // 16 bits, RGBA
  Chunk(file, "IHDR", header);
  Chunk(file, "IDAT", z);
  Chunk(file, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(f);
}

// Reads a 16-bit RGBA PNG; false when it is missing, damaged or in another form.
inline bool ReadPng16(const std::string& path, Rgba16Image& image) {
  using namespace png_detail;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
  if (file.size() < 8 + 25) return false;
  size_t pos = 8;
  std::vector<uint8_t> z;
  int32_t w = 0, h = 0;
  while (pos + 12 <= file.size()) {
    const uint32_t len = Get32(&file[pos]);
    if (pos + 12 + len > file.size()) return false;
    const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    const uint8_t* data = &file[pos + 8];
    if (type == "IHDR") {
      if (len != 13 || data[8] != 16 || data[9] != 6 || data[12] != 0) return false;
      w = static_cast<int32_t>(Get32(data));
      h = static_cast<int32_t>(Get32(data + 4));
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + len);
    }
    pos += 12 + len;
  }
  if (w <= 0 || h <= 0 || w > 1 << 14 || h > 1 << 14 || z.empty()) return false;
  const size_t rowBytes = static_cast<size_t>(w) * kPixelBytes;
  std::vector<uint8_t> raw((rowBytes + 1) * h);
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, z.data(), static_cast<uLong>(z.size())) != Z_OK ||
      rawSize != raw.size()) {
    return false;
  }
  image.width = w;
  image.height = h;
  image.samples.assign(static_cast<size_t>(w) * h * 4, 0);
  std::vector<uint8_t> above(rowBytes, 0), row(rowBytes);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* line = &raw[y * (rowBytes + 1)];
    if (line[0] > 4) return false;
    for (size_t i = 0; i < rowBytes; ++i) {
      row[i] = static_cast<uint8_t>(line[1 + i] + Predict(line[0], row.data(), above.data(), i));
    }
    for (size_t i = 0; i < rowBytes / 2; ++i) {
      image.samples[static_cast<size_t>(y) * rowBytes / 2 + i] =
          static_cast<uint16_t>((row[i * 2] << 8) | row[i * 2 + 1]);
    }
    above = row;
  }
  return true;
}

}  // namespace lustrovia::testing
