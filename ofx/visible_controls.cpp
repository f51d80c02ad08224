// The OpenFX view of the visible catalogue, built once from the rows parameter set-up uses.
#include "ofx/visible_controls.h"

#include <cctype>
#include <cstring>
#include <map>

#include "params/param_catalogue.h"

namespace lustrovia::ofx {

const char* const kPluginDescription =
    "Turns the source's alpha into animated polished metal (Prism Metal) or chrome (Prism "
    "Chrome), with an optional fake 3D extrusion towards a vanishing point. The Vanishing Point "
    "is a position in the host's canonical coordinates; the other face's choice of following the "
    "layer or the comp centre has no meaning here and is not offered. Colour Values says whether "
    "the host's pixels are linear or display-encoded (Auto: as the host declares its colour "
    "space, else linear for float images and display-encoded for 8 and 16 bits).";

namespace {

ControlKind KindOf(PF_ParamType type) {
  switch (type) {
    case PF_Param_ANGLE: return ControlKind::kAngle;
    case PF_Param_POPUP: return ControlKind::kPopup;
    case PF_Param_CHECKBOX: return ControlKind::kCheckbox;
    case PF_Param_COLOR: return ControlKind::kColor;
    case PF_Param_POINT: return ControlKind::kPoint;
    default: return ControlKind::kSlider;
  }
}

// A script-friendly name: lower case, runs of other characters as one underscore.
std::string Identifier(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// The popup's entries without separator lines, and the catalogue choice of each.
void SplitChoices(const char* choices, VisibleControl& c) {
  std::string all = choices ? choices : "";
  int32_t choice = 1;
  size_t start = 0;
  while (start <= all.size()) {
    const size_t bar = all.find('|', start);
    const std::string entry = all.substr(start, bar == std::string::npos ? bar : bar - start);
    if (entry != "(-") {
      c.options.push_back(entry);
      c.choiceOf.push_back(choice);
    }
    ++choice;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

// How often each label appears among the offered controls (groups counted apart).
std::map<std::string, int> LabelCounts() {
  std::map<std::string, int> counts;
  for (const ParamRow& row : ParamCatalogue()) {
    if (IndexOfParam(row.id) < IndexOfParam(kParamStyle) || row.type == PF_Param_GROUP_END)
      continue;
    ++counts[(row.type == PF_Param_GROUP_START ? "group " : "") + std::string(row.name)];
  }
  return counts;
}

std::vector<VisibleControl> Build() {
  std::vector<VisibleControl> out;
  std::vector<std::string> groups;  // labels of the open groups, outermost first
  std::vector<std::string> names;   // their OpenFX names
  const std::map<std::string, int> counts = LabelCounts();
  const RenderSettings chrome = ChromeDefaults();
  const RenderSettings metal = MetalDefaults();
  for (const ParamRow& row : ParamCatalogue()) {
    if (IndexOfParam(row.id) < IndexOfParam(kParamStyle)) continue;  // legacy, never offered
    if (row.type == PF_Param_GROUP_END) {
      if (!groups.empty()) groups.pop_back(), names.pop_back();
      continue;
    }
    if (row.id == kParam3DFollows) continue;
    VisibleControl c;
    c.id = row.id;
    c.label = row.name;
    c.parent = names.empty() ? "" : names.back();
    BuildParamDef(row.id, chrome, metal, false, c.def);
    c.kind = KindOf(row.type);
    c.group = row.type == PF_Param_GROUP_START;
    // A label that appears more than once (both Styles have a "Frost") carries its outermost
    // group's name; group names start with "group_".
    const std::string key = (c.group ? "group " : "") + c.label;
    std::string name = Identifier(c.label);
    if (counts.at(key) > 1 && !groups.empty()) name = Identifier(groups.front()) + "_" + name;
    c.name = (c.group ? "group_" : "") + name;
    if (row.type == PF_Param_POPUP) SplitChoices(row.choices, c);
    if (c.group) groups.push_back(c.label), names.push_back(c.name);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

std::span<const VisibleControl> VisibleControls() {
  static const std::vector<VisibleControl> controls = Build();
  return controls;
}

const VisibleControl* FindControl(ParamId id) {
  for (const VisibleControl& c : VisibleControls())
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace lustrovia::ofx
