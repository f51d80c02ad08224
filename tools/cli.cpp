/*
 * Turns a command line into one run of the render, sequence, params, about or pipl command and
 * returns the process exit code. RunCli binds the options to plain structs, parses the arguments
 * into them and passes the chosen struct to its Run function. Both rendering commands take the
 * same path: check the options and the output name, load the layer, open an EffectSession, choose
 * the face, set the look, then render and write. The cheap checks come first so that a typing
 * error costs no rendering time. Problems travel as exceptions, and RunCli turns them into one
 * line on the error stream and an exit code.
 */
#include "tools/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <thread>

#include "entry/registration.h"
#include "tools/contact_sheet.h"
#include "tools/controls.h"
#include "tools/frame_pattern.h"
#include "tools/frame_pool.h"
#include "tools/font_lookup.h"
#include "tools/framing.h"
#include "tools/host_session.h"
#include "tools/look_file.h"
#include "tools/image_io.h"
#include "tools/look_warnings.h"
#include "tools/ofx_face.h"
#include "tools/params_json.h"
#include "tools/progress.h"
#include "tools/stage_dump.h"
#include "tools/text_layer.h"

namespace lustrovia::cli {
namespace {

// The exit code for what the user typed: parse errors and UsageError. Other exceptions, such as a
// file or effect failure, end with kFailureExit, so a calling script can tell a wrong command from
// a failed run.
constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;
constexpr double kRenderFps = 24.0;  // the frame rate behind --time (host time step)

// A number option's check: the text is a number, and the number lies in [lo, hi].
CLI::Validator Within(double lo, double hi) {
  // CLI11 takes an empty string from a validator as acceptance and other text as the error
  // message.
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so an end pointer short of the text's
        // end refuses "12px". It also accepts "inf" and "nan", which isfinite turns away; a NaN
        // would otherwise slip through the range test, since both comparisons are false for it.
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
          return "'" + text + "' is not a number";
        }
        if (v < lo || v > hi) {
          return text + " is not between " + ShortNumber(lo) + " and " + ShortNumber(hi);
        }
        return {};
      },
      "NUMBER in " + ShortNumber(lo) + ".." + ShortNumber(hi));
}

// ----- What the layer is made of --------------------------------------------------------------

struct SourceOptions {
  // An empty string means the option was not given. LoadLayer enforces that exactly one of input,
  // text and textFile is set, and that canvas does not come with an input image.
  std::string input;
  std::string text;
  std::string textFile;
  std::string font = kDefaultFontPath;
  double size = 96.0;
  std::string canvas;
  std::string align = "centre";
};

void AddSourceOptions(CLI::App& command, SourceOptions& o) {
  command.add_option("input", o.input,
                     "Input image: PNG, OpenEXR (linear), TIFF, JPEG or another format "
                     "OpenImageIO reads; for sequence also numbered, e.g. in_%04d.png or "
                     "in_####.exr");
  command.add_option("--text", o.text,
                     "Set this text as the layer instead of an image; a line break starts a new "
                     "line (in bash: --text $'TWO\\nLINES')");
  command.add_option("--text-file", o.textFile, "Set the text of this UTF-8 file as the layer");
  command
      .add_option("--font", o.font,
                  "Font for the text: a file, or a family name with an optional style through "
                  "fontconfig, e.g. \"DejaVu Serif:bold\"")
      ->capture_default_str();
  command.add_option("--align", o.align, "Where lines sit: left, centre or right")
      ->capture_default_str()
      ->check(CLI::IsMember({"left", "centre", "center", "right"}));
  command.add_option("--size", o.size, "Text size in pixels")
      ->capture_default_str()
      ->check(Within(1.0, 4096.0));
  command.add_option("--canvas", o.canvas, "Layer size WxH for --text (default: fit the text)");
}

// Splits at the first x in either case; both halves must be one to six digits. "800x300" gives 800
// and 300, while "800x", "-8x3" and "8x3x2" are refused, the last because its second half is
// "3x2".
std::pair<int32_t, int32_t> ParseSize(const std::string& text, const char* option) {
  const size_t x = text.find_first_of("xX");
  auto whole = [](const std::string& s) {
    // Six digits at most keep the value under 1000000, so the stoi calls below cannot overflow and
    // throw an exception of their own.
    return !s.empty() && s.size() <= 6 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (x == std::string::npos || !whole(text.substr(0, x)) || !whole(text.substr(x + 1))) {
    throw UsageError(std::string(option) + " '" + text + "': expected WIDTHxHEIGHT, e.g. 800x300");
  }
  const int32_t w = std::stoi(text.substr(0, x)), h = std::stoi(text.substr(x + 1));
  // The digit test lets sizes such as 0x0 through; whether the numbers make a usable image is
  // decided here, and an empty string means no problem.
  const std::string problem = CheckImageSize(w, h);
  if (!problem.empty()) throw UsageError(std::string(option) + " " + text + ": " + problem);
  return {w, h};
}

// Whether any pixel of the image has some coverage.
bool HasCoveredPixel(const RgbaImage& image) {
  // Pixels are four floats each with alpha last, hence the start at 3 and the step of 4. The scan
  // stops at the first covered pixel, so only an image without coverage is read to the end; an
  // image without pixels gives false.
  for (size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] > 0.0f) return true;
  }
  return false;
}

