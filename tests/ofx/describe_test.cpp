// The plug-in as an OpenFX host reads it: its properties, contexts, clips and depths, and every
// control a user sees checked against the catalogue's own definitions (names, kinds, ranges,
// defaults, grouping, initial enabling), with the legacy controls and Follows not offered.
#include <cstdio>
#include <set>

#include "params/param_catalogue.h"
#include "tests/ofx/ofx_fixture.h"

namespace lustrovia::ofx_test {
namespace {

using host::ofx::Param;
using host::ofx::PropertySet;

TEST(OfxDescribe, PluginPropertiesContextsAndClips) {
  OfxBundle bundle;
  // Fatal on purpose: the lines below read the plug-in and its descriptor, which mean nothing if
  // the bundle did not yield exactly one plug-in.
  ASSERT_EQ(bundle.host.PluginCount(), 1);
  EXPECT_STREQ(bundle.host.plugin()->pluginIdentifier, "com.veld.lustrovia");
  const PropertySet& d = bundle.host.descriptor();
  EXPECT_EQ(d.String(api::kOfxPropLabel), "Lustrovia");
  EXPECT_EQ(d.String(api::kOfxImageEffectPluginPropGrouping), "Prism");
  // Whole vectors are compared, so order and count matter too: swapping the two contexts or adding
  // a third fails here.
  EXPECT_EQ(d.Strings(api::kOfxImageEffectPropSupportedContexts),
            (std::vector<std::string>{api::kOfxImageEffectContextFilter,
                                      api::kOfxImageEffectContextGeneral}));
  EXPECT_EQ(d.Strings(api::kOfxImageEffectPropSupportedPixelDepths),
            (std::vector<std::string>{api::kOfxBitDepthByte, api::kOfxBitDepthShort,
                                      api::kOfxBitDepthFloat}));
  EXPECT_EQ(d.String(api::kOfxImageEffectPluginRenderThreadSafety), api::kOfxImageEffectRenderFullySafe);
  EXPECT_EQ(d.Int(api::kOfxImageEffectPropSupportsMultiResolution), 1);
  EXPECT_EQ(d.Int(api::kOfxImageEffectPropSupportsTiles), 0);
  // Only a fragment is searched for, so the rest of the description can be reworded without
  // touching this test.
  EXPECT_NE(d.String(api::kOfxPropPluginDescription).find("comp centre"), std::string::npos);
  for (const char* context : {api::kOfxImageEffectContextFilter, api::kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    const host::ofx::Effect* effect = bundle.host.ContextDescriptor(context);
    ASSERT_NE(effect, nullptr);
    // Both assertions guard what follows: the effect pointer is dereferenced here, and clips 0 and
    // 1 are indexed next. The order of the clips is part of the check.
    ASSERT_EQ(effect->clips.size(), 2u);
    EXPECT_EQ(effect->clips[0]->name, "Source");
    EXPECT_EQ(effect->clips[1]->name, "Output");
    for (const auto& clip : effect->clips)
      EXPECT_EQ(clip->props.Strings(api::kOfxImageEffectPropSupportedComponents),
                (std::vector<std::string>{api::kOfxImageComponentRGBA}));
  }
}

// Several catalogue kinds fall to the default: float sliders and angles are both OpenFX doubles,
// and ExpectSameControl tells an angle apart by its double type. Group ends never get here,
// because the catalogue walk consumes them first.
const char* ExpectedType(PF_ParamType type) {
  switch (type) {
    case PF_Param_GROUP_START: return api::kOfxParamTypeGroup;
    case PF_Param_POPUP: return api::kOfxParamTypeChoice;
    case PF_Param_CHECKBOX: return api::kOfxParamTypeBoolean;
    case PF_Param_COLOR: return api::kOfxParamTypeRGB;
    case PF_Param_POINT: return api::kOfxParamTypeDouble2D;
    default: return api::kOfxParamTypeDouble;
  }
}

// A catalogue choice string's entries ("a|b|c"), in order.
std::vector<std::string> Split(const char* choices) {
  std::vector<std::string> out;
  const std::string all = choices;
  size_t start = 0;
  // The condition assigns bar before anything reads it. For "a|b|c" the bars are at 1 and 3, so
  // the loop pushes "a" and "b" and leaves start at 4.
  for (size_t bar; (bar = all.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(all.substr(start, bar - start));
  // The tail has no bar after it, so it is added here. A string without bars comes back as one
  // entry, which keeps the result from ever being empty.
  out.push_back(all.substr(start));
  return out;
}

// One described parameter against the definition parameter set-up builds for its ParamId.
void ExpectSameControl(const Param& p, const PF_ParamDef& def, const std::string& group) {
  SCOPED_TRACE(def.name);
  const PropertySet& q = p.props;
  EXPECT_EQ(q.String(api::kOfxPropLabel), def.name);
  EXPECT_EQ(p.type, ExpectedType(def.param_type));
  // The two sides have opposite senses: the catalogue flags a disabled control, while OpenFX marks
  // an enabled one.
  EXPECT_EQ(q.Int(api::kOfxParamPropEnabled, 0, 1), (def.ui_flags & PF_PUI_DISABLED) ? 0 : 1);
  EXPECT_EQ(q.String(api::kOfxParamPropParent), group);
  switch (def.param_type) {
    case PF_Param_FLOAT_SLIDER:
      EXPECT_EQ(q.Double(api::kOfxParamPropDefault), def.u.fs_d.value);
      // The valid range limits the value itself and pairs with Min and Max; the slider range is
      // only what the slider spans and pairs with DisplayMin and DisplayMax.
      EXPECT_EQ(q.Double(api::kOfxParamPropMin), def.u.fs_d.valid_min);
      EXPECT_EQ(q.Double(api::kOfxParamPropMax), def.u.fs_d.valid_max);
      EXPECT_EQ(q.Double(api::kOfxParamPropDisplayMin), def.u.fs_d.slider_min);
      EXPECT_EQ(q.Double(api::kOfxParamPropDisplayMax), def.u.fs_d.slider_max);
      EXPECT_EQ(q.Int(api::kOfxParamPropDigits), def.u.fs_d.precision);
      break;
    case PF_Param_POPUP: {
      // The catalogue's entries without its separator lines ("(-"), which OpenFX lacks.
      const std::vector<std::string> all = Split(def.u.pd.u.namesptr);
      std::vector<std::string> entries;
      for (const std::string& e : all)
        if (e != "(-") entries.push_back(e);
      EXPECT_EQ(q.Strings(api::kOfxParamPropChoiceOption), entries);
      // The default entry names the catalogue's default choice.
      const int entry = q.Int(api::kOfxParamPropDefault);
      ASSERT_LT(entry, static_cast<int>(entries.size()));
      // Compared by name because the numbers differ: the catalogue counts from 1 and includes
      // separators, OpenFX counts from 0 without them. For "a|(-|b" with value 3, all[2] is "b",
      // and the described default must be 1.
      EXPECT_EQ(entries[entry], all[def.u.pd.value - 1]);
      break;
    }
    case PF_Param_CHECKBOX:
      EXPECT_EQ(q.Int(api::kOfxParamPropDefault), def.u.bd.value);
      break;
    case PF_Param_ANGLE:
      EXPECT_EQ(q.String(api::kOfxParamPropDoubleType), api::kOfxParamDoubleTypeAngle);
      // Angles are 16.16 fixed-point degrees, so 90 degrees is stored as 5898240. Dividing by a
      // power of two is exact in a double, which lets the test ask for equality.
      EXPECT_EQ(q.Double(api::kOfxParamPropDefault), def.u.ad.value / 65536.0);
      break;
    case PF_Param_COLOR:
      // Catalogue channels run from 0 to 255 and OpenFX ones from 0 to 1, so a described 1.0
      // matches 255.
      EXPECT_EQ(q.Double(api::kOfxParamPropDefault, 0) * 255.0, def.u.cd.value.red);
      EXPECT_EQ(q.Double(api::kOfxParamPropDefault, 1) * 255.0, def.u.cd.value.green);
      EXPECT_EQ(q.Double(api::kOfxParamPropDefault, 2) * 255.0, def.u.cd.value.blue);
      break;
    case PF_Param_POINT:
      EXPECT_EQ(q.String(api::kOfxParamPropDoubleType), api::kOfxParamDoubleTypeXYAbsolute);
      EXPECT_EQ(q.String(api::kOfxParamPropDefaultCoordinateSystem), api::kOfxParamCoordinatesNormalised);
      // Point defaults are fixed-point percentages, while the described ones are fractions:
      // 3276800 is 50 percent and matches 0.5.
      EXPECT_EQ(q.Double(api::kOfxParamPropDefault, 0) * 100.0, def.u.td.x_value / 65536.0);
      EXPECT_EQ(q.Double(api::kOfxParamPropDefault, 1) * 100.0, def.u.td.y_value / 65536.0);
      break;
    case PF_Param_GROUP_START:
      EXPECT_EQ(q.Int(api::kOfxParamPropGroupOpen), (def.flags & PF_ParamFlag_START_COLLAPSED) ? 0 : 1);
      break;
    default:
      // ExpectedType answers double for a kind it does not know, so a new kind could pass the type
      // check; this makes it fail until it gets a case of its own.
      ADD_FAILURE() << "a control kind the face does not offer";
  }
}

// Walks the catalogue from the Style on beside the described parameters: the same controls in
// the same order, each inside the group the catalogue puts it in; then the face's own Colour
// Values choice, and nothing else.
TEST(OfxDescribe, EveryVisibleControlMatchesTheCatalogue) {
  OfxBundle bundle;
  const RenderSettings chrome = ChromeDefaults();
  const RenderSettings metal = MetalDefaults();
  for (const char* context : {api::kOfxImageEffectContextFilter, api::kOfxImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    const auto& params = bundle.host.ContextDescriptor(context)->params.params;
    std::vector<std::string> groups;  // OpenFX names of the open groups
    std::set<std::string> names;
    // Position in the described list. It moves only when a catalogue entry has a described
    // counterpart, so skipped entries do not shift the pairing.
    size_t next = 0;
    int offered = 0;
    for (int32_t index = IndexOfParam(kParamStyle); index < kParamCount; ++index) {
      const ParamId id = ParamOrder[index];
      // Cleared for each entry, so no field of the previous definition can leak into this one.
      PF_ParamDef def{};
      ASSERT_EQ(BuildParamDef(id, chrome, metal, false, def), PF_Err_NONE);
      // OpenFX has no group end; a control names its parent instead. The end closes the innermost
      // group and uses up no described parameter.
      if (def.param_type == PF_Param_GROUP_END) {
        ASSERT_FALSE(groups.empty());
        groups.pop_back();
        continue;
      }
      if (id == kParam3DFollows) continue;  // no layer or comp centre to follow
      ASSERT_LT(next, params.size());
      const Param& p = *params[next++];
      ExpectSameControl(p, def, groups.empty() ? "" : groups.back());
      // Names must be unique because a parameter's parent is given by name.
      EXPECT_TRUE(names.insert(p.name).second) << "two parameters named " << p.name;
      // Pushed after the comparison, so a group is checked against the group around it and not
      // against itself.
      if (def.param_type == PF_Param_GROUP_START) groups.push_back(p.name);
      ++offered;
    }
    // A fixed total notices a control that vanishes from the catalogue and the description
    // together, which the pairwise walk cannot.
    EXPECT_EQ(offered, 60);  // the 72 visible entries without their 11 group ends and Follows
    // One parameter must be left over, so the list holds 61: the 60 matched above and the one
    // checked below.
    ASSERT_EQ(params.size(), next + 1);
    EXPECT_EQ(params[next]->name, api::kColourValuesName);
    EXPECT_EQ(params[next]->props.Strings(api::kOfxParamPropChoiceOption).size(), 3u);
    EXPECT_EQ(params[next]->props.Int(api::kOfxParamPropDefault), 0);  // Auto
  }
}

// Prints the description as the host reads it (controls, contexts, depths, thread safety).
TEST(OfxDescribe, PrintsTheDescription) {
  OfxBundle bundle;
  const PropertySet& d = bundle.host.descriptor();
  // The strings returned by value live until the whole printf statement ends, so their c_str
  // pointers stay valid while it prints.
  std::printf("plug-in %s \"%s\" in \"%s\"\n", bundle.host.plugin()->pluginIdentifier,
              d.String(api::kOfxPropLabel).c_str(), d.String(api::kOfxImageEffectPluginPropGrouping).c_str());
  std::printf("  %s\n", d.String(api::kOfxPropPluginDescription).c_str());
  for (const auto& n : {api::kOfxImageEffectPropSupportedContexts, api::kOfxImageEffectPropSupportedPixelDepths}) {
    std::printf("  %s:", n);
    for (const std::string& v : d.Strings(n)) std::printf(" %s", v.c_str());
    std::printf("\n");
  }
  std::printf("  thread safety: %s, multi-resolution %d, tiles %d\n",
              d.String(api::kOfxImageEffectPluginRenderThreadSafety).c_str(),
              d.Int(api::kOfxImageEffectPropSupportsMultiResolution),
              d.Int(api::kOfxImageEffectPropSupportsTiles));
  const host::ofx::Effect* filter = bundle.host.ContextDescriptor(api::kOfxImageEffectContextFilter);
  for (const auto& clip : filter->clips) std::printf("  clip %s\n", clip->name.c_str());
  for (const auto& p : filter->params.params) {
    const PropertySet& q = p->props;
    std::string parent = q.String(api::kOfxParamPropParent);
    // Adding 12 skips the "OfxParamType" prefix, so "OfxParamTypeDouble" prints as "Double".
    std::printf("  %-34s %-22s %-20s", p->name.c_str(), p->type.c_str() + 12,
                ("\"" + q.String(api::kOfxPropLabel) + "\"").c_str());
    // Angles take this branch too, since their type is also double. Groups, colours and points
    // match neither branch and print no default.
    if (p->type == api::kOfxParamTypeDouble)
      std::printf(" %g..%g (%g..%g) default %g", q.Double(api::kOfxParamPropMin, 0, 0), q.Double(api::kOfxParamPropMax, 0, 0),
                  q.Double(api::kOfxParamPropDisplayMin, 0, 0), q.Double(api::kOfxParamPropDisplayMax, 0, 0),
                  q.Double(api::kOfxParamPropDefault));
    else if (p->type == api::kOfxParamTypeChoice || p->type == api::kOfxParamTypeBoolean)
      std::printf(" default %d", q.Int(api::kOfxParamPropDefault));
    if (!q.Int(api::kOfxParamPropEnabled, 0, 1)) std::printf(" [disabled]");
    if (!parent.empty()) std::printf(" in %s", parent.c_str());
    std::printf("\n");
  }
  // The one check of this test: the filter context had parameters to print.
  EXPECT_FALSE(filter->params.params.empty());
}

}  // namespace
}  // namespace lustrovia::ofx_test
