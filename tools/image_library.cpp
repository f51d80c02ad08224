// The image library's module: OpenImageIO's readers and writers behind the small table of
// tools/image_library.h. Failures come back as one line; nothing is thrown across the module's
// edge.
#include "tools/image_library.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tools/frame_pool.h"

namespace lustrovia::cli {
namespace {

// What went wrong, as the line handed back to the tool.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// OpenImageIO's messages may span lines; the tool's errors are one line.
std::string OneLineOf(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, "; ");
  }
  return text;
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
  if (!in) throw Failure(OneLineOf(OIIO::geterror()));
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
    if (!problem.empty()) throw Failure(problem);
  }
  std::vector<float> data(layout.image_pixels() * static_cast<size_t>(layout.nchannels));
  if (!in->read_image(0, 0, 0, layout.nchannels, OIIO::TypeDesc::FLOAT, data.data())) {
    throw Failure(OneLineOf(in->geterror()));
  }
  const bool exr = std::string(in->format_name()) == "openexr";
  const bool associated =
      layout.alpha_channel >= 0 && layout.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
  placed.image =
      StraightPixels(layout, data, associated || exr, exr && exrValues == ExrValues::kLinear);
  return placed;
}

// Rows converted at a time on their way to the image library (on the writer's threads), so
// that a large image needs no second whole copy and the library compresses many blocks at once.
constexpr int32_t kRowsPerBatch = 256;

// Writes the rows through the image library's writer for formatName, in batches of rows that
// convert(row, out) turns into the file's channels as floats, pixel by pixel.
template <typename Convert>
void WriteThroughLibrary(const std::string& file, const char* formatName,
                         const OIIO::ImageSpec& layout, const RowSource& rows, int threads,
                         Convert convert) {
  auto writer = OIIO::ImageOutput::create(formatName);
  if (!writer) throw Failure(OneLineOf(OIIO::geterror()));
  auto fail = [&] { return Failure(OneLineOf(writer->geterror())); };
  if (!writer->open(file, layout)) throw fail();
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

void WriteExrRows(const std::string& file, const RowSource& rows, ExrPrecision precision,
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
  WriteThroughLibrary(file, "openexr", layout, rows, threads, [linear](float* p) {
    const float a = p[3];
    for (int c = 0; c < 3; ++c) p[c] = (linear ? SrgbToLinear(p[c]) : p[c]) * a;
  });
}

void WriteTiffRows(const std::string& file, const RowSource& rows, int bits,
                   const Placement& placement, int threads) {
  const OIIO::TypeDesc type = bits == 32   ? OIIO::TypeDesc::FLOAT
                              : bits == 16 ? OIIO::TypeDesc::UINT16
                                           : OIIO::TypeDesc::UINT8;
  OIIO::ImageSpec layout = PlacedLayout(rows, type, placement);
  layout.attribute("oiio:UnassociatedAlpha", 1);  // straight display values, as PNG holds them
  layout.attribute("compression", "zip");
  const bool clamp = bits != 32;
  WriteThroughLibrary(file, "tiff", layout, rows, threads, [clamp](float* p) {
    for (int c = 0; c < 4; ++c) p[c] = clamp ? Clamp01(p[c]) : p[c];
  });
}

// Runs one of the module's jobs, turning every failure into its line.
template <typename Job>
std::string Guarded(Job job) {
  try {
    job();
    return {};
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string Read(const std::string& path, const ImageLimits& limits, ExrValues values,
                 PlacedImage& out) {
  return Guarded([&] { out = ReadWithImageLibrary(path, limits, values); });
}

std::string Write(const std::string& file, const LibraryWrite& request) {
  return Guarded([&] {
    const WriteSettings& s = request.settings;
    if (request.format == ImageFormat::kTiff) {
      WriteTiffRows(file, *request.rows, s.tiffBits, s.placement, s.threads);
    } else {
      WriteExrRows(file, *request.rows, s.exrPrecision, s.exrValues, s.placement, s.threads);
    }
  });
}

const ImageLibrary kLibrary{kImageLibraryInterface, "OpenImageIO " OIIO_VERSION_STRING, Read,
                            Write};

}  // namespace
}  // namespace lustrovia::cli

extern "C" __attribute__((visibility("default"))) const lustrovia::cli::ImageLibrary*
LustroviaImageLibrary() {
  return &lustrovia::cli::kLibrary;
}
