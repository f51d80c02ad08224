// The Vanishing Point's link to the composition: Follows "Comp centre" writes an expression on
// the Vanishing Point stream that tracks a spot in the composition; "Layer" removes it again,
// but never an expression the user wrote.
#pragma once

#include <string>

#include "host_interface/ae_types.h"

namespace lustrovia {

// The expression written for Follows "Comp centre"; %s is the layer-type offset.
constexpr const char* kVanishingPointExpression =
    "try { fromComp([thisComp.width / 2, thisComp.height * 0.55]) + %s; } catch (e) { value; }";
// Text and shape layers place their content relative to the composition centre.
constexpr const char* kCentredLayerOffset = "[thisComp.width / 2, thisComp.height / 2]";
constexpr const char* kPlainLayerOffset = "[0, 0]";
// The part of the expression that identifies it as this effect's own.
constexpr const char* kExpressionMarker = "thisComp.height * 0.55";
constexpr const char* kExpressionBlanks = " \t\r\n";
// At most this many characters of an existing expression are read.
constexpr int kExpressionReadLimit = 4096;

// Rewrites or removes the Vanishing Point expression of the instance behind in_data. Does
// nothing when plugin is 0 or the host is Premiere Pro; host failures skip the work silently.
void UpdateExpressionLinks(PF_InData* in_data, bool followsComp, AEGP_PluginID plugin);

// The expression text for a layer of the host's object type `layerType`.
std::string VanishingPointExpression(int32_t layerType);

// UTF-16 text as single-byte characters: code units below 128 as themselves, others as '?',
// up to the terminating zero or `limit` characters.
std::string NarrowExpression(const A_UTF16Char* text, int limit);

// Whether an expression counts as present (has a non-blank character) and as this effect's own
// (at least as long as the marker and containing it).
bool ExpressionIsBlank(const std::string& text);
bool ExpressionIsOurs(const std::string& text);

}  // namespace lustrovia
