// The pixel conversions of the OpenFX face. Every value passes through double precision once:
// straight display-encoded values at the same depth come back exactly, so such an image reaches
// the render core as the other face would hand it over.
#include "ofx/pixels.h"

#include <algorithm>
#include <cmath>

namespace lustrovia::ofx {

namespace {

// One pixel as four straight, display-encoded values (R, G, B, A) in 0..1 for the integer
// depths and any range for float.
struct Straight {
  double c[3];
  double a;
};

double Nominal(Depth depth) { return depth == Depth::k8 ? 255.0 : 65535.0; }
double CoreNominal(Depth depth) { return depth == Depth::k8 ? 255.0 : 32768.0; }

// Reads one OpenFX pixel (R, G, B, A) as straight display values.
Straight ReadHost(const unsigned char* p, const HostImage& image) {
  double v[4];
  for (int k = 0; k < 4; ++k) {
    switch (image.depth) {
      case Depth::k8: v[k] = p[k] / 255.0; break;
      case Depth::k16: v[k] = reinterpret_cast<const uint16_t*>(p)[k] / 65535.0; break;
      case Depth::kFloat: v[k] = reinterpret_cast<const float*>(p)[k]; break;
    }
  }
  Straight s{{v[0], v[1], v[2]}, v[3]};
  for (double& c : s.c) {
    if (image.premultiplied) c = s.a > 0.0 ? c / s.a : 0.0;
    if (image.linear) c = EncodeDisplay(c);
  }
  return s;
}

// Writes straight display values as one OpenFX pixel.
void WriteHost(Straight s, unsigned char* p, const HostImage& image) {
  double v[4];
  for (int k = 0; k < 3; ++k) {
    double c = s.c[k];
    if (image.linear) c = DecodeDisplay(c);
    if (image.premultiplied) c *= s.a;
    v[k] = c;
  }
  v[3] = s.a;
  for (int k = 0; k < 4; ++k) {
    if (image.depth == Depth::kFloat) {
      reinterpret_cast<float*>(p)[k] = static_cast<float>(v[k]);
      continue;
    }
    const double n = Nominal(image.depth);
    const double q = std::round(std::clamp(v[k], 0.0, 1.0) * n);
    if (image.depth == Depth::k8) p[k] = static_cast<unsigned char>(q);
    else reinterpret_cast<uint16_t*>(p)[k] = static_cast<uint16_t>(q);
  }
}

// The core layout's channels are alpha, red, green, blue.
Straight ReadCore(const unsigned char* p, Depth depth) {
  double v[4];
  for (int k = 0; k < 4; ++k) {
    switch (depth) {
      case Depth::k8: v[k] = p[k] / 255.0; break;
      case Depth::k16: v[k] = reinterpret_cast<const uint16_t*>(p)[k] / 32768.0; break;
      case Depth::kFloat: v[k] = reinterpret_cast<const float*>(p)[k]; break;
    }
  }
  return Straight{{v[1], v[2], v[3]}, v[0]};
}

void WriteCore(const Straight& s, unsigned char* p, Depth depth) {
  const double v[4] = {s.a, s.c[0], s.c[1], s.c[2]};
  for (int k = 0; k < 4; ++k) {
    if (depth == Depth::kFloat) {
      reinterpret_cast<float*>(p)[k] = static_cast<float>(v[k]);
      continue;
    }
    const double q = std::round(std::clamp(v[k], 0.0, 1.0) * CoreNominal(depth));
    if (depth == Depth::k8) p[k] = static_cast<unsigned char>(q);
    else reinterpret_cast<uint16_t*>(p)[k] = static_cast<uint16_t>(q);
  }
}

const unsigned char* HostRow(const HostImage& image, int j) {
  // Core row j (top down) is host row bounds.y2 - 1 - j (bottom up).
  return static_cast<const unsigned char*>(image.data) +
         static_cast<ptrdiff_t>(image.Height() - 1 - j) * image.rowBytes;
}

}  // namespace

int PixelBytes(Depth depth) { return depth == Depth::k8 ? 4 : depth == Depth::k16 ? 8 : 16; }

CoreWorld::CoreWorld(int width, int height, Depth depth) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const size_t rowbytes = static_cast<size_t>(width) * PixelBytes(depth);
  storage_.assign(std::max<size_t>(rowbytes * height, 1), 0);
  def_.data = storage_.data();
  def_.rowbytes = static_cast<A_long>(rowbytes);
  def_.width = width;
  def_.height = height;
  def_.pix_aspect_ratio = PF_RationalScale{1, 1};
}

double EncodeDisplay(double v) {
  if (v < 0.0) return -EncodeDisplay(-v);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double DecodeDisplay(double v) {
  if (v < 0.0) return -DecodeDisplay(-v);
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

void ImportImage(const HostImage& image, CoreWorld& world) {
  PF_EffectWorld* w = world.def();
  const Depth depth = image.depth;
  const int hostBytes = PixelBytes(depth);
  for (int j = 0; j < w->height; ++j) {
    const unsigned char* in = HostRow(image, j);
    unsigned char* out = static_cast<unsigned char*>(w->data) + static_cast<size_t>(j) * w->rowbytes;
    for (int i = 0; i < w->width; ++i)
      WriteCore(ReadHost(in + i * hostBytes, image), out + i * hostBytes, depth);
  }
}

void ExportImage(const CoreWorld& world, HostImage& image) {
  const PF_EffectWorld* w = world.def();
  const Depth depth = image.depth;
  const int bytes = PixelBytes(depth);
  for (int j = 0; j < w->height; ++j) {
    auto* out = const_cast<unsigned char*>(HostRow(image, j));
    const unsigned char* in =
        static_cast<const unsigned char*>(w->data) + static_cast<size_t>(j) * w->rowbytes;
    for (int i = 0; i < w->width; ++i) WriteHost(ReadCore(in + i * bytes, depth), out + i * bytes, image);
  }
}

}  // namespace lustrovia::ofx
