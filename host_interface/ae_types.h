// The host's effect interface: scalar types, error codes, commands, flags and the records
// that pass between the host and an effect. Field order and widths follow the host's published
// layout for 64-bit Windows; the same layout is used on Linux, where the project's own host
// drives the effect. Integers are fixed-width: the host's "long" is 32 bits on its platform.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using A_long = int32_t;
using A_u_long = uint32_t;
using A_short = int16_t;
using A_u_short = uint16_t;
using A_char = char;
using A_u_char = uint8_t;
using A_Boolean = uint8_t;
using A_Err = int32_t;
using A_UTF16Char = char16_t;
using A_FpLong = double;
using A_FpShort = float;

using PF_Err = A_long;
using PF_Cmd = A_long;
using PF_Boolean = uint8_t;
using PF_Fixed = int32_t;  // 16.16 fixed point
using PF_FpLong = double;
using PF_FpShort = float;
using PF_UFixed = uint32_t;  // unsigned 16.16 fixed point
using PF_ParamIndex = A_long;
using PF_ParamType = A_long;
using PF_ParamFlags = A_long;
using PF_ParamUIFlags = A_long;
using PF_ParamValue = A_long;
using PF_ChannelMask = A_long;
using PF_Field = A_long;
using PF_PixelFormat = A_long;
using PF_Quality = A_long;
using PF_OutFlags = A_long;
using PF_OutFlags2 = A_long;
using PF_InFlags = A_long;
using PF_Handle = void**;
using PF_ProgPtr = struct PF_ProgressInfo*;  // the host's effect reference, opaque
using PF_GPU_Framework = A_long;
using PF_RenderOutputFlags = A_short;
using AEGP_PluginID = A_long;
using SPErr = int32_t;
// The basic suite's boolean is the platform's own: a 32-bit BOOL on Windows, one byte elsewhere.
#ifdef _WIN32
using SPBoolean = int32_t;
#else
using SPBoolean = uint8_t;
#endif

// Error codes.
enum : PF_Err {
  // Zero is the one success value, so results can be tested with a plain comparison to 0.
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_INDEX = 513,
  PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Err_BAD_CALLBACK_PARAM = 516,
  // A cancelled render comes back through the same return value as an error, so code that reports
  // failures has to tell it apart from the real ones.
  PF_Interrupt_CANCEL = 517,
  PF_Err_CANNOT_PARSE_KEYFRAME_TEXT = 518,
};

// Commands.
enum : PF_Cmd {
  // The values are part of the binary interface: the host passes the bare number to the entry
  // point, so they can't be renumbered.
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_UNUSED_0 = 2,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_RESETUP = 6,
  // Replaces sequence data that holds pointers with a form that can be saved; the matching request
  // is PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING.
  PF_Cmd_SEQUENCE_FLATTEN = 7,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
  // The entry point's `extra` then points at a PF_UserChangedParamExtra.
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_EVENT = 15,
  PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
  PF_Cmd_COMPLETELY_GENERAL = 17,
  PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
  PF_Cmd_AUDIO_RENDER = 19,
  PF_Cmd_AUDIO_SETUP = 20,
  PF_Cmd_AUDIO_SETDOWN = 21,
  PF_Cmd_ARBITRARY_CALLBACK = 22,
  // Comes before PF_Cmd_SMART_RENDER for a frame: the effect declares its input layers and result
  // area here and touches pixels only in the second command.
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
};

