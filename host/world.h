// Host images: the pixel depths the host renders at and a world that owns its pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia::host {

enum class PixelDepth : int32_t { k8 = 8, k16 = 16, k32 = 32 };

// Bytes of one pixel at a depth: 4, 8 or 16.
int32_t PixelBytes(PixelDepth depth);

// The depth of a project bit depth: 16 and 32 as they are, anything else 8.
PixelDepth DepthOfBits(int32_t bits);
// The world suite's pixel format of a depth.
PF_PixelFormat PixelFormatOf(PixelDepth depth);

// A host image that owns its pixels. def() is the PF_EffectWorld the effect sees; its rows are
// rowbytes apart, which may exceed width x pixel size. The world's address stays valid when the
// World object is moved. A default World is empty (no storage, def() null).
class World {
 public:
  World() noexcept;
  // width x height pixels, rows of width x pixel size + padBytes bytes, zero-filled. Negative
  // sizes or an impossible byte count give an empty World (valid() false).
  World(int32_t width, int32_t height, PixelDepth depth, int32_t padBytes = 0);
  // A world of any geometry the effect might be handed, including impossible ones (zero or
  // negative sizes, rowbytes shorter than width x pixel size): storageBytes bytes are allocated
  // (at least one), and the record carries the given numbers unchanged.
  static World WithGeometry(int32_t width, int32_t height, int32_t rowbytes, PixelDepth depth,
                            size_t storageBytes);

  World(World&&) noexcept;
  World& operator=(World&&) noexcept;
  ~World();

  bool valid() const { return impl_ != nullptr; }
  PF_EffectWorld* def();
  const PF_EffectWorld* def() const;
  int32_t width() const;
  int32_t height() const;
  int32_t rowbytes() const;
  PixelDepth depth() const;
  PF_PixelFormat format() const;
  size_t storageBytes() const;

  // Row y as pixels of the world's depth (P = PF_Pixel8, PF_Pixel16 or PF_PixelFloat; the
  // caller picks the one matching depth()). No bounds check.
  template <class P>
  P* Row(int32_t y) {
    return reinterpret_cast<P*>(static_cast<uint8_t*>(def()->data) +
                                static_cast<ptrdiff_t>(y) * def()->rowbytes);
  }
  template <class P>
  const P* Row(int32_t y) const {
    return reinterpret_cast<const P*>(static_cast<const uint8_t*>(def()->data) +
                                      static_cast<ptrdiff_t>(y) * def()->rowbytes);
  }
  template <class P>
  P& At(int32_t x, int32_t y) {
    return Row<P>(y)[x];
  }
  template <class P>
  const P& At(int32_t x, int32_t y) const {
    return Row<P>(y)[x];
  }

  // Depth-independent pixel access in nominal units: alpha and colour 0..1 for 8 bits (x 255)
  // and 16 bits (x 32768, rounded), the float itself for 32 bits. Set clamps to the depth's
  // range at 8 and 16 bits. Out-of-range coordinates are ignored (Get returns zeros).
  PF_PixelFloat Get(int32_t x, int32_t y) const;
  void Set(int32_t x, int32_t y, const PF_PixelFloat& pixel);
  // Writes every byte of the storage (also the row padding) with one value.
  void FillBytes(uint8_t value);
  // Every pixel of the width x height area all-zero in every channel.
  bool AllZero() const;
  // A copy of the world (same geometry and padding).
  World Clone() const;

  struct Impl;

 private:
  friend World ViewOf(const World& parent, int32_t x, int32_t y, int32_t width, int32_t height);
  explicit World(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lustrovia::host
