/*
 * Writes the control list as JSON text in a single pass, with small helpers turning strings,
 * values and choice lists into valid JSON. Current values are read from the store at the requested
 * time, while defaults come from a snapshot that must be taken before anything is set. Both are
 * looked up by the control's index, so the snapshot has to come from the same set of parameters.
 */
#include "tools/params_json.h"

#include <cstdio>
#include <sstream>

namespace lustrovia::cli {
namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Taken as unsigned so that bytes of 0x80 and above, as in UTF-8 text, are not mistaken for
    // control characters where char is signed.
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string JsonValue(const Control& c, const host::ParamValue& v) {
  switch (c.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_POPUP:
      return ShortNumber(v.number);
    case PF_Param_CHECKBOX:
      return v.number != 0.0 ? "true" : "false";
    case PF_Param_COLOR:
      return JsonString(ValueText(c, v));
    case PF_Param_POINT:
      return "[" + ShortNumber(v.x) + ", " + ShortNumber(v.y) + "]";
    // Types without a value of their own give null, which keeps the output valid.
    default:
      return "null";
  }
}

std::string Choices(const Control& c) {
  std::string list;
  for (const std::string& choice : c.choices) {
    // A separator keeps its place as null, so a popup's value of 3 still means the third entry.
    list += (list.empty() ? "" : ", ") + (IsSeparator(choice) ? "null" : JsonString(choice));
  }
  return "[" + list + "]";
}

}  // namespace

std::vector<host::ParamValue> ValuesNow(const host::ParamStore& params) {
  std::vector<host::ParamValue> values;
  for (PF_ParamIndex i = 0; i < params.Count(); ++i) values.push_back(params.ValueAt(i, 0.0));
  return values;
}

std::string ControlsJson(const std::vector<Control>& controls, const host::ParamStore& params,
                         const std::vector<host::ParamValue>& defaults, double seconds) {
  std::ostringstream s;
  s << "[";
  bool first = true;
  for (const Control& c : controls) {
    if (c.def.param_type == PF_Param_GROUP_END) continue;
    // The comma goes before each object except the first, so skipped group ends leave no stray
    // comma.
    s << (first ? "\n" : ",\n") << "  {\"index\": " << c.index << ", \"id\": " << c.id
      << ", \"name\": " << JsonString(c.name) << ", \"group\": " << JsonString(c.group)
      << ", \"type\": " << JsonString(TypeName(c)) << ", \"range\": " << JsonString(RangeText(c));
    first = false;
    if (c.def.param_type == PF_Param_FLOAT_SLIDER) {
      s << ", \"min\": " << ShortNumber(c.def.u.fs_d.valid_min)
        << ", \"max\": " << ShortNumber(c.def.u.fs_d.valid_max);
    }
    if (c.def.param_type == PF_Param_POPUP) s << ", \"choices\": " << Choices(c);
    if (c.Settable()) {
      // at() throws if the snapshot is shorter than the control list.
      s << ", \"default\": " << JsonValue(c, defaults.at(static_cast<size_t>(c.index)))
        << ", \"value\": " << JsonValue(c, params.ValueAt(c.index, seconds))
        << ", \"keyframed\": " << (params.Track(c.index).keys.empty() ? "false" : "true");
    }
    s << ", \"visible\": " << (c.visible ? "true" : "false");
    if (c.Settable()) s << ", \"enabled\": " << (c.enabled ? "true" : "false");
    s << "}";
  }
  s << "\n]\n";
  return s.str();
}

}  // namespace lustrovia::cli
