// Compile-time checks that the host-interface records sit at the host's offsets on 64-bit
// Windows. The expected numbers are worked out by hand from the host's published field lists
// (field order and widths, natural alignment, 8-byte pointers), not taken from the compiler; the
// same tables hold for Linux x86-64, where the project's own host drives the effect, because the
// layer uses fixed-width integers only (the host's "long" is 32 bits on Windows, so it is never
// spelled `long` here). Included by host_interface/layout_checks.cpp, which both the Linux and the
// mingw-w64 build compile.
//
// Each row says where its layout comes from:
//   [doc]      field order and types are published (the host's SDK guide or the generated
//              binding pages that list every field of the record in order);
//   [partial]  the guide gives names, meanings or a C sketch, and the order follows it;
//   [inferred] the published documentation is silent or cut off; the layout is the one the
//              layer assumes and is checked here so that any change to it is deliberate.
// Records the effect only passes through (sound worlds, path, arbitrary data) are checked only as
// far as they move the offsets of records the effect does read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host_interface/ae_project_suites.h"
#include "host_interface/ae_suites.h"
#include "host_interface/ae_types.h"

#define LV_CHECK_OFFSET(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), #record "." #field " is not at " #offset)
#define LV_CHECK_SIZE(record, size) \
  static_assert(sizeof(record) == (size), "sizeof(" #record ") is not " #size)

namespace lustrovia::layout_checks {

// Scalars [doc]: the host's 32-bit integers, 1-byte booleans, 16.16 fixed point, doubles and
// 8-byte pointers and handles; UTF-16 code units are 2 bytes on both platforms. The basic
// suite's boolean alone differs: the platform's 4-byte BOOL on Windows, one byte elsewhere.
static_assert(sizeof(void*) == 8, "the module is 64-bit only");
static_assert(sizeof(A_long) == 4 && sizeof(A_u_long) == 4 && sizeof(A_short) == 2);
static_assert(sizeof(PF_Boolean) == 1 && sizeof(A_Boolean) == 1 && sizeof(A_u_char) == 1);
static_assert(sizeof(PF_Fixed) == 4 && sizeof(PF_FpLong) == 8 && sizeof(PF_FpShort) == 4);
static_assert(sizeof(PF_Handle) == 8 && sizeof(PF_ProgPtr) == 8);
static_assert(sizeof(A_UTF16Char) == 2);
static_assert(sizeof(AEGP_PluginID) == 4 && sizeof(PF_Err) == 4 && sizeof(PF_Cmd) == 4);
#ifdef _WIN32
static_assert(sizeof(SPBoolean) == 4, "SPBoolean is the Windows BOOL");
#else
static_assert(sizeof(SPBoolean) == 1, "SPBoolean is one byte outside Windows");
#endif
static_assert(alignof(PF_FpLong) == 8, "doubles are 8-byte aligned in host records");

// Every record is a plain C record: offsetof is meaningful and the host may copy it bytewise.
static_assert(std::is_standard_layout_v<PF_InData> && std::is_trivially_copyable_v<PF_InData>);
static_assert(std::is_standard_layout_v<PF_OutData> && std::is_trivially_copyable_v<PF_OutData>);
static_assert(std::is_standard_layout_v<PF_ParamDef> && std::is_trivially_copyable_v<PF_ParamDef>);
static_assert(std::is_standard_layout_v<PF_LayerDef> && std::is_trivially_copyable_v<PF_LayerDef>);

// Flag values [doc]: the parameter flags past SUPERVISE (the track-matte flag of layer
// parameters shares its bit with USE_VALUE_FOR_OLD_PROJECTS) and the dynamic stream flags.
static_assert(PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS == 1 << 7 &&
              PF_ParamFlag_LAYER_PARAM_IS_TRACKMATTE == 1 << 7 &&
              PF_ParamFlag_EXCLUDE_FROM_HAVE_INPUTS_CHANGED == 1 << 8 &&
              PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN == 1 << 9);
static_assert(AEGP_DynStreamFlag_ACTIVE_EYEBALL == 1 << 0 && AEGP_DynStreamFlag_HIDDEN == 1 << 1 &&
              AEGP_DynStreamFlag_DISABLED == 1 << 4 && AEGP_DynStreamFlag_ELIDED == 1 << 5 &&
              AEGP_DynStreamFlag_SHOWN_WHEN_EMPTY == 1 << 10 &&
              AEGP_DynStreamFlag_SKIP_REVEAL_WHEN_UNHIDDEN == 1 << 16);

// Small records [doc].
LV_CHECK_OFFSET(PF_LRect, left, 0);
LV_CHECK_OFFSET(PF_LRect, top, 4);
LV_CHECK_OFFSET(PF_LRect, right, 8);
LV_CHECK_OFFSET(PF_LRect, bottom, 12);
LV_CHECK_SIZE(PF_LRect, 16);
LV_CHECK_OFFSET(PF_Point, h, 0);
LV_CHECK_OFFSET(PF_Point, v, 4);
LV_CHECK_SIZE(PF_Point, 8);
LV_CHECK_OFFSET(PF_RationalScale, num, 0);
LV_CHECK_OFFSET(PF_RationalScale, den, 4);
LV_CHECK_SIZE(PF_RationalScale, 8);
LV_CHECK_OFFSET(PF_SpecVersion, major, 0);
LV_CHECK_OFFSET(PF_SpecVersion, minor, 2);
LV_CHECK_SIZE(PF_SpecVersion, 4);

// Pixels [doc]: alpha, red, green, blue from the lowest address, at every depth.
LV_CHECK_OFFSET(PF_Pixel, alpha, 0);
LV_CHECK_OFFSET(PF_Pixel, red, 1);
LV_CHECK_OFFSET(PF_Pixel, green, 2);
LV_CHECK_OFFSET(PF_Pixel, blue, 3);
LV_CHECK_SIZE(PF_Pixel, 4);
LV_CHECK_OFFSET(PF_Pixel16, alpha, 0);
LV_CHECK_OFFSET(PF_Pixel16, red, 2);
LV_CHECK_OFFSET(PF_Pixel16, green, 4);
LV_CHECK_OFFSET(PF_Pixel16, blue, 6);
LV_CHECK_SIZE(PF_Pixel16, 8);
LV_CHECK_OFFSET(PF_PixelFloat, alpha, 0);
LV_CHECK_OFFSET(PF_PixelFloat, red, 4);
LV_CHECK_OFFSET(PF_PixelFloat, green, 8);
LV_CHECK_OFFSET(PF_PixelFloat, blue, 12);
LV_CHECK_SIZE(PF_PixelFloat, 16);

// PF_LayerDef / PF_EffectWorld [doc]: the image record behind the input, output and new worlds.
LV_CHECK_OFFSET(PF_LayerDef, reserved0, 0);
LV_CHECK_OFFSET(PF_LayerDef, reserved1, 8);
LV_CHECK_OFFSET(PF_LayerDef, world_flags, 16);
LV_CHECK_OFFSET(PF_LayerDef, data, 24);
LV_CHECK_OFFSET(PF_LayerDef, rowbytes, 32);
LV_CHECK_OFFSET(PF_LayerDef, width, 36);
LV_CHECK_OFFSET(PF_LayerDef, height, 40);
LV_CHECK_OFFSET(PF_LayerDef, extent_hint, 44);
LV_CHECK_OFFSET(PF_LayerDef, platform_ref, 64);
LV_CHECK_OFFSET(PF_LayerDef, reserved_long1, 72);
LV_CHECK_OFFSET(PF_LayerDef, reserved_long4, 80);
LV_CHECK_OFFSET(PF_LayerDef, pix_aspect_ratio, 88);
LV_CHECK_OFFSET(PF_LayerDef, reserved_long2, 96);
LV_CHECK_OFFSET(PF_LayerDef, origin_x, 104);
LV_CHECK_OFFSET(PF_LayerDef, origin_y, 108);
LV_CHECK_OFFSET(PF_LayerDef, reserved_long3, 112);
LV_CHECK_OFFSET(PF_LayerDef, dephault, 116);
LV_CHECK_SIZE(PF_LayerDef, 120);

// PF_InteractCallbacks: the nine callbacks [doc]; the reserved slots after them [inferred: the
// published field list is cut off there; 3 + 10 pointer slots are assumed]. The size moves every
// later field of PF_InData, so the reserved slots decide where the effect finds pica_basicP.
LV_CHECK_OFFSET(PF_InteractCallbacks, checkout_param, 0);
LV_CHECK_OFFSET(PF_InteractCallbacks, checkin_param, 8);
LV_CHECK_OFFSET(PF_InteractCallbacks, add_param, 16);
LV_CHECK_OFFSET(PF_InteractCallbacks, abort, 24);
LV_CHECK_OFFSET(PF_InteractCallbacks, progress, 32);
LV_CHECK_OFFSET(PF_InteractCallbacks, register_ui, 40);
LV_CHECK_OFFSET(PF_InteractCallbacks, checkout_layer_audio, 48);
LV_CHECK_OFFSET(PF_InteractCallbacks, checkin_layer_audio, 56);
LV_CHECK_OFFSET(PF_InteractCallbacks, get_audio_data, 64);
LV_CHECK_OFFSET(PF_InteractCallbacks, reserved_str, 72);  // [inferred]
LV_CHECK_OFFSET(PF_InteractCallbacks, reserved, 96);      // [inferred]
LV_CHECK_SIZE(PF_InteractCallbacks, 176);                 // [inferred]

// Sound records [doc]: the format info is the rate, then the channel count, the sample format
// and the sample size as 16-bit fields; the sound world adds a 32-bit length and a pointer.
// Their size places every PF_InData and PF_OutData field after src_snd / dest_snd.
LV_CHECK_OFFSET(PF_SoundFormatInfo, rateF, 0);
LV_CHECK_OFFSET(PF_SoundFormatInfo, num_channels, 8);
LV_CHECK_OFFSET(PF_SoundFormatInfo, format, 10);
LV_CHECK_OFFSET(PF_SoundFormatInfo, sample_size, 12);
LV_CHECK_SIZE(PF_SoundFormatInfo, 16);
LV_CHECK_OFFSET(PF_SoundWorld, fi, 0);
LV_CHECK_OFFSET(PF_SoundWorld, num_samples, 16);
LV_CHECK_OFFSET(PF_SoundWorld, dataP, 24);
LV_CHECK_SIZE(PF_SoundWorld, 32);

// PF_InData [doc: all 38 fields in order; the embedded callbacks are a record, not a pointer].
// Offsets from utils on depend on the size of PF_InteractCallbacks, those from pica_basicP on
// also on the size of PF_SoundWorld.
LV_CHECK_OFFSET(PF_InData, inter, 0);
LV_CHECK_OFFSET(PF_InData, inter.checkout_param, 0);
LV_CHECK_OFFSET(PF_InData, inter.checkin_param, 8);
LV_CHECK_OFFSET(PF_InData, inter.add_param, 16);
LV_CHECK_OFFSET(PF_InData, utils, 176);
LV_CHECK_OFFSET(PF_InData, effect_ref, 184);
LV_CHECK_OFFSET(PF_InData, quality, 192);
LV_CHECK_OFFSET(PF_InData, version, 196);
LV_CHECK_OFFSET(PF_InData, serial_num, 200);
LV_CHECK_OFFSET(PF_InData, appl_id, 204);
LV_CHECK_OFFSET(PF_InData, num_params, 208);
LV_CHECK_OFFSET(PF_InData, reserved, 212);
LV_CHECK_OFFSET(PF_InData, what_cpu, 216);
LV_CHECK_OFFSET(PF_InData, what_fpu, 220);
LV_CHECK_OFFSET(PF_InData, current_time, 224);
LV_CHECK_OFFSET(PF_InData, time_step, 228);
LV_CHECK_OFFSET(PF_InData, total_time, 232);
LV_CHECK_OFFSET(PF_InData, local_time_step, 236);
LV_CHECK_OFFSET(PF_InData, time_scale, 240);
LV_CHECK_OFFSET(PF_InData, field, 244);
LV_CHECK_OFFSET(PF_InData, shutter_angle, 248);
LV_CHECK_OFFSET(PF_InData, width, 252);
LV_CHECK_OFFSET(PF_InData, height, 256);
LV_CHECK_OFFSET(PF_InData, extent_hint, 260);
LV_CHECK_OFFSET(PF_InData, output_origin_x, 276);
LV_CHECK_OFFSET(PF_InData, output_origin_y, 280);
LV_CHECK_OFFSET(PF_InData, downsample_x, 284);
LV_CHECK_OFFSET(PF_InData, downsample_y, 292);
LV_CHECK_OFFSET(PF_InData, pixel_aspect_ratio, 300);
LV_CHECK_OFFSET(PF_InData, in_flags, 308);
LV_CHECK_OFFSET(PF_InData, global_data, 312);
LV_CHECK_OFFSET(PF_InData, sequence_data, 320);
LV_CHECK_OFFSET(PF_InData, frame_data, 328);
LV_CHECK_OFFSET(PF_InData, start_sampL, 336);
LV_CHECK_OFFSET(PF_InData, dur_sampL, 340);
LV_CHECK_OFFSET(PF_InData, total_sampL, 344);
LV_CHECK_OFFSET(PF_InData, src_snd, 352);
LV_CHECK_OFFSET(PF_InData, pica_basicP, 384);
LV_CHECK_OFFSET(PF_InData, pre_effect_source_origin_x, 392);
LV_CHECK_OFFSET(PF_InData, pre_effect_source_origin_y, 396);
LV_CHECK_OFFSET(PF_InData, shutter_phase, 400);
LV_CHECK_SIZE(PF_InData, 408);

// PF_OutData [doc: 16 fields in order]; dest_snd's size is inferred as above.
LV_CHECK_OFFSET(PF_OutData, my_version, 0);
LV_CHECK_OFFSET(PF_OutData, name, 4);
LV_CHECK_OFFSET(PF_OutData, global_data, 40);
LV_CHECK_OFFSET(PF_OutData, num_params, 48);
LV_CHECK_OFFSET(PF_OutData, sequence_data, 56);
LV_CHECK_OFFSET(PF_OutData, flat_sdata_size, 64);
LV_CHECK_OFFSET(PF_OutData, frame_data, 72);
LV_CHECK_OFFSET(PF_OutData, width, 80);
LV_CHECK_OFFSET(PF_OutData, height, 84);
LV_CHECK_OFFSET(PF_OutData, origin, 88);
LV_CHECK_OFFSET(PF_OutData, out_flags, 96);
LV_CHECK_OFFSET(PF_OutData, return_msg, 100);
LV_CHECK_OFFSET(PF_OutData, start_sampL, 356);
LV_CHECK_OFFSET(PF_OutData, dur_sampL, 360);
LV_CHECK_OFFSET(PF_OutData, dest_snd, 368);
LV_CHECK_OFFSET(PF_OutData, out_flags2, 400);
LV_CHECK_SIZE(PF_OutData, 408);
static_assert(sizeof(PF_OutData::name) == 32 && sizeof(PF_OutData::return_msg) == 256);

// Parameter payloads. Float slider and point [doc]; checkbox, popup, colour and angle [partial:
// the guide names the union members and their value types; the order of the reserved bytes and
// label pointers is inferred]; the others (slider, fixed slider, arbitrary, path, button, 3D
// point) are not used by the effect and are checked only through the union's size.
LV_CHECK_OFFSET(PF_FloatSliderDef, value, 0);
LV_CHECK_OFFSET(PF_FloatSliderDef, phase, 8);
LV_CHECK_OFFSET(PF_FloatSliderDef, value_desc, 16);
LV_CHECK_OFFSET(PF_FloatSliderDef, valid_min, 48);
LV_CHECK_OFFSET(PF_FloatSliderDef, valid_max, 52);
LV_CHECK_OFFSET(PF_FloatSliderDef, slider_min, 56);
LV_CHECK_OFFSET(PF_FloatSliderDef, slider_max, 60);
LV_CHECK_OFFSET(PF_FloatSliderDef, dephault, 64);
LV_CHECK_OFFSET(PF_FloatSliderDef, precision, 68);
LV_CHECK_OFFSET(PF_FloatSliderDef, display_flags, 70);
LV_CHECK_OFFSET(PF_FloatSliderDef, fs_flags, 72);
LV_CHECK_OFFSET(PF_FloatSliderDef, curve_tolerance, 76);
LV_CHECK_OFFSET(PF_FloatSliderDef, useExponent, 80);
LV_CHECK_OFFSET(PF_FloatSliderDef, exponent, 84);
LV_CHECK_SIZE(PF_FloatSliderDef, 88);

LV_CHECK_OFFSET(PF_PointDef, x_value, 0);
LV_CHECK_OFFSET(PF_PointDef, y_value, 4);
LV_CHECK_OFFSET(PF_PointDef, reserved, 8);
LV_CHECK_OFFSET(PF_PointDef, restrict_bounds, 11);
LV_CHECK_OFFSET(PF_PointDef, x_dephault, 12);
LV_CHECK_OFFSET(PF_PointDef, y_dephault, 16);
LV_CHECK_SIZE(PF_PointDef, 20);

LV_CHECK_OFFSET(PF_CheckBoxDef, value, 0);      // [partial]
LV_CHECK_OFFSET(PF_CheckBoxDef, dephault, 4);   // [partial]
LV_CHECK_OFFSET(PF_CheckBoxDef, reserved, 5);   // [inferred]
LV_CHECK_OFFSET(PF_CheckBoxDef, reserved1, 6);  // [inferred]
LV_CHECK_OFFSET(PF_CheckBoxDef, u.nameptr, 8);  // [inferred]
LV_CHECK_SIZE(PF_CheckBoxDef, 16);

LV_CHECK_OFFSET(PF_PopupDef, value, 0);        // [partial]
LV_CHECK_OFFSET(PF_PopupDef, num_choices, 4);  // [partial]
LV_CHECK_OFFSET(PF_PopupDef, dephault, 6);     // [partial]
LV_CHECK_OFFSET(PF_PopupDef, u.namesptr, 8);   // [inferred]
LV_CHECK_SIZE(PF_PopupDef, 16);

LV_CHECK_OFFSET(PF_ColorDef, value, 0);     // [partial]
LV_CHECK_OFFSET(PF_ColorDef, dephault, 4);  // [partial]
LV_CHECK_SIZE(PF_ColorDef, 8);

LV_CHECK_OFFSET(PF_AngleDef, value, 0);       // [partial]
LV_CHECK_OFFSET(PF_AngleDef, dephault, 4);    // [partial]
LV_CHECK_OFFSET(PF_AngleDef, valid_min, 8);   // [inferred]
LV_CHECK_OFFSET(PF_AngleDef, valid_max, 12);  // [inferred]
LV_CHECK_SIZE(PF_AngleDef, 16);

// PF_ParamDef [doc: including the `unused` field the guide's table leaves out, and `uu` being a
// union of id and change_flags]. The payload union is as large as its largest member, the layer
// record (120 bytes), and starts 8-byte aligned.
LV_CHECK_OFFSET(PF_ParamDef, uu.id, 0);
LV_CHECK_OFFSET(PF_ParamDef, uu.change_flags, 0);
LV_CHECK_OFFSET(PF_ParamDef, ui_flags, 4);
LV_CHECK_OFFSET(PF_ParamDef, ui_width, 8);
LV_CHECK_OFFSET(PF_ParamDef, ui_height, 10);
LV_CHECK_OFFSET(PF_ParamDef, param_type, 12);
LV_CHECK_OFFSET(PF_ParamDef, name, 16);
LV_CHECK_OFFSET(PF_ParamDef, flags, 48);
LV_CHECK_OFFSET(PF_ParamDef, unused, 52);
LV_CHECK_OFFSET(PF_ParamDef, u, 56);
LV_CHECK_OFFSET(PF_ParamDef, u.ld.data, 56 + 24);
LV_CHECK_OFFSET(PF_ParamDef, u.fs_d.value, 56);
LV_CHECK_OFFSET(PF_ParamDef, u.td.x_value, 56);
LV_CHECK_OFFSET(PF_ParamDef, u.pd.value, 56);
LV_CHECK_OFFSET(PF_ParamDef, u.bd.value, 56);
LV_CHECK_OFFSET(PF_ParamDef, u.cd.value, 56);
LV_CHECK_OFFSET(PF_ParamDef, u.ad.value, 56);
LV_CHECK_SIZE(PF_ParamDefUnion, 120);
LV_CHECK_SIZE(PF_ParamDef, 176);

// PF_UserChangedParamExtra [partial]: the changed parameter's index comes first.
LV_CHECK_OFFSET(PF_UserChangedParamExtra, param_index, 0);

// Smart rendering [doc], except where marked.
LV_CHECK_OFFSET(PF_RenderRequest, rect, 0);
LV_CHECK_OFFSET(PF_RenderRequest, field, 16);
LV_CHECK_OFFSET(PF_RenderRequest, channel_mask, 20);
LV_CHECK_OFFSET(PF_RenderRequest, preserve_rgb_of_zero_alpha, 24);
LV_CHECK_OFFSET(PF_RenderRequest, unused, 25);
LV_CHECK_OFFSET(PF_RenderRequest, reserved, 28);
LV_CHECK_SIZE(PF_RenderRequest, 44);

LV_CHECK_OFFSET(PF_PreRenderInput, output_request, 0);
LV_CHECK_OFFSET(PF_PreRenderInput, bitdepth, 44);
LV_CHECK_OFFSET(PF_PreRenderInput, gpu_data, 48);
LV_CHECK_OFFSET(PF_PreRenderInput, what_gpu, 56);
LV_CHECK_OFFSET(PF_PreRenderInput, device_index, 60);
LV_CHECK_SIZE(PF_PreRenderInput, 64);

LV_CHECK_OFFSET(PF_PreRenderOutput, result_rect, 0);
LV_CHECK_OFFSET(PF_PreRenderOutput, max_result_rect, 16);
LV_CHECK_OFFSET(PF_PreRenderOutput, solid, 32);
LV_CHECK_OFFSET(PF_PreRenderOutput, reserved, 33);
LV_CHECK_OFFSET(PF_PreRenderOutput, flags, 34);
LV_CHECK_OFFSET(PF_PreRenderOutput, pre_render_data, 40);
LV_CHECK_OFFSET(PF_PreRenderOutput, delete_pre_render_data_func, 48);
LV_CHECK_SIZE(PF_PreRenderOutput, 56);

// The effect calls only the first slot; the second is [inferred].
LV_CHECK_OFFSET(PF_PreRenderCallbacks, checkout_layer, 0);
LV_CHECK_OFFSET(PF_PreRenderCallbacks, GuidMixInPtr, 8);

LV_CHECK_OFFSET(PF_PreRenderExtra, input, 0);
LV_CHECK_OFFSET(PF_PreRenderExtra, output, 8);
LV_CHECK_OFFSET(PF_PreRenderExtra, cb, 16);
LV_CHECK_SIZE(PF_PreRenderExtra, 24);

// PF_CheckoutResult [doc]: `solid` is a 1-byte boolean followed by three reserved bytes, and six
// reserved 32-bit fields close the record. The host fills the whole record in the effect's own
// storage, so its size is checked exactly: a smaller record would let the host write past it.
LV_CHECK_OFFSET(PF_CheckoutResult, result_rect, 0);
LV_CHECK_OFFSET(PF_CheckoutResult, max_result_rect, 16);
LV_CHECK_OFFSET(PF_CheckoutResult, par, 32);
LV_CHECK_OFFSET(PF_CheckoutResult, solid, 40);
LV_CHECK_OFFSET(PF_CheckoutResult, reservedB, 41);
LV_CHECK_OFFSET(PF_CheckoutResult, ref_width, 44);
LV_CHECK_OFFSET(PF_CheckoutResult, ref_height, 48);
LV_CHECK_OFFSET(PF_CheckoutResult, reserved, 52);
LV_CHECK_SIZE(PF_CheckoutResult, 76);

// PF_SmartRenderInput [partial: the request, the bit depth and the pre-render data are named;
// the GPU fields after them are inferred].
LV_CHECK_OFFSET(PF_SmartRenderInput, output_request, 0);
LV_CHECK_OFFSET(PF_SmartRenderInput, bitdepth, 44);
LV_CHECK_OFFSET(PF_SmartRenderInput, pre_render_data, 48);
LV_CHECK_OFFSET(PF_SmartRenderInput, gpu_data, 56);      // [inferred]
LV_CHECK_OFFSET(PF_SmartRenderInput, what_gpu, 64);      // [inferred]
LV_CHECK_OFFSET(PF_SmartRenderInput, device_index, 68);  // [inferred]

LV_CHECK_OFFSET(PF_SmartRenderCallbacks, checkout_layer_pixels, 0);
LV_CHECK_OFFSET(PF_SmartRenderCallbacks, checkin_layer_pixels, 8);
LV_CHECK_OFFSET(PF_SmartRenderCallbacks, checkout_output, 16);

LV_CHECK_OFFSET(PF_SmartRenderExtra, input, 0);  // [partial]
LV_CHECK_OFFSET(PF_SmartRenderExtra, cb, 8);     // [partial]

// Suites: the slot of every function the effect calls.
// SPBasicSuite [doc].
LV_CHECK_OFFSET(SPBasicSuite, AcquireSuite, 0);
LV_CHECK_OFFSET(SPBasicSuite, ReleaseSuite, 8);
LV_CHECK_OFFSET(SPBasicSuite, IsEqual, 16);
LV_CHECK_OFFSET(SPBasicSuite, AllocateBlock, 24);
LV_CHECK_OFFSET(SPBasicSuite, FreeBlock, 32);
LV_CHECK_OFFSET(SPBasicSuite, ReallocateBlock, 40);
LV_CHECK_OFFSET(SPBasicSuite, Undefined, 48);
LV_CHECK_SIZE(SPBasicSuite, 56);

// PF_Iterate8Suite1: iterate_generic in the fifth slot [partial: its signature is published, its
// position follows the guide's table order].
LV_CHECK_OFFSET(PF_Iterate8Suite1, iterate, 0);
LV_CHECK_OFFSET(PF_Iterate8Suite1, iterate_origin, 8);
LV_CHECK_OFFSET(PF_Iterate8Suite1, iterate_lut, 16);
LV_CHECK_OFFSET(PF_Iterate8Suite1, iterate_origin_non_clip_src, 24);
LV_CHECK_OFFSET(PF_Iterate8Suite1, iterate_generic, 32);

// PF_WorldSuite2 [partial: the guide's table order].
LV_CHECK_OFFSET(PF_WorldSuite2, PF_NewWorld, 0);
LV_CHECK_OFFSET(PF_WorldSuite2, PF_DisposeWorld, 8);
LV_CHECK_OFFSET(PF_WorldSuite2, PF_GetPixelFormat, 16);

// PF_ParamUtilsSuite3 [doc]: PF_UpdateParamUI first.
LV_CHECK_OFFSET(PF_ParamUtilsSuite3, PF_UpdateParamUI, 0);

// AEGP_UtilitySuite6 ("AEGP Utility Suite" 13): version 4 of the suite is published with
// AEGP_RegisterWithAEGP in its ninth slot; version 6 inserts AEGP_ReportInfoUnicode after
// AEGP_ReportInfo, which puts it in the tenth [inferred: the version 6 page was not available].
LV_CHECK_OFFSET(AEGP_UtilitySuite6, AEGP_ReportInfo, 0);
LV_CHECK_OFFSET(AEGP_UtilitySuite6, AEGP_ReportInfoUnicode, 8);
LV_CHECK_OFFSET(AEGP_UtilitySuite6, AEGP_GetLastErrorMessage, 48);
LV_CHECK_OFFSET(AEGP_UtilitySuite6, AEGP_RegisterWithAEGP, 72);

// Project-level suites: the slot of every function the effect calls, as ae_project_suites.h
// marks them (published field lists [doc], or positions taken from the documentation's tables
// where the field lists were cut off [inferred]). Memory handles' sizes are unsigned 32-bit on
// both platforms.
static_assert(sizeof(AEGP_MemSize) == 4 && std::is_unsigned_v<AEGP_MemSize>);
LV_CHECK_OFFSET(AEGP_PFInterfaceSuite1, AEGP_GetEffectLayer, 0);            // [doc]
LV_CHECK_OFFSET(AEGP_PFInterfaceSuite1, AEGP_GetNewEffectForEffect, 8);     // [doc]
LV_CHECK_OFFSET(AEGP_StreamSuite6, AEGP_GetNewEffectStreamByIndex, 40);     // [doc] slot 6
LV_CHECK_OFFSET(AEGP_StreamSuite6, AEGP_DisposeStream, 56);                 // [doc] slot 8
LV_CHECK_OFFSET(AEGP_StreamSuite6, AEGP_GetExpressionState, 136);           // [inferred] slot 18
LV_CHECK_OFFSET(AEGP_StreamSuite6, AEGP_SetExpressionState, 144);           // [inferred] slot 19
LV_CHECK_OFFSET(AEGP_StreamSuite6, AEGP_GetExpression, 152);                // [inferred] slot 20
LV_CHECK_OFFSET(AEGP_StreamSuite6, AEGP_SetExpression, 160);                // [inferred] slot 21
LV_CHECK_OFFSET(AEGP_DynamicStreamSuite4, AEGP_GetDynamicStreamFlags, 40);  // [doc] slot 6
LV_CHECK_OFFSET(AEGP_DynamicStreamSuite4, AEGP_SetDynamicStreamFlag, 48);   // [doc] slot 7
LV_CHECK_OFFSET(AEGP_DynamicStreamSuite4, AEGP_GetStreamIndexInParent, 144);  // [doc] slot 19
LV_CHECK_OFFSET(AEGP_DynamicStreamSuite4, AEGP_GetSeparationDimension, 200);  // [doc] slot 26
LV_CHECK_SIZE(AEGP_DynamicStreamSuite4, 208);                                 // [doc] 26 slots
LV_CHECK_OFFSET(AEGP_EffectSuite5, AEGP_DisposeEffect, 64);                 // [doc] slot 9
LV_CHECK_OFFSET(AEGP_MemorySuite1, AEGP_NewMemHandle, 0);                   // [inferred]
LV_CHECK_OFFSET(AEGP_MemorySuite1, AEGP_FreeMemHandle, 8);                  // [inferred]
LV_CHECK_OFFSET(AEGP_MemorySuite1, AEGP_LockMemHandle, 16);                 // [inferred]
LV_CHECK_OFFSET(AEGP_MemorySuite1, AEGP_UnlockMemHandle, 24);               // [inferred]
LV_CHECK_OFFSET(AEGP_MemorySuite1, AEGP_GetMemHandleSize, 32);              // [inferred]
LV_CHECK_OFFSET(AEGP_LayerSuite8, AEGP_GetLayerObjectType, 224);            // [inferred] slot 29
LV_CHECK_OFFSET(AEGP_LayerSuite9, common.AEGP_GetLayerObjectType, 224);     // [inferred] slot 29

}  // namespace lustrovia::layout_checks

#undef LV_CHECK_OFFSET
#undef LV_CHECK_SIZE
