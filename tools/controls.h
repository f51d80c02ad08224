// The effect's controls as the command line sees them: the parameter list the module added at
// parameter set-up (names, types, ranges, groups, flags), looked up by name or ParamId, and
// values and keyframes parsed from text.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "tools/atomic_file.h"

namespace lustrovia::cli {

struct Control {
  PF_ParamIndex index = 0;
  A_long id = 0;  // ParamId
  PF_ParamDef def{};
  std::string name;
  std::vector<std::string> choices;  // popup entries, 1-based in the host's numbering
  std::string group;                 // enclosing groups, outermost first, joined by " > "
  std::string topGroup;              // the outermost enclosing group ("Prism Metal", ...) or empty
  int32_t depth = 0;                 // number of enclosing groups
  bool visible = true;
  bool enabled = true;

  bool IsGroup() const;
  // A control that holds a value the command line can set.
  bool Settable() const;
};

// Builds the list from the instance's definitions (index 0, the input layer, included).
std::vector<Control> ReadControls(const host::ParamStore& params);

// The group name of the active Style: "Prism Metal" for Style value 1, else "Prism Chrome".
std::string StyleGroupOf(double styleValue);

// Finds a control by name or by its ParamId (a whole number). A name matches its exact text,
// then the text in any letter case with or without its trailing unit in parentheses ("depth"
// finds "Depth (%)"), then a prefix of either that only one name starts with. A name that exists
// in both style groups resolves in activeStyleGroup. Only visible controls are found by name;
// every control by ParamId. Throws UsageError for an unknown name (listing the closest names, by
// substring and by edit distance), a prefix several names share, an unknown ParamId, or a
// control that holds no value.
const Control& ResolveControl(const std::vector<Control>& controls, const std::string& key,
                              const std::string& activeStyleGroup);

// Parses a value for a control: sliders take a number within their valid range; angles a
// number of degrees; checkboxes on/off, 1/0, true/false, yes/no; popups a choice's text or
// its number; colours #RRGGBB; points "X,Y" in layer pixels. Throws UsageError naming the
// control and the problem.
host::ParamValue ParseValue(const Control& control, const std::string& text);

// Splits "NAME=VALUE" at the first '='. Throws UsageError when there is no '=' or no name.
std::pair<std::string, std::string> SplitAssignment(const std::string& text, const char* option);

// Parses "T1:V1,T2:V2,..." (seconds and values) for a control. A point's "X,Y" keeps its
// comma: a piece without ':' continues the previous value. Throws UsageError.
std::vector<host::Keyframe> ParseKeyframes(const Control& control, const std::string& text);

// A popup entry that is the menu's separator rather than a choice.
bool IsSeparator(const std::string& choice);

// Text forms for listings. A popup value reads "N choice"; the separator reads "N ---".
std::string TypeName(const Control& control);
std::string RangeText(const Control& control);
std::string DefaultText(const Control& control);
std::string ValueText(const Control& control, const host::ParamValue& value);

// Small text helpers: lower case, spaces and tabs trimmed at both ends, 'quoted', and a
// control's quoted name (or its ParamId when it has none).
std::string Lower(std::string s);
std::string Trim(const std::string& s);
std::string Quoted(const std::string& s);
std::string Label(const Control& control);

// A number as the shortest text that reads back the same in single precision ("70", "3.6").
std::string ShortNumber(double value);

}  // namespace lustrovia::cli