// A code point as UTF-8.
std::string Utf8(uint32_t code) {
  // The ranges follow the UTF-8 lengths of one to four bytes: the lead byte holds the top bits and
  // each later byte six more under 0x80. For U+20AC the three-byte branch gives 0xE2 (0x20AC >> 12
  // is 2), 0x82 and 0xAC.
  std::string s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    s += static_cast<char>(0xC0 | (code >> 6));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    s += static_cast<char>(0xE0 | (code >> 12));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (code >> 18));
    s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot read --text-file '" + path + "': " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  // Line breaks at the end are dropped because each break starts a new line of the layer, and the
  // one an editor puts after the last line would add an empty line. Breaks inside the text stay,
  // and a file of nothing but breaks becomes an empty text.
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The text layer: the font found by file or name, the lines aligned; a family that is not
// installed and characters no font has are added to `warnings`.
RgbaImage LoadText(const SourceOptions& o, std::vector<std::string>& warnings) {
  TextLayerOptions text;
  text.text = o.textFile.empty() ? o.text : ReadTextFile(o.textFile);
  const FontChoice font = FindFont(o.font);
  // A substituted font is a warning and not an error, so the text still renders. Under --strict
  // the same warning stops the command in SetLook.
  if (!SameFamily(o.font, font)) {
    warnings.push_back("no font of family '" + o.font + "' is installed; using '" + font.family +
                       "' (" + font.path + ")");
  }
  text.fontPath = font.path;
  text.sizePixels = o.size;
  // Everything but left and right ends as centred, which covers both spellings that --align
  // accepts.
  text.align = o.align == "left"    ? TextAlign::kLeft
               : o.align == "right" ? TextAlign::kRight
                                    : TextAlign::kCentre;
  if (!o.canvas.empty()) {
    std::tie(text.canvasWidth, text.canvasHeight) = ParseSize(o.canvas, "--canvas");
  }
  TextReport report;
  RgbaImage image;
  // An invalid_argument is about the text or its settings, so it becomes a UsageError with exit
  // code 2 and the name of the option the text came from. Other exceptions pass through unchanged.
  try {
    image = RenderTextLayer(text, {}, &report);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string(o.textFile.empty() ? "--text: " : "--text-file: ") + e.what());
  }
  if (!report.missing.empty()) {
    std::string characters;
    // Room for "U+", up to eight hexadecimal digits of a 32-bit value and the terminator, 11
    // characters in all. The format pads to four digits, so 0xE9 is shown as U+00E9.
    char code[16];
    for (const uint32_t c : report.missing) {
      std::snprintf(code, sizeof code, "U+%04X", c);
      characters += (characters.empty() ? "" : ", ") + ("'" + Utf8(c) + "' (") + code + ")";
    }
    warnings.push_back("the text has characters that font '" + font.path +
                       "' and every fallback font lack, drawn as boxes: " + characters);
  }
  return image;
}

