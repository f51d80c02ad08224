// The OpenFX bundle loaded into the project's OpenFX host, the effect module loaded into the
// minimal host, and scenes both faces render: a shape of text-like strokes at render
// resolution, its controls and keyframes set the same way on both faces, and the two results
// compared premultiplied in the layer's coordinates.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "host/ofx/ofx_host.h"
#include "ofx/pixels.h"
#include "ofx/visible_controls.h"
#include "render/settings/param_ids.h"

namespace lustrovia::ofx_test {

using host::ofx::Image;
using host::ofx::Instance;
using host::ofx::OfxHost;
using lustrovia::ofx::Depth;
namespace api = lustrovia::ofx;

inline const char* DepthName(Depth d) {
  return d == Depth::k8 ? api::kOfxBitDepthByte
                        : d == Depth::k16 ? api::kOfxBitDepthShort : api::kOfxBitDepthFloat;
}

// A control set on both faces: a slider, angle, popup (catalogue choice), checkbox or colour.
struct Setting {
  ParamId id;
  double value;
};
// A keyframe of a slider, at a time in seconds.
struct Key {
  ParamId id;
  double seconds;
  double value;
};

struct Scene {
  std::string name;
  int width = 160, height = 96;  // the layer at full resolution
  double scale = 1.0;           // render scale, and the other face's downsample
  Depth depth = Depth::k8;
  bool premultiplied = false;   // how the OpenFX source holds its colour
  bool linear = false;          // float only: the OpenFX source holds linear light
  double seconds = 0.0;
  std::vector<Setting> settings;
  std::vector<Key> keys;
  bool vanishingPoint = false;
  double vpX = 0.0, vpY = 0.0;  // render pixels from the layer's top left
};

constexpr double kFramesPerSecond = 24.0;

// Straight, display-encoded RGBA at render resolution: two strokes and a ring, antialiased,
// with a colour gradient.
struct Shape {
  int width = 0, height = 0;
  std::vector<double> rgba;
};

inline Shape MakeShape(int width, int height) {
  Shape s{width, height, std::vector<double>(static_cast<size_t>(width) * height * 4, 0.0)};
  auto inside = [&](double x, double y) {
    const double u = x / width, v = y / height;
    const bool bar = u > 0.12 && u < 0.22 && v > 0.15 && v < 0.85;
    const bool foot = u > 0.12 && u < 0.45 && v > 0.72 && v < 0.85;
    const double dx = (u - 0.68) * width, dy = (v - 0.5) * height;
    const double r = std::sqrt(dx * dx + dy * dy) / height;
    return bar || foot || (r > 0.22 && r < 0.34);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      double* p = &s.rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = 0.95;
      p[1] = 0.75 + 0.2 * x / width;
      p[2] = 0.55 + 0.3 * y / height;
      p[3] = hits / 16.0;
    }
  }
  return s;
}

// The core's integer value of a straight value at a depth, as the other face's host holds it.
inline double CoreLevel(double v, Depth d) {
  if (d == Depth::kFloat) return static_cast<float>(v);
  return std::round(std::clamp(v, 0.0, 1.0) * (d == Depth::k8 ? 255.0 : 32768.0));
}

// The other face's input world (ARGB, rows top down).
inline host::World CoreWorldOf(const Shape& s, Depth d) {
  const host::PixelDepth depth =
      d == Depth::k8 ? host::PixelDepth::k8 : d == Depth::k16 ? host::PixelDepth::k16 : host::PixelDepth::k32;
  host::World w(s.width, s.height, depth);
  for (int y = 0; y < s.height; ++y) {
    unsigned char* row = static_cast<unsigned char*>(w.def()->data) + static_cast<size_t>(y) * w.rowbytes();
    for (int x = 0; x < s.width; ++x) {
      const double* p = &s.rgba[(static_cast<size_t>(y) * s.width + x) * 4];
      const double argb[4] = {p[3], p[0], p[1], p[2]};
      for (int k = 0; k < 4; ++k) {
        const double q = CoreLevel(argb[k], d);
        if (d == Depth::k8) row[x * 4 + k] = static_cast<unsigned char>(q);
        else if (d == Depth::k16) reinterpret_cast<uint16_t*>(row)[x * 4 + k] = static_cast<uint16_t>(q);
        else reinterpret_cast<float*>(row)[x * 4 + k] = static_cast<float>(q);
      }
    }
  }
  return w;
}

