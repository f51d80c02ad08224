// What the effect tells the host about itself: names, versions, global flags, the registration
// resource (the host's property list, "PiPL") and its resource-script form for the Windows build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_interface/ae_types.h"

namespace lustrovia {

constexpr const char* kEffectName = "Lustrovia";
constexpr const char* kMatchName = "VELD Quorvantel";
constexpr const char* kCategory = "Prism";
constexpr const char* kEntryPointName = "EffectMain";

constexpr int32_t kMajorVersion = 1;
constexpr int32_t kMinorVersion = 15;
constexpr int32_t kBugVersion = 3;
constexpr int32_t kBuildVersion = 1;
constexpr A_u_long kEffectVersion =
    PF_VERSION(kMajorVersion, kMinorVersion, kBugVersion, PF_Stage_DEVELOP, kBuildVersion);
static_assert(kEffectVersion == 1021953u, "the resource and global set-up must agree");

// The product version shown in the About text: "%d.%d.%d" of these.
constexpr int32_t kProductMajor = 1;
constexpr int32_t kProductMinor = 0;
constexpr int32_t kProductPatch = 0;

// The effect-interface version the effect was written against.
constexpr A_long kSpecMajor = 13;
constexpr A_long kSpecMinor = 29;
constexpr A_long kReservedInfo = 8;

// Global flags, identical in the resource and at global set-up: the output changes with time,
// may grow beyond the layer, and is rendered at 8, 16 and 32 bits through smart rendering on
// several threads; UI updates are requested and group starts report their closed state.
constexpr PF_OutFlags kOutFlags = PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_I_EXPAND_BUFFER |
                                  PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
constexpr PF_OutFlags2 kOutFlags2 =
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_REVEALS_ZERO_ALPHA |
    PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kOutFlags == 0x6000204);
static_assert(kOutFlags2 == 0x8001488);

// The resource's identity: type "PIPL", id 16000, language 1033 (US English).
constexpr int32_t kPiPLResourceId = 16000;
constexpr int32_t kPiPLLanguage = 1033;

// The support address given to the host (a build setting).
const char* SupportUrl();

// The registration resource as bytes: a header (version 1, reserved 0, 13 properties) and the
// properties, each vendor '8BIM', key, id 0, value length and the value padded to 4 bytes, all
// integers little-endian, four-character codes stored as little-endian 32-bit numbers. Throws
// std::length_error when a string does not fit its one-byte length prefix.
std::vector<uint8_t> BuildPiPL(const std::string& supportUrl);

// A resource script holding `pipl` as the custom resource 16000 of type PiPL, for the Windows
// resource compiler.
std::string PiPLResourceScript(const std::vector<uint8_t>& pipl);

}  // namespace lustrovia
