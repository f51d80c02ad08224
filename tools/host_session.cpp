/*
 * Turns control settings and a source image into rendered frames through the host library. An
 * EffectSession comes first: building it loads the module and sets up the instance, and the
 * settings then live in that instance. ApplyLook writes values and keyframes there, and Render and
 * ResultPixels start from the same instance. LayerWorld makes the input world they take, which has
 * to be built with the same downsample factor. A frame comes back as a host world or as a float
 * image, and ReadRow hides the difference from its callers. The memory functions estimate a
 * frame's cost, so that Render can refuse one before drawing it.
 */
#include "tools/host_session.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>

#include "tools/frame_pool.h"
#include "tools/look_file.h"
#include "tools/ofx_face.h"

namespace lustrovia::cli {

// stat follows symbolic links, so a link to a regular file counts as one, while a folder, a
// dangling link or a path that cannot be examined gives false.
bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ProgramFolder() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A requested path is used or refused, with no fallback to the search. The search takes the first
// candidate that exists and does not try to load it, so a broken module beside the program is not
// passed over for the built one.
std::string FindModule(const std::string& requested) {
  if (!requested.empty()) {
    if (!IsFile(requested)) throw FileError("cannot load module '" + requested + "': no such file");
    return requested;
  }
  std::vector<std::string> candidates;
  const std::string folder = ProgramFolder();
  if (!folder.empty()) {
#ifdef LUSTROVIA_MODULE_FILE_NAME
    candidates.push_back(folder + "/" + LUSTROVIA_MODULE_FILE_NAME);
#endif
    candidates.push_back(folder + "/liblustrovia.so");
    candidates.push_back(folder + "/lustrovia.so");
  }
#ifdef LUSTROVIA_BUILT_MODULE
  candidates.push_back(LUSTROVIA_BUILT_MODULE);
#endif
  for (const std::string& candidate : candidates) {
    if (IsFile(candidate)) return candidate;
  }
  throw FileError("cannot find the effect module (build it, or name it with --module)");
}

std::string EffectErrorText(PF_Err err) {
  std::string text = "error " + std::to_string(err);
  switch (err) {
    case PF_Err_OUT_OF_MEMORY:
      return text + " (out of memory)";
    case PF_Err_INTERNAL_STRUCT_DAMAGED:
      return text + " (internal structure damaged)";
    case PF_Err_BAD_CALLBACK_PARAM:
      return text + " (bad callback parameter)";
    case PF_Err_INVALID_INDEX:
      return text + " (invalid index)";
    case PF_Interrupt_CANCEL:
      return text + " (cancelled)";
    default:
      return text;
  }
}

host::World LayerWorld(const RgbaImage& layer, int32_t downsample, int32_t bits,
                       int32_t threads) {
  const int32_t n = std::max(1, downsample);
  // Rounds up so that a partial block at the right edge still gets a pixel: a width of 1921 at a
  // factor of 2 gives (1921 + 1) / 2 = 961. The height works the same way.
  const int32_t w = (layer.width + n - 1) / n;
  const int32_t h = (layer.height + n - 1) / n;
  const host::PixelDepth depth = host::DepthOfBits(bits);
  host::World world(w, h, depth);
  const float area = 1.0f / static_cast<float>(n * n);
  // Each pixel is written once, by the job that owns its row.
  RunFramePool(h, WriterThreads(threads), [&](int64_t row) {
    const auto y = static_cast<int32_t>(row);
    for (int32_t x = 0; x < w; ++x) {
      // Pixels beyond the layer's edge count as transparent.
      float sum[4] = {0, 0, 0, 0};
      // The bounds stop at the layer's edge, so the last block in a row or column may sum fewer
      // than n * n pixels.
      for (int32_t j = y * n; j < std::min(layer.height, (y + 1) * n); ++j) {
        for (int32_t i = x * n; i < std::min(layer.width, (x + 1) * n); ++i) {
          const float* p = layer.At(i, j);
          sum[0] += p[0] * p[3];
          sum[1] += p[1] * p[3];
          sum[2] += p[2] * p[3];
          sum[3] += p[3];
        }
      }
      PF_PixelFloat pixel{};
      // Divides by the full block area even where the block overhangs the layer. At a factor of 2,
      // an opaque block with only one column inside sums to 2 and gets alpha 2 * 0.25 = 0.5.
      pixel.alpha = sum[3] * area;
      // Dividing by the summed alpha makes the colour straight again. One opaque red pixel among
      // three transparent ones gives red 1 / 1 = 1 and alpha 0.25. With no coverage the division
      // is skipped and the pixel stays all zero.
      if (sum[3] > 0.0f) {
        pixel.red = sum[0] / sum[3];
        pixel.green = sum[1] / sum[3];
        pixel.blue = sum[2] / sum[3];
      }
      world.Set(x, y, pixel);
    }
  });
  return world;
}

// The caller keeps the row and columns inside the frame, as nothing is checked here, and out must
// have room for 4 * count floats.
void RenderedFrame::ReadRow(int32_t y, int32_t x, int32_t count, float* out) const {
  if (!world.valid()) {
    std::copy(image.At(x, y), image.At(x, y) + 4 * static_cast<size_t>(count), out);
    return;
  }
  // The nominal units of World::Get: 8 bits over 255, 16 bits over 32768, floats as they are.
  auto put = [&out](float a, float r, float g, float b) {
    // Reorders the host's alpha-first arguments to RGBA; out is captured by reference, so each
    // call moves on to the next pixel.
    out[0] = r, out[1] = g, out[2] = b, out[3] = a;
    out += 4;
  };
  switch (world.depth()) {
    case host::PixelDepth::k8:
      for (const PF_Pixel8* p = world.Row<PF_Pixel8>(y) + x; count-- > 0; ++p) {
        put(p->alpha / 255.0f, p->red / 255.0f, p->green / 255.0f, p->blue / 255.0f);
      }
      break;
    case host::PixelDepth::k16:
      for (const PF_Pixel16* p = world.Row<PF_Pixel16>(y) + x; count-- > 0; ++p) {
        put(p->alpha / 32768.0f, p->red / 32768.0f, p->green / 32768.0f, p->blue / 32768.0f);
      }
      break;
    case host::PixelDepth::k32:
      for (const PF_PixelFloat* p = world.Row<PF_PixelFloat>(y) + x; count-- > 0; ++p) {
        put(p->alpha, p->red, p->green, p->blue);
      }
      break;
  }
}

// Compares the normalised floats exactly, with no tolerance. The depths are not compared, so an
// 8-bit 255 equals a float 1.0. Sizes are checked first because the row buffers are sized from a
// and used for both frames.
bool SameFrame(const RenderedFrame& a, const RenderedFrame& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.offset.h != b.offset.h ||
      a.offset.v != b.offset.v) {
    return false;
  }
  std::vector<float> rowA(static_cast<size_t>(a.Width()) * 4), rowB(rowA.size());
  for (int32_t y = 0; y < a.Height(); ++y) {
    a.ReadRow(y, 0, a.Width(), rowA.data());
    b.ReadRow(y, 0, b.Width(), rowB.data());
    if (rowA != rowB) return false;
  }
  return true;
}

