// The parameter store: definitions from add_param, values over time, check-out through the
// host's callback with staged failures, and saving values by ParamId.
#include <gtest/gtest.h>

#include <cstring>

#include "host/minimal_host.h"

namespace lustrovia::host {
namespace {

// Tests how the host keeps an effect's parameters: first the store by itself, then the same store
// reached through an effect's callbacks. Definitions go in by index with a fixed id, values are
// set or keyed over time, and a checkout turns the value at a given time into the units an effect
// reads. In the second half, gRead tells ReadingEffect which indices to check out and collects the
// answers, which the tests compare with the host's report. Saved values are matched by id, so they
// don't depend on the order of the controls.
PF_ParamDef FloatSlider(A_long id, const char* name, double value) {
  PF_ParamDef def{};
  def.uu.id = id;
  def.param_type = PF_Param_FLOAT_SLIDER;
  // Copies at most one character fewer than the field holds; the zeroed definition supplies the
  // terminator for a long name.
  std::strncpy(def.name, name, sizeof def.name - 1);
  def.u.fs_d.value = value;
  def.u.fs_d.dephault = static_cast<float>(value);
  return def;
}

// The number of choices is fixed at three, so the string must name three, separated by bars.
// Values count from 1.
PF_ParamDef Popup(A_long id, A_long value, const char* choices) {
  PF_ParamDef def{};
  def.uu.id = id;
  def.param_type = PF_Param_POPUP;
  def.u.pd.value = value;
  def.u.pd.dephault = static_cast<A_short>(value);
  def.u.pd.num_choices = 3;
  // Stores just the pointer, so the caller's text has to live until the store has made its copy.
  def.u.pd.u.namesptr = choices;
  return def;
}

// Leaves all but id and type at zero, for tests that set the value or the defaults themselves.
PF_ParamDef Typed(A_long id, PF_ParamType type) {
  PF_ParamDef def{};
  def.uu.id = id;
  def.param_type = type;
  return def;
}

TEST(ParamStore, AddedDefinitionsKeepOrderDefaultsAndTheirOwnStrings) {
  ParamStore store;
  // Needed for the point below, whose default is a percentage of the layer: 50 % of 200 and 25 %
  // of 100 give (100, 25).
  store.SetLayerSize(200, 100);
  ASSERT_EQ(store.Count(), 1);  // the input layer
  EXPECT_EQ(store.Definition(0).param_type, PF_Param_LAYER);
  // An array and not a literal, because the test overwrites it after the definition has been
  // added.
  char choices[] = "One|Two|Three";
  EXPECT_EQ(store.Add(FloatSlider(7, "Depth", 8.0)), 1);
  EXPECT_EQ(store.Add(Popup(9, 2, choices)), 2);
  PF_ParamDef point = Typed(11, PF_Param_POINT);
  // The percentage is in 16.16 fixed point, so 50 is shifted up by 16 bits.
  point.u.td.x_dephault = 50 << 16;  // percent of the layer
  point.u.td.y_dephault = 25 << 16;
  EXPECT_EQ(store.Add(point), 3);
  std::strcpy(choices, "XXXXXXXXXXXXX");  // the host copied the choices

  EXPECT_EQ(store.Count(), 4);
  // Ids and indices are separate numbers: id 9 was added second and sits at index 2, after the
  // input layer at 0.
  EXPECT_EQ(store.IndexOfId(9), 2);
  EXPECT_EQ(store.IndexOfId(12), -1);
  EXPECT_STREQ(store.Definition(1).name, "Depth");
  EXPECT_STREQ(store.Definition(2).u.pd.u.namesptr, "One|Two|Three");
  EXPECT_EQ(store.ValueAt(1, 0.0).number, 8.0);
  EXPECT_EQ(store.ValueAt(2, 0.0).number, 2.0);
  EXPECT_EQ(store.ValueAt(3, 0.0), ParamValue::Point(100.0, 25.0));
  EXPECT_EQ(store.Definition(9).param_type, 0);  // out of range: a zero definition
}

TEST(ParamStore, KeyframesHoldAndInterpolate) {
  ParamStore store;
  const PF_ParamIndex slider = store.Add(FloatSlider(1, "Speed", 1.0));
  const PF_ParamIndex popup = store.Add(Popup(2, 1, "a|b|c"));
  const PF_ParamIndex color = store.Add(Typed(3, PF_Param_COLOR));
  // The keys are added out of order, 2.0, 1.0, 3.0 and 2.5, so the lookups below work only if the
  // store sorts them by time.
  store.AddKeyframe(slider, {2.0, ParamValue::Number(30.0), Interpolation::kLinear});
  store.AddKeyframe(slider, {1.0, ParamValue::Number(10.0), Interpolation::kLinear});
  store.AddKeyframe(slider, {3.0, ParamValue::Number(0.0), Interpolation::kHold});
  store.AddKeyframe(slider, {2.5, ParamValue::Number(-4.0), Interpolation::kHold});
  // Marked linear on purpose: a value between two choices makes no sense for a popup, so the store
  // must hold it anyway.
  store.AddKeyframe(popup, {0.0, ParamValue::Number(1.0), Interpolation::kLinear});
  store.AddKeyframe(popup, {1.0, ParamValue::Number(3.0), Interpolation::kLinear});
  store.AddKeyframe(color, {0.0, ParamValue::Color({255, 0, 100, 200}), Interpolation::kLinear});
  store.AddKeyframe(color, {1.0, ParamValue::Color({255, 255, 200, 0}), Interpolation::kLinear});

  struct Case {
    const char* name;
    PF_ParamIndex index;
    double seconds;
    double expected;
  };
  // The key at the start of a segment decides how the segment runs. From 2.0 to 2.5 it is linear,
  // so 2.25 gives 30 - 34 * 0.5 = 13; from 2.5 the key holds, so 2.9 still gives -4. A quarter of
  // the way from 10 to 30 is 15.
  const Case cases[] = {
      {"before the first key", slider, 0.0, 10.0},
      {"on the first key", slider, 1.0, 10.0},
      {"a quarter into a linear segment", slider, 1.25, 15.0},
      {"on a middle key", slider, 2.0, 30.0},
      {"linear into a hold key", slider, 2.25, 30.0 + (-4.0 - 30.0) * 0.5},
      {"inside a hold segment", slider, 2.9, -4.0},
      {"after the last key", slider, 50.0, 0.0},
      {"popups hold", popup, 0.99, 1.0},
      {"popup on its key", popup, 1.0, 3.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(store.ValueAt(c.index, c.seconds).number, c.expected) << c.name;

  // Channels are blended one by one, in the order alpha, red, green, blue: green runs from 100 to
  // 200 and blue from 200 to 0.
  const PF_Pixel mid = store.ValueAt(color, 0.5).color;
  EXPECT_EQ(mid.red, 128);  // 127.5 rounds up
  EXPECT_EQ(mid.green, 150);
  EXPECT_EQ(mid.blue, 100);

  // Setting a value drops the keys.
  store.SetValue(slider, ParamValue::Number(5.0));
  EXPECT_TRUE(store.Track(slider).keys.empty());
  // With its keys still in place the slider would give 30 at this time.
  EXPECT_EQ(store.ValueAt(slider, 2.0).number, 5.0);
}

TEST(ParamStore, CheckedOutDefinitionsCarryHostUnits) {
  ParamStore store;
  const PF_ParamIndex slider = store.Add(FloatSlider(1, "Bloom", 102.0));
  const PF_ParamIndex angle = store.Add(Typed(2, PF_Param_ANGLE));
  const PF_ParamIndex point = store.Add(Typed(3, PF_Param_POINT));
  const PF_ParamIndex box = store.Add(Typed(4, PF_Param_CHECKBOX));
  store.SetValue(angle, ParamValue::Angle(90.0));
  store.SetValue(point, ParamValue::Point(12.5, -3.0));
  store.SetValue(box, ParamValue::Number(1.0));
  // The slider climbs by 10 per second, so the number read back shows which time the store worked
  // out from time and scale.
  store.AddKeyframe(slider, {0.0, ParamValue::Number(0.0), Interpolation::kLinear});
  store.AddKeyframe(slider, {10.0, ParamValue::Number(100.0), Interpolation::kLinear});

  // 300 / 100 = 3 s: a time scale of 100 is honoured.
  EXPECT_DOUBLE_EQ(store.CheckedOut(slider, 300, 100).u.fs_d.value, 30.0);
  // A scale of 0 must not be used as a divisor; the first key's value, 0, is expected instead.
  EXPECT_DOUBLE_EQ(store.CheckedOut(slider, 300, 0).u.fs_d.value, 0.0);  // no time scale: t = 0
  // Angles and points are handed out in 16.16 fixed point: 12.5 becomes 12 * 65536 plus half of
  // 65536, and negative coordinates keep their sign.
  EXPECT_EQ(store.CheckedOut(angle, 0, 30).u.ad.value, 90 * 65536);
  EXPECT_EQ(store.CheckedOut(point, 0, 30).u.td.x_value, 12 * 65536 + 32768);
  EXPECT_EQ(store.CheckedOut(point, 0, 30).u.td.y_value, -3 * 65536);
  EXPECT_EQ(store.CheckedOut(box, 0, 30).u.bd.value, 1);
}

TEST(ParamStore, SavedValuesReloadByIdIntoANewList) {
  ParamStore first;
  first.Add(FloatSlider(40, "A", 1.0));
  first.Add(FloatSlider(41, "B", 2.0));
  first.SetValueById(40, ParamValue::Number(9.5));
  first.AddKeyframeById(41, {1.0, ParamValue::Number(3.0), Interpolation::kHold});
  first.AddKeyframeById(41, {2.0, ParamValue::Number(4.0), Interpolation::kLinear});
  // The saved map is keyed by parameter id, which is why an entry for an unknown id 99 can be put
  // in beside the real ones.
  StoredValues saved = first.Save();
  saved[99] = ParamTrack{ParamValue::Number(77.0), {}};  // a control this list does not have

  // The new list has the controls in another order and lacks id 99.
  ParamStore second;
  // Id 41 now sits at index 1 and id 40 at index 2, so loading by position would swap the two
  // values.
  second.Add(FloatSlider(41, "B", 2.0));
  second.Add(FloatSlider(40, "A", 1.0));
  second.Load(saved);
  EXPECT_EQ(second.ValueAt(second.IndexOfId(40), 0.0).number, 9.5);
  // Compares the whole track, so the keys must survive along with the value.
  EXPECT_EQ(second.Track(second.IndexOfId(41)), first.Track(first.IndexOfId(41)));
  // The unknown control's value survives the next save, and reaches a control added later.
  EXPECT_EQ(second.Save().at(99).value.number, 77.0);
  // The saved 77 takes precedence over the new slider's own default of 0.
  const PF_ParamIndex late = second.Add(FloatSlider(99, "Late", 0.0));
  EXPECT_EQ(second.ValueAt(late, 0.0).number, 77.0);
}

// ----- Check-out through the host ------------------------------------------------------------

struct ReadPlan {
  std::vector<PF_ParamIndex> indices;
  // Gets one entry per planned read, while the check-in results and values grow only after a
  // successful checkout. The lists can therefore differ in length.
  std::vector<PF_Err> checkoutResults;
  std::vector<PF_Err> checkinResults;
  std::vector<double> values;
};
ReadPlan gRead;

// Checks out every planned index at the current time and checks it in again.
PF_Err ReadingEffect(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  for (PF_ParamIndex index : gRead.indices) {
    PF_ParamDef def{};
    const PF_Err err = in->inter.checkout_param(in->effect_ref, index, in->current_time,
                                                in->time_step, in->time_scale, &def);
    gRead.checkoutResults.push_back(err);
    // A refused checkout gave nothing to check in, so the loop goes on to the next index.
    if (err != PF_Err_NONE) continue;
    // Reads the float-slider member without looking at the type, so the values are meaningful for
    // sliders alone.
    gRead.values.push_back(def.u.fs_d.value);
    gRead.checkinResults.push_back(in->inter.checkin_param(in->effect_ref, &def));
  }
  return PF_Err_NONE;
}

// Adds three sliders through add_param.
PF_Err AddingEffect(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*,
                    void*) {
  // Adds ids 101 to 103 with the values 10, 20 and 30, and stops at the first refusal. An early
  // stop also skips the line that sets num_params.
  if (cmd != PF_Cmd_PARAMS_SETUP) return PF_Err_NONE;
  for (A_long id = 1; id <= 3; ++id) {
    PF_ParamDef def = FloatSlider(100 + id, "Slider", id * 10.0);
    if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
  }
  // The count includes the input layer: one plus three sliders.
  out->num_params = 4;
  return PF_Err_NONE;
}

TEST(ParamCheckout, ParamsSetupFillsTheStoreThroughAddParam) {
  MinimalHost host;
  host.UseEntryPoint(&AddingEffect);
  EffectInstance& instance = host.NewInstance(64, 32);
  CommandReport report = instance.ParamsSetup();
  EXPECT_EQ(report.err, PF_Err_NONE);
  EXPECT_EQ(report.outAfter.num_params, 4);
  ASSERT_EQ(instance.params().Count(), 4);
  EXPECT_EQ(instance.params().Definition(3).uu.id, 103);

  // A refused add ends set-up with the host's error; parameters before it stay.
  host.faults().Fail(HostCall::kAddParam, 2, PF_Err_OUT_OF_MEMORY);
  // Set-up starts the list again and doesn't add to the four already there. With the add at index
  // 2 refused, the input layer and the first slider remain, which makes two.
  report = instance.ParamsSetup();
  EXPECT_EQ(report.err, PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(instance.params().Count(), 2);
}

TEST(ParamCheckout, StagedFailuresHitTheChosenCall) {
  MinimalHost host;
  host.UseEntryPoint(&ReadingEffect);
  EffectInstance& instance = host.NewInstance(64, 32);
  // The sliders take indices 1 to 3, so 4 and -1 in the last row of the table are out of range.
  for (int i = 0; i < 3; ++i) instance.params().Add(FloatSlider(10 + i, "S", i + 0.5));
  instance.SetCurrentTime(60, 2, 30);

  struct Case {
    const char* name;
    HostCall call;
    // The parameter the fault applies to, with -1 matching whichever index is used.
    PF_ParamIndex index;
    // Counts matching calls from 1, and 0 makes each matching call fail. With index 1 and nth 2,
    // reading 1 three times fails just the second time.
    int32_t nth;
    std::vector<PF_ParamIndex> reads;
    std::vector<PF_Err> checkouts;
    // Holds results for successful checkouts only: reading 1, 2, 3, 2 with index 2 failing leaves
    // two check-ins.
    std::vector<PF_Err> checkins;
  };
  const PF_Err kE = PF_Err_INTERNAL_STRUCT_DAMAGED;
  const Case cases[] = {
      {"every check-out of index 2",
       HostCall::kCheckoutParam,
       2,
       0,
       {1, 2, 3, 2},
       {0, kE, 0, kE},
       {0, 0}},
      {"the second check-out of index 1",
       HostCall::kCheckoutParam,
       1,
       2,
       {1, 1, 1},
       {0, kE, 0},
       {0, 0}},
      {"any index, third call", HostCall::kCheckoutParam, -1, 3, {1, 2, 3}, {0, 0, kE}, {0, 0}},
      {"check-in of index 3", HostCall::kCheckinParam, 3, 0, {3, 1}, {0, 0}, {kE, 0}},
      {"index out of range", HostCall::kCheckoutParam, 99, 0, {4, -1}, {513, 513}, {}},
  };
  for (const Case& c : cases) {
    // Clearing drops the previous row's fault, so that a row meets only its own.
    host.faults().Clear();
    host.faults().Fail(c.call, c.index, kE, c.nth);
    gRead = ReadPlan{};
    gRead.indices = c.reads;
    // ReadingEffect ignores the command and its extra data, so any command would do to get it
    // called.
    const CommandReport report = instance.Send(PF_Cmd_SMART_PRE_RENDER, nullptr, false);
    EXPECT_EQ(gRead.checkoutResults, c.checkouts) << c.name;
    EXPECT_EQ(gRead.checkinResults, c.checkins) << c.name;
    // The report lists refused checkouts too. The size is asserted because the loop below indexes
    // both lists together.
    ASSERT_EQ(report.checkouts.size(), c.reads.size()) << c.name;
    for (size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(report.checkouts[i].index, c.reads[i]) << c.name;
      EXPECT_EQ(report.checkouts[i].what_time, 60) << c.name;
      EXPECT_EQ(report.checkouts[i].time_step, 2) << c.name;
      EXPECT_EQ(report.checkouts[i].time_scale, 30u) << c.name;
      EXPECT_EQ(report.checkouts[i].result, c.checkouts[i]) << c.name;
    }
    // A failed check-in still ends the checkout.
    EXPECT_EQ(report.paramsStillOut, 0) << c.name;
  }
}

TEST(ParamCheckout, ValuesFollowTheCurrentTime) {
  MinimalHost host;
  host.UseEntryPoint(&ReadingEffect);
  EffectInstance& instance = host.NewInstance(64, 32);
  const PF_ParamIndex index = instance.params().Add(FloatSlider(10, "S", 0.0));
  instance.params().AddKeyframe(index, {0.0, ParamValue::Number(0.0), Interpolation::kLinear});
  instance.params().AddKeyframe(index, {2.0, ParamValue::Number(4.0), Interpolation::kLinear});
  // One second lies halfway between the keys at 0 and 2 s, so the effect should read half of 4.
  instance.SetCurrentTime(30, 1, 30);  // 1 s
  gRead = ReadPlan{};
  gRead.indices = {index};
  instance.Send(PF_Cmd_SMART_PRE_RENDER, nullptr, false);
  ASSERT_EQ(gRead.values.size(), 1u);
  EXPECT_DOUBLE_EQ(gRead.values[0], 2.0);
}

// Keeps a definition checked out.
PF_Err ForgetfulEffect(PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, PF_LayerDef*, void*) {
  // Static, so the definition still exists after the effect has returned without checking it in.
  static PF_ParamDef def;
  in->inter.checkout_param(in->effect_ref, 1, 0, 1, 30, &def);
  return PF_Err_NONE;
}

TEST(ParamCheckout, ADefinitionLeftCheckedOutShows) {
  MinimalHost host;
  host.UseEntryPoint(&ForgetfulEffect);
  EffectInstance& instance = host.NewInstance(8, 8);
  instance.params().Add(FloatSlider(10, "S", 0.0));
  const CommandReport report = instance.Send(PF_Cmd_SMART_PRE_RENDER, nullptr, false);
  // The host notices the open checkout when the command ends, even though the effect itself
  // reported success.
  EXPECT_EQ(report.paramsStillOut, 1);
  EXPECT_FALSE(report.Balanced());
}

}  // namespace
}  // namespace lustrovia::host
