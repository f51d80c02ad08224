// The 145 controls, one row per parameter index, and the builder that turns a row into the
// host's parameter definition.
#include "params/param_catalogue.h"

#include <array>
#include <cstring>

namespace lustrovia {
namespace {

// Popup choice lists: one string, entries separated by '|'; "(-" is a disabled separator line.
constexpr const char* kStyleChoices = "Prism Metal|(-|Prism Chrome";
// Two entries, so the row that uses this list passes 2 as its count. Counts are typed by hand in
// the rows, and a string and its count have to change together.
constexpr const char* kFollowsChoices = "Layer|Comp centre";
constexpr const char* kLightColorModeChoices = "Auto (from Glass Color)|Custom";
constexpr const char* kDirectionChoices = "Right to Left|Left to Right";
// Three choices; one string serves both the legacy row with id 40 and the visible
// kParamShapeSource row, so an edit here changes both menus.
constexpr const char* kShapeSourceChoices = "Auto|Alpha|Alpha x Luminance (ignore dark strokes)";
// Five entries, matched by the count of 5 in the row with id 1.
constexpr const char* kPresetChoices =
    "Apple Quorvantel|Chrome|Chrome Frosted|Chrome Graphite|Chrome Vivid Prism";
constexpr const char* kReflectionFitChoices = "Shape Bounds|Layer Bounds";
// The adjacent literals join into one string with nine entries, "Prism only" being split across
// two of them; the space before the closing quote is part of that entry.
constexpr const char* kDebugViewChoices =
    "Final|Input Alpha|Output Alpha|Distance Field|Height|Normals|Environment only|Prism "
    "only|Glow only";
constexpr const char* kRefractModeChoices = "Auto (layer below)|None|Custom";
constexpr const char* kLightChoices = "Prism Beam|Wave";

// One-letter names keep each catalogue row short. D creates a control greyed out, S asks the host
// to report a change of the control to the effect, and C starts a group closed.
constexpr PF_ParamUIFlags D = PF_PUI_DISABLED;
constexpr PF_ParamFlags S = PF_ParamFlag_SUPERVISE;
constexpr PF_ParamFlags C = PF_ParamFlag_START_COLLAPSED;

// A row with one of these sources ignores its literal default and takes the value from the
// matching RenderSettings passed to BuildParamDef.
constexpr DefaultSource kMetal = DefaultSource::kMetalSet;
constexpr DefaultSource kChrome = DefaultSource::kChromeSet;

// Like the other row helpers, sets what its control type needs and leaves the rest at ParamRow's
// defaults, so source stays kLiteral. Each start needs a matching GroupEnd row further down, with
// its own id.
constexpr ParamRow GroupStart(ParamId id, const char* name, PF_ParamFlags flags = 0) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_GROUP_START;
  r.name = name;
  r.flags = flags;
  return r;
}

// Leaves the name empty, as BuildParamDef returns before it would copy the name or any flags of a
// group end.
constexpr ParamRow GroupEnd(ParamId id) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_GROUP_END;
  return r;
}

// The default is 1-based and separators count as entries: the Style list has numChoices 3, with
// Prism Metal as 1, the separator as 2 and Prism Chrome as 3.
constexpr ParamRow Popup(ParamId id, const char* name, const char* choices, int16_t numChoices,
                         int16_t dephault, PF_ParamFlags flags = 0, PF_ParamUIFlags ui = 0) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_POPUP;
  r.name = name;
  r.choices = choices;
  r.numChoices = numChoices;
  // Stored as a float because all control types share this field; a 16-bit integer fits a float
  // exactly, so BuildParamDef gets the same number back.
  r.dephault = dephault;
  r.flags = flags;
  r.uiFlags = ui;
  return r;
}

