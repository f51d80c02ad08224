#include "tools/image_io.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/OpenEXRConfig.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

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
  std::vector<uint16_t> samples;  // 4 samples per pixel, host byte order
  std::vector<png_bytep> rows;
  bool tooLarge = false;

  ~PngReadState() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) fclose(file);
  }
};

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

struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngMessage message;
  FILE* file = nullptr;
  int32_t width = 0, height = 0;
  int bits = 8;
  std::vector<png_byte> bytes;  // the whole image, big-endian samples
  std::vector<png_bytep> rows;

  ~PngWriteState() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

bool EncodePng(PngWriteState& state) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_structp png = state.png;
  png_infop info = state.info;
  png_init_io(png, state.file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(state.width),
               static_cast<png_uint_32>(state.height), state.bits, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_write_image(png, state.rows.data());
  png_write_end(png, nullptr);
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

RgbaImage ReadPng(const std::string& path, const ImageLimits& limits) {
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
  RgbaImage image(static_cast<int32_t>(state.width), static_cast<int32_t>(state.height));
  constexpr float kScale = 1.0f / 65535.0f;
  for (size_t i = 0; i < state.samples.size(); ++i) image.pixels[i] = state.samples[i] * kScale;
  return image;
}

void WritePng(const std::string& path, const RgbaImage& image, int bits) {
  if (bits != 8 && bits != 16)
    throw FileError("cannot write '" + path + "': PNG depth must be 8 or 16");
  const std::string problem = CheckImageSize(image.width, image.height);
  if (!problem.empty()) throw FileError("cannot write '" + path + "': " + problem);
  PngWriteState state;
  state.width = image.width;
  state.height = image.height;
  state.bits = bits;
  const size_t bytesPerSample = bits == 16 ? 2 : 1;
  const size_t rowBytes = static_cast<size_t>(image.width) * 4 * bytesPerSample;
  state.bytes.resize(rowBytes * image.height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const float v = Clamp01(image.pixels[i]);
    if (bits == 16) {
      const auto s = static_cast<uint16_t>(std::lround(v * 65535.0f));
      state.bytes[2 * i] = static_cast<png_byte>(s >> 8);
      state.bytes[2 * i + 1] = static_cast<png_byte>(s & 0xFF);
    } else {
      state.bytes[i] = static_cast<png_byte>(std::lround(v * 255.0f));
    }
  }
  state.rows.resize(image.height);
  for (int32_t y = 0; y < image.height; ++y) state.rows[y] = state.bytes.data() + rowBytes * y;

  AtomicFile out(path);
  state.file = out.stream();
  state.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state.message, OnPngError, OnPngWarning);
  if (state.png) state.info = png_create_info_struct(state.png);
  if (!state.png || !state.info) throw FileError("cannot write '" + path + "': out of memory");
  if (!EncodePng(state)) {
    throw FileError("cannot write '" + path + "': " + std::string(state.message.text));
  }
  out.Commit();
}

void WriteExr(const std::string& path, const RgbaImage& image, ExrPrecision precision) {
  const std::string problem = CheckImageSize(image.width, image.height);
  if (!problem.empty()) throw FileError("cannot write '" + path + "': " + problem);
  const size_t count = static_cast<size_t>(image.width) * image.height;
  // Premultiplied copies of the channels, one array per pixel type.
  std::vector<float> floats;
  std::vector<half> halves;
  const bool asHalf = precision == ExrPrecision::kHalf;
  if (asHalf) {
    halves.resize(count * 4);
  } else {
    floats.resize(count * 4);
  }
  for (size_t i = 0; i < count; ++i) {
    const float* p = image.pixels.data() + 4 * i;
    const float a = p[3];
    const float v[4] = {p[0] * a, p[1] * a, p[2] * a, a};
    for (int c = 0; c < 4; ++c) {
      if (asHalf) {
        halves[4 * i + c] = half(v[c]);
      } else {
        floats[4 * i + c] = v[c];
      }
    }
  }
  AtomicFile out(path);
  out.CloseStream();
  try {
    Imf::Header header(image.width, image.height);
    const Imf::PixelType type = asHalf ? Imf::HALF : Imf::FLOAT;
    const char* names[4] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    const size_t size = asHalf ? sizeof(half) : sizeof(float);
    char* base =
        asHalf ? reinterpret_cast<char*>(halves.data()) : reinterpret_cast<char*>(floats.data());
    for (int c = 0; c < 4; ++c) {
      header.channels().insert(names[c], Imf::Channel(type));
      frame.insert(names[c], Imf::Slice(type, base + c * size, size * 4,
                                        size * 4 * static_cast<size_t>(image.width)));
    }
    Imf::OutputFile file(out.temporaryPath().c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(image.height);
  } catch (const std::exception& e) {
    throw FileError("cannot write '" + path + "': " + e.what());
  }
  out.Commit();
}

RgbaImage ReadExr(const std::string& path) {
  try {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    const int64_t width = int64_t{window.max.x} - window.min.x + 1;
    const int64_t height = int64_t{window.max.y} - window.min.y + 1;
    const std::string problem = CheckImageSize(width, height);
    if (!problem.empty()) throw FileError("cannot read '" + path + "': " + problem);
    RgbaImage image(static_cast<int32_t>(width), static_cast<int32_t>(height));
    const char* names[4] = {"R", "G", "B", "A"};
    const double fills[4] = {0.0, 0.0, 0.0, 1.0};
    Imf::FrameBuffer frame;
    // The slice base is placed so that data-window pixel (min.x, min.y) lands on element 0.
    char* origin = reinterpret_cast<char*>(image.pixels.data()) -
                   (static_cast<ptrdiff_t>(window.min.y) * width + window.min.x) * 16;
    for (int c = 0; c < 4; ++c) {
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, origin + c * sizeof(float), 16,
                                        16 * static_cast<size_t>(width), 1, 1, fills[c]));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      const float a = image.pixels[i + 3];
      for (int c = 0; c < 3; ++c) image.pixels[i + c] = a > 0.0f ? image.pixels[i + c] / a : 0.0f;
    }
    return image;
  } catch (const FileError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("cannot read '" + path + "': " + e.what());
  }
}

bool IsExrName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".exr";
}

void WriteImage(const std::string& path, const RgbaImage& image, int bits) {
  if (IsExrName(path)) {
    WriteExr(path, image, bits == 32 ? ExrPrecision::kFloat : ExrPrecision::kHalf);
  } else {
    WritePng(path, image, bits == 16 ? 16 : 8);
  }
}

std::string ImageLibraryVersions() {
  return std::string("libpng ") + png_get_libpng_ver(nullptr) + ", OpenEXR " +
         OPENEXR_VERSION_STRING;
}

}  // namespace lustrovia::cli
