// The parameter list of one instance: definitions as the effect added them, a value track per
// control (constant or keyframed), check-out at a time, and saving values by ParamId.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host_internal.h"
#include "host/minimal_host.h"

namespace lustrovia::host {

// Keeps an instance's controls as heap-allocated entries, each pairing a definition with a track
// that holds a constant or keyframes. Add fills both from the effect's definition, Evaluate turns
// a track and a time into a value, and CheckedOut writes that value into a copy of the definition,
// so the stored one is left as it was. Save and Load move tracks by id, and a loaded track with no
// matching entry waits in unknown_ until Add brings its id. One non-recursive mutex guards the
// lists, so a method that holds it must not call another that locks.
struct ParamStore::Entry {
  PF_ParamDef def{};
  std::string names;  // popup choices, checkbox label or button label, owned by the host
  ParamTrack track;
};

namespace {

// Converts to 16.16 fixed point, so 1.5 becomes 98304. Results outside 32 bits are pinned to the
// limit: 40000 scales to 2621440000 and gives INT32_MAX. The tests are negated so that NaN, which
// fails every ordered comparison, leaves at the first one with INT32_MIN and does not reach the
// cast.
PF_Fixed ToFixed(double v) {
  const double scaled = std::nearbyint(v * 65536.0);
  if (!(scaled > -2147483648.0)) return INT32_MIN;
  if (!(scaled < 2147483647.0)) return INT32_MAX;
  return static_cast<PF_Fixed>(scaled);
}

// Rounds in the current rounding mode, by default half to even, so 2.5 gives 2 and 3.5 gives 4.
// Range and NaN are handled as in ToFixed.
A_long ToLong(double v) {
  const double r = std::nearbyint(v);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (!(r < 2147483647.0)) return INT32_MAX;
  return static_cast<A_long>(r);
}

// A blend of two choices would be a choice neither key asked for: halfway between popup entries 1
// and 3 lies 2.
bool Discrete(PF_ParamType type) {
  return type == PF_Param_POPUP || type == PF_Param_CHECKBOX || type == PF_Param_LAYER;
}

const char* NamesPointer(const PF_ParamDef& def) {
  switch (def.param_type) {
    case PF_Param_POPUP:
      return def.u.pd.u.namesptr;
    case PF_Param_CHECKBOX:
      return def.u.bd.u.nameptr;
    case PF_Param_BUTTON:
      return def.u.button_d.u.namesptr;
    default:
      return nullptr;
  }
}

// The definition must point at the string its own entry holds, because the effect's string need
// not outlive the call to Add. Entries sit on the heap, so the pointers stay good when the vector
// of entries grows.
void PointNames(PF_ParamDef& def, const std::string& names) {
  switch (def.param_type) {
    case PF_Param_POPUP:
      def.u.pd.u.namesptr = names.c_str();
      break;
    case PF_Param_CHECKBOX:
      def.u.bd.u.nameptr = names.c_str();
      break;
    case PF_Param_BUTTON:
      def.u.button_d.u.namesptr = names.c_str();
      break;
    default:
      break;
  }
}

// Reads the value fields, except for 2D points, which start from their default fields. Types
// without a case, such as buttons and layers, get zeros.
ParamValue DefaultValue(const PF_ParamDef& def, int32_t layerWidth, int32_t layerHeight) {
  ParamValue v;
  const auto& u = def.u;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      v.number = u.fs_d.value;
      break;
    case PF_Param_SLIDER:
      v.number = u.sd.value;
      break;
    case PF_Param_FIX_SLIDER:
      v.number = u.fd.value / 65536.0;
      break;
    case PF_Param_ANGLE:
      v.number = u.ad.value / 65536.0;
      break;
    case PF_Param_CHECKBOX:
      v.number = u.bd.value;
      break;
    case PF_Param_POPUP:
      v.number = u.pd.value;
      break;
    case PF_Param_COLOR:
      v.color = u.cd.value;
      break;
    // The fields are 16.16 percentages: 3276800 means 50, which on a layer 1920 wide gives 960.
    // The layer size must be set before, as a size of 0 puts the point at 0.
    case PF_Param_POINT:
      // Point defaults are percentages of the layer.
      v.x = u.td.x_dephault / 65536.0 * 0.01 * layerWidth;
      v.y = u.td.y_dephault / 65536.0 * 0.01 * layerHeight;
      break;
    // Taken over unscaled, unlike the 2D point.
    case PF_Param_POINT_3D:
      v.x = u.point3d_d.x_value;
      v.y = u.point3d_d.y_value;
      v.z = u.point3d_d.z_value;
      break;
    default:
      break;
  }
  return v;
}

// Touches only the value fields of the definition's own type; a type without a case is left as it
// is.
void WriteValue(PF_ParamDef& def, const ParamValue& v) {
  auto& u = def.u;
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      u.fs_d.value = v.number;
      break;
    case PF_Param_SLIDER:
      u.sd.value = ToLong(v.number);
      break;
    case PF_Param_FIX_SLIDER:
      u.fd.value = ToFixed(v.number);
      break;
    case PF_Param_ANGLE:
      u.ad.value = ToFixed(v.number);
      break;
    case PF_Param_CHECKBOX:
      u.bd.value = v.number != 0.0 ? 1 : 0;
      break;
    case PF_Param_POPUP:
      u.pd.value = ToLong(v.number);
      break;
    case PF_Param_COLOR:
      u.cd.value = v.color;
      break;
    case PF_Param_POINT:
      u.td.x_value = ToFixed(v.x);
      u.td.y_value = ToFixed(v.y);
      break;
    case PF_Param_POINT_3D:
      u.point3d_d.x_value = v.x;
      u.point3d_d.y_value = v.y;
      u.point3d_d.z_value = v.z;
      break;
    default:
      break;
  }
}

