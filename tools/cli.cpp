#include "tools/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <thread>

#include "entry/registration.h"
#include "tools/controls.h"
#include "tools/host_session.h"
#include "tools/image_io.h"
#include "tools/stage_dump.h"
#include "tools/text_layer.h"

namespace lustrovia::cli {
namespace {

constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;
constexpr double kRenderFps = 24.0;  // the frame rate behind --time (host time step)
constexpr int64_t kMaxFrames = 100000;

// ----- What the layer is made of --------------------------------------------------------------

struct SourceOptions {
  std::string input;
  std::string text;
  std::string font = kDefaultFontPath;
  double size = 96.0;
  std::string canvas;
};

void AddSourceOptions(CLI::App& command, SourceOptions& o) {
  command.add_option("input", o.input, "Input PNG (8 or 16 bits, any colour type)");
  command.add_option("--text", o.text, "Set this text (one line) as the layer instead of a PNG");
  command.add_option("--font", o.font, "Font file for --text")->capture_default_str();
  command.add_option("--size", o.size, "Text size in pixels")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 4096.0));
  command.add_option("--canvas", o.canvas, "Layer size WxH for --text (default: fit the text)");
}

std::pair<int32_t, int32_t> ParseSize(const std::string& text, const char* option) {
  const size_t x = text.find_first_of("xX");
  auto whole = [](const std::string& s) {
    return !s.empty() && s.size() <= 6 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (x == std::string::npos || !whole(text.substr(0, x)) || !whole(text.substr(x + 1))) {
    throw UsageError(std::string(option) + " '" + text + "': expected WIDTHxHEIGHT, e.g. 800x300");
  }
  const int32_t w = std::stoi(text.substr(0, x)), h = std::stoi(text.substr(x + 1));
  const std::string problem = CheckImageSize(w, h);
  if (!problem.empty()) throw UsageError(std::string(option) + " " + text + ": " + problem);
  return {w, h};
}

RgbaImage LoadLayer(const SourceOptions& o) {
  if (o.input.empty() == o.text.empty()) {
    throw UsageError("give either an input PNG or --text, not both and not neither");
  }
  if (!o.input.empty()) {
    if (!o.canvas.empty()) throw UsageError("--canvas goes with --text, not with an input PNG");
    return ReadPng(o.input);
  }
  TextLayerOptions text;
  text.text = o.text;
  text.fontPath = o.font;
  text.sizePixels = o.size;
  if (!o.canvas.empty()) {
    std::tie(text.canvasWidth, text.canvasHeight) = ParseSize(o.canvas, "--canvas");
  }
  try {
    return RenderTextLayer(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--text: ") + e.what());
  }
}

// ----- Controls --------------------------------------------------------------------------------

void AddLookOptions(CLI::App& command, LookOptions& o) {
  command.add_option("--style", o.style, "Style: metal (Prism Metal) or chrome (Prism Chrome)")
      ->check(CLI::IsMember({"metal", "chrome"}));
  command
      .add_option("--set", o.sets,
                  "Set a control: NAME=VALUE, by its exact name (resolved in the active Style's "
                  "group) or its ParamId; repeatable")
      ->expected(1)
      ->take_all();
  command
      .add_option("--keyframe", o.keyframes,
                  "Animate a control: NAME=T1:V1,T2:V2 (seconds:value); repeatable")
      ->expected(1)
      ->take_all();
}

struct HostCliOptions {
  std::string module;
  int threads = 0;
};

void AddHostOptions(CLI::App& command, HostCliOptions& o) {
  command.add_option("--module", o.module, "The effect module to load (default: beside the tool)");
  command.add_option("--threads", o.threads, "Host worker threads (0: one per processor)")
      ->capture_default_str()
      ->check(CLI::Range(0, 256));
}

// ----- Output ----------------------------------------------------------------------------------

// Fails early, before any rendering, when the output cannot be written.
void CheckOutputPath(const std::string& path) {
  if (path.empty()) throw UsageError("the output name is empty");
  const size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw FileError("cannot write '" + path + "': folder '" + folder + "' does not exist");
  }
  if (access(folder.c_str(), W_OK) != 0) {
    throw FileError("cannot write '" + path + "': folder '" + folder + "' is not writable");
  }
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw FileError("cannot write '" + path + "': it is a folder");
  }
}

