#include "tools/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/frame_pool.h"

namespace lustrovia::cli {
namespace {

// Clamped to 0..1 and scaled, rounded half away from zero as std::lround does. The sum is
// taken in double, where adding one half to a float sample is exact, so that a value just below
// one half never rounds up.
inline uint32_t RoundedSample(float v, float scale) {
  return static_cast<uint32_t>(static_cast<double>(Clamp01(v) * scale) + 0.5);
}

// Row y as the file's samples: 8 bits, or 16 bits big-endian.
void SampleRow(const RowSource& rows, int32_t y, int bits, std::vector<float>& floats,
               uint8_t* out) {
  rows.read(y, floats.data());
  const size_t count = floats.size();
  if (bits == 16) {
    for (size_t i = 0; i < count; ++i) {
      const uint32_t s = RoundedSample(floats[i], 65535.0f);
      out[2 * i] = static_cast<uint8_t>(s >> 8);
      out[2 * i + 1] = static_cast<uint8_t>(s & 0xFF);
    }
  } else {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(RoundedSample(floats[i], 255.0f));
  }
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// A filtered byte's weight for choosing the filter: its distance from zero as a signed byte.
inline uint32_t Weight(uint8_t v) { return static_cast<uint32_t>(std::abs(static_cast<int8_t>(v))); }

// One filter over the row, the left neighbour `bpp` bytes back (zero before the row's start):
// writes the filtered bytes to t and returns the sum of their weights.
template <typename Predict>
uint32_t Filtered(const uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp, uint8_t* t,
                  Predict predict) {
  uint32_t sum = 0;  // at most 128 a byte: 2^20 pixels of 8 bytes fit
  for (size_t i = 0; i < std::min(bpp, bytes); ++i) {
    t[i] = static_cast<uint8_t>(row[i] - predict(0, above[i], 0));
    sum += Weight(t[i]);
  }
  for (size_t i = bpp; i < bytes; ++i) {
    t[i] = static_cast<uint8_t>(row[i] - predict(row[i - bpp], above[i], above[i - bpp]));
    sum += Weight(t[i]);
  }
  return sum;
}

// Filters one row against the one above (zeros above the first row) with each of the four
// filters and keeps the one of smallest sum of absolute values, as libpng chooses: writes the
// filter byte and the filtered row to out. A row whose bytes are all zero (transparent, as most
// of a glow's margin is) stays unfiltered: no filter can do better than nothing.
void FilterRow(const uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp,
               std::vector<uint8_t>& trial, uint8_t* out) {
  uint32_t none = 0;
  for (size_t i = 0; i < bytes; ++i) none += Weight(row[i]);
  uint32_t best = UINT32_MAX;
  int chosen = 0;
  if (none > 0) {
    trial.resize(4 * bytes);
    const uint32_t sums[4] = {
        Filtered(row, above, bytes, bpp, trial.data(), [](int a, int, int) { return a; }),
        Filtered(row, above, bytes, bpp, trial.data() + bytes, [](int, int b, int) { return b; }),
        Filtered(row, above, bytes, bpp, trial.data() + 2 * bytes,
                 [](int a, int b, int) { return (a + b) / 2; }),
        Filtered(row, above, bytes, bpp, trial.data() + 3 * bytes, Paeth)};
    for (int filter = 1; filter <= 4; ++filter) {
      if (sums[filter - 1] < best) best = sums[filter - 1], chosen = filter;
    }
  }
  out[0] = static_cast<uint8_t>(none <= best ? 0 : chosen);
  std::memcpy(out + 1, none <= best ? row : trial.data() + (chosen - 1) * bytes, bytes);
}

// One strip of rows, filtered and deflated as a part of the zlib stream.
struct Strip {
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  uLong rawBytes = 0;
  bool failed = false;
};

void DeflateStrip(const RowSource& rows, int bits, int32_t y0, int32_t y1, bool last,
                  const PngCompression& compression, Strip& strip) {
  const size_t bytes = static_cast<size_t>(rows.width) * 4 * (bits / 8);
  const size_t bpp = static_cast<size_t>(4 * (bits / 8));
  std::vector<float> floats(static_cast<size_t>(rows.width) * 4);
  std::vector<uint8_t> above(bytes, 0), row(bytes), trial;
  std::vector<uint8_t> filtered(static_cast<size_t>(y1 - y0) * (bytes + 1));
  if (y0 > 0) SampleRow(rows, y0 - 1, bits, floats, above.data());
  for (int32_t y = y0; y < y1; ++y) {
    SampleRow(rows, y, bits, floats, row.data());
    FilterRow(row.data(), above.data(), bytes, bpp, trial,
              filtered.data() + static_cast<size_t>(y - y0) * (bytes + 1));
    std::swap(row, above);
  }
  strip.rawBytes = static_cast<uLong>(filtered.size());
  strip.adler = adler32(1, filtered.data(), static_cast<uInt>(filtered.size()));
  z_stream z{};
  // A raw stream (no zlib header): the strips join into one stream under one header.
  if (deflateInit2(&z, compression.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    strip.failed = true;
    return;
  }
  strip.deflated.resize(deflateBound(&z, static_cast<uLong>(filtered.size())) + 16);
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = strip.deflated.data();
  z.avail_out = static_cast<uInt>(strip.deflated.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  strip.failed = last ? result != Z_STREAM_END : (result != Z_OK || z.avail_in != 0);
  // The unused tail goes; erase, unlike resize, can only shrink.
  strip.deflated.erase(strip.deflated.end() - z.avail_out, strip.deflated.end());
  deflateEnd(&z);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Writes one chunk: length, type, data, CRC of type and data.
bool WriteChunk(FILE* file, const char* type, const uint8_t* data, size_t size) {
  std::vector<uint8_t> head;
  Put32(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::vector<uint8_t> tail;
  Put32(tail, static_cast<uint32_t>(crc));
  return std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
         (size == 0 || std::fwrite(data, 1, size, file) == size) &&
         std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

}  // namespace

void EncodePng(const std::string& path, const RowSource& rows, int bits, const Placement& placement,
               int threads, const PngCompression& compression) {
  if (bits != 8 && bits != 16) {
    throw FileError("cannot write '" + path + "': PNG depth must be 8 or 16");
  }
  const std::string problem = CheckImageSize(rows.width, rows.height, kWriteLimits);
  if (!problem.empty()) throw FileError("cannot write '" + path + "': " + problem);

  const int32_t stripRows = std::max(1, compression.stripRows);
  const int64_t count = (rows.height + stripRows - 1) / stripRows;
  std::vector<Strip> strips(static_cast<size_t>(count));
  RunFramePool(count, WriterThreads(threads), [&](int64_t k) {
    const int32_t y0 = static_cast<int32_t>(k) * stripRows;
    DeflateStrip(rows, bits, y0, std::min(rows.height, y0 + stripRows), k == count - 1, compression,
                 strips[static_cast<size_t>(k)]);
  });

  // The zlib stream: header, the strips in order, the combined Adler-32.
  std::vector<uint8_t> stream = {0x78, 0x9C};  // deflate, 32 KiB window, default level
  uLong adler = 1;
  for (const Strip& s : strips) {
    if (s.failed) throw FileError("cannot write '" + path + "': compression failed");
    stream.insert(stream.end(), s.deflated.begin(), s.deflated.end());
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.rawBytes));
  }
  Put32(stream, static_cast<uint32_t>(adler));

  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(rows.width));
  Put32(header, static_cast<uint32_t>(rows.height));
  header.insert(header.end(), {static_cast<uint8_t>(bits), 6, 0, 0, 0});  // RGBA, no interlace
  const uint8_t perceptual = 0;
  std::vector<uint8_t> offset;
  Put32(offset, static_cast<uint32_t>(placement.x));
  Put32(offset, static_cast<uint32_t>(placement.y));
  offset.push_back(0);  // in pixels

  AtomicFile out(path);
  FILE* file = out.stream();
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bool ok = std::fwrite(kSignature, 1, 8, file) == 8 &&
            WriteChunk(file, "IHDR", header.data(), header.size()) &&
            WriteChunk(file, "sRGB", &perceptual, 1);
  if (ok && (placement.x != 0 || placement.y != 0)) {
    ok = WriteChunk(file, "oFFs", offset.data(), offset.size());
  }
  constexpr size_t kIdatBytes = size_t{1} << 20;
  for (size_t at = 0; ok && at < stream.size(); at += kIdatBytes) {
    ok = WriteChunk(file, "IDAT", stream.data() + at, std::min(kIdatBytes, stream.size() - at));
  }
  ok = ok && WriteChunk(file, "IEND", nullptr, 0);
  if (!ok) throw FileError("cannot write '" + path + "': " + std::strerror(errno));
  out.Commit();
}

}  // namespace lustrovia::cli