// Blends in double and rounds to nearest, so 0 and 255 at 0.5 give 128. With f from 0 to 1 the
// result stays between a and b and fits the byte.
A_u_char LerpChannel(A_u_char a, A_u_char b, double f) {
  return static_cast<A_u_char>(std::lround(a + (static_cast<double>(b) - a) * f));
}

ParamValue Lerp(const ParamValue& a, const ParamValue& b, double f) {
  ParamValue v;
  v.number = a.number + (b.number - a.number) * f;
  v.x = a.x + (b.x - a.x) * f;
  v.y = a.y + (b.y - a.y) * f;
  v.z = a.z + (b.z - a.z) * f;
  v.color = {LerpChannel(a.color.alpha, b.color.alpha, f), LerpChannel(a.color.red, b.color.red, f),
             LerpChannel(a.color.green, b.color.green, f),
             LerpChannel(a.color.blue, b.color.blue, f)};
  return v;
}

// Needs keys sorted by time. With keys of 10 at 1 s and 20 at 3 s, a time of 1.5 s gives a
// fraction of 0.25 and the value 12.5, or 10 if the first key holds.
ParamValue Evaluate(const ParamTrack& track, PF_ParamType type, double seconds) {
  const auto& keys = track.keys;
  if (keys.empty()) return track.value;
  // Negated so that a NaN time also ends here, with the first key's value.
  if (!(seconds > keys.front().seconds)) return keys.front().value;
  if (seconds >= keys.back().seconds) return keys.back().value;
  // The last key at or before the time.
  auto next = std::upper_bound(keys.begin(), keys.end(), seconds,
                               [](double t, const Keyframe& k) { return t < k.seconds; });
  // The two returns above leave only times strictly inside the key range, so next is neither
  // begin() nor end() and both neighbours exist.
  const Keyframe& k1 = *next;
  const Keyframe& k0 = *(next - 1);
  if (k0.interpolation == Interpolation::kHold || Discrete(type) || k1.seconds <= k0.seconds)
    return k0.value;
  return Lerp(k0.value, k1.value, (seconds - k0.seconds) / (k1.seconds - k0.seconds));
}

}  // namespace

ParamStore::ParamStore() { Reset(); }

// Affects only points added afterwards; tracks already stored keep their pixel values.
void ParamStore::SetLayerSize(int32_t width, int32_t height) {
  std::lock_guard lock(mutex_);
  layerWidth_ = width;
  layerHeight_ = height;
}

// The removed controls' tracks go with them. Values taken with Save before and given to Load after
// return as soon as Add brings each id again.
void ParamStore::Reset() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  auto layer = std::make_shared<Entry>();
  layer->def.param_type = PF_Param_LAYER;
  layer->def.uu.id = 0;
  entries_.push_back(std::move(layer));
}

PF_ParamIndex ParamStore::Add(const PF_ParamDef& def) {
  auto entry = std::make_shared<Entry>();
  entry->def = def;
  entry->def.name[sizeof entry->def.name - 1] = '\0';
  // The text is copied while the caller's pointer is still good. A popup, checkbox or button
  // without a string ends up pointing at an empty one, not at null.
  if (const char* names = NamesPointer(def)) entry->names = names;
  PointNames(entry->def, entry->names);
  std::lock_guard lock(mutex_);
  entry->track.value = DefaultValue(def, layerWidth_, layerHeight_);
  // A track loaded before its control existed replaces the default. It leaves unknown_ so that it
  // is held in one place only.
  auto stored = unknown_.find(def.uu.id);
  if (stored != unknown_.end()) {
    entry->track = stored->second;
    unknown_.erase(stored);
  }
  entries_.push_back(std::move(entry));
  return static_cast<PF_ParamIndex>(entries_.size() - 1);
}

