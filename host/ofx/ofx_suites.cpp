// The host's suites: every function checks the fault plan first, then works on the records the
// handles address.
#include "host/ofx/ofx_suites.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "host/ofx/ofx_host.h"

namespace lustrovia::host::ofx {

using namespace lustrovia::ofx;

namespace {

// Asks the current host's plan by function name. With no current host the call ends in a fatal
// status, so code after the check can use Current() without testing it.
OfxStatus Fault(const char* call) {
  OfxHost* host = OfxHost::Current();
  return host ? host->faults().StatusOf(call) : kOfxStatErrFatal;
}

// Returns from the enclosing function, so it belongs before anything is allocated or locked. The
// do/while wrapper makes it behave as a single statement.
#define LV_FAULT(call)                           \
  do {                                           \
    const OfxStatus staged = Fault(call);        \
    if (staged != kOfxStatOK) return staged;     \
  } while (0)

// Handles are plain addresses of the host's records, and these casts verify nothing. Callers test
// for null first, and a record must stay at its address for as long as the plug-in may hold its
// handle.
PropertySet* Props(OfxPropertySetHandle h) { return reinterpret_cast<PropertySet*>(h); }
Effect* EffectOf(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
Clip* ClipOf(OfxImageClipHandle h) { return reinterpret_cast<Clip*>(h); }
Param* ParamOf(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }
ParamSet* ParamSetOf(OfxParamSetHandle h) { return reinterpret_cast<ParamSet*>(h); }

// ---- Property suite ----

// The property to write: created with the given type, or retyped when it had another.
Property& Writable(PropertySet* set, const char* name, Property::Type type, int index) {
  // The lookup creates a missing property. Its default type is int, so a new property of another
  // type passes through the retyping branch below, while an existing one of another type loses its
  // old values there.
  Property& p = set->values[name];
  if (p.type != type) {
    p = Property{};
    p.type = type;
  }
  // The list grows to reach index and does not shrink. Writing index 2 of a new int property gives
  // three values, the first two being 0. Callers have already refused negative indices, which
  // would wrap to a huge size here.
  const size_t need = static_cast<size_t>(index) + 1;
  switch (type) {
    case Property::Type::kString: if (p.strings.size() < need) p.strings.resize(need); break;
    case Property::Type::kDouble: if (p.doubles.size() < need) p.doubles.resize(need); break;
    case Property::Type::kInt: if (p.ints.size() < need) p.ints.resize(need); break;
    case Property::Type::kPointer: if (p.pointers.size() < need) p.pointers.resize(need); break;
  }
  return p;
}

// The property to read at an index, or the status that says why there is none.
OfxStatus Readable(OfxPropertySetHandle h, const char* name, int index, Property::Type type,
                   const Property** out) {
  // The checks run from the handle to the name, the type and finally the index, so each status
  // tells the plug-in how far the lookup got. out is written only on success.
  if (!h || !name) return kOfxStatErrBadHandle;
  PropertySet* set = Props(h);
  auto it = set->values.find(name);
  if (it == set->values.end()) return kOfxStatErrUnknown;
  const Property& p = it->second;
  // An int property may be read as a double, but not the reverse. PropGetDouble must therefore
  // look at the stored type to pick the list it reads from.
  const bool numeric = type == Property::Type::kDouble && p.type == Property::Type::kInt;
  if (p.type != type && !numeric) return kOfxStatErrValue;
  if (index < 0 || index >= p.Dimension()) return kOfxStatErrBadIndex;
  *out = &p;
  return kOfxStatOK;
}

// The single-value setters share this pattern: the staged fault comes first, then the argument
// check, then Writable makes room so that the indexed assignment stays in range.
OfxStatus PropSetPointer(OfxPropertySetHandle h, const char* name, int index, void* v) {
  LV_FAULT("propSetPointer");
  if (!h || !name || index < 0) return kOfxStatErrBadHandle;
  Writable(Props(h), name, Property::Type::kPointer, index).pointers[index] = v;
  return kOfxStatOK;
}
OfxStatus PropSetString(OfxPropertySetHandle h, const char* name, int index, const char* v) {
  LV_FAULT("propSetString");
  if (!h || !name || index < 0 || !v) return kOfxStatErrBadHandle;
  Writable(Props(h), name, Property::Type::kString, index).strings[index] = v;
  return kOfxStatOK;
}
OfxStatus PropSetDouble(OfxPropertySetHandle h, const char* name, int index, double v) {
  LV_FAULT("propSetDouble");
  if (!h || !name || index < 0) return kOfxStatErrBadHandle;
  Writable(Props(h), name, Property::Type::kDouble, index).doubles[index] = v;
  return kOfxStatOK;
}
OfxStatus PropSetInt(OfxPropertySetHandle h, const char* name, int index, int v) {
  LV_FAULT("propSetInt");
  if (!h || !name || index < 0) return kOfxStatErrBadHandle;
  Writable(Props(h), name, Property::Type::kInt, index).ints[index] = v;
  return kOfxStatOK;
}
// The N forms go through the single-value call for each element, so a failure staged for
// propSetPointer also hits this one. They stop at the first failure and keep what was already
// written. With n = 0 nothing is checked or created.
OfxStatus PropSetPointerN(OfxPropertySetHandle h, const char* name, int n, void* const* v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropSetPointer(h, name, i, v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
OfxStatus PropSetStringN(OfxPropertySetHandle h, const char* name, int n, const char* const* v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropSetString(h, name, i, v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
OfxStatus PropSetDoubleN(OfxPropertySetHandle h, const char* name, int n, const double* v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropSetDouble(h, name, i, v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
OfxStatus PropSetIntN(OfxPropertySetHandle h, const char* name, int n, const int* v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropSetInt(h, name, i, v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
OfxStatus PropGetPointer(OfxPropertySetHandle h, const char* name, int index, void** v) {
  LV_FAULT("propGetPointer");
  const Property* p = nullptr;
  if (OfxStatus s = Readable(h, name, index, Property::Type::kPointer, &p); s != kOfxStatOK) return s;
  *v = p->pointers[index];
  return kOfxStatOK;
}
// The plug-in receives a pointer into the stored string, not a copy, so it holds only until that
// value is rewritten or the property is removed. The const_cast is there because the suite's
// signature wants char*.
OfxStatus PropGetString(OfxPropertySetHandle h, const char* name, int index, char** v) {
  LV_FAULT("propGetString");
  const Property* p = nullptr;
  if (OfxStatus s = Readable(h, name, index, Property::Type::kString, &p); s != kOfxStatOK) return s;
  *v = const_cast<char*>(p->strings[index].c_str());
  return kOfxStatOK;
}
OfxStatus PropGetDouble(OfxPropertySetHandle h, const char* name, int index, double* v) {
  LV_FAULT("propGetDouble");
  const Property* p = nullptr;
  if (OfxStatus s = Readable(h, name, index, Property::Type::kDouble, &p); s != kOfxStatOK) return s;
  *v = p->type == Property::Type::kInt ? p->ints[index] : p->doubles[index];
  return kOfxStatOK;
}
OfxStatus PropGetInt(OfxPropertySetHandle h, const char* name, int index, int* v) {
  LV_FAULT("propGetInt");
  const Property* p = nullptr;
  if (OfxStatus s = Readable(h, name, index, Property::Type::kInt, &p); s != kOfxStatOK) return s;
  *v = p->ints[index];
  return kOfxStatOK;
}
// Elements before a failing index have already been written to v when the error returns, so asking
// for 4 values of a 3-value property fills three and returns kOfxStatErrBadIndex.
OfxStatus PropGetPointerN(OfxPropertySetHandle h, const char* name, int n, void** v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropGetPointer(h, name, i, &v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
OfxStatus PropGetStringN(OfxPropertySetHandle h, const char* name, int n, char** v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropGetString(h, name, i, &v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
OfxStatus PropGetDoubleN(OfxPropertySetHandle h, const char* name, int n, double* v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropGetDouble(h, name, i, &v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
OfxStatus PropGetIntN(OfxPropertySetHandle h, const char* name, int n, int* v) {
  for (int i = 0; i < n; ++i)
    if (OfxStatus s = PropGetInt(h, name, i, &v[i]); s != kOfxStatOK) return s;
  return kOfxStatOK;
}
// Removes the property together with its values instead of restoring a default; a later read
// reports kOfxStatErrUnknown until it is set again.
OfxStatus PropReset(OfxPropertySetHandle h, const char* name) {
  if (!h || !name) return kOfxStatErrBadHandle;
  return Props(h)->values.erase(name) ? kOfxStatOK : kOfxStatErrUnknown;
}
OfxStatus PropGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
  LV_FAULT("propGetDimension");
  if (!h || !name || !count) return kOfxStatErrBadHandle;
  auto it = Props(h)->values.find(name);
  if (it == Props(h)->values.end()) return kOfxStatErrUnknown;
  *count = it->second.Dimension();
  return kOfxStatOK;
}

// ---- Image effect suite ----

// Images handed out by clipGetImage, by the address of their property set.
std::mutex gImagesLock;
// The shared_ptr keeps an image alive while the plug-in holds its handle, even if the clip drops
// its own reference meanwhile. The map is shared by all hosts and threads, so each access takes
// gImagesLock.
std::unordered_map<PropertySet*, std::pair<std::shared_ptr<Image>, Instance*>> gImages;

// Descriptors and instances are both Effect records, so one function serves either kind of handle.
// The same holds for GetParamSet and the clip calls below.
OfxStatus GetPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
  LV_FAULT("getPropertySet");
  if (!h || !props) return kOfxStatErrBadHandle;
  *props = EffectOf(h)->props.handle();
  return kOfxStatOK;
}
OfxStatus GetParamSet(OfxImageEffectHandle h, OfxParamSetHandle* params) {
  LV_FAULT("getParamSet");
  if (!h || !params) return kOfxStatErrBadHandle;
  *params = reinterpret_cast<OfxParamSetHandle>(&EffectOf(h)->params);
  return kOfxStatOK;
}
OfxStatus ClipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
  LV_FAULT("clipDefine");
  if (!h || !name) return kOfxStatErrBadHandle;
  Effect* effect = EffectOf(h);
  // Clip names are unique within an effect; a second definition is refused and leaves the first
  // untouched.
  if (effect->FindClip(name)) return kOfxStatErrExists;
  auto clip = std::make_unique<Clip>();
  clip->name = name;
  clip->props.SetString(kOfxPropName, {name});
  clip->props.SetString(kOfxPropType, {kOfxTypeClip});
  // The handle stays valid after the move and as the list grows: clips live on the heap, and only
  // the unique_ptr changes place. Callers that don't want the properties may pass null for props.
  if (props) *props = clip->props.handle();
  effect->clips.push_back(std::move(clip));
  return kOfxStatOK;
}
OfxStatus ClipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
  LV_FAULT("clipGetHandle");
  if (!h || !name || !clip) return kOfxStatErrBadHandle;
  // The handle given out is the address of the effect's own Clip, so it is good only while that
  // effect exists.
  Clip* found = EffectOf(h)->FindClip(name);
  if (!found) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(found);
  if (props) *props = found->props.handle();
  return kOfxStatOK;
}
OfxStatus ClipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props) {
  LV_FAULT("clipGetPropertySet");
  if (!h || !props) return kOfxStatErrBadHandle;
  *props = ClipOf(h)->props.handle();
  return kOfxStatOK;
}
// Hands out the whole image; the requested region is ignored. A clip with an output image set
// returns that one, otherwise the source function is asked. The plug-in must give the result back
// through ClipReleaseImage.
OfxStatus ClipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD* /*region*/,
                       OfxPropertySetHandle* image) {
  LV_FAULT("clipGetImage");
  if (!h || !image) return kOfxStatErrBadHandle;
  Clip* clip = ClipOf(h);
  std::shared_ptr<Image> handed;
  if (clip->output) {
    // The output image is shared rather than copied, so that the plug-in's writes reach the image
    // the host keeps. Its properties are not filled here and must have been published beforehand.
    handed = clip->output;
  } else if (clip->source) {
    const OfxPointD scale{1.0, 1.0};
    // The render scale of the action in progress is the one the images were asked at; the
    // source function receives the scale the clip last rendered with.
    handed = clip->source(time, OfxPointD{clip->props.Double(kOfxImageEffectPropRenderScale, 0, scale.x),
                                          clip->props.Double(kOfxImageEffectPropRenderScale, 1, scale.y)});
    if (handed) {
      // Each fetch gets its own copy, so the plug-in cannot alter the source's image and two
      // fetches have distinct handles. The copied properties still point at the original's pixels,
      // which is why Publish must follow.
      handed = std::make_shared<Image>(*handed);
      handed->Publish(clip->regionOfDefinition,
                      OfxPointD{clip->props.Double(kOfxImageEffectPropRenderScale, 0, 1.0),
                                clip->props.Double(kOfxImageEffectPropRenderScale, 1, 1.0)});
    }
  }
  // A clip with neither output nor source ends here, as does a source function that returns null.
  if (!handed) return kOfxStatFailed;
  // The lock is taken only now, so source functions run outside it and fetches on other threads
  // need not wait for them.
  std::lock_guard<std::mutex> lock(gImagesLock);
  gImages[&handed->props] = {handed, nullptr};
  *image = handed->props.handle();
  return kOfxStatOK;
}
OfxStatus ClipReleaseImage(OfxPropertySetHandle image) {
  LV_FAULT("clipReleaseImage");
  std::lock_guard<std::mutex> lock(gImagesLock);
  // The handle is used only as a lookup key and is not dereferenced, so one that is not in the map
  // gives an error status. Erasing drops the map's reference, which frees an input copy.
  return gImages.erase(Props(image)) ? kOfxStatOK : kOfxStatErrBadHandle;
}
// The region is the one stored on the clip, in canonical coordinates, and is the same for every
// time.
OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime /*time*/, OfxRectD* bounds) {
  LV_FAULT("clipGetRegionOfDefinition");
  if (!h || !bounds) return kOfxStatErrBadHandle;
  *bounds = ClipOf(h)->regionOfDefinition;
  return kOfxStatOK;
}
// Zero tells the plug-in to carry on; this host does not interrupt a render.
int Abort(OfxImageEffectHandle) { return 0; }

// The size is kept beside the data because freeing receives only the handle, and the host's count
// must go down by exactly what it went up.
struct MemoryBlock {
  size_t bytes;
  void* data;
};

OfxStatus ImageMemoryAlloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* memory) {
  LV_FAULT("imageMemoryAlloc");
  if (!memory) return kOfxStatErrBadHandle;
  // malloc(0) may return null, which would look like a lack of memory; asking for one byte avoids
  // that. The host's count still adds the requested 0.
  void* data = std::malloc(bytes ? bytes : 1);
  if (!data) return kOfxStatErrMemory;
  *memory = reinterpret_cast<OfxImageMemoryHandle>(new MemoryBlock{bytes, data});
  OfxHost::Current()->AddMemory(static_cast<int64_t>(bytes));
  return kOfxStatOK;
}
// Undoes ImageMemoryAlloc: the count is lowered first, while the block's size can still be read.
// It does not consult the fault plan, and it needs a current host.
OfxStatus ImageMemoryFree(OfxImageMemoryHandle memory) {
  if (!memory) return kOfxStatErrBadHandle;
  auto* block = reinterpret_cast<MemoryBlock*>(memory);
  OfxHost::Current()->AddMemory(-static_cast<int64_t>(block->bytes));
  std::free(block->data);
  delete block;
  return kOfxStatOK;
}
// The block stays at one address from allocation to free, so locking only returns that address. No
// lock count is kept, and unlocking has nothing to undo.
OfxStatus ImageMemoryLock(OfxImageMemoryHandle memory, void** data) {
  LV_FAULT("imageMemoryLock");
  if (!memory || !data) return kOfxStatErrBadHandle;
  *data = reinterpret_cast<MemoryBlock*>(memory)->data;
  return kOfxStatOK;
}
OfxStatus ImageMemoryUnlock(OfxImageMemoryHandle memory) {
  return memory ? kOfxStatOK : kOfxStatErrBadHandle;
}

// ---- Parameter suite ----

OfxStatus ParamDefine(OfxParamSetHandle h, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
  LV_FAULT("paramDefine");
  if (!h || !type || !name) return kOfxStatErrBadHandle;
  ParamSet* set = ParamSetOf(h);
  // Names identify parameters within a set, so a repeated name is refused before anything is
  // created.
  if (set->Find(name)) return kOfxStatErrExists;
  auto param = std::make_unique<Param>();
  param->name = name;
  param->type = type;
  // kOfxParamPropType carries the kind of parameter, while kOfxPropType says that the object is a
  // parameter at all. The value list stays empty here, so reading the parameter gives
  // kOfxStatErrUnsupported until a value or key is set.
  param->props.SetString(kOfxPropName, {name});
  param->props.SetString(kOfxParamPropType, {type});
  param->props.SetString(kOfxPropType, {kOfxTypeParameter});
  param->props.SetInt(kOfxParamPropEnabled, {1});
  if (props) *props = param->props.handle();
  set->params.push_back(std::move(param));
  return kOfxStatOK;
}
OfxStatus ParamGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
  LV_FAULT("paramGetHandle");
  if (!h || !name || !param) return kOfxStatErrBadHandle;
  Param* found = ParamSetOf(h)->Find(name);
  if (!found) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(found);
  if (props) *props = found->props.handle();
  return kOfxStatOK;
}
OfxStatus ParamSetGetPropertySet(OfxParamSetHandle h, OfxPropertySetHandle* props) {
  if (!h || !props) return kOfxStatErrBadHandle;
  *props = ParamSetOf(h)->props.handle();
  return kOfxStatOK;
}
OfxStatus ParamGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props) {
  LV_FAULT("paramGetPropertySet");
  if (!h || !props) return kOfxStatErrBadHandle;
  *props = ParamOf(h)->props.handle();
  return kOfxStatOK;
}

// Writes a value's components through the caller's pointers: int* for whole-valued types,
// double* otherwise.
OfxStatus WriteOut(const Param& p, const std::vector<double>& v, va_list ap) {
  // Rejects groups, which have no components, and values shorter than their type needs, before any
  // argument is taken from the list.
  const int n = p.Components();
  if (n == 0 || static_cast<int>(v.size()) < n) return kOfxStatErrUnsupported;
  for (int k = 0; k < n; ++k) {
    if (p.Whole()) {
      // The argument is consumed even when the pointer is null, so a caller can skip one component
      // and still receive the later ones in the right places.
      int* out = va_arg(ap, int*);
      if (out) *out = static_cast<int>(v[k]);
    } else {
      double* out = va_arg(ap, double*);
      if (out) *out = v[k];
    }
  }
  return kOfxStatOK;
}

// Takes exactly Components() arguments, so an RGB parameter reads three doubles. Reading int or
// double matches C's variadic promotions, under which bool arrives as int and float as double.
std::vector<double> ReadIn(const Param& p, va_list ap) {
  std::vector<double> v(p.Components());
  for (double& c : v) c = p.Whole() ? va_arg(ap, int) : va_arg(ap, double);
  return v;
}

OfxStatus ParamGetValue(OfxParamHandle h, ...) {
  LV_FAULT("paramGetValue");
  if (!h) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, h);
  // This call carries no time, so a keyed parameter is read at frame 0; an unkeyed one gives its
  // constant value.
  const OfxStatus s = WriteOut(*ParamOf(h), ParamOf(h)->ValueAt(0.0), ap);
  va_end(ap);
  return s;
}
OfxStatus ParamGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  LV_FAULT("paramGetValueAtTime");
  if (!h) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, time);
  const OfxStatus s = WriteOut(*ParamOf(h), ParamOf(h)->ValueAt(time), ap);
  va_end(ap);
  return s;
}
// Derivatives and integrals are not computed; the plug-in gets a status and no output is written.
OfxStatus ParamGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus ParamGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus ParamSetValue(OfxParamHandle h, ...) {
  LV_FAULT("paramSetValue");
  if (!h) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, h);
  ParamOf(h)->value = ReadIn(*ParamOf(h), ap);
  va_end(ap);
  return kOfxStatOK;
}
OfxStatus ParamSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
  LV_FAULT("paramSetValueAtTime");
  if (!h) return kOfxStatErrBadHandle;
  va_list ap;
  va_start(ap, time);
  // A key at exactly this time is replaced; otherwise a new one is inserted in time order.
  ParamOf(h)->keys[time] = ReadIn(*ParamOf(h), ap);
  va_end(ap);
  return kOfxStatOK;
}
OfxStatus ParamGetNumKeys(OfxParamHandle h, unsigned int* count) {
  LV_FAULT("paramGetNumKeys");
  if (!h || !count) return kOfxStatErrBadHandle;
  *count = static_cast<unsigned>(ParamOf(h)->keys.size());
  return kOfxStatOK;
}
// Keys are numbered from 0 in time order, whatever order they were set in. The nth one is reached
// by walking the map.
OfxStatus ParamGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
  if (!h || !time) return kOfxStatErrBadHandle;
  const auto& keys = ParamOf(h)->keys;
  if (nth >= keys.size()) return kOfxStatErrBadIndex;
  *time = std::next(keys.begin(), nth)->first;
  return kOfxStatOK;
}
// Direction 0 wants a key exactly at time, a negative one the last key before it, and a positive
// one the first key after it. The keys are walked in ascending time while i counts them.
OfxStatus ParamGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
  if (!h || !index) return kOfxStatErrBadHandle;
  int i = 0;
  for (const auto& [t, v] : ParamOf(h)->keys) {
    // With keys at 0, 10 and 20, time 10 and direction -1 stop at i = 1 and give index 0. Time 0
    // stops at i = 0 and gives -1, which is reported as a failure.
    if ((direction == 0 && t == time) || (direction < 0 && t >= time) ||
        (direction > 0 && t > time)) {
      *index = direction < 0 ? i - 1 : i;
      return *index >= 0 ? kOfxStatOK : kOfxStatFailed;
    }
    ++i;
  }
  // When searching backwards past the last key, the loop ends without a stop, so the last key is
  // the answer: time 30 with keys at 0, 10 and 20 gives index 2.
  if (direction < 0 && i > 0) {
    *index = i - 1;
    return kOfxStatOK;
  }
  return kOfxStatFailed;
}
// The time must equal the key's time exactly, as the map compares doubles without a tolerance.
OfxStatus ParamDeleteKey(OfxParamHandle h, OfxTime time) {
  if (!h) return kOfxStatErrBadHandle;
  return ParamOf(h)->keys.erase(time) ? kOfxStatOK : kOfxStatErrBadIndex;
}
OfxStatus ParamDeleteAllKeys(OfxParamHandle h) {
  if (!h) return kOfxStatErrBadHandle;
  ParamOf(h)->keys.clear();
  return kOfxStatOK;
}
OfxStatus ParamCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) {
  return kOfxStatErrUnsupported;
}
OfxStatus ParamEditBegin(OfxParamSetHandle h, const char*) {
  return h ? kOfxStatOK : kOfxStatErrBadHandle;
}
OfxStatus ParamEditEnd(OfxParamSetHandle h) { return h ? kOfxStatOK : kOfxStatErrBadHandle; }