namespace {

const Control* FindStyleControl(const std::vector<Control>& controls) {
  for (const Control& c : controls) {
    if (c.visible && c.name == "Style" && c.def.param_type == PF_Param_POPUP) return &c;
  }
  return nullptr;
}

// One setting still as text. It is kept unparsed because the control its key names may depend on
// the Style, which is known only once the Style assignments have been applied.
struct Assignment {
  std::string key, value;
  bool keyframes = false;
  std::string where;  // "FILE line N" for an entry of a looks file, else empty
};

// Resolves the assignment's control and sets it; an error names the file and line it came from.
const Control& Apply(const std::vector<Control>& controls, host::ParamStore& params,
                     const Assignment& a, const std::string& activeStyle) {
  try {
    const Control& c = ResolveControl(controls, a.key, activeStyle);
    if (!a.keyframes) {
      params.SetValue(c.index, ParseValue(c, a.value));
      return c;
    }
    // The whole list is parsed before the old keyframes are cleared, so a bad entry throws while
    // the control still has its earlier keys.
    const std::vector<host::Keyframe> keys = ParseKeyframes(c, a.value);
    params.ClearKeyframes(c.index);
    for (const host::Keyframe& key : keys) params.AddKeyframe(c.index, key);
    return c;
  } catch (const UsageError& e) {
    // An assignment from --set or --keyframe has no place to name, so its error passes through
    // unchanged.
    if (a.where.empty()) throw;
    throw UsageError(a.where + ": " + e.what());
  }
}

// Gives the popup's choice text for a short style word, so that a Style assignment goes through
// ParseValue like any other value.
std::string StyleChoiceOf(const std::string& style) {
  return style == "metal" ? "Prism Metal" : "Prism Chrome";
}

// Everything the look sets, in the order it is applied: the looks file's Style and entries, then
// --style, then --set and --keyframe, so that the command line overrides the file.
std::vector<Assignment> AssignmentsOf(const LookOptions& o) {
  std::vector<Assignment> assignments;
  if (!o.lookFile.empty()) {
    const LookFile look = ReadLookFile(o.lookFile);
    if (!look.style.empty()) {
      assignments.push_back({"Style", StyleChoiceOf(look.style), false, o.lookFile});
    }
    for (const LookEntry& e : look.entries) {
      assignments.push_back({e.key, e.value, e.keyframes, e.where});
    }
  }
  if (!o.style.empty()) assignments.push_back({"Style", StyleChoiceOf(o.style), false, "--style"});
  for (const std::string& s : o.sets) {
    auto [key, value] = SplitAssignment(s, "--set");
    assignments.push_back({key, value, false, ""});
  }
  for (const std::string& s : o.keyframes) {
    auto [key, value] = SplitAssignment(s, "--keyframe");
    assignments.push_back({key, value, true, ""});
  }
  return assignments;
}

}  // namespace

