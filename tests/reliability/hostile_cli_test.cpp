// The command-line tool given hostile input, run as its own process: truncated, corrupt and
// dimension-bomb PNGs, absurd canvas and font sizes, text that is not UTF-8, arguments holding
// line breaks, outputs that cannot be written. Each ends with a clear one-line error and the
// tool's failure code, never a crash, and leaves no output (not even a partial or temporary
// one) and any earlier file of the same name as it was.
#if !defined(_WIN32)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lustrovia::reliability {
namespace {

namespace fs = std::filesystem;

// ----- PNG bytes -----------------------------------------------------------------------------

uint32_t Crc32(const std::string& bytes) {
  // The CRC-32 that PNG chunks use, lowest bit first: the register starts as all ones and is
  // inverted at the end, so empty input gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char b : bytes) {
    crc ^= b;
    // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial is
    // applied only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Most significant byte first, the order PNG uses for its integers: 12 becomes 00 00 00 0C.
std::string BigEndian(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data alone, while the checksum covers type and data. A chunk without data
// is therefore 12 bytes: length, type and checksum.
std::string Chunk(const std::string& type, const std::string& data) {
  return BigEndian(static_cast<uint32_t>(data.size())) + type + data +
         BigEndian(Crc32(type + data));
}

// A zlib stream of stored (uncompressed) blocks.
std::string StoredZlib(const std::string& raw) {
  std::string z = "\x78\x01";
  size_t at = 0;
  // The loop body runs at least once, so that empty input still gets the final block a stream
  // needs.
  do {
    // A stored block holds its length in 16 bits, so longer data is split at 65535 bytes.
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    // Bit 0 marks the last block; the zero bits above it select the stored type.
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    // The length is repeated with its bits inverted. For the 392 bytes of the valid layer, 88 01
    // is followed by 77 FE.
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  // Adler-32: b adds up the values of a, so a must be updated first. For 64 zero bytes a stays 1
  // and b reaches 64, which gives 00 40 00 01.
  for (const unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  return z + BigEndian((b << 16) | a);
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// The five bytes after the size mean 8 bits per channel, RGBA, and default compression, filtering
// and no interlace. Their count is passed explicitly because the string holds zero bytes. The size
// is not checked, so that tests can claim any dimensions.
std::string Header(uint32_t width, uint32_t height) {
  return Chunk("IHDR",
               BigEndian(width) + BigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5));
}

// A valid 8-bit RGBA PNG: a soft bar on a transparent 12 x 8 layer.
std::string ValidPng() {
  std::string raw;
  for (int y = 0; y < 8; ++y) {
    // Every PNG row starts with its filter type, here 0 for none, so a row takes 1 + 12 * 4 = 49
    // bytes.
    raw += '\0';
    for (int x = 0; x < 12; ++x) {
      // Columns 2 to 9 and rows 2 to 5 are opaque; the rest has the same colour with alpha 0.
      const bool bar = y >= 2 && y < 6 && x >= 2 && x < 10;
      raw += std::string{'\xf0', '\xc0', '\x80', bar ? '\xff' : '\0'};
    }
  }
  return kSignature + Header(12, 8) + Chunk("IDAT", StoredZlib(raw)) + Chunk("IEND", "");
}

// ----- Running the tool ----------------------------------------------------------------------

// The tool beside this test program's build tree: <build>/tools/lustrovia.
fs::path ToolPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // An empty path makes SetUp skip the tests, for example where there is no /proc.
  if (ec) return {};
  return self.parent_path().parent_path() / "tools" / "lustrovia";
}

// The defaults stand when the process could not be started or waited for. After a signal, code is
// the negated signal number, such as -11 for signal 11.
struct Outcome {
  bool exited = false;  // ended normally (not by a signal)
  int code = -1;
  std::string out, err;
};

// A file that cannot be opened reads as empty.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

Outcome RunTool(const fs::path& tool, const fs::path& folder,
                const std::vector<std::string>& args) {
  // The captured streams go beside the working folder, not into it, so they never show up when its
  // files are listed.
  const fs::path outFile = folder.parent_path() / "stdout.txt";
  const fs::path errFile = folder.parent_path() / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    // The tool runs inside the folder, so the tests can pass plain relative names. Failures in the
    // child use 126 and 127, which differ from the codes 0, 1 and 2 the tests expect of the tool.
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    // The arguments go to the process directly, with no shell, so spaces, line breaks and invalid
    // bytes arrive unchanged. The list must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers.
    _exit(127);
  }
  Outcome o;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return o;
  o.exited = WIFEXITED(status);
  o.code = o.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  o.out = ReadAll(outFile);
  o.err = ReadAll(errFile);
  return o;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  // Directory order is unspecified, so the names are sorted to make two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

struct HostileCli : ::testing::Test {
  fs::path tool = ToolPath();
  fs::path root, folder;

  void SetUp() override {
    // Skipping leaves root empty, and TearDown still runs, which is why it checks root before
    // deleting.
    if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "the command-line tool is not built";
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/lustrovia-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    folder = root / "work";
    fs::create_directory(folder);
    fs::create_directory(folder / "a folder");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  void Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // tool starts.
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }

  // The tool fails with `code`, one line on the error stream naming `mention`, and the folder
  // holds exactly what it held before.
  void ExpectRefused(const std::vector<std::string>& args, int code, const std::string& mention,
                     const std::string& name) {
    const std::vector<std::string> before = FilesIn(folder);
    // An empty string stands for no earlier file and turns off the comparison below, so a test
    // that wants it must write a file with content.
    const std::string earlier = fs::exists(folder / "out.png") ? ReadAll(folder / "out.png") : "";
    const Outcome o = RunTool(tool, folder, args);
    ASSERT_TRUE(o.exited) << name << ": ended by signal " << -o.code << "\n" << o.err;
    EXPECT_EQ(o.code, code) << name << "\n" << o.err;
    EXPECT_EQ(o.err.rfind("lustrovia: ", 0), 0u) << name << ": " << o.err;
    // The first line break must be the last character. With no output at all both sides wrap to
    // the same value, so it is the prefix check above that catches a silent failure.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << name << ": not one line: " << o.err;
    EXPECT_NE(o.err.find(mention), std::string::npos) << name << ": " << o.err;
    EXPECT_EQ(FilesIn(folder), before) << name << ": an output or temporary file appeared";
    if (!earlier.empty()) {
      EXPECT_EQ(ReadAll(folder / "out.png"), earlier) << name << ": the earlier file changed";
    }
  }
};

// Shows that the hand-built PNG is accepted, so that the refusals in the next test come from the
// damage done to it.
TEST_F(HostileCli, TheValidPngRenders) {
  Write("layer.png", ValidPng());
  const Outcome o = RunTool(tool, folder, {"render", "layer.png", "-o", "out.png"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(fs::exists(folder / "out.png"));
}

TEST_F(HostileCli, TruncatedCorruptAndBombPngsAreRefused) {
  const std::string png = ValidPng();
  // The type starts at byte 37: 8 for the signature, 25 for the header chunk and 4 for the length.
  // Its data starts at 41, so a cut at idat + 40 keeps 36 bytes of it.
  const size_t idat = png.find("IDAT");
  std::string badHeaderCrc = png;
  badHeaderCrc[29] ^= 0x40;  // the last byte of IHDR's checksum
  std::string badDataCrc = png;
  // The 4 bytes before the type IEND are that chunk's length, so 5 back lands in the chunk before.
  badDataCrc[png.find("IEND") - 5] ^= 0x01;  // the last byte of IDAT's checksum
  std::string badZlib = png;
  badZlib[idat + 4] = '\x7f';  // not a zlib header
  const std::string noPixels = kSignature + Header(12, 8) + Chunk("IEND", "");
  // The checksums are right and only the claimed size is absurd: 100000 x 100000 RGBA pixels would
  // need 40 GB, while the file holds 64 bytes of pixel data.
  const auto bomb = [](uint32_t w, uint32_t h) {
    return kSignature + Header(w, h) + Chunk("IDAT", StoredZlib(std::string(64, '\0'))) +
           Chunk("IEND", "");
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Cutting at 20 keeps the signature, length, type and width but loses the height. Dropping the
  // last 12 bytes removes exactly the end chunk.
  const Case cases[] = {
      {"an empty file", ""},
      {"text, not a PNG", "width,height\n12,8\n"},
      {"the signature alone", png.substr(0, 8)},
      {"cut inside the header", png.substr(0, 20)},
      {"cut inside the pixel data", png.substr(0, idat + 40)},
      {"cut before the end chunk", png.substr(0, png.size() - 12)},
      {"a wrong header checksum", badHeaderCrc},
      {"a wrong data checksum", badDataCrc},
      {"corrupt compressed data", badZlib},
      {"no pixel data", noPixels},
      {"100000 x 100000 pixels", bomb(100000, 100000)},
      {"16384 x 16384 pixels", bomb(16384, 16384)},
      {"2147483647 pixels wide", bomb(2147483647u, 1)},
      {"4294967295 pixels high", bomb(1, 4294967295u)},
      {"no width", bomb(0, 8)},
  };
  Write("out.png", "an earlier file");
  for (const Case& c : cases) {
    Write("layer.png", c.bytes);
    // Unusable files end with code 1, unusable arguments with code 2.
    ExpectRefused({"render", "layer.png", "-o", "out.png"}, 1, "layer.png", c.name);
  }
  ExpectRefused({"render", "no such file.png", "-o", "out.png"}, 1, "no such file.png",
                "a missing file");
}

TEST_F(HostileCli, AbsurdCanvasAndFontSizesAreRefused) {
  struct Case {
    const char* option;
    const char* value;
  };
  const Case cases[] = {
      {"--canvas", "99999x99999"},
      {"--canvas", "16384x16384"},
      {"--canvas", "100000000x1"},
      {"--canvas", "0x0"},
      {"--canvas", "-5x5"},
      {"--canvas", "12x"},
      {"--canvas", "x"},
      {"--size", "0"},
      {"--size", "-1"},
      {"--size", "1e9"},
      {"--size", "nan"},
      {"--size", "inf"},
      {"--size", "4097"},
      {"--size", ""},
  };
  for (const Case& c : cases) {
    // The option's name without its dashes must appear in the message, such as canvas for
    // --canvas.
    ExpectRefused({"render", "--text", "Hi", c.option, c.value, "-o", "out.png"}, 2,
                  std::string(c.option).substr(2), std::string(c.option) + " " + c.value);
  }
  // Within each limit on its own but too large once set: the layer is refused as too large.
  ExpectRefused({"render", "--text", "WWWWWWWWWWWWWWWW", "--size", "4096", "-o", "out.png"}, 2,
                "larger than the limit", "4096-pixel text");
}

TEST_F(HostileCli, TextThatIsNotUtf8IsRefused) {
  // In order: bytes UTF-8 never uses, a lead byte without its continuation, an overlong form, a
  // surrogate, a value above U+10FFFF and a sequence cut off at the end.
  const char* const texts[] = {"\xff\xfe",     "ab\xc3\x28",       "\xc0\xaf",
                               "\xed\xa0\x80", "\xf4\x90\x80\x80", "caf\xc3"};
  for (const char* text : texts) {
    ExpectRefused({"render", "--text", text, "-o", "out.png"}, 2, "not valid UTF-8", text);
  }
  // Well-formed text outside ASCII is set.
  const Outcome o = RunTool(tool, folder, {"render", "--text", "caf\xc3\xa9", "-o", "out.png"});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.code, 0) << o.err;
}

TEST_F(HostileCli, ErrorsQuotingLineBreaksStayOneLine) {
  ExpectRefused({"render", "--text", "Hi", "--style", "met\nal", "-o", "out.png"}, 2, "--style",
                "a style with a line break");
  // The message shows a question mark in place of the carriage return, so quoted input cannot
  // break the line.
  ExpectRefused({"render", "--text", "Hi", "--set", "Fro\rst=5", "-o", "out.png"}, 2, "Fro?st",
                "a control name with a carriage return");
  ExpectRefused({"render", "line\nbreak.png", "-o", "out.png"}, 1, "line?break.png",
                "a file name with a line break");
}

TEST_F(HostileCli, OutputsThatCannotBeWrittenAreRefusedBeforeRendering) {
  // A regular file where the output path needs a folder, so that folder cannot be created.
  Write("a file", "x");
  ExpectRefused({"render", "--text", "Hi", "-o", "a file/out.png"}, 1, "a file",
                "a folder that cannot be made");
  // SetUp made this folder, so the output name is already taken by a directory.
  ExpectRefused({"render", "--text", "Hi", "-o", "a folder"}, 1, "a folder", "a folder");
  ExpectRefused({"sequence", "--text", "Hi", "--frames", "0-1", "-o", "a file/f_%02d.png"}, 1,
                "a file", "a sequence into a folder that cannot be made");
}

}  // namespace
}  // namespace lustrovia::reliability

#endif  // !defined(_WIN32)
