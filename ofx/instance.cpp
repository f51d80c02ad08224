// Instances: their record of handles, and their controls read through the parameter suite.
#include "ofx/instance.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ofx/visible_controls.h"

namespace lustrovia::ofx {

namespace {

// The handles of every offered control, by OpenFX name.
OfxStatus FindHandles(OfxImageEffectHandle effect, InstanceData& data) {
  const HostSuites& host = Suites();
  OfxParamSetHandle set = nullptr;
  OfxStatus s = host.effects->getParamSet(effect, &set);
  if (s != kOfxStatOK) return s;
  // params[i] must belong to VisibleControls()[i], because ValueOf and ApplyEnabling find an index
  // in one list and use it in the other. Groups get an entry too; skipping one would shift every
  // handle after it.
  for (const VisibleControl& c : VisibleControls()) {
    OfxParamHandle param = nullptr;
    s = host.params->paramGetHandle(set, c.name.c_str(), &param, nullptr);
    if (s != kOfxStatOK) return s;
    data.params.push_back(param);
  }
  s = host.params->paramGetHandle(set, kColourValuesName, &data.colourValues, nullptr);
  if (s != kOfxStatOK) return s;
  s = host.effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &data.source,
                                  nullptr);
  if (s != kOfxStatOK) return s;
  return host.effects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &data.output, nullptr);
}

// Clamping comes before scaling so that an out-of-range colour still fits a byte: 1.2 gives 255,
// while 0.5 gives 127.5, which rounds to 128.
uint8_t ChannelByte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

OfxStatus CreateInstance(OfxImageEffectHandle effect) {
  auto data = std::make_unique<InstanceData>();
  OfxStatus s = FindHandles(effect, *data);
  if (s != kOfxStatOK) return s;
  OfxPropertySetHandle props = nullptr;
  s = Suites().effects->getPropertySet(effect, &props);
  if (s != kOfxStatOK) return s;
  double rate = 0.0;
  // A failed read, or a rate of zero or less, keeps the record's default of 24.
  if (Suites().props->propGetDouble(props, kOfxImageEffectPropFrameRate, 0, &rate) == kOfxStatOK &&
      rate > 0.0)
    data->frameRate = rate;
  // The controls' enabling follows the instance's own values from the start (a project may
  // open with the 3D Effect on).
  s = ApplyEnabling(*data, 0.0);
  // The pointer is stored last, so a failure above leaves the host no pointer to a record that
  // unique_ptr is about to free. ApplyEnabling can run earlier because it takes the record, not
  // the effect handle.
  if (s == kOfxStatOK) s = Suites().props->propSetPointer(props, kOfxPropInstanceData, 0, data.get());
  if (s != kOfxStatOK) return s;
  data.release();
  return kOfxStatOK;
}

OfxStatus DestroyInstance(OfxImageEffectHandle effect) {
  OfxStatus s = kOfxStatOK;
  delete DataOf(effect, &s);
  if (s == kOfxStatOK) {
    // Clearing the property makes a later DataOf answer kOfxStatErrBadHandle instead of handing
    // out freed memory. A failure here does not change the result.
    OfxPropertySetHandle props = nullptr;
    if (Suites().effects->getPropertySet(effect, &props) == kOfxStatOK)
      Suites().props->propSetPointer(props, kOfxPropInstanceData, 0, nullptr);
  }
  return s;
}

InstanceData* DataOf(OfxImageEffectHandle effect, OfxStatus* status) {
  OfxPropertySetHandle props = nullptr;
  void* data = nullptr;
  OfxStatus s = Suites().effects->getPropertySet(effect, &props);
  if (s == kOfxStatOK) s = Suites().props->propGetPointer(props, kOfxPropInstanceData, 0, &data);
  // A successful read of a null pointer still counts as an error, so a non-null result and
  // kOfxStatOK go together.
  if (s == kOfxStatOK && !data) s = kOfxStatErrBadHandle;
  if (status) *status = s;
  return s == kOfxStatOK ? static_cast<InstanceData*>(data) : nullptr;
}

// kind must be the control's own: it decides how many pointers, and of which type, go through the
// unchecked varargs. Only the members of value that belong to that kind are written.
OfxStatus ValueOf(const InstanceData& data, ParamId id, ControlKind kind, double time,
                  ControlValue& value) {
  const auto controls = VisibleControls();
  size_t index = 0;
  while (index < controls.size() && controls[index].id != id) ++index;
  if (index == controls.size()) return kOfxStatErrUnknown;
  const VisibleControl& c = controls[index];
  const OfxParamHandle param = data.params[index];
  const OfxParameterSuiteV1& suite = *Suites().params;
  switch (kind) {
    case ControlKind::kSlider:
    case ControlKind::kAngle:
      return suite.paramGetValueAtTime(param, time, &value.number);
    case ControlKind::kPopup:
    case ControlKind::kCheckbox: {
      // A popup's host value counts the offered entries from 0. For the choices "A|(-|B", choiceOf
      // is {1, 3}, so host value 1 becomes 3; values outside the list take the nearest entry. A
      // checkbox value passes unchanged.
      int v = 0;
      const OfxStatus s = suite.paramGetValueAtTime(param, time, &v);
      if (s != kOfxStatOK) return s;
      // A popup's entry as the catalogue numbers its choices.
      if (kind == ControlKind::kPopup && !c.choiceOf.empty())
        v = c.choiceOf[std::clamp<size_t>(static_cast<size_t>(std::max(v, 0)), 0,
                                          c.choiceOf.size() - 1)];
      value.choice = v;
      return kOfxStatOK;
    }
    case ControlKind::kColor: {
      double r = 0, g = 0, b = 0;
      const OfxStatus s = suite.paramGetValueAtTime(param, time, &r, &g, &b);
      if (s != kOfxStatOK) return s;
      value.color = Color8{255, ChannelByte(r), ChannelByte(g), ChannelByte(b)};
      return kOfxStatOK;
    }
    case ControlKind::kPoint:
      return suite.paramGetValueAtTime(param, time, &value.x, &value.y);
  }
  return kOfxStatErrUnknown;
}

ControlSource ControlsAt(const InstanceData& data, double time) {
  ControlSource controls;
  // Both lambdas hold data by reference, so the result must not outlive the instance's record;
  // time is copied.
  controls.valueNow = [&data, time](ParamId id, ControlKind kind, ControlValue& value) {
    return ValueOf(data, id, kind, time, value);
  };
  // kUnitsPerFrame is a double, so an at of 12500 gives frame 12.5 without truncation.
  controls.valueAt = [&data](ParamId id, ControlKind kind, int32_t at, ControlValue& value) {
    return ValueOf(data, id, kind, at / kUnitsPerFrame, value);
  };
  controls.currentTime = static_cast<int32_t>(std::lround(time * kUnitsPerFrame));
  // Units per second: 24 frames a second give 24000, so frame 48, at 48000 units, lies at 2
  // seconds.
  controls.timeScale = static_cast<uint32_t>(std::lround(data.frameRate * kUnitsPerFrame));
  return controls;
}

OfxStatus ColourValuesAt(const InstanceData& data, double time, int& choice) {
  return Suites().params->paramGetValueAtTime(data.colourValues, time, &choice);
}

}  // namespace lustrovia::ofx