// ---- Memory suite ----

OfxStatus MemoryAlloc(void*, size_t bytes, void** data) {
  LV_FAULT("memoryAlloc");
  if (!data) return kOfxStatErrBadHandle;
  // The size is stored in front of the data so that MemoryFree can find it. A full max_align_t is
  // reserved, more than a size_t may need, to keep the plug-in's pointer aligned for ordinary
  // types.
  auto* block = static_cast<size_t*>(std::malloc(bytes + sizeof(max_align_t)));
  if (!block) return kOfxStatErrMemory;
  *block = bytes;
  *data = reinterpret_cast<char*>(block) + sizeof(max_align_t);
  OfxHost::Current()->AddMemory(static_cast<int64_t>(bytes));
  return kOfxStatOK;
}
OfxStatus MemoryFree(void* data) {
  if (!data) return kOfxStatErrBadHandle;
  // Steps back over the header to the address malloc returned; only pointers from MemoryAlloc may
  // be passed. The size has to be read before the block is freed.
  auto* block = reinterpret_cast<size_t*>(static_cast<char*>(data) - sizeof(max_align_t));
  OfxHost::Current()->AddMemory(-static_cast<int64_t>(*block));
  std::free(block);
  return kOfxStatOK;
}

// ---- Multithread suite ----

