// The OpenFX plug-in's identity: its identifier (reverse domain, as hosts key presets and
// projects by it), version, label and menu grouping.
#pragma once

namespace lustrovia::ofx {

constexpr const char* kPluginIdentifier = "com.veld.lustrovia";
constexpr unsigned int kPluginVersionMajor = 1;
constexpr unsigned int kPluginVersionMinor = 15;
constexpr const char* kPluginLabel = "Lustrovia";
constexpr const char* kPluginGrouping = "Prism";

}  // namespace lustrovia::ofx