std::string FormatDescription(const std::string& path, int bits) {
  if (IsExrName(path)) return bits == 32 ? "float OpenEXR" : "half-float OpenEXR";
  return bits == 16 ? "16-bit PNG" : "8-bit PNG";
}

std::string FrameSummary(const RenderedFrame& frame) {
  std::ostringstream s;
  s << frame.image.width << " x " << frame.image.height << " pixels, offset (" << frame.offset.h
    << ", " << frame.offset.v << ") from the layer";
  return s.str();
}

// How frames are rendered and written.
struct FrameOptions {
  int bits = 8;
  int downsample = 1;
  std::string background;  // #RRGGBB to composite over, or empty
};

void AddFrameOptions(CLI::App& command, FrameOptions& o) {
  command.add_option("--bits", o.bits, "Host world depth the effect renders into: 8, 16 or 32")
      ->capture_default_str()
      ->check(CLI::IsMember({8, 16, 32}));
  command.add_option("--downsample", o.downsample, "Render at 1/N resolution")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  command.add_option("--background", o.background,
                     "Write the result over this colour (#RRGGBB) instead of keeping its alpha");
}

// The background colour as display-encoded floats; throws UsageError when malformed.
std::array<float, 3> ParseBackground(const std::string& text) {
  std::string hex = text;
  if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
  if (hex.size() != 6 ||
      !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    throw UsageError("--background '" + text + "': expected a colour of the form #RRGGBB");
  }
  const unsigned long rgb = std::stoul(hex, nullptr, 16);
  return {static_cast<float>(rgb >> 16) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f};
}

void WriteFrame(const std::string& path, RenderedFrame frame, const FrameOptions& o) {
  if (frame.image.width <= 0 || frame.image.height <= 0) {
    throw EffectError("nothing to write to '" + path +
                      "': the effect's result is empty (the layer has no visible pixels)");
  }
  if (!o.background.empty()) {
    // The straight result "over" an opaque colour, in the display-encoded values it holds.
    const std::array<float, 3> bg = ParseBackground(o.background);
    for (size_t i = 0; i < frame.image.pixels.size(); i += 4) {
      float* p = frame.image.pixels.data() + i;
      const float a = std::clamp(p[3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) p[c] = p[c] * a + bg[c] * (1.0f - a);
      p[3] = 1.0f;
    }
  }
  WriteImage(path, frame.image, o.bits);
}

// ----- render ------------------------------------------------------------------------------

struct RenderOptions {
  SourceOptions source;
  LookOptions look;
  HostCliOptions host;
  FrameOptions frame;
  std::string output;
  double time = 0.0;
  std::string dumpStages;
};

int RunRender(const RenderOptions& o, Io& io) {
  if (!o.frame.background.empty()) ParseBackground(o.frame.background);
  CheckOutputPath(o.output);
  if (!o.dumpStages.empty()) CheckOutputPath(o.dumpStages + "/frame.txt");
  const RgbaImage layer = LoadLayer(o.source);
  EffectSession session(FindModule(o.host.module), o.host.threads, layer.width, layer.height);
  ApplyLook(session, o.look, o.time);
  const host::World world = LayerWorld(layer, o.frame.downsample, o.frame.bits);
  const HostTime time = HostTimeAt(o.time, kRenderFps);
  const RenderedFrame frame = session.Render(world, o.frame.bits, time, o.frame.downsample);
  WriteFrame(o.output, frame, o.frame);
  io.out << "wrote " << o.output << " (" << FormatDescription(o.output, o.frame.bits)
         << "): " << FrameSummary(frame) << "\n";
  if (o.dumpStages.empty()) return 0;

  const StageDump dump = DumpStages(session, world, o.frame.bits, time, o.frame.downsample);
  // The stages are only worth reading if they belong to the frame the module made.
  if (dump.frame.image.width != frame.image.width ||
      dump.frame.image.height != frame.image.height || dump.frame.offset.h != frame.offset.h ||
      dump.frame.offset.v != frame.offset.v || dump.frame.image.pixels != frame.image.pixels) {
    throw EffectError(
        "the render core linked into the tool does not give the module's frame "
        "(is the module from another build?)");
  }
  WriteStageDump(dump, o.dumpStages);
  io.out << "wrote " << dump.planes.size() << " stages into " << o.dumpStages << " (working image "
         << dump.width << " x " << dump.height << " at (" << ShortNumber(dump.originX) << ", "
         << ShortNumber(dump.originY) << ") in the layer, stroke size "
         << ShortNumber(dump.strokeSize) << "); the frame they make equals the module's\n";
  return 0;
}

// ----- sequence ------------------------------------------------------------------------------

struct SequenceOptions {
  SourceOptions source;
  LookOptions look;
  HostCliOptions host;
  std::string output;
  double fps = 24.0;
  double duration = -1.0;
  std::string frames;
  int parallelFrames = 1;
  std::string contactSheet;
  FrameOptions frame;
};

// An output name pattern with one printf-style frame number ("%d", "%04d"); "%%" is a percent
// sign.
struct FramePattern {
  std::string before, after;
  int width = 0;
  bool zeroPad = false;

  static FramePattern Parse(const std::string& text) {
    FramePattern p;
    bool found = false;
    std::string* part = &p.before;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        *part += text[i];
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '%') {
        *part += '%';
        ++i;
        continue;
      }
      size_t j = i + 1;
      if (j < text.size() && text[j] == '0') p.zeroPad = true, ++j;
      size_t digits = 0;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && digits < 2) {
        p.width = p.width * 10 + (text[j] - '0');
        ++j, ++digits;
      }
      if (j >= text.size() || text[j] != 'd' || found) {
        throw UsageError("-o '" + text + "': the name needs exactly one frame number such as %04d");
      }
      found = true;
      part = &p.after;
      i = j;
    }
    if (!found) {
      throw UsageError("-o '" + text + "': the name needs a frame number such as %04d");
    }
    return p;
  }

  std::string Name(int64_t frame) const {
    std::string number = std::to_string(frame);
    if (static_cast<int>(number.size()) < width) {
      number.insert(0, static_cast<size_t>(width) - number.size(), zeroPad ? '0' : ' ');
    }
    return before + number + after;
  }
};