// The OpenFX source image holding the same pixels: each value from the other face's level, so
// that straight display-encoded values convert back to exactly that level; premultiplied or
// linear as the scene asks.
inline Image OfxImageOf(const Shape& s, const Scene& scene) {
  Image img(OfxRectI{0, 0, s.width, s.height}, DepthName(scene.depth),
            scene.premultiplied ? api::kOfxImagePreMultiplied : api::kOfxImageUnPreMultiplied);
  const double nominal = scene.depth == Depth::k8 ? 255.0 : 32768.0;
  for (int y = 0; y < s.height; ++y) {
    unsigned char* row = img.Row(s.height - 1 - y);
    for (int x = 0; x < s.width; ++x) {
      const double* p = &s.rgba[(static_cast<size_t>(y) * s.width + x) * 4];
      double v[4];
      for (int k = 0; k < 4; ++k) {
        v[k] = scene.depth == Depth::kFloat ? CoreLevel(p[k], scene.depth) : CoreLevel(p[k], scene.depth) / nominal;
      }
      for (int k = 0; k < 3; ++k) {
        if (scene.linear) v[k] = api::DecodeDisplay(v[k]);
        if (scene.premultiplied) v[k] *= v[3];
      }
      for (int k = 0; k < 4; ++k) {
        if (scene.depth == Depth::k8) row[x * 4 + k] = static_cast<unsigned char>(std::round(v[k] * 255.0));
        else if (scene.depth == Depth::k16) reinterpret_cast<uint16_t*>(row)[x * 4 + k] = static_cast<uint16_t>(std::round(v[k] * 65535.0));
        else reinterpret_cast<float*>(row)[x * 4 + k] = static_cast<float>(v[k]);
      }
    }
  }
  return img;
}

// A premultiplied picture in layer coordinates, for comparison.
struct Picture {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<double> rgba;  // premultiplied, nominal 0..1
  double At(int x, int y, int k) const {
    const int i = x - left, j = y - top;
    if (i < 0 || j < 0 || i >= width || j >= height) return 0.0;
    return rgba[(static_cast<size_t>(j) * width + i) * 4 + k];
  }
};

// Value k of a row of pixels at a depth, as stored.
inline double Stored(const unsigned char* row, int k, Depth d) {
  return d == Depth::k8 ? row[k]
         : d == Depth::k16 ? reinterpret_cast<const uint16_t*>(row)[k]
                           : reinterpret_cast<const float*>(row)[k];
}

inline Picture PictureOfCore(const host::World& w, int left, int top, Depth d) {
  Picture p{left, top, w.width(), w.height(), {}};
  p.rgba.resize(static_cast<size_t>(w.width()) * w.height() * 4);
  const double n = d == Depth::k8 ? 255.0 : d == Depth::k16 ? 32768.0 : 1.0;
  for (int y = 0; y < w.height(); ++y) {
    const unsigned char* row = static_cast<const unsigned char*>(w.def()->data) + static_cast<size_t>(y) * w.rowbytes();
    for (int x = 0; x < w.width(); ++x) {
      double argb[4];
      for (int k = 0; k < 4; ++k) argb[k] = Stored(row, x * 4 + k, d) / n;
      double* q = &p.rgba[(static_cast<size_t>(y) * w.width() + x) * 4];
      for (int k = 0; k < 3; ++k) q[k] = argb[k + 1] * argb[0];
      q[3] = argb[0];
    }
  }
  return p;
}

