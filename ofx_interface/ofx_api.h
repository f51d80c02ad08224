// The OpenFX image-effect interface as this project uses it: the plug-in record and the host
// record, the status codes, the suites a plug-in fetches from its host (properties, image
// effect, parameters, memory, multithreading, messages), and the names of actions, properties
// and values. These are the project's own declarations of a public interface; names, values and
// the order of every suite's functions follow what the standard publishes, since a host calls
// through exactly that layout. Plain C types only, so the plug-in, the test host and the tests
// agree on one definition.
#pragma once

#include <cstddef>

extern "C" {

using OfxStatus = int;
using OfxTime = double;

// Opaque handles: a host's own records, seen by the plug-in only through the suites.
struct OfxPropertySetStruct;
// These types stay incomplete, so plug-in code can pass the pointers on but not look inside them.
// Separate tags let the compiler refuse a clip handle where a parameter handle is due. The effect
// handle is the exception: it reaches the main entry as const void*, and Route casts it.
struct OfxImageEffectStruct;
struct OfxImageClipStruct;
struct OfxParamStruct;
struct OfxParamSetStruct;
struct OfxImageMemoryStruct;
struct OfxMutex;
using OfxPropertySetHandle = OfxPropertySetStruct*;
using OfxImageEffectHandle = OfxImageEffectStruct*;
using OfxImageClipHandle = OfxImageClipStruct*;
using OfxParamHandle = OfxParamStruct*;
using OfxParamSetHandle = OfxParamSetStruct*;
using OfxImageMemoryHandle = OfxImageMemoryStruct*;
using OfxMutexHandle = OfxMutex*;

// x2 and y2 lie one past the last pixel, so x1 = 10 and x2 = 110 make a width of 100 whose last
// column is 109. x1 and y1 need not be 0.
struct OfxRectI {
  int x1, y1, x2, y2;
};
// The same corners in doubles, for regions in canonical coordinates rather than whole pixels.
struct OfxRectD {
  double x1, y1, x2, y2;
};
struct OfxPointD {
  double x, y;
};
struct OfxRangeD {
  double min, max;
};

// What the host hands the plug-in once, before any action: its own property set and the
// function that gives out suites by name and version (null when it has no such suite).
struct OfxHost {
  // Goes back to the host as the first argument of fetchSuite.
  OfxPropertySetHandle host;
  // The result is untyped: the caller must cast it to the struct that matches both the name and
  // the version asked for, or calls would go through the wrong slots.
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
};

using OfxPluginEntryPoint = OfxStatus(const char* action, const void* handle,
                                      OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

// One plug-in of a binary, as OfxGetPlugin returns it.
struct OfxPlugin {
  // A host reads this record by layout and plugin.cpp fills it by position, so the members must
  // keep their order and types.
  const char* pluginApi;
  int apiVersion;
  const char* pluginIdentifier;
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  // A plain C function pointer, which is why plugin.cpp wraps SetHost in a free function and not
  // in a capturing lambda.
  void (*setHost)(OfxHost* host);
  // One entry serves all actions. They are told apart by the action string, and the meaning of
  // handle and the argument sets depends on it.
  OfxPluginEntryPoint* mainEntry;
};

// The two functions every OpenFX binary exports.
using OfxGetNumberOfPluginsFunc = int (*)();
using OfxGetPluginFunc = OfxPlugin* (*)(int nth);

// Property suite, version 1: typed values (pointer, string, double, int) by name and index.
struct OfxPropertySuiteV1 {
  // The int after the name is the index of one value, from 0. Only the pointer itself is stored,
  // so whoever sets it still looks after the object: CreateInstance and DestroyInstance do so for
  // the instance record.
  OfxStatus (*propSetPointer)(OfxPropertySetHandle, const char*, int, void*);
  OfxStatus (*propSetString)(OfxPropertySetHandle, const char*, int, const char*);
  OfxStatus (*propSetDouble)(OfxPropertySetHandle, const char*, int, double);
  OfxStatus (*propSetInt)(OfxPropertySetHandle, const char*, int, int);
  // In the N forms the int is a count of values, not an index, and the array must hold at least
  // that many.
  OfxStatus (*propSetPointerN)(OfxPropertySetHandle, const char*, int, void* const*);
  OfxStatus (*propSetStringN)(OfxPropertySetHandle, const char*, int, const char* const*);
  OfxStatus (*propSetDoubleN)(OfxPropertySetHandle, const char*, int, const double*);
  OfxStatus (*propSetIntN)(OfxPropertySetHandle, const char*, int, const int*);
  // The value comes back through the last argument and the status as the result, so the status has
  // to be checked before the value is used, as DataOf does.
  OfxStatus (*propGetPointer)(OfxPropertySetHandle, const char*, int, void**);
  // The string belongs to the host: the caller must not free it, and should copy it to keep it.
  OfxStatus (*propGetString)(OfxPropertySetHandle, const char*, int, char**);
  OfxStatus (*propGetDouble)(OfxPropertySetHandle, const char*, int, double*);
  OfxStatus (*propGetInt)(OfxPropertySetHandle, const char*, int, int*);
  OfxStatus (*propGetPointerN)(OfxPropertySetHandle, const char*, int, void**);
  OfxStatus (*propGetStringN)(OfxPropertySetHandle, const char*, int, char**);
  OfxStatus (*propGetDoubleN)(OfxPropertySetHandle, const char*, int, double*);
  OfxStatus (*propGetIntN)(OfxPropertySetHandle, const char*, int, int*);
  OfxStatus (*propReset)(OfxPropertySetHandle, const char*);
  // Tells how many values a property holds, which is the count to size an array by before calling
  // an N getter.
  OfxStatus (*propGetDimension)(OfxPropertySetHandle, const char*, int* count);
};

// Image effect suite, version 1: the effect's property and parameter sets, clips and their
// images, and image memory.
struct OfxImageEffectSuiteV1 {
  // The way from an effect handle to its properties; DataOf goes through it to reach the instance
  // record.
  OfxStatus (*getPropertySet)(OfxImageEffectHandle, OfxPropertySetHandle*);
  OfxStatus (*getParamSet)(OfxImageEffectHandle, OfxParamSetHandle*);
  // Clips are defined while the effect is being described; clipGetHandle later finds them on an
  // instance by the same name.
  OfxStatus (*clipDefine)(OfxImageEffectHandle, const char* name, OfxPropertySetHandle*);
  // The last argument is optional: FindHandles passes null because it needs the clip handle alone.
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle, const char* name, OfxImageClipHandle*,
                             OfxPropertySetHandle*);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle, OfxPropertySetHandle*);
  // An image arrives as a property set whose data pointer, bounds and row bytes are read through
  // the property suite. Each image obtained must go back through clipReleaseImage, and its pixels
  // must not be touched after that.
  OfxStatus (*clipGetImage)(OfxImageClipHandle, OfxTime, const OfxRectD* region,
                            OfxPropertySetHandle* image);
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle image);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle, OfxTime, OfxRectD* bounds);
  // The result is a flag, not an OfxStatus: nonzero asks the render to stop. Comparing it with
  // kOfxStatOK as a success test would read backwards.
  int (*abort)(OfxImageEffectHandle);
  // The handle is not an address. The memory has to be locked to get a pointer, and that pointer
  // holds only until the matching unlock; the free comes last.
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle*);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle, void** data);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle);
};