// The layer from the input image or the text; what in it makes the result empty is added to
// `warnings`.
RgbaImage LoadLayer(const SourceOptions& o, std::vector<std::string>& warnings) {
  if (!o.text.empty() && !o.textFile.empty()) {
    throw UsageError("give either --text or --text-file, not both");
  }
  // The two sides are equal exactly when both kinds of source are given or neither is. An image
  // with --text compares false with false and throws; no source at all compares true with true and
  // throws too. An empty --text counts as not given.
  if (o.input.empty() == (o.text.empty() && o.textFile.empty())) {
    throw UsageError("give either an input image or --text, not both and not neither");
  }
  if (!o.input.empty()) {
    if (!o.canvas.empty()) throw UsageError("--canvas goes with --text, not with an input image");
    struct stat info {};
    // Only an existing folder is caught here, for a clearer message. A path that does not exist
    // goes on to ReadImage.
    if (stat(o.input.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      throw FileError("cannot read '" + o.input + "': it is a folder, not an image");
    }
    RgbaImage image = ReadImage(o.input);
    // A fully transparent image is a valid input, so it is loaded and only warned about; the
    // warning travels to SetLook, where --strict can make it an error.
    if (!HasCoveredPixel(image)) {
      warnings.push_back("input '" + o.input +
                         "' has no opaque pixel (its alpha is 0 everywhere), so the result is "
                         "empty");
    }
    return image;
  }
  return LoadText(o, warnings);
}

// ----- Controls --------------------------------------------------------------------------------

void WriteBytes(const std::string& path, const void* data, size_t size) {
  // Throwing before Commit() is all the cleanup needed, since the destructor then deletes the
  // temporary file and an earlier file at this path stays as it was. A size of 0 passes the length
  // test and leaves an empty file.
  AtomicFile file(path);
  if (std::fwrite(data, 1, size, file.stream()) != size) {
    throw FileError("cannot write '" + path + "': " + std::strerror(errno));
  }
  file.Commit();
}

// Declared ahead because SetLook needs it before its definition among the output functions.
void CheckOutputPath(const std::string& path);

// Sets the look, then tells what does nothing in it and in the layer: one line each on the
// error stream, or under --strict the first as the command's error (before anything is written).
// With --save-look, the look is then written (only the controls that differ from their defaults).
void SetLook(EffectSession& session, const LookOptions& look, double seconds,
             std::vector<std::string> warnings, Io& io) {
  // Comes before ApplyLook so that an unusable --save-look name fails before the look is applied
  // or a warning is printed.
  if (!look.saveLook.empty()) CheckOutputPath(look.saveLook);
  // Must be read before ApplyLook changes the parameters. Taken afterwards, these values would
  // equal the current ones and the saved look could not tell which controls were changed.
  const std::vector<host::ParamValue> defaults = ValuesNow(session.instance().params());
  const std::vector<PF_ParamIndex> touched = ApplyLook(session, look, seconds);
  for (std::string& w :
       LookWarnings(session.Controls(), session.instance().params(), touched, seconds)) {
    // Added behind the warnings the caller passed in, so those about the layer are printed first
    // and are the first to stop a --strict run.
    warnings.push_back(std::move(w));
  }
  // Sits ahead of the printing loop, so a strict run gives one error line instead of the warnings
  // followed by an error.
  if (look.strict && !warnings.empty()) throw UsageError(warnings.front() + " (--strict)");
  for (const std::string& w : warnings) io.err << "lustrovia: warning: " << w << "\n";
  if (look.saveLook.empty()) return;
  const std::string text =
      LookFileText(session.Controls(), session.instance().params(), defaults);
  WriteBytes(look.saveLook, text.data(), text.size());
  io.out << "wrote look " << look.saveLook << "\n";
}

void AddLookOptions(CLI::App& command, LookOptions& o) {
  command.add_option("--look", o.lookFile,
                     "Apply a looks file (TOML: style, [set] and [keyframes]) before --style, "
                     "--set and --keyframe");
  command.add_option("--save-look", o.saveLook,
                     "Write the look (the controls that differ from their defaults, with "
                     "keyframes) to this file");
  command.add_option("--style", o.style, "Style: metal (Prism Metal) or chrome (Prism Chrome)")
      ->check(CLI::IsMember({"metal", "chrome"}));
  // A CLI11 option bound to a vector goes on taking the values that follow it. One value per use
  // keeps "--set A=1 in.png" from swallowing the input name, and take_all collects repeated uses
  // in the order typed.
  command
      .add_option("--set", o.sets,
                  "Set a control: NAME=VALUE, by its name (any case, unit optional, a unique "
                  "prefix; resolved in the active Style's group) or its ParamId; repeatable")
      ->expected(1)
      ->take_all();
  command
      .add_option("--keyframe", o.keyframes,
                  "Animate a control: NAME=T1:V1,T2:V2 (seconds:value); repeatable")
      ->expected(1)
      ->take_all();
  command.add_flag("--strict", o.strict,
                   "Treat the warnings about settings that do nothing as errors (exit 2)");
}

// An empty module or bundle means the one beside the tool, and threads of 0 means one per
// processor. The bundle is read only when face is "ofx".
struct HostCliOptions {
  std::string module;
  int threads = 0;
  std::string face = "ae";
  std::string bundle;
};

void AddHostOptions(CLI::App& command, HostCliOptions& o) {
  command.add_option("--module", o.module, "The effect module to load (default: beside the tool)");
  command.add_option("--threads", o.threads, "Host worker threads (0: one per processor)")
      ->capture_default_str()
      ->check(CLI::Range(0, 256));
  command
      .add_option("--face", o.face,
                  "Render through the effect module (ae) or the OpenFX bundle (ofx)")
      ->capture_default_str()
      ->check(CLI::IsMember({"ae", "ofx"}));
  command.add_option("--bundle", o.bundle,
                     "The OpenFX bundle for --face ofx (default: beside the tool)");
}

// The session for a command's host options: the module, and the OpenFX face when chosen.
void ChooseFace(EffectSession& session, const HostCliOptions& o) {
  // Nothing is done for "ae", since the session is already made on the effect module. The
  // rendering commands call this straight after making the session, before the look is set.
  if (o.face == "ofx") session.UseOfxFace(FindOfxBundle(o.bundle));
}

// ----- Output ----------------------------------------------------------------------------------

// Fails early, before any rendering, when the output cannot be written. A missing folder is
// made when the file is written; here its nearest existing folder must be writable.
void CheckOutputPath(const std::string& path) {
  if (path.empty()) throw UsageError("the output name is empty");
  struct stat info {};
  // A file already at this path is no obstacle: the test refuses folders only.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw FileError("cannot write '" + path + "': it is a folder");
  }
  const std::string folder = FolderOf(path);
  std::string existing = folder;
  // Climbs until a folder exists: for "a/b/c.png" with only "a" present, "a/b" fails and "a" ends
  // the loop. FolderOf gives "." for "." and "/" for "/", so without those two tests a failing
  // stat there would repeat for ever.
  while (stat(existing.c_str(), &info) != 0 && existing != "." && existing != "/") {
    existing = FolderOf(existing);
  }
  // The walk leaves the last stat result in info, so this judges the path it stopped at.
  // "notes.txt/out.png" ends here when notes.txt is a plain file.
  if (!S_ISDIR(info.st_mode)) {
    throw FileError("cannot write '" + path + "': '" + existing + "' is not a folder");
  }
  // This is an early answer only; the folder can still change before the file is written, so the
  // writing code has to report its own failures.
  if (access(existing.c_str(), W_OK) != 0) {
    throw FileError("cannot write '" + path + "': folder '" + existing + "' is not writable");
  }
}

// The same for an image output, whose name must also end in a format the tool writes.
void CheckImageOutput(const std::string& path) {
  CheckOutputPath(path);
  // Called for its exception alone; the format is looked up again where it is needed.
  OutputFormatOf(path);
}