std::pair<int64_t, int64_t> FrameRange(const SequenceOptions& o) {
  const bool byDuration = o.duration >= 0.0;
  if (byDuration == !o.frames.empty()) {
    throw UsageError("give either --duration or --frames");
  }
  if (byDuration) {
    const double count = std::ceil(o.duration * o.fps - 1e-9);
    if (!(count >= 1.0))
      throw UsageError("--duration " + ShortNumber(o.duration) + " holds no frame");
    if (count > kMaxFrames) {
      throw UsageError("--duration: more than " + std::to_string(kMaxFrames) + " frames");
    }
    return {0, static_cast<int64_t>(count) - 1};
  }
  const size_t dash = o.frames.find('-');
  auto whole = [](const std::string& s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  const std::string a = o.frames.substr(0, dash);
  const std::string b = dash == std::string::npos ? a : o.frames.substr(dash + 1);
  if (!whole(a) || !whole(b)) {
    throw UsageError("--frames '" + o.frames + "': expected FIRST-LAST, e.g. 0-47");
  }
  const int64_t first = std::stoll(a), last = std::stoll(b);
  if (last < first)
    throw UsageError("--frames '" + o.frames + "': the last frame is before the first");
  if (last - first + 1 > kMaxFrames) {
    throw UsageError("--frames: more than " + std::to_string(kMaxFrames) + " frames");
  }
  return {first, last};
}

// A frame shrunk for the contact sheet by a whole factor (area average, premultiplied).
struct Thumbnail {
  RgbaImage image;
  PF_Point offset{0, 0};  // the frame's offset from the layer, divided by the factor
  bool present = false;
};

Thumbnail Shrink(const RenderedFrame& frame, int32_t factor) {
  Thumbnail t;
  t.present = true;
  t.offset = {static_cast<A_long>(std::floor(frame.offset.h / static_cast<double>(factor))),
              static_cast<A_long>(std::floor(frame.offset.v / static_cast<double>(factor)))};
  const RgbaImage& src = frame.image;
  t.image = RgbaImage((src.width + factor - 1) / factor, (src.height + factor - 1) / factor);
  const float area = 1.0f / static_cast<float>(factor * factor);
  for (int32_t y = 0; y < t.image.height; ++y) {
    for (int32_t x = 0; x < t.image.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int32_t j = y * factor; j < std::min(src.height, (y + 1) * factor); ++j) {
        for (int32_t i = x * factor; i < std::min(src.width, (x + 1) * factor); ++i) {
          const float* p = src.At(i, j);
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * p[3];
          sum[3] += p[3];
        }
      }
      float* q = t.image.At(x, y);
      q[3] = sum[3] * area;
      for (int c = 0; c < 3; ++c) q[c] = sum[3] > 0.0f ? sum[c] / sum[3] : 0.0f;
    }
  }
  return t;
}

