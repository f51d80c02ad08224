// The command-line tool's input: PNG files (an input that starts with the PNG signature is
// read as one, through the tool's reader) and command lines (anything else becomes the tool's
// arguments: its commands and options in any order with any values, text that is not UTF-8,
// absurd canvas and font sizes). A PNG is either read within the limits or refused with
// FileError; a command line ends with exit code 0, 1 or 2 and, when it fails, one line on the
// error stream and no temporary file left behind.
//
// The command lines run in a private folder and can name no other: '/' is replaced in every
// argument, and --module is dropped, so that the tool never loads a library (its render loop is
// fuzzed through EffectMain by effect_main_fuzzer).
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tools/cli.h"
#include "tools/image_io.h"

namespace {

std::string gFolder;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  Require(f != nullptr);
  if (size) Require(std::fwrite(data, 1, size, f) == size);
  Require(std::fclose(f) == 0);
}

// A valid 3 x 2 PNG and a copy of it cut short.
void WriteSampleInputs() {
  lustrovia::cli::RgbaImage image(3, 2);
  for (float& v : image.pixels) v = 0.75f;
  lustrovia::cli::WritePng(gFolder + "/in.png", image, 8);
  FILE* f = std::fopen((gFolder + "/in.png").c_str(), "rb");
  Require(f != nullptr);
  std::vector<uint8_t> bytes(4096);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  WriteFile(gFolder + "/cut.png", bytes.data(), bytes.size() / 2);
}

std::vector<std::string> FilesInFolder() {
  std::vector<std::string> names;
  DIR* dir = opendir(gFolder.c_str());
  Require(dir != nullptr);
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// Whether a file the run left behind is the temporary of an output that was not completed:
// ".<output>.XXXXXX" for an output named on the command line. Every file the run made is then
// removed, so that no run sees another's.
bool LeftATemporaryFile(const std::vector<std::string>& before,
                        const std::vector<std::string>& args) {
  bool stray = false;
  for (const std::string& name : FilesInFolder()) {
    if (Contains(before, name)) continue;
    if (!Contains(args, name) && name.size() > 8 && name[0] == '.' &&
        name[name.size() - 7] == '.' && Contains(args, name.substr(1, name.size() - 8))) {
      stray = true;
    }
    std::error_code ignored;
    std::filesystem::remove_all(gFolder + "/" + name, ignored);
  }
  return stray;
}

void FuzzPng(const uint8_t* data, size_t size) {
  const std::string path = gFolder + "/fuzz.png";
  WriteFile(path, data, size);
  lustrovia::cli::ImageLimits limits;
  limits.maxSide = 512;
  limits.maxPixels = 65536;
  try {
    const lustrovia::cli::RgbaImage image = lustrovia::cli::ReadPng(path, limits);
    Require(image.width > 0 && image.height > 0 && image.width <= limits.maxSide &&
            image.height <= limits.maxSide &&
            int64_t{image.width} * image.height <= limits.maxPixels);
    Require(image.pixels.size() == static_cast<size_t>(image.width) * image.height * 4);
    for (float v : image.pixels) Require(v >= 0.0f && v <= 1.0f);
  } catch (const lustrovia::cli::FileError& e) {
    Require(std::strchr(e.what(), '\n') == nullptr);
  }
}

const char* const kWords[] = {"render",
                              "sequence",
                              "params",
                              "about",
                              "pipl",
                              "--help",
                              "--help-all",
                              "--text",
                              "--font",
                              "--size",
                              "--canvas",
                              "--style",
                              "metal",
                              "chrome",
                              "--set",
                              "--keyframe",
                              "--time",
                              "--bits",
                              "--downsample",
                              "--threads",
                              "-o",
                              "--output",
                              "--fps",
                              "--duration",
                              "--frames",
                              "--parallel-frames",
                              "--contact-sheet",
                              "--layer",
                              "--all",
                              "--rc",
                              "--bin",
                              "in.png",
                              "cut.png",
                              "missing.png",
                              "fuzz.png",
                              "out.png",
                              "out.exr",
                              "frame_%04d.png",
                              "sheet.png",
                              "Frost=50",
                              "Style=Prism Chrome",
                              "3D Effect=1",
                              "Depth (%)=1e30",
                              "Speed=nan",
                              "Seed=-inf",
                              "121=400",
                              "Bloom (%)=0:0,1:300",
                              "800x300",
                              "99999x99999",
                              "0x0",
                              "4096",
                              "0.5",
                              "-1",
                              "1e308",
                              "nan",
                              "0-47",
                              "16",
                              "32",
                              "8",
                              "=",
                              ",",
                              ":",
                              "\xff\xfe",
                              "\xc3\x28",
                              "\xe2\x82",
                              "Lustrovia"};

void FuzzCommandLine(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> args;
  const int count = in.ConsumeIntegralInRange<int>(0, 14);
  for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    std::string arg = in.ConsumeBool()
                          ? kWords[in.ConsumeIntegralInRange<size_t>(0, std::size(kWords) - 1)]
                          : in.ConsumeRandomLengthString(48);
    for (char& c : arg)
      if (c == '/') c = '_';
    if (arg.rfind("--mod", 0) == 0) continue;
    args.push_back(arg);
  }
  std::ostringstream out, err;
  int code = 0;
  const std::vector<std::string> before = FilesInFolder();
  char previous[4096];
  Require(getcwd(previous, sizeof previous) != nullptr);
  Require(chdir(gFolder.c_str()) == 0);
  try {
    code = lustrovia::cli::RunCli(args, lustrovia::cli::Io{out, err, false});
  } catch (const std::bad_alloc&) {
    // Only the argument parser may run out of memory before the tool's own guard.
    code = 1;
    err << "out of memory\n";
  }
  Require(chdir(previous) == 0);
  if (std::getenv("LUSTROVIA_FUZZ_DESCRIBE")) {
    std::fprintf(stderr, "arguments:");
    for (const std::string& a : args) std::fprintf(stderr, " [%s]", a.c_str());
    std::fprintf(stderr, "\nexit %d\nout: %s\nerr: %s\n", code, out.str().c_str(),
                 err.str().c_str());
  }
  Require(code == 0 || code == 1 || code == 2);
  if (code != 0) {
    const std::string text = err.str();
    Require(!text.empty());
    Require(text.find('\n') == text.size() - 1);  // one line
  }
  Require(!LeftATemporaryFile(before, args));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/lustrovia-cli-fuzz-XXXXXX";
  Require(mkdtemp(pattern) != nullptr);
  gFolder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
  });
  WriteSampleInputs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const lustrovia::fuzz::LimitedMemory limited;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(data, kSignature, 8) == 0) {
    FuzzPng(data, size);
  } else {
    FuzzCommandLine(data, size);
  }
  return 0;
}
