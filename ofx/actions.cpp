// Region of definition, regions of interest, clip preferences and render.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "host_interface/ae_suites.h"
#include "ofx/face.h"
#include "ofx/frame_setup.h"
#include "ofx/pixels.h"
#include "ofx/visible_controls.h"
#include "render/frame/render_frame.h"

namespace lustrovia::ofx {

namespace {

// ---- Row jobs through the host's multithread suite ----

struct GenericJobs {
  A_long iterations;
  void* refcon;
  PF_IterateGenericFunc fn;
  std::atomic<A_long> next{0};
  std::atomic<PF_Err> error{PF_Err_NONE};
};

void RunGenericJobs(unsigned int thread, unsigned int threads, void* arg) {
  auto* jobs = static_cast<GenericJobs*>(arg);
  auto note = [jobs](PF_Err err) {
    PF_Err none = PF_Err_NONE;
    if (err != PF_Err_NONE) jobs->error.compare_exchange_strong(none, err);
  };
  if (jobs->iterations < 0) {  // once on each thread, as the frame's row loop asks
    note(jobs->fn(jobs->refcon, static_cast<A_long>(thread), static_cast<A_long>(thread),
                  static_cast<A_long>(threads)));
    return;
  }
  for (A_long i = jobs->next++; i < jobs->iterations; i = jobs->next++)
    note(jobs->fn(jobs->refcon, static_cast<A_long>(thread), i, jobs->iterations));
}

// iterate_generic over multiThread: the frame routine's row jobs on the host's threads.
PF_Err IterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn) {
  const OfxMultiThreadSuiteV1* threads = Suites().threads;
  if (!threads || !fn) return PF_Err_BAD_CALLBACK_PARAM;
  unsigned int count = 1;
  if (threads->multiThreadNumCPUs(&count) != kOfxStatOK || count < 1) count = 1;
  GenericJobs jobs{iterations, refcon, fn};
  if (threads->multiThread(&RunGenericJobs, count, &jobs) != kOfxStatOK)
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  return jobs.error.load();
}

const PF_Iterate8Suite1 kRowJobs = {nullptr, nullptr, nullptr, nullptr, &IterateGeneric};

// ---- Images ----

OfxStatus DepthOf(const std::string& name, Depth& depth) {
  if (name == kOfxBitDepthByte) depth = Depth::k8;
  else if (name == kOfxBitDepthShort) depth = Depth::k16;
  else if (name == kOfxBitDepthFloat) depth = Depth::kFloat;
  else return kOfxStatErrImageFormat;
  return kOfxStatOK;
}

// Whether a clip's colour values are linear: the Colour Values choice, or with Auto the
// colour space the host declares for the clip, else the depth (float images are linear).
bool LinearColour(int choice, OfxImageClipHandle clip, Depth depth) {
  if (choice == static_cast<int>(ColourValues::kLinear)) return true;
  if (choice == static_cast<int>(ColourValues::kDisplay)) return false;
  OfxPropertySetHandle props = nullptr;
  if (Suites().effects->clipGetPropertySet(clip, &props) == kOfxStatOK) {
    const std::string space = Props(props).StringOr(kOfxImageClipPropColourspace, "");
    if (!space.empty()) return space.find("lin") != std::string::npos || space.find("ACEScg") == 0;
  }
  return depth == Depth::kFloat;
}

OfxStatus ReadImage(OfxPropertySetHandle handle, HostImage& image) {
  Props p(handle);
  std::string depth, premult, components;
  p.GetPointer(kOfxImagePropData, image.data)
      .GetInt(kOfxImagePropRowBytes, image.rowBytes)
      .GetInt(kOfxImagePropBounds, image.bounds.x1, 0)
      .GetInt(kOfxImagePropBounds, image.bounds.y1, 1)
      .GetInt(kOfxImagePropBounds, image.bounds.x2, 2)
      .GetInt(kOfxImagePropBounds, image.bounds.y2, 3)
      .GetString(kOfxImageEffectPropPixelDepth, depth)
      .GetString(kOfxImageEffectPropComponents, components);
  if (p.status() != kOfxStatOK) return p.status();
  if (components != kOfxImageComponentRGBA) return kOfxStatErrImageFormat;
  image.premultiplied = p.StringOr(kOfxImageEffectPropPreMultiplication, "") == kOfxImagePreMultiplied;
  const OfxStatus s = DepthOf(depth, image.depth);
  if (s != kOfxStatOK) return s;
  if (!image.data && image.Width() > 0 && image.Height() > 0) return kOfxStatErrBadHandle;
  return kOfxStatOK;
}

// An image fetched from a clip, released on every way out.
class FetchedImage {
 public:
  ~FetchedImage() {
    if (handle_) Suites().effects->clipReleaseImage(handle_);
  }
  OfxStatus Fetch(OfxImageClipHandle clip, double time) {
    return Suites().effects->clipGetImage(clip, time, nullptr, &handle_);
  }
  OfxPropertySetHandle handle() const { return handle_; }