// Global out flags.
enum : PF_OutFlags {
  // Single bits to be joined with |. Bits 3, 14 and 16 have no name here, and the others must keep
  // their positions.
  PF_OutFlag_NONE = 0,
  PF_OutFlag_KEEP_RESOURCE_OPEN = 1 << 0,
  PF_OutFlag_WIDE_TIME_INPUT = 1 << 1,
  PF_OutFlag_NON_PARAM_VARY = 1 << 2,
  PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING = 1 << 4,
  PF_OutFlag_I_DO_DIALOG = 1 << 5,
  PF_OutFlag_USE_OUTPUT_EXTENT = 1 << 6,
  PF_OutFlag_SEND_DO_DIALOG = 1 << 7,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1 << 8,
  PF_OutFlag_I_EXPAND_BUFFER = 1 << 9,
  PF_OutFlag_PIX_INDEPENDENT = 1 << 10,
  PF_OutFlag_I_WRITE_INPUT_BUFFER = 1 << 11,
  PF_OutFlag_I_SHRINK_BUFFER = 1 << 12,
  PF_OutFlag_WORKS_IN_PLACE = 1 << 13,
  PF_OutFlag_CUSTOM_UI = 1 << 15,
  PF_OutFlag_REFRESH_UI = 1 << 17,
  PF_OutFlag_NOP_RENDER = 1 << 18,
  PF_OutFlag_I_USE_SHUTTER_ANGLE = 1 << 19,
  PF_OutFlag_I_USE_AUDIO = 1 << 20,
  PF_OutFlag_I_AM_OBSOLETE = 1 << 21,
  PF_OutFlag_FORCE_RERENDER = 1 << 22,
  PF_OutFlag_PiPL_OVERRIDES_OUTDATA_OUTFLAGS = 1 << 23,
  PF_OutFlag_I_HAVE_EXTERNAL_DEPENDENCIES = 1 << 24,
  PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26,
};

// These go into out_flags2, a separate word. The same bit means something else in each: bit 10 is
// PF_OutFlag_PIX_INDEPENDENT in the first and PF_OutFlag2_SUPPORTS_SMART_RENDER here, and since
// both types are A_long the compiler won't catch a mix-up.
enum : PF_OutFlags2 {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_SUPPORTS_QUERY_DYNAMIC_FLAGS = 1 << 0,
  PF_OutFlag2_I_USE_3D_CAMERA = 1 << 1,
  PF_OutFlag2_I_USE_3D_LIGHTS = 1 << 2,
  PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 1 << 3,
  PF_OutFlag2_I_AM_THREADSAFE = 1 << 4,
  PF_OutFlag2_CAN_COMBINE_WITH_DESTINATION = 1 << 5,
  PF_OutFlag2_DOESNT_NEED_EMPTY_PIXELS = 1 << 6,
  PF_OutFlag2_REVEALS_ZERO_ALPHA = 1 << 7,
  PF_OutFlag2_PRESERVES_FULLY_OPAQUE_PIXELS = 1 << 8,
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 1 << 10,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 1 << 12,
  PF_OutFlag2_I_USE_COLORSPACE_ENUMERATION = 1 << 13,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1 << 27,
};

// Parameter types.
enum : PF_ParamType {
  // The type decides which member of PF_ParamDefUnion holds the data: PF_Param_LAYER goes with ld,
  // PF_Param_POPUP with pd, PF_Param_FLOAT_SLIDER with fs_d.
  PF_Param_RESERVED = -1,
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_CUSTOM = 8,
  PF_Param_NO_DATA = 9,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_ARBITRARY_DATA = 11,
  PF_Param_PATH = 12,
  // A start and its PF_Param_GROUP_END each take a parameter index of their own, so adding a group
  // shifts the indices after it.
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
  PF_Param_BUTTON = 15,
  PF_Param_RESERVED2 = 16,
  PF_Param_RESERVED3 = 17,
  PF_Param_POINT_3D = 18,
};

// Parameter flags.
enum : PF_ParamFlags {
  PF_ParamFlag_RESERVED1 = 1 << 0,
  PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,
  PF_ParamFlag_CANNOT_INTERP = 1 << 2,
  PF_ParamFlag_RESERVED2 = 1 << 3,
  PF_ParamFlag_RESERVED3 = 1 << 4,
  PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,
  // Two names for one bit, value 32; setting or clearing either affects both.
  PF_ParamFlag_START_COLLAPSED = PF_ParamFlag_COLLAPSE_TWIRLY,
  PF_ParamFlag_SUPERVISE = 1 << 6,
  PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS = 1 << 7,
  // Layer parameters only, where it reuses the bit of USE_VALUE_FOR_OLD_PROJECTS.
  PF_ParamFlag_LAYER_PARAM_IS_TRACKMATTE = 1 << 7,
  PF_ParamFlag_EXCLUDE_FROM_HAVE_INPUTS_CHANGED = 1 << 8,
  PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN = 1 << 9,
};