// A float slider with a literal default.
constexpr ParamRow Slider(ParamId id, const char* name, float validMin, float validMax,
                          float sliderMin, float sliderMax, float dephault, int16_t precision,
                          PF_ParamUIFlags ui = 0) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_FLOAT_SLIDER;
  r.name = name;
  // The valid range bounds what can be typed, while the slider range below covers only the drag
  // track and may be narrower.
  r.validMin = validMin;
  r.validMax = validMax;
  r.sliderMin = sliderMin;
  r.sliderMax = sliderMax;
  r.dephault = dephault;
  r.precision = precision;
  r.uiFlags = ui;
  return r;
}

// A float slider whose default is a look-set field x scale (percent controls over fractions).
constexpr ParamRow SetSlider(ParamId id, const char* name, float validMin, float validMax,
                             float sliderMin, float sliderMax, DefaultSource source,
                             float RenderSettings::*field, float scale, int16_t precision,
                             PF_ParamUIFlags ui = 0) {
  // The 0.0f is a filler for the literal default, which BuildParamDef does not read once source
  // names a look set.
  ParamRow r = Slider(id, name, validMin, validMax, sliderMin, sliderMax, 0.0f, precision, ui);
  r.source = source;
  // Holds which member to read, not a value, so one table serves whichever default sets the caller
  // passes later. With scale 100 a field of 0.35 opens the control at 35.
  r.field = field;
  r.scale = scale;
  return r;
}

// A colour with a literal default, kept in the row itself; the source stays kLiteral.
constexpr ParamRow Color(ParamId id, const char* name, A_u_char red, A_u_char green,
                         A_u_char blue) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_COLOR;
  r.name = name;
  // PF_Pixel lists alpha first, then red, green and blue; alpha is set to full.
  r.literalColor = PF_Pixel{PF_MAX_CHAN8, red, green, blue};
  return r;
}

// A colour whose default is read from a three-float member of a look set when the definition is
// built. literalColor stays zero and is not used for such a row.
constexpr ParamRow SetColor(ParamId id, const char* name, DefaultSource source,
                            float (RenderSettings::*field)[3], PF_ParamUIFlags ui = 0) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_COLOR;
  r.name = name;
  r.source = source;
  r.colorField = field;
  r.uiFlags = ui;
  return r;
}

// Takes no default, so dephault stays 0 and the control opens at 0 degrees.
constexpr ParamRow Angle(ParamId id, const char* name, PF_ParamUIFlags ui = 0) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_ANGLE;
  r.name = name;
  r.uiFlags = ui;
  return r;
}

// Takes no default either, so the box starts unticked.
constexpr ParamRow Checkbox(ParamId id, const char* name, const char* label,
                            PF_ParamFlags flags = 0) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_CHECKBOX;
  r.name = name;
  // The label shares the field that holds a popup's choice list; the row's type tells
  // BuildParamDef which of the two it is.
  r.choices = label;
  r.flags = flags;
  return r;
}

// A point whose default lies at (x, y) percent of the layer.
constexpr ParamRow Point(ParamId id, const char* name, float xPercent, float yPercent,
                         PF_ParamUIFlags ui = 0) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_POINT;
  r.name = name;
  // The shared default field carries x and dephaultY carries y, both in percent, so 50 and 50 put
  // the point in the middle of the layer whatever its size.
  r.dephault = xPercent;
  r.dephaultY = yPercent;
  r.uiFlags = ui;
  return r;
}

// Needs no default in the row, as BuildParamDef writes "no layer" for this type.
constexpr ParamRow Layer(ParamId id, const char* name) {
  ParamRow r;
  r.id = id;
  r.type = PF_Param_LAYER;
  r.name = name;
  return r;
}

// The refraction and background-mapping sliders of the legacy set share their ranges.
constexpr ParamRow WideSlider(ParamId id, const char* name, float dephault) {
  // Typed values may reach a million either way while the track stops at 10000; two decimals are
  // shown.
  return Slider(id, name, -1000000.0f, 1000000.0f, -10000.0f, 10000.0f, dephault, 2);
}

using RS = RenderSettings;