// Works in two passes over one list: Style assignments are applied as they are met, the others are
// held back until the Style is settled. A control set twice appears twice in the returned indices,
// and its later assignment is applied last.
std::vector<PF_ParamIndex> ApplyLook(EffectSession& session, const LookOptions& o,
                                     double seconds) {
  const std::vector<Control> controls = session.Controls();
  host::ParamStore& params = session.instance().params();
  const Control* style = FindStyleControl(controls);
  if (!o.style.empty() && !style) throw UsageError("--style: the effect has no Style control");
  // The looks file is read and the command-line entries are split before any control is set, so a
  // failure in either leaves the instance as it was. The list must also outlive rest, which points
  // into it.
  const std::vector<Assignment> assignments = AssignmentsOf(o);
  // The Style first, so that names shared by both style groups resolve in the chosen one.
  std::vector<PF_ParamIndex> touched;
  std::vector<const Assignment*> rest;
  for (const Assignment& a : assignments) {
    bool isStyle = false;
    try {
      // The style name passed here only lets the lookup run; what counts is whether the key leads
      // to the Style control's own index.
      isStyle = style && ResolveControl(controls, a.key, "Prism Metal").index == style->index;
    } catch (const UsageError&) {
      // Told with the file and line when the assignment is applied below.
    }
    if (isStyle) {
      touched.push_back(Apply(controls, params, a, "").index);
    } else {
      rest.push_back(&a);
    }
  }
  // Read after the last Style assignment and at the requested moment, so a Style with keyframes
  // resolves shared names by its value at that time. Without a Style control the active group is
  // empty.
  const std::string active =
      style ? StyleGroupOf(params.ValueAt(style->index, seconds).number) : std::string();
  for (const Assignment* a : rest) touched.push_back(Apply(controls, params, *a, active).index);
  return touched;
}

HostTime HostTimeAt(double seconds, double fps) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(fps >= 0.01 && fps <= 1000.0)) throw UsageError("frame rate must be between 0.01 and 1000");
  HostTime t;
  t.scale = static_cast<A_u_long>(std::lround(fps * 1000.0));
  t.step = 1000;
  // Rounds to the nearest time unit, not to a whole frame. At 24 fps the scale is 24000 and a
  // frame lasts 1000 units, so 0.5 s becomes 12000, which is frame 12.
  const double units = std::nearbyint(seconds * t.scale);
  // The bound lies just under the largest signed 32-bit value, 2147483647, so the cast below
  // cannot overflow. At 24 fps it allows about 83333 s either side of zero.
  if (!std::isfinite(units) || std::fabs(units) > 2.0e9) {
    throw UsageError("time " + ShortNumber(seconds) + " s is out of range");
  }
  t.time = static_cast<A_long>(units);
  return t;
}

