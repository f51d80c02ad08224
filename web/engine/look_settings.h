// A frame request's settings record, filled as smart pre-render fills the effect's own: the
// look fields through the mapping from control values, then the frame's geometry and its
// rectangles from the layer's size, the downsampling and the time.
#pragma once

#include "host_interface/ae_types.h"
#include "render/settings/render_settings.h"
#include "web/engine/look_engine.h"

namespace lustrovia::web {

// The definition parameter set-up hands the host for a control. Throws std::invalid_argument
// for an id the catalogue has no row for.
PF_ParamDef CatalogueDefinition(ParamId id);

// A control's value among `values`, or the default parameter set-up gives it when absent (a
// point's default is a share of the layer's full-resolution size).
ControlValue RequestedValue(const ControlValues& values, ParamId id, ControlKind kind,
                            int32_t layerWidth, int32_t layerHeight);

// Fills settings for the request: look fields, speed track (nothing varies over time: the page
// sets no keyframes), time, downsampling, margins, Vanishing Point, and the input and output
// rectangles (the whole layer in, the whole result rectangle out). Throws std::runtime_error
// when the mapping refuses the values.
void FillLookSettings(const FrameRequest& request, RenderSettings& settings);

}  // namespace lustrovia::web