int32_t ParamStore::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int32_t>(entries_.size());
}

// String pointers in the copy still lead into the entry, so they must not be used after Reset.
PF_ParamDef ParamStore::Definition(PF_ParamIndex index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return PF_ParamDef{};
  return entries_[index]->def;
}

// The first match wins, and id 0 finds the input layer at index 0.
PF_ParamIndex ParamStore::IndexOfId(A_long id) const {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->def.uu.id == id) return static_cast<PF_ParamIndex>(i);
  return -1;
}

void ParamStore::SetValue(PF_ParamIndex index, const ParamValue& value) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  entries_[index]->track.keys.clear();
  entries_[index]->track.value = value;
}

// A key at exactly the same time is replaced, otherwise the new one goes before the first later
// key, which keeps the order Evaluate relies on.
void ParamStore::AddKeyframe(PF_ParamIndex index, const Keyframe& key) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  auto& keys = entries_[index]->track.keys;
  auto at = std::find_if(keys.begin(), keys.end(),
                         [&](const Keyframe& k) { return k.seconds == key.seconds; });
  if (at != keys.end()) {
    *at = key;
    return;
  }
  keys.insert(std::upper_bound(keys.begin(), keys.end(), key.seconds,
                               [](double t, const Keyframe& k) { return t < k.seconds; }),
              key);
}

void ParamStore::ClearKeyframes(PF_ParamIndex index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  entries_[index]->track.keys.clear();
}

ParamTrack ParamStore::Track(PF_ParamIndex index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return ParamTrack{};
  return entries_[index]->track;
}

void ParamStore::SetTrack(PF_ParamIndex index, const ParamTrack& track) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  ParamTrack& stored = entries_[index]->track;
  stored = track;
  // The stable sort keeps keys of equal time in the order given; they are not merged as in
  // AddKeyframe.
  std::stable_sort(stored.keys.begin(), stored.keys.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.seconds < b.seconds; });
}

ParamValue ParamStore::ValueAt(PF_ParamIndex index, double seconds) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return ParamValue{};
  const Entry& e = *entries_[index];
  return Evaluate(e.track, e.def.param_type, seconds);
}

PF_ParamDef ParamStore::CheckedOut(PF_ParamIndex index, A_long what_time,
                                   A_u_long time_scale) const {
  // The cast avoids integer division: 45 at a scale of 30 is 1.5 s, not 1.
  const double seconds = time_scale ? static_cast<double>(what_time) / time_scale : 0.0;
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return PF_ParamDef{};
  const Entry& e = *entries_[index];
  PF_ParamDef def = e.def;
  // Calls Evaluate directly because ValueAt would lock the mutex a second time.
  WriteValue(def, Evaluate(e.track, def.param_type, seconds));
  return def;
}

bool ParamStore::SetValueById(A_long id, const ParamValue& value) {
  // IndexOfId and SetValue each take the lock, so it must not be held here.
  const PF_ParamIndex index = IndexOfId(id);
  if (index < 0) return false;
  SetValue(index, value);
  return true;
}

bool ParamStore::AddKeyframeById(A_long id, const Keyframe& key) {
  const PF_ParamIndex index = IndexOfId(id);
  if (index < 0) return false;
  AddKeyframe(index, key);
  return true;
}

StoredValues ParamStore::Save() const {
  std::lock_guard lock(mutex_);
  StoredValues values = unknown_;
  // Starts at 1 to leave out the input layer. Where an id is also in unknown_, the live control's
  // track wins.
  for (size_t i = 1; i < entries_.size(); ++i) values[entries_[i]->def.uu.id] = entries_[i]->track;
  return values;
}

// Controls whose id is not in values keep their tracks. Keys are stored as given, so they must
// already be sorted by time.
void ParamStore::Load(const StoredValues& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, track] : values) {
    bool known = false;
    for (size_t i = 1; i < entries_.size(); ++i) {
      if (entries_[i]->def.uu.id == id) {
        entries_[i]->track = track;
        known = true;
      }
    }
    if (!known) unknown_[id] = track;
  }
}

void ParamStore::ApplyUiUpdate(PF_ParamIndex index, const PF_ParamDef& def) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  PF_ParamDef& stored = entries_[index]->def;
  stored.ui_flags = def.ui_flags;
  stored.flags = def.flags;
  // Only the flags and the name are taken over; the value fields and string pointers stay the
  // entry's own.
  std::memcpy(stored.name, def.name, sizeof stored.name);
  stored.name[sizeof stored.name - 1] = '\0';
}

}  // namespace lustrovia::host
