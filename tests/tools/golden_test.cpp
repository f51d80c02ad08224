// One render per host depth through the module, compared with golden images in
// tests/tools/golden/. The layer is a committed PNG of the text "Lv", so that the goldens depend
// on the effect alone. Regenerate them only on purpose, and look at them before committing:
//   build/tests/tools/test_tools --gtest_also_run_disabled_tests
//       --gtest_filter=CliGolden.DISABLED_Regenerate   (one command line)
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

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
};

const Golden kGoldens[] = {
    {"lv_metal_8.png", {"--bits", "8", "--style", "metal"}},
    {"lv_chrome_16.png", {"--bits", "16", "--style", "chrome"}},
    {"lv_metal_3d_32.exr", {"--bits", "32", "--style", "metal", "--set", "3D Effect=on"}},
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

RgbaImage Read(const std::string& path) { return IsExrName(path) ? ReadExr(path) : ReadPng(path); }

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
    // Tolerance: on average a tenth of an 8-bit step, nowhere more than five 8-bit steps, so
    // that rounding differences between compilers pass and any change of the look fails.
    double sum = 0, worst = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
      const double d = std::fabs(got.pixels[i] - want.pixels[i]);
      sum += d;
      worst = std::max(worst, d);
    }
    EXPECT_LT(sum / static_cast<double>(got.pixels.size()), 0.1 / 255.0);
    EXPECT_LT(worst, 5.0 / 255.0);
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
