// An instance's parameters: the definitions the effect added, each control's value or keyframes,
// and what UI updates changed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia::host {

// A control's value in natural units. Which fields count depends on the parameter type:
// float slider, slider, fixed slider: number; popup: number (1-based choice); checkbox: number
// (not 0 = on); angle: number in degrees; colour: color; point: x, y in layer pixels;
// 3D point: x, y, z.
struct ParamValue {
  double number = 0.0;
  double x = 0.0, y = 0.0, z = 0.0;
  PF_Pixel color{};

  static ParamValue Number(double n) {
    ParamValue v;
    v.number = n;
    return v;
  }
  static ParamValue Angle(double degrees) { return Number(degrees); }
  static ParamValue Point(double px, double py) {
    ParamValue v;
    v.x = px;
    v.y = py;
    return v;
  }
  static ParamValue Color(PF_Pixel c) {
    ParamValue v;
    v.color = c;
    return v;
  }
  bool operator==(const ParamValue& o) const {
    return number == o.number && x == o.x && y == o.y && z == o.z && color.alpha == o.color.alpha &&
           color.red == o.color.red && color.green == o.color.green && color.blue == o.color.blue;
  }
};

enum class Interpolation : int32_t { kLinear, kHold };

// A keyframe: from `seconds` on, the value moves towards the next key (linear) or stays (hold)
// until the next key. Popups and checkboxes always hold.
struct Keyframe {
  double seconds = 0.0;
  ParamValue value;
  Interpolation interpolation = Interpolation::kLinear;
  bool operator==(const Keyframe&) const = default;
};

// One control's stored value: constant, or keyframed when keys is not empty.
struct ParamTrack {
  ParamValue value;
  std::vector<Keyframe> keys;  // kept sorted by time
  bool operator==(const ParamTrack&) const = default;
};

// An instance's stored values by ParamId (the definition's uu.id), as a project keeps them.
using StoredValues = std::map<A_long, ParamTrack>;

// One instance's parameter list: the definitions in index order (index 0 is the input layer,
// added by the host), each control's track, and what the UI updates changed. Thread-safe.
class ParamStore {
 public:
  ParamStore();

  // The layer size that turns point defaults (percent of the layer) into layer pixels.
  void SetLayerSize(int32_t width, int32_t height);
  // Removes every definition but the input layer (index 0); the values kept for unknown ids
  // stay.
  void Reset();

  // Appends a definition as add_param with index -1 does: the definition is copied (with its
  // choice and label strings) and its default becomes the control's value. Returns its index.
  PF_ParamIndex Add(const PF_ParamDef& def);
  int32_t Count() const;
  // A copy of the stored definition (its current UI flags and flags; the value fields hold the
  // default). Out-of-range index gives a zero definition.
  PF_ParamDef Definition(PF_ParamIndex index) const;
  // The index of the definition whose uu.id is id, or -1.
  PF_ParamIndex IndexOfId(A_long id) const;

  // Values. Setting a value removes the keyframes. Unknown index: ignored.
  void SetValue(PF_ParamIndex index, const ParamValue& value);
  void AddKeyframe(PF_ParamIndex index, const Keyframe& key);
  void ClearKeyframes(PF_ParamIndex index);
  ParamTrack Track(PF_ParamIndex index) const;
  void SetTrack(PF_ParamIndex index, const ParamTrack& track);
  // The value at a time in seconds (hold before the first and after the last key).
  ParamValue ValueAt(PF_ParamIndex index, double seconds) const;
  // The definition as check-out fills it at host time (what_time / time_scale seconds; 0 when
  // time_scale is 0): the stored definition with its value fields set from ValueAt.
  PF_ParamDef CheckedOut(PF_ParamIndex index, A_long what_time, A_u_long time_scale) const;
  // Convenience by ParamId; false when no definition carries the id.
  bool SetValueById(A_long id, const ParamValue& value);
  bool AddKeyframeById(A_long id, const Keyframe& key);

  // Save every control's track by ParamId; Load sets the tracks of the ids it knows and keeps
  // the others so that a later Save writes them back.
  StoredValues Save() const;
  void Load(const StoredValues& values);

  // Applies a UI update (PF_UpdateParamUI): the definition's ui_flags, flags and name.
  void ApplyUiUpdate(PF_ParamIndex index, const PF_ParamDef& def);

 private:
  struct Entry;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  StoredValues unknown_;
  int32_t layerWidth_ = 0;
  int32_t layerHeight_ = 0;
};

}  // namespace lustrovia::host
