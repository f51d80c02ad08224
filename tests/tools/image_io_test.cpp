#include "tools/image_io.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"
#include "tools/png_writer.h"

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

TEST(ImageRead, MissingTruncatedForeignAndOversizedFiles) {
  ScratchFolder folder;
  WritePng(folder.File("wide.png"), Gradient(40, 20), 8);
  WriteExr(folder.File("wide.exr"), Gradient(40, 20), ExrPrecision::kHalf);
  WriteImage(folder.File("wide.tif"), Gradient(40, 20), {});
  // Truncated copies of valid files.
  for (const std::string& name : {kSuite + "/basn2c08.png", folder.File("wide.exr")}) {
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = folder.File("half" + name.substr(name.size() - 4));
    std::ofstream(cut, std::ios::binary).write(bytes.data(), bytes.size() / 2);
  }
  std::ofstream(folder.File("text.png")) << "hello";
  std::ofstream(folder.File("text.exr")) << "hello";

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
      {folder.File("half.exr"), {}, "half.exr"},
      {folder.File("text.exr"), {}, "text.exr"},
      {folder.File("wide.exr"), {32, 10000}, "larger than the limit of 32 pixels a side"},
      {folder.File("wide.tif"), {1000, 799}, "799 pixels in all"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    try {
      ReadImage(c.path, c.limits);
      ADD_FAILURE() << "read without error";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
  for (const char* name : {"wide.png", "wide.exr", "wide.tif"}) {
    EXPECT_NO_THROW(ReadImage(folder.File(name), {40, 800})) << name;
  }
}

TEST(ImageRoundTrip, EveryFormatAtEveryPrecision) {
  ScratchFolder folder;
  const RgbaImage source = Gradient(23, 9);
  struct Case {
    const char* name;
    WriteSettings settings;
    double tolerance;  // largest allowed difference per channel
  };
  WriteSettings png16, tiff16, tiffFloat, floatExr, displayExr;
  png16.pngBits = 16;
  tiff16.tiffBits = 16;
  tiffFloat.tiffBits = 32;
  floatExr.exrPrecision = ExrPrecision::kFloat;
  displayExr.exrValues = ExrValues::kDisplay;
  const Case kCases[] = {
      {"eight.png", {}, 0.5 / 255.0 + 1e-6},
      {"sixteen.png", png16, 0.5 / 65535.0 + 1e-7},
      {"eight.tif", {}, 0.5 / 255.0 + 1e-6},
      {"sixteen.tiff", tiff16, 0.5 / 65535.0 + 1e-7},
      {"float.tif", tiffFloat, 0.0},  // stored as it is
      // Half rounds to 11 significant bits: at most 2^-11 = 4.9e-4 relative, which the sRGB
      // curve's slope times the value (at most 0.44) makes at most 2.2e-4 in display values.
      {"half.exr", {}, 2.2e-4},
      {"half-display.exr", displayExr, 4.9e-4},
      {"float.exr", floatExr, 1e-6},  // the curve, the premultiply and the divide round
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(c.name);
    const bool exr = OutputFormatOf(path) == ImageFormat::kExr;
    WriteImage(path, source, c.settings);
    const RgbaImage back = ReadImage(path, {}, c.settings.exrValues);
    ASSERT_EQ(back.width, source.width);
    ASSERT_EQ(back.height, source.height);
    for (size_t i = 0; i < source.pixels.size(); ++i) {
      // Colour under zero alpha carries no information once premultiplied.
      if (exr && source.pixels[i | 3] == 0.0f && (i & 3) != 3) {
        ASSERT_EQ(back.pixels[i], 0.0f);
        continue;
      }
      // Premultiplied colour loses precision in proportion to 1 / alpha.
      const double scale = exr && (i & 3) != 3 ? 1.0 / source.pixels[i | 3] : 1.0;
      ASSERT_NEAR(back.pixels[i], source.pixels[i], c.tolerance * scale) << "element " << i;
    }
  }
}

// The sRGB curve at its published points, and encoding undoing decoding.
TEST(ImageColour, SrgbCurve) {
  struct Case {
    float display, linear;
  };
  const Case kCases[] = {{0.0f, 0.0f},       {0.04045f, 0.0031308f}, {0.0627451f, 0.0051815f},
                         {0.5f, 0.2140411f}, {1.0f, 1.0f},           {-0.5f, -0.2140411f},
                         {2.0f, 4.9538457f}};
  for (const Case& c : kCases) {
    EXPECT_NEAR(SrgbToLinear(c.display), c.linear, 2e-6f * std::max(1.0f, c.linear)) << c.display;
    EXPECT_NEAR(LinearToSrgb(c.linear), c.display, 2e-6f * std::max(1.0f, c.display)) << c.linear;
  }
}

// Images written by the image library itself, as a third-party program would: TIFF with
// straight and with associated alpha, JPEG, grey, and an OpenEXR whose data window is a part
// of its display window (read as the display window, transparent outside the data).
TEST(ImageRead, FormatsAndLayoutsOfOtherPrograms) {
  ScratchFolder folder;
  auto write = [&](const std::string& name, OIIO::ImageSpec layout, const std::vector<float>& px) {
    auto out = OIIO::ImageOutput::create(name);
    ASSERT_TRUE(out && out->open(folder.File(name), layout)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, px.data()));
    ASSERT_TRUE(out->close());
  };
  // 2 x 1 pixels: half-transparent orange, then opaque grey.
  const std::vector<float> straight = {1.0f, 0.5f, 0.0f, 0.5f, 0.25f, 0.25f, 0.25f, 1.0f};
  const std::vector<float> associated = {0.5f, 0.25f, 0.0f, 0.5f, 0.25f, 0.25f, 0.25f, 1.0f};
  OIIO::ImageSpec rgba(2, 1, 4, OIIO::TypeDesc::UINT16);
  OIIO::ImageSpec unassociated = rgba;
  unassociated.attribute("oiio:UnassociatedAlpha", 1);
  write("straight.tif", unassociated, straight);
  write("associated.tif", rgba, associated);
  write("grey.jpg", OIIO::ImageSpec(2, 1, 1, OIIO::TypeDesc::UINT8), {0.5f, 0.25f});
  // Linear premultiplied values whose display encoding is the straight pixels above, in a data
  // window at (1, 2) of a 4 x 3 display window.
  OIIO::ImageSpec exr(2, 1, 4, OIIO::TypeDesc::FLOAT);
  exr.x = 1;
  exr.y = 2;
  exr.full_width = 4;
  exr.full_height = 3;
  std::vector<float> linear = straight;
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 3; ++c)
      linear[p * 4 + c] = SrgbToLinear(straight[p * 4 + c]) * straight[p * 4 + 3];
  }
  write("windowed.exr", exr, linear);

  struct Case {
    const char* name;
    int width, height, x, y;    // expected layer size, where the two pixels land
    std::vector<float> pixels;  // the two pixels, straight display values
    float tolerance;            // the file's own precision
  };
  const std::vector<float> grey = {0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 0.25f, 0.25f, 1.0f};
  const Case kCases[] = {
      {"straight.tif", 2, 1, 0, 0, straight, 1e-4f},
      {"associated.tif", 2, 1, 0, 0, straight, 1e-4f},
      {"grey.jpg", 2, 1, 0, 0, grey, 3.0f / 255.0f},  // JPEG's lossy steps on two flat pixels
      {"windowed.exr", 4, 3, 1, 2, straight, 1e-6f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = ReadImage(folder.File(c.name));
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        const bool inside = y == c.y && (x == c.x || x == c.x + 1);
        for (int ch = 0; ch < 4; ++ch) {
          const float want = inside ? c.pixels[(x - c.x) * 4 + ch] : 0.0f;
          EXPECT_NEAR(image.At(x, y)[ch], want, c.tolerance) << x << "," << y << " ch " << ch;
        }
      }
    }
  }
}