// The written rectangle and its place, as the file's windows or offset hold it.
std::string FrameSummary(const PixelRect& written, const host::World& layer) {
  // A negative offset means that the result reaches beyond the layer's left or top edge. An 800 x
  // 300 layer that grows by 20 pixels on each side gives "840 x 340 pixels, offset (-20, -20)".
  std::ostringstream s;
  s << written.width << " x " << written.height << " pixels, offset (" << written.x << ", "
    << written.y << ") from the layer (" << layer.width() << " x " << layer.height() << ")";
  return s.str();
}

// How frames are rendered and written.
struct FrameOptions {
  // Background and crop stay as typed text. CheckFrameOptions parses them once to fail early, and
  // they are parsed again where they are used.
  int bits = 8;
  int downsample = 1;
  std::string background;  // #RRGGBB to composite over, or empty
  int pngBits = 0;         // 0: 8 at --bits 8, else 16
  std::string exrValues = "linear";
  std::string crop = "full";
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
  // No default is captured for the help text, because the stored 0 means "follow --bits" and is
  // not a value the user may give.
  command
      .add_option("--png-bits", o.pngBits,
                  "PNG sample depth: 8 or 16 (default: 8 at --bits 8, else 16)")
      ->check(CLI::IsMember({8, 16}));
  command
      .add_option("--exr-values", o.exrValues,
                  "OpenEXR colour: linear (the sRGB curve decoded, sRGB primaries) or display "
                  "(the host's values as they are)")
      ->capture_default_str()
      ->check(CLI::IsMember({"linear", "display"}));
  command
      .add_option("--crop", o.crop,
                  "What to write: full (the whole result), layer (the layer's rectangle), "
                  "content (the box of covered pixels) or WxH+X+Y in layer pixels")
      ->capture_default_str();
}

// How a frame is written, from the options and the output's format: PNG at --png-bits, TIFF
// and OpenEXR at the host depth (half-float EXR below 32 bits), EXR colour by --exr-values.
WriteSettings WriteSettingsFor(const FrameOptions& o) {
  // Fills in the settings for all three formats whatever the output is, so the caller need not
  // know which applies. With --bits 32 and no --png-bits that is a 16-bit PNG, a 32-bit TIFF and a
  // full-float EXR.
  WriteSettings s;
  s.pngBits = o.pngBits != 0 ? o.pngBits : (o.bits == 8 ? 8 : 16);
  s.tiffBits = o.bits;
  s.exrPrecision = o.bits == 32 ? ExrPrecision::kFloat : ExrPrecision::kHalf;
  s.exrValues = o.exrValues == "display" ? ExrValues::kDisplay : ExrValues::kLinear;
  return s;
}

// The background colour as display-encoded floats; throws UsageError when malformed.
std::array<float, 3> ParseBackground(const std::string& text) {
  // The leading # is optional, so a colour can be typed without quoting it for the shell. #FF8000
  // gives 1.0, 128 / 255 = 0.502 and 0.0.
  std::string hex = text;
  if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
  // Exactly six digits are required, so stoul cannot fail and the value is at most 0xFFFFFF. A
  // short form such as #F80 is refused.
  if (hex.size() != 6 ||
      !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    throw UsageError("--background '" + text + "': expected a colour of the form #RRGGBB");
  }
  const unsigned long rgb = std::stoul(hex, nullptr, 16);
  return {static_cast<float>(rgb >> 16) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f};
}

// Writes the part of the frame that --crop keeps, at its place in the layer; returns that
// rectangle. `noContent` is set when --crop content found no covered pixel and wrote the layer.
PixelRect WriteFrame(const std::string& path, const RenderedFrame& frame, const host::World& layer,
                     const FrameOptions& o, int threads, bool* noContent) {
  const PixelRect rect =
      CropRectangle(Crop::Parse(o.crop), frame, layer.width(), layer.height(), noContent);
  // Reached when the crop leaves no area. It is an effect failure with exit code 1, not a usage
  // error, and no file has been opened yet.
  if (rect.width <= 0 || rect.height <= 0) {
    throw EffectError("nothing to write to '" + path +
                      "': the effect's result is empty (the layer has no visible pixels)");
  }
  RowSource rows = CroppedRows(frame, rect);
  if (!o.background.empty()) {
    // The straight result "over" an opaque colour, in the display-encoded values it holds.
    const std::array<float, 3> bg = ParseBackground(o.background);
    // Wraps the row reader instead of changing the frame, which stays const for its later uses,
    // the stage check and the thumbnails. The old reader is moved into the lambda before the new
    // one is assigned, so the two do not call each other in a circle.
    rows.read = [bg, width = rect.width, crop = std::move(rows.read)](int32_t y, float* out) {
      crop(y, out);
      for (float* p = out; p < out + 4 * static_cast<size_t>(width); p += 4) {
        // Clamped so that the two weights below lie in 0..1 and add up to 1.
        const float a = std::clamp(p[3], 0.0f, 1.0f);
        // The colour is not premultiplied, so it is weighted by its alpha here: 0.8 at alpha 0.25
        // over a background of 0.4 gives 0.2 + 0.3 = 0.5.
        for (int c = 0; c < 3; ++c) p[c] = p[c] * a + bg[c] * (1.0f - a);
        p[3] = 1.0f;
      }
    };
  }
  WriteSettings settings = WriteSettingsFor(o);
  // Keeps the cropped rectangle's position relative to the layer, together with the layer's full
  // size, so that the crop does not lose its place.
  settings.placement = {rect.x, rect.y, layer.width(), layer.height()};
  settings.threads = threads;
  WriteImage(path, rows, settings);
  return rect;
}

