// The host's project-level suites the effect uses to edit its own instance in the project: the
// bridge from an effect reference to the project's effect, parameter streams and their flags,
// expressions, memory handles and the layer's object type.
//
// Slot order follows the host's published suite layouts (the generated binding pages list every
// field of each suite version in order). Only the slots this effect calls carry full
// signatures; the others keep their place as untyped pointers. Where a slot's position was
// confirmed against a published field list it is marked [doc]; [recalled] marks positions taken
// from the host's documentation tables whose field lists were cut off in the copies at hand.
#pragma once

#include <cstdint>

#include "host_interface/ae_types.h"

extern "C" {

using AEGP_EffectRefH = struct AEGP_EffectRefOpaque*;
using AEGP_StreamRefH = struct AEGP_StreamRefOpaque*;
using AEGP_LayerH = struct AEGP_LayerOpaque*;
using AEGP_MemHandle = struct AEGP_MemHandleOpaque*;
using AEGP_MemSize = A_u_long;  // 32 bits on every platform
using AEGP_MemFlag = A_long;
using AEGP_DynStreamFlags = A_long;
using AEGP_ObjectType = A_long;

// Dynamic stream flags.
enum : AEGP_DynStreamFlags {
  AEGP_DynStreamFlag_ACTIVE_EYEBALL = 1 << 0,
  AEGP_DynStreamFlag_HIDDEN = 1 << 1,
  AEGP_DynStreamFlag_DISABLED = 1 << 4,
  AEGP_DynStreamFlag_ELIDED = 1 << 5,
  AEGP_DynStreamFlag_SHOWN_WHEN_EMPTY = 1 << 10,
  AEGP_DynStreamFlag_SKIP_REVEAL_WHEN_UNHIDDEN = 1 << 16,
};

// Layer object types.
enum : AEGP_ObjectType {
  AEGP_ObjectType_NONE = -1,
  AEGP_ObjectType_AV = 0,
  AEGP_ObjectType_LIGHT = 1,
  AEGP_ObjectType_CAMERA = 2,
  AEGP_ObjectType_TEXT = 3,
  AEGP_ObjectType_VECTOR = 4,
};

enum : AEGP_MemFlag {
  AEGP_MemFlag_NONE = 0,
  AEGP_MemFlag_CLEAR = 1,
  AEGP_MemFlag_QUIET = 2,
};

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1
struct AEGP_PFInterfaceSuite1 {
  A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH);  // [doc] order
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID aegp_plugin_id, PF_ProgPtr effect_ref,
                                      AEGP_EffectRefH* effectPH);
  void* AEGP_ConvertEffectToCompTime;
  void* AEGP_GetEffectCamera;
  void* AEGP_GetEffectCameraMatrix;
};

// "AEGP Stream Suite" version 11: the sixth layout of the stream suite. Slots 1..10 [doc]; the
// expression slots 18..21 [recalled] (the 22-slot list of the second layout, which later
// layouts extend at the end).
#define kAEGPStreamSuite "AEGP Stream Suite"
#define kAEGPStreamSuiteVersion6 11
struct AEGP_StreamSuite6 {
  void* AEGP_IsStreamLegal;
  void* AEGP_CanVaryOverTime;
  void* AEGP_GetValidInterpolations;
  void* AEGP_GetNewLayerStream;
  void* AEGP_GetEffectNumParamStreams;
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID aegp_plugin_id, AEGP_EffectRefH effect_refH,
                                          PF_ParamIndex param_index, AEGP_StreamRefH* streamPH);
  void* AEGP_GetNewMaskStream;
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
  void* AEGP_GetStreamName;
  void* AEGP_GetStreamUnitsText;
  void* AEGP_GetStreamProperties;
  void* AEGP_IsStreamTimevarying;
  void* AEGP_GetStreamType;
  void* AEGP_GetNewStreamValue;
  void* AEGP_DisposeStreamValue;
  void* AEGP_SetStreamValue;
  void* AEGP_GetLayerStreamValue;
  A_Err (*AEGP_GetExpressionState)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                                   A_Boolean* enabledPB);
  A_Err (*AEGP_SetExpressionState)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                                   A_Boolean enabledB);
  // The expression as a handle of zero-terminated UTF-16 text, owned by the caller.
  A_Err (*AEGP_GetExpression)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                              AEGP_MemHandle* unicodeHZ);
  A_Err (*AEGP_SetExpression)(AEGP_PluginID aegp_plugin_id, AEGP_StreamRefH streamH,
                              const A_UTF16Char* expressionP);
  void* AEGP_DuplicateStreamRef;
  void* AEGP_GetUniqueStreamID;
};

