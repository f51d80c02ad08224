#include "tools/stage_dump.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "entry/effect_main.h"
#include "render/chrome/prism_chrome.h"
#include "render/core/bloom_composite.h"
#include "render/core/distance_transform.h"
#include "render/frame/render_frame.h"
#include "render/frame/style_dispatch.h"
#include "render/look/line_bands.h"
#include "render/look/shape_maps.h"
#include "render/metal/prism_metal.h"
#include "render/settings/render_settings.h"

namespace lustrovia::cli {
namespace {

// The record the capturing renderer fills; one per frame, on the frame's thread.
thread_local StageDump* tCapture = nullptr;

void Keep(StageDump& dump, const char* name, const FloatPlane& plane) {
  dump.planes.push_back(
      {name, plane.width, plane.height, {plane.values.begin(), plane.values.end()}});
}

// The bevel scalars as each style derives them: Prism Metal from its text lines, Prism Chrome
// from the extent.
ShapeScalars ScalarsOf(const RenderSettings& settings, const StyleContext& context) {
  if (settings.Renderer != StyleRenderer::kMetal) return ChromeShapeScalars(settings, context);
  const LineBands lines = FindLineBands(*context.source, context.width, context.height,
                                        context.centreY - 0.5f * context.extent, context.extent);
  return MetalShapeScalars(settings, context, lines);
}

// Runs the Style's own renderer, then keeps what the pipeline handed it and what it made.
void CapturingRenderer(const RenderSettings& settings, const StyleContext& context, FloatImage& out,
                       GlowPlanes& glow, ShapeOpacity& opacity, const RowRunner& runner) {
  const StyleRenderFunc renderer = StyleRendererFor(settings.Renderer);
  if (renderer) renderer(settings, context, out, glow, opacity, runner);
  SizeStylePlanes(glow, opacity, context.width, context.height, runner);
  StageDump* dump = tCapture;
  if (!dump) return;
  const int32_t w = context.width, h = context.height;
  dump->width = w;
  dump->height = h;
  dump->originX = context.originX;
  dump->originY = context.originY;
  dump->strokeSize = context.strokeSize;

  FloatPlane alpha(w, h);
  ShapeBounds box{w, -1, h, -1};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float a = context.source->At(x, y)[3];
      alpha.At(x, y) = a;
      // The bloom's box: pixels with alpha above 0.02, as the pipeline takes it.
      if (a > 0.02f) {
        box.minCol = std::min(box.minCol, x);
        box.maxCol = std::max(box.maxCol, x);
        box.minRow = std::min(box.minRow, y);
        box.maxRow = std::max(box.maxRow, y);
      }
    }
  }
  Keep(*dump, "shape_alpha", alpha);
  Keep(*dump, "inside_distance", *context.insideDistance);
  Keep(*dump, "filled_distance", *context.filledDistance);
  const ShapeMaps maps = BuildShapeMaps(context, ScalarsOf(settings, context), runner);
  Keep(*dump, "outside_distance", maps.outsideDistance);
  Keep(*dump, "alpha_ramp", maps.alphaRamp);
  Keep(*dump, "bevel_height", maps.bevelHeight);
  Keep(*dump, "row_thickness", maps.rowThickness);
  Keep(*dump, "bevel_slope", maps.bevelSlope);
  Keep(*dump, "opacity", opacity.plane);
  Keep(*dump, "glow_red", glow.red);
  Keep(*dump, "glow_green", glow.green);
  Keep(*dump, "glow_blue", glow.blue);
  GlowPlanes bloom = glow;
  if (box.maxCol >= 0) BloomGlow(bloom, w, h, settings, context.strokeSize, box, runner);
  Keep(*dump, "bloom_red", bloom.red);
  Keep(*dump, "bloom_green", bloom.green);
  Keep(*dump, "bloom_blue", bloom.blue);
}

struct CaptureScope {
  explicit CaptureScope(StageDump* dump) { tCapture = dump; }
  ~CaptureScope() { tCapture = nullptr; }
};

}  // namespace