// Position gives the index and the first argument gives the id, and the two differ: id 7 is the
// fifth row, so it has index 5, and id 82 comes after id 88. Rows have to stay in the order
// IndexOfParam assumes, because FindParamRow looks them up by position. The size leaves out index
// 0, the host's input layer. A surplus row fails to compile, but a missing one does not: the array
// would end in a default row with id 0.
const std::array<ParamRow, kParamCount - 1> kCatalogue = {{
    // Legacy controls, indices 1..73: created invisible so that older projects keep their
    // values; nothing reads them.
    Popup(1, "Preset", kPresetChoices, 5, 1),
    GroupStart(2, "Animation"),
    Slider(3, "Loop Duration (sec)", 0.1f, 600.0f, 1.0f, 20.0f, 6.4f, 1),
    Slider(4, "Speed (cycles per loop)", -20.0f, 20.0f, -4.0f, 4.0f, 1.0f, 2),
    GroupEnd(7),
    GroupStart(8, "Chrome Bevel"),
    Slider(9, "Bevel Size (% of stroke)", 0.0f, 25.0f, 0.0f, 25.0f, 11.0f, 1),
    Slider(10, "Bevel Softness", 0.0f, 1.0f, 0.0f, 1.0f, 0.7f, 2),
    Slider(11, "Surface Smoothness", 0.0f, 3.0f, 0.0f, 2.0f, 0.6f, 2),
    Slider(12, "Surface Curvature", 0.0f, 4.0f, 0.0f, 2.0f, 0.45f, 2),
    GroupEnd(13),
    GroupStart(14, "Chrome Reflection"),
    Slider(15, "Brightness", 0.0f, 5.0f, 0.0f, 2.0f, 1.0f, 2),
    Slider(16, "Contrast", 0.1f, 5.0f, 0.25f, 2.5f, 1.1f, 2),
    Slider(17, "Highlight Sharpness", 0.0f, 1.0f, 0.0f, 1.0f, 0.45f, 2),
    Slider(18, "Light Bands", 1.0f, 16.0f, 1.0f, 8.0f, 3.0f, 0),
    Color(19, "Tint", 255, 255, 255),
    GroupEnd(20),
    GroupStart(21, "Prism"),
    Slider(22, "Dispersion Amount", 0.0f, 6.0f, 0.0f, 3.0f, 2.2f, 2),
    Slider(23, "Fringe Width (Chrome)", 0.0f, 6.0f, 0.0f, 3.0f, 1.0f, 2),
    Slider(24, "Warm / Cool Balance", -1.0f, 1.0f, -1.0f, 1.0f, 0.15f, 2),
    GroupEnd(25),
    GroupStart(26, "Glow / Bloom"),
    Slider(27, "Inner Rim Glow (Chrome)", 0.0f, 4.0f, 0.0f, 2.0f, 0.35f, 2),
    Slider(28, "Bloom Size (% of stroke)", 0.0f, 300.0f, 0.0f, 100.0f, 40.0f, 1),
    Slider(29, "Bloom Intensity", 0.0f, 5.0f, 0.0f, 2.0f, 1.0f, 2),
    GroupEnd(30),
    GroupStart(31, "Output"),
    Slider(32, "Mix with Original (%)", 0.0f, 100.0f, 0.0f, 100.0f, 100.0f, 1),
    Checkbox(33, "Composite on Original", ""),
    GroupEnd(34),
    GroupStart(35, "Advanced (legacy)"),
    Popup(36, "Reflection Fit", kReflectionFitChoices, 2, 1),
    Slider(37, "Reflection Scale (%)", 5.0f, 1000.0f, 25.0f, 300.0f, 100.0f, 0),
    GroupEnd(38),
    Popup(39, "Debug View (legacy)", kDebugViewChoices, 9, 1),
    Popup(40, "Shape Source (legacy)", kShapeSourceChoices, 3, 1),
    GroupStart(41, "Lustrovia Light (legacy)"),
    Slider(43, "Band Position (% of height)", -50.0f, 150.0f, 0.0f, 100.0f, 34.0f, 1),
    Slider(44, "Band Width (% of height)", 0.5f, 50.0f, 1.0f, 25.0f, 8.0f, 1),
    Slider(45, "Number of Bands", 1.0f, 4.0f, 1.0f, 4.0f, 2.0f, 0),
    Slider(46, "Band Bend", 0.0f, 4.0f, 0.0f, 2.0f, 1.5f, 2),
    Slider(47, "Frost (softness)", 0.0f, 1.0f, 0.0f, 1.0f, 0.6f, 2),
    Slider(48, "Wave", 0.0f, 4.0f, 0.0f, 2.0f, 1.0f, 2),
    Slider(49, "Base Brightness", 0.0f, 3.0f, 0.0f, 2.0f, 1.0f, 2),
    Slider(50, "Top / Bottom Gradient", 0.0f, 2.0f, 0.0f, 2.0f, 1.0f, 2),
    Slider(51, "Edge Rim", 0.0f, 3.0f, 0.0f, 2.0f, 0.8f, 2),
    GroupEnd(52),
    GroupStart(60, "Advanced"),
    Popup(62, "Debug View", kDebugViewChoices, 9, 1),
    GroupEnd(63),
    Layer(64, "Background Layer"),
    Popup(65, "Refract Mode", kRefractModeChoices, 3, 1),
    WideSlider(66, "Refract Origin X", 0.0f),
    WideSlider(67, "Refract Origin Y", 0.0f),
    WideSlider(68, "Refract U X", 100.0f),
    WideSlider(69, "Refract U Y", 0.0f),
    WideSlider(70, "Refract V X", 0.0f),
    WideSlider(71, "Refract V Y", 100.0f),
    GroupStart(72, "Background Mapping (set by the panel)"),
    WideSlider(73, "Origin X", 0.0f),
    WideSlider(74, "Origin Y", 0.0f),
    WideSlider(75, "U X", 100.0f),
    WideSlider(76, "U Y", 0.0f),
    WideSlider(77, "V X", 0.0f),
    WideSlider(78, "V Y", 100.0f),
    GroupEnd(79),
    Popup(80, "Light", kLightChoices, 2, 1),
    Slider(86, "Spectrum Saturation (%)", 0.0f, 200.0f, 0.0f, 200.0f, 100.0f, 0),
    Slider(87, "Wave Amplitude (% of height)", 0.0f, 50.0f, 0.0f, 25.0f, 8.0f, 1),
    Slider(88, "Wave Length (% of width)", 10.0f, 1000.0f, 30.0f, 300.0f, 140.0f, 0),
    Angle(82, "Light Angle"),

    // Index 74: the Style switch; every control from here on is visible.
    Popup(kParamStyle, "Style", kStyleChoices, 3, 1, S),

    // 3D Effect: the checkbox enables the rest of the group at the next UI update.
    GroupStart(kParam3DGroup, "3D Effect", C),
    Checkbox(kParam3DEnable, "3D Effect", "On (not real 3D)", S),
    SetSlider(kParam3DDepth, "Depth (%)", 0, 60, 0, 30, kMetal, &RS::Depth, 1.0f, 1, D),
    SetSlider(kParam3DPerspective, "Perspective (%)", 0, 100, 0, 100, kMetal, &RS::Perspective,
              100.0f, 0, D),
    SetSlider(kParam3DSideLight, "Side Light (%)", 0, 200, 0, 200, kMetal, &RS::SideLight, 100.0f,
              0, D),
    Angle(kParam3DSideLightAngle, "Side Light Angle", D),
    SetSlider(kParam3DRim, "Rim (%)", 0, 200, 0, 200, kMetal, &RS::Rim, 100.0f, 0, D),
    Point(kParam3DVanishingPoint, "Vanishing Point", 50.0f, 50.0f, D),
    Popup(kParam3DFollows, "Follows", kFollowsChoices, 2, 1, S, D),
    GroupEnd(kParam3DGroupEnd),

    // Prism Metal look.
    GroupStart(kParamMetalGroup, "Prism Metal"),
    GroupStart(kParamMetalColorGroup, "Color"),
    SetColor(kParamMetalGlassColor, "Glass Color", kMetal, &RS::GlassColor),
    Popup(kParamMetalLightColorMode, "Light Color Mode", kLightColorModeChoices, 2, 1, S),
    SetColor(kParamMetalLightColor, "Light Color", kMetal, &RS::LightColor, D),
    GroupEnd(kParamMetalColorGroupEnd),
    GroupStart(kParamMetalLightGroup, "Light"),
    SetSlider(kParamMetalPulse, "Pulse (%)", 0, 300, 0, 200, kMetal, &RS::Pulse, 100.0f, 0),
    SetSlider(kParamMetalVariation, "Variation (%)", 0, 200, 0, 200, kMetal, &RS::Variation, 100.0f,
              0),
    SetSlider(kParamMetalRipple, "Ripple (%)", 0, 20, 0, 6, kMetal, &RS::Ripple, 100.0f, 1),
    SetSlider(kParamMetalPosition, "Position (%)", -50, 150, 0, 100, kMetal, &RS::LightPosition,
              1.0f, 1),
    SetSlider(kParamMetalIntensity, "Intensity", 0, 20, 0, 12, kMetal, &RS::Intensity, 1.0f, 1),
    SetSlider(kParamMetalFringe, "Fringe (%)", 0, 300, 0, 200, kMetal, &RS::Fringe, 100.0f, 0),
    Popup(kParamMetalDirection, "Direction", kDirectionChoices, 2, 1),
    Angle(kParamMetalLightAngle, "Light Angle"),
    GroupEnd(kParamMetalLightGroupEnd),
    GroupStart(kParamMetalSurfaceGroup, "Surface"),
    SetSlider(kParamMetalFrost, "Frost", 0, 150, 0, 150, kMetal, &RS::Frost, 100.0f, 0),
    SetSlider(kParamMetalGrain, "Grain (%)", 0, 1000, 0, 400, kMetal, &RS::Grain, 100.0f, 0),
    SetSlider(kParamMetalBevelWidth, "Bevel Width (%)", 0, 10, 1, 8, kMetal, &RS::BevelWidth, 1.0f,
              2),
    SetSlider(kParamMetalBevelSharpness, "Bevel Sharpness (%)", 0, 100, 0, 100, kMetal,
              &RS::BevelSharpness, 100.0f, 0),
    SetSlider(kParamMetalShoulder, "Shoulder (%)", 0, 100, 0, 100, kMetal, &RS::Shoulder, 100.0f,
              0),
    SetSlider(kParamMetalBloom, "Bloom (%)", 0, 400, 0, 200, kMetal, &RS::Bloom, 100.0f, 0),
    GroupEnd(kParamMetalSurfaceGroupEnd),
    GroupStart(kParamMetalMotionGroup, "Motion"),
    SetSlider(kParamMetalSpeed, "Speed", 0, 10, 0.05f, 4, kMetal, &RS::Speed, 1.0f, 2),
    SetSlider(kParamMetalSeed, "Seed", 1, 9999, 1, 100, kMetal, &RS::Seed, 1.0f, 0),
    SetSlider(kParamMetalLoop, "Loop (sec, 0 = off)", 0, 600, 0, 30, kMetal, &RS::LoopSeconds, 1.0f,
              2),
    GroupEnd(kParamMetalMotionGroupEnd),
    GroupEnd(kParamMetalGroupEnd),

    // Prism Chrome look: the same controls with their own ids and defaults; starts closed.
    GroupStart(kParamChromeGroup, "Prism Chrome", C),
    GroupStart(kParamChromeColorGroup, "Color"),
    SetColor(kParamChromeGlassColor, "Glass Color", kChrome, &RS::GlassColor),
    Popup(kParamChromeLightColorMode, "Light Color Mode", kLightColorModeChoices, 2, 1, S),
    SetColor(kParamChromeLightColor, "Light Color", kChrome, &RS::LightColor, D),
    GroupEnd(kParamChromeColorGroupEnd),
    GroupStart(kParamChromeLightGroup, "Light"),
    SetSlider(kParamChromePulse, "Pulse (%)", 0, 300, 0, 200, kChrome, &RS::Pulse, 100.0f, 0),
    SetSlider(kParamChromeVariation, "Variation (%)", 0, 200, 0, 200, kChrome, &RS::Variation,
              100.0f, 0),
    SetSlider(kParamChromeRipple, "Ripple (%)", 0, 20, 0, 6, kChrome, &RS::Ripple, 100.0f, 1),
    SetSlider(kParamChromePosition, "Position (%)", -50, 150, 0, 100, kChrome, &RS::LightPosition,
              1.0f, 1),
    SetSlider(kParamChromeIntensity, "Intensity", 0, 20, 0, 12, kChrome, &RS::Intensity, 1.0f, 1),
    SetSlider(kParamChromeFringe, "Fringe (%)", 0, 300, 0, 200, kChrome, &RS::Fringe, 100.0f, 0),
    Popup(kParamChromeDirection, "Direction", kDirectionChoices, 2, 1),
    Angle(kParamChromeLightAngle, "Light Angle"),
    GroupEnd(kParamChromeLightGroupEnd),
    GroupStart(kParamChromeSurfaceGroup, "Surface"),
    SetSlider(kParamChromeFrost, "Frost", 0, 150, 0, 150, kChrome, &RS::Frost, 100.0f, 0),
    SetSlider(kParamChromeGrain, "Grain (%)", 0, 1000, 0, 400, kChrome, &RS::Grain, 100.0f, 0),
    SetSlider(kParamChromeBevelWidth, "Bevel Width (%)", 0, 10, 1, 8, kChrome, &RS::BevelWidth,
              1.0f, 2),
    SetSlider(kParamChromeBevelSharpness, "Bevel Sharpness (%)", 0, 100, 0, 100, kChrome,
              &RS::BevelSharpness, 100.0f, 0),
    SetSlider(kParamChromeShoulder, "Shoulder (%)", 0, 100, 0, 100, kChrome, &RS::Shoulder, 100.0f,
              0),
    SetSlider(kParamChromeBloom, "Bloom (%)", 0, 400, 0, 200, kChrome, &RS::Bloom, 100.0f, 0),
    GroupEnd(kParamChromeSurfaceGroupEnd),
    GroupStart(kParamChromeMotionGroup, "Motion"),
    SetSlider(kParamChromeSpeed, "Speed", 0, 10, 0.05f, 4, kChrome, &RS::Speed, 1.0f, 2),
    SetSlider(kParamChromeSeed, "Seed", 1, 9999, 1, 100, kChrome, &RS::Seed, 1.0f, 0),
    SetSlider(kParamChromeLoop, "Loop (sec, 0 = off)", 0, 600, 0, 30, kChrome, &RS::LoopSeconds,
              1.0f, 2),
    GroupEnd(kParamChromeMotionGroupEnd),
    GroupEnd(kParamChromeGroupEnd),

    Popup(kParamShapeSource, "Shape Source", kShapeSourceChoices, 3, 1),
}};

