// The effect as the command line drives it: the module loaded into the minimal host, global
// set-up, one effect instance on a layer with its parameters set up, and frames rendered
// through smart pre-render and smart render at a chosen depth, time and resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/minimal_host.h"
#include "tools/controls.h"
#include "tools/image_io.h"

namespace lustrovia::cli {

// A failure of the effect or of the module: one line naming it.
class EffectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether path names a regular file; the folder of the running program (empty if unknown).
bool IsFile(const std::string& path);
std::string ProgramFolder();

// The module file to load: `requested` when given (it must exist), else the module beside the
// running program, else the one the build produced. Throws FileError when none exists.
std::string FindModule(const std::string& requested);

// A host error code as text, e.g. "error 4 (out of memory)".
std::string EffectErrorText(PF_Err err);

// The layer at render resolution: every downsample x downsample block of the full-resolution
// image averaged (premultiplied, so that transparent pixels add no colour), as a host world of
// the given depth (8, 16 or 32 bits), rows converted on `threads` threads (0: one per processor).
host::World LayerWorld(const RgbaImage& layer, int32_t downsample, int32_t bits,
                       int32_t threads = 0);

// One rendered frame: the effect's full result rectangle and where its pixel (0, 0) lies in
// the layer (render pixels). Its pixels are the host's output world as the effect wrote it, or
// straight floats in `image` from a face that hands back an image of its own.
struct RenderedFrame {
  host::World world;
  RgbaImage image;
  PF_Point offset{0, 0};

  int32_t Width() const { return world.valid() ? world.width() : image.width; }
  int32_t Height() const { return world.valid() ? world.height() : image.height; }
  // Columns [x, x + count) of row y as straight RGBA floats, nominally 0..1 (within the frame).
  void ReadRow(int32_t y, int32_t x, int32_t count, float* out) const;
};

// What a frame needs while the effect renders it and the tool writes it, for a result of
// `pixels` at a host depth: the output world and about 56 bytes a result pixel of the effect's
// working planes and the writer's rows (measured peaks, bench/tool_bench, with a margin).
int64_t FrameMemoryBytes(int64_t pixels, int32_t bits);
// The memory the system can still give: MemAvailable, less when an address-space limit
// (ulimit -v) leaves less.
int64_t FreeMemoryBytes();
// One line when a width x height result at `bits` needs more than `freeBytes`; empty if it fits.
std::string CheckFrameMemory(int64_t width, int64_t height, int32_t bits, int64_t freeBytes);

// How many frames of frameBytes each render at once: `requested`, or by default one per six
// processors (a frame already runs on every host thread; a second one at once fills the time
// the first spends converting and writing), either way no more than freeBytes holds, and at
// least one. `warning` gets one line when a requested number is lowered to fit.
int FramesAtOnce(int requested, int64_t frameBytes, int64_t freeBytes, int processors,
                 std::string& warning);

// The same size, offset and pixels.
bool SameFrame(const RenderedFrame& a, const RenderedFrame& b);

// Host time for one frame: time / scale seconds, frames step apart.
struct HostTime {
  A_long time = 0;
  A_long step = 1000;
  A_u_long scale = 24000;
};

// Host time of a moment in seconds at a frame rate (scale = fps x 1000, step 1000). Throws
// UsageError for a rate outside 0.01..1000 or a time the host cannot hold.
HostTime HostTimeAt(double seconds, double fps);

// The host's frame request for layer at a bit depth (8, 16 or 32), a host time and a downsample
// factor (at least 1). The request points at layer, which must outlive it.
host::FrameRequest FrameRequestFor(const host::World& layer, int32_t bits, const HostTime& time,
                                   int32_t downsample);

class EffectSession {
 public:
  // Loads the module, sends global set-up, creates an instance on a layerWidth x layerHeight
  // layer and sends parameter set-up. threads: host worker threads (0: one per processor).
  // Throws FileError when the module cannot be loaded and EffectError when a command fails.
  EffectSession(const std::string& modulePath, int32_t threads, int32_t layerWidth,
                int32_t layerHeight);
  ~EffectSession();

  host::MinimalHost& host() { return *host_; }
  host::EffectInstance& instance() { return *instance_; }
  const std::string& modulePath() const { return modulePath_; }

  // The instance's controls with their current flags.
  std::vector<Control> Controls() const;
  // Sends the parameter-UI update at a time, so that the flags reflect the current values.
  void UpdateUi(const HostTime& time);

  // The About text (with line breaks) and what the module registers.
  std::string AboutText();
  host::PluginDataRecord Registration();

  // Renders one frame of the layer world (from LayerWorld with the same downsample) through
  // smart pre-render and smart render. `asked`, when given, is the only part of the result the
  // caller needs (layer pixels at render resolution): the host requests just that rectangle, so
  // the effect writes no pixel outside it, and the frame holds its overlap with the result. A
  // frame that needs more memory than is free (FrameMemoryBytes of the whole result against
  // FreeMemoryBytes) is refused before it is rendered. Throws EffectError.
  RenderedFrame Render(const host::World& layer, int32_t bits, const HostTime& time,
                       int32_t downsample, std::optional<PF_LRect> asked = std::nullopt);
  // The pixels of the result rectangle smart pre-render reports for the same frame, without
  // rendering it. Throws EffectError.
  int64_t ResultPixels(const host::World& layer, int32_t bits, const HostTime& time,
                       int32_t downsample);

  // Renders through the OpenFX bundle from now on (the other face), with this instance's
  // controls; the module still reads and lists them.
  void UseOfxFace(const std::string& bundle) { ofxBundle_ = bundle; }

 private:
  std::string modulePath_;
  std::string ofxBundle_;
  std::unique_ptr<host::MinimalHost> host_;
  host::EffectInstance* instance_ = nullptr;
};

// Control settings from the command line: a Style ("metal" or "chrome"), NAME=VALUE values
// and NAME=T1:V1,T2:V2 keyframes.
struct LookOptions {
  std::string lookFile;  // a looks file applied first, or empty
  std::string saveLook;  // where to write the look once set, or empty
  std::string style;
  std::vector<std::string> sets;
  std::vector<std::string> keyframes;
  bool strict = false;  // warnings about settings that do nothing become errors
};

// Sets the instance's controls: the looks file's entries first, then the command line's, so that
// these override the file. The Style comes first (the file's, then `style`, then any value or
// keyframes given to the Style itself), so that names shared by both style groups resolve in
// the Style active at `seconds`; every other control follows in the order given. Throws
// UsageError for an unknown control or a bad value (naming the file and line of a file's entry)
// and FileError for a looks file that cannot be read. Gives the indices of the controls set, in
// the order they were set.
std::vector<PF_ParamIndex> ApplyLook(EffectSession& session, const LookOptions& look,
                                     double seconds);

}  // namespace lustrovia::cli
