// The image values and sizes both the tool and its image library module use.
#include <algorithm>
#include <cmath>
#include <thread>

#include "tools/image_io.h"

namespace lustrovia::cli {

std::string CheckImageSize(int64_t width, int64_t height, const ImageLimits& limits) {
  if (width <= 0 || height <= 0) {
    return "image size " + std::to_string(width) + "x" + std::to_string(height) + " is empty";
  }
  // The sides are tested first, so the product is formed only when each fits the 32-bit maxSide
  // and cannot overflow 64 bits. With the default limits 16384 x 4096 is exactly the 67108864
  // pixels allowed, and one more row fails.
  if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels) {
    return "image size " + std::to_string(width) + "x" + std::to_string(height) +
           " is larger than the limit of " + std::to_string(limits.maxSide) +
           " pixels a side and " + std::to_string(limits.maxPixels) + " pixels in all";
  }
  return {};
}


// The returned source refers to the image without copying it, so the image must outlive it.
RowSource RowsOf(const RgbaImage& image) {
  return {image.width, image.height, [&image](int32_t y, float* out) {
            std::copy(image.At(0, y), image.At(0, y) + 4 * static_cast<size_t>(image.width), out);
          }};
}

int WriterThreads(int requested) {
  if (requested > 0) return requested;
  // hardware_concurrency may return 0 when the count is unknown; the floor keeps one thread.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

float SrgbToLinear(float v) {
  const float a = std::fabs(v);
  const float linear = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  // The curve is worked out on the magnitude, since pow of a negative base with a fractional
  // exponent gives NaN.
  return v < 0.0f ? -linear : linear;
}

float LinearToSrgb(float v) {
  const float a = std::fabs(v);
  const float encoded = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
  return v < 0.0f ? -encoded : encoded;
}

}  // namespace lustrovia::cli