// A channel in 0..1 as an 8-bit value, rounded half up.
A_u_char ChannelByte(float channel) {
  // The cast drops the fraction, so adding 0.5 first does the rounding: 0.5 becomes 128.0 and
  // gives 128, 1.0 becomes 255.5 and gives 255.
  return static_cast<A_u_char>(static_cast<int32_t>(channel * 255.0f + 0.5f));
}

// Picks the set a row's default comes from. Literal rows get the metal set too, which has no
// effect because BuildParamDef reads the set only for rows whose source is not kLiteral.
const RenderSettings& SetOf(DefaultSource source, const RenderSettings& chromeDefaults,
                            const RenderSettings& metalDefaults) {
  return source == DefaultSource::kChromeSet ? chromeDefaults : metalDefaults;
}

// Copies a name into the definition's 32-byte field, cut to 31 bytes and terminated.
void CopyName(const char* name, A_char (&out)[32]) {
  // strncpy writes no terminator when the name fills the space, hence the line after it. The name
  // of id 72 has 37 characters, so it loses its last six, "panel)".
  std::strncpy(out, name, sizeof(out) - 1);
  out[sizeof(out) - 1] = '\0';
}

}  // namespace

// The span points at the static table, so it stays valid for the life of the program and nothing
// has to be freed.
std::span<const ParamRow> ParamCatalogue() { return kCatalogue; }

