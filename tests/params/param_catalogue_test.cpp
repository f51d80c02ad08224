// The parameter catalogue: ids and order, the table's own consistency, and the exact
// definitions of representative controls of every kind.
#include "params/param_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/settings/param_ids.h"
#include "render/settings/render_settings.h"

namespace lustrovia {
namespace {

// Covers the first visible control (53 at 74), the marker (82 at 73), the last index (145) and ids
// that equal their index. Ids outside 0 to 145 give -1, down to the smallest 32-bit value.
TEST(ParamIds, IndexOfParamCases) {
  struct Case {
    ParamId id;
    int32_t index;
  };
  const Case cases[] = {{53, 74}, {61, 145}, {0, 0},     {146, -1}, {-1, -1},
                        {82, 73}, {1, 1},    {129, 144}, {5, 80},   {INT32_MIN, -1}};
  for (const Case& c : cases) EXPECT_EQ(IndexOfParam(c.id), c.index) << "id " << c.id;
}

// As many distinct ids as there are parameters, with smallest 0 and largest kParamCount - 1, leave
// no room for a gap, so the order is a permutation. The loop then checks the inverse at each
// index.
TEST(ParamIds, OrderIsAPermutationAndTheInverseMatches) {
  std::set<ParamId> seen(ParamOrder.begin(), ParamOrder.end());
  EXPECT_EQ(seen.size(), static_cast<size_t>(kParamCount));
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), kParamCount - 1);
  for (int32_t i = 0; i < kParamCount; ++i) EXPECT_EQ(IndexOfParam(ParamOrder[i]), i);
}

TEST(ParamIds, ConcurrentLookupsAgree) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no thread makes the vector reallocate. Each thread writes
  // only its own element, which needs no lock, and the results are read after the joins.
  std::vector<int32_t> results(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &results] {
      int32_t sum = 0;
      for (ParamId id = 0; id < kParamCount; ++id) sum += IndexOfParam(id);
      results[t] = sum;
    });
  }
  for (std::thread& t : threads) t.join();
  // The indices are a permutation of 0 to 145, so their sum does not depend on the order: 146 x
  // 145 / 2 = 10585. A lookup that wrongly gave -1 would lower it.
  for (int32_t r : results) EXPECT_EQ(r, kParamCount * (kParamCount - 1) / 2);
}

// The table itself: one row per index in ParamOrder, ranges and defaults that make sense.
TEST(ParamCatalogue, RowsFollowTheOrderAndAreConsistent) {
  const auto rows = ParamCatalogue();
  // Index 0 has no row, so the table is one shorter than the parameter count and row i describes
  // index i + 1.
  ASSERT_EQ(rows.size(), static_cast<size_t>(kParamCount - 1));
  // Both looks have the same type, so swapping them in a BuildParamDef call would still compile.
  // The chrome set goes first.
  const RenderSettings metal = MetalDefaults();
  const RenderSettings chrome = ChromeDefaults();
  // Counts the groups open at the current row. It may not fall below zero on the way and has to be
  // back at zero after the last row.
  int depth = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ParamRow& row = rows[i];
    SCOPED_TRACE("index " + std::to_string(i + 1) + " id " + std::to_string(row.id));
    EXPECT_EQ(row.id, ParamOrder[i + 1]);
    // Compares addresses: the lookup has to return the table's own row, not an equal copy.
    EXPECT_EQ(FindParamRow(row.id), &row);
    if (row.type == PF_Param_GROUP_START) ++depth;
    if (row.type == PF_Param_GROUP_END) {
      EXPECT_GT(depth, 0) << "a group end without its start";
      --depth;
      EXPECT_STREQ(row.name, "");
    } else {
      EXPECT_GT(std::strlen(row.name), 0u);
    }
    PF_ParamDef def;
    ASSERT_EQ(BuildParamDef(row.id, chrome, metal, false, def), PF_Err_NONE);
    // The slider range has to lie inside the valid range, which is what typed values are held to.
    // The default is checked against the valid range only.
    if (row.type == PF_Param_FLOAT_SLIDER) {
      const PF_FloatSliderDef& s = def.u.fs_d;
      EXPECT_LE(s.valid_min, s.slider_min);
      EXPECT_GE(s.valid_max, s.slider_max);
      EXPECT_LT(s.slider_min, s.slider_max);
      EXPECT_GE(s.dephault, s.valid_min);
      EXPECT_LE(s.dephault, s.valid_max);
      EXPECT_EQ(s.value, static_cast<double>(s.dephault));
      EXPECT_GE(s.precision, 0);
      EXPECT_LE(s.precision, 2);
    }
    if (row.type == PF_Param_POPUP) {
      // Choices are separated by bars, so n bars make n + 1 entries. A separator line counts as an
      // entry too: "Prism Metal|(-|Prism Chrome" has two bars and three entries.
      const std::string choices = def.u.pd.u.namesptr;
      const auto bars = std::count(choices.begin(), choices.end(), '|');
      EXPECT_EQ(def.u.pd.num_choices, bars + 1) << choices;
      // Popup values count from 1, so 0 would select nothing.
      EXPECT_GE(def.u.pd.dephault, 1);
      EXPECT_LE(def.u.pd.dephault, def.u.pd.num_choices);
    }
  }
  EXPECT_EQ(depth, 0) << "every group is closed";
}

