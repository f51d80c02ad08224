// The check every frame benchmark makes after its timed runs: the last frame it timed against
// the same frame rendered once on a single-threaded host, byte for byte, outside the timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host_interface/ae_types.h"

namespace lustrovia::bench {

// Why the timed frame is not the single-threaded one, or null when every pixel's bytes agree
// (pixelBytes per pixel, the row padding left out). A single-threaded frame with no byte set is
// a failed render (the frame routine leaves a transparent output when it gives up), not a
// reference.
inline const char* FrameMismatch(const PF_EffectWorld& timed, const PF_EffectWorld& single,
                                 size_t pixelBytes) {
  if (timed.width != single.width || timed.height != single.height) {
    return "the timed frame's size differs from the single-threaded frame's";
  }
  const size_t rowBytes = static_cast<size_t>(single.width) * pixelBytes;
  bool drawn = false;
  for (int32_t y = 0; y < single.height; ++y) {
    const auto* a =
        static_cast<const uint8_t*>(timed.data) + static_cast<ptrdiff_t>(y) * timed.rowbytes;
    const auto* b =
        static_cast<const uint8_t*>(single.data) + static_cast<ptrdiff_t>(y) * single.rowbytes;
    if (std::memcmp(a, b, rowBytes) != 0)
      return "the timed frame differs from the single-threaded frame";
    for (size_t i = 0; i < rowBytes && !drawn; ++i) drawn = b[i] != 0;
  }
  return drawn ? nullptr : "the single-threaded frame came out empty";
}

}  // namespace lustrovia::bench
