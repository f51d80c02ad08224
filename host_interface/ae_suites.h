// The host's suites: tables of functions handed out by the basic suite by name and version.
// Slot order follows the host's published suite layouts; only the slots this effect calls are
// given full signatures, the others keep their place as untyped pointers.
#pragma once

#include "host_interface/ae_types.h"

extern "C" {

// Calls go through slot positions, so members can't be reordered, removed or inserted without
// making later calls land on the wrong function.
struct SPBasicSuite {
  // Name and version together select a table, and ReleaseSuite has to be given the same pair to
  // balance the acquisition.
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
  SPBoolean (*IsEqual)(const char* token1, const char* token2);
  SPErr (*AllocateBlock)(size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
  SPErr (*ReallocateBlock)(void* block, size_t new_size, void** new_block);
  SPErr (*Undefined)(void);
};

using PF_IteratePixel8Func = PF_Err (*)(void* refcon, A_long x, A_long y, PF_Pixel* in,
                                        PF_Pixel* out);
using PF_IterateGenericFunc = PF_Err (*)(void* refcon, A_long thread_index, A_long i,
                                         A_long iterations);

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1
// The untyped slots are as wide as function pointers and keep iterate_generic in fifth place, at
// byte 32 with 8-byte pointers.
struct PF_Iterate8Suite1 {
  PF_Err (*iterate)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                    PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                    PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
  PF_Err (*iterate_origin)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                           PF_EffectWorld* src, const PF_Rect* area, const PF_Point* origin,
                           void* refcon, PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
  void* iterate_lut;
  void* iterate_origin_non_clip_src;
  // Takes neither in_data nor an effect reference, so whatever fn needs has to travel through
  // refcon. Calls may run at the same time on different threads; thread_index lets fn pick scratch
  // data of its own.
  PF_Err (*iterate_generic)(A_long iterations, void* refcon, PF_IterateGenericFunc fn);
};

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
struct PF_WorldSuite2 {
  PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_Boolean clear_pix,
                        PF_PixelFormat pixel_format, PF_EffectWorld* world);
  PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
  // The world record has no field that names its format, so code that must know the channel type
  // asks here.
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* pixel_format);
};

using PF_State = struct PF_StateOpaque*;
#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion3 3
struct PF_ParamUtilsSuite3 {
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                             const PF_ParamDef* defP);
  void* PF_GetCurrentState;
  void* PF_AreStatesIdentical;
  void* PF_IsIdenticalCheckout;
  void* PF_FindKeyframeTime;
  void* PF_GetKeyframeCount;
  void* PF_CheckoutKeyframe;
  void* PF_CheckinKeyframe;
  void* PF_KeyIndexToTime;
};

using AEGP_GlobalRefcon = struct AEGP_GlobalRefconOpaque*;
#define kAEGPUtilitySuite "AEGP Utility Suite"
// The number passed to AcquireSuite is 13, while the 6 in the names counts layouts; asking for
// version 6 would request a different table.
#define kAEGPUtilitySuiteVersion6 13
struct AEGP_UtilitySuite6 {
  void* AEGP_ReportInfo;
  void* AEGP_ReportInfoUnicode;
  void* AEGP_GetDriverPluginInitFuncVersion;
  void* AEGP_GetDriverImplementationVersion;
  void* AEGP_StartQuietErrors;
  void* AEGP_EndQuietErrors;
  void* AEGP_GetLastErrorMessage;
  void* AEGP_StartUndoGroup;
  void* AEGP_EndUndoGroup;
  // Tenth slot, at byte 72 with 8-byte pointers, held there by the nine placeholders before it.
  A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_name,
                                 AEGP_PluginID* plugin_id);
  void* AEGP_GetMainHWND;
  void* AEGP_ShowHideAllFloaters;
  void* AEGP_PaintPalGetForeColor;
  void* AEGP_PaintPalGetBackColor;
  void* AEGP_PaintPalSetForeColor;
  void* AEGP_PaintPalSetBackColor;
  void* AEGP_CharPalGetFillColor;
  void* AEGP_CharPalGetStrokeColor;
  void* AEGP_CharPalSetFillColor;
  void* AEGP_CharPalSetStrokeColor;
  void* AEGP_CharPalIsFillColorUIFrontmost;
  void* AEGP_ConvertFpLongToHSFRatio;
  void* AEGP_ConvertHSFRatioToFpLong;
  void* AEGP_CauseIdleRoutinesToBeCalled;
  void* AEGP_GetSuppressInteractiveUI;
  void* AEGP_WriteToOSConsole;
  void* AEGP_WriteToDebugLog;
  void* AEGP_IsScriptingAvailable;
  void* AEGP_ExecuteScript;
  void* AEGP_HostIsActivated;
  void* AEGP_GetPluginPlatformRef;
  void* AEGP_UpdateFontList;
  void* AEGP_GetPluginPaths;
};

}  // extern "C"

// Acquires a suite for the span of one operation and releases it when the scope ends.
// Holds null when the basic suite is absent or the host refuses the suite.
template <class Suite>
class ScopedSuite {
 public:
  // The name pointer is kept, not copied, and used again on release, so it must outlive this
  // object; a string literal does.
  ScopedSuite(const SPBasicSuite* basic, const char* name, int32_t version)
      : basic_(basic), name_(name), version_(version) {
    const void* suite = nullptr;
    // Success needs both a zero result and a non-null table. In every other case suite_ stays null
    // and the destructor releases nothing.
    if (basic_ && basic_->AcquireSuite && basic_->AcquireSuite(name, version, &suite) == 0 &&
        suite) {
      suite_ = static_cast<const Suite*>(suite);
    }
  }
  // A non-null suite_ implies a non-null basic_, since the constructor sets it only after calling
  // through basic_.
  ~ScopedSuite() {
    if (suite_ && basic_->ReleaseSuite) basic_->ReleaseSuite(name_, version_);
  }
  // A copy would release the same acquisition a second time.
  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  // The table should not be used after this object's scope ends, because the acquisition behind it
  // has been given back.
  const Suite* get() const { return suite_; }
  // No null check here; test the object as a bool before calling through it.
  const Suite* operator->() const { return suite_; }
  explicit operator bool() const { return suite_ != nullptr; }

 private:
  const SPBasicSuite* basic_;
  const char* name_;
  int32_t version_;
  const Suite* suite_ = nullptr;
};