// Parameter UI flags.
enum : PF_ParamUIFlags {
  // For ui_flags, not flags. The bits overlap in value: 32 is PF_PUI_DISABLED here but
  // PF_ParamFlag_COLLAPSE_TWIRLY in the other field.
  PF_PUI_NONE = 0,
  PF_PUI_TOPIC = 1 << 0,
  PF_PUI_CONTROL = 1 << 1,
  PF_PUI_STD_CONTROL_ONLY = 1 << 2,
  PF_PUI_NO_ECW_UI = 1 << 3,
  PF_PUI_ECW_SEPARATOR = 1 << 4,
  PF_PUI_DISABLED = 1 << 5,
  PF_PUI_DONT_ERASE_TOPIC = 1 << 6,
  PF_PUI_DONT_ERASE_CONTROL = 1 << 7,
  PF_PUI_RADIO_BUTTON = 1 << 8,
  PF_PUI_INVISIBLE = 1 << 9,
};

// Pixel formats reported by the world suite.
enum : PF_PixelFormat {
  PF_PixelFormat_ARGB32 = 0x62677261,   // 'bgra' stored little-endian: 8 bits per channel
  PF_PixelFormat_ARGB64 = 0x36316561,   // 16 bits per channel, 0..32768
  PF_PixelFormat_ARGB128 = 0x32336561,  // 32-bit float per channel
  // World::format() gives this for an empty World, so a caller can test for it before choosing a
  // pixel type.
  PF_PixelFormat_INVALID = 0x66646162,
};

// Negative, so it can't be confused with a real iteration count, which starts at 0.
enum : A_long { PF_Iterations_ONCE_PER_PROCESSOR = -1 };

// Stage of a version number.
enum : A_long { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

// Packs build into bits 0 to 8, stage into 9 and 10, bugvers into 11 to 14, subvers into 15 to 18
// and vers into 19 to 21. PF_VERSION(1, 2, 3, PF_Stage_RELEASE, 4) is 524288 + 65536 + 6144 + 1536
// + 4 = 597508. Each part is masked, so a value too large wraps silently: subvers 16 becomes 0,
// and so does build 512.
constexpr A_u_long PF_VERSION(A_u_long vers, A_u_long subvers, A_u_long bugvers, A_u_long stage,
                              A_u_long build) {
  return ((vers & 0x7) << 19) | ((subvers & 0xF) << 15) | ((bugvers & 0xF) << 11) |
         ((stage & 0x3) << 9) | (build & 0x1FF);
}

// Horizontal comes first, so {3, 5} means x = 3, y = 5.
struct PF_Point {
  A_long h, v;
};
// Right and bottom are exclusive: a full image is {0, 0, width, height}, and right - left is its
// width. Brace initialisers depend on the order left, top, right, bottom.
struct PF_LRect {
  A_long left, top, right, bottom;
};
using PF_Rect = PF_LRect;
using PF_UnionableRect = PF_LRect;
// The scale is num / den, so {1, 1} is square pixels or full resolution. The numerator is signed
// and the denominator is not; convert both to double before dividing, or a negative numerator
// becomes a large unsigned number.
struct PF_RationalScale {
  A_long num;
  A_u_long den;
};
struct PF_SpecVersion {
  A_short major, minor;
};

// Pixels: channels in alpha, red, green, blue order at every depth.
struct PF_Pixel {
  // One byte each with no padding, so a pixel is 4 bytes with alpha at the lowest address.
  // PixelBytes relies on this size, and on 8 and 16 for the two types below.
  A_u_char alpha, red, green, blue;
};
using PF_Pixel8 = PF_Pixel;
struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
};
struct PF_PixelFloat {
  PF_FpShort alpha, red, green, blue;
};
using PF_Pixel32 = PF_PixelFloat;

