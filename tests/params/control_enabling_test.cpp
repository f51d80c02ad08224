// The enabling rules on plain control values, with no host.
#include "render/settings/control_enabling.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace lustrovia {
namespace {

// Choices by ParamId; a control missing from the map is missing.
ControlLookup Choices(const std::map<ParamId, int32_t>& choices) {
  // The map is captured by copy because the tests pass a temporary that is gone once Choices
  // returns. A captured reference would dangle.
  return [choices](ParamId id) -> std::optional<ControlValue> {
    const auto it = choices.find(id);
    if (it == choices.end()) return std::nullopt;
    ControlValue v;
    // Only the choice is filled in. The other fields keep their defaults, so these cases can't
    // exercise a rule that reads one of them.
    v.choice = it->second;
    return v;
  };
}

TEST(ControlEnabling, TheRulesAndTheSettingThatDisables) {
  constexpr int32_t kAuto = kLightColorFromGlass;
  constexpr int32_t kCustom = kLightColorCustom;
  struct Case {
    const char* name;
    ParamId control;
    std::map<ParamId, int32_t> values;
    std::optional<ControlEnabling> expected;
  };
  // An enabled control names no culprit, so disabledBy is expected to be kNoParam.
  const ControlEnabling enabled{true, kNoParam};
  const Case cases[] = {
      {"Chrome Light Color, custom", 57, {{56, kCustom}}, enabled},
      {"Chrome Light Color, from the glass", 57, {{56, kAuto}}, ControlEnabling{false, 56}},
      {"Chrome Light Color follows its own mode only",
       57,
       {{56, kAuto}, {101, kCustom}},
       ControlEnabling{false, 56}},
      {"Metal Light Color, custom", 102, {{101, kCustom}, {56, kAuto}}, enabled},
      {"Metal Light Color, from the glass", 102, {{101, kAuto}}, ControlEnabling{false, 101}},
      {"a Light Color without its mode is left as it is", 102, {{56, kCustom}}, std::nullopt},
      {"Depth, 3D on", 121, {{120, 1}}, enabled},
      {"Depth, 3D off", 121, {{120, 0}}, ControlEnabling{false, 120}},
      {"Depth, no 3D checkbox counts as off", 121, {}, ControlEnabling{false, 120}},
      {"any value but 0 is on", 127, {{120, -1}}, enabled},
      {"Frost: no rule", 99, {}, enabled},
      {"Style: no rule", 53, {{120, 0}, {56, kAuto}}, enabled},
      {"Glass Color is not a Light Color", 55, {{56, kAuto}}, enabled},
  };
  for (const Case& c : cases) {
    const std::optional<ControlEnabling> e = EnablingOf(c.control, Choices(c.values));
    // Presence is compared first and stops the test on a mismatch. Past the next line both
    // optionals hold a value, so c.expected can be dereferenced.
    ASSERT_EQ(e.has_value(), c.expected.has_value()) << c.name;
    if (!e) continue;
    EXPECT_EQ(e->enabled, c.expected->enabled) << c.name;
    EXPECT_EQ(e->disabledBy, c.expected->disabledBy) << c.name;
  }
}

TEST(ControlEnabling, EveryThreeDControlFollowsTheCheckbox) {
  // Vector equality also checks order, so reordering the rules fails here even if the same
  // controls are covered.
  const std::vector<ParamId> ruled(RuledControls().begin(), RuledControls().end());
  EXPECT_EQ(ruled, (std::vector<ParamId>{57, 102, 121, 122, 124, 5, 125, 123, 127}));
  for (const ParamId id : ruled) {
    // These two follow their own mode control, not the checkbox. The lookups below supply only
    // control 120, so EnablingOf would return no value for them and the ASSERT would fail.
    if (id == 57 || id == 102) continue;
    const std::optional<ControlEnabling> on = EnablingOf(id, Choices({{120, 1}}));
    const std::optional<ControlEnabling> off = EnablingOf(id, Choices({{120, 0}}));
    ASSERT_TRUE(on && off) << id;
    EXPECT_TRUE(on->enabled) << id;
    EXPECT_FALSE(off->enabled) << id;
    EXPECT_EQ(off->disabledBy, kParam3DEnable) << id;
  }
}

}  // namespace
}  // namespace lustrovia
