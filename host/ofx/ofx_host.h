// The project's own OpenFX host: it loads a plug-in binary from its bundle the way a host does,
// hands it the property, image effect, parameter, memory, multithread and message suites, keeps
// descriptors and instances with their parameters, clips and images, and sends the actions.
// Tests and the command-line tool use it; it is also where host faults are staged (suites the
// host refuses, calls that fail).
//
// Threads. Actions for different instances may run on several threads at once; every instance
// keeps its own records, and the host's shared tables are read-only once the plug-in is
// described. Parameter values are set by the caller between actions, never during one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ofx_interface/ofx_api.h"

namespace lustrovia::host::ofx {

// One named property: its values, all of one type.
struct Property {
  enum class Type { kString, kDouble, kInt, kPointer } type = Type::kInt;
  std::vector<std::string> strings;
  std::vector<double> doubles;
  std::vector<int> ints;
  std::vector<void*> pointers;
  int Dimension() const;
};

// A property set as the property suite sees it (an OfxPropertySetHandle is its address).
struct PropertySet {
  std::map<std::string, Property> values;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  void SetString(const std::string& name, std::vector<std::string> v);
  void SetDouble(const std::string& name, std::vector<double> v);
  void SetInt(const std::string& name, std::vector<int> v);
  void SetPointer(const std::string& name, void* v);
  // The value at index, or the fallback when the property or index is missing.
  std::string String(const std::string& name, int index = 0, const std::string& fallback = "") const;
  double Double(const std::string& name, int index = 0, double fallback = 0.0) const;
  int Int(const std::string& name, int index = 0, int fallback = 0) const;
  void* Pointer(const std::string& name) const;
  std::vector<std::string> Strings(const std::string& name) const;
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
};

// A parameter: its definition (properties) and its value, constant or keyed by time (frames).
struct Param {
  std::string name;
  std::string type;
  PropertySet props;
  std::vector<double> value;  // components; integers, choices and booleans as whole numbers
  std::map<double, std::vector<double>> keys;

  int Components() const;
  bool Whole() const;  // integer, choice or boolean
  // Keys interpolate linearly for double-valued types and hold for whole-valued ones; before the
  // first key and after the last the end key's value holds.
  std::vector<double> ValueAt(double time) const;
};

struct ParamSet {
  std::vector<std::unique_ptr<Param>> params;  // in definition order
  PropertySet props;
  Param* Find(const std::string& name) const;
};

// An image the host hands out: RGBA rows bottom to top, rowBytes apart (negative rowBytes is
// allowed, as in OpenFX), bounds in pixel coordinates.
struct Image {
  OfxRectI bounds{0, 0, 0, 0};
  std::string depth;            // kOfxBitDepthByte, Short or Float
  std::string premultiplication;  // kOfxImagePreMultiplied, UnPreMultiplied or Opaque
  int rowBytes = 0;
  std::vector<unsigned char> storage;
  PropertySet props;  // what clipGetImage returns; filled by Publish()

  Image() = default;
  Image(const OfxRectI& bounds, const std::string& depth, const std::string& premultiplication);
  int Width() const { return bounds.x2 - bounds.x1; }
  int Height() const { return bounds.y2 - bounds.y1; }
  int PixelBytes() const;
  // Start of pixel row y (pixel coordinates, y = bounds.y1 .. y2 - 1).
  unsigned char* Row(int y);
  const unsigned char* Row(int y) const;
  void Publish(const OfxRectD& regionOfDefinition, const OfxPointD& renderScale);
};

// Where a clip's images come from: the source image at a time and render scale.
using SourceImages = std::function<std::shared_ptr<Image>(double time, OfxPointD renderScale)>;

struct Clip {
  std::string name;
  PropertySet props;
  SourceImages source;                  // input clips
  OfxRectD regionOfDefinition{0, 0, 0, 0};  // canonical coordinates
  std::shared_ptr<Image> output;        // the output clip's image during a render
  std::mutex handedOutLock;
  std::vector<std::shared_ptr<Image>> handedOut;  // images fetched and not yet released
};

struct Instance;

// A context's description, or an instance's records; the image effect handle is its address.
struct Effect {
  PropertySet props;
  ParamSet params;
  std::vector<std::unique_ptr<Clip>> clips;
  Instance* instance = nullptr;  // null for descriptors
  Clip* FindClip(const std::string& name) const;
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

struct Instance {
  Effect effect;
  std::string context;
  std::atomic<int> imagesOut{0};  // fetched images not released yet
};

// Host faults: suites the host does not have, and calls that fail with a given status.
struct FaultPlan {
  std::set<std::string> refusedSuites;           // by suite name
  std::map<std::string, OfxStatus> failingCalls;  // by function name, e.g. "clipGetImage"
  // The status for a call (kOfxStatOK when it is not staged to fail).
  OfxStatus StatusOf(const char* call) const;
};

// A message the plug-in sent through the message suite.
struct Message {
  std::string type, id, text;
};

// Images clipGetImage handed out and clipReleaseImage has not taken back, over all hosts.
size_t ImagesHandedOut();

class OfxHost {
 public:
  explicit OfxHost(int threads = 0);  // threads for multiThread; 0: hardware concurrency
  ~OfxHost();
  OfxHost(const OfxHost&) = delete;
  OfxHost& operator=(const OfxHost&) = delete;

