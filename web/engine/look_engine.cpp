// The page's engine: catalogue rows to JSON, control values from text, and the frame request
// turned into the settings record and the two worlds the frame routine takes.
#include "web/engine/look_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "params/param_catalogue.h"
#include "render/frame/render_frame.h"
#include "render/settings/control_enabling.h"
#include "web/engine/look_settings.h"

namespace lustrovia::web {
namespace {

// This mapping decides which catalogue rows take part in parsing and in the JSON. Rows it gives no
// kind, the group markers among them, are refused as control ids by ParseControlValues and passed
// over by CatalogueJson.
std::optional<ControlKind> KindOf(PF_ParamType type) {
  switch (type) {
    case PF_Param_FLOAT_SLIDER: return ControlKind::kSlider;
    case PF_Param_ANGLE: return ControlKind::kAngle;
    case PF_Param_POPUP: return ControlKind::kPopup;
    case PF_Param_CHECKBOX: return ControlKind::kCheckbox;
    case PF_Param_COLOR: return ControlKind::kColor;
    case PF_Param_POINT: return ControlKind::kPoint;
    default: return std::nullopt;
  }
}

// The names go into the JSON as each control's "kind". The switch has no default branch, so a
// compiler can warn when a new kind is not named here.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kSlider: return "slider";
    case ControlKind::kAngle: return "angle";
    case ControlKind::kPopup: return "popup";
    case ControlKind::kCheckbox: return "checkbox";
    case ControlKind::kColor: return "color";
    case ControlKind::kPoint: return "point";
  }
  return "";
}

