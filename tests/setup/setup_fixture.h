// The render set-up driven through the minimal host: a small entry point that adds the
// catalogue's parameters and routes the two smart-rendering commands, and helpers to set
// controls by ParamId and run one pre-render.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "host/minimal_host.h"
#include "params/param_catalogue.h"
#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"
#include "render/setup/read_settings.h"
#include "render/setup/smart_render.h"

namespace lustrovia::setup_test {

using host::FrameRequest;
using host::FrameSession;
using host::Interpolation;
using host::Keyframe;
using host::ParamValue;
using host::PixelDepth;
using host::World;

// Parameter set-up, smart pre-render and smart render, each inside the exception guard the
// entry point keeps.
inline PF_Err SetupEffect(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*,
                          void* extra) {
  try {
    switch (cmd) {
      case PF_Cmd_PARAMS_SETUP: {
        const RenderSettings chrome = ChromeDefaults();
        const RenderSettings metal = MetalDefaults();
        PF_Err err = PF_Err_NONE;
        for (int32_t i = 1; i < kParamCount && err == PF_Err_NONE; ++i)
          err = AddParam(in, ParamOrder[i], chrome, metal, i < IndexOfParam(kParamStyle));
        out->num_params = kParamCount;
        return err;
      }
      case PF_Cmd_SMART_PRE_RENDER:
        return SmartPreRender(in, out, static_cast<PF_PreRenderExtra*>(extra));
      case PF_Cmd_SMART_RENDER:
        return SmartRender(in, out, static_cast<PF_SmartRenderExtra*>(extra));
      default:
        return PF_Err_NONE;
    }
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

// One host with one instance of the effect on a layer, its parameters set up.
struct SetupHost {
  host::MinimalHost host;
  host::EffectInstance& instance;

  SetupHost(int32_t layerWidth, int32_t layerHeight)
      : instance(host.NewInstance(layerWidth, layerHeight)) {
    host.UseEntryPoint(&SetupEffect);
    const host::CommandReport report = instance.ParamsSetup();
    EXPECT_EQ(report.err, PF_Err_NONE);
    EXPECT_EQ(instance.params().Count(), kParamCount);
  }

  void Set(ParamId id, const ParamValue& value) {
    EXPECT_TRUE(instance.params().SetValueById(id, value)) << "ParamId " << id;
  }
  void Set(ParamId id, double number) { Set(id, ParamValue::Number(number)); }
  void Key(ParamId id, double seconds, double number,
           Interpolation interpolation = Interpolation::kLinear) {
    EXPECT_TRUE(instance.params().AddKeyframeById(
        id, Keyframe{seconds, ParamValue::Number(number), interpolation}))
        << "ParamId " << id;
  }
};

// A pre-render whose record stays held while the object lives.
struct PreRendered {
  std::unique_ptr<FrameSession> session;
  host::CommandReport report;

  PreRendered(host::EffectInstance& instance, const FrameRequest& request)
      : session(std::make_unique<FrameSession>(instance, request)), report(session->PreRender()) {}

  PF_Err err() const { return report.err; }
  const PF_PreRenderOutput& output() const { return session->preRenderOutput(); }
  // The record handed to the host; null after a failure.
  const RenderSettings* settings() const {
    return report.err == PF_Err_NONE ? static_cast<const RenderSettings*>(output().pre_render_data)
                                     : nullptr;
  }
  // The ParamIds checked out, in order.
  std::vector<ParamId> CheckedOutIds() const {
    std::vector<ParamId> ids;
    for (const auto& c : report.checkouts)
      ids.push_back(c.index >= 0 && c.index < kParamCount ? ParamOrder[c.index] : -1);
    return ids;
  }
};

// A request at a time in host units, with a small opaque input.
inline FrameRequest RequestAt(A_long time, A_u_long scale, const World* input) {
  FrameRequest request;
  request.currentTime = time;
  request.timeScale = scale;
  request.timeStep = 1;
  request.input = input;
  return request;
}

}  // namespace lustrovia::setup_test
