// The image library's readers and writers (OpenImageIO: OpenEXR, TIFF, JPEG and the rest), in
// a module of their own that the tool loads the first time it reads or writes a file that is
// not a PNG. Loading the library with the few hundred shared libraries under it takes about a
// quarter of a second, which a render from PNG to PNG, and every frame pipeline that starts
// the tool per frame, need not pay.
#pragma once

#include <cstdint>
#include <string>

#include "tools/image_io.h"

namespace lustrovia::cli {

// What a write asks of the library: EXR or TIFF, the rows and how to store them.
struct LibraryWrite {
  ImageFormat format = ImageFormat::kExr;
  const RowSource* rows = nullptr;
  WriteSettings settings;
};

// The module's functions. Each returns an empty string when it succeeded, else one line saying
// what went wrong (without the file's name, which the caller adds). They throw nothing.
struct ImageLibrary {
  uint32_t interfaceVersion = 0;  // kImageLibraryInterface of the build that made the module
  const char* versions = "";      // e.g. "OpenImageIO 2.4.7"
  // The file's data window, where it lies, in straight display values (see ReadPlaced).
  std::string (*read)(const std::string& path, const ImageLimits& limits, ExrValues values,
                      PlacedImage& out) = nullptr;
  // Writes the whole file at `file` (the caller's temporary name; the caller renames it).
  std::string (*write)(const std::string& file, const LibraryWrite& request) = nullptr;
};

inline constexpr uint32_t kImageLibraryInterface = 1;
inline constexpr const char* kImageLibraryFileName = "liblustrovia_images.so";

// The loaded module, loaded once on first use: the one beside the running program, else the one
// the build produced. Throws FileError, naming `forPath` and what stopped the load.
const ImageLibrary& LoadedImageLibrary(const std::string& forPath);

}  // namespace lustrovia::cli

// The module's one exported entry point.
extern "C" const lustrovia::cli::ImageLibrary* LustroviaImageLibrary();