constexpr A_long PF_MAX_CHAN8 = 255;
// Full intensity is 2^15, not 65535, so one half is exactly 16384. The value does not fit a signed
// 16-bit integer.
constexpr A_long PF_MAX_CHAN16 = 32768;

// A host image. rowbytes may exceed width x pixel size.
struct PF_LayerDef {
  // The host's own pointer. World keeps the address of its Impl here and FormatOfHostWorld looks
  // it up, so overwriting it loses the pixel format.
  void* reserved0;
  void* reserved1;
  A_long world_flags;
  // Address of the first pixel of row 0. On 64-bit targets the compiler leaves 4 bytes before it,
  // putting it at byte 24; packing the struct would break the layout shared with the host.
  void* data;
  // Distance in bytes from one row to the next. An 8-bit image 100 pixels wide with 16 bytes of
  // padding has 416, so stepping by width * 4 would drift 16 bytes further off with each row.
  A_long rowbytes;
  A_long width;
  A_long height;
  // The part of the image worth processing; host worlds start with it covering the full area.
  PF_UnionableRect extent_hint;
  void* platform_ref;
  A_long reserved_long1;
  void* reserved_long4;
  PF_RationalScale pix_aspect_ratio;
  void* reserved_long2;
  A_long origin_x;
  A_long origin_y;
  A_long reserved_long3;
  A_long dephault;
};
using PF_EffectWorld = PF_LayerDef;
using PF_World = PF_LayerDef;

struct PF_SoundFormatInfo {
  PF_FpLong rateF;
  A_short num_channels;
  A_short format;       // signed or unsigned integer, or float samples
  A_short sample_size;  // bytes per sample
};
struct PF_SoundWorld {
  PF_SoundFormatInfo fi;
  A_long num_samples;
  void* dataP;
};

// Parameter definitions.
struct PF_SliderDef {
  PF_ParamValue value;
  A_char value_str[32];
  A_char value_desc[32];
  // The valid pair limits what can be entered; the slider pair is only the span of the drag
  // control and may be narrower.
  PF_ParamValue valid_min, valid_max, slider_min, slider_max, dephault;
};
struct PF_FixedSliderDef {
  // In 16.16 fixed point, so 1.5 is stored as 98304. The limits and dephault use the same scale.
  PF_Fixed value;
  A_char value_str[32];
  A_char value_desc[32];
  PF_Fixed valid_min, valid_max, slider_min, slider_max, dephault;
  A_short precision;
  A_short display_flags;
};
struct PF_FloatSliderDef {
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[32];
  // The limits are float while value is double. A limit of 0.1 widens to about 0.1000000015, so
  // comparing it exactly with the double 0.1 fails.
  PF_FpShort valid_min, valid_max, slider_min, slider_max, dephault;
  A_short precision;
  A_short display_flags;
  A_long fs_flags;
  PF_FpShort curve_tolerance;
  PF_Boolean useExponent;
  PF_FpShort exponent;
};
struct PF_AngleDef {
  // Degrees in 16.16 fixed point: 90 degrees is 90 * 65536 = 5898240.
  PF_Fixed value;
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
};
struct PF_CheckBoxDef {
  PF_ParamValue value;
  // One byte, while value is 32 bits; the reserved fields after it keep the pointer union in its
  // place.
  PF_Boolean dephault;
  A_char reserved;
  A_short reserved1;
  union {
    const A_char* nameptr;
  } u;
};
struct PF_ColorDef {
  PF_Pixel value;
  PF_Pixel dephault;
};
struct PF_PointDef {
  // In 16.16 fixed point, unlike PF_Point3DDef, which holds doubles; shared code has to convert
  // one of them.
  PF_Fixed x_value, y_value;
  A_char reserved[3];
  PF_Boolean restrict_bounds;
  PF_Fixed x_dephault, y_dephault;
};
struct PF_PopupDef {
  // Choices count from 1, so the first entry is 1 and the last is num_choices.
  PF_ParamValue value;
  A_short num_choices;
  A_short dephault;
  union {
    // One string holding all the entries, separated by '|'; num_choices has to agree with it.
    const A_char* namesptr;
  } u;
};
struct PF_ArbitraryDef {
  A_short id;
  A_short pad;
  PF_Handle dephault;
  PF_Handle value;
  void* refconPV;
};
struct PF_PathDef {
  A_u_long path_id;
  A_long reserved0;
  A_long dephault;
};
struct PF_ButtonDef {
  PF_ParamValue value;
  union {
    const A_char* namesptr;
  } u;
};
struct PF_Point3DDef {
  PF_FpLong x_value, y_value, z_value;
  PF_FpLong x_dephault, y_dephault, z_dephault;
  A_char reserved[16];
};