// The OpenFX output (rows bottom up, layer top at pixel row `layerTop`), premultiplied and
// display-encoded for comparison.
inline Picture PictureOfOfx(const Image& img, int layerTop, bool linear) {
  Picture p{img.bounds.x1, layerTop - img.bounds.y2, img.Width(), img.Height(), {}};
  p.rgba.resize(static_cast<size_t>(img.Width()) * img.Height() * 4);
  const Depth d = img.depth == api::kOfxBitDepthByte ? Depth::k8
                  : img.depth == api::kOfxBitDepthShort ? Depth::k16 : Depth::kFloat;
  const double n = d == Depth::k8 ? 255.0 : d == Depth::k16 ? 65535.0 : 1.0;
  const bool premultiplied = img.premultiplication == api::kOfxImagePreMultiplied;
  for (int j = 0; j < img.Height(); ++j) {
    const unsigned char* row = img.Row(img.bounds.y2 - 1 - j);
    for (int x = 0; x < img.Width(); ++x) {
      double v[4];
      for (int k = 0; k < 4; ++k) v[k] = Stored(row, x * 4 + k, d) / n;
      double* q = &p.rgba[(static_cast<size_t>(j) * img.Width() + x) * 4];
      for (int k = 0; k < 3; ++k) {
        double c = premultiplied ? (v[3] > 0 ? v[k] / v[3] : 0.0) : v[k];
        if (linear) c = api::EncodeDisplay(c);
        q[k] = c * v[3];
      }
      q[3] = v[3];
    }
  }
  return p;
}

// The largest difference over the union of both pictures.
inline double LargestDifference(const Picture& a, const Picture& b) {
  const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
  const int right = std::max(a.left + a.width, b.left + b.width);
  const int bottom = std::max(a.top + a.height, b.top + b.height);
  double worst = 0.0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(a.At(x, y, k) - b.At(x, y, k)));
  return worst;
}

// The OpenFX host with the bundle loaded and described.
struct OfxBundle {
  OfxHost host;
  explicit OfxBundle(int threads = 0) : host(threads) {
    std::string error;
    EXPECT_TRUE(host.Load(LUSTROVIA_OFX_BUNDLE, &error)) << error;
    EXPECT_EQ(host.Describe(), api::kOfxStatOK);
  }
};

inline host::ofx::Param* OfxParam(Instance& instance, ParamId id) {
  const api::VisibleControl* c = api::FindControl(id);
  return c ? instance.effect.params.Find(c->name) : nullptr;
}

// A control's value on the OpenFX side: a popup's catalogue choice as its offered entry, a
// colour given as 0xRRGGBB, a point as canonical coordinates.
inline std::vector<double> OfxValueOf(ParamId id, double value) {
  const api::VisibleControl* c = api::FindControl(id);
  if (c->kind == ControlKind::kPopup) {
    for (size_t i = 0; i < c->choiceOf.size(); ++i)
      if (c->choiceOf[i] == static_cast<int32_t>(value)) return {static_cast<double>(i)};
    return {0.0};
  }
  if (c->kind == ControlKind::kColor) {
    const auto rgb = static_cast<uint32_t>(value);
    return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
  }
  return {value};
}

inline host::ParamValue CoreValueOf(ParamId id, double value) {
  const api::VisibleControl* c = api::FindControl(id);
  if (c->kind == ControlKind::kColor) {
    const auto rgb = static_cast<uint32_t>(value);
    return host::ParamValue::Color(PF_Pixel{255, static_cast<A_u_char>((rgb >> 16) & 255),
                                            static_cast<A_u_char>((rgb >> 8) & 255),
                                            static_cast<A_u_char>(rgb & 255)});
  }
  return host::ParamValue::Number(value);
}

// One scene through both faces.
struct FacePair {
  Picture core, ofx;
  PF_LRect coreResult{};
  OfxRectD ofxRegion{};
  int layerTop = 0;
  OfxStatus status = api::kOfxStatOK;
  PF_Err err = PF_Err_NONE;
};

inline int RenderSize(int full, double scale) { return static_cast<int>(std::ceil(full * scale)); }

