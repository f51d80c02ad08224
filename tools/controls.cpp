/*
 * Turns the host's parameter definitions into a flat list of controls and converts between
 * command-line text and the values those controls hold. ReadControls builds the list in one pass;
 * parsing and listing then work from a single Control, switching on its param_type to pick the
 * union member that belongs to it. ParseKeyframes cuts its text into times and values and hands
 * each value to ParseValue, and bad input ends in a UsageError. In the other direction DefaultText
 * and ValueText share the slider, colour and popup formatters, so a default and a current value
 * read alike.
 */
#include "tools/controls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lustrovia::cli {

// Folds case byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative arguments, which a non-ASCII byte in a plain char can be.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  // Empty or all-blank text ends here; substr with npos as its start would throw
  // std::out_of_range.
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

namespace {

// A whole text as a finite number, or nothing.
std::optional<double> ParseNumber(const std::string& text) {
  // strtod skips leading blanks but not trailing ones, so without trimming "5 " would fail the end
  // test below.
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The end test refuses leftovers such as "5px"; isfinite refuses "inf" and "nan", which strtod
  // accepts.
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  return v;
}


std::string HexColor(const PF_Pixel& p) {
  // Eight bytes hold '#', six digits and the terminator. Alpha is not shown.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", p.red, p.green, p.blue);
  return text;
}

// A slider number at the control's display precision, unless that would hide a difference.
std::string SliderNumber(const Control& c, double value) {
  const int precision = std::clamp<int>(c.def.u.fs_d.precision, 0, 6);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", precision, value);
  const double shown = std::strtod(text, nullptr);
  // With precision 1, 0.25 prints with one decimal and is off by about 0.05, far above the
  // tolerance, so ShortNumber gives "0.25" instead. A value of 70 at precision 0 reads back
  // exactly and stays "70".
  if (std::fabs(shown - value) <= std::fabs(value) * 1e-6) return text;
  return ShortNumber(value);
}

}  // namespace

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string Label(const Control& c) {
  return Quoted(c.name.empty() ? "ParamId " + std::to_string(c.id) : c.name);
}

bool IsSeparator(const std::string& choice) { return choice == "(-"; }

namespace {

// A popup entry as listings show it: its number and text, the separator as a rule.
std::string ChoiceText(const Control& c, long n) {
  // Popup numbers start at 1 while the vector starts at 0. A number outside the list, or a popup
  // without choices, is shown as the bare number.
  const bool known = n >= 1 && static_cast<size_t>(n) <= c.choices.size();
  if (!known) return std::to_string(n);
  const std::string& choice = c.choices[static_cast<size_t>(n - 1)];
  return std::to_string(n) + " " + (IsSeparator(choice) ? "---" : choice);
}

}  // namespace

bool Control::IsGroup() const {
  return def.param_type == PF_Param_GROUP_START || def.param_type == PF_Param_GROUP_END;
}

// Index 0 is the input layer, so it is refused whatever its type; layers, group markers and
// unlisted types fall to the default.
bool Control::Settable() const {
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_CHECKBOX:
    case PF_Param_POPUP:
    case PF_Param_COLOR:
    case PF_Param_POINT:
      return index > 0;
    default:
      return false;
  }
}