// "AEGP Dynamic Stream Suite" version 5: the fourth layout, 26 slots [doc]. The second layout has
// the flag calls at 5 and 6; later layouts insert the mask stream call at 2, which moves them to
// 6 and 7.
#define kAEGPDynamicStreamSuite "AEGP Dynamic Stream Suite"
#define kAEGPDynamicStreamSuiteVersion4 5
struct AEGP_DynamicStreamSuite4 {
  void* AEGP_GetNewStreamRefForLayer;
  void* AEGP_GetNewStreamRefForMask;
  void* AEGP_GetStreamDepth;
  void* AEGP_GetStreamGroupingType;
  void* AEGP_GetNumStreamsInGroup;
  A_Err (*AEGP_GetDynamicStreamFlags)(AEGP_StreamRefH streamH, AEGP_DynStreamFlags* stream_flagsP);
  A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH streamH, AEGP_DynStreamFlags one_flag,
                                     A_Boolean undoableB, A_Boolean setB);
  void* AEGP_GetNewStreamRefByIndex;
  void* AEGP_GetNewStreamRefByMatchname;
  void* AEGP_DeleteStream;
  void* AEGP_ReorderStream;
  void* AEGP_DuplicateStream;
  void* AEGP_SetStreamName;
  void* AEGP_CanAddStream;
  void* AEGP_AddStream;
  void* AEGP_GetMatchName;
  void* AEGP_GetNewParentStreamRef;
  void* AEGP_GetStreamIsModified;
  void* AEGP_GetStreamIndexInParent;
  void* AEGP_IsSeparationLeader;
  void* AEGP_AreDimensionsSeparated;
  void* AEGP_SetDimensionsSeparated;
  void* AEGP_GetSeparationFollower;
  void* AEGP_IsSeparationFollower;
  void* AEGP_GetSeparationLeader;
  void* AEGP_GetSeparationDimension;
};

// "AEGP Effect Suite" version 5. AEGP_DisposeEffect is slot 9 [doc].
#define kAEGPEffectSuite "AEGP Effect Suite"
#define kAEGPEffectSuiteVersion5 5
struct AEGP_EffectSuite5 {
  void* AEGP_GetLayerNumEffects;
  void* AEGP_GetLayerEffectByIndex;
  void* AEGP_GetInstalledKeyFromLayerEffect;
  void* AEGP_GetEffectParamUnionByIndex;
  void* AEGP_GetEffectFlags;
  void* AEGP_SetEffectFlags;
  void* AEGP_ReorderEffect;
  void* AEGP_EffectCallGeneric;
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effect_refH);
  void* AEGP_ApplyEffect;
  void* AEGP_DeleteLayerEffect;
  void* AEGP_GetNumInstalledEffects;
  void* AEGP_GetNextInstalledEffect;
  void* AEGP_GetEffectName;
  void* AEGP_GetEffectMatchName;
  void* AEGP_GetEffectCategory;
  void* AEGP_DuplicateEffect;
  void* AEGP_NumEffectMask;
  void* AEGP_GetEffectMaskID;
  void* AEGP_AddEffectMask;
  void* AEGP_RemoveEffectMask;
  void* AEGP_SetEffectMask;
  void* AEGP_GetIsInternalEffect;
};