// Only the member that matches param_type is meaningful; reading another one reinterprets its
// bytes. The largest member sets the size of every PF_ParamDef, whatever its type.
union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FixedSliderDef fd;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
  PF_ArbitraryDef arb_d;
  PF_PathDef path_d;
  PF_ButtonDef button_d;
  PF_Point3DDef point3d_d;
};

struct PF_ParamDef {
  // The two names share storage: id identifies a parameter when it is added, and change_flags is
  // how an effect tells the host that it altered a value.
  union {
    A_long id;
    A_long change_flags;
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  // Room for 31 characters and the terminator; longer labels have to be cut before copying.
  A_char name[32];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
};
using PF_ParamDefPtr = PF_ParamDef*;
using PF_ParamList = PF_ParamDef**;

// Callbacks the host offers during every command. Every slot takes the effect reference.
struct PF_InteractCallbacks {
  // Each successful checkout needs a checkin_param on the same record, on error paths too. The
  // time is what_time / time_scale seconds.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
  // A non-zero result means the effect should stop and hand that value back as its own result.
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
  PF_Err (*register_ui)(PF_ProgPtr effect_ref, void* cust_info);
  PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time,
                                 A_long duration, A_u_long time_scale, PF_UFixed rate,
                                 A_long bytes_per_sample, A_long num_channels, A_long fmt_signed,
                                 void** audio);
  PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, void* audio);
  PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, void* audio, void** data, A_long* num_samples,
                           PF_UFixed* rate, A_long* bytes_per_sample, A_long* num_channels,
                           A_long* fmt_signed);
  // These reserve space rather than offer calls. PF_InData holds this struct by value at its
  // start, so the 9 callbacks and 13 spare pointers, 176 bytes on 64-bit targets, decide where
  // utils and the fields after it lie.
  void* reserved_str[3];
  void* reserved[10];
};

// Declared here so PF_InData can hold the pointer; the definition is in ae_suites.h, which itself
// includes this header.
struct SPBasicSuite;

struct PF_InData {
  PF_InteractCallbacks inter;
  void* utils;
  PF_ProgPtr effect_ref;
  PF_Quality quality;
  PF_SpecVersion version;
  A_long serial_num;
  A_long appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  // In units of 1 / time_scale seconds: 50 with a time_scale of 25 is 2 seconds.
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  // Unsigned, so dividing a signed time by it converts the time first, and a negative time turns
  // into a huge positive one. Convert to double or a signed 64-bit type before the division.
  A_u_long time_scale;
  PF_Field field;
  PF_Fixed shutter_angle;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  // The render resolution relative to full size: {1, 2} is half, so distances given in full-size
  // pixels have to be scaled by one half horizontally.
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  PF_InFlags in_flags;
  PF_Handle global_data;
  // What the effect stored through the field of the same name in PF_OutData during an earlier
  // command.
  PF_Handle sequence_data;
  PF_Handle frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  PF_SoundWorld src_snd;
  // The way to all other suites; it can be passed straight to ScopedSuite, which accepts null.
  SPBasicSuite* pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
};

struct PF_OutData {
  // A number packed by PF_VERSION.
  A_u_long my_version;
  A_char name[32];
  PF_Handle global_data;
  A_long num_params;
  PF_Handle sequence_data;
  A_long flat_sdata_size;
  PF_Handle frame_data;
  A_long width;
  A_long height;
  PF_Point origin;
  PF_OutFlags out_flags;
  // A fixed buffer of 255 characters and the terminator, so messages need a bounded copy.
  A_char return_msg[256];
  A_long start_sampL;
  A_long dur_sampL;
  PF_SoundWorld dest_snd;
  // Lies apart from out_flags, after the sound record; both words have to be filled in.
  PF_OutFlags2 out_flags2;
};