std::vector<Control> ReadControls(const host::ParamStore& params) {
  std::vector<Control> controls;
  // Stack of the groups open at the current parameter, outermost first. Parameters arrive as a
  // flat run in which start and end markers show the nesting.
  std::vector<std::string> groups;
  const int32_t count = params.Count();
  for (PF_ParamIndex i = 0; i < count; ++i) {
    Control c;
    c.index = i;
    c.def = params.Definition(i);
    c.id = c.def.uu.id;
    // strnlen stops at the array's size, so a name that fills the array without a terminator is
    // not read past its end.
    c.name.assign(c.def.name, strnlen(c.def.name, sizeof c.def.name));
    c.visible = (c.def.ui_flags & PF_PUI_INVISIBLE) == 0;
    c.enabled = (c.def.ui_flags & PF_PUI_DISABLED) == 0;
    if (c.def.param_type == PF_Param_POPUP && c.def.u.pd.u.namesptr) {
      std::string all = c.def.u.pd.u.namesptr;
      size_t start = 0;
      while (true) {
        const size_t bar = all.find('|', start);
        // For the last entry bar is npos, and the huge count is clipped by substr to the rest of
        // the text. Separators stay in the list: "A|(-|B" gives three entries, so B keeps the
        // number 3 that the host uses.
        c.choices.push_back(all.substr(start, bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      // The host stores the choice string; the pointer in the copy stays valid with it.
    }
    // An end marker closes its group before its own depth is taken, so it lists at the same level
    // as the start marker. It borrows the group's name before the pop removes it. An end without
    // an open group leaves the stack alone.
    if (c.def.param_type == PF_Param_GROUP_END && !groups.empty()) {
      if (c.name.empty()) c.name = "(end of " + groups.back() + ")";
      groups.pop_back();
    }
    // For a slider in group B inside group A this gives depth 2, topGroup "A" and group "A > B".
    c.depth = static_cast<int32_t>(groups.size());
    if (!groups.empty()) c.topGroup = groups.front();
    for (size_t g = 0; g < groups.size(); ++g) c.group += (g ? " > " : "") + groups[g];
    // Pushed only after the depth and path are set, so a group does not count as being inside
    // itself.
    if (c.def.param_type == PF_Param_GROUP_START) groups.push_back(c.name);
    if (i == 0 && c.name.empty()) c.name = "(input layer)";
    controls.push_back(std::move(c));
  }
  return controls;
}

// Popup values are whole numbers, which a double holds exactly, so == needs no tolerance.
std::string StyleGroupOf(double styleValue) {
  return styleValue == 1.0 ? "Prism Metal" : "Prism Chrome";
}

// Converts by the control's type. The text is trimmed once here, so callers may pass it with
// blanks around it, and each error starts with the control's label.
host::ParamValue ParseValue(const Control& c, const std::string& rawText) {
  const std::string text = Trim(rawText);
  const std::string where = "control " + Label(c) + ": ";
  const PF_ParamDef& d = c.def;
  switch (d.param_type) {
    case PF_Param_FLOAT_SLIDER: {
      const auto v = ParseNumber(text);
      if (!v) throw UsageError(where + Quoted(text) + " is not a number");
      const double lo = d.u.fs_d.valid_min, hi = d.u.fs_d.valid_max;
      // Checks the valid range, not the narrower one the slider may show; both ends are allowed.
      if (*v < lo || *v > hi) {
        throw UsageError(where + text + " is out of range (" + ShortNumber(lo) + " to " +
                         ShortNumber(hi) + ")");
      }
      return host::ParamValue::Number(*v);
    }
    case PF_Param_ANGLE: {
      const auto v = ParseNumber(text);
      if (!v) throw UsageError(where + Quoted(text) + " is not an angle in degrees");
      // The host keeps angles in 16.16 fixed point.
      if (std::fabs(*v) >= 32767.0) throw UsageError(where + text + " degrees is out of range");
      return host::ParamValue::Angle(*v);
    }
    case PF_Param_CHECKBOX: {
      const std::string t = Lower(text);
      if (t == "1" || t == "on" || t == "true" || t == "yes") return host::ParamValue::Number(1);
      if (t == "0" || t == "off" || t == "false" || t == "no") return host::ParamValue::Number(0);
      throw UsageError(where + Quoted(text) + " is not on or off");
    }
    case PF_Param_POPUP: {
      // Choice texts are tried before numbers, so a choice that is itself a number wins: with
      // choices "2", "4" and "8", the text "4" selects entry 2, while "3" matches no text and
      // selects entry 3.
      for (size_t i = 0; i < c.choices.size(); ++i) {
        if (!IsSeparator(c.choices[i]) && Lower(c.choices[i]) == Lower(text)) {
          return host::ParamValue::Number(static_cast<double>(i + 1));
        }
      }
      const auto v = ParseNumber(text);
      const auto n = static_cast<double>(c.choices.size());
      // Only a whole number from 1 to the size of the list passes; with no choices n is 0 and
      // nothing does.
      if (v && *v == std::floor(*v) && *v >= 1 && *v <= n) return host::ParamValue::Number(*v);
      std::string list;
      for (size_t i = 0; i < c.choices.size(); ++i) {
        if (IsSeparator(c.choices[i])) continue;
        // Uses i + 1 rather than a running count, so the numbers offered are the ones accepted
        // even after a skipped separator.
        list += (list.empty() ? "" : ", ") + std::to_string(i + 1) + " " + Quoted(c.choices[i]);
      }
      throw UsageError(where + Quoted(text) + " is not one of its choices (" + list + ")");
    }
    case PF_Param_COLOR: {
      std::string hex = text;
      if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
      // Six hex digits exactly, so stoul below can neither throw nor overflow, and the sign or
      // "0x" prefix it would accept is ruled out.
      if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(),
                                          [](unsigned char ch) { return std::isxdigit(ch); })) {
        throw UsageError(where + Quoted(text) + " is not a colour of the form #RRGGBB");
      }
      const unsigned long rgb = std::stoul(hex, nullptr, 16);
      // PF_Pixel starts with alpha, set to opaque. "33CCFF" gives red 0x33, green 0xCC and blue
      // 0xFF.
      PF_Pixel p{255, static_cast<A_u_char>(rgb >> 16), static_cast<A_u_char>((rgb >> 8) & 0xFF),
                 static_cast<A_u_char>(rgb & 0xFF)};
      return host::ParamValue::Color(p);
    }
    case PF_Param_POINT: {
      const size_t comma = text.find(',');
      // Only the first comma splits, so "10,20,30" leaves "20,30" for Y, which ParseNumber
      // refuses.
      const auto x = comma == std::string::npos ? std::nullopt : ParseNumber(text.substr(0, comma));
      const auto y =
          comma == std::string::npos ? std::nullopt : ParseNumber(text.substr(comma + 1));
      if (!x || !y) throw UsageError(where + Quoted(text) + " is not a point of the form X,Y");
      if (std::fabs(*x) >= 32767.0 || std::fabs(*y) >= 32767.0) {
        throw UsageError(where + text + " is out of range");
      }
      return host::ParamValue::Point(*x, *y);
    }
    default:
      throw UsageError(where + "holds no value to set");
  }
}

std::pair<std::string, std::string> SplitAssignment(const std::string& text, const char* option) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || Trim(text.substr(0, eq)).empty()) {
    throw UsageError(std::string(option) + " " + Quoted(text) + ": expected NAME=VALUE");
  }
  // The name is trimmed but the value is passed on as written, further '=' signs included: "Depth
  // = 5" gives "Depth" and " 5".
  return {Trim(text.substr(0, eq)), text.substr(eq + 1)};
}

