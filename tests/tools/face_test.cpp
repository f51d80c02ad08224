// The command line's two faces: the same 8-bit render through the effect module and through the
// OpenFX bundle gives the same file (at 16 bits the two faces' ranges meet within one level), and
// a bundle that is not there is one line and no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "test_files.h"
#include "tools/cli.h"

namespace lustrovia::cli {
namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunCommand(std::vector<std::string> args, std::string* err = nullptr) {
  args.insert(args.begin() + 1, {"--module", LUSTROVIA_MODULE_PATH});
  std::ostringstream out, errors;
  const int code = RunCli(args, Io{out, errors, false});
  if (err) *err = errors.str();
  return code;
}

TEST(CliFaces, BothFacesWriteTheSameFile) {
  testing::ScratchFolder folder;
  const std::vector<std::vector<std::string>> looks = {
      {"--style", "metal", "--keyframe", "Speed=0:0.5,1:3", "--time", "0.8"},
      {"--style", "chrome", "--set", "3D Effect=on", "--downsample", "2"},
  };
  for (const auto& look : looks) {
    std::vector<std::string> paths;
    for (const char* face : {"ae", "ofx"}) {
      std::vector<std::string> args = {"render", "--text", "Lv",
                                       "--size", "24",     "--face",
                                       face,     "-o",     folder.File(std::string(face) + ".png")};
      args.insert(args.end(), look.begin(), look.end());
      ASSERT_EQ(RunCommand(args), 0) << face;
      paths.push_back(folder.File(std::string(face) + ".png"));
    }
    const std::string ae = Bytes(paths[0]);
    EXPECT_GT(ae.size(), 100u);
    EXPECT_EQ(ae, Bytes(paths[1])) << look[1];
  }
}

TEST(CliFaces, AMissingBundleIsOneLineAndNoOutput) {
  testing::ScratchFolder folder;
  std::string err;
  const std::string out = folder.File("out.png");
  EXPECT_EQ(RunCommand({"render", "--text", "Lv", "--face", "ofx", "--bundle",
                        folder.File("none.ofx.bundle"), "-o", out},
                       &err),
            1);
  EXPECT_NE(err.find("OpenFX bundle"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace lustrovia::cli
