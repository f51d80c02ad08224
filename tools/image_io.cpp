#include "tools/image_io.h"

#include <OpenImageIO/imageio.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <thread>

#include "tools/frame_pool.h"
#include "tools/png_writer.h"

namespace lustrovia::cli {
namespace {

// libpng reports errors through a callback that must not return. It keeps the message here and
// jumps back to the setjmp of the reading or writing routine, which then owns the clean-up. No
// C++ object with a destructor lives between that setjmp and the jump: the routines keep all
// their state in a record made before the setjmp.
struct PngMessage {
  char text[200] = {0};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngMessage*>(png_get_error_ptr(png));
  if (sink) std::snprintf(sink->text, sizeof sink->text, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct PngReadState {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngMessage message;
  ImageLimits limits;
  png_uint_32 width = 0, height = 0;
  png_int_32 offsetX = 0, offsetY = 0;  // the oFFs chunk's offset in pixels, when there is one
  std::vector<uint16_t> samples;        // 4 samples per pixel, host byte order
  std::vector<png_bytep> rows;
  bool tooLarge = false;

  ~PngReadState() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) fclose(file);
  }
};

// The largest image the tool writes: what the formats and their row sizes hold. How large a
// result may be is decided before it is rendered, by the memory its frame needs.
constexpr ImageLimits kWriteLimits{int32_t{1} << 20, int64_t{1} << 32};

bool WithinLimits(int64_t width, int64_t height, const ImageLimits& limits) {
  return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
         width * height <= limits.maxPixels;
}

// Decodes the whole file into state.samples. Returns false after a libpng error (the message
// is in state.message). Only plain data lives in this frame.
bool DecodePng(PngReadState& state) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_structp png = state.png;
  png_infop info = state.info;
  png_init_io(png, state.file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  state.width = png_get_image_width(png, info);
  int offsetUnit = 0;
  if (!png_get_oFFs(png, info, &state.offsetX, &state.offsetY, &offsetUnit) ||
      offsetUnit != PNG_OFFSET_PIXEL) {
    state.offsetX = state.offsetY = 0;
  }
  state.height = png_get_image_height(png, info);
  if (!WithinLimits(state.width, state.height, state.limits)) {
    state.tooLarge = true;
    png_error(png, "image too large");
  }
  // Everything becomes 16-bit RGBA: palettes and low-depth grey expand, tRNS becomes alpha,
  // grey becomes RGB, an opaque alpha is added where there is none.
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  png_set_swap(png);
#endif
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 16 ||
      png_get_rowbytes(png, info) != static_cast<size_t>(state.width) * 8) {
    png_error(png, "unsupported pixel layout");
  }
  state.samples.assign(static_cast<size_t>(state.width) * state.height * 4, 0);
  state.rows.resize(state.height);
  for (png_uint_32 y = 0; y < state.height; ++y) {
    state.rows[y] = reinterpret_cast<png_bytep>(state.samples.data() +
                                                static_cast<size_t>(y) * state.width * 4);
  }
  png_read_image(png, state.rows.data());
  png_read_end(png, nullptr);
  return true;
}

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string CheckImageSize(int64_t width, int64_t height, const ImageLimits& limits) {
  if (width <= 0 || height <= 0) {
    return "image size " + std::to_string(width) + "x" + std::to_string(height) + " is empty";
  }
  if (!WithinLimits(width, height, limits)) {
    return "image size " + std::to_string(width) + "x" + std::to_string(height) +
           " is larger than the limit of " + std::to_string(limits.maxSide) +
           " pixels a side and " + std::to_string(limits.maxPixels) + " pixels in all";
  }
  return {};
}

namespace {

PlacedImage ReadPngPlaced(const std::string& path, const ImageLimits& limits) {
  PngReadState state;
  state.limits = limits;
  state.file = fopen(path.c_str(), "rb");
  if (!state.file) throw FileError("cannot read '" + path + "': " + ErrnoText());
  png_byte signature[8] = {0};
  if (fread(signature, 1, 8, state.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    throw FileError("cannot read '" + path + "': not a PNG file (bad signature)");
  }
  state.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.message, OnPngError, OnPngWarning);
  if (state.png) state.info = png_create_info_struct(state.png);
  if (!state.png || !state.info) throw FileError("cannot read '" + path + "': out of memory");
  if (!DecodePng(state)) {
    throw FileError("cannot read '" + path + "': " +
                    (state.tooLarge ? CheckImageSize(state.width, state.height, limits)
                                    : "corrupt PNG (" + std::string(state.message.text) + ")"));
  }
  PlacedImage placed;
  placed.image = RgbaImage(static_cast<int32_t>(state.width), static_cast<int32_t>(state.height));
  constexpr float kScale = 1.0f / 65535.0f;
  for (size_t i = 0; i < state.samples.size(); ++i) {
    placed.image.pixels[i] = state.samples[i] * kScale;
  }
  placed.placement = {state.offsetX, state.offsetY, placed.image.width, placed.image.height};
  return placed;
}

}  // namespace

RgbaImage ReadPng(const std::string& path, const ImageLimits& limits) {
  return ReadPngPlaced(path, limits).image;
}

void WritePng(const std::string& path, const RgbaImage& image, int bits,
              const Placement& placement) {
  EncodePng(path, RowsOf(image), bits, placement, 0);
}

RowSource RowsOf(const RgbaImage& image) {
  return {image.width, image.height, [&image](int32_t y, float* out) {
            std::copy(image.At(0, y), image.At(0, y) + 4 * static_cast<size_t>(image.width), out);
          }};
}

int WriterThreads(int requested) {
  if (requested > 0) return requested;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

float SrgbToLinear(float v) {
  const float a = std::fabs(v);
  const float linear = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  return v < 0.0f ? -linear : linear;
}

float LinearToSrgb(float v) {
  const float a = std::fabs(v);
  const float encoded = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
  return v < 0.0f ? -encoded : encoded;
}

namespace {

// OpenImageIO's messages may span lines; the tool's errors are one line.
std::string OneLineOf(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, "; ");
  }
  return text;
}

bool StartsAsPng(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) throw FileError("cannot read '" + path + "': " + ErrnoText());
  png_byte signature[8] = {0};
  const bool png = fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
  fclose(file);
  return png;
}

