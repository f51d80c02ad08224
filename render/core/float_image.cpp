#include "render/core/float_image.h"

#include <limits>
#include <stdexcept>

namespace lustrovia {

size_t CheckedElementCount(int64_t width, int64_t height, int64_t channels) {
  if (width < 0 || height < 0 || channels < 1) throw std::length_error("negative buffer size");
  const unsigned __int128 count = static_cast<unsigned __int128>(width) *
                                  static_cast<unsigned __int128>(height) *
                                  static_cast<unsigned __int128>(channels);
  const size_t limit = std::vector<float>().max_size();
  if (count > limit) throw std::length_error("buffer too large");
  return static_cast<size_t>(count);
}

FloatPlane::FloatPlane(int32_t w, int32_t h, float fill)
    : width(w), height(h), values(CheckedElementCount(w, h, 1), fill) {}

FloatImage::FloatImage(int32_t w, int32_t h)
    : width(w), height(h), pixels(CheckedElementCount(w, h, 4), 0.0f) {}

}  // namespace lustrovia
