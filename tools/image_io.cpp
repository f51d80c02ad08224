#include "tools/image_io.h"

#include <dlfcn.h>
#include <unistd.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "tools/frame_pool.h"
#include "tools/image_library.h"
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
  std::vector<float> pixels;            // 4 floats per pixel, the samples over 65535
  std::vector<uint8_t> samples;         // decoded samples (16 bits in host order): a row, or all
  std::vector<png_bytep> rows;
  bool tooLarge = false;

  ~PngReadState() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) fclose(file);
  }
};

// Decodes the whole file into state.pixels. Returns false after a libpng error (the message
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
  if (!CheckImageSize(state.width, state.height, state.limits).empty()) {
    state.tooLarge = true;
    png_error(png, "image too large");
  }
  // Everything becomes RGBA: palettes and low-depth grey expand to 8 bits, tRNS becomes alpha,
  // grey becomes RGB, an opaque alpha is added where there is none. 16-bit files stay 16-bit.
  const bool deep = png_get_bit_depth(png, info) == 16;
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, deep ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (deep) png_set_swap(png);
#endif
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowSamples = static_cast<size_t>(state.width) * 4;
  const size_t rowBytes = rowSamples * (deep ? 2 : 1);
  if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != (deep ? 16 : 8) ||
      png_get_rowbytes(png, info) != rowBytes) {
    png_error(png, "unsupported pixel layout");
  }
  // Each row's samples become floats as soon as they are read, as 16-bit values over 65535 (an
  // 8-bit sample v counts as the 16-bit v * 257, as widening it by repeating its byte gives);
  // an interlaced image arrives in passes, so it is read whole first.
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  state.pixels.resize(rowSamples * state.height);
  state.samples.assign(rowBytes * (interlaced ? state.height : 1), 0);
  auto toFloats = [&state, rowSamples, deep](const uint8_t* from, png_uint_32 y) {
    constexpr float kScale = 1.0f / 65535.0f;
    float* to = state.pixels.data() + rowSamples * y;
    if (deep) {
      for (size_t i = 0; i < rowSamples; ++i) {
        uint16_t v;
        std::memcpy(&v, from + 2 * i, 2);
        to[i] = static_cast<float>(v) * kScale;
      }
    } else {
      for (size_t i = 0; i < rowSamples; ++i) to[i] = static_cast<float>(from[i] * 257) * kScale;
    }
  };
  if (interlaced) {
    state.rows.resize(state.height);
    for (png_uint_32 y = 0; y < state.height; ++y) state.rows[y] = state.samples.data() + rowBytes * y;
    png_read_image(png, state.rows.data());
    for (png_uint_32 y = 0; y < state.height; ++y) toFloats(state.samples.data() + rowBytes * y, y);
  } else {
    for (png_uint_32 y = 0; y < state.height; ++y) {
      png_read_row(png, state.samples.data(), nullptr);
      toFloats(state.samples.data(), y);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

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
  placed.image.width = static_cast<int32_t>(state.width);
  placed.image.height = static_cast<int32_t>(state.height);
  placed.image.pixels = std::move(state.pixels);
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

namespace {

bool StartsAsPng(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) throw FileError("cannot read '" + path + "': " + ErrnoText());
  png_byte signature[8] = {0};
  const bool png = fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
  fclose(file);
  return png;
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

// PNG goes to the project's reader, a .png name even without the signature, for its message.
bool IsPngFile(const std::string& path) { return StartsAsPng(path) || LowerEnding(path) == ".png"; }

// The folder of the running program, with its final slash (empty if unknown).
std::string ProgramFolderOf() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  const std::string program(path, static_cast<size_t>(n));
  return program.substr(0, program.find_last_of('/') + 1);
}

// dlopen's handle on the module: the one beside the program first, then the build's. An
// unloadable module gives dlerror's line.
const ImageLibrary* LoadModule(std::string& problem) {
  std::vector<std::string> candidates = {ProgramFolderOf() + kImageLibraryFileName};
#ifdef LUSTROVIA_BUILT_IMAGE_LIBRARY
  candidates.emplace_back(LUSTROVIA_BUILT_IMAGE_LIBRARY);
#endif
  problem = std::string(kImageLibraryFileName) + " is neither beside the tool nor in its build";
  for (const std::string& file : candidates) {
    if (access(file.c_str(), F_OK) != 0) continue;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = dlerror();
    if (!handle) {
      problem = "the image library module does not load (" + std::string(error ? error : "") + ")";
      return nullptr;
    }
    using Entry = const ImageLibrary* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "LustroviaImageLibrary"));
    const ImageLibrary* library = entry ? entry() : nullptr;
    if (!library || library->interfaceVersion != kImageLibraryInterface) {
      problem = file + " is not this build's image library module";
      return nullptr;
    }
    return library;
  }
  return nullptr;
}

}  // namespace