// Tiles the thumbnails in frame order over a dark background. Every cell shows the same part
// of the layer: the union of what the frames make visible (alpha of at least one 8-bit step),
// so that the shape stays put from cell to cell and empty margins are left out.
RgbaImage ContactSheet(const std::vector<Thumbnail>& thumbs) {
  constexpr float kVisible = 1.0f / 255.0f;
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  size_t count = 0;
  for (const Thumbnail& t : thumbs) {
    if (!t.present || t.image.width <= 0) continue;
    ++count;
    for (int32_t y = 0; y < t.image.height; ++y) {
      for (int32_t x = 0; x < t.image.width; ++x) {
        if (t.image.At(x, y)[3] < kVisible) continue;
        left = std::min<int64_t>(left, int64_t{t.offset.h} + x);
        top = std::min<int64_t>(top, int64_t{t.offset.v} + y);
        right = std::max<int64_t>(right, int64_t{t.offset.h} + x + 1);
        bottom = std::max<int64_t>(bottom, int64_t{t.offset.v} + y + 1);
      }
    }
  }
  if (count == 0 || right <= left) return RgbaImage();
  // A little room around the shape, for the faint edge of the glow.
  const int64_t pad = std::max<int64_t>(4, (bottom - top) / 4);
  left -= pad;
  top -= pad;
  right += pad;
  bottom += pad;
  constexpr int32_t kGap = 4;
  const auto cellW = static_cast<int32_t>(right - left), cellH = static_cast<int32_t>(bottom - top);
  const auto columns = static_cast<int32_t>(
      std::min<size_t>(8, static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(count))))));
  const auto rows = static_cast<int32_t>((count + columns - 1) / columns);
  const std::string problem = CheckImageSize(int64_t{columns} * (cellW + kGap) + kGap,
                                             int64_t{rows} * (cellH + kGap) + kGap);
  if (!problem.empty()) throw EffectError("the contact sheet is too large: " + problem);
  RgbaImage sheet(columns * (cellW + kGap) + kGap, rows * (cellH + kGap) + kGap);
  constexpr float kBackground = 0.08f;
  for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
    sheet.pixels[i] = sheet.pixels[i + 1] = sheet.pixels[i + 2] = kBackground;
    sheet.pixels[i + 3] = 1.0f;
  }
  size_t cell = 0;
  for (const Thumbnail& t : thumbs) {
    if (!t.present || t.image.width <= 0) continue;
    const int64_t cx = kGap + static_cast<int64_t>(cell % columns) * (cellW + kGap);
    const int64_t cy = kGap + static_cast<int64_t>(cell / columns) * (cellH + kGap);
    ++cell;
    for (int32_t y = 0; y < t.image.height; ++y) {
      const int64_t v = t.offset.v + y - top;
      if (v < 0 || v >= cellH) continue;
      for (int32_t x = 0; x < t.image.width; ++x) {
        const int64_t h = t.offset.h + x - left;
        if (h < 0 || h >= cellW) continue;
        const float* p = t.image.At(x, y);
        float* q = sheet.At(static_cast<int32_t>(cx + h), static_cast<int32_t>(cy + v));
        for (int c = 0; c < 3; ++c) q[c] = p[c] * p[3] + q[c] * (1.0f - p[3]);
      }
    }
  }
  return sheet;
}

std::string Seconds(double s) {
  if (!(s >= 0.0)) s = 0.0;
  s = std::min(s, 1e9);  // keeps the conversions below in range
  std::ostringstream text;
  if (s >= 3600) {
    text << static_cast<int64_t>(s / 3600) << " h " << static_cast<int64_t>(s / 60) % 60 << " min";
  } else if (s >= 60) {
    text << static_cast<int64_t>(s / 60) << " min " << static_cast<int64_t>(s) % 60 << " s";
  } else {
    text << std::fixed << std::setprecision(s < 10 ? 1 : 0) << s << " s";
  }
  return text.str();
}