// Holds the prefix and the line break as well, because render sends it straight to the error
// stream and sequence passes it to the progress display.
std::string NoContentWarning(const std::string& path) {
  return "lustrovia: warning: " + path +
         ": no pixel is covered, so --crop content wrote the layer's rectangle\n";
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

// The frame options' own checks, before anything is read or rendered.
void CheckFrameOptions(const FrameOptions& o) {
  // The parsed values are dropped; only the exceptions count. WriteFrame would find the same
  // mistakes, but only after a frame had been rendered.
  if (!o.background.empty()) ParseBackground(o.background);
  Crop::Parse(o.crop);
}

// Nothing is read before the checks on options and output names have passed. The image is written
// before the stage dump starts, so a failing dump still leaves the image.
int RunRender(const RenderOptions& o, Io& io) {
  CheckFrameOptions(o.frame);
  CheckImageOutput(o.output);
  // A file name is added because CheckOutputPath refuses a path that is an existing folder, and
  // here an existing folder is fine. The check then applies to the dump folder itself or its
  // nearest existing parent.
  if (!o.dumpStages.empty()) CheckOutputPath(o.dumpStages + "/frame.txt");
  std::vector<std::string> warnings;
  const RgbaImage layer = LoadLayer(o.source, warnings);
  // The session gets the layer's full size; only the world made below is reduced by --downsample.
  EffectSession session(FindModule(o.host.module), o.host.threads, layer.width, layer.height);
  ChooseFace(session, o.host);
  SetLook(session, o.look, o.time, warnings, io);
  const host::World world = LayerWorld(layer, o.frame.downsample, o.frame.bits, o.host.threads);
  const HostTime time = HostTimeAt(o.time, kRenderFps);
  // The stage dump is checked against the whole frame, so it asks for all of it.
  const std::optional<PF_LRect> asked =
      o.dumpStages.empty() ? AskedRectangle(Crop::Parse(o.frame.crop), world.width(), world.height())
                           : std::nullopt;
  const RenderedFrame frame =
      session.Render(world, o.frame.bits, time, o.frame.downsample, asked);
  bool noContent = false;
  const PixelRect written = WriteFrame(o.output, frame, world, o.frame, o.host.threads, &noContent);
  if (noContent) io.err << NoContentWarning(o.output);
  io.out << "wrote " << o.output << " ("
         << FormatDescription(OutputFormatOf(o.output), WriteSettingsFor(o.frame))
         << "): " << FrameSummary(written, world) << "\n";
  if (o.dumpStages.empty()) return 0;

  // Runs the frame a second time through the core linked into the tool, with the same world,
  // depth, time and downsampling, so that the two results can be compared.
  const StageDump dump = DumpStages(session, world, o.frame.bits, time, o.frame.downsample);
  // The stages are only worth reading if they belong to the frame the module made.
  if (!SameFrame(dump.frame, frame)) {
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
  // Both ways of giving the range have a "not given" value: a negative duration, which the option
  // itself does not accept, and an empty frames text.
  SourceOptions source;
  LookOptions look;
  HostCliOptions host;
  std::string output;
  double fps = 24.0;
  double duration = -1.0;
  std::string frames;
  int parallelFrames = 0;  // 0: from the processors and the free memory
  std::string contactSheet;
  FrameOptions frame;
  int64_t startFrame = 0;
  bool skipExisting = false;
};

// stat follows links, so a link to a regular file counts. A folder of that name, or a path that
// cannot be examined, does not.
bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The frames of [first, last] still to render: all of them, or with --skip-existing those
// whose output file is not there yet.
std::vector<int64_t> FramesToRender(const FramePattern& output, int64_t first, int64_t last,
                                    bool skipExisting) {
  // Looks only at whether the file exists, not at its contents or age. For frames 0 to 3 with
  // frame 1 on disk the result is 0, 2, 3, in rising order; it is empty when all exist.
  std::vector<int64_t> frames;
  for (int64_t f = first; f <= last; ++f) {
    if (!skipExisting || !IsFile(output.Name(f))) frames.push_back(f);
  }
  return frames;
}

// A numbered input: every frame to render must have its input frame. Throws FileError naming
// the first one missing.
void CheckInputFrames(const FramePattern& input, const std::vector<int64_t>& frames) {
  // All inputs are looked up before the first frame renders, so a gap late in a long sequence
  // shows at once and not after hours of work.
  for (const int64_t f : frames) {
    if (!IsFile(input.Name(f))) {
      throw FileError("cannot read input frame " + std::to_string(f) + ": '" + input.Name(f) +
                      "' does not exist");
    }
  }
}

// The layer world of one input frame, which must have the first frame's size.
host::World InputFrameWorld(const std::string& name, const RgbaImage& first,
                            const FrameOptions& o, int threads) {
  // The full sizes are compared, before any downsampling. The session was made for the first
  // frame's size, and the output's crop and placement are worked out from that frame's world, so a
  // different size cannot be mixed in.
  const RgbaImage layer = ReadImage(name);
  if (layer.width != first.width || layer.height != first.height) {
    throw FileError("cannot read '" + name + "': its size " + std::to_string(layer.width) + "x" +
                    std::to_string(layer.height) + " is not the first frame's " +
                    std::to_string(first.width) + "x" + std::to_string(first.height));
  }
  return LayerWorld(layer, o.downsample, o.bits, threads);
}

// FramesAtOnce for this machine's processors and free memory, its warning on the error stream.
int FramesAtOnceHere(int requested, int64_t resultPixels, int32_t bits, Io& io) {
  // Printed directly to the error stream, which is possible because RunSequence calls this before
  // it creates the progress display.
  std::string warning;
  const int frames =
      FramesAtOnce(requested, FrameMemoryBytes(resultPixels, bits), FreeMemoryBytes(),
                   static_cast<int>(std::thread::hardware_concurrency()), warning);
  if (!warning.empty()) io.err << "lustrovia: warning: " << warning << "\n";
  return frames;
}

// Three numberings meet here: k is the position in the list of frames to render and in the
// thumbnails, frames[k] is the number used in file names, and that number minus --start-frame sets
// the time. Mixing them up shows only when --skip-existing or --start-frame is in use.
int RunSequence(const SequenceOptions& o, Io& io) {
  const FramePattern pattern = FramePattern::Parse(o.output);
  CheckFrameOptions(o.frame);
  auto [first, last] = FrameRange(o.duration, o.fps, o.frames);
  // A duration counts from time 0, so its range is moved to the start frame: 0 to 47 with
  // --start-frame 100 becomes 100 to 147. Numbers from --frames already are file numbers and stay
  // as they are.
  if (o.duration >= 0.0) first += o.startFrame, last += o.startFrame;
  // Frame f renders time (f - start) / fps.
  if (std::max(std::abs(first - o.startFrame), std::abs(last - o.startFrame)) * 1000 > INT32_MAX) {
    // The host time of a frame is a 32-bit number. The limit leaves room for 1000 time units per
    // frame: a distance of 2147483 frames from the start passes, 2147484 does not.
    throw UsageError("--frames: frame " + std::to_string(last) + " is too far from --start-frame");
  }
  CheckImageOutput(pattern.Name(first));
  if (!o.contactSheet.empty()) CheckImageOutput(o.contactSheet);
  // The list is fixed here, once. Files that appear while the sequence runs do not change which
  // frames are rendered.
  const std::vector<int64_t> frames = FramesToRender(pattern, first, last, o.skipExisting);
  const int64_t total = static_cast<int64_t>(frames.size());
  std::optional<FramePattern> inputs;
  SourceOptions source = o.source;
  if (FramePattern::Holds(o.source.input)) {
    inputs = FramePattern::Parse(o.source.input, "input");
    // Only the frames still to render need an input, so a resumed sequence works even when inputs
    // of finished frames are gone.
    CheckInputFrames(*inputs, frames);
    // With nothing left to render the first frame of the range stands in, since the session still
    // needs a layer for its size.
    source.input = inputs->Name(frames.empty() ? first : frames.front());
  }
  std::vector<std::string> warnings;
  // For a numbered input this is the first frame to render. It fixes the size the others must
  // have, and the layer warnings come from it alone.
  const RgbaImage layer = LoadLayer(source, warnings);
  EffectSession session(FindModule(o.host.module), o.host.threads, layer.width, layer.height);
  ChooseFace(session, o.host);
  // Taken at time 0 as a template: each frame copies it and changes only the time, so all share
  // one step and scale.
  const HostTime base = HostTimeAt(0.0, o.fps);
  SetLook(session, o.look, static_cast<double>(first - o.startFrame) / o.fps, warnings, io);
  const host::World world = LayerWorld(layer, o.frame.downsample, o.frame.bits, o.host.threads);

  // Thumbnails are shrunk by one whole factor, chosen so that the layer is about 240 pixels wide.
  const int32_t rendered = (layer.width + o.frame.downsample - 1) / o.frame.downsample;
  // Adding half of 240 rounds the division to the nearest whole number: 1920 pixels give 2040 /
  // 240 = 8, so 240 wide. A width of 100 gives 0, which max raises to 1, so small layers are not
  // shrunk.
  const int32_t factor = std::max(1, (rendered + 120) / 240);
  // Sized before the pool starts, so each frame fills its own element without a lock or a
  // reallocation, and the sheet keeps frame order whichever frame finishes first.
  std::vector<Thumbnail> thumbs(o.contactSheet.empty() ? 0 : static_cast<size_t>(total));

  const int parallelFrames = FramesAtOnceHere(
      o.parallelFrames, session.ResultPixels(world, o.frame.bits, base, o.frame.downsample),
      o.frame.bits, io);
  const std::optional<PF_LRect> asked =
      AskedRectangle(Crop::Parse(o.frame.crop), world.width(), world.height());
  // The writers share the processors with the frames rendering beside them.
  const int writerThreads = std::max(1, WriterThreads(o.host.threads) / parallelFrames);
  SequenceProgress progress(io, total);
  try {
    // Several of these calls can run at once. They share layer, world, base and asked, which are
    // only read; what a call changes is its own locals and its own thumbnail, and otherwise it
    // reports through progress.
    RunFramePool(total, parallelFrames, [&](int64_t k) {
      const int64_t frame = frames[static_cast<size_t>(k)];
      HostTime time = base;
      // Frame 112 with --start-frame 100 lies 12 steps after time 0; a frame before the start gets
      // a negative time. The range check above keeps the cast from losing digits.
      time.time = static_cast<A_long>((frame - o.startFrame) * base.step);
      // A numbered input is read here, one image per frame in progress, so memory does not grow
      // with the length of the sequence. For a still this stays an empty world and the shared one
      // is rendered.
      const host::World own =
          inputs ? InputFrameWorld(inputs->Name(frame), layer, o.frame, writerThreads) : host::World();
      const RenderedFrame result =
          session.Render(inputs ? own : world, o.frame.bits, time, o.frame.downsample, asked);
      const std::string name = pattern.Name(frame);
      bool noContent = false;
      // Gets the shared world even for a numbered input: WriteFrame uses only its width and
      // height, and InputFrameWorld has made sure that the sizes agree.
      const PixelRect written = WriteFrame(name, result, world, o.frame, writerThreads, &noContent);
      if (noContent) progress.Warn(NoContentWarning(name));
      if (!thumbs.empty()) {
        Thumbnail& thumb = thumbs[static_cast<size_t>(k)];
        thumb = Shrink(result, factor);
        thumb.label = FrameLabel(frame, static_cast<double>(frame - o.startFrame) / o.fps);
      }
      progress.FrameDone(frame, name, FrameSummary(written, world));
    });
  } catch (...) {
    // The display is told to give up before the exception travels on to RunCli, which prints the
    // message. Frames already written are left alone, so --skip-existing can continue from them.
    progress.Abandon();
    throw;
  }

  io.out << "wrote " << total << " frames ("
         << FormatDescription(OutputFormatOf(pattern.Name(first)), WriteSettingsFor(o.frame))
         << ") to " << pattern.Name(first) << " .. " << pattern.Name(last) << " in "
         << Seconds(progress.Elapsed());
  // The range includes both ends, hence the + 1: frames 0 to 47 with 40 rendered leave 48 - 40 = 8
  // skipped.
  if (total < last - first + 1) io.out << ", skipped " << last - first + 1 - total << " that exist";
  io.out << "\n";
  if (!o.contactSheet.empty()) {
    // Holds only the frames rendered in this run; skipped ones are not read back from disk.
    const RgbaImage sheet = ContactSheet(thumbs);
    if (sheet.width <= 0)
      throw EffectError("nothing to put on the contact sheet: every frame is empty");
    // Written with default settings: the depth, crop and background options apply to the frames
    // and not to the sheet.
    WriteImage(o.contactSheet, sheet, WriteSettings{});
    io.out << "wrote contact sheet " << o.contactSheet << " (" << sheet.width << " x "
           << sheet.height << " pixels)\n";
  }
  return 0;
}

// ----- params --------------------------------------------------------------------------------

struct ParamsOptions {
  // No image is read for this command, so the layer is only a size. It matters because the default
  // positions of point controls depend on it.
  LookOptions look;
  HostCliOptions host;
  double time = 0.0;
  std::string layer = "1920x1080";
  bool all = false;
  bool json = false;
};

int RunParams(const ParamsOptions& o, Io& io) {
  const auto [width, height] = ParseSize(o.layer, "--layer");
  EffectSession session(FindModule(o.host.module), o.host.threads, width, height);
  // Taken from the fresh session before SetLook, so that the JSON output can tell defaults from
  // changed values.
  const std::vector<host::ParamValue> defaults = ValuesNow(session.instance().params());
  SetLook(session, o.look, o.time, {}, io);
  // Has to come after the look is set and before Controls() is read, so that the visible and
  // enabled columns belong to these values at this time.
  session.UpdateUi(HostTimeAt(o.time, kRenderFps));
  const std::vector<Control> controls = session.Controls();
  const host::ParamStore& params = session.instance().params();
  // JSON returns before the filter below, so it gets the full list of controls whether or not
  // --all is given.
  if (o.json) {
    io.out << ControlsJson(controls, params, defaults, o.time);
    return 0;
  }

  // All cells are built as text first, because a column's width is known only once its longest
  // cell is.
  std::vector<std::vector<std::string>> rows;
  rows.push_back(
      {"index", "id", "name", "type", "range", "default", "value", "visible", "enabled"});
  for (const Control& c : controls) {
    if (!o.all && (!c.visible || c.def.param_type == PF_Param_GROUP_END)) continue;
    std::string value;
    // Groups and other controls without a value keep an empty cell. A keyframed control shows its
    // value at --time, with a note that it varies.
    if (c.Settable()) {
      value = ValueText(c, params.ValueAt(c.index, o.time));
      if (!params.Track(c.index).keys.empty()) value += " (keyframed)";
    }
    // Two spaces per level of depth show the grouping within the name column. The enabled cell is
    // blank for index 0 and for groups.
    rows.push_back({std::to_string(c.index), std::to_string(c.id),
                    std::string(static_cast<size_t>(c.depth) * 2, ' ') + c.name, TypeName(c),
                    RangeText(c), DefaultText(c), value, c.visible ? "yes" : "no",
                    c.index == 0 || c.IsGroup() ? "" : (c.enabled ? "yes" : "no")});
  }
  // The header is the first row, so it counts towards the widths and a column is never narrower
  // than its title.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      // Index and id are set flush right, the rest flush left: under the five-letter heading
      // "index" a "7" gets four spaces before it.
      const bool numeric = i < 2;
      // Cannot wrap below zero, since the width is the largest cell size found in this column.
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
  // Nothing is rendered here; 64 x 64 merely fills in the layer size that a session asks for.
  EffectSession session(FindModule(o.module), o.threads, 64, 64);
  io.out << session.AboutText() << "\n\n";
  const host::PluginDataRecord r = session.Registration();
  io.out << "module:      " << session.modulePath() << "\n";
  // The line is left out when no registration call was recorded, instead of being printed with
  // empty names.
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


// The registration resource comes from the same code the module is built from.
int RunPipl(const PiplOptions& o, Io& io) {
  // Both names are checked before either file is written, so a bad second name does not leave the
  // first output behind.
  if (o.rc.empty() && o.bin.empty()) throw UsageError("pipl: give --rc FILE, --bin FILE or both");
  if (!o.rc.empty()) CheckOutputPath(o.rc);
  if (!o.bin.empty()) CheckOutputPath(o.bin);
  // One set of bytes feeds both outputs, so the resource script and the raw file cannot disagree.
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
    // The unsigned conversion matters: where char is signed, bytes from 0x80 up are negative and
    // would pass as control characters, turning UTF-8 names into question marks. "a\nb" becomes
    // "a?b", and a null message becomes an empty line.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return line;
}

}  // namespace

// Builds the parser, parses, and runs the one command chosen. No exception derived from
// std::exception leaves the part that parses and runs; each becomes an exit code.
int RunCli(const std::vector<std::string>& args, Io io) {
  CLI::App app(
      "Renders layers and text through the Lustrovia effect module, the way the "
      "compositing host does.",
      "lustrovia");
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help for every command");

  // CLI11 keeps references to these fields and writes into them while parsing, so each options
  // struct has to live at least until the parse below is done.
  RenderOptions render;
  CLI::App* renderCommand =
      app.add_subcommand("render", "Render one frame to PNG, OpenEXR or TIFF");
  AddSourceOptions(*renderCommand, render.source);
  renderCommand->add_option("-o,--output", render.output, "Output file (.png, .exr, .tif)")
      ->required();
  AddLookOptions(*renderCommand, render.look);
  renderCommand->add_option("--time", render.time, "Time of the frame in seconds")
      ->capture_default_str()
      ->check(Within(-36000.0, 36000.0));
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
      ->check(Within(0.01, 1000.0));
  // No default is shown, because the stored -1 only marks the option as absent; FrameRange and the
  // shift by --start-frame depend on that.
  sequenceCommand->add_option("--duration", sequence.duration, "Length in seconds, from time 0")
      ->check(Within(0.0, 36000.0));
  sequenceCommand->add_option("--frames", sequence.frames, "Frame numbers FIRST-LAST, e.g. 0-47");
  sequenceCommand
      ->add_option("--parallel-frames", sequence.parallelFrames,
                   "Frames rendered at once (0: from the processors and the free memory)")
      ->capture_default_str()
      ->check(CLI::Range(0, 64));
  sequenceCommand
      ->add_option("--start-frame", sequence.startFrame,
                   "The frame number at time 0: frame N renders time (N - start) / fps, and "
                   "--duration starts there")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{0}, int64_t{100000000}));
  sequenceCommand->add_flag("--skip-existing", sequence.skipExisting,
                            "Leave frames whose output file exists (to resume a sequence)");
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
      ->check(Within(-36000.0, 36000.0));
  paramsCommand->add_option("--layer", params.layer, "Layer size WxH (sets point defaults)")
      ->capture_default_str();
  paramsCommand->add_flag("--all", params.all,
                          "All 146 parameters, with the invisible legacy controls and group ends");
  paramsCommand->add_flag("--json", params.json,
                          "Every control as JSON: id, group, type, range, default, value, enabled");
  AddHostOptions(*paramsCommand, params.host);

  HostCliOptions about;
  CLI::App* aboutCommand = app.add_subcommand("about", "The effect's About text and versions");
  AddHostOptions(*aboutCommand, about);

  PiplOptions pipl;
  CLI::App* piplCommand =
      app.add_subcommand("pipl", "Write the registration resource (PiPL) for the Windows build");
  piplCommand->add_option("--rc", pipl.rc, "Resource script to write");
  piplCommand->add_option("--bin", pipl.bin, "Raw resource bytes to write");

  // CLI11's parse from a vector takes the arguments from the back, so they are handed over in
  // reverse. The list holds no program name.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports a request for help by throwing, with exit code 0; app.exit then prints
    // the help and returns that code.
    if (e.get_exit_code() == 0) return app.exit(e, io.out, io.err);
    if (app.get_subcommands().empty()) {
      // No command was recognised: name the commands rather than CLI11's "subcommand".
      const std::string commands = "render, sequence, params, about or pipl";
      // Tells a mistyped command from a missing one: "rendr" is quoted as unknown, while no
      // arguments or a leading option such as "--foo" gets the list of commands.
      const bool typed = !args.empty() && !args.front().empty() && args.front()[0] != '-';
      io.err << "lustrovia: "
             << (typed ? "unknown command '" + OneLine(args.front().c_str()) + "' (use " +
                             commands + ")"
                       : "give a command: " + commands)
             << " (see lustrovia --help)\n";
      return kUsageExit;
    }
    io.err << "lustrovia: " << OneLine(e.what()) << " (see lustrovia --help)\n";
    return kUsageExit;
  }

  // UsageError derives from runtime_error, so its handler must stand before the general one or its
  // exit code would change from 2 to 1.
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
  // The parser insists on exactly one command and each of the five returns above, so this only
  // gives the function a result on every path.
  return kUsageExit;
}

}  // namespace lustrovia::cli