// Splits at each comma, then glues parts without a colon back on. For a point, "0:10,20,1:30,40"
// becomes time 0 with "10,20" and time 1 with "30,40".
std::vector<host::Keyframe> ParseKeyframes(const Control& c, const std::string& text) {
  struct Piece {
    std::string time, value;
  };
  std::vector<Piece> pieces;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma - start);
    const size_t colon = part.find(':');
    if (colon != std::string::npos) {
      pieces.push_back({part.substr(0, colon), part.substr(colon + 1)});
    } else if (!pieces.empty()) {
      pieces.back().value += "," + part;
    } else {
      // The first part has no earlier value to continue, so it must hold a colon. Empty text ends
      // here too, which means a normal return holds at least one key.
      throw UsageError("keyframes of " + Label(c) + ": " + Quoted(text) +
                       " is not of the form T1:V1,T2:V2");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::vector<host::Keyframe> keys;
  // Values are parsed only after the whole text is split, since a later part may still extend one.
  // Keys keep the order of the text.
  for (const Piece& p : pieces) {
    const auto t = ParseNumber(p.time);
    // Times may be negative; the limit is ten hours either side of zero.
    if (!t || std::fabs(*t) > 36000.0) {
      throw UsageError("keyframes of " + Label(c) + ": " + Quoted(p.time) +
                       " is not a time in seconds");
    }
    host::Keyframe key;
    key.seconds = *t;
    key.value = ParseValue(c, p.value);
    keys.push_back(key);
  }
  return keys;
}

