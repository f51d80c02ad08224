// Pixels between an OpenFX host's images and the render core's host layout. An OpenFX image has
// RGBA rows from the bottom up, may be premultiplied, may hold linear light, and at 16 bits runs
// 0..65535; the frame routine reads and writes straight, display-encoded ARGB rows from the top
// down, at 16 bits 0..32768. The conversions here are the only place that knows both.
#pragma once

#include <cstdint>
#include <vector>

#include "host_interface/ae_types.h"
#include "ofx_interface/ofx_api.h"

namespace lustrovia::ofx {

enum class Depth { k8, k16, kFloat };

// An OpenFX image as the host hands it out.
struct HostImage {
  void* data = nullptr;
  int rowBytes = 0;
  OfxRectI bounds{0, 0, 0, 0};
  Depth depth = Depth::k8;
  bool premultiplied = false;
  bool linear = false;  // colour in linear light; otherwise display-encoded (sRGB)
  int Width() const { return bounds.x2 - bounds.x1; }
  int Height() const { return bounds.y2 - bounds.y1; }
};

// A world in the render core's layout that owns its pixels (zero when created).
class CoreWorld {
 public:
  CoreWorld(int width, int height, Depth depth);
  PF_EffectWorld* def() { return &def_; }
  const PF_EffectWorld* def() const { return &def_; }

 private:
  std::vector<unsigned char> storage_;
  PF_EffectWorld def_{};
};

// Bytes of one pixel at a depth: 4, 8 or 16.
int PixelBytes(Depth depth);

// The image's rows top to bottom as straight, display-encoded pixels of world (same size).
void ImportImage(const HostImage& image, CoreWorld& world);

// The world's pixels into the image (same size), rows bottom to top, encoded, premultiplied
// and scaled as the image asks.
void ExportImage(const CoreWorld& world, HostImage& image);

// sRGB encoding and decoding of one value, extended to values outside 0..1 by symmetry and the
// curve's own continuation, so that float images keep their range.
double EncodeDisplay(double linear);
double DecodeDisplay(double display);

}  // namespace lustrovia::ofx
