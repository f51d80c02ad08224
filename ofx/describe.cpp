// Describe and describe-in-context: the plug-in's properties, its two clips and the visible
// controls as OpenFX parameters, with the catalogue's names, ranges, defaults, grouping and
// initial enabling.
#include <string>

#include "ofx/face.h"
#include "ofx/plugin_id.h"
#include "ofx/visible_controls.h"

namespace lustrovia::ofx {

namespace {

// Common to every parameter: its label, its group and whether it starts enabled.
void Common(Props& p, const VisibleControl& c) {
  // Label and script name are written for groups as well as for value controls, since
  // DefineControl calls this before it knows which kind it has.
  p.String(kOfxPropLabel, c.label.c_str());
  p.String(kOfxParamPropScriptName, c.name.c_str());
  // The parent is written only when there is one, so a top-level control keeps whatever parent the
  // host gives a new parameter.
  if (!c.parent.empty()) p.String(kOfxParamPropParent, c.parent.c_str());
  // The catalogue stores a disabled flag while OpenFX wants an enabled value, so the sense is
  // inverted: flag set gives 0, flag clear gives 1.
  p.Int(kOfxParamPropEnabled, (c.def.ui_flags & PF_PUI_DISABLED) ? 0 : 1);
}

// The group test comes before the switch because a group's kind is not consulted. Sliders and
// angles both fall to the default and become plain doubles; Definition then tells them apart
// through the double type property.
const char* TypeOf(const VisibleControl& c) {
  if (c.group) return kOfxParamTypeGroup;
  switch (c.kind) {
    case ControlKind::kPopup: return kOfxParamTypeChoice;
    case ControlKind::kCheckbox: return kOfxParamTypeBoolean;
    case ControlKind::kColor: return kOfxParamTypeRGB;
    case ControlKind::kPoint: return kOfxParamTypeDouble2D;
    default: return kOfxParamTypeDouble;
  }
}

// The value-specific properties of one control.
void Definition(Props& p, const VisibleControl& c) {
  // This must branch the same way as TypeOf: the properties written here have to suit the
  // parameter type already passed to paramDefine, and the union member read from the definition
  // has to match the kind.
  const PF_ParamDef& d = c.def;
  if (c.group) {
    // A group has no value or range, so its only specific property is whether it starts open, the
    // inverse of the start-collapsed flag.
    p.Int(kOfxParamPropGroupOpen, (d.flags & PF_ParamFlag_START_COLLAPSED) ? 0 : 1);
    return;
  }
  switch (c.kind) {
    case ControlKind::kSlider:
      // The valid range limits the value itself, while the slider range only sets what the host's
      // slider spans, so the two are passed separately.
      p.String(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain)
          .Double(kOfxParamPropDefault, d.u.fs_d.value)
          .Double(kOfxParamPropMin, d.u.fs_d.valid_min)
          .Double(kOfxParamPropMax, d.u.fs_d.valid_max)
          .Double(kOfxParamPropDisplayMin, d.u.fs_d.slider_min)
          .Double(kOfxParamPropDisplayMax, d.u.fs_d.slider_max)
          .Int(kOfxParamPropDigits, d.u.fs_d.precision);
      break;
    case ControlKind::kAngle:
      // The angle is held in 16.16 fixed point and OpenFX takes degrees: a stored 5898240 divided
      // by 65536 gives 90.0. No range is written for it.
      p.String(kOfxParamPropDoubleType, kOfxParamDoubleTypeAngle)
          .Double(kOfxParamPropDefault, d.u.ad.value / 65536.0);
      break;
    case ControlKind::kPopup: {
      // The offered options can be a selection of the catalogue's choices, so an entry's index
      // here is not the catalogue's own value; choiceOf translates between them.
      p.Strings(kOfxParamPropChoiceOption, c.options);
      int entry = 0;  // the offered entry of the catalogue's default choice
      // With choiceOf holding 1, 3, 4 and a catalogue default of 3, entry becomes 1. If the
      // default is not among the offered choices, entry stays 0 and the first option is used.
      for (size_t i = 0; i < c.choiceOf.size(); ++i)
        if (c.choiceOf[i] == d.u.pd.value) entry = static_cast<int>(i);
      p.Int(kOfxParamPropDefault, entry);
      break;
    }
    case ControlKind::kCheckbox:
      p.Int(kOfxParamPropDefault, d.u.bd.value ? 1 : 0);
      // The checkbox's own text goes to the hint, because the parameter's label is already taken
      // by the control's label in Common. A null pointer leaves the hint unset.
      if (d.u.bd.u.nameptr) p.String(kOfxParamPropHint, d.u.bd.u.nameptr);
      break;
    case ControlKind::kColor:
      // Eight-bit channels become the 0 to 1 range of an RGB parameter, one property index per
      // channel: 255 gives 1.0 and 51 gives 0.2.
      p.Double(kOfxParamPropDefault, d.u.cd.value.red / 255.0, 0)
          .Double(kOfxParamPropDefault, d.u.cd.value.green / 255.0, 1)
          .Double(kOfxParamPropDefault, d.u.cd.value.blue / 255.0, 2);
      break;
    case ControlKind::kPoint:
      // The catalogue's default is a percentage of the layer: a normalised position here.
      p.String(kOfxParamPropDoubleType, kOfxParamDoubleTypeXYAbsolute)
          .String(kOfxParamPropDefaultCoordinateSystem, kOfxParamCoordinatesNormalised)
          .Double(kOfxParamPropDefault, d.u.td.x_value / 65536.0 / 100.0, 0)
          .Double(kOfxParamPropDefault, d.u.td.y_value / 65536.0 / 100.0, 1);
      break;
  }
}

// The parameter has to be defined first, because paramDefine supplies the property set that Common
// and Definition fill. Property failures accumulate in p, so one status check at the end covers
// both.
OfxStatus DefineControl(OfxParamSetHandle set, const VisibleControl& c) {
  OfxPropertySetHandle handle = nullptr;
  const OfxStatus s = Suites().params->paramDefine(set, TypeOf(c), c.name.c_str(), &handle);
  if (s != kOfxStatOK) return s;
  Props p(handle);
  Common(p, c);
  Definition(p, c);
  return p.status();
}

// This choice is defined by hand because it belongs to the OpenFX face and is not taken from
// VisibleControls.
OfxStatus DefineColourValues(OfxParamSetHandle set) {
  OfxPropertySetHandle handle = nullptr;
  const OfxStatus s =
      Suites().params->paramDefine(set, kOfxParamTypeChoice, kColourValuesName, &handle);
  if (s != kOfxStatOK) return s;
  Props p(handle);
  p.String(kOfxPropLabel, kColourValuesLabel).String(kOfxParamPropScriptName, kColourValuesName);
  // The options are written in array order, and the enum value is used directly as the default
  // index and later compared with the chosen index in LinearColour. The order of the options and
  // of ColourValues must therefore stay in step.
  for (int i = 0; i < 3; ++i) p.String(kOfxParamPropChoiceOption, kColourValuesOptions[i], i);
  // Animation is switched off, so one choice of encoding holds for the whole clip.
  p.Int(kOfxParamPropDefault, static_cast<int>(ColourValues::kAuto))
      .Int(kOfxParamPropAnimates, 0)
      .String(kOfxParamPropHint,
              "How the host's colour values are encoded: linear light or display-encoded (sRGB). "
              "Auto follows the host's declared colour space, else the image depth.");
  return p.status();
}

OfxStatus DefineClip(OfxImageEffectHandle effect, const char* name, bool optional) {
  OfxPropertySetHandle handle = nullptr;
  const OfxStatus s = Suites().effects->clipDefine(effect, name, &handle);
  if (s != kOfxStatOK) return s;
  Props p(handle);
  // RGBA is the only component layout offered, matching ReadImage, which rejects anything else.
  // Tiles are refused because the render needs the whole source, and no frames other than the
  // current one are requested.
  p.String(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA)
      .Int(kOfxImageEffectPropSupportsTiles, 0)
      .Int(kOfxImageEffectPropTemporalClipAccess, 0);
  if (optional) p.Int(kOfxImageClipPropOptional, 0);
  return p.status();
}

}  // namespace

OfxStatus Describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle handle = nullptr;
  const OfxStatus s = Suites().effects->getPropertySet(effect, &handle);
  if (s != kOfxStatOK) return s;
  Props p(handle);
  // The trailing numbers are indices into multi-valued properties. The three depths are the ones
  // DepthOf can translate, so adding one here needs a matching frame routine there. Host frame
  // threading is off because Render spreads its own rows through the multithread suite, and mixed
  // clip depths are refused because Render returns a format error for them.
  p.String(kOfxPropLabel, kPluginLabel)
      .String(kOfxPropPluginDescription, kPluginDescription)
      .String(kOfxImageEffectPluginPropGrouping, kPluginGrouping)
      .String(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0)
      .String(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1)
      .String(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthByte, 0)
      .String(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthShort, 1)
      .String(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthFloat, 2)
      .String(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderFullySafe)
      .Int(kOfxImageEffectPluginPropHostFrameThreading, 0)
      .Int(kOfxImageEffectPropSupportsMultiResolution, 1)
      .Int(kOfxImageEffectPropSupportsTiles, 0)
      .Int(kOfxImageEffectPropTemporalClipAccess, 0)
      .Int(kOfxImageEffectPropSupportsMultipleClipDepths, 0)
      .Int(kOfxImageEffectPluginPropSingleInstance, 0);
  // The required properties are checked before the optional one below, which bypasses Props so
  // that its status cannot fail the action.
  if (p.status() != kOfxStatOK) return p.status();
  // Newer properties an older host may not know: offered, and a refusal is no failure.
  Suites().props->propSetString(handle, kOfxImageEffectPropColourManagementStyle, 0,
                                kOfxImageEffectPropColourManagementBasic);
  return kOfxStatOK;
}

// The context is not consulted, so filter and general get the same clips and parameters. The first
// failure ends the action, leaving the later parameters undefined.
OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle /*inArgs*/) {
  OfxStatus s = DefineClip(effect, kOfxImageEffectSimpleSourceClipName, true);
  if (s == kOfxStatOK) s = DefineClip(effect, kOfxImageEffectOutputClipName, false);
  if (s != kOfxStatOK) return s;
  OfxParamSetHandle set = nullptr;
  s = Suites().effects->getParamSet(effect, &set);
  if (s != kOfxStatOK) return s;
  // Parameters are defined in catalogue order, with the colour values choice after them.
  for (const VisibleControl& c : VisibleControls()) {
    s = DefineControl(set, c);
    if (s != kOfxStatOK) return s;
  }
  return DefineColourValues(set);
}

}  // namespace lustrovia::ofx