 private:
  OfxPropertySetHandle handle_ = nullptr;
};

using FrameRoutine = void (*)(const RenderSettings&, const PF_EffectWorld*, PF_EffectWorld*,
                              int32_t, int32_t, const PF_Iterate8Suite1*);
FrameRoutine RoutineFor(Depth depth) {
  return depth == Depth::k8 ? &RenderFrame8 : depth == Depth::k16 ? &RenderFrame16 : &RenderFrameFloat;
}

OfxStatus RenderArgs(OfxPropertySetHandle in, double& time, OfxPointD& scale, OfxRectI& window) {
  Props p(in);
  p.GetDouble(kOfxPropTime, time)
      .GetDouble(kOfxImageEffectPropRenderScale, scale.x, 0)
      .GetDouble(kOfxImageEffectPropRenderScale, scale.y, 1)
      .GetInt(kOfxImageEffectPropRenderWindow, window.x1, 0)
      .GetInt(kOfxImageEffectPropRenderWindow, window.y1, 1)
      .GetInt(kOfxImageEffectPropRenderWindow, window.x2, 2)
      .GetInt(kOfxImageEffectPropRenderWindow, window.y2, 3);
  if (p.status() != kOfxStatOK) return p.status();
  if (!(scale.x > 0.0) || !(scale.y > 0.0)) return kOfxStatErrValue;
  return kOfxStatOK;
}

}  // namespace

OfxStatus RegionOfDefinition(OfxImageEffectHandle effect, OfxPropertySetHandle in,
                             OfxPropertySetHandle out) {
  OfxStatus s = kOfxStatOK;
  const InstanceData* data = DataOf(effect, &s);
  if (!data) return s;
  double time = 0.0;
  OfxPointD scale{1.0, 1.0};
  Props args(in);
  args.GetDouble(kOfxPropTime, time)
      .GetDouble(kOfxImageEffectPropRenderScale, scale.x, 0)
      .GetDouble(kOfxImageEffectPropRenderScale, scale.y, 1);
  if (args.status() != kOfxStatOK) return args.status();
  if (!(scale.x > 0.0) || !(scale.y > 0.0)) return kOfxStatErrValue;
  FrameSetup frame;
  s = SetUpFrame(*data, time, scale, frame);
  if (s != kOfxStatOK) return s;
  const OfxRectD rod = ToCanonical(frame.place, ResultRegion(frame));
  const double values[4] = {rod.x1, rod.y1, rod.x2, rod.y2};
  return Props(out).Doubles(kOfxImageEffectPropRegionOfDefinition, values, 4).status();
}

