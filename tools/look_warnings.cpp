/*
 * Turns the controls that were touched into warning lines by asking the rendering code itself what
 * it uses. The look's own reader runs once against recording callbacks, and the ids it asks for at
 * the frame's time decide what counts as unread. Each touched control then passes through a
 * handful of checks that answer with one sentence, or with an empty string when there is nothing
 * to say. The store is only read here, so the controls must be set beforehand.
 */
#include "tools/look_warnings.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "render/settings/control_enabling.h"
#include "render/settings/control_values.h"

namespace lustrovia::cli {
namespace {

// A stored value in the plain form the host-free rules read.
ControlValue PlainValue(const host::ParamValue& v) {
  // The control's type is not known here, so every form is filled at once. Number and choice both
  // come from the one stored number: a popup holding 2.0 gives choice 2.
  ControlValue plain;
  plain.number = v.number;
  plain.choice = static_cast<int32_t>(std::lround(v.number));
  plain.color = Color8{v.color.alpha, v.color.red, v.color.green, v.color.blue};
  plain.x = v.x;
  plain.y = v.y;
  return plain;
}

// Seconds become whole ticks and back again, so 1.5 s is 36000 ticks. The tick count is an
// int32_t, which reaches to about 89,000 seconds.
constexpr uint32_t kTimeScale = 24000;  // host time units per second for the read below

// The controls the frame's look reads (through the settings mapping) with the values held at
// `seconds`: a control of the Style that is not chosen, or a legacy one, is never among them.
std::set<ParamId> ControlsTheLookReads(const host::ParamStore& params, double seconds) {
  std::set<ParamId> read;
  auto value = [&](ParamId id, double at, ControlValue& v) {
    // The id is recorded before the lookup, so a control that the store does not hold still counts
    // as read even though the reader gets an error for it.
    read.insert(id);
    const PF_ParamIndex index = params.IndexOfId(id);
    if (index < 0) return ControlError{1};
    v = PlainValue(params.ValueAt(index, at));
    return kControlOk;
  };
  ControlSource source;
  // A read of the current value uses the exact seconds; only reads at another time go through
  // ticks.
  source.valueNow = [&](ParamId id, ControlKind, ControlValue& v) { return value(id, seconds, v); };
  source.valueAt = [&](ParamId id, ControlKind, int32_t time, ControlValue& v) {
    return value(id, static_cast<double>(time) / kTimeScale, v);
  };
  source.currentTime = static_cast<int32_t>(std::lround(seconds * kTimeScale));
  source.timeScale = kTimeScale;
  // The settings are thrown away afterwards: the mapping runs only so that the callbacks see which
  // ids it asks for.
  RenderSettings settings;
  ReadLookControls(source, settings);
  return read;
}

const Control* ControlWithId(const std::vector<Control>& controls, A_long id) {
  for (const Control& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// A setting as a sentence reads it: a popup's choice text, a checkbox's on or off.
std::string SettingText(const Control& c, const host::ParamValue& v) {
  const std::string text = ValueText(c, v);
  if (c.def.param_type != PF_Param_POPUP) return text;
  // Everything up to the first space is dropped, so a text such as 3 Soft Light is quoted as Soft
  // Light, with the space inside the name kept. A text without a space is returned whole.
  const size_t space = text.find(' ');
  return space == std::string::npos ? text : Quoted(text.substr(space + 1));
}

std::string DisabledWarning(const std::vector<Control>& controls, const host::ParamStore& params,
                            const Control& c, double seconds) {
  // Looks values up at the same moment as the frame; an id that the store lacks gives no value
  // rather than a made-up one.
  const ControlLookup lookup = [&](ParamId id) -> std::optional<ControlValue> {
    const PF_ParamIndex index = params.IndexOfId(id);
    if (index < 0) return std::nullopt;
    return PlainValue(params.ValueAt(index, seconds));
  };
  const std::optional<ControlEnabling> enabling = EnablingOf(c.id, lookup);
  if (!enabling || enabling->enabled) return {};
  const Control* by = ControlWithId(controls, enabling->disabledBy);
  // The sentence names the control that does the disabling, so without it in the list nothing is
  // said.
  if (!by) return {};
  return "control " + Label(c) + " does nothing while " + by->name + " is " +
         SettingText(*by, params.ValueAt(by->index, seconds));
}

// The separator among a popup's values, set or keyframed.
std::string SeparatorWarning(const Control& c, const host::ParamTrack& track) {
  if (c.def.param_type != PF_Param_POPUP) return {};
  std::vector<host::ParamValue> values{track.value};
  // Once there are keyframes, the track's plain value no longer counts and only the keys are
  // checked.
  if (!track.keys.empty()) values.clear();
  for (const host::Keyframe& k : track.keys) values.push_back(k.value);
  for (const host::ParamValue& v : values) {
    const auto n = static_cast<size_t>(std::lround(v.number));
    // Choices count from 1, so value 1 reads choices[0]. Zero fails the first test, and a negative
    // number wraps to a huge size_t and fails the second, so the index stays in range.
    if (n < 1 || n > c.choices.size() || !IsSeparator(c.choices[n - 1])) continue;
    std::string text =
        "control " + Label(c) + ": " + std::to_string(n) + " is the menu's separator, not a choice";
    if (c.name == "Style") text += "; it renders as " + StyleGroupOf(static_cast<double>(n));
    // Returns at the first separator found, so several keys on separators still give one warning.
    return text;
  }
  return {};
}

std::string StillKeyframesWarning(const Control& c, const host::ParamTrack& track) {
  // A single key cannot show movement, so it is not reported.
  if (track.keys.size() < 2) return {};
  const bool still =
      std::all_of(track.keys.begin(), track.keys.end(),
                  [&](const host::Keyframe& k) { return k.value == track.keys[0].value; });
  if (!still) return {};
  return "keyframes of " + Label(c) + " all hold " + ValueText(c, track.keys[0].value) +
         ", so the control does not animate";
}

// A control the look never reads: hidden and legacy, or of the Style not chosen.
std::string UnreadWarning(const Control& c, const std::set<ParamId>& read,
                          const std::string& activeStyle) {
  // What the reader asked for outranks the reasons below, which only explain an unread control.
  // The hidden case comes first, so a hidden control of the other Style is called legacy.
  if (read.count(c.id)) return {};
  const std::string which = Label(c) + " (ParamId " + std::to_string(c.id) + ")";
  if (!c.visible) {
    return "control " + which + " is a hidden legacy control, kept for older projects; " +
           "the frame does not read it";
  }
  if (!c.topGroup.empty() && c.topGroup != activeStyle &&
      (c.topGroup == StyleGroupOf(1.0) || c.topGroup == StyleGroupOf(3.0))) {
    return "control " + which + " belongs to " + c.topGroup + ", which is not the chosen Style (" +
           activeStyle + "); the frame does not read it";
  }
  // A visible control unread for some other reason gets no warning.
  return {};
}

}  // namespace

std::vector<std::string> LookWarnings(const std::vector<Control>& controls,
                                      const host::ParamStore& params,
                                      const std::vector<PF_ParamIndex>& touched, double seconds) {
  const std::set<ParamId> read = ControlsTheLookReads(params, seconds);
  const PF_ParamIndex style = params.IndexOfId(kParamStyle);
  const std::string activeStyle =
      style < 0 ? std::string() : StyleGroupOf(params.ValueAt(style, seconds).number);
  std::vector<std::string> warnings;
  std::set<PF_ParamIndex> seen;
  for (const PF_ParamIndex index : touched) {
    // A control set twice is reported once, at the place where it was first set.
    if (!seen.insert(index).second) continue;
    // The parameter index doubles as the position in the list, so controls must be in index order;
    // at() throws on an index past the end.
    const Control& c = controls.at(static_cast<size_t>(index));
    const host::ParamTrack track = params.Track(index);
    // Taken by value because the elements of an initializer list are const; the copy is what can
    // be moved into the result.
    for (std::string w :
         {UnreadWarning(c, read, activeStyle), DisabledWarning(controls, params, c, seconds),
          SeparatorWarning(c, track), StillKeyframesWarning(c, track)}) {
      if (!w.empty()) warnings.push_back(std::move(w));
    }
  }
  return warnings;
}

}  // namespace lustrovia::cli