// Parameter suite, version 1. Values travel as C varargs: one pointer per component for the
// getters (int*, double*, char**), the values themselves for the setters.
struct OfxParameterSuiteV1 {
  // type is one of the kOfxParamType names below. name is the key for later lookups, so
  // FindHandles can find a control only under the name it was defined with.
  OfxStatus (*paramDefine)(OfxParamSetHandle, const char* type, const char* name,
                           OfxPropertySetHandle*);
  OfxStatus (*paramGetHandle)(OfxParamSetHandle, const char* name, OfxParamHandle*,
                              OfxPropertySetHandle*);
  OfxStatus (*paramSetGetPropertySet)(OfxParamSetHandle, OfxPropertySetHandle*);
  // Leads from a parameter to its properties; ApplyEnabling uses it to set kOfxParamPropEnabled.
  OfxStatus (*paramGetPropertySet)(OfxParamHandle, OfxPropertySetHandle*);
  // The compiler cannot check what follows the handle. The number and types of the pointers must
  // match the parameter's type, or the host writes through the wrong ones.
  OfxStatus (*paramGetValue)(OfxParamHandle, ...);
  // The time is a named argument, so an int given there converts to double; the pointers after it
  // get no such help. ValueOf passes one double* for a slider, three for a colour and two for a
  // point.
  OfxStatus (*paramGetValueAtTime)(OfxParamHandle, OfxTime, ...);
  OfxStatus (*paramGetDerivative)(OfxParamHandle, OfxTime, ...);
  OfxStatus (*paramGetIntegral)(OfxParamHandle, OfxTime from, OfxTime to, ...);
  // Values go through varargs unconverted except for the default promotions: a float arrives as a
  // double, but an int stays an int. A double parameter therefore needs 1.0, not 1.
  OfxStatus (*paramSetValue)(OfxParamHandle, ...);
  OfxStatus (*paramSetValueAtTime)(OfxParamHandle, OfxTime, ...);
  OfxStatus (*paramGetNumKeys)(OfxParamHandle, unsigned int* count);
  // nth counts from 0 and must be below the count that paramGetNumKeys gives.
  OfxStatus (*paramGetKeyTime)(OfxParamHandle, unsigned int nth, OfxTime*);
  OfxStatus (*paramGetKeyIndex)(OfxParamHandle, OfxTime, int direction, int* index);
  OfxStatus (*paramDeleteKey)(OfxParamHandle, OfxTime);
  OfxStatus (*paramDeleteAllKeys)(OfxParamHandle);
  // The destination comes first and the source second, the reverse of what the words "copy from,
  // to" suggest.
  OfxStatus (*paramCopy)(OfxParamHandle to, OfxParamHandle from, OfxTime offset,
                         const OfxRangeD* range);
  // Changes made between begin and end are grouped by the host under name, so each begin needs its
  // end, on error paths too.
  OfxStatus (*paramEditBegin)(OfxParamSetHandle, const char* name);
  OfxStatus (*paramEditEnd)(OfxParamSetHandle);
};