TEST(ParamCatalogue, NamesFitTheHostFieldOrAreCut) {
  // One legacy group name is longer than the host's 32-byte field and is stored cut to 31
  // bytes; every other name fits whole.
  for (const ParamRow& row : ParamCatalogue()) {
    PF_ParamDef def;
    ASSERT_EQ(BuildParamDef(row.id, ChromeDefaults(), MetalDefaults(), true, def), PF_Err_NONE);
    // Checked before the string comparisons below, which read up to the terminator.
    ASSERT_EQ(def.name[31], '\0') << row.id;
    // The expected text is exactly 31 bytes, with the space after "the" as the last one, and the
    // terminator fills byte 32.
    if (row.id == 72) {
      EXPECT_STREQ(def.name, "Background Mapping (set by the ");
    } else if (row.type != PF_Param_GROUP_END) {
      EXPECT_LT(std::strlen(row.name), 32u) << row.id;
      EXPECT_STREQ(def.name, row.name);
    }
  }
}

TEST(ParamCatalogue, IdsOutsideTheCatalogueAreRefused) {
  // Id 0 has a place in the order but no row, 146 is one past the last id, and the others lie well
  // outside.
  for (const ParamId id : {0, -1, 146, 1000}) {
    PF_ParamDef def;
    EXPECT_EQ(BuildParamDef(id, ChromeDefaults(), MetalDefaults(), false, def),
              PF_Err_BAD_CALLBACK_PARAM);
    // The null in_data shows that a refused id is turned back before the host is needed.
    EXPECT_EQ(AddParam(nullptr, id, ChromeDefaults(), MetalDefaults(), false),
              PF_Err_BAD_CALLBACK_PARAM);
  }
}

// Which controls open greyed out, which are supervised, which groups start closed; the
// invisible marking reaches every legacy control except group ends.
TEST(ParamCatalogue, UiAndParameterFlags) {
  // These sets are complete: the loop compares the flags in both directions, so a control that
  // gains or loses a flag has to be moved here as well.
  const std::set<ParamId> disabled = {121, 122, 124, 5, 125, 123, 127, 102, 57};
  const std::set<ParamId> supervised = {53, 120, 127, 101, 56};
  const std::set<ParamId> collapsedVisible = {119, 128};
  for (int32_t index = 1; index < kParamCount; ++index) {
    const ParamId id = ParamOrder[index];
    // Everything below index 74, where id 53 stands, is legacy. The caller passes this decision
    // in; BuildParamDef is told whether to mark the control invisible.
    const bool invisible = index < IndexOfParam(53);
    PF_ParamDef def;
    ASSERT_EQ(BuildParamDef(id, ChromeDefaults(), MetalDefaults(), invisible, def), PF_Err_NONE);
    SCOPED_TRACE("index " + std::to_string(index));
    // After Effects matches saved values to parameters by this id, so a control has to keep it
    // even if its index moves.
    EXPECT_EQ(def.uu.id, id);
    // Group ends keep both flag words at zero, even when the invisible marking was asked for, so
    // the checks below would not hold for them.
    if (def.param_type == PF_Param_GROUP_END) {
      EXPECT_EQ(def.ui_flags, 0);
      EXPECT_EQ(def.flags, 0);
      continue;
    }
    EXPECT_EQ((def.ui_flags & PF_PUI_INVISIBLE) != 0, invisible);
    EXPECT_EQ((def.ui_flags & PF_PUI_DISABLED) != 0, disabled.count(id) == 1);
    EXPECT_EQ((def.flags & PF_ParamFlag_SUPERVISE) != 0, supervised.count(id) == 1);
    // Float sliders and popups do not get the collapsed flag. Other legacy controls get it along
    // with the invisible marking, while of the visible ones only groups 119 and 128 do.
    const bool collapsible =
        def.param_type != PF_Param_FLOAT_SLIDER && def.param_type != PF_Param_POPUP;
    const bool collapsed = collapsedVisible.count(id) == 1 || (invisible && collapsible);
    EXPECT_EQ((def.flags & PF_ParamFlag_START_COLLAPSED) != 0, collapsed);
  }
}