thread_local unsigned int tThreadIndex = 0;
// Set only inside threads that MultiThread starts. Those threads end with the call, so the flag
// and the index never need resetting.
thread_local bool tSpawned = false;

// Runs func once for each index and returns only when all are done, so arg may live on the
// caller's stack. The number of threads is the one asked for, not capped by the host's own count.
OfxStatus MultiThread(OfxThreadFunctionV1* func, unsigned int threads, void* arg) {
  LV_FAULT("multiThread");
  if (!func) return kOfxStatErrBadHandle;
  OfxHost::Current()->AddMultiThreadCall();
  // Requests for 0 or 1 threads, and calls made from a spawned thread, run one index after another
  // in the calling thread, which keeps nested calls from multiplying threads. Zero is raised to
  // one, so func still runs once, as index 0 of 1.
  if (threads <= 1 || tSpawned) {
    for (unsigned int i = 0; i < std::max(threads, 1u); ++i) func(i, std::max(threads, 1u), arg);
    return kOfxStatOK;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  // The caller does index 0 itself, so 4 threads means 3 spawned ones. The lambda copies i,
  // because the loop moves on while the thread starts.
  for (unsigned int i = 1; i < threads; ++i) {
    pool.emplace_back([=] {
      tThreadIndex = i;
      tSpawned = true;
      func(i, threads, arg);
    });
  }
  func(0, threads, arg);
  for (std::thread& t : pool) t.join();
  return kOfxStatOK;
}
// Reports the host's configured thread count, which need not equal the machine's processors.
OfxStatus MultiThreadNumCPUs(unsigned int* count) {
  LV_FAULT("multiThreadNumCPUs");
  if (!count) return kOfxStatErrBadHandle;
  *count = OfxHost::Current()->threads();
  return kOfxStatOK;
}
OfxStatus MultiThreadIndex(unsigned int* index) {
  if (!index) return kOfxStatErrBadHandle;
  *index = tThreadIndex;
  return kOfxStatOK;
}
int MultiThreadIsSpawnedThread() { return tSpawned ? 1 : 0; }
// The plug-in owns the mutex until MutexDestroy. Being recursive, it can be locked again by the
// thread that holds it, with one unlock needed per lock. The initial lock count argument is
// ignored.
OfxStatus MutexCreate(OfxMutexHandle* mutex, int) {
  if (!mutex) return kOfxStatErrBadHandle;
  *mutex = reinterpret_cast<OfxMutexHandle>(new std::recursive_mutex);
  return kOfxStatOK;
}
OfxStatus MutexDestroy(OfxMutexHandle mutex) {
  delete reinterpret_cast<std::recursive_mutex*>(mutex);
  return kOfxStatOK;
}
OfxStatus MutexLock(OfxMutexHandle mutex) {
  reinterpret_cast<std::recursive_mutex*>(mutex)->lock();
  return kOfxStatOK;
}
OfxStatus MutexUnLock(OfxMutexHandle mutex) {
  reinterpret_cast<std::recursive_mutex*>(mutex)->unlock();
  return kOfxStatOK;
}
// kOfxStatFailed means that the lock was not obtained, normally because another thread holds it;
// the holding thread itself can succeed again.
OfxStatus MutexTryLock(OfxMutexHandle mutex) {
  return reinterpret_cast<std::recursive_mutex*>(mutex)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

// ---- Message suite ----

OfxStatus MessageEntry(void*, const char* type, const char* id, const char* format, ...) {
  LV_FAULT("message");
  // Longer messages are cut to 1023 characters, as vsnprintf keeps room for the terminator. The
  // zeroed buffer yields an empty text when format is null.
  char text[1024] = {0};
  va_list ap;
  va_start(ap, format);
  if (format) std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  OfxHost::Current()->NoteMessage(Message{type ? type : "", id ? id : "", text});
  return kOfxStatOK;
}

}  // namespace

size_t ImagesHandedOut() {
  std::lock_guard<std::mutex> lock(gImagesLock);
  return gImages.size();
}

// The entries are matched to the struct's members by position, so the order must follow the
// suite's declaration. The same goes for the tables below, where neighbours such as MutexLock and
// MutexUnLock share a signature and the compiler would accept a swap.
const OfxPropertySuiteV1 kPropertySuite = {
    PropSetPointer, PropSetString,  PropSetDouble,  PropSetInt,     PropSetPointerN,
    PropSetStringN, PropSetDoubleN, PropSetIntN,    PropGetPointer, PropGetString,
    PropGetDouble,  PropGetInt,     PropGetPointerN, PropGetStringN, PropGetDoubleN,
    PropGetIntN,    PropReset,      PropGetDimension};

const OfxImageEffectSuiteV1 kImageEffectSuite = {
    GetPropertySet, GetParamSet,     ClipDefine,       ClipGetHandle,
    ClipGetPropertySet, ClipGetImage, ClipReleaseImage, ClipGetRegionOfDefinition,
    Abort,          ImageMemoryAlloc, ImageMemoryFree, ImageMemoryLock,
    ImageMemoryUnlock};

const OfxParameterSuiteV1 kParameterSuite = {
    ParamDefine,         ParamGetHandle,     ParamSetGetPropertySet, ParamGetPropertySet,
    ParamGetValue,       ParamGetValueAtTime, ParamGetDerivative,    ParamGetIntegral,
    ParamSetValue,       ParamSetValueAtTime, ParamGetNumKeys,       ParamGetKeyTime,
    ParamGetKeyIndex,    ParamDeleteKey,     ParamDeleteAllKeys,     ParamCopy,
    ParamEditBegin,      ParamEditEnd};

const OfxMemorySuiteV1 kMemorySuite = {MemoryAlloc, MemoryFree};

const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    MultiThread, MultiThreadNumCPUs, MultiThreadIndex, MultiThreadIsSpawnedThread,
    MutexCreate, MutexDestroy,       MutexLock,        MutexUnLock,
    MutexTryLock};

const OfxMessageSuiteV1 kMessageSuite = {MessageEntry};

const void* OfxHost::FetchSuite(const char* name, int version) {
  // The null test must come first, since the set lookup builds a string from name. A refused suite
  // looks to the plug-in just like an unknown one, and only version 1 is offered.
  if (!name || faults_.refusedSuites.count(name) || version != 1) return nullptr;
  const std::string n = name;
  if (n == kOfxPropertySuite) return &kPropertySuite;
  if (n == kOfxImageEffectSuite) return &kImageEffectSuite;
  if (n == kOfxParameterSuite) return &kParameterSuite;
  if (n == kOfxMemorySuite) return &kMemorySuite;
  if (n == kOfxMultiThreadSuite) return &kMultiThreadSuite;
  if (n == kOfxMessageSuite) return &kMessageSuite;
  return nullptr;
}

}  // namespace lustrovia::host::ofx