OfxStatus RegionsOfInterest(OfxImageEffectHandle effect, OfxPropertySetHandle /*in*/,
                            OfxPropertySetHandle out) {
  OfxStatus s = kOfxStatOK;
  const InstanceData* data = DataOf(effect, &s);
  if (!data) return s;
  // The shape's distance fields reach across the whole source: always ask for all of it.
  OfxRectD rod{};
  s = Suites().effects->clipGetRegionOfDefinition(data->source, 0.0, &rod);
  if (s != kOfxStatOK) return s;
  const double values[4] = {rod.x1, rod.y1, rod.x2, rod.y2};
  const std::string name = std::string(kOfxImageClipPropRoIPrefix) + kOfxImageEffectSimpleSourceClipName;
  return Props(out).Doubles(name.c_str(), values, 4).status();
}

OfxStatus ClipPreferences(OfxImageEffectHandle effect, OfxPropertySetHandle out) {
  OfxStatus s = kOfxStatOK;
  const InstanceData* data = DataOf(effect, &s);
  if (!data) return s;
  // The output is premultiplied as the source is (an opaque source gives premultiplied output,
  // since the result has transparency), in RGBA; it changes from frame to frame even when no
  // control is animated, since the light travels with time.
  OfxPropertySetHandle props = nullptr;
  s = Suites().effects->clipGetPropertySet(data->source, &props);
  if (s != kOfxStatOK) return s;
  const std::string source = Props(props).StringOr(kOfxImageEffectPropPreMultiplication, "");
  const char* premult = source == kOfxImageUnPreMultiplied ? kOfxImageUnPreMultiplied
                                                            : kOfxImagePreMultiplied;
  const std::string components =
      std::string(kOfxImageClipPropComponentsPrefix) + kOfxImageEffectOutputClipName;
  return Props(out)
      .String(kOfxImageEffectPropPreMultiplication, premult)
      .String(components.c_str(), kOfxImageComponentRGBA)
      .Int(kOfxImageEffectFrameVarying, 1)
      .status();
}

OfxStatus Render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
  OfxStatus s = kOfxStatOK;
  const InstanceData* data = DataOf(effect, &s);
  if (!data) return s;
  double time = 0.0;
  OfxPointD scale{1.0, 1.0};
  OfxRectI window{};
  s = RenderArgs(in, time, scale, window);
  if (s != kOfxStatOK) return s;

  // 1. The frame's settings and rectangles.
  FrameSetup frame;
  s = SetUpFrame(*data, time, scale, frame);
  if (s != kOfxStatOK) return s;

  // 2. The images; both depths must agree (the plug-in offers no mixed depths).
  FetchedImage source, output;
  s = source.Fetch(data->source, time);
  if (s == kOfxStatOK) s = output.Fetch(data->output, time);
  if (s != kOfxStatOK) return s;
  HostImage input, result;
  s = ReadImage(source.handle(), input);
  if (s == kOfxStatOK) s = ReadImage(output.handle(), result);
  if (s != kOfxStatOK) return s;
  if (input.depth != result.depth) return kOfxStatErrImageFormat;
  int choice = 0;
  s = ColourValuesAt(*data, time, choice);
  if (s != kOfxStatOK) return s;
  input.linear = LinearColour(choice, data->source, input.depth);
  result.linear = LinearColour(choice, data->output, result.depth);

  // 3. Into the core's layout, through the frame routine, and back: the output world covers
  // the output image and sits at its place in the layer.
  const LayerRect inputRect = ToLayer(frame.place, input.bounds);
  const LayerRect outputRect = ToLayer(frame.place, result.bounds);
  PlaceRender(frame, inputRect, ToLayer(frame.place, window));
  CoreWorld inWorld(input.Width(), input.Height(), input.depth);
  ImportImage(input, inWorld);
  CoreWorld outWorld(result.Width(), result.Height(), result.depth);
  const RenderSettings& settings = *frame.settings;
  if (input.Width() > 0 && input.Height() > 0) {
    RoutineFor(input.depth)(settings, inWorld.def(), outWorld.def(), outputRect.left,
                            outputRect.top, Suites().threads ? &kRowJobs : nullptr);
  }
  ExportImage(outWorld, result);
  return kOfxStatOK;
}

}  // namespace lustrovia::ofx
