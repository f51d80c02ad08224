#include "tools/image_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace lustrovia::cli {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::string kSuite = LUSTROVIA_PNGSUITE_DIR;

std::vector<std::string> SuiteFiles(bool corrupt) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSuite)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    if ((name[0] == 'x') == corrupt) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Image sizes as the suite's naming scheme states them: "sNN" files are NN x NN, the three
// "cd?" files 8 x 32, 32 x 8 and 8 x 8, everything else 32 x 32.
std::pair<int, int> StatedSize(const std::string& name) {
  if (name[0] == 's' && std::isdigit(static_cast<unsigned char>(name[1]))) {
    const int n = std::stoi(name.substr(1, 2));
    return {n, n};
  }
  const std::map<std::string, std::pair<int, int>> special = {
      {"cdfn2c08.png", {8, 32}}, {"cdhn2c08.png", {32, 8}}, {"cdsn2c08.png", {8, 8}}};
  const auto it = special.find(name);
  return it == special.end() ? std::pair<int, int>{32, 32} : it->second;
}

RgbaImage Gradient(int w, int h) {
  RgbaImage image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = image.At(x, y);
      p[0] = static_cast<float>(x) / (w - 1);
      p[1] = static_cast<float>(y) / (h - 1);
      p[2] = static_cast<float>((x * 7 + y * 13) % 256) / 255.0f;
      p[3] = static_cast<float>((x + y) % 5) / 4.0f;
    }
  }
  return image;
}

TEST(PngSuite, EveryValidFileReadsAtItsSize) {
  const auto names = SuiteFiles(false);
  ASSERT_GT(names.size(), 150u) << "PngSuite files missing from " << kSuite;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    RgbaImage image;
    ASSERT_NO_THROW(image = ReadPng(kSuite + "/" + name));
    const auto [w, h] = StatedSize(name);
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(w) * h * 4);
    for (float v : image.pixels) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  }
}

