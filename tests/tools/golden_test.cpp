// One render per host depth through the module, compared with golden images in
// tests/tools/golden/. The layer is a committed PNG of the text "Lv", so that the goldens depend
// on the effect alone. Regenerate them only on purpose, and look at them before committing:
//   build/tests/tools/test_tools --gtest_also_run_disabled_tests
//       --gtest_filter=CliGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/premultiplied.h"
#include "test_files.h"
#include "tools/cli.h"
#include "tools/image_io.h"
#include "tools/text_layer.h"

namespace lustrovia::cli {
namespace {

std::string GoldenPath(const std::string& name) {
  const std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/')) + "/golden/" + name;
}

struct Golden {
  const char* file;
  std::vector<std::string> options;
  // The tolerance of a build with the scalar reference maths, within 5e-6 premultiplied of the
  // vector maths that rendered the goldens: that in float, one host step of colour and alpha
  // (two premultiplied) at 8 and 16 bits.
  double scalarMaths;
};

const Golden kGoldens[] = {
    {"lv_metal_8.png", {"--bits", "8", "--style", "metal"}, 2.0 / 255.0},
    {"lv_chrome_16.png", {"--bits", "16", "--style", "chrome"}, 2.0 / 32768.0},
    {"lv_metal_3d_32.exr", {"--bits", "32", "--style", "metal", "--set", "3D Effect=on"}, 5e-6},
};

int Render(const Golden& g, const std::string& path) {
  std::vector<std::string> args = {
      "render",   GoldenPath("lv_layer.png"), "-o", path, "--time", "0.5", "--threads", "2",
      "--module", LUSTROVIA_MODULE_PATH};
  args.insert(args.end(), g.options.begin(), g.options.end());
  std::ostringstream out, err;
  const int code = RunCli(args, Io{out, err, false});
  EXPECT_EQ(code, 0) << err.str();
  return code;
}

RgbaImage Read(const std::string& path) { return ReadPlaced(path).image; }

lustrovia::testing::PremultipliedFrame Premultiplied(const RgbaImage& image) {
  return lustrovia::testing::Premultiply(
      image.width, image.height,
      [&](int32_t x, int32_t y, double* rgba) { std::copy_n(image.At(x, y), 4, rgba); });
}

TEST(CliGolden, EachDepthMatchesItsGolden) {
  testing::ScratchFolder folder;
  for (const Golden& g : kGoldens) {
    SCOPED_TRACE(g.file);
    const std::string path = folder.File(g.file);
    ASSERT_EQ(Render(g, path), 0);
    const RgbaImage got = Read(path);
    const RgbaImage want = Read(GoldenPath(g.file));
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // Tolerance: none. The files hold the module's output at the host depth (PNG) or in
    // float (OpenEXR), and the same build on one machine renders the same values; these tests
    // run in the Linux build only (the Windows build has no image libraries). A build with the
    // scalar reference maths takes the golden's own.
    const lustrovia::testing::Tolerance tolerance =
        lustrovia::testing::kScalarMathsBuild
            ? lustrovia::testing::Tolerance{g.scalarMaths, "the scalar reference maths"}
            : lustrovia::testing::Tolerance{0.0, "the same build renders the same values"};
    const lustrovia::testing::Difference d = lustrovia::testing::ComparePremultiplied(
        Premultiplied(want), Premultiplied(got), tolerance);
    EXPECT_TRUE(d.within()) << lustrovia::testing::Describe(d, tolerance);
  }
}

TEST(CliGolden, DISABLED_Regenerate) {
  TextLayerOptions text;
  text.text = "Lv";
  text.sizePixels = 24;
  WritePng(GoldenPath("lv_layer.png"), RenderTextLayer(text), 8);
  for (const Golden& g : kGoldens) Render(g, GoldenPath(g.file));
}

}  // namespace
}  // namespace lustrovia::cli
