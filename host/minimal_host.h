// The project's own host: it loads the effect module (or takes its entry point as a function
// pointer), keeps effect instances with their parameters, and drives an effect only through
// EffectMain and the records of host_interface/, the way the compositing host does. Tests, the
// command-line tool and benchmarks use it; it is also the place where host faults are staged.
//
// Threads. One MinimalHost may run commands for several instances and several frames at once
// from several threads. Everything a command needs (its in_data, out_data, smart-render records,
// checkouts and counters) lives in a per-command context that the host creates for that call;
// the effect reference (in_data->effect_ref) addresses it. Callbacks without an effect reference
// (the basic suite, iterate_generic, PF_GetPixelFormat) find their command through a
// thread-local "current command" that the host sets around EffectMain and around every job it
// runs on its worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

namespace lustrovia::host {

class MinimalHost;
class EffectInstance;
class FrameSession;
struct CommandContext;

// ---------------------------------------------------------------------------------------------
// Worlds

enum class PixelDepth : int32_t { k8 = 8, k16 = 16, k32 = 32 };

// Bytes of one pixel at a depth: 4, 8 or 16.
int32_t PixelBytes(PixelDepth depth);

// The depth of a project bit depth: 16 and 32 as they are, anything else 8.
PixelDepth DepthOfBits(int32_t bits);
// The world suite's pixel format of a depth.
PF_PixelFormat PixelFormatOf(PixelDepth depth);

// A host image that owns its pixels. def() is the PF_EffectWorld the effect sees; its rows are
// rowbytes apart, which may exceed width x pixel size. The world's address stays valid when the
// World object is moved. A default World is empty (no storage, def() null).
class World {
 public:
  World() noexcept;
  // width x height pixels, rows of width x pixel size + padBytes bytes, zero-filled. Negative
  // sizes or an impossible byte count give an empty World (valid() false).
  World(int32_t width, int32_t height, PixelDepth depth, int32_t padBytes = 0);
  // A world of any geometry the effect might be handed, including impossible ones (zero or
  // negative sizes, rowbytes shorter than width x pixel size): storageBytes bytes are allocated
  // (at least one), and the record carries the given numbers unchanged.
  static World WithGeometry(int32_t width, int32_t height, int32_t rowbytes, PixelDepth depth,
                            size_t storageBytes);

  World(World&&) noexcept;
  World& operator=(World&&) noexcept;
  ~World();

  bool valid() const { return impl_ != nullptr; }
  PF_EffectWorld* def();
  const PF_EffectWorld* def() const;
  int32_t width() const;
  int32_t height() const;
  int32_t rowbytes() const;
  PixelDepth depth() const;
  PF_PixelFormat format() const;
  size_t storageBytes() const;

  // Row y as pixels of the world's depth (P = PF_Pixel8, PF_Pixel16 or PF_PixelFloat; the
  // caller picks the one matching depth()). No bounds check.
  template <class P>
  P* Row(int32_t y) {
    return reinterpret_cast<P*>(static_cast<uint8_t*>(def()->data) +
                                static_cast<ptrdiff_t>(y) * def()->rowbytes);
  }
  template <class P>
  const P* Row(int32_t y) const {
    return reinterpret_cast<const P*>(static_cast<const uint8_t*>(def()->data) +
                                      static_cast<ptrdiff_t>(y) * def()->rowbytes);
  }
  template <class P>
  P& At(int32_t x, int32_t y) {
    return Row<P>(y)[x];
  }
  template <class P>
  const P& At(int32_t x, int32_t y) const {
    return Row<P>(y)[x];
  }

  // Depth-independent pixel access in nominal units: alpha and colour 0..1 for 8 bits (x 255)
  // and 16 bits (x 32768, rounded), the float itself for 32 bits. Set clamps to the depth's
  // range at 8 and 16 bits. Out-of-range coordinates are ignored (Get returns zeros).
  PF_PixelFloat Get(int32_t x, int32_t y) const;
  void Set(int32_t x, int32_t y, const PF_PixelFloat& pixel);
  // Writes every byte of the storage (also the row padding) with one value.
  void FillBytes(uint8_t value);
  // Every pixel of the width x height area all-zero in every channel.
  bool AllZero() const;
  // A copy of the world (same geometry and padding).
  World Clone() const;