// The other face, through the effect module.
inline FacePair RenderCore(const Shape& shape, const Scene& scene) {
  FacePair out;
  host::MinimalHost core;
  std::string error;
  EXPECT_TRUE(core.LoadModule(LUSTROVIA_MODULE_PATH, &error)) << error;
  EXPECT_EQ(core.GlobalSetup().err, PF_Err_NONE);
  host::EffectInstance& effect = core.NewInstance(scene.width, scene.height);
  EXPECT_EQ(effect.ParamsSetup().err, PF_Err_NONE);
  for (const Setting& s : scene.settings) EXPECT_TRUE(effect.params().SetValueById(s.id, CoreValueOf(s.id, s.value)));
  for (const Key& k : scene.keys)
    EXPECT_TRUE(effect.params().AddKeyframeById(k.id, host::Keyframe{k.seconds, host::ParamValue::Number(k.value)}));
  if (scene.vanishingPoint) {
    EXPECT_TRUE(effect.params().SetValueById(kParam3DVanishingPoint,
                                             host::ParamValue::Point(scene.vpX, scene.vpY)));
  }
  const host::World input = CoreWorldOf(shape, scene.depth);
  host::FrameRequest request;
  request.timeScale = static_cast<A_u_long>(kFramesPerSecond * 1000);
  request.currentTime = static_cast<A_long>(std::lround(scene.seconds * kFramesPerSecond * 1000));
  const A_u_long den = static_cast<A_u_long>(std::lround(1.0 / scene.scale));
  request.downsampleX = request.downsampleY = PF_RationalScale{1, den};
  request.bitDepth = scene.depth == Depth::k8 ? 8 : scene.depth == Depth::k16 ? 16 : 32;
  request.input = &input;
  host::FrameResult core_result = effect.RenderFrame(request);
  out.err = core_result.err;
  out.coreResult = core_result.preRenderOutput.result_rect;
  out.core = PictureOfCore(core_result.output, core_result.offset.h, core_result.offset.v, scene.depth);
  return out;
}

// The OpenFX face, through the bundle.
inline void RenderOfx(OfxHost& ofxHost, const Shape& shape, const Scene& scene, FacePair& out) {
  auto image = std::make_shared<Image>(OfxImageOf(shape, scene));
  const OfxRectD rod{0, 0, static_cast<double>(scene.width), static_cast<double>(scene.height)};
  Instance* instance = ofxHost.NewInstance(api::kOfxImageEffectContextFilter, rod,
                                           [image](double, OfxPointD) { return image; }, &out.status);
  if (!instance) return;
  auto* colour = instance->effect.params.Find(api::kColourValuesName);
  colour->value = {static_cast<double>(scene.depth == Depth::kFloat && !scene.linear
                                           ? api::ColourValues::kDisplay
                                           : api::ColourValues::kAuto)};
  for (const Setting& s : scene.settings) OfxParam(*instance, s.id)->value = OfxValueOf(s.id, s.value);
  for (const Key& k : scene.keys) OfxParam(*instance, k.id)->keys[k.seconds * kFramesPerSecond] = {k.value};
  if (scene.vanishingPoint)
    OfxParam(*instance, kParam3DVanishingPoint)->value = {scene.vpX / scene.scale, scene.height - scene.vpY / scene.scale};
  const double frame = scene.seconds * kFramesPerSecond;
  const OfxPointD scale{scene.scale, scene.scale};
  out.status = ofxHost.RegionOfDefinition(*instance, frame, scale, &out.ofxRegion);
  if (out.status != api::kOfxStatOK) return;
  const OfxRectI window{static_cast<int>(std::floor(out.ofxRegion.x1 * scene.scale)),
                        static_cast<int>(std::floor(out.ofxRegion.y1 * scene.scale)),
                        static_cast<int>(std::ceil(out.ofxRegion.x2 * scene.scale)),
                        static_cast<int>(std::ceil(out.ofxRegion.y2 * scene.scale))};
  std::shared_ptr<Image> result;
  out.status = ofxHost.Render(*instance, frame, scale, window, DepthName(scene.depth), &result);
  out.layerTop = RenderSize(scene.height, scene.scale);
  if (result) {
    out.ofx = PictureOfOfx(*result, out.layerTop, scene.linear);
  }
  ofxHost.DestroyInstance(instance);
}

// The scene through the OpenFX face, and through the other face unless `withCore` is false
// (a module's global set-up runs once per process, so frames on several threads at once use
// the OpenFX face only).
inline FacePair RenderBoth(OfxHost& ofxHost, const Scene& scene, bool withCore = true) {
  FacePair out;
  const Shape shape = MakeShape(RenderSize(scene.width, scene.scale), RenderSize(scene.height, scene.scale));
  if (withCore) out = RenderCore(shape, scene);
  RenderOfx(ofxHost, shape, scene, out);
  return out;
}

}  // namespace lustrovia::ofx_test