// Which of a file's channels are colour and which is alpha (-1: none).
struct ChannelMap {
  int colour[3] = {0, 0, 0};
  int alpha = -1;
};

ChannelMap MapChannels(const OIIO::ImageSpec& layout) {
  ChannelMap map;
  map.alpha = layout.alpha_channel;
  if (map.alpha < 0 && (layout.nchannels == 2 || layout.nchannels == 4)) {
    map.alpha = layout.nchannels - 1;
  }
  int found = 0;
  for (int c = 0; c < layout.nchannels && found < 3; ++c) {
    if (c != map.alpha) map.colour[found++] = c;
  }
  if (found < 3) map.colour[1] = map.colour[2] = map.colour[0];  // grey
  return map;
}

// The file's pixels (floats of every channel, its data window) in the tool's straight display
// values.
RgbaImage StraightPixels(const OIIO::ImageSpec& layout, const std::vector<float>& data,
                         bool associated, bool linear) {
  const ChannelMap map = MapChannels(layout);
  const int n = layout.nchannels;
  RgbaImage image(layout.width, layout.height);
  for (size_t i = 0; i < layout.image_pixels(); ++i) {
    const float* p = data.data() + i * n;
    float* q = image.pixels.data() + i * 4;
    const float a = map.alpha >= 0 ? p[map.alpha] : 1.0f;
    for (int c = 0; c < 3; ++c) {
      float v = p[map.colour[c]];
      if (associated) v = a > 0.0f ? v / a : 0.0f;
      q[c] = linear ? LinearToSrgb(v) : v;
    }
    q[3] = a;
  }
  return image;
}

PlacedImage ReadWithImageLibrary(const std::string& path, const ImageLimits& limits,
                                 ExrValues exrValues) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  if (!in) throw FileError("cannot read '" + path + "': " + OneLineOf(OIIO::geterror()));
  const OIIO::ImageSpec& layout = in->spec();
  PlacedImage placed;
  placed.placement = {layout.x - layout.full_x, layout.y - layout.full_y, layout.full_width,
                      layout.full_height};
  if (layout.full_width <= 0 || layout.full_height <= 0) {
    placed.placement = {0, 0, layout.width, layout.height};
  }
  for (const auto& [w, h] : {std::pair{placed.placement.layerWidth, placed.placement.layerHeight},
                             std::pair{layout.width, layout.height}}) {
    const std::string problem = CheckImageSize(w, h, limits);
    if (!problem.empty()) throw FileError("cannot read '" + path + "': " + problem);
  }
  std::vector<float> data(layout.image_pixels() * static_cast<size_t>(layout.nchannels));
  if (!in->read_image(0, 0, 0, layout.nchannels, OIIO::TypeDesc::FLOAT, data.data())) {
    throw FileError("cannot read '" + path + "': " + OneLineOf(in->geterror()));
  }
  const bool exr = std::string(in->format_name()) == "openexr";
  const bool associated =
      layout.alpha_channel >= 0 && layout.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
  placed.image =
      StraightPixels(layout, data, associated || exr, exr && exrValues == ExrValues::kLinear);
  return placed;
}