// Goes from id to index through IndexOfParam and then to the row by position, so no search of the
// table is needed. The pointer refers to the static table and must not be freed.
const ParamRow* FindParamRow(ParamId paramId) {
  // Id 0 and negative ids have no row and are turned away before IndexOfParam is asked.
  if (paramId < 1) return nullptr;
  const int32_t index = IndexOfParam(paramId);
  if (index < 1) return nullptr;
  // The table starts at index 1, so the row sits one place lower: Style, at index 74, is element
  // 73.
  return &kCatalogue[static_cast<std::size_t>(index - 1)];
}

// Looks up the row, writes the fields common to all types, then fills the union member that
// belongs to the type. The current value and the default are set to the same thing wherever the
// type has both, so a new instance opens on its defaults.
PF_Err BuildParamDef(ParamId paramId, const RenderSettings& chromeDefaults,
                     const RenderSettings& metalDefaults, bool invisible, PF_ParamDef& def) {
  // Done before the lookup, so the fields not written below are zero, and the caller gets a zeroed
  // definition even when the id is unknown.
  std::memset(&def, 0, sizeof(def));
  const ParamRow* row = FindParamRow(paramId);
  if (!row) return PF_Err_BAD_CALLBACK_PARAM;

  // The host matches saved values to controls by this id, not by position, so the ids of existing
  // rows must not change or be reused.
  def.uu.id = row->id;
  def.param_type = row->type;
  // A group end carries its type and id only.
  if (row->type == PF_Param_GROUP_END) return PF_Err_NONE;

  CopyName(row->name, def.name);
  // The legacy flag is added to the row's own flags, so a control can be both disabled and
  // invisible.
  def.ui_flags = row->uiFlags | (invisible ? PF_PUI_INVISIBLE : 0);
  def.flags = row->flags;
  // Only a reference is taken here; the cases below decide from the row's source whether to read
  // it.
  const RenderSettings& set = SetOf(row->source, chromeDefaults, metalDefaults);

  switch (row->type) {
    case PF_Param_FLOAT_SLIDER: {
      // The source is tested first because a literal row has a null field pointer, which must not
      // be followed. For a look-set row the product is formed in single precision: Perspective at
      // 0.25 with scale 100 opens at 25.
      const float dephault =
          row->source == DefaultSource::kLiteral ? row->dephault : set.*(row->field) * row->scale;
      def.u.fs_d.valid_min = row->validMin;
      def.u.fs_d.valid_max = row->validMax;
      def.u.fs_d.slider_min = row->sliderMin;
      def.u.fs_d.slider_max = row->sliderMax;
      // The value is a double and the default a float; widening the float that was already worked
      // out keeps the two equal.
      def.u.fs_d.value = static_cast<PF_FpLong>(dephault);
      def.u.fs_d.dephault = dephault;
      def.u.fs_d.precision = row->precision;
      break;
    }
    case PF_Param_POPUP:
      // A choice number counted from 1, so 1 is the first entry and 0 would name none.
      def.u.pd.value = static_cast<PF_ParamValue>(row->dephault);
      def.u.pd.dephault = static_cast<A_short>(row->dephault);
      def.u.pd.num_choices = row->numChoices;
      // Stores the pointer, not a copy of the text; the lists are string literals and so live as
      // long as the program.
      def.u.pd.u.namesptr = row->choices;
      break;
    case PF_Param_COLOR: {
      PF_Pixel color = row->literalColor;
      // As with sliders, the member pointer is null in literal rows, so colorField is followed
      // only when a look set is the source.
      if (row->source != DefaultSource::kLiteral) {
        // A reference to the whole three-float member, in red, green, blue order; each channel is
        // turned into a byte on its own and alpha is always full.
        const float(&rgb)[3] = set.*(row->colorField);
        color =
            PF_Pixel{PF_MAX_CHAN8, ChannelByte(rgb[0]), ChannelByte(rgb[1]), ChannelByte(rgb[2])};
      }
      def.u.cd.value = color;
      def.u.cd.dephault = color;
      break;
    }
    case PF_Param_CHECKBOX:
      // 0 or 1 in the row; the value and the default have different integer types, so each is cast
      // from the row's float.
      def.u.bd.value = static_cast<PF_ParamValue>(row->dephault);
      def.u.bd.dephault = static_cast<PF_Boolean>(row->dephault);
      // The text shown beside the box, again a pointer to a literal.
      def.u.bd.u.nameptr = row->choices;
      break;
    case PF_Param_ANGLE:
      // Degrees in 16.16 fixed point, where 65536 is one degree: 45 would become 2949120.
      def.u.ad.value = static_cast<PF_Fixed>(row->dephault * 65536.0f);
      def.u.ad.dephault = def.u.ad.value;
      break;
    case PF_Param_POINT:
      // Percent in 16.16 fixed point, not pixels: 50 becomes 3276800. The host works out the
      // position from the layer's size.
      def.u.td.x_dephault = static_cast<PF_Fixed>(row->dephault * 65536.0f);
      def.u.td.y_dephault = static_cast<PF_Fixed>(row->dephaultY * 65536.0f);
      def.u.td.x_value = def.u.td.x_dephault;
      def.u.td.y_value = def.u.td.y_dephault;
      // Lets the point be placed outside the layer.
      def.u.td.restrict_bounds = 0;
      break;
    case PF_Param_LAYER:
      def.u.ld.dephault = 0;  // no layer chosen
      break;
    default:
      break;
  }

  // Invisible group starts, angles, checkboxes, points, layers and colours start collapsed;
  // invisible sliders and popups keep their flags.
  if (invisible && row->type != PF_Param_FLOAT_SLIDER && row->type != PF_Param_POPUP) {
    // Added with |= so the row's own flags survive. Group ends returned earlier, so they carry
    // neither this flag nor PF_PUI_INVISIBLE.
    def.flags |= PF_ParamFlag_START_COLLAPSED;
  }
  return PF_Err_NONE;
}

// Builds the definition on the stack and hands it to the host. As -1 appends, the order of the
// calls decides each parameter's index, so the caller has to add the ids in catalogue order or the
// indices will not match IndexOfParam.
PF_Err AddParam(PF_InData* in_data, ParamId paramId, const RenderSettings& chromeDefaults,
                const RenderSettings& metalDefaults, bool invisible) {
  PF_ParamDef def;
  const PF_Err built = BuildParamDef(paramId, chromeDefaults, metalDefaults, invisible, def);
  // A definition that could not be built is not passed on, so a bad id adds nothing to the host's
  // list.
  if (built != PF_Err_NONE) return built;
  if (!in_data || !in_data->inter.add_param) return PF_Err_BAD_CALLBACK_PARAM;
  return in_data->inter.add_param(in_data->effect_ref, -1, &def);
}

}  // namespace lustrovia