std::string TypeName(const Control& c) {
  switch (c.def.param_type) {
    case PF_Param_LAYER:
      return "layer";
    case PF_Param_FLOAT_SLIDER:
      return "slider";
    case PF_Param_ANGLE:
      return "angle";
    case PF_Param_CHECKBOX:
      return "checkbox";
    case PF_Param_COLOR:
      return "colour";
    case PF_Param_POINT:
      return "point";
    case PF_Param_POPUP:
      return "popup";
    case PF_Param_GROUP_START:
      return "group";
    case PF_Param_GROUP_END:
      return "group end";
    default:
      // A type without a word here still lists, by its number.
      return "type " + std::to_string(c.def.param_type);
  }
}

std::string RangeText(const Control& c) {
  const PF_ParamDef& d = c.def;
  switch (d.param_type) {
    case PF_Param_FLOAT_SLIDER: {
      std::string text = ShortNumber(d.u.fs_d.valid_min) + ".." + ShortNumber(d.u.fs_d.valid_max);
      // The slider's own range is added only when it differs, as in "0..100 (slider 0..50)".
      if (d.u.fs_d.slider_min != d.u.fs_d.valid_min || d.u.fs_d.slider_max != d.u.fs_d.valid_max) {
        text += " (slider " + ShortNumber(d.u.fs_d.slider_min) + ".." +
                ShortNumber(d.u.fs_d.slider_max) + ")";
      }
      return text;
    }
    case PF_Param_POPUP: {
      std::string text;
      for (size_t i = 0; i < c.choices.size(); ++i) {
        text += (i ? " | " : "") + ChoiceText(c, static_cast<long>(i + 1));
      }
      return text;
    }
    case PF_Param_CHECKBOX:
      return "off, on";
    case PF_Param_COLOR:
      return "#RRGGBB";
    case PF_Param_ANGLE:
      return "degrees";
    case PF_Param_POINT:
      return "X,Y (layer pixels)";
    default:
      return "";
  }
}

std::string DefaultText(const Control& c) {
  const PF_ParamDef& d = c.def;
  switch (d.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return SliderNumber(c, d.u.fs_d.dephault);
    case PF_Param_ANGLE:
      // Angle defaults are 16.16 fixed point: 5898240 / 65536 is 90 degrees.
      return ShortNumber(d.u.ad.dephault / 65536.0);
    case PF_Param_CHECKBOX:
      return d.u.bd.dephault ? "on" : "off";
    case PF_Param_POPUP:
      return ChoiceText(c, d.u.pd.dephault);
    case PF_Param_COLOR:
      return HexColor(d.u.cd.dephault);
    case PF_Param_POINT:
      // Point defaults are percentages of the layer in 16.16, so 3276800 reads "50%". ValueText
      // shows pixels instead.
      return ShortNumber(d.u.td.x_dephault / 65536.0) + "%," +
             ShortNumber(d.u.td.y_dephault / 65536.0) + "%";
    default:
      return "";
  }
}

// The control's type decides which field of the value is read, so v must have been made for a
// control of that type.
std::string ValueText(const Control& c, const host::ParamValue& v) {
  switch (c.def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      return SliderNumber(c, v.number);
    case PF_Param_ANGLE:
      return ShortNumber(v.number);
    case PF_Param_CHECKBOX:
      return v.number != 0.0 ? "on" : "off";
    case PF_Param_POPUP:
      return ChoiceText(c, static_cast<long>(v.number));
    case PF_Param_COLOR:
      return HexColor(v.color);
    case PF_Param_POINT:
      return ShortNumber(v.x) + "," + ShortNumber(v.y);
    default:
      return "";
  }
}

std::string ShortNumber(double value) {
  // The fewest decimals that give back the same single-precision number, without exponents.
  char text[64];
  const float target = static_cast<float>(value);
  // The limit keeps the fixed form well inside the buffer. NaN fails the comparison and goes to
  // the last format, as do infinities.
  if (std::fabs(value) < 1e15) {
    for (int decimals = 0; decimals <= 9; ++decimals) {
      std::snprintf(text, sizeof text, "%.*f", decimals, value);
      // For 3.6, no decimals gives "4", which reads back differently; one decimal gives "3.6" and
      // stops.
      if (static_cast<float>(std::strtod(text, nullptr)) == target) return text;
    }
  }
  // Nine significant digits identify any single-precision number. This form can carry an exponent,
  // as for 1e-12, which nine decimals would show as zero.
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace lustrovia::cli