struct NamedFormat {
  const char* ending;
  ImageFormat format;
};
constexpr NamedFormat kOutputFormats[] = {{".png", ImageFormat::kPng},
                                          {".exr", ImageFormat::kExr},
                                          {".tif", ImageFormat::kTiff},
                                          {".tiff", ImageFormat::kTiff}};

std::string LowerEnding(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ending = path.substr(dot);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending;
}

// Rows converted at a time on their way to the image library (on the writer's threads), so
// that a large image needs no second whole copy and the library compresses many blocks at once.
constexpr int32_t kRowsPerBatch = 256;

// Writes the rows through the image library's writer for formatName, in batches of rows that
// convert(row, out) turns into the file's channels as floats, pixel by pixel.
template <typename Convert>
void WriteThroughLibrary(const std::string& path, const char* formatName,
                         const OIIO::ImageSpec& layout, const RowSource& rows, int threads,
                         Convert convert) {
  const std::string problem = CheckImageSize(rows.width, rows.height, kWriteLimits);
  if (!problem.empty()) throw FileError("cannot write '" + path + "': " + problem);
  AtomicFile out(path);
  out.CloseStream();
  auto writer = OIIO::ImageOutput::create(formatName);
  if (!writer) throw FileError("cannot write '" + path + "': " + OneLineOf(OIIO::geterror()));
  auto fail = [&] {
    return FileError("cannot write '" + path + "': " + OneLineOf(writer->geterror()));
  };
  if (!writer->open(out.temporaryPath(), layout)) throw fail();
  const size_t rowFloats = static_cast<size_t>(rows.width) * 4;
  std::vector<float> batch(rowFloats * std::min(kRowsPerBatch, rows.height));
  for (int32_t y0 = 0; y0 < rows.height; y0 += kRowsPerBatch) {
    const int32_t y1 = std::min(rows.height, y0 + kRowsPerBatch);
    RunFramePool(y1 - y0, WriterThreads(threads), [&](int64_t k) {
      float* row = batch.data() + rowFloats * static_cast<size_t>(k);
      rows.read(y0 + static_cast<int32_t>(k), row);
      for (size_t i = 0; i < rowFloats; i += 4) convert(row + i);
    });
    if (!writer->write_scanlines(layout.y + y0, layout.y + y1, 0, OIIO::TypeDesc::FLOAT,
                                 batch.data())) {
      throw fail();
    }
  }
  if (!writer->close()) throw fail();
  out.Commit();
}

OIIO::ImageSpec PlacedLayout(const RowSource& rows, OIIO::TypeDesc type, const Placement& p) {
  OIIO::ImageSpec layout(rows.width, rows.height, 4, type);
  layout.x = p.x;
  layout.y = p.y;
  layout.full_x = 0;
  layout.full_y = 0;
  layout.full_width = p.layerWidth > 0 ? p.layerWidth : rows.width;
  layout.full_height = p.layerHeight > 0 ? p.layerHeight : rows.height;
  return layout;
}

}  // namespace

namespace {

// PNG goes to the project's reader, a .png name even without the signature, for its message.
bool IsPngFile(const std::string& path) { return StartsAsPng(path) || LowerEnding(path) == ".png"; }

}  // namespace

PlacedImage ReadPlaced(const std::string& path, const ImageLimits& limits, ExrValues exrValues) {
  if (IsPngFile(path)) return ReadPngPlaced(path, limits);
  return ReadWithImageLibrary(path, limits, exrValues);
}