// The encoder's strips join into one valid stream whatever their number and size: every row
// reads back (through libpng, which checks the stream's checksum) as the rounded source, at 8
// and 16 bits, with one strip, strips of two rows on three threads, and a last strip of one row.
TEST(PngEncoder, StripsJoinIntoOneStream) {
  ScratchFolder folder;
  const RgbaImage source = Gradient(37, 11);
  struct Case {
    int bits;
    PngCompression compression;
    int threads;
  };
  const Case kCases[] = {{8, {1, 64}, 1}, {8, {1, 2}, 3}, {16, {6, 5}, 2}, {16, {1, 1}, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, strips of " +
                 std::to_string(c.compression.stripRows));
    const std::string path = folder.File("strips.png");
    EncodePng(path, RowsOf(source), c.bits, {}, c.threads, c.compression);
    const RgbaImage back = ReadPng(path);
    ASSERT_EQ(back.width, source.width);
    ASSERT_EQ(back.height, source.height);
    const float levels = c.bits == 16 ? 65535.0f : 255.0f;
    for (size_t i = 0; i < source.pixels.size(); ++i) {
      ASSERT_EQ(std::lround(back.pixels[i] * levels), std::lround(source.pixels[i] * levels)) << i;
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

  // The folder cannot be made: a file stands where it would be.
  std::ofstream(folder.File("plain")) << "x";
  EXPECT_THROW(WritePng(folder.File("plain/out.png"), image, 8), FileError);
  EXPECT_THROW(WriteExr(folder.File("plain/out.exr"), image, ExrPrecision::kHalf), FileError);
  EXPECT_THROW(WriteImage(folder.File("plain/deeper/out.tif"), image, {}), FileError);
  fs::remove(folder.File("plain"));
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

// SIGINT and SIGTERM while a file is written remove its temporary file, leave the destination
// as it was and end the program with 128 + the signal.
constexpr const char* kStopVariable = "LUSTROVIA_STOP_WHILE_WRITING";

TEST(AtomicOutput, StopSignalsRemoveTheTemporaryFile) {
  if (const char* value = std::getenv(kStopVariable)) {
    // The child: "SIGNAL PATH", a file half written when the signal comes.
    const std::string text = value;
    const int signal = std::stoi(text.substr(0, text.find(' ')));
    RemoveTemporariesOnSignals();
    AtomicFile first(text.substr(text.find(' ') + 1));
    AtomicFile second(text.substr(text.find(' ') + 1) + ".second");
    std::fputs("partial", first.stream());
    std::fflush(first.stream());
    std::raise(signal);
    std::_Exit(1);
  }
  ScratchFolder folder;
  std::ofstream(folder.File("out.png")) << "old";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const int status = testing::RunTestInChild(
        kStopVariable, std::to_string(signal) + " " + folder.File("out.png"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.png"});
    std::ifstream in(folder.File("out.png"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
  }
}

// Missing folders are made, however deep.
TEST(AtomicOutput, MissingFoldersAreMade) {
  ScratchFolder folder;
  for (const char* name : {"one/out.png", "one/two/three/out.exr", "four/out.tif"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_THROW(WriteImage(folder.File(name), Gradient(4, 3), {}));
    EXPECT_EQ(ReadImage(folder.File(name)).width, 4);
  }
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"four", "one"}));
}

// A write that fails part-way (the file-size limit stops it after a few kilobytes) removes its
// temporary file and leaves an existing destination untouched. The write runs in a fresh copy of
// this test program (started with the limit and the file to write in its environment), so that
// the limit stays there and the image library starts its own threads there.
constexpr const char* kCutOffVariable = "LUSTROVIA_CUT_OFF_WRITE";

TEST(AtomicOutput, WriteCutOffPartWayLeavesTheOldFile) {
  RgbaImage noisy(256, 256);
  uint32_t state = 12345;
  for (float& v : noisy.pixels) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / 16777216.0f;
  }
  if (const char* target = std::getenv(kCutOffVariable)) {
    // The child: exit 0 only when the cut-off write is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteSettings settings;
      settings.pngBits = 16;
      WriteImage(target, noisy, settings);
    } catch (const FileError&) {
      std::_Exit(0);
    }
    std::_Exit(1);
  }
  ScratchFolder folder;
  for (const char* name : {"out.png", "out.exr", "out.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.File(name);
    std::ofstream(path) << "old";
    const int status = testing::RunTestInChild(kCutOffVariable, path);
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