// Memory suite, version 1.
struct OfxMemorySuiteV1 {
  // Unlike image memory, this gives a usable address directly; memoryFree must get that same
  // address.
  OfxStatus (*memoryAlloc)(void* handle, size_t bytes, void** data);
  OfxStatus (*memoryFree)(void* data);
};

// Multithread suite, version 1: runs a function on a number of the host's threads at once.
using OfxThreadFunctionV1 = void(unsigned int threadIndex, unsigned int threadMax, void* arg);
struct OfxMultiThreadSuiteV1 {
  // The call returns after all the threads have finished func, so arg may point to the caller's
  // local variables. The threads share arg, so each should write only to its own part, chosen by
  // threadIndex.
  OfxStatus (*multiThread)(OfxThreadFunctionV1* func, unsigned int threads, void* arg);
  OfxStatus (*multiThreadNumCPUs)(unsigned int* count);
  OfxStatus (*multiThreadIndex)(unsigned int* index);
  // A flag rather than a status: nonzero means that the calling thread was started by multiThread.
  int (*multiThreadIsSpawnedThread)();
  // lockCount is the number of locks the new mutex starts with; 0 creates it unlocked.
  OfxStatus (*mutexCreate)(OfxMutexHandle*, int lockCount);
  OfxStatus (*mutexDestroy)(OfxMutexHandle);
  OfxStatus (*mutexLock)(OfxMutexHandle);
  OfxStatus (*mutexUnLock)(OfxMutexHandle);
  // Does not wait. On anything but kOfxStatOK the caller does not hold the mutex and must not
  // unlock it.
  OfxStatus (*mutexTryLock)(OfxMutexHandle);
};

