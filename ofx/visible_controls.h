// The controls the OpenFX face offers: the visible catalogue from the Style on, as OpenFX
// parameters. Each keeps its ParamId, its name (the label the user sees), its group, its
// definition as parameter set-up builds it, and, for a popup, which catalogue choice each of its
// entries stands for (OpenFX has no separator lines, so the Style's separator is left out). The
// Follows popup is left out: an OpenFX host has no layer or comp centre to follow.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host_interface/ae_types.h"
#include "render/settings/control_values.h"

namespace lustrovia::ofx {

struct VisibleControl {
  ParamId id = 0;
  std::string name;    // the OpenFX parameter name: unique, stable, from the group and label
  std::string label;   // the catalogue name
  std::string parent;  // the enclosing group's OpenFX name, empty at the top
  PF_ParamDef def{};   // the catalogue's definition (defaults from the two look sets)
  ControlKind kind = ControlKind::kSlider;
  bool group = false;
  std::vector<std::string> options;  // popup entries offered
  std::vector<int32_t> choiceOf;     // catalogue choice (from 1) of each offered entry
};

// Every offered control in catalogue order (group starts included, group ends not).
std::span<const VisibleControl> VisibleControls();

// The offered control of a ParamId, or null.
const VisibleControl* FindControl(ParamId id);

// The OpenFX-only choice of how the host's colour values are encoded.
constexpr const char* kColourValuesName = "colour_values";
constexpr const char* kColourValuesLabel = "Colour Values";
enum class ColourValues : int32_t { kAuto = 0, kLinear = 1, kDisplay = 2 };
inline const char* const kColourValuesOptions[] = {"Auto (from the host)", "Linear",
                                                   "Display-encoded"};

// The plug-in's description as hosts show it.
extern const char* const kPluginDescription;

}  // namespace lustrovia::ofx
