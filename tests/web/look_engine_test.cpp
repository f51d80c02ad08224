// The page's engine against the effect: the same layer and control values rendered through the
// loaded module (parameter set-up, smart pre-render, smart render at 32 bits) and through the
// engine must give the same result rectangle and the same pixels, bit for bit; and the text the
// page sends its engine reads as the catalogue's controls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "params/param_catalogue.h"
#include "render/core/parallel_rows.h"
#include "render/settings/param_ids.h"
#include "web/engine/look_engine.h"
#include "web/engine/row_threads.h"

namespace lustrovia {
namespace {

#ifndef LUSTROVIA_MODULE_PATH
#error "the module's path comes from the build"
#endif

// A 56 x 28 capsule of warm colour with soft edges, as straight 8-bit RGBA, at 1/downsample.
std::vector<uint8_t> Capsule(int32_t downsample, int32_t& width, int32_t& height) {
  // Rounds up, so a partly covered last column or row is kept: 56 x 28 becomes 28 x 14 at
  // downsample 2, and would be 19 x 10 at 3.
  width = (56 + downsample - 1) / downsample;
  height = (28 + downsample - 1) / downsample;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The pixel's centre in full-size coordinates, so each resolution samples the same shape:
      // column 0 lies at 0.5 at full size and at 1.0 at half.
      const float px = (x + 0.5f) * downsample, py = (y + 0.5f) * downsample;
      // The nearest point on the capsule's axis, which runs from x = 16 to 40 at y = 14. The
      // distance to it gives straight sides and round ends.
      const float cx = std::fmin(std::fmax(px, 16.0f), 40.0f);
      const float d = std::hypot(px - cx, py - 14.0f);
      // A radius of 10 with a ramp one pixel wide: alpha is 1 up to distance 9.5, 0.5 at 10 and 0
      // from 10.5.
      const float a = std::fmin(std::fmax(10.5f - d, 0.0f), 1.0f);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = 250;
      // Green rises along the row, so a shifted or mirrored result would show. The last column
      // reaches 120 + 55 * 2 = 230, still within a byte.
      p[1] = static_cast<uint8_t>(120 + x * 2);
      p[2] = 40;
      p[3] = static_cast<uint8_t>(std::lround(a * 255.0f));
    }
  }
  return rgba;
}

// The value as the minimal host stores it for a control of the catalogue.
host::ParamValue HostValue(ParamId id, const ControlValue& v) {
  // The row is used unchecked, so the id must be in the catalogue.
  switch (FindParamRow(id)->type) {
    case PF_Param_POPUP:
    case PF_Param_CHECKBOX: return host::ParamValue::Number(v.choice);
    case PF_Param_COLOR: {
      host::ParamValue value;
      // PF_Pixel takes alpha first.
      value.color = PF_Pixel{v.color.alpha, v.color.red, v.color.green, v.color.blue};
      return value;
    }
    case PF_Param_POINT: return host::ParamValue::Point(v.x, v.y);
    default: return host::ParamValue::Number(v.number);
  }
}

struct Case {
  const char* name;
  const char* controls;
  // In seconds; the module gets it converted to units of 1/24000.
  double time;
  int32_t downsample;
};

// Controls are id=value pairs parted by semicolons, and those not named keep their defaults. The
// first case names none, so it compares the defaults of both sides.
const Case kCases[] = {
    {"metal by default", "", 0.5, 1},
    {"chrome, frosted, custom light", "53=3;54=120;56=2;57=40A0FF;59=2.5", 1.2, 1},
    {"metal 3D, deep, point moved", "120=1;121=30;123=20,6;5=35", 2.25, 1},
    {"chrome 3D at half resolution", "53=3;120=1;121=20;124=150", 0.75, 2},
};