// Message suite, version 1: a printf-style message to the user or the host's log.
struct OfxMessageSuiteV1 {
  // The arguments must match format as with printf, so text that may contain a percent sign
  // belongs in an argument for "%s", not in format itself.
  OfxStatus (*message)(void* handle, const char* type, const char* id, const char* format, ...);
};

}  // extern "C"

namespace lustrovia::ofx {

// Status codes.
constexpr OfxStatus kOfxStatOK = 0;
// MainEntry's answer for an exception other than std::bad_alloc.
constexpr OfxStatus kOfxStatFailed = 1;
constexpr OfxStatus kOfxStatErrFatal = 2;
// ValueOf returns this for a control that is not offered.
constexpr OfxStatus kOfxStatErrUnknown = 3;
// Route's answer to every action but load while one of the three required suites is null.
constexpr OfxStatus kOfxStatErrMissingHostFeature = 4;
constexpr OfxStatus kOfxStatErrUnsupported = 5;
constexpr OfxStatus kOfxStatErrExists = 6;
constexpr OfxStatus kOfxStatErrFormat = 7;
constexpr OfxStatus kOfxStatErrMemory = 8;
// Used for a null action and for an effect whose instance data pointer is null.
constexpr OfxStatus kOfxStatErrBadHandle = 9;
constexpr OfxStatus kOfxStatErrBadIndex = 10;
constexpr OfxStatus kOfxStatErrValue = 11;
// The three replies are answers, not errors, yet they are nonzero: a plain test against kOfxStatOK
// would take them for failures.
constexpr OfxStatus kOfxStatReplyYes = 12;
constexpr OfxStatus kOfxStatReplyNo = 13;
constexpr OfxStatus kOfxStatReplyDefault = 14;
constexpr OfxStatus kOfxStatErrImageFormat = 1000;

// The plug-in kind and suites, by name and version.
constexpr const char* kOfxImageEffectPluginApi = "OfxImageEffectPluginAPI";
constexpr int kOfxImageEffectPluginApiVersion = 1;
// A suite's name goes to fetchSuite together with a version; the V1 structs above fit version 1.
constexpr const char* kOfxPropertySuite = "OfxPropertySuite";
constexpr const char* kOfxImageEffectSuite = "OfxImageEffectSuite";
constexpr const char* kOfxParameterSuite = "OfxParameterSuite";
constexpr const char* kOfxMemorySuite = "OfxMemorySuite";
constexpr const char* kOfxMultiThreadSuite = "OfxMultiThreadSuite";
constexpr const char* kOfxMessageSuite = "OfxMessageSuite";

// Actions.
constexpr const char* kOfxActionLoad = "OfxActionLoad";
// Action names are compared by their characters with strcmp, since the host's string has a
// different address from this one.
constexpr const char* kOfxActionUnload = "OfxActionUnload";
constexpr const char* kOfxActionDescribe = "OfxActionDescribe";
constexpr const char* kOfxActionCreateInstance = "OfxActionCreateInstance";
constexpr const char* kOfxActionDestroyInstance = "OfxActionDestroyInstance";
constexpr const char* kOfxActionInstanceChanged = "OfxActionInstanceChanged";
// Route has no branch for the begin and end pair, so both get kOfxStatReplyDefault; the enabling
// rules run on kOfxActionInstanceChanged itself.
constexpr const char* kOfxActionBeginInstanceChanged = "OfxActionBeginInstanceChanged";
constexpr const char* kOfxActionEndInstanceChanged = "OfxActionEndInstanceChanged";
constexpr const char* kOfxActionPurgeCaches = "OfxActionPurgeCaches";
constexpr const char* kOfxActionSyncPrivateData = "OfxActionSyncPrivateData";
constexpr const char* kOfxImageEffectActionDescribeInContext =
    "OfxImageEffectActionDescribeInContext";
constexpr const char* kOfxImageEffectActionGetRegionOfDefinition =
    "OfxImageEffectActionGetRegionOfDefinition";
constexpr const char* kOfxImageEffectActionGetRegionsOfInterest =
    "OfxImageEffectActionGetRegionsOfInterest";
constexpr const char* kOfxImageEffectActionGetClipPreferences =
    "OfxImageEffectActionGetClipPreferences";
constexpr const char* kOfxImageEffectActionIsIdentity = "OfxImageEffectActionIsIdentity";
constexpr const char* kOfxImageEffectActionRender = "OfxImageEffectActionRender";
constexpr const char* kOfxImageEffectActionBeginSequenceRender =
    "OfxImageEffectActionBeginSequenceRender";
constexpr const char* kOfxImageEffectActionEndSequenceRender =
    "OfxImageEffectActionEndSequenceRender";

// General properties.
constexpr const char* kOfxPropName = "OfxPropName";
constexpr const char* kOfxPropLabel = "OfxPropLabel";
constexpr const char* kOfxPropType = "OfxPropType";
// InstanceChanged reads this from the action's arguments, in frames, and evaluates the enabling
// rules at that time.
constexpr const char* kOfxPropTime = "OfxPropTime";
constexpr const char* kOfxPropVersion = "OfxPropVersion";
constexpr const char* kOfxPropVersionLabel = "OfxPropVersionLabel";
constexpr const char* kOfxPropPluginDescription = "OfxPropPluginDescription";
constexpr const char* kOfxPropInstanceData = "OfxPropInstanceData";
// InstanceChanged does not look at the reason, so the enabling is worked out again for user edits,
// plug-in edits and time changes alike.
constexpr const char* kOfxPropChangeReason = "OfxPropChangeReason";
constexpr const char* kOfxChangeUserEdited = "OfxChangeUserEdited";
constexpr const char* kOfxChangePluginEdited = "OfxChangePluginEdited";
constexpr const char* kOfxChangeTime = "OfxChangeTime";
constexpr const char* kOfxTypeParameter = "OfxTypeParameter";
constexpr const char* kOfxTypeClip = "OfxTypeClip";

// Image effect descriptor properties.
constexpr const char* kOfxImageEffectPluginPropGrouping = "OfxImageEffectPluginPropGrouping";
constexpr const char* kOfxImageEffectPropSupportedContexts = "OfxImageEffectPropSupportedContexts";
constexpr const char* kOfxImageEffectPropSupportedPixelDepths =
    "OfxImageEffectPropSupportedPixelDepths";
constexpr const char* kOfxImageEffectPluginRenderThreadSafety =
    "OfxImageEffectPluginRenderThreadSafety";
constexpr const char* kOfxImageEffectRenderFullySafe = "OfxImageEffectRenderFullySafe";
constexpr const char* kOfxImageEffectPluginPropHostFrameThreading =
    "OfxImageEffectPluginPropHostFrameThreading";
constexpr const char* kOfxImageEffectPropSupportsMultiResolution =
    "OfxImageEffectPropSupportsMultiResolution";
constexpr const char* kOfxImageEffectPropSupportsTiles = "OfxImageEffectPropSupportsTiles";
constexpr const char* kOfxImageEffectPropTemporalClipAccess = "OfxImageEffectPropTemporalClipAccess";
// The string has no "Supports", unlike the constant's name. The host sees only the string.
constexpr const char* kOfxImageEffectPropSupportsMultipleClipDepths =
    "OfxImageEffectPropMultipleClipDepths";
constexpr const char* kOfxImageEffectPluginPropSingleInstance =
    "OfxImageEffectPluginPropSingleInstance";

// Contexts, clips and components.
constexpr const char* kOfxImageEffectPropContext = "OfxImageEffectPropContext";
constexpr const char* kOfxImageEffectContextFilter = "OfxImageEffectContextFilter";
constexpr const char* kOfxImageEffectContextGeneral = "OfxImageEffectContextGeneral";
// FindHandles asks for the clips by this name and the next, so a clip defined under another name
// would make CreateInstance fail.
constexpr const char* kOfxImageEffectSimpleSourceClipName = "Source";
constexpr const char* kOfxImageEffectOutputClipName = "Output";
constexpr const char* kOfxImageEffectPropSupportedComponents =
    "OfxImageEffectPropSupportedComponents";
constexpr const char* kOfxImageComponentRGBA = "OfxImageComponentRGBA";
constexpr const char* kOfxImageClipPropOptional = "OfxImageClipPropOptional";
constexpr const char* kOfxImageClipPropConnected = "OfxImageClipPropConnected";
constexpr const char* kOfxImageClipPropColourspace = "OfxImageClipPropColourspace";
constexpr const char* kOfxImageEffectPropColourManagementStyle =
    "OfxImageEffectPropColourManagementStyle";
constexpr const char* kOfxImageEffectPropColourManagementBasic =
    "OfxImageEffectPropColourManagementBasic";

// Pixel depths and premultiplication.
constexpr const char* kOfxBitDepthByte = "OfxBitDepthByte";
// Full scale is 65535 here but 32768 in the render core, so pixels.cpp rescales 16-bit values both
// ways.
constexpr const char* kOfxBitDepthShort = "OfxBitDepthShort";
constexpr const char* kOfxBitDepthFloat = "OfxBitDepthFloat";
constexpr const char* kOfxImageEffectPropPixelDepth = "OfxImageEffectPropPixelDepth";
constexpr const char* kOfxImageEffectPropComponents = "OfxImageEffectPropComponents";
constexpr const char* kOfxImageEffectPropPreMultiplication = "OfxImageEffectPropPreMultiplication";
constexpr const char* kOfxImageOpaque = "OfxImageOpaque";
// The strings here and on the next line say "Alpha" where the constants do not, so compare with
// the constants rather than with retyped text.
constexpr const char* kOfxImagePreMultiplied = "OfxImageAlphaPremultiplied";
constexpr const char* kOfxImageUnPreMultiplied = "OfxImageAlphaUnPremultiplied";

// Images.
constexpr const char* kOfxImagePropData = "OfxImagePropData";
// Four ints in the order x1, y1, x2, y2, matching OfxRectI.
constexpr const char* kOfxImagePropBounds = "OfxImagePropBounds";
constexpr const char* kOfxImagePropRegionOfDefinition = "OfxImagePropRegionOfDefinition";
// The distance from one row to the next going up the image. It may exceed the width times the
// pixel size, or be negative, so rows must be stepped by this value; HostRow multiplies it as a
// signed number for that reason.
constexpr const char* kOfxImagePropRowBytes = "OfxImagePropRowBytes";
constexpr const char* kOfxImagePropPixelAspectRatio = "OfxImagePropPixelAspectRatio";

// Action arguments.
constexpr const char* kOfxImageEffectPropRenderScale = "OfxImageEffectPropRenderScale";
constexpr const char* kOfxImageEffectPropRenderWindow = "OfxImageEffectPropRenderWindow";
// An action argument, distinct from kOfxImagePropRegionOfDefinition, which belongs to an image;
// the two strings are not interchangeable.
constexpr const char* kOfxImageEffectPropRegionOfDefinition =
    "OfxImageEffectPropRegionOfDefinition";
constexpr const char* kOfxImageEffectPropRegionOfInterest = "OfxImageEffectPropRegionOfInterest";
// CreateInstance reads this once from the effect's properties, and falls back to 24 if it is
// unavailable or not positive.
constexpr const char* kOfxImageEffectPropFrameRate = "OfxImageEffectPropFrameRate";
// Clip preferences and regions of interest name their clip after a fixed prefix.
constexpr const char* kOfxImageClipPropRoIPrefix = "OfxImageClipPropRoI_";
// The clip's name follows directly: for the source clip the full property is
// "OfxImageClipPropComponents_Source".
constexpr const char* kOfxImageClipPropComponentsPrefix = "OfxImageClipPropComponents_";
constexpr const char* kOfxImageClipPropDepthPrefix = "OfxImageClipPropDepth_";
constexpr const char* kOfxImageEffectFrameVarying = "OfxImageEffectFrameVarying";

// Parameters.
constexpr const char* kOfxParamTypeDouble = "OfxParamTypeDouble";
// Read as an int, like a choice, so its getter needs an int* and not a bool*.
constexpr const char* kOfxParamTypeBoolean = "OfxParamTypeBoolean";
// The value is an int that counts the options from 0, whereas catalogue choices count from 1 and
// include separators; ValueOf translates through choiceOf.
constexpr const char* kOfxParamTypeChoice = "OfxParamTypeChoice";
// Three doubles with 1.0 as full scale; ValueOf turns them into bytes.
constexpr const char* kOfxParamTypeRGB = "OfxParamTypeRGB";
constexpr const char* kOfxParamTypeDouble2D = "OfxParamTypeDouble2D";
// A group holds no value, but it is a parameter with a name and a handle, so it takes its place in
// InstanceData::params.
constexpr const char* kOfxParamTypeGroup = "OfxParamTypeGroup";
constexpr const char* kOfxParamPropType = "OfxParamPropType";
// Takes the group's parameter name, not its label, which is why VisibleControl::parent holds an
// OpenFX name.
constexpr const char* kOfxParamPropParent = "OfxParamPropParent";
constexpr const char* kOfxParamPropGroupOpen = "OfxParamPropGroupOpen";
// An int, 1 for enabled and 0 for greyed out.
constexpr const char* kOfxParamPropEnabled = "OfxParamPropEnabled";
constexpr const char* kOfxParamPropHint = "OfxParamPropHint";
constexpr const char* kOfxParamPropScriptName = "OfxParamPropScriptName";
constexpr const char* kOfxParamPropDefault = "OfxParamPropDefault";
constexpr const char* kOfxParamPropAnimates = "OfxParamPropAnimates";
constexpr const char* kOfxParamPropMin = "OfxParamPropMin";
constexpr const char* kOfxParamPropMax = "OfxParamPropMax";
// The display range limits the slider the user drags; the plain minimum and maximum limit the
// value itself.
constexpr const char* kOfxParamPropDisplayMin = "OfxParamPropDisplayMin";
constexpr const char* kOfxParamPropDisplayMax = "OfxParamPropDisplayMax";
constexpr const char* kOfxParamPropDigits = "OfxParamPropDigits";
constexpr const char* kOfxParamPropDoubleType = "OfxParamPropDoubleType";
constexpr const char* kOfxParamDoubleTypePlain = "OfxParamDoubleTypePlain";
constexpr const char* kOfxParamDoubleTypeAngle = "OfxParamDoubleTypeAngle";
constexpr const char* kOfxParamDoubleTypeXYAbsolute = "OfxParamDoubleTypeXYAbsolute";
constexpr const char* kOfxParamPropDefaultCoordinateSystem = "OfxParamPropDefaultCoordinateSystem";
// Applies to the default alone: 0.5, 0.5 means the middle of the project whatever its size, while
// values read later are in canonical coordinates.
constexpr const char* kOfxParamCoordinatesNormalised = "OfxParamCoordinatesNormalised";
// Each option is set at its own index, and that index is the value the parameter later returns.
// The options must therefore go in the order of VisibleControl::options, or choiceOf would
// translate to the wrong choice.
constexpr const char* kOfxParamPropChoiceOption = "OfxParamPropChoiceOption";

// Message kinds.
constexpr const char* kOfxMessageError = "OfxMessageError";

}  // namespace lustrovia::ofx