RgbaImage ReadImage(const std::string& path, const ImageLimits& limits, ExrValues exrValues) {
  // A PNG is its own layer, wherever its offset puts it.
  if (IsPngFile(path)) return ReadPng(path, limits);
  PlacedImage placed = ReadPlaced(path, limits, exrValues);
  const Placement& p = placed.placement;
  if (p.x == 0 && p.y == 0 && p.layerWidth == placed.image.width &&
      p.layerHeight == placed.image.height) {
    return std::move(placed.image);
  }
  RgbaImage layer(p.layerWidth, p.layerHeight);
  const int32_t x0 = std::max(0, p.x), x1 = std::min(p.layerWidth, p.x + placed.image.width);
  for (int32_t y = std::max(0, p.y); y < std::min(p.layerHeight, p.y + placed.image.height); ++y) {
    if (x1 <= x0) break;
    const float* from = placed.image.At(x0 - p.x, y - p.y);
    std::copy(from, from + 4 * static_cast<size_t>(x1 - x0), layer.At(x0, y));
  }
  return layer;
}

namespace {

void WriteExrRows(const std::string& path, const RowSource& rows, ExrPrecision precision,
                  ExrValues values, const Placement& placement, int threads) {
  OIIO::ImageSpec layout = PlacedLayout(
      rows, precision == ExrPrecision::kHalf ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT,
      placement);
  const bool linear = values == ExrValues::kLinear;
  if (linear) {
    // sRGB / Rec. 709 primaries and the D65 white point, as x, y pairs: red, green, blue, white.
    const float chromaticities[8] = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
    layout.attribute("chromaticities", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, 8), chromaticities);
  }
  WriteThroughLibrary(path, "openexr", layout, rows, threads, [linear](float* p) {
    const float a = p[3];
    for (int c = 0; c < 3; ++c) p[c] = (linear ? SrgbToLinear(p[c]) : p[c]) * a;
  });
}

void WriteTiffRows(const std::string& path, const RowSource& rows, int bits,
                   const Placement& placement, int threads) {
  const OIIO::TypeDesc type = bits == 32   ? OIIO::TypeDesc::FLOAT
                              : bits == 16 ? OIIO::TypeDesc::UINT16
                                           : OIIO::TypeDesc::UINT8;
  OIIO::ImageSpec layout = PlacedLayout(rows, type, placement);
  layout.attribute("oiio:UnassociatedAlpha", 1);  // straight display values, as PNG holds them
  layout.attribute("compression", "zip");
  const bool clamp = bits != 32;
  WriteThroughLibrary(path, "tiff", layout, rows, threads, [clamp](float* p) {
    for (int c = 0; c < 4; ++c) p[c] = clamp ? Clamp01(p[c]) : p[c];
  });
}

}  // namespace

void WriteExr(const std::string& path, const RgbaImage& image, ExrPrecision precision,
              ExrValues values, const Placement& placement) {
  WriteExrRows(path, RowsOf(image), precision, values, placement, 0);
}

ImageFormat OutputFormatOf(const std::string& path) {
  const std::string ending = LowerEnding(path);
  for (const NamedFormat& f : kOutputFormats) {
    if (ending == f.ending) return f.format;
  }
  throw UsageError("cannot write '" + path + "': " +
                   (ending.empty() ? std::string("the name has no ending")
                                   : "the tool does not write '" + ending + "' files") +
                   " (use .png, .exr, .tif or .tiff)");
}

std::string FormatDescription(ImageFormat format, const WriteSettings& s) {
  switch (format) {
    case ImageFormat::kExr:
      return std::string(s.exrPrecision == ExrPrecision::kFloat ? "float" : "half-float") +
             " OpenEXR, " + (s.exrValues == ExrValues::kLinear ? "linear" : "display") + " values";
    case ImageFormat::kTiff:
      return s.tiffBits == 32 ? "float TIFF" : std::to_string(s.tiffBits) + "-bit TIFF";
    case ImageFormat::kPng:
      break;
  }
  return std::to_string(s.pngBits) + "-bit PNG";
}

void WriteImage(const std::string& path, const RowSource& rows, const WriteSettings& s) {
  switch (OutputFormatOf(path)) {
    case ImageFormat::kExr:
      return WriteExrRows(path, rows, s.exrPrecision, s.exrValues, s.placement, s.threads);
    case ImageFormat::kTiff:
      return WriteTiffRows(path, rows, s.tiffBits, s.placement, s.threads);
    case ImageFormat::kPng:
      return EncodePng(path, rows, s.pngBits, s.placement, s.threads);
  }
}

void WriteImage(const std::string& path, const RgbaImage& image, const WriteSettings& s) {
  WriteImage(path, RowsOf(image), s);
}

std::string ImageLibraryVersions() {
  return std::string("libpng ") + png_get_libpng_ver(nullptr) + ", OpenImageIO " +
         OIIO_VERSION_STRING;
}

}  // namespace lustrovia::cli