// "AEGP Memory Suite" version 1 [recalled].
#define kAEGPMemorySuite "AEGP Memory Suite"
#define kAEGPMemorySuiteVersion1 1
struct AEGP_MemorySuite1 {
  A_Err (*AEGP_NewMemHandle)(AEGP_PluginID aegp_plugin_id, const A_char* whatZ, AEGP_MemSize size,
                             AEGP_MemFlag flags, AEGP_MemHandle* memPH);
  A_Err (*AEGP_FreeMemHandle)(AEGP_MemHandle memH);
  A_Err (*AEGP_LockMemHandle)(AEGP_MemHandle memH, void** ptr_to_ptr);
  A_Err (*AEGP_UnlockMemHandle)(AEGP_MemHandle memH);
  A_Err (*AEGP_GetMemHandleSize)(AEGP_MemHandle memH, AEGP_MemSize* sizeP);
  void* AEGP_ResizeMemHandle;
  void* AEGP_SetMemReportingOn;
  void* AEGP_GetMemStats;
};

// "AEGP Layer Suite" versions 15 and 14 (the ninth and eighth layouts) share their first 29
// slots; AEGP_GetLayerObjectType is slot 29 [recalled]. Slots 1..5 [doc].
#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPLayerSuiteVersion9 15
#define kAEGPLayerSuiteVersion8 14
struct AEGP_LayerSuite8 {
  void* AEGP_GetCompNumLayers;
  void* AEGP_GetCompLayerByIndex;
  void* AEGP_GetActiveLayer;
  void* AEGP_GetLayerIndex;
  void* AEGP_GetLayerSourceItem;
  void* AEGP_GetLayerSourceItemID;
  void* AEGP_GetLayerParentComp;
  void* AEGP_GetLayerName;
  void* AEGP_GetLayerQuality;
  void* AEGP_SetLayerQuality;
  void* AEGP_GetLayerFlags;
  void* AEGP_SetLayerFlag;
  void* AEGP_IsLayerVideoReallyOn;
  void* AEGP_IsLayerAudioReallyOn;
  void* AEGP_GetLayerCurrentTime;
  void* AEGP_GetLayerInPoint;
  void* AEGP_GetLayerDuration;
  void* AEGP_SetLayerInPointAndDuration;
  void* AEGP_GetLayerOffset;
  void* AEGP_SetLayerOffset;
  void* AEGP_GetLayerStretch;
  void* AEGP_SetLayerStretch;
  void* AEGP_GetLayerTransferMode;
  void* AEGP_SetLayerTransferMode;
  void* AEGP_IsAddLayerValid;
  void* AEGP_AddLayer;
  void* AEGP_ReorderLayer;
  void* AEGP_GetLayerMaskedBounds;
  A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layerH, AEGP_ObjectType* object_type);
  void* AEGP_IsLayer3D;
  void* AEGP_IsLayer2D;
  void* AEGP_IsVideoActive;
  void* AEGP_IsLayerUsedAsTrackMatte;
  void* AEGP_DoesLayerHaveTrackMatte;
  void* AEGP_ConvertCompToLayerTime;
  void* AEGP_ConvertLayerToCompTime;
  void* AEGP_GetLayerDancingRandValue;
  void* AEGP_GetLayerID;
  void* AEGP_GetLayerToWorldXform;
  void* AEGP_GetLayerToWorldXformFromView;
  void* AEGP_SetLayerName;
  void* AEGP_GetLayerParent;
  void* AEGP_SetLayerParent;
  void* AEGP_DeleteLayer;
  void* AEGP_DuplicateLayer;
  void* AEGP_GetLayerFromLayerID;
  void* AEGP_GetLayerLabel;
  void* AEGP_SetLayerLabel;
  void* AEGP_GetLayerSamplingQuality;
  void* AEGP_SetLayerSamplingQuality;
};
struct AEGP_LayerSuite9 {
  AEGP_LayerSuite8 common;  // the eighth layout's slots, unchanged
  void* AEGP_GetTrackMatteLayer;
  void* AEGP_SetTrackMatte;
  void* AEGP_RemoveTrackMatte;
};

}  // extern "C"