// Exact definitions of representative controls, as the catalogue fixes them.
TEST(ParamCatalogue, FloatSliderDefinitions) {
  // Limits and defaults are floats, as in the host's slider definition, so the exact comparisons
  // below need no tolerance.
  struct Case {
    ParamId id;
    const char* name;
    float validMin, validMax, sliderMin, sliderMax, dephault;
    int16_t precision;
  };
  // In single precision 0.6 is slightly more than 0.6, so times 100 it gives about 60.0000024,
  // which rounds to the nearest float, 60.000004. Some names occur twice with different defaults,
  // such as Frost with 70 for id 99 and 100 for id 54, so the id tells them apart. Speed accepts a
  // typed 0 although its slider stops at 0.05.
  const Case cases[] = {
      {122, "Perspective (%)", 0, 100, 0, 100, 60.000004f, 0},  // 0.6 x 100 in single precision
      {121, "Depth (%)", 0, 60, 0, 30, 8, 1},
      {99, "Frost", 0, 150, 0, 150, 70, 0},
      {54, "Frost", 0, 150, 0, 150, 100, 0},
      {105, "Position (%)", -50, 150, 0, 100, 22, 1},
      {81, "Position (%)", -50, 150, 0, 100, 32, 1},
      {104, "Speed", 0, 10, 0.05f, 4, 1, 2},
      {59, "Speed", 0, 10, 0.05f, 4, 0.86f, 2},
      {111, "Ripple (%)", 0, 20, 0, 6, 3.6f, 1},
      {110, "Variation (%)", 0, 200, 0, 200, 144, 0},
      {106, "Bevel Width (%)", 0, 10, 1, 8, 1.9f, 2},
      {116, "Seed", 1, 9999, 1, 100, 1, 0},
      {117, "Loop (sec, 0 = off)", 0, 600, 0, 30, 4.1f, 2},
      {3, "Loop Duration (sec)", 0.1f, 600, 1, 20, 6.4f, 1},
      {71, "Refract V Y", -1000000, 1000000, -10000, 10000, 100, 2},
      {88, "Wave Length (% of width)", 10, 1000, 30, 300, 140, 0},
  };
  for (const Case& c : cases) {
    PF_ParamDef def;
    ASSERT_EQ(BuildParamDef(c.id, ChromeDefaults(), MetalDefaults(), false, def), PF_Err_NONE);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(def.param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_STREQ(def.name, c.name);
    EXPECT_EQ(def.u.fs_d.valid_min, c.validMin);
    EXPECT_EQ(def.u.fs_d.valid_max, c.validMax);
    EXPECT_EQ(def.u.fs_d.slider_min, c.sliderMin);
    EXPECT_EQ(def.u.fs_d.slider_max, c.sliderMax);
    EXPECT_EQ(def.u.fs_d.dephault, c.dephault);
    // The value is a double widened from the float default: for 0.86f that is about 0.86000001,
    // which would not equal the double 0.86.
    EXPECT_EQ(def.u.fs_d.value, static_cast<double>(c.dephault));
    EXPECT_EQ(def.u.fs_d.precision, c.precision);
    // No display flag is set, so the host adds no unit; the percent sign shown to the user is part
    // of the name.
    EXPECT_EQ(def.u.fs_d.display_flags, 0);
    EXPECT_EQ(def.u.fs_d.fs_flags, 0);
    EXPECT_EQ(def.u.fs_d.curve_tolerance, 0.0f);
  }
}

TEST(ParamCatalogue, PopupDefinitions) {
  struct Case {
    ParamId id;
    const char* name;
    const char* choices;
    int16_t count;
  };
  // The "(-" entry draws a separator line but takes a number, so Prism Chrome is choice 3 of
  // Style, not 2. The Debug View text is split across literals that the compiler joins, giving
  // "Prism only" as one of its nine choices.
  const Case cases[] = {
      {53, "Style", "Prism Metal|(-|Prism Chrome", 3},
      {127, "Follows", "Layer|Comp centre", 2},
      {101, "Light Color Mode", "Auto (from Glass Color)|Custom", 2},
      {56, "Light Color Mode", "Auto (from Glass Color)|Custom", 2},
      {92, "Direction", "Right to Left|Left to Right", 2},
      {61, "Shape Source", "Auto|Alpha|Alpha x Luminance (ignore dark strokes)", 3},
      {40, "Shape Source (legacy)", "Auto|Alpha|Alpha x Luminance (ignore dark strokes)", 3},
      {1, "Preset", "Apple Quorvantel|Chrome|Chrome Frosted|Chrome Graphite|Chrome Vivid Prism", 5},
      {62, "Debug View",
       "Final|Input Alpha|Output Alpha|Distance Field|Height|Normals|Environment only|Prism "
       "only|Glow only",
       9},
      {65, "Refract Mode", "Auto (layer below)|None|Custom", 3},
      {80, "Light", "Prism Beam|Wave", 2},
  };
  for (const Case& c : cases) {
    PF_ParamDef def;
    ASSERT_EQ(BuildParamDef(c.id, ChromeDefaults(), MetalDefaults(), false, def), PF_Err_NONE);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(def.param_type, PF_Param_POPUP);
    EXPECT_STREQ(def.name, c.name);
    EXPECT_STREQ(def.u.pd.u.namesptr, c.choices);
    EXPECT_EQ(def.u.pd.num_choices, c.count);
    // Each of these popups opens on its first entry, which is number 1.
    EXPECT_EQ(def.u.pd.dephault, 1);
    EXPECT_EQ(def.u.pd.value, 1);
  }
}

TEST(ParamCatalogue, ColourCheckboxAnglePointAndLayerDefinitions) {
  struct ColorCase {
    ParamId id;
    A_u_char r, g, b;
  };
  // Glass Color comes from each look's set (191 and 238 grey), Light Color from both sets.
  const ColorCase colors[] = {{100, 191, 191, 191},
                              {55, 238, 238, 238},
                              {102, 255, 158, 219},
                              {57, 255, 158, 219},
                              {19, 255, 255, 255}};
  for (const ColorCase& c : colors) {
    PF_ParamDef def;
    ASSERT_EQ(BuildParamDef(c.id, ChromeDefaults(), MetalDefaults(), false, def), PF_Err_NONE);
    SCOPED_TRACE(c.id);
    EXPECT_EQ(def.param_type, PF_Param_COLOR);
    // The default and the current value are separate fields, and both have to be filled and opaque
    // for a new instance to show the right colour.
    for (const PF_Pixel& p : {def.u.cd.dephault, def.u.cd.value}) {
      EXPECT_EQ(p.alpha, 255);
      EXPECT_EQ(p.red, c.r);
      EXPECT_EQ(p.green, c.g);
      EXPECT_EQ(p.blue, c.b);
    }
  }

  // One definition is rebuilt for each control below. Its u member is a union, so the type decides
  // which part of it may be read.
  PF_ParamDef def;
  ASSERT_EQ(BuildParamDef(120, ChromeDefaults(), MetalDefaults(), false, def), PF_Err_NONE);
  EXPECT_EQ(def.param_type, PF_Param_CHECKBOX);
  EXPECT_STREQ(def.name, "3D Effect");
  EXPECT_STREQ(def.u.bd.u.nameptr, "On (not real 3D)");
  EXPECT_EQ(def.u.bd.dephault, 0);
  EXPECT_EQ(def.u.bd.value, 0);
  ASSERT_EQ(BuildParamDef(33, ChromeDefaults(), MetalDefaults(), true, def), PF_Err_NONE);
  EXPECT_STREQ(def.u.bd.u.nameptr, "");

  ASSERT_EQ(BuildParamDef(123, ChromeDefaults(), MetalDefaults(), false, def), PF_Err_NONE);
  EXPECT_EQ(def.param_type, PF_Param_POINT);
  EXPECT_STREQ(def.name, "Vanishing Point");
  // Point defaults are percentages of the layer in 16.16 fixed point: 0x32 is 50, so 0x320000 is
  // 50 % and the point starts at the centre.
  EXPECT_EQ(def.u.td.x_dephault, 0x320000);
  EXPECT_EQ(def.u.td.y_dephault, 0x320000);
  // Zero leaves the point free to be placed outside the layer.
  EXPECT_EQ(def.u.td.restrict_bounds, 0);

  // Ids 5, 6 and 42 are the angles that the stream update checks for being hidden; 82 is its
  // marker at index 73.
  for (const ParamId angle : {5, 6, 42, 82}) {
    ASSERT_EQ(BuildParamDef(angle, ChromeDefaults(), MetalDefaults(), false, def), PF_Err_NONE);
    EXPECT_EQ(def.param_type, PF_Param_ANGLE);
    EXPECT_EQ(def.u.ad.dephault, 0);
  }

  ASSERT_EQ(BuildParamDef(64, ChromeDefaults(), MetalDefaults(), true, def), PF_Err_NONE);
  EXPECT_EQ(def.param_type, PF_Param_LAYER);
  EXPECT_STREQ(def.name, "Background Layer");
  // Zero means no layer is chosen at first.
  EXPECT_EQ(def.u.ld.dephault, 0);
}

TEST(ParamCatalogue, GroupsAndTheirNames) {
  struct Case {
    ParamId start;
    const char* name;
  };
  const Case cases[] = {{119, "3D Effect"},    {98, "Prism Metal"},
                        {128, "Prism Chrome"}, {130, "Color"},
                        {140, "Light"},        {142, "Surface"},
                        {144, "Motion"},       {41, "Lustrovia Light (legacy)"}};
  for (const Case& c : cases) {
    PF_ParamDef def;
    ASSERT_EQ(BuildParamDef(c.start, ChromeDefaults(), MetalDefaults(), false, def), PF_Err_NONE);
    EXPECT_EQ(def.param_type, PF_Param_GROUP_START);
    EXPECT_STREQ(def.name, c.name);
  }
  PF_ParamDef end;
  ASSERT_EQ(BuildParamDef(129, ChromeDefaults(), MetalDefaults(), false, end), PF_Err_NONE);
  EXPECT_EQ(end.param_type, PF_Param_GROUP_END);
  // A group end is a parameter in its own right and carries its own id.
  EXPECT_EQ(end.uu.id, 129);
  EXPECT_STREQ(end.name, "");
}

// AddParam appends through the host's add_param with index -1 and returns its error.
struct AddProbe {
  // Holds copies, so the definitions can be examined after AddParam has returned.
  std::vector<PF_ParamDef> added;
  std::vector<PF_ParamIndex> indices;
  PF_Err answer = PF_Err_NONE;
};
// The host callback is a plain function pointer with no context argument, so the probe is reached
// through this global. It has to point to a live probe whenever ProbeAdd may run.
AddProbe* gProbe = nullptr;
PF_Err ProbeAdd(PF_ProgPtr, PF_ParamIndex index, PF_ParamDefPtr def) {
  gProbe->indices.push_back(index);
  gProbe->added.push_back(*def);
  // Records first and answers afterwards, so a call that is made to fail still shows up in the
  // lists.
  return gProbe->answer;
}

TEST(ParamCatalogue, AddParamHandsTheDefinitionToTheHost) {
  AddProbe probe;
  gProbe = &probe;
  PF_InData in{};
  in.inter.add_param = &ProbeAdd;
  EXPECT_EQ(AddParam(&in, 53, ChromeDefaults(), MetalDefaults(), false), PF_Err_NONE);
  // From here the callback refuses: the second call returns that same error, yet both definitions
  // are recorded.
  probe.answer = PF_Err_OUT_OF_MEMORY;
  EXPECT_EQ(AddParam(&in, 61, ChromeDefaults(), MetalDefaults(), false), PF_Err_OUT_OF_MEMORY);
  ASSERT_EQ(probe.added.size(), 2u);
  EXPECT_EQ(probe.indices[0], -1);
  EXPECT_EQ(probe.added[0].uu.id, 53);
  EXPECT_EQ(probe.added[1].uu.id, 61);
  // Without a host callback AddParam reports an error instead of calling through null.
  in.inter.add_param = nullptr;
  EXPECT_EQ(AddParam(&in, 53, ChromeDefaults(), MetalDefaults(), false), PF_Err_BAD_CALLBACK_PARAM);
  // The probe is a local of this test, so the global must not keep its address.
  gProbe = nullptr;
}

}  // namespace
}  // namespace lustrovia