  struct Impl;

 private:
  friend World ViewOf(const World& parent, int32_t x, int32_t y, int32_t width, int32_t height);
  explicit World(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------
// Fault staging

// The host calls a test can make fail.
enum class HostCall : int32_t {
  kCheckoutParam,        // index = parameter index
  kCheckinParam,         // index = parameter index of the checked-out definition
  kAddParam,             // index = the index the parameter would get (1 = first added)
  kCheckoutLayer,        // index = checkout id
  kCheckoutLayerPixels,  // index = checkout id
  kCheckinLayerPixels,   // index = checkout id
  kCheckoutOutput,       // index ignored (use -1)
  kGetPixelFormat,       // index ignored
  kNewWorld,             // index ignored
  kRegisterWithAEGP,     // index ignored
  kUpdateParamUI,        // index = parameter index
};

// Rules of the form "the n-th call of this kind with this index returns this error". Thread-safe.
// A refused check-in (of a parameter or of layer pixels) still ends the checkout: the host
// reports the error and drops what was checked out, so the effect cannot leak it.
class FaultPlan {
 public:
  // index -1 matches every index. nth 0 fails every matching call; nth >= 1 fails only the n-th
  // matching call counted from the moment the rule was added.
  void Fail(HostCall call, int32_t index, PF_Err error, int32_t nth = 0);
  void Clear();
  // Consulted by the host's callbacks: the error to return, or PF_Err_NONE.
  PF_Err Check(HostCall call, int32_t index);

 private:
  struct Rule {
    HostCall call;
    int32_t index;
    PF_Err error;
    int32_t nth;
    int32_t seen;
  };
  std::mutex mutex_;
  std::vector<Rule> rules_;
};

// Failing the effect's own memory allocations. A test that replaces the global operator new
// calls ShouldFailAllocation() from it and throws std::bad_alloc when it returns true. Only
// allocations made by effect code count: on a thread inside EffectMain or inside a job the host
// runs for it, and outside the host's own callbacks (which never fail this way).
namespace allocation_faults {
// Which of the effect's threads count: all, only the thread the host sent the command on, or
// only the host's worker threads running iterate_generic routines.
enum class Threads : int32_t { kAll, kCommandThread, kWorkerThreads };
// Fail the n-th counted allocation from now (1-based); 0 disarms.
void Arm(int64_t nth, Threads threads = Threads::kAll);
void Disarm();
// Counted allocations since the last Arm (also while disarmed after Arm(0) / Disarm()).
int64_t Count();
// Whether the allocation being made now must fail; counts it when it is effect code's.
bool ShouldFailAllocation();
// True while the calling thread runs effect code for a host command.
bool InEffectCode();
}  // namespace allocation_faults

// ---------------------------------------------------------------------------------------------
// Suites

// Acquisition and release counts of the basic suite.
struct SuiteCounts {
  int64_t acquired = 0;           // successful AcquireSuite calls
  int64_t released = 0;           // ReleaseSuite calls that matched an acquisition
  int64_t refused = 0;            // AcquireSuite calls answered with an error (unknown or withheld)
  int64_t unmatchedReleases = 0;  // ReleaseSuite of a suite not held
};

// The suites the host hands out by name and version. The host registers its own (iterate 1,
// world 2, param utils 3, AEGP utility 13); others (the project-level suites) are registered by
// whoever implements them. Thread-safe.
class SuiteTable {
 public:
  // table must stay valid while registered. A second registration replaces the first.
  void Register(const std::string& name, int32_t version, const void* table);
  void Unregister(const std::string& name, int32_t version);
  // A withheld suite is refused as if the host did not have it.
  void Withhold(const std::string& name, int32_t version);
  void Restore(const std::string& name, int32_t version);
  void RestoreAll();
  // Refuse the n-th AcquireSuite call (of any suite) from now, 1-based; 0 turns it off.
  void RefuseAcquisition(int64_t nth);
  // Host-wide totals since the host was created.
  SuiteCounts Totals() const;

  // Used by the basic suite: the table to hand out (null when refused, counted either way),
  // and the count of a release (matched: the suite was held by the releasing command).
  const void* Acquire(const std::string& name, int32_t version);
  void NoteRelease(bool matched);

 private:
  struct Entry {
    const void* table = nullptr;
    bool withheld = false;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int32_t>, Entry> entries_;
  std::map<std::pair<std::string, int32_t>, bool> withheldUnregistered_;
  int64_t refuseNth_ = 0;
  int64_t acquireCalls_ = 0;
  SuiteCounts totals_;
  friend struct CommandContext;
  friend class MinimalHost;
};

// ---------------------------------------------------------------------------------------------
// Worker pool behind iterate_generic

class WorkerPool {
 public:
  explicit WorkerPool(int32_t threads = 0);  // 0: hardware concurrency (at least 1)
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Number of threads; changing it waits for running work and restarts the threads.
  void SetThreadCount(int32_t threads);
  int32_t ThreadCount() const;

  // iterate_generic: iterations = PF_Iterations_ONCE_PER_PROCESSOR (-1) calls fn once on each
  // pool thread as fn(refcon, thread_index, thread_index, thread_count); iterations >= 0 calls
  // fn(refcon, thread_index, i, iterations) once for each i, spread over the threads. Returns
  // when every call has finished: the first error a call returned, else PF_Err_NONE. Called from
  // a pool thread it runs the calls inline on that thread.
  PF_Err Run(A_long iterations, void* refcon, PF_IterateGenericFunc fn, CommandContext* context);

  // Failure mode: on the nth Run from now (0 = every Run) only the first `callsBeforeError`
  // calls of fn are made (each on its own pool thread for -1) and then `error` is returned.
  void FailAfter(int32_t callsBeforeError, PF_Err error, int32_t nth = 0);
  void ClearFailure();
  // Totals: Run calls, and fn calls made.
  int64_t RunCount() const;
  int64_t CallCount() const;
  // Calls of fn on pool threads that ended by an exception (each made its Run return
  // PF_Err_INTERNAL_STRUCT_DAMAGED). An effect's routines should never throw there.
  int64_t ExceptionCount() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------
// Parameters

// A control's value in natural units. Which fields count depends on the parameter type:
// float slider, slider, fixed slider: number; popup: number (1-based choice); checkbox: number
// (not 0 = on); angle: number in degrees; colour: color; point: x, y in layer pixels;
// 3D point: x, y, z.
struct ParamValue {
  double number = 0.0;
  double x = 0.0, y = 0.0, z = 0.0;
  PF_Pixel color{};

  static ParamValue Number(double n) {
    ParamValue v;
    v.number = n;
    return v;
  }
  static ParamValue Angle(double degrees) { return Number(degrees); }
  static ParamValue Point(double px, double py) {
    ParamValue v;
    v.x = px;
    v.y = py;
    return v;
  }
  static ParamValue Color(PF_Pixel c) {
    ParamValue v;
    v.color = c;
    return v;
  }
  bool operator==(const ParamValue& o) const {
    return number == o.number && x == o.x && y == o.y && z == o.z && color.alpha == o.color.alpha &&
           color.red == o.color.red && color.green == o.color.green && color.blue == o.color.blue;
  }
};

enum class Interpolation : int32_t { kLinear, kHold };

// A keyframe: from `seconds` on, the value moves towards the next key (linear) or stays (hold)
// until the next key. Popups and checkboxes always hold.
struct Keyframe {
  double seconds = 0.0;
  ParamValue value;
  Interpolation interpolation = Interpolation::kLinear;
  bool operator==(const Keyframe&) const = default;
};

// One control's stored value: constant, or keyframed when keys is not empty.
struct ParamTrack {
  ParamValue value;
  std::vector<Keyframe> keys;  // kept sorted by time
  bool operator==(const ParamTrack&) const = default;
};

// An instance's stored values by ParamId (the definition's uu.id), as a project keeps them.
using StoredValues = std::map<A_long, ParamTrack>;

// One instance's parameter list: the definitions in index order (index 0 is the input layer,
// added by the host), each control's track, and what the UI updates changed. Thread-safe.
class ParamStore {
 public:
  ParamStore();

  // The layer size that turns point defaults (percent of the layer) into layer pixels.
  void SetLayerSize(int32_t width, int32_t height);
  // Removes every definition but the input layer (index 0); the values kept for unknown ids
  // stay.
  void Reset();

  // Appends a definition as add_param with index -1 does: the definition is copied (with its
  // choice and label strings) and its default becomes the control's value. Returns its index.
  PF_ParamIndex Add(const PF_ParamDef& def);
  int32_t Count() const;
  // A copy of the stored definition (its current UI flags and flags; the value fields hold the
  // default). Out-of-range index gives a zero definition.
  PF_ParamDef Definition(PF_ParamIndex index) const;
  // The index of the definition whose uu.id is id, or -1.
  PF_ParamIndex IndexOfId(A_long id) const;

  // Values. Setting a value removes the keyframes. Unknown index: ignored.
  void SetValue(PF_ParamIndex index, const ParamValue& value);
  void AddKeyframe(PF_ParamIndex index, const Keyframe& key);
  void ClearKeyframes(PF_ParamIndex index);
  ParamTrack Track(PF_ParamIndex index) const;
  void SetTrack(PF_ParamIndex index, const ParamTrack& track);
  // The value at a time in seconds (hold before the first and after the last key).
  ParamValue ValueAt(PF_ParamIndex index, double seconds) const;
  // The definition as check-out fills it at host time (what_time / time_scale seconds; 0 when
  // time_scale is 0): the stored definition with its value fields set from ValueAt.
  PF_ParamDef CheckedOut(PF_ParamIndex index, A_long what_time, A_u_long time_scale) const;
  // Convenience by ParamId; false when no definition carries the id.
  bool SetValueById(A_long id, const ParamValue& value);
  bool AddKeyframeById(A_long id, const Keyframe& key);

  // Save every control's track by ParamId; Load sets the tracks of the ids it knows and keeps
  // the others so that a later Save writes them back.
  StoredValues Save() const;
  void Load(const StoredValues& values);

  // Applies a UI update (PF_UpdateParamUI): the definition's ui_flags, flags and name.
  void ApplyUiUpdate(PF_ParamIndex index, const PF_ParamDef& def);

 private:
  struct Entry;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  StoredValues unknown_;
  int32_t layerWidth_ = 0;
  int32_t layerHeight_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Command reports

struct ParamCheckoutRecord {
  PF_ParamIndex index;
  A_long what_time;
  A_long time_step;
  A_u_long time_scale;
  PF_Err result;
};

struct LayerCheckoutRecord {
  PF_ParamIndex index;
  A_long checkout_id;
  PF_RenderRequest request;
  A_long what_time;
  PF_CheckoutResult result;
  PF_Err error;
};

struct UiUpdateRecord {
  PF_ParamIndex index;
  PF_ParamDef def;
};

// What one command did, as the host saw it.
struct CommandReport {
  PF_Cmd cmd = 0;
  PF_Err err = PF_Err_NONE;                         // EffectMain's result
  PF_OutData outBefore{};                           // out_data as handed to the effect
  PF_OutData outAfter{};                            // out_data when EffectMain returned
  SuiteCounts suites;                               // acquisitions and releases during the command
  std::vector<std::string> outstandingSuites;       // "name version" still held at return
  int32_t paramCheckouts = 0;                       // successful check-outs
  int32_t paramCheckins = 0;                        // successful check-ins
  int32_t paramsStillOut = 0;                       // checked out and not checked in at return
  std::vector<ParamCheckoutRecord> checkouts;       // every checkout_param call, in order
  std::vector<LayerCheckoutRecord> layerCheckouts;  // every checkout_layer call
  int32_t pixelCheckouts = 0;                       // successful checkout_layer_pixels
  int32_t pixelCheckins = 0;                        // successful checkin_layer_pixels
  int32_t outputCheckouts = 0;
  int32_t worldsCreated = 0;              // PF_NewWorld
  int32_t worldsDisposed = 0;             // PF_DisposeWorld
  std::vector<UiUpdateRecord> uiUpdates;  // PF_UpdateParamUI calls
  int64_t iterateCalls = 0;               // iterate_generic calls
  int32_t pixelsStillOut = 0;             // layer pixels checked out, not checked in at return
  int32_t unmatchedCheckins = 0;          // check-ins of something not checked out
  bool threw = false;                     // EffectMain let an exception escape (reported 512)

  // Every suite released, every parameter and layer checked in, every world disposed.
  bool Balanced() const;
};

// What PluginDataEntryFunction2 passed to the registration callback.
struct PluginDataRecord {
  int32_t calls = 0;
  PF_Err result = PF_Err_NONE;  // what PluginDataEntryFunction2 returned
  void* context = nullptr;      // the context it passed (the host passes its own address)
  std::string name, matchName, category, entryPoint, supportUrl;
  A_long type = 0, aeVersion = 0, aeSubVersion = 0, reservedInfo = 0;
};

// One AEGP_RegisterWithAEGP call.
struct RegistrationRecord {
  AEGP_GlobalRefcon refcon = nullptr;
  std::string name;
  AEGP_PluginID givenId = 0;
};

// ---------------------------------------------------------------------------------------------
// Frames

// How the host asks for one frame. Times are in host units (seconds = time / scale).
struct FrameRequest {
  A_long currentTime = 0;
  A_long timeStep = 1;
  A_u_long timeScale = 30;
  PF_RationalScale downsampleX{1, 1};
  PF_RationalScale downsampleY{1, 1};
  // 8, 16 or 32: the project depth (PF_PreRenderInput.bitdepth and the output world's format).
  // 0: the depth of `input`, or 8 without input.
  int32_t bitDepth = 0;

  // The input layer's pixels at render resolution. Pixel (0, 0) lies at (inputRect.left,
  // inputRect.top) in layer coordinates. Null: checkout_layer_pixels gives no world.
  const World* input = nullptr;
  // Where the input's pixels lie; default (0, 0, input width, input height).
  std::optional<PF_LRect> inputRect;
  // The input's maximum result rectangle; default inputRect. Larger than the layer when
  // earlier effects grew the buffer.
  std::optional<PF_LRect> inputMaxRect;
  // Report an empty result for the input (a fully transparent or off-screen layer).
  bool inputResultEmpty = false;

  // The rectangle the host requests of the effect; default: far beyond any layer, so the
  // effect's own result rectangle decides.
  std::optional<PF_LRect> requestRect;
  A_long preEffectSourceOriginX = 0;
  A_long preEffectSourceOriginY = 0;

  // Render into this world instead of one the host allocates at the result rectangle's size.
  World* output = nullptr;
};

// The outcome of FrameSession / EffectInstance::RenderFrame.
struct FrameResult {
  PF_Err err = PF_Err_NONE;  // the first error of pre-render or render
  CommandReport preRender;
  CommandReport render;  // empty when pre-render failed
  PF_PreRenderOutput preRenderOutput{};
  World output;           // the rendered world (empty when the caller gave its own)
  PF_Point offset{0, 0};  // layer position of the output's pixel (0, 0): result_rect left, top
  bool preRenderDataReleased = false;  // the release function was called
};

// One frame's command sequence. Holds its own records, so frames on different threads share
// nothing. The destructor releases pre-render data that is still held.
class FrameSession {
 public:
  FrameSession(EffectInstance& instance, const FrameRequest& request);
  ~FrameSession();
  FrameSession(const FrameSession&) = delete;
  FrameSession& operator=(const FrameSession&) = delete;

  // Sends PF_Cmd_SMART_PRE_RENDER. On success the host holds the pre-render data.
  CommandReport PreRender();
  // Sends PF_Cmd_SMART_RENDER with the held pre-render data, checking out an output world of
  // the result rectangle (or the request's own output world). Does not release the data.
  CommandReport Render();
  // Calls the effect's release function once if data is held.
  void ReleasePreRenderData();

  // Replaces the pre-render data handed to smart render (e.g. null), without releasing.
  void OverridePreRenderData(void* data);
  const PF_PreRenderOutput& preRenderOutput() const;
  bool preRenderDataReleased() const;
  // The world smart render wrote (the host's own or the request's).
  World* output();
  // Takes the host-allocated output world out of the session.
  World TakeOutput();

 private:
  EffectInstance& instance_;
  FrameRequest request_;
  PF_PreRenderOutput preOut_{};
  bool preRenderDone_ = false;
  bool holdsData_ = false;
  bool released_ = false;
  bool overridden_ = false;
  void* overrideData_ = nullptr;
  World ownOutput_;
  std::map<A_long, PF_LRect> layerCheckouts_;  // result rectangles by checkout id
};

// ---------------------------------------------------------------------------------------------
// Instances and the host

// One effect instance on a layer of layerWidth x layerHeight full-resolution pixels.
class EffectInstance {
 public:
  EffectInstance(MinimalHost& host, int32_t layerWidth, int32_t layerHeight);
  EffectInstance(const EffectInstance&) = delete;
  EffectInstance& operator=(const EffectInstance&) = delete;

  MinimalHost& host() { return host_; }
  ParamStore& params() { return params_; }
  const ParamStore& params() const { return params_; }
  int32_t layerWidth() const { return layerWidth_; }
  int32_t layerHeight() const { return layerHeight_; }
  void SetLayerSize(int32_t width, int32_t height);

  // The time used by parameter set-up, parameter changes and UI updates.
  void SetCurrentTime(A_long time, A_long step, A_u_long scale);

  // How the host hands the parameters to commands, to stage hosts that report fewer of them or
  // leave gaps: it reports `reported` parameters (in_data->num_params; check-outs and UI updates
  // at or past that index are refused as out of range; -1 reports every definition), and the
  // array entries at the `missing` indices are null. Entries past the reported count still
  // point at their definitions, so an effect that reads past the count acts on them visibly.
  void ShapeParamArray(int32_t reported, std::vector<PF_ParamIndex> missing = {});
  // The count in_data->num_params reports.
  int32_t ReportedParamCount() const;

  // PF_Cmd_PARAMS_SETUP: the definitions the effect adds are appended to params().
  CommandReport ParamsSetup();
  // PF_Cmd_USER_CHANGED_PARAM for index, with the parameter array at the current time.
  // withParams false passes a null array.
  CommandReport UserChangedParam(PF_ParamIndex index, bool withParams = true);
  // PF_Cmd_USER_CHANGED_PARAM with a raw extra record (may be null).
  CommandReport UserChangedParamRaw(PF_UserChangedParamExtra* extra, bool withParams = true);
  // PF_Cmd_UPDATE_PARAMS_UI with the parameter array at the current time.
  CommandReport UpdateParamsUi(bool withParams = true);
  // Any command with the given extra record and, when withParams, the parameter array.
  CommandReport Send(PF_Cmd cmd, void* extra, bool withParams);

  // Smart pre-render, an output world of the reported result rectangle, smart render, release
  // of the pre-render data. The output world and its layer offset are in the result.
  FrameResult RenderFrame(const FrameRequest& request);

  // A slot for a project model (the project-level suites) to keep per-instance state.
  std::shared_ptr<void> projectState;

 private:
  friend class FrameSession;
  friend class MinimalHost;
  MinimalHost& host_;
  ParamStore params_;
  int32_t layerWidth_;
  int32_t layerHeight_;
  mutable std::mutex timeMutex_;  // the time and the array's shape
  A_long time_ = 0, timeStep_ = 1;
  A_u_long timeScale_ = 30;
  int32_t reportedParams_ = -1;
  std::vector<PF_ParamIndex> missingParams_;
};

struct HostOptions {
  A_long applId = FourCharCode("FXTC");  // 'PrMr' makes the host Premiere Pro
  PF_SpecVersion version{13, 28};
  int32_t threads = 0;          // worker threads; 0: hardware concurrency
  AEGP_PluginID pluginId = 17;  // what AEGP_RegisterWithAEGP hands out
};

class MinimalHost {
 public:
  explicit MinimalHost(const HostOptions& options = {});
  ~MinimalHost();
  MinimalHost(const MinimalHost&) = delete;
  MinimalHost& operator=(const MinimalHost&) = delete;

  // Entry points. LoadModule opens a shared library and looks up "EffectMain" and
  // "PluginDataEntryFunction2"; false (with a message) when the library or EffectMain is
  // missing. UseEntryPoint takes them as function pointers (data may be null).
  bool LoadModule(const std::string& path, std::string* error = nullptr);
  void UseEntryPoint(PF_EffectMainFunc main, PF_PluginDataEntryFunc2 data = nullptr);
  PF_EffectMainFunc effectMain() const { return main_; }

  HostOptions& options() { return options_; }
  SuiteTable& suites() { return suites_; }
  WorkerPool& pool() { return *pool_; }
  FaultPlan& faults() { return faults_; }
  // The basic suite handed to the effect in in_data->pica_basicP.
  SPBasicSuite* basicSuite();

  // Calls PluginDataEntryFunction2 with a recording callback.
  PluginDataRecord QueryPluginData(const std::string& hostName = "MinimalHost",
                                   const std::string& hostVersion = "1.0");
  // PF_Cmd_ABOUT and PF_Cmd_GLOBAL_SETUP (no instance).
  CommandReport About();
  CommandReport GlobalSetup();
  // Any command without an instance.
  CommandReport SendGlobal(PF_Cmd cmd, void* extra);

  // AEGP_RegisterWithAEGP calls so far.
  std::vector<RegistrationRecord> Registrations() const;

  // A new instance; the host keeps it until the host is destroyed.
  EffectInstance& NewInstance(int32_t layerWidth, int32_t layerHeight);

  // The command context behind an effect reference, and the one running on this thread.
  static CommandContext* ContextOf(PF_ProgPtr effect_ref);
  static CommandContext* CurrentContext();
  // The instance of a command context (null for global commands).
  static EffectInstance* InstanceOf(PF_ProgPtr effect_ref);

  // Used by instances and frames: fill a context's in_data and out_data for a command at a
  // time (and for a frame's request), and run EffectMain for a prepared context, filling its
  // report.
  void PrepareInData(CommandContext& context, A_long time, A_long step, A_u_long scale);
  void PrepareFrame(CommandContext& context, FrameSession& frame, const FrameRequest& request,
                    std::map<A_long, PF_LRect>& checkouts);
  CommandReport Dispatch(CommandContext& context, PF_Cmd cmd, PF_ParamDef** params, void* extra);
  // Used by the AEGP utility suite: records a registration and hands out the plug-in id.
  A_Err NoteRegistration(AEGP_GlobalRefcon refcon, const A_char* name, AEGP_PluginID* id);

 private:
  friend struct CommandContext;
  HostOptions options_;
  SuiteTable suites_;
  FaultPlan faults_;
  std::unique_ptr<WorkerPool> pool_;
  void* module_ = nullptr;
  PF_EffectMainFunc main_ = nullptr;
  PF_PluginDataEntryFunc2 dataEntry_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<RegistrationRecord> registrations_;
  std::vector<std::unique_ptr<EffectInstance>> instances_;
};

}  // namespace lustrovia::host
