// EffectMain as a hostile or confused host drives it: any sequence of commands (the routed ones
// and any other number, with and without a parameter array, with odd extra records), parameter
// values far outside their ranges or not numbers, keyframes at any time, frames at any time,
// downsampling, depth and input placement, projects in any state, and host failures staged at
// any call. Every command must return, release every suite, parameter and layer it took, and
// dispose of every project handle; the process must not crash, leak or touch memory it does not
// own.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/effect_main.h"
#include "entry/plugin_id.h"
#include "fuzz_input.h"
#include "host/minimal_host.h"
#include "host/project_model.h"
#include "host_interface/ae_project_suites.h"
#include "render/settings/param_ids.h"

namespace host = lustrovia::host;
using lustrovia::fuzz::AnyDouble;
using lustrovia::fuzz::AnyFloat;
using lustrovia::fuzz::AnyInt;

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void RequireBalanced(const host::CommandReport& r) {
  Require(r.suites.acquired == r.suites.released);
  Require(r.outstandingSuites.empty());
  Require(r.suites.unmatchedReleases == 0);
  Require(r.paramsStillOut == 0);
  Require(r.pixelsStillOut == 0);
  Require(r.unmatchedCheckins == 0);
  Require(!r.threw);
}

// A small layer of the depth with any pixel values, repeated from a short pattern.
host::World Layer(FuzzedDataProvider& in, host::PixelDepth depth, int32_t w, int32_t h) {
  host::World world(w, h, depth, in.ConsumeIntegralInRange<int32_t>(0, 2) * 4);
  const int32_t patternLength = in.ConsumeIntegralInRange<int32_t>(1, 16);
  std::vector<PF_PixelFloat> pattern;
  for (int32_t i = 0; i < patternLength; ++i) {
    PF_PixelFloat p;
    if (depth == host::PixelDepth::k32) {
      p = {AnyFloat(in, 0, 1), AnyFloat(in, 0, 1), AnyFloat(in, 0, 1), AnyFloat(in, 0, 1)};
    } else {
      const float top = depth == host::PixelDepth::k8 ? 255.0f : 32768.0f;
      p = {in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(top)) / top,
           in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(top)) / top,
           in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(top)) / top,
           in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(top)) / top};
    }
    pattern.push_back(p);
  }
  for (int32_t y = 0, k = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x, ++k)
      world.Set(x, y, pattern[static_cast<size_t>(k % patternLength)]);
  return world;
}

// Any value for any parameter, in the parameter's own form.
host::ParamValue AnyValue(FuzzedDataProvider& in) {
  host::ParamValue v;
  v.number = in.ConsumeBool() ? static_cast<double>(AnyInt(in, -2, 5)) : AnyDouble(in, -200, 400);
  v.x = AnyDouble(in, -50, 80);
  v.y = AnyDouble(in, -50, 80);
  v.color = PF_Pixel{in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                     in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>()};
  return v;
}

PF_LRect SmallRect(FuzzedDataProvider& in) {
  const int32_t l = in.ConsumeIntegralInRange<int32_t>(-64, 64);
  const int32_t t = in.ConsumeIntegralInRange<int32_t>(-64, 64);
  return PF_LRect{l, t, l + in.ConsumeIntegralInRange<int32_t>(-4, 96),
                  t + in.ConsumeIntegralInRange<int32_t>(-4, 96)};
}

void StageHostFailure(FuzzedDataProvider& in, host::MinimalHost& h) {
  static const host::HostCall kCalls[] = {
      host::HostCall::kCheckoutParam,      host::HostCall::kCheckinParam,
      host::HostCall::kCheckoutLayer,      host::HostCall::kCheckoutLayerPixels,
      host::HostCall::kCheckinLayerPixels, host::HostCall::kCheckoutOutput,
      host::HostCall::kGetPixelFormat,     host::HostCall::kUpdateParamUI,
      host::HostCall::kRegisterWithAEGP,   host::HostCall::kAddParam};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      h.faults().Fail(kCalls[in.ConsumeIntegralInRange<size_t>(0, std::size(kCalls) - 1)],
                      in.ConsumeIntegralInRange<int32_t>(-1, 146), in.ConsumeIntegral<int32_t>(),
                      in.ConsumeIntegralInRange<int32_t>(0, 40));
      break;
    case 1:
      h.suites().RefuseAcquisition(in.ConsumeIntegralInRange<int64_t>(0, 8));
      break;
    case 2:
      h.pool().FailAfter(in.ConsumeIntegralInRange<int32_t>(0, 3), PF_Err_INTERNAL_STRUCT_DAMAGED,
                         in.ConsumeIntegralInRange<int32_t>(0, 20));
      break;
    default:
      h.faults().Clear();
      h.suites().RestoreAll();
      h.suites().RefuseAcquisition(0);
      h.pool().ClearFailure();
      break;
  }
}

