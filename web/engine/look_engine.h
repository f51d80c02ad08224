// The look-development page's engine: the catalogue as the page builds its controls from it,
// control values as the page holds them, and one frame of the look rendered by the frame
// routine the effect's smart render calls, with the settings record filled by the same mapping
// from control values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host_interface/ae_suites.h"
#include "render/settings/control_values.h"
#include "render/settings/param_ids.h"

namespace lustrovia::web {

// Control values by ParamId. A control that is absent takes its catalogue default.
using ControlValues = std::map<ParamId, ControlValue>;

// Parses "id=value;id=value;...": a slider or angle a number (angles in degrees), a popup its
// choice number (from 1), a checkbox 0 or 1, a colour RRGGBB in hex, a point "x,y" in layer
// pixels. Throws std::invalid_argument naming the piece for an unknown id, a control that
// holds no value, or a value that does not read.
ControlValues ParseControlValues(std::string_view text);

// The control values as ParseControlValues reads them, in id order.
std::string ControlValuesText(const ControlValues& values);

// Every control the effect shows (the Style and the controls after it) as JSON, in parameter
// order: {"controls":[{"id","kind","name","group","default",...}]}. Sliders carry their valid
// and slider ranges and precision, popups their choices, points their default in percent of the
// layer; "group" is the enclosing groups' names joined by " > "; "disabled" marks a control
// created greyed out. Defaults are the ones parameter set-up hands the host.
std::string CatalogueJson();

// The layer the effect is applied to, as straight (not premultiplied) 8-bit RGBA rows.
struct LayerPixels {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* rgba = nullptr;  // width x height x 4 bytes
};

struct FrameRequest {
  ControlValues controls;
  double timeSeconds = 0.0;
  int32_t downsample = 1;  // the host's resolution of 1/downsample, in both directions
  int32_t layerWidth = 0;  // the layer's size at full resolution
  int32_t layerHeight = 0;
  LayerPixels input;       // the layer at the render resolution
};

// The whole result rectangle (the layer grown by the bloom and 3D margins) in render pixels.
struct LookFrame {
  int32_t left = 0;  // offset of the frame's pixel (0, 0) from the layer's
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> rgba;  // premultiplied, width x height x 4
};

// Renders one frame at 32 bits per channel as the effect does for the request's controls;
// suite may be null (one thread). Throws std::invalid_argument for a request that does not
// describe a layer, std::runtime_error when the settings cannot be read.
LookFrame RenderLook(const FrameRequest& request, const PF_Iterate8Suite1* suite);

// The ids of the controls the effect greys out for these values, as JSON: {"disabled":[...]}.
std::string DisabledControlsJson(const ControlValues& values);

}  // namespace lustrovia::web
