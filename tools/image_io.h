// Image files of the command-line tool. PNG in and out through the project's own libpng code
// (every colour type and bit depth, palette, transparency chunk, interlacing; 8 or 16 bits out
// with the offset in an oFFs chunk); OpenEXR and TIFF out and every format OpenImageIO reads
// (OpenEXR, TIFF, JPEG, ...) in through OpenImageIO, in a module loaded on first use
// (tools/image_library.h). In memory an image is straight RGBA floats
// in the host's working values: display-encoded colour.
//
// PNG, TIFF and JPEG samples are display-encoded values and are neither decoded nor
// re-encoded; a gAMA, cHRM, sRGB or iCCP chunk is ignored on reading. Written PNGs carry an sRGB
// chunk. OpenEXR holds colour premultiplied by alpha, as OpenEXR expects, and by default
// scene-linear values: written colour is decoded with the sRGB curve and tagged with sRGB
// (Rec. 709, D65) chromaticities; read colour is taken as linear and encoded with the curve.
#pragma once

#include <cstdint>
#include <functional>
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

// The largest image the tool writes: what the formats and their row sizes hold. How large a
// result may be is decided before it is rendered, by the memory its frame needs.
inline constexpr ImageLimits kWriteLimits{int32_t{1} << 20, int64_t{1} << 32};

// A sample clamped to 0..1 as the integer formats store it; NaN gives 0.
inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// One line naming the problem when a size is over the limits or not positive; empty when fine.
std::string CheckImageSize(int64_t width, int64_t height, const ImageLimits& limits = {});

// Reads a PNG file into straight RGBA (16-bit samples keep their precision). Throws FileError
// naming the file: missing, not a PNG, corrupt (bad checksum, bad header, missing or truncated
// data) or larger than the limits.
RgbaImage ReadPng(const std::string& path, const ImageLimits& limits = {});

// Where an image lies: its pixel (0, 0) at (x, y) in a layer of layerWidth x layerHeight
// (0 x 0 when writing: the image itself is the layer). OpenEXR keeps it as the data window in
// the display window, PNG as its oFFs chunk, TIFF as its position.
struct Placement {
  int32_t x = 0, y = 0;
  int32_t layerWidth = 0, layerHeight = 0;
};

struct PlacedImage {
  RgbaImage image;
  Placement placement;
};

// Reads any image file's data window and where it lies in its display window: PNG through
// ReadPng (the image is its own layer, x and y its oFFs offset), everything else through OpenImageIO (grey, grey and alpha,
// RGB and RGBA; more channels than four keep the first three and the alpha). OpenEXR colour is
// taken as linear and encoded to display values (ExrValues::kDisplay: taken as it is); alpha
// stored associated is divided out. Throws FileError.
enum class ExrValues { kLinear, kDisplay };
PlacedImage ReadPlaced(const std::string& path, const ImageLimits& limits = {},
                       ExrValues exrValues = ExrValues::kLinear);

// The same image as a layer: the display window, transparent where the data window does not
// reach, pixels beyond it dropped.
RgbaImage ReadImage(const std::string& path, const ImageLimits& limits = {},
                    ExrValues exrValues = ExrValues::kLinear);

// Pixels handed to a writer a row at a time: read(y, out) fills out with row y's width x 4
// straight RGBA floats. Writers call it from several threads at once, for different rows.
struct RowSource {
  int32_t width = 0, height = 0;
  std::function<void(int32_t y, float* out)> read;
};
RowSource RowsOf(const RgbaImage& image);

// The threads a writer uses for `requested` (0: one per processor).
int WriterThreads(int requested);

enum class ImageFormat { kPng, kExr, kTiff };
enum class ExrPrecision { kHalf, kFloat };

// The format a file name asks for by its ending (.png, .exr, .tif, .tiff, any letter case).
// Throws UsageError naming the ending when the tool cannot write it.
ImageFormat OutputFormatOf(const std::string& path);
// "8-bit PNG", "half-float OpenEXR (linear)", ... for the printed lines.
std::string FormatDescription(ImageFormat format, const struct WriteSettings& settings);

struct WriteSettings {
  int pngBits = 8;   // 8 or 16
  int tiffBits = 8;  // 8, 16 or 32 (float)
  ExrPrecision exrPrecision = ExrPrecision::kHalf;
  ExrValues exrValues = ExrValues::kLinear;
  Placement placement;
  int threads = 0;  // rows converted and compressed on this many threads (0: one per processor)
};

// Writes straight RGBA as an 8- or 16-bit RGBA PNG (channels clamped to 0..1 and rounded).
// The file appears only when it is complete. Throws FileError.
void WritePng(const std::string& path, const RgbaImage& image, int bits,
              const Placement& placement = {});

// Writes an OpenEXR file with R, G, B, A channels of half or float precision, colour
// premultiplied by alpha, linear (with sRGB chromaticities) or display values as they are.
// The file appears only when it is complete. Throws FileError.
void WriteExr(const std::string& path, const RgbaImage& image, ExrPrecision precision,
              ExrValues values = ExrValues::kLinear, const Placement& placement = {});

// Writes PNG, OpenEXR or TIFF by the name's ending (OutputFormatOf). Throws FileError, or
// UsageError for an ending the tool cannot write.
void WriteImage(const std::string& path, const RowSource& rows, const WriteSettings& settings);
void WriteImage(const std::string& path, const RgbaImage& image, const WriteSettings& settings);

// The sRGB transfer curve (IEC 61966-2-1), odd-symmetric for values below zero.
float SrgbToLinear(float v);
float LinearToSrgb(float v);

// Library versions, for the About text.
std::string ImageLibraryVersions();

}  // namespace lustrovia::cli
