// Minimal 16-bit RGBA PNG files for the golden images: written with uncompressed (stored)
// deflate blocks, so that writing and reading need nothing beyond the standard library; any PNG
// viewer shows them. The reader accepts exactly what the writer produces.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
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

inline uint32_t Crc(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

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
  Put32(out, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

}  // namespace png_detail

inline bool WritePng16(const std::string& path, const Rgba16Image& image) {
  using namespace png_detail;
  std::vector<uint8_t> raw;
  for (int32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int32_t i = 0; i < image.width * 4; ++i) {
      const uint16_t v = image.samples[static_cast<size_t>(y) * image.width * 4 + i];
      raw.push_back(static_cast<uint8_t>(v >> 8));
      raw.push_back(static_cast<uint8_t>(v & 0xFF));
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n & 0xFF));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n & 0xFF));
    z.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
  } while (pos < raw.size());
  uint32_t s1 = 1, s2 = 0;
  for (uint8_t b : raw) {
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  Put32(z, (s2 << 16) | s1);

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

// Reads a file written by WritePng16; false when it is missing or not in that form.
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
      if (len != 13 || data[8] != 16 || data[9] != 6) return false;
      w = static_cast<int32_t>(Get32(data));
      h = static_cast<int32_t>(Get32(data + 4));
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + len);
    }
    pos += 12 + len;
  }
  if (w <= 0 || h <= 0 || z.size() < 6) return false;
  std::vector<uint8_t> raw;
  size_t zp = 2;
  for (;;) {
    if (zp + 5 > z.size()) return false;
    const bool last = z[zp] & 1;
    if ((z[zp] >> 1) != 0) return false;  // only stored blocks
    const size_t n = z[zp + 1] | (size_t{z[zp + 2]} << 8);
    zp += 5;
    if (zp + n > z.size()) return false;
    raw.insert(raw.end(), z.begin() + zp, z.begin() + zp + n);
    zp += n;
    if (last) break;
  }
  const size_t stride = static_cast<size_t>(w) * 8 + 1;
  if (raw.size() != stride * h) return false;
  image.width = w;
  image.height = h;
  image.samples.assign(static_cast<size_t>(w) * h * 4, 0);
  for (int32_t y = 0; y < h; ++y) {
    if (raw[y * stride] != 0) return false;
    for (int32_t i = 0; i < w * 4; ++i)
      image.samples[static_cast<size_t>(y) * w * 4 + i] =
          static_cast<uint16_t>((raw[y * stride + 1 + i * 2] << 8) | raw[y * stride + 2 + i * 2]);
  }
  return true;
}

}  // namespace lustrovia::testing