TEST(PngSuite, EveryCorruptFileIsRejectedWithItsName) {
  const auto names = SuiteFiles(true);
  ASSERT_EQ(names.size(), 14u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    try {
      ReadPng(kSuite + "/" + name);
      ADD_FAILURE() << "read without error";
    } catch (const FileError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(name), std::string::npos) << message;
      EXPECT_TRUE(message.find("corrupt") != std::string::npos ||
                  message.find("not a PNG") != std::string::npos)
          << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// Interlaced files decode to exactly the pixels of their non-interlaced twins.
TEST(PngSuite, InterlacedFilesMatchTheirProgressiveTwins) {
  int pairs = 0;
  for (const std::string& name : SuiteFiles(false)) {
    std::string twin;
    if (name.rfind("basi", 0) == 0) twin = "basn" + name.substr(4);
    if (name[0] == 's' && name[3] == 'i') twin = name.substr(0, 3) + "n" + name.substr(4);
    if (twin.empty()) continue;
    SCOPED_TRACE(name);
    const RgbaImage a = ReadPng(kSuite + "/" + name);
    const RgbaImage b = ReadPng(kSuite + "/" + twin);
    EXPECT_EQ(a.pixels, b.pixels);
    ++pairs;
  }
  EXPECT_EQ(pairs, 15 + 18);
}

// Low bit depths are scaled to the full range: every sample is a multiple of 1/(2^bits - 1),
// grey files have equal colour channels, and images without transparency are opaque.
TEST(PngSuite, SampleScalingGreyAndAlpha) {
  struct Case {
    const char* name;
    int bits;  // sample depth of the colour values
    bool grey;
    bool transparent;  // some pixel has alpha below 1
  };
  const Case kCases[] = {
      {"basn0g01.png", 1, true, false},  {"basn0g02.png", 2, true, false},
      {"basn0g04.png", 4, true, false},  {"basn0g08.png", 8, true, false},
      {"basn0g16.png", 16, true, false}, {"basn2c16.png", 16, false, false},
      {"basn3p02.png", 8, false, false}, {"basn4a08.png", 8, true, true},
      {"basn6a16.png", 16, false, true}, {"tbbn3p08.png", 8, false, true},
      {"tbrn2c08.png", 8, false, true},  {"tbbn0g04.png", 4, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = ReadPng(kSuite + "/" + c.name);
    const double levels = std::pow(2.0, c.bits) - 1.0;
    bool sawTransparent = false;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      const float* p = image.pixels.data() + i;
      if (p[3] < 1.0f) sawTransparent = true;
      for (int ch = 0; ch < 3; ++ch) {
        const double scaled = p[ch] * levels;
        ASSERT_NEAR(scaled, std::round(scaled), 0.01) << "channel " << ch << " = " << p[ch];
      }
      if (c.grey) {
        ASSERT_EQ(p[0], p[1]);
        ASSERT_EQ(p[1], p[2]);
      }
    }
    EXPECT_EQ(sawTransparent, c.transparent);
  }
}

// 16-bit files keep their precision: some sample is not a whole multiple of 1/255.
TEST(PngSuite, SixteenBitSamplesKeepTheirPrecision) {
  for (const char* name : {"basn0g16.png", "basn2c16.png", "basn4a16.png", "basn6a16.png"}) {
    SCOPED_TRACE(name);
    const RgbaImage image = ReadPng(kSuite + "/" + name);
    bool fine = false;
    for (float v : image.pixels) {
      const double scaled = v * 255.0;
      if (std::fabs(scaled - std::round(scaled)) > 1e-3) fine = true;
    }
    EXPECT_TRUE(fine);
  }
}

TEST(PngRead, MissingTruncatedForeignAndOversizedFiles) {
  ScratchFolder folder;
  // A truncated copy of a valid file.
  {
    std::ifstream in(kSuite + "/basn2c08.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(folder.File("half.png"), std::ios::binary).write(bytes.data(), bytes.size() / 2);
  }
  std::ofstream(folder.File("text.png")) << "hello";
  WritePng(folder.File("wide.png"), Gradient(40, 20), 8);

  struct Case {
    std::string path;
    ImageLimits limits;
    const char* expected;
  };
  const Case kCases[] = {
      {folder.File("absent.png"), {}, "No such file"},
      {folder.File("half.png"), {}, "corrupt PNG"},
      {folder.File("text.png"), {}, "not a PNG"},
      {folder.File("wide.png"), {32, 10000}, "larger than the limit of 32 pixels a side"},
      {folder.File("wide.png"), {1000, 799}, "799 pixels in all"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    try {
      ReadPng(c.path, c.limits);
      ADD_FAILURE() << "read without error";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(ReadPng(folder.File("wide.png"), {40, 800}));
}

TEST(ImageRoundTrip, PngAndExrAtEveryPrecision) {
  ScratchFolder folder;
  const RgbaImage source = Gradient(23, 9);
  struct Case {
    const char* name;
    int bits;
    double tolerance;  // largest allowed difference per channel
  };
  const Case kCases[] = {
      {"eight.png", 8, 0.5 / 255.0 + 1e-6},
      {"sixteen.png", 16, 0.5 / 65535.0 + 1e-7},
      {"half.exr", 16, 1e-3},   // half has 11 significant bits
      {"float.exr", 32, 1e-6},  // only the premultiply and divide round
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(c.name);
    WriteImage(path, source, c.bits);
    const RgbaImage back = IsExrName(path) ? ReadExr(path) : ReadPng(path);
    ASSERT_EQ(back.width, source.width);
    ASSERT_EQ(back.height, source.height);
    for (size_t i = 0; i < source.pixels.size(); ++i) {
      // Colour under zero alpha carries no information once premultiplied.
      if (IsExrName(path) && source.pixels[i | 3] == 0.0f && (i & 3) != 3) {
        ASSERT_EQ(back.pixels[i], 0.0f);
        continue;
      }
      // Premultiplied half colour loses precision in proportion to 1 / alpha.
      const double scale = IsExrName(path) && (i & 3) != 3 ? 1.0 / source.pixels[i | 3] : 1.0;
      ASSERT_NEAR(back.pixels[i], source.pixels[i], c.tolerance * scale) << "element " << i;
    }
  }
}

TEST(ImageRoundTrip, PngClampsOutOfRangeValues) {
  ScratchFolder folder;
  RgbaImage image(3, 1);
  const float values[12] = {-0.5f, 1.5f, NAN,  1.0f, 2.0f, 0.25f,
                            0.0f,  7.0f, 1.0f, 1.0f, 1.0f, -1.0f};
  std::copy(values, values + 12, image.pixels.begin());
  WritePng(folder.File("c.png"), image, 16);
  const RgbaImage back = ReadPng(folder.File("c.png"));
  const float expected[12] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.25f,
                              0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(back.pixels[i], expected[i], 1e-4) << i;
}

// Whatever goes wrong while writing, the destination is either the complete new file or what
// it was before, and no temporary file is left in the folder.
TEST(AtomicOutput, FailedWritesLeaveNothingBehind) {
  ScratchFolder folder;
  const RgbaImage image = Gradient(8, 8);

  // The folder does not exist.
  EXPECT_THROW(WritePng(folder.File("absent/out.png"), image, 8), FileError);
  EXPECT_THROW(WriteExr(folder.File("absent/out.exr"), image, ExrPrecision::kHalf), FileError);
  // The destination is a folder: everything is written, the rename fails.
  fs::create_directory(folder.File("taken.png"));
  EXPECT_THROW(WritePng(folder.File("taken.png"), image, 8), FileError);
  EXPECT_TRUE(fs::is_directory(folder.File("taken.png")));
  // An empty image is refused before anything is created.
  EXPECT_THROW(WritePng(folder.File("empty.png"), RgbaImage(0, 4), 8), FileError);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"taken.png"});

  // An abandoned file disappears; a committed one replaces the old destination whole.
  std::ofstream(folder.File("kept.txt")) << "old";
  {
    AtomicFile file(folder.File("kept.txt"));
    std::fputs("partial", file.stream());
  }
  {
    std::ifstream in(folder.File("kept.txt"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
  }
  {
    AtomicFile file(folder.File("kept.txt"));
    std::fputs("new", file.stream());
    file.Commit();
  }
  std::ifstream in(folder.File("kept.txt"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"kept.txt", "taken.png"}));
}

// A write that fails part-way (the file-size limit stops it after a few kilobytes) removes its
// temporary file and leaves an existing destination untouched. Runs in a child process so that
// the limit stays there.
TEST(AtomicOutput, WriteCutOffPartWayLeavesTheOldFile) {
  ScratchFolder folder;
  RgbaImage noisy(256, 256);
  uint32_t state = 12345;
  for (float& v : noisy.pixels) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / 16777216.0f;
  }
  for (const char* name : {"out.png", "out.exr"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.File(name);
    std::ofstream(path) << "old";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        WriteImage(path, noisy, 16);
      } catch (const FileError&) {
        _exit(0);
      }
      _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-off write was not reported";
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    fs::remove(path);
    EXPECT_TRUE(folder.Entries().empty());
  }
}

}  // namespace
}  // namespace lustrovia::cli
