// The Vanishing Point expression link through the project's stream suite.
#include "params/expression_link.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host_interface/ae_project_suites.h"
#include "host_interface/ae_suites.h"
#include "render/settings/param_ids.h"

namespace lustrovia {
namespace {

// Compared with in_data->appl_id to recognise Premiere Pro, where the link is not attempted.
constexpr A_long kPremiereApplId = FourCharCode("PrMr");

// The host's object type of the layer the effect sits on; 0 when it cannot be read.
AEGP_ObjectType LayerTypeOf(const SPBasicSuite* basic, const AEGP_PFInterfaceSuite1& pfInterface,
                            PF_ProgPtr effectRef) {
  // The result stays 0 on every failure below, and VanishingPointExpression then picks the plain
  // offset.
  AEGP_ObjectType type = 0;
  AEGP_LayerH layer = nullptr;
  if (pfInterface.AEGP_GetEffectLayer(effectRef, &layer) != PF_Err_NONE || !layer) return type;
  ScopedSuite<AEGP_LayerSuite9> layer15(basic, kAEGPLayerSuite, kAEGPLayerSuiteVersion9);
  ScopedSuite<AEGP_LayerSuite8> layer14(basic, kAEGPLayerSuite, kAEGPLayerSuiteVersion8);
  // The newer suite version is preferred and version 8 serves hosts that lack it. The two differ
  // in layout, as the newer one reaches the call through its common member.
  if (layer15) {
    layer15->common.AEGP_GetLayerObjectType(layer, &type);
  } else if (layer14) {
    layer14->AEGP_GetLayerObjectType(layer, &type);
  }
  return type;
}

// The stream's current expression as single-byte text; false when it cannot be read.
bool ReadExpression(const AEGP_StreamSuite6& streams, const AEGP_MemorySuite1& memory,
                    AEGP_PluginID plugin, AEGP_StreamRefH stream, std::string* text) {
  // On success the host hands over a memory handle that this function must free. The text is
  // copied out while the handle is locked, so nothing points into it afterwards.
  AEGP_MemHandle handle = nullptr;
  if (streams.AEGP_GetExpression(plugin, stream, &handle) != PF_Err_NONE || !handle) {
    return false;
  }
  void* data = nullptr;
  bool read = false;
  if (memory.AEGP_LockMemHandle(handle, &data) == PF_Err_NONE) {
    if (data) {
      *text = NarrowExpression(static_cast<const A_UTF16Char*>(data), kExpressionReadLimit);
      read = true;
    }
    memory.AEGP_UnlockMemHandle(handle);
  }
  // Freed whether or not the lock succeeded. Unlocking, by contrast, belongs only to a successful
  // lock.
  memory.AEGP_FreeMemHandle(handle);
  return read;
}

}  // namespace

std::string NarrowExpression(const A_UTF16Char* text, int limit) {
  std::string out;
  if (!text) return out;
  // The limit is tested before the unit is read, so with a limit of 4096 nothing past index 4095
  // is touched, even if no terminator has turned up.
  for (int i = 0; i < limit && text[i] != 0; ++i) {
    // One unit gives one character: "é" (233) becomes one question mark, and a character stored as
    // a surrogate pair becomes two.
    out.push_back(text[i] < 128 ? static_cast<char>(text[i]) : '?');
  }
  return out;
}

bool ExpressionIsBlank(const std::string& text) {
  // Empty text counts as blank too, since the search finds nothing in it.
  return text.find_first_not_of(kExpressionBlanks) == std::string::npos;
}

// The marker has to remain a literal part of kVanishingPointExpression. If one is changed without
// the other, expressions written by this effect are no longer recognised and stay in place when
// the link is turned off.
bool ExpressionIsOurs(const std::string& text) {
  return text.size() >= std::strlen(kExpressionMarker) &&
         text.find(kExpressionMarker) != std::string::npos;
}

std::string VanishingPointExpression(int32_t layerType) {
  const bool centred = layerType == AEGP_ObjectType_TEXT || layerType == AEGP_ObjectType_VECTOR;
  // The longer, centred offset gives 128 characters, which fits with room for the terminator.
  // snprintf would cut off a longer text, so check the size when editing the template.
  char buffer[256];
  // In a 1920 x 1080 composition the expression converts the point [960, 594] to layer space, then
  // adds [960, 540] for text and shape layers or [0, 0] for others.
  std::snprintf(buffer, sizeof(buffer), kVanishingPointExpression,
                centred ? kCentredLayerOffset : kPlainLayerOffset);
  return buffer;
}

void UpdateExpressionLinks(PF_InData* in_data, bool followsComp, AEGP_PluginID plugin) {
  if (plugin == 0 || !in_data || in_data->appl_id == kPremiereApplId) return;
  const SPBasicSuite* basic = in_data->pica_basicP;
  ScopedSuite<AEGP_PFInterfaceSuite1> pfInterface(basic, kAEGPPFInterfaceSuite,
                                                  kAEGPPFInterfaceSuiteVersion1);
  ScopedSuite<AEGP_StreamSuite6> streams(basic, kAEGPStreamSuite, kAEGPStreamSuiteVersion6);
  ScopedSuite<AEGP_EffectSuite5> effects(basic, kAEGPEffectSuite, kAEGPEffectSuiteVersion5);
  ScopedSuite<AEGP_MemorySuite1> memory(basic, kAEGPMemorySuite, kAEGPMemorySuiteVersion1);
  // All four suites are needed: to find the effect, reach its stream, dispose of the effect and
  // read the expression memory.
  if (!pfInterface || !streams || !effects || !memory) return;

  const AEGP_ObjectType layerType = LayerTypeOf(basic, *pfInterface.get(), in_data->effect_ref);

  // From a successful call on, this function owns the effect reference. The stream work is nested
  // in an if rather than returning early, so that the disposal at the end is reached.
  AEGP_EffectRefH effect = nullptr;
  if (pfInterface->AEGP_GetNewEffectForEffect(plugin, in_data->effect_ref, &effect) !=
          PF_Err_NONE ||
      !effect) {
    return;
  }
  AEGP_StreamRefH stream = nullptr;
  if (streams->AEGP_GetNewEffectStreamByIndex(
          plugin, effect, IndexOfParam(kParam3DVanishingPoint), &stream) == PF_Err_NONE &&
      stream) {
    std::string current;
    const bool readable = ReadExpression(*streams.get(), *memory.get(), plugin, stream, &current);
    const bool nonBlank = readable && !ExpressionIsBlank(current);
    const bool ours = readable && ExpressionIsOurs(current);

    // Following the composition writes the text whatever the stream held before; the two flags
    // above matter only for removal.
    if (followsComp) {
      const std::string text = VanishingPointExpression(layerType);
      // Widening character by character is enough because the template and offsets are plain
      // ASCII. The vector has no terminator of its own, so a zero is added for the host.
      std::vector<A_UTF16Char> wide(text.begin(), text.end());
      wide.push_back(0);
      // The expression is switched on only once the host has accepted the text.
      if (streams->AEGP_SetExpression(plugin, stream, wide.data()) == PF_Err_NONE) {
        streams->AEGP_SetExpressionState(plugin, stream, 1);
      }
    } else if (ours || !nonBlank) {
      // Only the effect's own expression, or one with nothing in it, is removed.
      const A_UTF16Char empty[1] = {0};
      streams->AEGP_SetExpression(plugin, stream, empty);
      streams->AEGP_SetExpressionState(plugin, stream, 0);
    }
    // The stream was obtained from the effect, so it is given back first.
    streams->AEGP_DisposeStream(stream);
  }
  effects->AEGP_DisposeEffect(effect);
}

}  // namespace lustrovia
