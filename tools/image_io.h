// Image files of the command-line tool: PNG in (every colour type and bit depth, palette,
// transparency chunk, interlacing) through libpng, PNG out at 8 or 16 bits, OpenEXR out (and
// in, for checking) at half or float precision. In memory an image is straight RGBA floats.
//
// Colour is taken as stored: PNG samples are display-encoded values and are neither decoded nor
// re-encoded; a gAMA, cHRM, sRGB or iCCP chunk is ignored on reading. Written PNGs carry an sRGB
// chunk. OpenEXR files hold the same values with colour premultiplied by alpha, as OpenEXR
// expects; reading one divides the alpha back out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/atomic_file.h"

namespace lustrovia::cli {

// Straight (not premultiplied) R, G, B, A floats per pixel, nominally 0..1, rows packed.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> pixels;

  RgbaImage() = default;
  RgbaImage(int32_t w, int32_t h)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0.0f) {}
  float* At(int32_t x, int32_t y) {
    return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  }
  const float* At(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
  }
};

// The largest image the tool reads, sets or writes.
struct ImageLimits {
  int32_t maxSide = 16384;
  int64_t maxPixels = int64_t{64} * 1024 * 1024;
};

// One line naming the problem when a size is over the limits or not positive; empty when fine.
std::string CheckImageSize(int64_t width, int64_t height, const ImageLimits& limits = {});

// Reads a PNG file into straight RGBA (16-bit samples keep their precision). Throws FileError
// naming the file: missing, not a PNG, corrupt (bad checksum, bad header, missing or truncated
// data) or larger than the limits.
RgbaImage ReadPng(const std::string& path, const ImageLimits& limits = {});

// Writes straight RGBA as an 8- or 16-bit RGBA PNG (channels clamped to 0..1 and rounded).
// The file appears only when it is complete. Throws FileError.
void WritePng(const std::string& path, const RgbaImage& image, int bits);

enum class ExrPrecision { kHalf, kFloat };

// Writes an OpenEXR file with R, G, B, A channels of half or float precision, colour
// premultiplied by alpha. The file appears only when it is complete. Throws FileError.
void WriteExr(const std::string& path, const RgbaImage& image, ExrPrecision precision);

// Reads the R, G, B, A channels of an OpenEXR file (missing colour channels read as 0, a
// missing alpha as 1) and returns straight colour. Throws FileError.
RgbaImage ReadExr(const std::string& path);

// True when the name ends in ".exr" (any letter case).
bool IsExrName(const std::string& path);

// Writes PNG or OpenEXR by the name's ending: a 16-bit PNG when bits is 16, else an 8-bit
// one; a float EXR when bits is 32, else a half one.
void WriteImage(const std::string& path, const RgbaImage& image, int bits);

// Library versions, for the About text.
std::string ImageLibraryVersions();

}  // namespace lustrovia::cli
