// Every definition parameter set-up hands the host, checked against the catalogue written out
// here as data: index, id, type, name as stored, UI flags, parameter flags, and the kind's own
// fields (slider ranges, default and precision; popup choices; colours; checkbox label; point
// and angle defaults). The expectations are literals, not taken from the catalogue's builder.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "params/effect_fixture.h"

namespace lustrovia {
namespace {

constexpr PF_ParamUIFlags I = PF_PUI_INVISIBLE;
// Rows 77 to 83 start disabled because their checkbox in row 76 starts unchecked, and the Light
// Color rows 89 and 119 because their mode popups start at Auto. Changing one of those defaults
// means revisiting these flags.
constexpr PF_ParamUIFlags D = PF_PUI_DISABLED;
// Asks the host to report a change of the control to the effect. Rows 74, 76, 83, 88 and 118 carry
// it.
constexpr PF_ParamFlags S = PF_ParamFlag_SUPERVISE;
// Among the visible rows just the groups at 75 and 115 carry this, so Prism Metal at 85 opens
// unfolded while Prism Chrome starts folded.
constexpr PF_ParamFlags C = PF_ParamFlag_START_COLLAPSED;

// A bar separates the entries, and "(-" draws a menu separator that still takes a number. The list
// therefore counts three entries, and Prism Chrome is number 3, not 2.
constexpr const char* P1 = "Prism Metal|(-|Prism Chrome";
constexpr const char* P2 = "Layer|Comp centre";
constexpr const char* P3 = "Auto (from Glass Color)|Custom";
constexpr const char* P4 = "Right to Left|Left to Right";
constexpr const char* P5 = "Auto|Alpha|Alpha x Luminance (ignore dark strokes)";
constexpr const char* P6 = "Apple Quorvantel|Chrome|Chrome Frosted|Chrome Graphite|Chrome Vivid Prism";
constexpr const char* P7 = "Shape Bounds|Layer Bounds";
// The compiler joins the two literals, so the bar ending the first one is what keeps "Prism only"
// and "Glow only" apart. Without it the list would have eight entries against the count of 9 in
// rows 37 and 51.
constexpr const char* P8 =
    "Final|Input Alpha|Output Alpha|Distance Field|Height|Normals|Environment only|Prism only|"
    "Glow only";
constexpr const char* P9 = "Auto (layer below)|None|Custom";
constexpr const char* P10 = "Prism Beam|Wave";

// One expected definition, flat for every kind of control. The first six members apply to each
// row; the others keep their zero defaults unless the helper for that kind sets them, and
// ExpectKindFields reads the ones that belong to the row's type.
struct Row {
  int32_t index;
  ParamId id;
  PF_ParamType type;
  const char* name;  // as stored: cut to 31 bytes
  PF_ParamUIFlags ui;
  PF_ParamFlags flags;
  // Float slider.
  float validMin = 0, validMax = 0, sliderMin = 0, sliderMax = 0, slider = 0;
  int16_t precision = 0;
  // Popup choices or the checkbox label; the popup's count and default choice, the checkbox's
  // default state.
  const char* text = nullptr;
  // Number of bar-separated entries, the separator included. It is written by hand, so it must
  // change together with the choices string.
  int16_t count = 0;
  // Popup entries count from 1, so 1 in row 88 means "Auto (from Glass Color)" and 0 would name no
  // entry.
  int16_t choice = 0;
  // Colour (alpha 255).
  A_u_char red = 0, green = 0, blue = 0;
  // Point default, 16.16 fixed point.
  PF_Fixed x = 0, y = 0;
};

constexpr Row Popup(int32_t index, ParamId id, const char* name, const char* choices, int16_t count,
                    int16_t choice, PF_ParamUIFlags ui, PF_ParamFlags flags) {
  // The braces fill Row's leading members in declaration order, here and in the other helpers, so
  // moving one of those members would shift values between columns. The remaining fields are
  // assigned by name and don't depend on the order.
  Row r{index, id, PF_Param_POPUP, name, ui, flags};
  r.text = choices;
  r.count = count;
  r.choice = choice;
  return r;
}
constexpr Row Start(int32_t index, ParamId id, const char* name, PF_ParamUIFlags ui,
                    PF_ParamFlags flags) {
  return Row{index, id, PF_Param_GROUP_START, name, ui, flags};
}
// A group end has a unique id of its own and doesn't name its start; the nesting alone pairs them.
// Row 90 closes the Color group opened at 86, and row 114 closes Prism Metal opened at 85, after
// its four inner groups have closed.
constexpr Row End(int32_t index, ParamId id) { return Row{index, id, PF_Param_GROUP_END, "", 0, 0}; }
// The valid range limits what can be entered, the slider range just the travel of the track: Bevel
// Width in row 104 accepts 0 to 10 but drags from 1 to 8. Parameter flags are fixed at 0, so a
// slider that needs one needs a new argument here.
constexpr Row Slider(int32_t index, ParamId id, const char* name, float validMin, float validMax,
                     float sliderMin, float sliderMax, float dephault, int16_t precision,
                     PF_ParamUIFlags ui) {
  Row r{index, id, PF_Param_FLOAT_SLIDER, name, ui, 0};
  r.validMin = validMin;
  r.validMax = validMax;
  r.sliderMin = sliderMin;
  r.sliderMax = sliderMax;
  r.slider = dephault;
  r.precision = precision;
  return r;
}
// The refraction and mapping sliders: -1000000..1000000 / -10000..10000, precision 2.
constexpr Row Wide(int32_t index, ParamId id, const char* name, float dephault) {
  // Makes the row invisible and leaves only the default to vary: 100 for U X and V Y, 0 for the
  // origins, U Y and V X.
  return Slider(index, id, name, -1000000, 1000000, -10000, 10000, dephault, 2, I);
}
// Takes no default, because ExpectKindFields requires zero for every angle. An angle with another
// default needs a field in Row and a change to that check.
constexpr Row Angle(int32_t index, ParamId id, const char* name, PF_ParamUIFlags ui,
                    PF_ParamFlags flags) {
  return Row{index, id, PF_Param_ANGLE, name, ui, flags};
}
constexpr Row Colour(int32_t index, ParamId id, const char* name, A_u_char red, A_u_char green,
                     A_u_char blue, PF_ParamUIFlags ui, PF_ParamFlags flags) {
  Row r{index, id, PF_Param_COLOR, name, ui, flags};
  r.red = red;
  r.green = green;
  r.blue = blue;
  return r;
}
// The name and the label are separate texts: row 76 is named "3D Effect" and its box is labelled
// "On (not real 3D)". A checkbox without a label passes an empty string, not null, as row 31 does.
constexpr Row Checkbox(int32_t index, ParamId id, const char* name, const char* label,
                       PF_ParamUIFlags ui, PF_ParamFlags flags) {
  Row r{index, id, PF_Param_CHECKBOX, name, ui, flags};
  r.text = label;
  return r;
}
// The defaults are percentages of the layer in 16.16 fixed point: 0x320000 is 50 x 65536, which is
// 50.0, so row 82 starts at the layer's centre.
constexpr Row Point(int32_t index, ParamId id, const char* name, PF_Fixed x, PF_Fixed y,
                    PF_ParamUIFlags ui) {
  Row r{index, id, PF_Param_POINT, name, ui, 0};
  r.x = x;
  r.y = y;
  return r;
}
constexpr Row Layer(int32_t index, ParamId id, const char* name, PF_ParamUIFlags ui,
                    PF_ParamFlags flags) {
  return Row{index, id, PF_Param_LAYER, name, ui, flags};
}

// Indices 1..145 in order.
const Row kTable[] = {
    // Legacy controls: invisible, their group starts, angle, checkbox, layer and colour
    // collapsed; group ends carry no flags.
    Popup(1, 1, "Preset", P6, 5, 1, I, 0),
    Start(2, 2, "Animation", I, C),
    Slider(3, 3, "Loop Duration (sec)", 0.1f, 600, 1, 20, 6.4f, 1, I),
    Slider(4, 4, "Speed (cycles per loop)", -20, 20, -4, 4, 1, 2, I),
    End(5, 7),
    Start(6, 8, "Chrome Bevel", I, C),
    Slider(7, 9, "Bevel Size (% of stroke)", 0, 25, 0, 25, 11, 1, I),
    Slider(8, 10, "Bevel Softness", 0, 1, 0, 1, 0.7f, 2, I),
    Slider(9, 11, "Surface Smoothness", 0, 3, 0, 2, 0.6f, 2, I),
    Slider(10, 12, "Surface Curvature", 0, 4, 0, 2, 0.45f, 2, I),
    End(11, 13),
    Start(12, 14, "Chrome Reflection", I, C),
    Slider(13, 15, "Brightness", 0, 5, 0, 2, 1, 2, I),
    Slider(14, 16, "Contrast", 0.1f, 5, 0.25f, 2.5f, 1.1f, 2, I),
    Slider(15, 17, "Highlight Sharpness", 0, 1, 0, 1, 0.45f, 2, I),
    Slider(16, 18, "Light Bands", 1, 16, 1, 8, 3, 0, I),
    Colour(17, 19, "Tint", 255, 255, 255, I, C),
    End(18, 20),
    Start(19, 21, "Prism", I, C),
    Slider(20, 22, "Dispersion Amount", 0, 6, 0, 3, 2.2f, 2, I),
    Slider(21, 23, "Fringe Width (Chrome)", 0, 6, 0, 3, 1, 2, I),
    Slider(22, 24, "Warm / Cool Balance", -1, 1, -1, 1, 0.15f, 2, I),
    End(23, 25),
    Start(24, 26, "Glow / Bloom", I, C),
    Slider(25, 27, "Inner Rim Glow (Chrome)", 0, 4, 0, 2, 0.35f, 2, I),
    Slider(26, 28, "Bloom Size (% of stroke)", 0, 300, 0, 100, 40, 1, I),
    Slider(27, 29, "Bloom Intensity", 0, 5, 0, 2, 1, 2, I),
    End(28, 30),
    Start(29, 31, "Output", I, C),
    Slider(30, 32, "Mix with Original (%)", 0, 100, 0, 100, 100, 1, I),
    Checkbox(31, 33, "Composite on Original", "", I, C),
    End(32, 34),
    Start(33, 35, "Advanced (legacy)", I, C),
    Popup(34, 36, "Reflection Fit", P7, 2, 1, I, 0),
    Slider(35, 37, "Reflection Scale (%)", 5, 1000, 25, 300, 100, 0, I),
    End(36, 38),
    Popup(37, 39, "Debug View (legacy)", P8, 9, 1, I, 0),
    Popup(38, 40, "Shape Source (legacy)", P5, 3, 1, I, 0),
    Start(39, 41, "Lustrovia Light (legacy)", I, C),
    Slider(40, 43, "Band Position (% of height)", -50, 150, 0, 100, 34, 1, I),
    Slider(41, 44, "Band Width (% of height)", 0.5f, 50, 1, 25, 8, 1, I),
    Slider(42, 45, "Number of Bands", 1, 4, 1, 4, 2, 0, I),
    Slider(43, 46, "Band Bend", 0, 4, 0, 2, 1.5f, 2, I),
    Slider(44, 47, "Frost (softness)", 0, 1, 0, 1, 0.6f, 2, I),
    Slider(45, 48, "Wave", 0, 4, 0, 2, 1, 2, I),
    Slider(46, 49, "Base Brightness", 0, 3, 0, 2, 1, 2, I),
    Slider(47, 50, "Top / Bottom Gradient", 0, 2, 0, 2, 1, 2, I),
    Slider(48, 51, "Edge Rim", 0, 3, 0, 2, 0.8f, 2, I),
    End(49, 52),
    Start(50, 60, "Advanced", I, C),
    Popup(51, 62, "Debug View", P8, 9, 1, I, 0),
    End(52, 63),
    Layer(53, 64, "Background Layer", I, C),
    Popup(54, 65, "Refract Mode", P9, 3, 1, I, 0),
    Wide(55, 66, "Refract Origin X", 0),
    Wide(56, 67, "Refract Origin Y", 0),
    Wide(57, 68, "Refract U X", 100),
    Wide(58, 69, "Refract U Y", 0),
    Wide(59, 70, "Refract V X", 0),
    Wide(60, 71, "Refract V Y", 100),
    Start(61, 72, "Background Mapping (set by the ", I, C),
    Wide(62, 73, "Origin X", 0),
    Wide(63, 74, "Origin Y", 0),
    Wide(64, 75, "U X", 100),
    Wide(65, 76, "U Y", 0),
    Wide(66, 77, "V X", 0),
    Wide(67, 78, "V Y", 100),
    End(68, 79),
    Popup(69, 80, "Light", P10, 2, 1, I, 0),
    Slider(70, 86, "Spectrum Saturation (%)", 0, 200, 0, 200, 100, 0, I),
    Slider(71, 87, "Wave Amplitude (% of height)", 0, 50, 0, 25, 8, 1, I),
    Slider(72, 88, "Wave Length (% of width)", 10, 1000, 30, 300, 140, 0, I),
    Angle(73, 82, "Light Angle", I, C),

    // Visible controls.
    Popup(74, 53, "Style", P1, 3, 1, 0, S),
    Start(75, 119, "3D Effect", 0, C),
    Checkbox(76, 120, "3D Effect", "On (not real 3D)", 0, S),
    Slider(77, 121, "Depth (%)", 0, 60, 0, 30, 8, 1, D),
    Slider(78, 122, "Perspective (%)", 0, 100, 0, 100, 60.000004f, 0, D),  // 0.6f x 100
    Slider(79, 124, "Side Light (%)", 0, 200, 0, 200, 100, 0, D),
    Angle(80, 5, "Side Light Angle", D, 0),
    Slider(81, 125, "Rim (%)", 0, 200, 0, 200, 100, 0, D),
    Point(82, 123, "Vanishing Point", 0x320000, 0x320000, D),
    Popup(83, 127, "Follows", P2, 2, 1, D, S),
    End(84, 126),

    Start(85, 98, "Prism Metal", 0, 0),
    Start(86, 130, "Color", 0, 0),
    Colour(87, 100, "Glass Color", 191, 191, 191, 0, 0),
    Popup(88, 101, "Light Color Mode", P3, 2, 1, 0, S),
    Colour(89, 102, "Light Color", 255, 158, 219, D, 0),
    End(90, 131),
    Start(91, 132, "Light", 0, 0),
    Slider(92, 109, "Pulse (%)", 0, 300, 0, 200, 100, 0, 0),
    Slider(93, 110, "Variation (%)", 0, 200, 0, 200, 144, 0, 0),
    Slider(94, 111, "Ripple (%)", 0, 20, 0, 6, 3.6f, 1, 0),
    Slider(95, 105, "Position (%)", -50, 150, 0, 100, 22, 1, 0),
    Slider(96, 115, "Intensity", 0, 20, 0, 12, 7.1f, 1, 0),
    Slider(97, 107, "Fringe (%)", 0, 300, 0, 200, 162, 0, 0),
    Popup(98, 112, "Direction", P4, 2, 1, 0, 0),
    Angle(99, 42, "Light Angle", 0, 0),
    End(100, 133),
    Start(101, 134, "Surface", 0, 0),
    Slider(102, 99, "Frost", 0, 150, 0, 150, 70, 0, 0),
    Slider(103, 108, "Grain (%)", 0, 1000, 0, 400, 62, 0, 0),
    Slider(104, 106, "Bevel Width (%)", 0, 10, 1, 8, 1.9f, 2, 0),
    Slider(105, 113, "Bevel Sharpness (%)", 0, 100, 0, 100, 36, 0, 0),
    Slider(106, 114, "Shoulder (%)", 0, 100, 0, 100, 52, 0, 0),
    Slider(107, 103, "Bloom (%)", 0, 400, 0, 200, 102, 0, 0),
    End(108, 135),
    Start(109, 136, "Motion", 0, 0),
    Slider(110, 104, "Speed", 0, 10, 0.05f, 4, 1, 2, 0),
    Slider(111, 116, "Seed", 1, 9999, 1, 100, 1, 0, 0),
    Slider(112, 117, "Loop (sec, 0 = off)", 0, 600, 0, 30, 4.1f, 2, 0),
    End(113, 137),
    End(114, 118),

    Start(115, 128, "Prism Chrome", 0, C),
    Start(116, 138, "Color", 0, 0),
    Colour(117, 55, "Glass Color", 238, 238, 238, 0, 0),
    Popup(118, 56, "Light Color Mode", P3, 2, 1, 0, S),
    Colour(119, 57, "Light Color", 255, 158, 219, D, 0),
    End(120, 139),
    Start(121, 140, "Light", 0, 0),
    Slider(122, 89, "Pulse (%)", 0, 300, 0, 200, 100, 0, 0),
    Slider(123, 90, "Variation (%)", 0, 200, 0, 200, 144, 0, 0),
    Slider(124, 91, "Ripple (%)", 0, 20, 0, 6, 3.6f, 1, 0),
    Slider(125, 81, "Position (%)", -50, 150, 0, 100, 32, 1, 0),
    Slider(126, 95, "Intensity", 0, 20, 0, 12, 7.1f, 1, 0),
    Slider(127, 84, "Fringe (%)", 0, 300, 0, 200, 162, 0, 0),
    Popup(128, 92, "Direction", P4, 2, 1, 0, 0),
    Angle(129, 6, "Light Angle", 0, 0),
    End(130, 141),
    Start(131, 142, "Surface", 0, 0),
    Slider(132, 54, "Frost", 0, 150, 0, 150, 100, 0, 0),
    Slider(133, 85, "Grain (%)", 0, 1000, 0, 400, 62, 0, 0),
    Slider(134, 83, "Bevel Width (%)", 0, 10, 1, 8, 1.9f, 2, 0),
    Slider(135, 93, "Bevel Sharpness (%)", 0, 100, 0, 100, 36, 0, 0),
    Slider(136, 94, "Shoulder (%)", 0, 100, 0, 100, 52, 0, 0),
    Slider(137, 58, "Bloom (%)", 0, 400, 0, 200, 102, 0, 0),
    End(138, 143),
    Start(139, 144, "Motion", 0, 0),
    Slider(140, 59, "Speed", 0, 10, 0.05f, 4, 0.86f, 2, 0),
    Slider(141, 96, "Seed", 1, 9999, 1, 100, 1, 0, 0),
    Slider(142, 97, "Loop (sec, 0 = off)", 0, 600, 0, 30, 4.1f, 2, 0),
    End(143, 145),
    End(144, 129),

    Popup(145, 61, "Shape Source", P5, 3, 1, 0, 0),
};

// The bytes of the definition's payload past the kind's own record, which must stay zero.
size_t PayloadBytes(PF_ParamType type) {
  // A kind of control new to the table needs a case both here and in ExpectKindFields. Without
  // one, the default returns 0 and the byte check then demands that its whole payload be zero.
  switch (type) {
    case PF_Param_FLOAT_SLIDER:
      return sizeof(PF_FloatSliderDef);
    case PF_Param_POPUP:
      return sizeof(PF_PopupDef);
    case PF_Param_COLOR:
      return sizeof(PF_ColorDef);
    case PF_Param_CHECKBOX:
      return sizeof(PF_CheckBoxDef);
    case PF_Param_ANGLE:
      return sizeof(PF_AngleDef);
    case PF_Param_POINT:
      return sizeof(PF_PointDef);
    case PF_Param_LAYER:
      return sizeof(PF_LayerDef);
    default:
      return 0;  // group starts and ends carry no payload
  }
}

// Compares the union member that the row's type selects, then the bytes behind it. A failed ASSERT
// returns from this function only, so the test goes on with the row's successors.
void ExpectKindFields(const Row& row, const PF_ParamDef& def) {
  const PF_ParamDefUnion& u = def.u;
  switch (row.type) {
    case PF_Param_FLOAT_SLIDER:
      EXPECT_EQ(u.fs_d.valid_min, row.validMin);
      EXPECT_EQ(u.fs_d.valid_max, row.validMax);
      EXPECT_EQ(u.fs_d.slider_min, row.sliderMin);
      EXPECT_EQ(u.fs_d.slider_max, row.sliderMax);
      // Floats are compared exactly, with no tolerance, so the table must hold the very float the
      // definition holds. That is why row 78 says 60.000004f: 0.6f is slightly above 0.6, and a
      // hundred times it rounds to the next float above 60.
      EXPECT_EQ(u.fs_d.dephault, row.slider);
      // The current value is a double, so the expected float is widened first. 6.4f widens to
      // about 6.4000001, which a double literal 6.4 would not equal.
      EXPECT_EQ(u.fs_d.value, static_cast<double>(row.slider));
      EXPECT_EQ(u.fs_d.precision, row.precision);
      // From here on the slider's expectations are literals, as they are the same for every slider
      // and have no column in Row.
      EXPECT_EQ(u.fs_d.display_flags, 0);
      EXPECT_EQ(u.fs_d.fs_flags, 0);
      EXPECT_EQ(u.fs_d.curve_tolerance, 0.0f);
      EXPECT_EQ(u.fs_d.phase, 0.0);
      EXPECT_EQ(u.fs_d.useExponent, 0);
      EXPECT_EQ(u.fs_d.exponent, 0.0f);
      EXPECT_EQ(u.fs_d.value_desc[0], '\0');
      break;
    case PF_Param_POPUP:
      // Stops before a null list is read as text; the byte check at the end is then skipped for
      // this row too.
      ASSERT_NE(u.pd.u.namesptr, nullptr);
      EXPECT_STREQ(u.pd.u.namesptr, row.text);
      EXPECT_EQ(u.pd.num_choices, row.count);
      EXPECT_EQ(u.pd.dephault, row.choice);
      EXPECT_EQ(u.pd.value, row.choice);
      break;
    case PF_Param_COLOR:
      // Runs the same checks on the current colour and the default, so a definition that sets just
      // one of the two fails.
      for (const PF_Pixel& p : {u.cd.value, u.cd.dephault}) {
        EXPECT_EQ(p.alpha, 255);
        EXPECT_EQ(p.red, row.red);
        EXPECT_EQ(p.green, row.green);
        EXPECT_EQ(p.blue, row.blue);
      }
      break;
    case PF_Param_CHECKBOX:
      ASSERT_NE(u.bd.u.nameptr, nullptr);
      EXPECT_STREQ(u.bd.u.nameptr, row.text);
      EXPECT_EQ(u.bd.value, 0);
      EXPECT_EQ(u.bd.dephault, 0);
      break;
    case PF_Param_ANGLE:
      EXPECT_EQ(u.ad.value, 0);
      EXPECT_EQ(u.ad.dephault, 0);
      EXPECT_EQ(u.ad.valid_min, 0);
      EXPECT_EQ(u.ad.valid_max, 0);
      break;
    case PF_Param_POINT:
      EXPECT_EQ(u.td.x_dephault, row.x);
      EXPECT_EQ(u.td.y_dephault, row.y);
      EXPECT_EQ(u.td.x_value, row.x);
      EXPECT_EQ(u.td.y_value, row.y);
      // Zero lets the user place the point outside the layer.
      EXPECT_EQ(u.td.restrict_bounds, 0);
      break;
    case PF_Param_LAYER:
      EXPECT_EQ(u.ld.dephault, 0) << "no layer chosen";
      EXPECT_EQ(u.ld.data, nullptr);
      break;
    default:
      break;
  }
  // Looks at the union as raw bytes, starting right behind the record of the row's kind. This
  // catches leftovers from another kind's larger record, such as a definition reused without
  // clearing. Group rows start at byte 0, so their whole payload must be zero.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&u);
  for (size_t at = PayloadBytes(row.type); at < sizeof(u); ++at)
    ASSERT_EQ(bytes[at], 0) << "payload byte " << at << " past the record of its kind";
}

TEST(CatalogueTable, ParameterSetUpHandsTheHostEveryDefinitionAsWritten) {
  // The table's length is fixed separately from the host's count below, so a row lost from the
  // table is reported as such.
  ASSERT_EQ(std::size(kTable), 145u);
  testing::EffectFixture f;
  // One more than the table, because index 0 is the effect's input layer, which the host supplies
  // and the table leaves out.
  ASSERT_EQ(f.instance->params().Count(), 146);
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const Row& row = kTable[i];
    // Rows must run without gaps, since the index is used below to fetch the definition: element 0
    // holds index 1, element 144 holds index 145. An ASSERT, because after a slip each later row
    // would be compared with the wrong definition.
    ASSERT_EQ(row.index, static_cast<int32_t>(i) + 1) << "the table is in index order";
    SCOPED_TRACE("index " + std::to_string(row.index) + " id " + std::to_string(row.id) + " \"" +
                 row.name + "\"");
    // Ids don't follow the indices: index 5 has id 7 and index 74 has id 53. The host matches
    // saved values by id, so a control that moves gets a new index but must keep its id.
    EXPECT_EQ(IndexOfParam(row.id), row.index);
    const PF_ParamDef def = f.instance->params().Definition(row.index);
    EXPECT_EQ(def.uu.id, row.id);
    EXPECT_EQ(def.param_type, row.type);
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end. Row 61 shows the cut: its expected name ends after "by the " with the space as
    // byte 31.
    EXPECT_EQ(std::string(def.name, strnlen(def.name, sizeof def.name)), row.name);
    EXPECT_EQ(def.ui_flags, row.ui);
    EXPECT_EQ(def.flags, row.flags);
    EXPECT_EQ(def.ui_width, 0);
    EXPECT_EQ(def.ui_height, 0);
    EXPECT_EQ(def.unused, 0);
    ExpectKindFields(row, def);
  }
}

}  // namespace
}  // namespace lustrovia