// The order matters: the module must be loaded before global set-up, which comes before the
// instance and its parameter set-up. A failed step throws, so no caller ever holds a half-prepared
// session.
EffectSession::EffectSession(const std::string& modulePath, int32_t threads, int32_t layerWidth,
                             int32_t layerHeight)
    : modulePath_(modulePath) {
  host::HostOptions options;
  options.threads = threads;
  host_ = std::make_unique<host::MinimalHost>(options);
  std::string problem;
  if (!host_->LoadModule(modulePath, &problem)) {
    throw FileError("cannot load module '" + modulePath + "': " + problem);
  }
  const host::CommandReport setup = host_->GlobalSetup();
  if (setup.err != PF_Err_NONE) {
    throw EffectError("the effect's global set-up failed: " + EffectErrorText(setup.err));
  }
  // A borrowed pointer: it is reached through host_ and never deleted here.
  instance_ = &host_->NewInstance(layerWidth, layerHeight);
  const host::CommandReport params = instance_->ParamsSetup();
  if (params.err != PF_Err_NONE) {
    throw EffectError("the effect's parameter set-up failed: " + EffectErrorText(params.err));
  }
}

EffectSession::~EffectSession() = default;

std::vector<Control> EffectSession::Controls() const { return ReadControls(instance_->params()); }

void EffectSession::UpdateUi(const HostTime& time) {
  // The time is set before the update is sent, so that the effect judges its controls at this
  // moment and not at an earlier one.
  instance_->SetCurrentTime(time.time, time.step, time.scale);
  const host::CommandReport report = instance_->UpdateParamsUi();
  if (report.err != PF_Err_NONE) {
    throw EffectError("the effect's parameter-UI update failed: " + EffectErrorText(report.err));
  }
}

std::string EffectSession::AboutText() {
  const host::CommandReport report = host_->About();
  if (report.err != PF_Err_NONE) {
    throw EffectError("the effect's About command failed: " + EffectErrorText(report.err));
  }
  // The length is bounded by the array's size, so a message that fills it without a terminating
  // zero is not read past its end.
  std::string text(report.outAfter.return_msg,
                   strnlen(report.outAfter.return_msg, sizeof report.outAfter.return_msg));
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

host::FrameRequest FrameRequestFor(const host::World& layer, int32_t bits, const HostTime& time,
                                   int32_t downsample) {
  host::FrameRequest request;
  request.currentTime = time.time;
  request.timeStep = time.step;
  request.timeScale = time.scale;
  // A factor below 1 is raised to 1, as in LayerWorld, which also keeps zero out of the ratio's
  // denominator.
  const auto n = static_cast<A_u_long>(std::max(1, downsample));
  request.downsampleX = {1, n};
  request.downsampleY = {1, n};
  request.bitDepth = bits;
  request.input = &layer;
  return request;
}

host::PluginDataRecord EffectSession::Registration() { return host_->QueryPluginData(); }

int64_t FrameMemoryBytes(int64_t pixels, int32_t bits) {
  constexpr int64_t kWorkingBytesPerPixel = 56;
  // Four channels of 4, 2 or 1 bytes. A 1920 x 1080 result at 32 bits counts 2073600 * (56 + 16) =
  // 149299200 bytes.
  const int64_t worldBytes = bits == 32 ? 16 : bits == 16 ? 8 : 4;
  return pixels * (kWorkingBytesPerPixel + worldBytes);
}

int64_t FreeMemoryBytes() {
  // Starts at the largest value, so that when neither source gives a figure the memory check
  // refuses nothing.
  int64_t free = INT64_MAX;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kilobytes = 0;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") free = kilobytes * 1024;
    // Drops the unit after the number and the line's end, so that the next read starts at a key.
    meminfo.ignore(64, '\n');
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // What the process already maps counts against the limit.
    std::ifstream status("/proc/self/status");
    std::string line;
    int64_t mapped = 0;
    while (std::getline(status, line)) {
      // Skips the seven characters of the key; stoll then passes over the blanks and stops at the
      // unit.
      if (line.rfind("VmSize:", 0) == 0) mapped = std::stoll(line.substr(7)) * 1024;
    }
    free = std::min(free, static_cast<int64_t>(limit.rlim_cur) - mapped);
  }
  // A process that already maps more than its limit would give a negative figure, which is
  // reported as none free.
  return std::max<int64_t>(free, 0);
}

