// The parameter catalogue: one row per parameter index describing the control the host creates
// there (type, name, ranges, default, precision, flags, choices), and the builder that turns a
// row into the host's definition and adds it.
#pragma once

#include <cstdint>
#include <span>

#include "host_interface/ae_types.h"
#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

// Where a control's default comes from: the row's own literal, or a field of one of the two
// look default sets (so that the style controls open on the look the renderer would use).
enum class DefaultSource : uint8_t { kLiteral, kMetalSet, kChromeSet };

struct ParamRow {
  ParamId id = 0;
  PF_ParamType type = PF_Param_RESERVED;
  const char* name = "";  // empty for group ends

  // Float sliders.
  float validMin = 0.0f, validMax = 0.0f, sliderMin = 0.0f, sliderMax = 0.0f;
  int16_t precision = 0;

  // The literal default: slider value, popup choice (1-based), checkbox state (0/1), angle in
  // degrees, point x in percent of the layer (dephaultY: point y).
  float dephault = 0.0f;
  float dephaultY = 0.0f;

  // A default taken from a look set: slider default = field x scale in single precision, or a
  // colour from a three-channel field.
  DefaultSource source = DefaultSource::kLiteral;
  float RenderSettings::*field = nullptr;
  float scale = 1.0f;
  float (RenderSettings::*colorField)[3] = nullptr;
  PF_Pixel literalColor{};  // colour default when source is kLiteral

  // Popup choices ("a|b|c") or the checkbox label.
  const char* choices = nullptr;
  int16_t numChoices = 0;

  PF_ParamUIFlags uiFlags = 0;  // PF_PUI_DISABLED for controls created greyed out
  PF_ParamFlags flags = 0;      // PF_ParamFlag_SUPERVISE, PF_ParamFlag_START_COLLAPSED
};

// Rows for parameter indices 1..145, in index order: row i - 1 describes index i.
std::span<const ParamRow> ParamCatalogue();

// The row of a ParamId, or null for ids outside 1..145.
const ParamRow* FindParamRow(ParamId paramId);

// Fills `def` (zeroed first) with the host definition of `paramId` as created at parameter
// set-up; `invisible` marks the legacy controls. Returns PF_Err_BAD_CALLBACK_PARAM for ids
// outside 1..145.
PF_Err BuildParamDef(ParamId paramId, const RenderSettings& chromeDefaults,
                     const RenderSettings& metalDefaults, bool invisible, PF_ParamDef& def);

// Builds the definition of one ParamId and appends it to the host's parameter list through
// in_data->inter.add_param (index -1). Returns the host's error, or PF_Err_BAD_CALLBACK_PARAM for
// an id outside 1..145 or a missing callback.
PF_Err AddParam(PF_InData* in_data, ParamId paramId, const RenderSettings& chromeDefaults,
                const RenderSettings& metalDefaults, bool invisible);

}  // namespace lustrovia