StageDump DumpStages(EffectSession& session, const host::World& layer, int32_t bits,
                     const HostTime& time, int32_t downsample) {
  // A second host around the linked entry point, holding the same parameter values.
  host::MinimalHost linked;
  linked.UseEntryPoint(&EffectMain, &PluginDataEntryFunction2);
  if (linked.GlobalSetup().err != PF_Err_NONE) {
    throw EffectError("the linked render core's global set-up failed");
  }
  host::EffectInstance& instance =
      linked.NewInstance(session.instance().layerWidth(), session.instance().layerHeight());
  if (instance.ParamsSetup().err != PF_Err_NONE) {
    throw EffectError("the linked render core's parameter set-up failed");
  }
  instance.params().Load(session.instance().params().Save());

  const host::FrameRequest request = FrameRequestFor(layer, bits, time, downsample);
  host::FrameSession frame(instance, request);
  const host::CommandReport pre = frame.PreRender();
  if (pre.err != PF_Err_NONE || !frame.preRenderOutput().pre_render_data) {
    throw EffectError("the linked render core's smart pre-render failed: " +
                      EffectErrorText(pre.err));
  }
  const auto& settings =
      *static_cast<const RenderSettings*>(frame.preRenderOutput().pre_render_data);
  const PF_LRect rect = frame.preRenderOutput().result_rect;
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  const std::string problem = CheckImageSize(width, height);
  if (!problem.empty()) throw EffectError("the effect's result cannot be dumped: " + problem);

  StageDump dump;
  const host::PixelDepth depth = host::DepthOfBits(bits);
  host::World output(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
  {
    CaptureScope scope(&dump);
    // The frame routine of the output's depth, as smart render picks it, on this thread.
    const PF_EffectWorld* input = layer.def();
    if (bits == 16) {
      RenderFrame16With(&CapturingRenderer, settings, input, output.def(), rect.left, rect.top,
                        nullptr);
    } else if (bits == 32) {
      RenderFrameFloatWith(&CapturingRenderer, settings, input, output.def(), rect.left, rect.top,
                           nullptr);
    } else {
      RenderFrame8With(&CapturingRenderer, settings, input, output.def(), rect.left, rect.top,
                       nullptr);
    }
  }
  if (dump.planes.empty()) {
    throw EffectError("no stages to dump: the layer has no visible pixels");
  }
  dump.frame.image = ImageOfWorld(output);
  dump.frame.offset = {rect.left, rect.top};
  return dump;
}

std::string PfmBytes(const StagePlane& plane) {
  std::ostringstream out;
  // A negative scale marks little-endian floats; rows run from the bottom of the image up.
  out << "Pf\n" << plane.width << " " << plane.height << "\n-1.0\n";
  std::string bytes = out.str();
  for (int32_t y = plane.height - 1; y >= 0; --y) {
    const float* row = plane.values.data() + static_cast<size_t>(y) * plane.width;
    for (int32_t x = 0; x < plane.width; ++x) {
      uint32_t bits;
      std::memcpy(&bits, row + x, sizeof bits);
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
  }
  return bytes;
}

namespace {

void WriteText(const std::string& path, const std::string& text) {
  AtomicFile file(path);
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
    throw FileError("cannot write '" + path + "': " + std::strerror(errno));
  }
  file.Commit();
}

// An 8-bit grey preview stretched from the lowest to the highest value; squared distances of
// pixels no seed reaches (1e12) are left out of the stretch and show white.
RgbaImage Preview(const StagePlane& plane) {
  float lo = INFINITY, hi = -INFINITY;
  for (float v : plane.values) {
    if (!std::isfinite(v) || v >= 0.5f * kNoSeed) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  RgbaImage image(plane.width, plane.height);
  const float range = hi > lo ? hi - lo : 1.0f;
  for (size_t i = 0; i < plane.values.size(); ++i) {
    const float v = plane.values[i];
    float g = !std::isfinite(v) ? 0.0f : (v >= 0.5f * kNoSeed ? 1.0f : (v - lo) / range);
    if (!(hi >= lo)) g = 0.0f;
    image.pixels[4 * i] = image.pixels[4 * i + 1] = image.pixels[4 * i + 2] = g;
    image.pixels[4 * i + 3] = 1.0f;
  }
  return image;
}

}  // namespace

void WriteStageDump(const StageDump& dump, const std::string& folder) {
  for (const StagePlane& plane : dump.planes) {
    const std::string base = folder + "/" + plane.name;
    WriteText(base + ".pfm", PfmBytes(plane));
    WritePng(base + ".png", Preview(plane), 8);
  }
  std::ostringstream text;
  text << "origin " << dump.originX << " " << dump.originY << "\n"
       << "size " << dump.width << " " << dump.height << "\n"
       << "stroke_size " << dump.strokeSize << "\n";
  WriteText(folder + "/frame.txt", text.str());
}

}  // namespace lustrovia::cli