  // The binary inside a bundle folder for this platform ("X.ofx.bundle/Contents/<arch>/X.ofx").
  static std::string BinaryInBundle(const std::string& bundle);
  // Opens the binary (a bundle folder or the binary itself), looks up the two exports, takes
  // the plug-in of the given identifier (empty: the first) and hands it the host. False with a
  // message when anything is missing.
  bool Load(const std::string& path, std::string* error = nullptr);
  int PluginCount() const { return pluginCount_; }
  const OfxPlugin* plugin() const { return plugin_; }

  // Load and describe, then describe in each supported context the host offers (filter and
  // general); the first failing status is returned.
  OfxStatus Describe();
  const PropertySet& descriptor() const { return descriptor_.props; }
  const Effect* ContextDescriptor(const std::string& context) const;

  // A new instance of a described context with the descriptor's parameters at their defaults
  // and the given source clip; created through the create-instance action.
  Instance* NewInstance(const std::string& context, const OfxRectD& sourceRegion,
                        SourceImages source, OfxStatus* status = nullptr);
  OfxStatus DestroyInstance(Instance* instance);

  // Actions on an instance. Region of definition in canonical coordinates.
  OfxStatus RegionOfDefinition(Instance& instance, double time, OfxPointD scale, OfxRectD* rod);
  OfxStatus RegionOfInterest(Instance& instance, double time, OfxPointD scale,
                             const OfxRectD& region, OfxRectD* sourceRegion);
  // The depth and premultiplication the plug-in asks of its output.
  OfxStatus ClipPreferences(Instance& instance, PropertySet* out);
  // Renders the window (pixel coordinates) into a new output image of the given depth.
  OfxStatus Render(Instance& instance, double time, OfxPointD scale, const OfxRectI& window,
                   const std::string& depth, std::shared_ptr<Image>* output);
  // A user edit of a parameter: instance changed wrapped in begin/end.
  OfxStatus ParamChanged(Instance& instance, const std::string& param, double time = 0.0);
  // Any action with argument sets (null allowed).
  OfxStatus Action(const char* action, const void* handle, PropertySet* in, PropertySet* out);

  // The frame rate new instances report (frames per second); 24 unless set.
  void SetFrameRate(double fps) { frameRate_ = fps; }

  FaultPlan& faults() { return faults_; }
  std::vector<Message> Messages() const;
  unsigned int threads() const { return threads_; }
  int64_t MultiThreadCalls() const { return multiThreadCalls_.load(); }
  // Bytes the memory suites have handed out and not yet taken back.
  int64_t MemoryOutstanding() const { return memoryOutstanding_.load(); }
  PropertySet& hostProps() { return hostProps_; }

  // Suites (used by the C entry points; not for callers).
  const void* FetchSuite(const char* name, int version);
  static OfxHost* Current();
  void NoteMessage(Message m);
  void AddMultiThreadCall() { ++multiThreadCalls_; }
  void AddMemory(int64_t bytes) { memoryOutstanding_ += bytes; }

 private:
  void* module_ = nullptr;
  int pluginCount_ = 0;
  OfxPlugin* plugin_ = nullptr;
  ::OfxHost record_{};
  PropertySet hostProps_;
  Effect descriptor_;
  std::map<std::string, std::unique_ptr<Effect>> contexts_;
  std::mutex instancesLock_;
  std::vector<std::unique_ptr<Instance>> instances_;
  FaultPlan faults_;
  mutable std::mutex messagesLock_;
  std::vector<Message> messages_;
  unsigned int threads_ = 1;
  double frameRate_ = 24.0;
  std::atomic<int64_t> multiThreadCalls_{0};
  std::atomic<int64_t> memoryOutstanding_{0};
};

}  // namespace lustrovia::host::ofx
