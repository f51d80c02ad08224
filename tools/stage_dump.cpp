#include "tools/stage_dump.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <utility>

#include "entry/effect_main.h"
#include "render/core/distance_transform.h"
#include "render/core/plane_reports.h"
#include "render/frame/render_frame.h"
#include "render/settings/render_settings.h"

namespace lustrovia::cli {
namespace {

// The dump's name of each plane the frame reports.
constexpr const char* kPlaneNames[] = {
    "shape_alpha",  "inside_distance", "filled_distance", "outside_distance", "alpha_ramp",
    "bevel_height", "row_thickness",   "bevel_slope",     "opacity",          "glow_red",
    "glow_green",   "glow_blue",       "bloom_red",       "bloom_green",      "bloom_blue"};
static_assert(std::size(kPlaneNames) == static_cast<size_t>(FramePlane::kCount));

// Keeps a copy of every plane the frame reports, in the order it makes them, and the shape
// frame's origin, size and stroke size.
class DumpObserver : public PlaneObserver {
 public:
  explicit DumpObserver(StageDump& dump) : dump_(dump) {}
  void ShapeFrame(const StyleContext& context) override {
    dump_.width = context.width;
    dump_.height = context.height;
    dump_.originX = context.originX;
    dump_.originY = context.originY;
    dump_.strokeSize = context.strokeSize;
  }
  void Plane(FramePlane plane, const PlaneView& view) override {
    StagePlane kept{kPlaneNames[static_cast<size_t>(plane)], view.width, view.height, {}};
    kept.values.reserve(static_cast<size_t>(view.width) * view.height);
    for (int32_t y = 0; y < view.height; ++y)
      for (int32_t x = 0; x < view.width; ++x) kept.values.push_back(view.At(x, y));
    dump_.planes.push_back(std::move(kept));
  }

 private:
  StageDump& dump_;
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
    DumpObserver observer(dump);
    ScopedPlaneObserver scope(observer);
    // The frame routine of the output's depth, as smart render picks it, on this thread.
    const PF_EffectWorld* input = layer.def();
    if (bits == 16) {
      RenderFrame16(settings, input, output.def(), rect.left, rect.top, nullptr);
    } else if (bits == 32) {
      RenderFrameFloat(settings, input, output.def(), rect.left, rect.top, nullptr);
    } else {
      RenderFrame8(settings, input, output.def(), rect.left, rect.top, nullptr);
    }
  }
  if (dump.planes.empty()) {
    throw EffectError("no stages to dump: the layer has no visible pixels");
  }
  dump.frame.world = std::move(output);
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

// How a plane's preview maps its values to grey: black at lo, white at hi, clipped outside.
// A distance plane holds squared distances: its square root is shown.
struct PreviewRange {
  float lo = 0.0f, hi = 1.0f;
  bool squareRoot = false;
  const char* unit = "";
};

// Fixed ranges, the same for every frame, so that previews compare: coverage-like planes 0..1,
// distances 0..two stroke sizes, the signed bevel planes symmetric around 0 (the height over one
// stroke size, the slope over 2), the glow and bloom 0..2 (linear light, twice white).
PreviewRange PreviewRangeOf(const std::string& name, float strokeSize) {
  const float stroke = std::max(strokeSize, 1.0f);
  if (name.find("_distance") != std::string::npos) {
    return {0.0f, 2.0f * stroke, true, "pixels, square root of the plane"};
  }
  if (name == "bevel_height") return {-stroke, stroke, false, ""};
  if (name == "bevel_slope") return {-2.0f, 2.0f, false, ""};
  if (name.rfind("glow_", 0) == 0 || name.rfind("bloom_", 0) == 0) return {0.0f, 2.0f, false, ""};
  return {};
}

// An 8-bit grey preview over the plane's fixed range; squared distances of pixels no seed reaches
// (1e12) show white, values that are not finite black.
RgbaImage Preview(const StagePlane& plane, const PreviewRange& range) {
  RgbaImage image(plane.width, plane.height);
  for (size_t i = 0; i < plane.values.size(); ++i) {
    const float v = plane.values[i];
    const float shown = range.squareRoot ? std::sqrt(std::max(v, 0.0f)) : v;
    float g = std::clamp((shown - range.lo) / (range.hi - range.lo), 0.0f, 1.0f);
    if (!std::isfinite(v)) g = 0.0f;
    if (v >= 0.5f * kNoSeed) g = 1.0f;
    image.pixels[4 * i] = image.pixels[4 * i + 1] = image.pixels[4 * i + 2] = g;
    image.pixels[4 * i + 3] = 1.0f;
  }
  return image;
}

}  // namespace

void WriteStageDump(const StageDump& dump, const std::string& folder) {
  std::ostringstream text;
  text << "origin " << dump.originX << " " << dump.originY << "\n"
       << "size " << dump.width << " " << dump.height << "\n"
       << "stroke_size " << dump.strokeSize << "\n";
  for (const StagePlane& plane : dump.planes) {
    const std::string base = folder + "/" + plane.name;
    const PreviewRange range = PreviewRangeOf(plane.name, dump.strokeSize);
    WriteText(base + ".pfm", PfmBytes(plane));
    WritePng(base + ".png", Preview(plane, range), 8);
    // The preview's black and white, so that a grey can be read back as a value.
    text << "preview " << plane.name << " " << range.lo << " " << range.hi
         << (*range.unit ? std::string(" (") + range.unit + ")" : std::string()) << "\n";
  }
  WriteText(folder + "/frame.txt", text.str());
}

}  // namespace lustrovia::cli
