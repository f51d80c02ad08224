/*
 * Turns a TOML look into an ordered list of control entries, and the controls' current state back
 * into such a look. Reading flattens each value into plain text and keeps its line for later
 * messages, without checking that the control exists. Writing goes from typed parameter values to
 * TOML and skips settable controls that have no keyframes and stand at their default.
 * Floating-point numbers pass through ExactNumber in both directions, so they come back as the
 * same double. A file that cannot be opened raises FileError, bad contents UsageError.
 */
#include "tools/look_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "render/settings/param_ids.h"

namespace lustrovia::cli {
namespace {

std::string Where(const std::string& path, const toml::node& node) {
  return path + " line " + std::to_string(node.source().begin.line);
}

// A value as the text --set takes: numbers exactly, true/false as on/off, [x, y] as "X,Y".
std::string ValueTextOf(const toml::node& node, const std::string& where) {
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return ExactNumber(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "on" : "off";
  if (const auto* s = node.as_string()) return s->get();
  const auto* a = node.as_array();
  // Both elements must be plain numbers, so the recursion goes one level deep: [0.5, 2] gives
  // "0.5,2".
  if (a && a->size() == 2 && (*a)[0].is_number() && (*a)[1].is_number()) {
    return ValueTextOf((*a)[0], where) + "," + ValueTextOf((*a)[1], where);
  }
  throw UsageError(where + ": expected a number, on/off, text or [x, y]");
}

// Joins the pairs as seconds:value, so [[0, 1], [1.5, 2]] gives "0:1,1.5:2". Empty text doubles as
// the failure mark: a value that is no array, an empty array and a malformed pair all end in the
// one error below.
std::string KeyframesTextOf(const toml::node& node, const std::string& where) {
  const auto* keys = node.as_array();
  std::string text;
  if (keys && !keys->empty()) {
    for (const toml::node& key : *keys) {
      const auto* pair = key.as_array();
      if (!pair || pair->size() != 2 || !(*pair)[0].is_number()) {
        // Drops the pairs already converted, so that one bad pair rejects the whole list instead
        // of keeping its first part.
        text.clear();
        break;
      }
      text += (text.empty() ? "" : ",") + ValueTextOf((*pair)[0], where) + ":" +
              ValueTextOf((*pair)[1], where);
    }
  }
  if (text.empty()) throw UsageError(where + ": expected keyframes [[seconds, value], ...]");
  return text;
}

// The table's entries, in the order of their lines (a TOML table keeps its keys sorted).
void ReadTable(const toml::table& table, const std::string& path, bool keyframes, LookFile& look) {
  std::vector<std::pair<const toml::key*, const toml::node*>> inOrder;
  for (const auto& [key, node] : table) inOrder.emplace_back(&key, &node);
  // Entries that share a line, as in an inline table, compare equal and stay in the table's sorted
  // key order.
  std::stable_sort(inOrder.begin(), inOrder.end(), [](const auto& a, const auto& b) {
    return a.first->source().begin.line < b.first->source().begin.line;
  });
  for (const auto& [keyPointer, nodePointer] : inOrder) {
    const toml::key& key = *keyPointer;
    const toml::node& node = *nodePointer;
    LookEntry e;
    e.key = std::string(key.str());
    e.where = Where(path, node);
    const std::string where = e.where + ": control " + Quoted(e.key);
    e.value = keyframes ? KeyframesTextOf(node, where) : ValueTextOf(node, where);
    e.keyframes = keyframes;
    look.entries.push_back(std::move(e));
  }
}

// A basic TOML string: control names and choices hold no control characters.
std::string TomlString(const std::string& text) {
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  return quoted + "\"";
}

// A value in the file's form for its control.
std::string TomlValue(const Control& c, const host::ParamValue& v) {
  switch (c.def.param_type) {
    case PF_Param_CHECKBOX:
      return v.number != 0.0 ? "true" : "false";
    case PF_Param_POPUP: {
      // Popup values count from 1, so 2 stands for choices[1]. A number outside the list is
      // written as the number too.
      const long n = std::lround(v.number);
      // A choice by its text; the separator, which has none, by its number.
      if (n >= 1 && static_cast<size_t>(n) <= c.choices.size() &&
          !IsSeparator(c.choices[static_cast<size_t>(n - 1)])) {
        return TomlString(c.choices[static_cast<size_t>(n - 1)]);
      }
      return std::to_string(n);
    }
    case PF_Param_COLOR:
      return "\"" + ValueText(c, v) + "\"";
    case PF_Param_POINT:
      return "[" + ExactNumber(v.x) + ", " + ExactNumber(v.y) + "]";
    default:
      return ExactNumber(v.number);
  }
}

// The key a control is saved under: see LookFileText.
std::string KeyOf(const std::vector<Control>& controls, const Control& c, bool styleMoves,
                  const std::string& activeStyle) {
  // Tells whether the control's name leads back to this very control under the given style; the
  // index is compared because the name may resolve to a different one. A name that ResolveControl
  // rejects counts as not found.
  auto findsIt = [&](const std::string& style) {
    try {
      return ResolveControl(controls, c.name, style).index == c.index;
    } catch (const UsageError&) {
      return false;
    }
  };
  // The name is kept for a visible control if it resolves under both style groups, or under the
  // active one while the style has no keyframes. Otherwise the numeric id is written, which does
  // not depend on the style.
  const bool named = c.visible && ((findsIt(StyleGroupOf(1.0)) && findsIt(StyleGroupOf(3.0))) ||
                                   (!styleMoves && findsIt(activeStyle)));
  return named ? c.name : std::to_string(c.id);
}

}  // namespace

// Tries ever more decimals until the text parses back to the same double, which gives the shortest
// fixed form: 2.0 becomes "2" and 0.1 stops at one decimal.
std::string ExactNumber(double value) {
  char text[64];
  // The bound keeps the fixed form well inside the buffer: at most 15 digits, a sign, a point and
  // 17 decimals. NaN and infinities fail the test and skip the loop.
  if (std::fabs(value) < 1e15) {
    for (int decimals = 0; decimals <= 17; ++decimals) {
      std::snprintf(text, sizeof text, "%.*f", decimals, value);
      if (std::strtod(text, nullptr) == value) return text;
    }
  }
  // Seventeen significant digits restore any finite double. Tiny values such as 1e-20 also end
  // here, as 17 decimals would show them as zero.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

LookFile ReadLookFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot read look '" + path + "': " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  toml::table root;
  try {
    root = toml::parse(text.str(), path);
  } catch (const toml::parse_error& e) {
    throw UsageError(path + " line " + std::to_string(e.source().begin.line) + ": " +
                     std::string(e.description()));
  }
  LookFile look;
  // The root table is walked in key order, so keyframes entries come before set entries in the
  // look, whichever the file puts first.
  for (const auto& [key, node] : root) {
    const std::string name(key.str());
    if (name == "style" && node.is_string()) {
      look.style = node.as_string()->get();
      if (look.style != "metal" && look.style != "chrome") {
        throw UsageError(Where(path, node) + ": style " + Quoted(look.style) +
                         " is not metal or chrome");
      }
    } else if ((name == "set" || name == "keyframes") && node.is_table()) {
      ReadTable(*node.as_table(), path, name == "keyframes", look);
    } else {
      // A known name with the wrong type, such as a style that is not a string, is reported here
      // as well.
      throw UsageError(Where(path, node) + ": unknown entry " + Quoted(name) +
                       " (a look holds style, [set] and [keyframes])");
    }
  }
  return look;
}

std::string LookFileText(const std::vector<Control>& controls, const host::ParamStore& params,
                         const std::vector<host::ParamValue>& defaults) {
  const PF_ParamIndex style = params.IndexOfId(kParamStyle);
  const bool styleMoves = style >= 0 && !params.Track(style).keys.empty();
  // The value at time 0 serves for the whole look, because KeyOf uses this group only when the
  // style has no keyframes.
  const std::string activeStyle =
      style >= 0 ? StyleGroupOf(params.ValueAt(style, 0.0).number) : std::string();
  // Controls of both kinds come mixed, but TOML allows each table header once, so the two bodies
  // are gathered apart and joined at the end.
  std::string set, keyframes;
  for (const Control& c : controls) {
    if (!c.Settable()) continue;
    const host::ParamTrack track = params.Track(c.index);
    const std::string key = TomlString(KeyOf(controls, c, styleMoves, activeStyle));
    // A control with keyframes is written even if its keys equal the default, and then gets no
    // line under [set].
    if (!track.keys.empty()) {
      keyframes += key + " = [";
      for (size_t k = 0; k < track.keys.size(); ++k) {
        keyframes += std::string(k ? ", " : "") + "[" + ExactNumber(track.keys[k].seconds) + ", " +
                     TomlValue(c, track.keys[k].value) + "]";
      }
      keyframes += "]\n";
    } else if (!(track.value == defaults.at(static_cast<size_t>(c.index)))) {
      set += key + " = " + TomlValue(c, track.value) + "\n";
    }
  }
  std::string text = "# A look for the lustrovia command: the controls that differ from their "
                     "defaults.\n";
  if (!set.empty()) text += "[set]\n" + set;
  // The blank line is added only after a [set] table. With both bodies empty the text is the
  // heading comment alone, which ReadLookFile reads as a look without entries.
  if (!keyframes.empty()) text += (set.empty() ? "" : "\n") + ("[keyframes]\n" + keyframes);
  return text;
}

}  // namespace lustrovia::cli