// A whole text as a finite number, or nothing.
std::optional<double> NumberOf(std::string_view text) {
  // strtod needs a terminated string, which a view into the middle of the control text is not,
  // hence the copy.
  const std::string whole(text);
  char* end = nullptr;
  const double v = std::strtod(whole.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12px" fails because end falls short of
  // the text's end. Empty text needs its own test, since there end already equals the text's end.
  // "nan" and an overflowing "1e999" are refused as not finite.
  if (whole.empty() || end != whole.c_str() + whole.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// Reads one value by its control's kind and fills just the members that kind uses: color, x and y,
// choice or number. Text that does not fit the kind gives nothing, which ParseControlValues turns
// into an exception.
std::optional<ControlValue> ValueOf(ControlKind kind, std::string_view text) {
  ControlValue value;
  if (kind == ControlKind::kColor) {
    unsigned rgb = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rgb, 16);
    // The length test makes all six digits compulsory: "FFF" parses as hex but is refused.
    // Reaching the end of the text rules out trailing characters.
    if (text.size() != 6 || ec != std::errc() || end != text.data() + text.size())
      return std::nullopt;
    // The narrowing casts keep the low eight bits of each shift: FF8000 gives red 255, green 128,
    // blue 0. Alpha is always 255, as the text carries none.
    value.color = Color8{255, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                         static_cast<uint8_t>(rgb)};
    return value;
  }
  if (kind == ControlKind::kPoint) {
    // The split is at the first comma, so in "1,2,3" the second half is "2,3", which NumberOf
    // refuses.
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = NumberOf(text.substr(0, comma));
    const auto y = NumberOf(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    value.x = *x;
    value.y = *y;
    return value;
  }
  const auto number = NumberOf(text);
  if (!number) return std::nullopt;
  if (kind == ControlKind::kPopup || kind == ControlKind::kCheckbox) {
    // Choices must be whole numbers. The bound of a million keeps the cast below within int32_t,
    // where an out-of-range double would be undefined behaviour.
    if (*number != std::floor(*number) || std::fabs(*number) > 1e6) return std::nullopt;
    value.choice = static_cast<int32_t>(*number);
  } else {
    value.number = *number;
  }
  return value;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Nine significant digits: 0.1 prints as 0.1 and a third as 0.333333333. A double that needs more
// digits is rounded, so text made from it may not read back exactly.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string HexColor(const PF_Pixel& p) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", p.red, p.green, p.blue);
  return text;
}

// The popup's entries, '|'-separated in the row, as a JSON array.
std::string ChoicesJson(const char* choices) {
  std::string out = "[";
  std::string_view rest = choices ? choices : "";
  // The test on first lets the body run once even for null or empty choices, giving one empty
  // entry. For "A|B" the passes take "A", then "B", and the emptied rest ends the loop.
  for (bool first = true; !rest.empty() || first; first = false) {
    const size_t bar = rest.find('|');
    out += (first ? "" : ",") + Quoted(rest.substr(0, bar));
    rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
  }
  return out + "]";
}

// The kind-specific members of one control's JSON object.
std::string KindJson(const ParamRow& row, const PF_ParamDef& def) {
  // Every piece starts with a comma because CatalogueJson appends it after members already
  // written.
  switch (row.type) {
    case PF_Param_FLOAT_SLIDER:
      return ",\"validMin\":" + Number(def.u.fs_d.valid_min) +
             ",\"validMax\":" + Number(def.u.fs_d.valid_max) +
             ",\"sliderMin\":" + Number(def.u.fs_d.slider_min) +
             ",\"sliderMax\":" + Number(def.u.fs_d.slider_max) +
             ",\"precision\":" + std::to_string(def.u.fs_d.precision) +
             ",\"default\":" + Number(def.u.fs_d.dephault);
    // Angle and point defaults are 16.16 fixed point, so dividing by 65536 restores the number:
    // 2949120 becomes 45 degrees.
    case PF_Param_ANGLE: return ",\"default\":" + Number(def.u.ad.dephault / 65536.0);
    case PF_Param_POPUP:
      return ",\"choices\":" + ChoicesJson(row.choices) +
             ",\"default\":" + std::to_string(def.u.pd.dephault);
    case PF_Param_CHECKBOX:
      return ",\"label\":" + Quoted(row.choices ? row.choices : "") +
             ",\"default\":" + std::to_string(def.u.bd.dephault);
    case PF_Param_COLOR: return ",\"default\":\"" + HexColor(def.u.cd.dephault) + "\"";
    case PF_Param_POINT:
      return ",\"defaultPercent\":[" + Number(def.u.td.x_dephault / 65536.0) + "," +
             Number(def.u.td.y_dephault / 65536.0) + "]";
    default: return "";
  }
}

// Group names enclosing the current row, outermost first, joined by " > ".
std::string GroupPath(const std::vector<std::string>& groups) {
  std::string path;
  for (const std::string& g : groups) path += (path.empty() ? "" : " > ") + g;
  return path;
}

// A world over caller-owned float pixels.
PF_EffectWorld FloatWorld(std::vector<PF_PixelFloat>& pixels, int32_t width, int32_t height) {
  // The world borrows the vector's memory, so the vector must outlive it and must not be resized
  // meanwhile.
  PF_EffectWorld world{};
  world.data = pixels.data();
  world.width = width;
  world.height = height;
  // Rows are packed without padding, so pixel (x, y) sits at index y * width + x, the order
  // InputPixels and Premultiplied walk.
  world.rowbytes = static_cast<A_long>(width * sizeof(PF_PixelFloat));
  world.pix_aspect_ratio = {1, 1};
  return world;
}

// The layer as the host hands an 8-bit layer to a 32-bit render: each channel over 255.
std::vector<PF_PixelFloat> InputPixels(const LayerPixels& layer) {
  std::vector<PF_PixelFloat> pixels(static_cast<size_t>(layer.width) * layer.height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* p = layer.rgba + 4 * i;
    // The float pixel starts with alpha while the layer's bytes end with it, hence p[3] first.
    pixels[i] = PF_PixelFloat{p[3] / 255.0f, p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  }
  return pixels;
}

// The output world's straight colour, premultiplied as the frames are compared.
std::vector<float> Premultiplied(const std::vector<PF_PixelFloat>& pixels) {
  std::vector<float> rgba(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const PF_PixelFloat& p = pixels[i];
    rgba[4 * i + 0] = p.red * p.alpha;
    rgba[4 * i + 1] = p.green * p.alpha;
    rgba[4 * i + 2] = p.blue * p.alpha;
    rgba[4 * i + 3] = p.alpha;
  }
  return rgba;
}

void CheckRequest(const FrameRequest& r) {
  // Division rounding up, so a partial last pixel counts: a side of 1921 at downsample 2 must
  // arrive as 961.
  const auto renderSide = [&](int32_t full) { return (full + r.downsample - 1) / r.downsample; };
  // The downsample test comes first, and the short-circuit keeps renderSide from dividing by zero.
  if (r.downsample < 1 || r.layerWidth < 1 || r.layerHeight < 1 || !r.input.rgba ||
      r.input.width != renderSide(r.layerWidth) || r.input.height != renderSide(r.layerHeight))
    throw std::invalid_argument("the layer's size, its render size and the downsample disagree");
}

}  // namespace

ControlValues ParseControlValues(std::string_view text) {
  ControlValues values;
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Empty pieces are skipped, so a trailing or doubled semicolon is harmless.
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    int32_t id = 0;
    const std::string_view idText = piece.substr(0, equals);
    const auto [idEnd, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    // The whole id text must be a number, so "12a=1" and "=1" find no row and end in the exception
    // below.
    const ParamRow* row = ec == std::errc() && idEnd == idText.data() + idText.size()
                              ? FindParamRow(id)
                              : nullptr;
    const auto kind = row ? KindOf(row->type) : std::nullopt;
    // The test for '=' matters: without it equals + 1 would wrap to 0 and a bare "5" would be read
    // as its own value.
    const auto value = kind && equals != std::string_view::npos
                           ? ValueOf(*kind, piece.substr(equals + 1))
                           : std::nullopt;
    if (!value) throw std::invalid_argument("bad control value '" + std::string(piece) + "'");
    // A repeated id replaces the earlier value, so the last one wins.
    values[id] = *value;
  }
  return values;
}

std::string ControlValuesText(const ControlValues& values) {
  std::string text;
  for (const auto& [id, v] : values) {
    // The row is used without a null test, so every id must be in the catalogue. Maps from
    // ParseControlValues meet this.
    const auto kind = KindOf(FindParamRow(id)->type);
    std::string value;
    if (kind == ControlKind::kColor) {
      value = HexColor(PF_Pixel{v.color.alpha, v.color.red, v.color.green, v.color.blue});
    } else if (kind == ControlKind::kPoint) {
      value = Number(v.x) + "," + Number(v.y);
    } else if (kind == ControlKind::kPopup || kind == ControlKind::kCheckbox) {
      value = std::to_string(v.choice);
    } else {
      value = Number(v.number);
    }
    text += (text.empty() ? "" : ";") + std::to_string(id) + "=" + value;
  }
  return text;
}

std::string CatalogueJson() {
  std::string out = "{\"controls\":[";
  std::vector<std::string> groups;
  bool first = true;
  for (int32_t index = IndexOfParam(kParamStyle); index < kParamCount; ++index) {
    const ParamId id = ParamOrder[static_cast<size_t>(index)];
    const ParamRow& row = *FindParamRow(id);
    if (row.type == PF_Param_GROUP_END) {
      // The walk starts at the Style, so a group opened before it can close here with nothing on
      // the stack.
      if (!groups.empty()) groups.pop_back();
      continue;
    }
    if (row.type == PF_Param_GROUP_START) {
      groups.emplace_back(row.name);
      continue;
    }
    const auto kind = KindOf(row.type);
    if (!kind) continue;
    const PF_ParamDef def = CatalogueDefinition(id);
    out += std::string(first ? "" : ",") + "{\"id\":" + std::to_string(id) + ",\"kind\":\"" +
           KindName(*kind) + "\",\"name\":" + Quoted(row.name) +
           ",\"group\":" + Quoted(GroupPath(groups)) +
           ",\"disabled\":" + ((def.ui_flags & PF_PUI_DISABLED) ? "true" : "false") +
           KindJson(row, def) + "}";
    // Cleared only after a control is written, so skipped rows before the first one leave no stray
    // comma.
    first = false;
  }
  return out + "]}";
}

LookFrame RenderLook(const FrameRequest& r, const PF_Iterate8Suite1* suite) {
  // Must come before InputPixels, which reads width x height x 4 bytes through the request's
  // pointer.
  CheckRequest(r);
  RenderSettings s;
  FillLookSettings(r, s);
  // The rectangle is left, top, right, bottom with exclusive far edges: {-10, -6, 970, 546} gives
  // a 980 x 552 frame at (-10, -6).
  const int32_t* result = s.OutputRect;
  LookFrame frame;
  frame.left = result[0];
  frame.top = result[1];
  frame.width = result[2] - result[0];
  frame.height = result[3] - result[1];
  std::vector<PF_PixelFloat> inputPixels = InputPixels(r.input);
  std::vector<PF_PixelFloat> outputPixels(static_cast<size_t>(frame.width) * frame.height);
  const PF_EffectWorld in = FloatWorld(inputPixels, r.input.width, r.input.height);
  PF_EffectWorld out = FloatWorld(outputPixels, frame.width, frame.height);
  // The frame's offset goes along because the output pixels start at the result rectangle's
  // corner, not the layer's.
  RenderFrameFloat(s, &in, &out, frame.left, frame.top, suite);
  frame.rgba = Premultiplied(outputPixels);
  return frame;
}

std::string DisabledControlsJson(const ControlValues& values) {
  // The rules read popups and checkboxes only, whose defaults do not depend on the layer.
  const ControlLookup lookup = [&values](ParamId id) -> std::optional<ControlValue> {
    const ParamRow* row = FindParamRow(id);
    const auto kind = row ? KindOf(row->type) : std::nullopt;
    if (!kind) return std::nullopt;
    // Controls absent from the map count with their catalogue defaults, so the rules see a
    // complete set of values.
    return RequestedValue(values, id, *kind, 0, 0);
  };
  std::string out;
  for (const ParamId id : RuledControls()) {
    const auto enabling = EnablingOf(id, lookup);
    // An id is listed only when a rule applies and turns it off; a control with no verdict is left
    // out.
    if (enabling && !enabling->enabled) out += (out.empty() ? "" : ",") + std::to_string(id);
  }
  return "{\"disabled\":[" + out + "]}";
}

}  // namespace lustrovia::web