// The record of PF_Cmd_USER_CHANGED_PARAM.
struct PF_UserChangedParamExtra {
  PF_ParamIndex param_index;
};

// Smart rendering.
struct PF_RenderRequest {
  PF_LRect rect;
  PF_Field field;
  PF_ChannelMask channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;
  // Spells out the 3 bytes after the one-byte flag, so reserved starts on a 4-byte boundary.
  A_char unused[3];
  A_long reserved[4];
};

struct PF_CheckoutResult {
  PF_LRect result_rect;
  // The largest area the layer could deliver, whatever was asked for; result_rect is what this
  // request will get and can be empty.
  PF_LRect max_result_rect;
  PF_RationalScale par;
  PF_Boolean solid;
  PF_Boolean reservedB[3];
  A_long ref_width;
  A_long ref_height;
  A_long reserved[6];
};

struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  // Bits per channel: 8, 16 or 32, the same numbers as the PixelDepth enumerators.
  A_short bitdepth;
  const void* gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
};

using PF_DeletePreRenderDataFunc = void (*)(void* pre_render_data);

struct PF_PreRenderOutput {
  // The area the effect will produce for this request; it has to lie inside max_result_rect.
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_Boolean solid;
  PF_Boolean reserved;
  PF_RenderOutputFlags flags;
  // Carries the effect's decisions to the render command, where it reappears in
  // PF_SmartRenderInput. It must not point at stack data, since it outlives the pre-render call.
  void* pre_render_data;
  // The host calls this with pre_render_data when the data is no longer needed, so the render
  // command must not free it as well.
  PF_DeletePreRenderDataFunc delete_pre_render_data_func;
};

struct PF_PreRenderCallbacks {
  // checkout_idL is a number chosen by the effect and must be unique within the frame;
  // checkout_layer_pixels later uses it to name the same layer.
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                           const PF_RenderRequest* req, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult* checkout_result);
  // Adds bytes to the key of the cached frame, for state the host can't see in the parameters.
  // Without it a change in such state could show an old frame.
  PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
};

struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  void* pre_render_data;
  const void* gpu_data;
  PF_GPU_Framework what_gpu;
  A_u_long device_index;
};

struct PF_SmartRenderCallbacks {
  // Takes the id given to checkout_layer during pre-render; a layer not requested there can't be
  // fetched here. The pixels belong to the host and are given back with checkin_layer_pixels.
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                  PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

// Arrives as `extra` with PF_Cmd_SMART_RENDER; its pixels come through cb instead of the entry
// point's params and output.
struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};

// The effect's entry point and the registration entry point.
using PF_EffectMainFunc = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                     PF_ParamDef* params[], PF_LayerDef* output, void* extra);

using PF_PluginDataCB2 = PF_Err (*)(void* inPtr, const A_u_char* inNameZ,
                                    const A_u_char* inMatchNameZ, const A_u_char* inCategoryZ,
                                    const A_u_char* inEntryPointNameZ, A_long inType,
                                    A_long inAEVersion, A_long inAESubVersion,
                                    A_long inReservedInfo, const A_u_char* inSupportURLZ);

using PF_PluginDataEntryFunc2 = PF_Err (*)(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                           const SPBasicSuite* inSPBasicSuitePtr,
                                           const char* inHostName, const char* inHostVersion);

}  // extern "C"

// Four-character codes as the host stores them: the first character in the highest byte.
constexpr A_long FourCharCode(const char (&code)[5]) {
  // Going through uint8_t first keeps a character of 0x80 or above from sign-extending over the
  // higher bytes. "ABCD" gives 0x41424344. The parameter type admits only arrays of 5, four
  // characters and the terminator, so a literal of another length does not compile.
  return static_cast<A_long>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                             (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                             (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                             static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}