int RunSequence(const SequenceOptions& o, Io& io) {
  const FramePattern pattern = FramePattern::Parse(o.output);
  if (!o.frame.background.empty()) ParseBackground(o.frame.background);
  // Named variables rather than a structured binding: the frame workers below capture them,
  // which clang before 16 does not allow for bindings.
  const std::pair<int64_t, int64_t> range = FrameRange(o);
  const int64_t first = range.first, last = range.second;
  const int64_t total = last - first + 1;
  if (last * 1000 > INT32_MAX)
    throw UsageError("--frames: frame " + std::to_string(last) + " is too late");
  CheckOutputPath(pattern.Name(first));
  if (!o.contactSheet.empty()) CheckOutputPath(o.contactSheet);
  const RgbaImage layer = LoadLayer(o.source);
  EffectSession session(FindModule(o.host.module), o.host.threads, layer.width, layer.height);
  const HostTime base = HostTimeAt(0.0, o.fps);
  ApplyLook(session, o.look, static_cast<double>(first) / o.fps);
  const host::World world = LayerWorld(layer, o.frame.downsample, o.frame.bits);

  // Thumbnails are shrunk by one whole factor, chosen so that the layer is about 240 pixels wide.
  const int32_t rendered = (layer.width + o.frame.downsample - 1) / o.frame.downsample;
  const int32_t factor = std::max(1, (rendered + 120) / 240);
  std::vector<Thumbnail> thumbs(o.contactSheet.empty() ? 0 : static_cast<size_t>(total));

  std::atomic<int64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards done, failure and the streams
  int64_t done = 0;
  std::exception_ptr failure;
  const auto start = std::chrono::steady_clock::now();

  auto report = [&](int64_t frame, const std::string& name, const RenderedFrame& result) {
    std::lock_guard lock(mutex);
    ++done;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
    if (io.terminal) {
      constexpr int kBar = 30;
      const int filled = static_cast<int>(kBar * done / total);
      io.err << "\r[" << std::string(static_cast<size_t>(filled), '#')
             << std::string(static_cast<size_t>(kBar - filled), '.') << "] " << done << "/" << total
             << " frames, " << std::fixed << std::setprecision(1) << rate << " fps, "
             << Seconds(rate > 0.0 ? static_cast<double>(total - done) / rate : 0.0) << " left   "
             << std::flush;
      if (done == total) io.err << "\n";
    } else {
      io.out << "frame " << frame << " (" << done << "/" << total << "): wrote " << name << ", "
             << FrameSummary(result) << "\n";
    }
  };

  auto worker = [&] {
    while (!stop.load()) {
      const int64_t k = next.fetch_add(1);
      if (k >= total) return;
      const int64_t frame = first + k;
      try {
        HostTime time = base;
        time.time = static_cast<A_long>(frame * base.step);
        const RenderedFrame result = session.Render(world, o.frame.bits, time, o.frame.downsample);
        const std::string name = pattern.Name(frame);
        WriteFrame(name, result, o.frame);
        if (!thumbs.empty()) thumbs[static_cast<size_t>(k)] = Shrink(result, factor);
        report(frame, name, result);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  const int threads = static_cast<int>(std::min<int64_t>(o.parallelFrames, total));
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (failure) {
    if (io.terminal) io.err << "\n";
    std::rethrow_exception(failure);
  }

  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  io.out << "wrote " << total << " frames (" << FormatDescription(pattern.Name(first), o.frame.bits)
         << ") to " << pattern.Name(first) << " .. " << pattern.Name(last) << " in "
         << Seconds(elapsed) << "\n";
  if (!o.contactSheet.empty()) {
    const RgbaImage sheet = ContactSheet(thumbs);
    if (sheet.width <= 0)
      throw EffectError("nothing to put on the contact sheet: every frame is empty");
    WritePng(o.contactSheet, sheet, 8);
    io.out << "wrote contact sheet " << o.contactSheet << " (" << sheet.width << " x "
           << sheet.height << " pixels)\n";
  }
  return 0;
}

// ----- params --------------------------------------------------------------------------------

struct ParamsOptions {
  LookOptions look;
  HostCliOptions host;
  double time = 0.0;
  std::string layer = "1920x1080";
  bool all = false;
};

int RunParams(const ParamsOptions& o, Io& io) {
  const auto [width, height] = ParseSize(o.layer, "--layer");
  EffectSession session(FindModule(o.host.module), o.host.threads, width, height);
  ApplyLook(session, o.look, o.time);
  session.UpdateUi(HostTimeAt(o.time, kRenderFps));
  const std::vector<Control> controls = session.Controls();
  const host::ParamStore& params = session.instance().params();

  std::vector<std::vector<std::string>> rows;
  rows.push_back(
      {"index", "id", "name", "type", "range", "default", "value", "visible", "enabled"});
  for (const Control& c : controls) {
    if (!o.all && (!c.visible || c.def.param_type == PF_Param_GROUP_END)) continue;
    std::string value;
    if (c.Settable()) {
      value = ValueText(c, params.ValueAt(c.index, o.time));
      if (!params.Track(c.index).keys.empty()) value += " (keyframed)";
    }
    rows.push_back({std::to_string(c.index), std::to_string(c.id),
                    std::string(static_cast<size_t>(c.depth) * 2, ' ') + c.name, TypeName(c),
                    RangeText(c), DefaultText(c), value, c.visible ? "yes" : "no",
                    c.index == 0 || c.IsGroup() ? "" : (c.enabled ? "yes" : "no")});
  }
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      const bool numeric = i < 2;
      const size_t pad = widths[i] - row[i].size();
      if (numeric)
        line += std::string(pad, ' ') + row[i];
      else
        line += row[i] + (i + 1 < row.size() ? std::string(pad, ' ') : "");
      if (i + 1 < row.size()) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    io.out << line << "\n";
  }
  return 0;
}

// ----- about ---------------------------------------------------------------------------------

int RunAbout(const HostCliOptions& o, Io& io) {
  EffectSession session(FindModule(o.module), o.threads, 64, 64);
  io.out << session.AboutText() << "\n\n";
  const host::PluginDataRecord r = session.Registration();
  io.out << "module:      " << session.modulePath() << "\n";
  if (r.calls > 0) {
    io.out << "registers:   \"" << r.name << "\", match name \"" << r.matchName << "\", category \""
           << r.category << "\", entry point \"" << r.entryPoint << "\"\n";
    if (!r.supportUrl.empty()) io.out << "support:     " << r.supportUrl << "\n";
  }
  io.out << "libraries:   " << ImageLibraryVersions() << ", " << TextLibraryVersions() << ", CLI11 "
         << CLI11_VERSION << "\n";
  return 0;
}

// ----- pipl ----------------------------------------------------------------------------------

struct PiplOptions {
  std::string rc;
  std::string bin;
};

void WriteBytes(const std::string& path, const void* data, size_t size) {
  AtomicFile file(path);
  if (std::fwrite(data, 1, size, file.stream()) != size) {
    throw FileError("cannot write '" + path + "': " + std::strerror(errno));
  }
  file.Commit();
}

// The registration resource comes from the same code the module is built from.
int RunPipl(const PiplOptions& o, Io& io) {
  if (o.rc.empty() && o.bin.empty()) throw UsageError("pipl: give --rc FILE, --bin FILE or both");
  if (!o.rc.empty()) CheckOutputPath(o.rc);
  if (!o.bin.empty()) CheckOutputPath(o.bin);
  const std::vector<uint8_t> pipl = BuildPiPL(SupportUrl());
  if (!o.bin.empty()) {
    WriteBytes(o.bin, pipl.data(), pipl.size());
    io.out << "wrote " << o.bin << " (" << pipl.size() << " bytes, the registration resource)\n";
  }
  if (!o.rc.empty()) {
    const std::string script = PiPLResourceScript(pipl);
    WriteBytes(o.rc, script.data(), script.size());
    io.out << "wrote " << o.rc << " (resource script of PiPL " << kPiPLResourceId << ")\n";
  }
  return 0;
}

// The message as one line of the error stream, whatever it quotes: line breaks and other
// control characters from a hostile argument or file name become '?'.
std::string OneLine(const char* message) {
  std::string line = message ? message : "";
  for (char& c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return line;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, Io io) {
  CLI::App app(
      "Renders layers and text through the Lustrovia effect module, the way the "
      "compositing host does.",
      "lustrovia");
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help for every command");

  RenderOptions render;
  CLI::App* renderCommand = app.add_subcommand("render", "Render one frame to PNG or OpenEXR");
  AddSourceOptions(*renderCommand, render.source);
  renderCommand->add_option("-o,--output", render.output, "Output file (.png or .exr)")->required();
  AddLookOptions(*renderCommand, render.look);
  renderCommand->add_option("--time", render.time, "Time of the frame in seconds")
      ->capture_default_str()
      ->check(CLI::Range(-36000.0, 36000.0));
  AddFrameOptions(*renderCommand, render.frame);
  renderCommand->add_option("--dump-stages", render.dumpStages,
                            "Also write the frame's intermediate planes (PFM and PNG) into this "
                            "folder, from the render core linked into the tool");
  AddHostOptions(*renderCommand, render.host);

  SequenceOptions sequence;
  CLI::App* sequenceCommand =
      app.add_subcommand("sequence", "Render a run of frames, optionally with a contact sheet");
  AddSourceOptions(*sequenceCommand, sequence.source);
  sequenceCommand
      ->add_option("-o,--output", sequence.output,
                   "Output name with a frame number, e.g. out/frame_%04d.png")
      ->required();
  AddLookOptions(*sequenceCommand, sequence.look);
  sequenceCommand->add_option("--fps", sequence.fps, "Frames per second")
      ->capture_default_str()
      ->check(CLI::Range(0.01, 1000.0));
  sequenceCommand->add_option("--duration", sequence.duration, "Length in seconds, from time 0")
      ->check(CLI::Range(0.0, 36000.0));
  sequenceCommand->add_option("--frames", sequence.frames, "Frame numbers FIRST-LAST, e.g. 0-47");
  sequenceCommand
      ->add_option("--parallel-frames", sequence.parallelFrames, "Frames rendered at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  sequenceCommand->add_option("--contact-sheet", sequence.contactSheet,
                              "Also write the frames tiled into this PNG");
  AddFrameOptions(*sequenceCommand, sequence.frame);
  AddHostOptions(*sequenceCommand, sequence.host);

  ParamsOptions params;
  CLI::App* paramsCommand = app.add_subcommand(
      "params", "List the controls with their values and whether they are enabled");
  AddLookOptions(*paramsCommand, params.look);
  paramsCommand->add_option("--time", params.time, "Time in seconds for values and keyframes")
      ->capture_default_str()
      ->check(CLI::Range(-36000.0, 36000.0));
  paramsCommand->add_option("--layer", params.layer, "Layer size WxH (sets point defaults)")
      ->capture_default_str();
  paramsCommand->add_flag("--all", params.all,
                          "All 146 parameters, with the invisible legacy controls and group ends");
  AddHostOptions(*paramsCommand, params.host);

  HostCliOptions about;
  CLI::App* aboutCommand = app.add_subcommand("about", "The effect's About text and versions");
  AddHostOptions(*aboutCommand, about);

  PiplOptions pipl;
  CLI::App* piplCommand =
      app.add_subcommand("pipl", "Write the registration resource (PiPL) for the Windows build");
  piplCommand->add_option("--rc", pipl.rc, "Resource script to write");
  piplCommand->add_option("--bin", pipl.bin, "Raw resource bytes to write");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, io.out, io.err);
    io.err << "lustrovia: " << OneLine(e.what()) << " (see lustrovia --help)\n";
    return kUsageExit;
  }

  try {
    if (renderCommand->parsed()) return RunRender(render, io);
    if (sequenceCommand->parsed()) return RunSequence(sequence, io);
    if (paramsCommand->parsed()) return RunParams(params, io);
    if (aboutCommand->parsed()) return RunAbout(about, io);
    if (piplCommand->parsed()) return RunPipl(pipl, io);
  } catch (const UsageError& e) {
    io.err << "lustrovia: " << OneLine(e.what()) << "\n";
    return kUsageExit;
  } catch (const std::bad_alloc&) {
    io.err << "lustrovia: out of memory\n";
    return kFailureExit;
  } catch (const std::exception& e) {
    io.err << "lustrovia: " << OneLine(e.what()) << "\n";
    return kFailureExit;
  }
  return kUsageExit;
}

}  // namespace lustrovia::cli