std::string CheckFrameMemory(int64_t width, int64_t height, int32_t bits, int64_t freeBytes) {
  const int64_t needed = FrameMemoryBytes(width * height, bits);
  if (needed <= freeBytes) return {};
  // Rounds up to whole units of 2^20 bytes, so 149299200 bytes are shown as 143 MB.
  auto mb = [](int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; };
  return "the effect's result " + std::to_string(width) + " x " + std::to_string(height) +
         " needs about " + mb(needed) + " to render at " + std::to_string(bits) +
         " bits, more than the " + mb(freeBytes) + " of memory free";
}

int FramesAtOnce(int requested, int64_t frameBytes, int64_t freeBytes, int processors,
                 std::string& warning) {
  // Keeps the division below defined for a frame estimated at zero bytes.
  const int64_t each = std::max<int64_t>(1, frameBytes);
  // Clamped while still 64 bits wide, so the narrowing to int cannot overflow. With 1000 bytes
  // free and 300 a frame, 3 fit; a request for 8 is then lowered to 3 with a warning, while the
  // default on 16 processors is min(3, 16 / 6) = 2.
  const int fits = static_cast<int>(std::clamp<int64_t>(freeBytes / each, 1, 64));
  if (requested <= 0) return std::min(fits, std::max(1, processors / 6));
  if (requested <= fits) return requested;
  warning = std::to_string(requested) + " frames at once need about " +
            std::to_string(each * requested >> 20) + " MB, more than the " +
            std::to_string(freeBytes >> 20) + " MB of memory free: rendering " +
            std::to_string(fits) + " at once";
  return fits;
}

int64_t EffectSession::ResultPixels(const host::World& layer, int32_t bits, const HostTime& time,
                                    int32_t downsample) {
  host::FrameSession frame(*instance_, FrameRequestFor(layer, bits, time, downsample));
  const host::CommandReport pre = frame.PreRender();
  if (pre.err != PF_Err_NONE) {
    throw EffectError("the effect's smart pre-render failed: " + EffectErrorText(pre.err));
  }
  const PF_LRect rect = frame.preRenderOutput().result_rect;
  // The sides are widened before subtracting, so extreme coordinates do not overflow, and each is
  // clamped on its own, since two negative sides would multiply to a positive count.
  return std::max<int64_t>(0, int64_t{rect.right} - rect.left) *
         std::max<int64_t>(0, int64_t{rect.bottom} - rect.top);
}

RenderedFrame EffectSession::Render(const host::World& layer, int32_t bits, const HostTime& time,
                                    int32_t downsample, std::optional<PF_LRect> asked) {
  // The OpenFX face renders the whole result; the caller's crop takes its part.
  if (!ofxBundle_.empty())
    return RenderThroughOfx(ofxBundle_, *instance_, layer, bits, time, downsample);
  host::FrameRequest request = FrameRequestFor(layer, bits, time, downsample);
  request.requestRect = asked;
  host::FrameSession frame(*instance_, request);
  const host::CommandReport pre = frame.PreRender();
  if (pre.err != PF_Err_NONE) {
    throw EffectError("the effect's smart pre-render failed: " + EffectErrorText(pre.err));
  }
  const PF_LRect rect = frame.preRenderOutput().result_rect;
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  RenderedFrame result;
  // Set before the early return, so even an empty frame carries the offset of its result
  // rectangle.
  result.offset = {rect.left, rect.top};
  if (width <= 0 || height <= 0) return result;  // nothing to draw: an empty image
  // The effect's working planes cover the whole result whatever part of it is asked for.
  const PF_LRect whole = frame.preRenderOutput().max_result_rect;
  // Takes the larger of the two rectangles on each axis, so that a small crop of a huge result is
  // still charged for the whole of it.
  const std::string problem =
      CheckFrameMemory(std::max<int64_t>(width, int64_t{whole.right} - whole.left),
                       std::max<int64_t>(height, int64_t{whole.bottom} - whole.top), bits,
                       FreeMemoryBytes());
  if (!problem.empty()) throw EffectError(problem);
  const host::CommandReport render = frame.Render();
  if (render.err != PF_Err_NONE) {
    throw EffectError("the effect's smart render failed: " + EffectErrorText(render.err));
  }
  // The output is taken only after a successful render; image stays empty, and the valid world
  // tells the frame's readers where the pixels are.
  result.world = frame.TakeOutput();
  return result;
}

}  // namespace lustrovia::cli
