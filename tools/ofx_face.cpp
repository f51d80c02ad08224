// Rendering a frame through the OpenFX bundle with the controls of the session's instance.
#include "tools/ofx_face.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/ofx/ofx_host.h"
#include "ofx/pixels.h"
#include "ofx/visible_controls.h"
#include "tools/atomic_file.h"

namespace lustrovia::cli {

namespace {

namespace api = lustrovia::ofx;
using host::ofx::Image;

// One OpenFX host for the process, loaded and described once; frames on several threads each
// use an instance of their own.
host::ofx::OfxHost& SharedHost(const std::string& bundle, double fps) {
  // The first call's bundle and frame rate set up the host for the whole process, and later calls
  // get that same host whatever they pass. The statics are written only inside call_once, so other
  // threads may read them once it returns.
  static std::once_flag once;
  static std::unique_ptr<host::ofx::OfxHost> shared;
  static std::string failure;
  std::call_once(once, [&] {
    // Held locally until Describe succeeds, so shared stays null after a failure. The lambda still
    // returns normally then, so loading is not tried again and each later call throws the same
    // stored message.
    auto h = std::make_unique<host::ofx::OfxHost>();
    h->SetFrameRate(fps);
    if (!h->Load(bundle, &failure)) return;
    const OfxStatus s = h->Describe();
    if (s != api::kOfxStatOK)
      failure = "describing the OpenFX plug-in failed with status " + std::to_string(s);
    else
      shared = std::move(h);
  });
  if (!shared) throw EffectError(failure);
  return *shared;
}

// A stored value as the OpenFX parameter holds it.
std::vector<double> OfxValue(const api::VisibleControl& c, const host::ParamValue& v,
                             double layerHeight) {
  switch (c.kind) {
    case ControlKind::kPopup:
      // An OpenFX choice is a position from 0, while the store holds the choice's own number;
      // choiceOf maps the first to the second. With choiceOf {1, 2, 4}, a stored 4 becomes 2.0. A
      // number that is not listed falls back to the first option.
      for (size_t i = 0; i < c.choiceOf.size(); ++i)
        if (c.choiceOf[i] == static_cast<int32_t>(v.number)) return {static_cast<double>(i)};
      return {0.0};
    case ControlKind::kColor:
      // Channels go from 0..255 to 0..1, so 255 becomes 1.0; the stored alpha is not passed on.
      return {v.color.red / 255.0, v.color.green / 255.0, v.color.blue / 255.0};
    case ControlKind::kPoint:  // layer pixels from the top to canonical coordinates
      // Canonical y grows upwards: in a layer 1080 high, a point 200 from the top lies at 880.
      return {v.x, layerHeight - v.y};
    default:
      return {v.number};
  }
}

// The layer world (straight, display-encoded ARGB rows from the top) as an OpenFX source.
Image SourceOf(const host::World& world) {
  // Whatever is neither 8 nor 16 bits is handled as float, and the bit depth string below follows
  // the same choice.
  const api::Depth depth = world.depth() == host::PixelDepth::k8    ? api::Depth::k8
                           : world.depth() == host::PixelDepth::k16 ? api::Depth::k16
                                                                    : api::Depth::kFloat;
  Image image(OfxRectI{0, 0, world.width(), world.height()},
              depth == api::Depth::k8    ? api::kOfxBitDepthByte
              : depth == api::Depth::k16 ? api::kOfxBitDepthShort
                                         : api::kOfxBitDepthFloat,
              api::kOfxImageUnPreMultiplied);
  // The target points into the image's own storage, so exporting to it fills the image that is
  // returned.
  api::HostImage target{image.storage.data(), image.rowBytes, image.bounds, depth};
  api::CoreWorld core(world.width(), world.height(), depth);
  // Copied row by row because the two worlds may pad their rows differently. The core's row length
  // is what gets copied, so the layer's rows must be at least that long.
  for (int y = 0; y < world.height(); ++y)
    std::memcpy(static_cast<unsigned char*>(core.def()->data) +
                    static_cast<size_t>(y) * core.def()->rowbytes,
                static_cast<const unsigned char*>(world.def()->data) +
                    static_cast<size_t>(y) * world.rowbytes(),
                static_cast<size_t>(core.def()->rowbytes));
  api::ExportImage(core, target);
  return image;
}

// An OpenFX image (rows from the bottom) as straight RGBA floats, rows from the top.
RgbaImage StraightImageOf(const Image& image) {
  RgbaImage out;
  out.width = image.Width();
  out.height = image.Height();
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  const bool premultiplied = image.premultiplication == api::kOfxImagePreMultiplied;
  for (int j = 0; j < out.height; ++j) {
    // Row is asked by the image's own y, whose top row is y2 - 1. With bounds from -10 to 110,
    // output row 0 reads y 109 and output row 119 reads y -10.
    const unsigned char* row = image.Row(image.bounds.y2 - 1 - j);
    for (int i = 0; i < out.width; ++i) {
      float v[4];
      for (int k = 0; k < 4; ++k) {
        // Integer samples are divided by their largest value, so full scale is exactly 1.0; float
        // samples pass through without clamping.
        if (image.depth == api::kOfxBitDepthByte)
          v[k] = row[i * 4 + k] / 255.0f;
        else if (image.depth == api::kOfxBitDepthShort)
          v[k] = reinterpret_cast<const uint16_t*>(row)[i * 4 + k] / 65535.0f;
        else
          v[k] = reinterpret_cast<const float*>(row)[i * 4 + k];
      }
      float* p = &out.pixels[(static_cast<size_t>(j) * out.width + i) * 4];
      // Divides colour by alpha only for premultiplied images: 0.25 at alpha 0.5 becomes 0.5. Zero
      // alpha gives black instead of a division by zero.
      for (int k = 0; k < 3; ++k) p[k] = premultiplied ? (v[3] > 0.0f ? v[k] / v[3] : 0.0f) : v[k];
      p[3] = v[3];
    }
  }
  return out;
}

}  // namespace

std::string FindOfxBundle(const std::string& requested) {
  auto binary = [](const std::string& bundle) {
    return host::ofx::OfxHost::BinaryInBundle(bundle);
  };
  // A bundle named by the caller is used or refused, never replaced by one of the fallbacks below.
  if (!requested.empty()) {
    if (!IsFile(binary(requested)))
      throw FileError("cannot load OpenFX bundle '" + requested + "': no plug-in inside");
    return requested;
  }
  std::vector<std::string> candidates;
  if (!ProgramFolder().empty()) candidates.push_back(ProgramFolder() + "/Lustrovia.ofx.bundle");
#ifdef LUSTROVIA_BUILT_OFX_BUNDLE
  candidates.push_back(LUSTROVIA_BUILT_OFX_BUNDLE);
#endif
  // The order of the candidates is the order of preference: the first whose binary exists wins.
  for (const std::string& c : candidates)
    if (IsFile(binary(c))) return c;
  throw FileError("cannot find the OpenFX bundle (build it, or name it with --module)");
}

RenderedFrame RenderThroughOfx(const std::string& bundle, host::EffectInstance& effect,
                               const host::World& layer, int32_t /*bits*/, const HostTime& time,
                               int32_t downsample) {
  // Times are in thousandths of a frame and the scale in thousandths of a frame per second. A
  // scale of 23976 means 23.976 fps, and time 5000 is frame 5.
  const double fps = time.scale / 1000.0;
  host::ofx::OfxHost& ofx = SharedHost(bundle, fps);
  // Shared with the clip callback, which keeps the pixels alive as long as the host holds it and
  // hands out this one image for any time or region asked.
  auto source = std::make_shared<Image>(SourceOf(layer));
  const double w = effect.layerWidth(), h = effect.layerHeight();
  OfxStatus s = api::kOfxStatOK;
  host::ofx::Instance* instance = ofx.NewInstance(
      api::kOfxImageEffectContextFilter, OfxRectD{0, 0, w, h},
      [source](double, OfxPointD) { return source; }, &s);
  if (!instance)
    throw EffectError("the OpenFX instance could not be created: status " + std::to_string(s));
  // Destroys the instance on every way out, including the throws below. It is declared after the
  // null check, so it always has an instance to destroy.
  struct Destroy {
    host::ofx::OfxHost& host;
    host::ofx::Instance* instance;
    ~Destroy() { host.DestroyInstance(instance); }
  } destroy{ofx, instance};

  // The controls as the session's instance holds them: values and keyframes (seconds to
  // frames); the layer's colour values are display-encoded at every depth.
  const host::ParamStore& params = effect.params();
  for (const api::VisibleControl& c : api::VisibleControls()) {
    // Groups hold no value, so there is nothing to copy.
    if (c.group) continue;
    const host::ParamTrack track = params.Track(params.IndexOfId(c.id));
    host::ofx::Param* p = instance->effect.params.Find(c.name);
    p->value = OfxValue(c, track.value, h);
    // Keys are filed by frame, not by seconds: at 24 fps a key at 2 s lands on frame 48.
    for (const host::Keyframe& k : track.keys) p->keys[k.seconds * fps] = OfxValue(c, k.value, h);
  }
  // This parameter is set apart from the loop because its value is fixed here and not taken from
  // the session.
  instance->effect.params.Find(api::kColourValuesName)->value = {
      static_cast<double>(api::ColourValues::kDisplay)};

  const double frame = static_cast<double>(time.time) / 1000.0;
  const OfxPointD scale{1.0 / downsample, 1.0 / downsample};
  OfxRectD rod{};
  s = ofx.RegionOfDefinition(*instance, frame, scale, &rod);
  if (s != api::kOfxStatOK)
    throw EffectError("the OpenFX region of definition failed: status " + std::to_string(s));
  // The region comes in full-size coordinates and the window is in scaled pixels. Rounding
  // outwards keeps partly covered edge pixels: at downsample 2, a region from -15 to 1935 gives a
  // window from -8 to 968.
  const OfxRectI window{static_cast<int>(std::floor(rod.x1 * scale.x)),
                        static_cast<int>(std::floor(rod.y1 * scale.y)),
                        static_cast<int>(std::ceil(rod.x2 * scale.x)),
                        static_cast<int>(std::ceil(rod.y2 * scale.y))};
  std::shared_ptr<Image> out;
  s = ofx.Render(*instance, frame, scale, window, source->depth, &out);
  if (s != api::kOfxStatOK || !out)
    throw EffectError("the OpenFX render failed: status " + std::to_string(s));

  // Back into the layer's coordinates: rows from the top, straight floats.
  RenderedFrame result;
  // Flips the window's top edge into rows counted down from the layer's top. With a layer 1080
  // high at downsample 2, layerTop is 540; a window reaching up to 548 gives an offset of -8,
  // eight rows above the layer.
  const int layerTop = static_cast<int>(std::ceil(h * scale.y));
  result.offset = PF_Point{window.x1, layerTop - window.y2};
  result.image = StraightImageOf(*out);
  return result;
}

}  // namespace lustrovia::cli