TEST(LookEngine, RendersTheModulesFrame) {
  host::MinimalHost host;
  std::string error;
  ASSERT_TRUE(host.LoadModule(LUSTROVIA_MODULE_PATH, &error)) << error;
  // Loading and global set-up happen once; every case then makes its own instance, so no control
  // value carries over to the next.
  host.GlobalSetup();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> layer = Capsule(c.downsample, width, height);
    web::FrameRequest request;
    request.controls = web::ParseControlValues(c.controls);
    request.timeSeconds = c.time;
    request.downsample = c.downsample;
    // The layer's size stays at full resolution while the input shrinks: at downsample 2 the input
    // is 28 x 14 but the layer is still 56 x 28.
    request.layerWidth = 56;
    request.layerHeight = 28;
    // The request holds a bare pointer into the layer's bytes, so the layer must outlive both
    // renders.
    request.input = {width, height, layer.data()};
    const web::LookFrame page = web::RenderLook(request, nullptr);
    // The page's worker threads change nothing in the frame.
    const PF_Iterate8Suite1* threads = web::StartRowThreads(3);
    const web::LookFrame threaded = web::RenderLook(request, threads);
    EXPECT_EQ(HostThreadsSeen(threads), 3) << "the row jobs ran on the three threads";
    // Puts the count back to one before the module renders and the next case begins.
    web::StartRowThreads(1);
    EXPECT_TRUE(threaded.rgba == page.rgba);

    host::EffectInstance& instance = host.NewInstance(56, 28);
    // Has to come before the values are set, since it is what gives the instance its parameters.
    ASSERT_EQ(instance.ParamsSetup().err, PF_Err_NONE);
    for (const auto& [id, value] : request.controls)
      ASSERT_TRUE(instance.params().SetValueById(id, HostValue(id, value))) << id;
    host::World input(width, height, host::PixelDepth::k32);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = &layer[(static_cast<size_t>(y) * width + x) * 4];
        // Alpha moves from last to first and bytes become 0..1; the colour stays straight, not
        // multiplied by alpha.
        input.Set(x, y, PF_PixelFloat{p[3] / 255.0f, p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f});
      }
    }
    host::FrameRequest frame;
    frame.input = &input;
    frame.bitDepth = 32;
    frame.timeScale = 24000;
    // The times in the table fall on whole units, so rounding loses nothing: 1.2 s is 28800 and
    // 2.25 s is 54000.
    frame.currentTime = static_cast<A_long>(std::lround(c.time * 24000));
    frame.downsampleX = frame.downsampleY = PF_RationalScale{1, static_cast<A_u_long>(c.downsample)};
    const host::FrameResult module = instance.RenderFrame(frame);
    ASSERT_EQ(module.err, PF_Err_NONE);

    // Position and size are asserted first because the loops below read both images with the
    // page's width and height.
    ASSERT_EQ(page.left, module.offset.h);
    ASSERT_EQ(page.top, module.offset.v);
    ASSERT_EQ(page.width, module.output.width());
    ASSERT_EQ(page.height, module.output.height());
    int32_t differing = 0, covered = 0;
    for (int32_t y = 0; y < page.height; ++y) {
      for (int32_t x = 0; x < page.width; ++x) {
        // The module's colour is straight and the page's is already premultiplied, so the module's
        // is multiplied by its alpha before comparing.
        const PF_PixelFloat m = module.output.Get(x, y);
        const float* p = &page.rgba[(static_cast<size_t>(y) * page.width + x) * 4];
        // Both premultiplied the same way: equal floats, not nearly equal ones.
        differing += p[0] != m.red * m.alpha || p[1] != m.green * m.alpha ||
                     p[2] != m.blue * m.alpha || p[3] != m.alpha;
        // Guards against two empty frames, which would agree perfectly.
        covered += m.alpha > 0.5f;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(covered, 100) << "the frame shows the capsule";
  }
}

TEST(LookEngine, ReadsControlValuesAsTheCatalogueTypesThem) {
  const web::ControlValues v = web::ParseControlValues("53=3;54=80.5;57=40a0ff;123=12.5,-3;120=1");
  EXPECT_EQ(v.at(kParamStyle).choice, 3);
  EXPECT_EQ(v.at(kParamChromeFrost).number, 80.5);
  EXPECT_EQ(v.at(kParamChromeLightColor).color.blue, 0xFF);
  EXPECT_EQ(v.at(kParam3DVanishingPoint).y, -3.0);
  // The text comes back in order of id, so 120 moves ahead of 123, and hex digits come back in
  // capitals whatever case was read.
  EXPECT_EQ(web::ControlValuesText(v), "53=3;54=80.5;57=40A0FF;120=1;123=12.5,-3");
  struct Bad {
    const char* text;
    const char* why;
  };
  // Each text breaks one rule of the format, and the second member is only the message shown if
  // nothing is thrown.
  for (const Bad& b : {Bad{"999=1", "no such id"}, Bad{"119=1", "a group holds no value"},
                       Bad{"54=lots", "not a number"}, Bad{"53=1.5", "a popup takes a whole choice"},
                       Bad{"57=#40A0FF", "a colour is six hex digits"},
                       Bad{"123=4", "a point takes x,y"}, Bad{"54", "no value"}}) {
    EXPECT_THROW(web::ParseControlValues(b.text), std::invalid_argument) << b.why;
  }
}

TEST(LookEngine, GreysOutWhatTheEffectGreysOut) {
  struct Greyed {
    const char* controls;
    const char* disabled;
  };
  // The ids are compared as text, so their order counts as well as their presence.
  const std::string threeD = "121,122,124,5,125,123,127";
  // Setting 56 to 2 frees 57, and 101 to 2 frees 102. The lists end in a comma where the 3D ids
  // follow and have none where 120=1 leaves those out.
  for (const Greyed& g : {Greyed{"", "57,102,"}, Greyed{"56=2", "102,"},
                          Greyed{"101=2;120=1", "57"}, Greyed{"56=2;101=2;120=1", ""}}) {
    const std::string expected = std::string(g.disabled) +
                                 (std::string(g.controls).find("120=1") == std::string::npos
                                      ? threeD
                                      : "");
    // For "56=2" the list is "102," followed by the seven 3D ids; the last case leaves empty
    // brackets.
    EXPECT_EQ(web::DisabledControlsJson(web::ParseControlValues(g.controls)),
              "{\"disabled\":[" + expected + "]}")
        << g.controls;
  }
}

}  // namespace
}  // namespace lustrovia