namespace {

// The module, loaded once; null with `problem` saying why when it cannot be.
const ImageLibrary* ImageLibraryModule(const std::string*& problem) {
  static std::string why;
  static const ImageLibrary* const library = LoadModule(why);
  problem = &why;
  return library;
}

}  // namespace

const ImageLibrary& LoadedImageLibrary(const std::string& forPath) {
  const std::string* problem = nullptr;
  const ImageLibrary* library = ImageLibraryModule(problem);
  if (!library) throw FileError("cannot open '" + forPath + "': " + *problem);
  return *library;
}

namespace {

// An OpenEXR or TIFF file written by the image library's module into a temporary file that is
// renamed only when complete.
void WriteThroughModule(const std::string& path, ImageFormat format, const RowSource& rows,
                        const WriteSettings& settings) {
  const ImageLibrary& library = LoadedImageLibrary(path);
  const std::string tooLarge = CheckImageSize(rows.width, rows.height, kWriteLimits);
  if (!tooLarge.empty()) throw FileError("cannot write '" + path + "': " + tooLarge);
  AtomicFile out(path);
  out.CloseStream();
  const std::string problem = library.write(out.temporaryPath(), {format, &rows, settings});
  if (!problem.empty()) throw FileError("cannot write '" + path + "': " + problem);
  out.Commit();
}

}  // namespace

PlacedImage ReadPlaced(const std::string& path, const ImageLimits& limits, ExrValues exrValues) {
  if (IsPngFile(path)) return ReadPngPlaced(path, limits);
  PlacedImage placed;
  const std::string problem = LoadedImageLibrary(path).read(path, limits, exrValues, placed);
  if (!problem.empty()) throw FileError("cannot read '" + path + "': " + problem);
  return placed;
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

void WriteExr(const std::string& path, const RgbaImage& image, ExrPrecision precision,
              ExrValues values, const Placement& placement) {
  WriteSettings settings;
  settings.exrPrecision = precision;
  settings.exrValues = values;
  settings.placement = placement;
  WriteThroughModule(path, ImageFormat::kExr, RowsOf(image), settings);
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
  const ImageFormat format = OutputFormatOf(path);
  switch (format) {
    case ImageFormat::kExr:
    case ImageFormat::kTiff:
      return WriteThroughModule(path, format, rows, s);
    case ImageFormat::kPng:
      return EncodePng(path, rows, s.pngBits, s.placement, s.threads);
  }
}

void WriteImage(const std::string& path, const RgbaImage& image, const WriteSettings& s) {
  WriteImage(path, RowsOf(image), s);
}

std::string ImageLibraryVersions() {
  const std::string* problem = nullptr;
  const ImageLibrary* library = ImageLibraryModule(problem);
  return std::string("libpng ") + png_get_libpng_ver(nullptr) + ", " +
         (library ? std::string(library->versions) : "no OpenImageIO: " + *problem);
}

}  // namespace lustrovia::cli