void RenderOneFrame(FuzzedDataProvider& in, host::EffectInstance& instance) {
  static const host::PixelDepth kDepths[] = {host::PixelDepth::k8, host::PixelDepth::k16,
                                             host::PixelDepth::k32};
  const host::PixelDepth depth = kDepths[in.ConsumeIntegralInRange<int>(0, 2)];
  const host::World input = Layer(in, depth, instance.layerWidth(), instance.layerHeight());
  host::FrameRequest r;
  r.currentTime = AnyInt(in, -200, 400);
  r.timeStep = AnyInt(in, 0, 2);
  r.timeScale = in.ConsumeBool() ? 24 : in.ConsumeIntegral<uint32_t>();
  // Hosts render at full resolution or below it: num / den at most 1 (a zero denominator
  // counts as 1).
  const auto rational = [&in]() {
    if (in.ConsumeBool()) return PF_RationalScale{1, 1};
    const A_u_long den = in.ConsumeIntegralInRange<A_u_long>(0, 8);
    return PF_RationalScale{in.ConsumeIntegralInRange<A_long>(0, std::max<A_long>(den, 1)), den};
  };
  r.downsampleX = rational();
  r.downsampleY = rational();
  // The project's depth is the input's, as in any host (bitDepth 0 takes the input's).
  r.bitDepth = 0;
  r.input = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &input;
  // Where the input lies in the layer (its size is the world's), and how far earlier effects
  // may have grown its maximum rectangle.
  if (in.ConsumeBool()) {
    const int32_t l = in.ConsumeIntegralInRange<int32_t>(-40, 40);
    const int32_t t = in.ConsumeIntegralInRange<int32_t>(-40, 40);
    const PF_LRect have{l, t, l + input.width(), t + input.height()};
    r.inputRect = have;
    if (in.ConsumeBool()) {
      r.inputMaxRect = PF_LRect{have.left - in.ConsumeIntegralInRange<int32_t>(0, 30),
                                have.top - in.ConsumeIntegralInRange<int32_t>(0, 30),
                                have.right + in.ConsumeIntegralInRange<int32_t>(0, 30),
                                have.bottom + in.ConsumeIntegralInRange<int32_t>(0, 30)};
    }
  }
  r.inputResultEmpty = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  // The host's own output world is as large as the effect's result rectangle: ask for a bounded
  // area so that the host itself never needs more memory than it has.
  r.requestRect = SmallRect(in);
  r.preEffectSourceOriginX = in.ConsumeIntegralInRange<int32_t>(-40, 40);
  r.preEffectSourceOriginY = in.ConsumeIntegralInRange<int32_t>(-40, 40);
  const auto begin = std::chrono::steady_clock::now();
  const host::FrameResult result = instance.RenderFrame(r);
  if (std::getenv("LUSTROVIA_FUZZ_DESCRIBE")) {
    const PF_LRect& out = result.preRenderOutput.result_rect;
    std::fprintf(stderr,
                 "frame: time %d/%u, downsample %d/%u %d/%u, layer %dx%d: error %d, result %d %d "
                 "%d %d, %.3f s\n",
                 r.currentTime, r.timeScale, r.downsampleX.num, r.downsampleX.den,
                 r.downsampleY.num, r.downsampleY.den, instance.layerWidth(),
                 instance.layerHeight(), result.err, out.left, out.top, out.right, out.bottom,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  RequireBalanced(result.preRender);
  RequireBalanced(result.render);
  Require(result.preRenderDataReleased == (result.preRender.err == PF_Err_NONE &&
                                           result.preRenderOutput.pre_render_data != nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const lustrovia::fuzz::LimitedMemory limited;
  FuzzedDataProvider in(data, size);
  lustrovia::PluginId = 0;
  host::HostOptions options;
  options.threads = in.ConsumeIntegralInRange<int32_t>(1, 3);
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) options.applId = FourCharCode("PrMr");
  host::MinimalHost h(options);
  host::ProjectModel project(h);
  h.UseEntryPoint(&EffectMain, &PluginDataEntryFunction2);
  if (in.ConsumeBool()) RequireBalanced(h.GlobalSetup());
  host::EffectInstance& instance = h.NewInstance(in.ConsumeIntegralInRange<int32_t>(1, 24),
                                                 in.ConsumeIntegralInRange<int32_t>(1, 24));
  static const AEGP_ObjectType kLayers[] = {AEGP_ObjectType_AV, AEGP_ObjectType_TEXT,
                                            AEGP_ObjectType_VECTOR};
  project.SetLayer(instance, in.ConsumeBool(), kLayers[in.ConsumeIntegralInRange<int>(0, 2)]);
  RequireBalanced(instance.ParamsSetup());

  const int32_t params = instance.params().Count();
  int frames = 0;
  for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
      case 0:
      case 1: {
        const int32_t index = in.ConsumeIntegralInRange<int32_t>(0, params);
        const host::ParamValue value = AnyValue(in);
        if (std::getenv("LUSTROVIA_FUZZ_DESCRIBE")) {
          std::fprintf(stderr, "set %d (id %d) to %g / %g, %g\n", index,
                       index < params ? lustrovia::ParamOrder[static_cast<size_t>(index)] : -1,
                       value.number, value.x, value.y);
        }
        instance.params().SetValue(index, value);
        break;
      }
      case 2:
        instance.params().AddKeyframe(
            in.ConsumeIntegralInRange<int32_t>(0, params),
            host::Keyframe{
                AnyDouble(in, -5, 20), AnyValue(in),
                in.ConsumeBool() ? host::Interpolation::kLinear : host::Interpolation::kHold});
        break;
      case 3:
      case 4:
        // Two frames at most, so that every input stays within the time bound.
        if (frames++ < 2) RenderOneFrame(in, instance);
        break;
      case 5:
        RequireBalanced(instance.UpdateParamsUi(in.ConsumeIntegralInRange<int>(0, 7) != 0));
        break;
      case 6: {
        // A changed parameter of any index, or no record at all.
        PF_UserChangedParamExtra extra{in.ConsumeBool()
                                           ? in.ConsumeIntegralInRange<int32_t>(-2, 148)
                                           : in.ConsumeIntegral<int32_t>()};
        RequireBalanced(instance.UserChangedParamRaw(
            in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &extra,
            in.ConsumeIntegralInRange<int>(0, 7) != 0));
        break;
      }
      case 7: {
        // A command the effect does not route, with an extra record it must not read, or a routed
        // one without its record.
        std::vector<uint8_t> junk =
            in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        junk.resize(64);
        const PF_Cmd cmd = in.ConsumeIntegralInRange<PF_Cmd>(-3, 40);
        const bool routedNeedingExtra = cmd == PF_Cmd_SMART_PRE_RENDER ||
                                        cmd == PF_Cmd_SMART_RENDER ||
                                        cmd == PF_Cmd_USER_CHANGED_PARAM;
        if (cmd == PF_Cmd_GLOBAL_SETUP || cmd == PF_Cmd_PARAMS_SETUP) break;
        RequireBalanced(
            instance.Send(cmd, routedNeedingExtra ? nullptr : junk.data(), in.ConsumeBool()));
        break;
      }
      case 8:
        instance.SetCurrentTime(AnyInt(in, -100, 400), AnyInt(in, 0, 2),
                                in.ConsumeBool() ? 30 : in.ConsumeIntegral<uint32_t>());
        break;
      case 9: {
        const int32_t index = in.ConsumeIntegralInRange<int32_t>(0, params);
        if (in.ConsumeBool()) {
          project.SetStreamHidden(instance, index, in.ConsumeBool());
        } else {
          const std::string bytes = in.ConsumeRandomLengthString(80);
          std::u16string text;
          for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                 (static_cast<uint8_t>(bytes[i + 1]) << 8)));
          if (in.ConsumeBool()) text += u"thisComp.height * 0.55";
          project.SetExpression(instance, index, text, in.ConsumeBool());
        }
        break;
      }
      case 10:
        StageHostFailure(in, h);
        break;
      default:
        RequireBalanced(h.About());
        break;
    }
    Require(project.OpenEffects() == 0 && project.OpenStreams() == 0 &&
            project.OpenMemHandles() == 0);
  }
  lustrovia::PluginId = 0;
  return 0;
}
