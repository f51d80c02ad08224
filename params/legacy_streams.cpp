// Legacy stream hiding through the project's stream flags.
#include "params/legacy_streams.h"

#include "host_interface/ae_suites.h"
#include "render/settings/param_ids.h"

namespace lustrovia {
namespace {

// A stream of the instance, disposed when the scope ends. Null when the host gives none.
class ScopedStream {
 public:
  // Keeps a reference to suites, not a copy, so the StreamSuites object must outlive this one; the
  // destructor still uses it.
  ScopedStream(const StreamSuites& suites, AEGP_EffectRefH effect, PF_ParamIndex index)
      : suites_(suites) {
    AEGP_StreamRefH stream = nullptr;
    if (suites_.stream->AEGP_GetNewEffectStreamByIndex(suites.plugin, effect, index, &stream) ==
        PF_Err_NONE) {
      // Stored only on success, so after a failed call stream_ stays null and the destructor has
      // nothing to dispose of.
      stream_ = stream;
    }
  }
  ~ScopedStream() {
    if (stream_) suites_.stream->AEGP_DisposeStream(stream_);
  }
  // A copy would hold the same reference and dispose of it a second time.
  ScopedStream(const ScopedStream&) = delete;
  ScopedStream& operator=(const ScopedStream&) = delete;

  AEGP_StreamRefH get() const { return stream_; }

 private:
  const StreamSuites& suites_;
  AEGP_StreamRefH stream_ = nullptr;
};

// The hidden state of a stream; false when its flags cannot be read.
bool ReadHidden(const StreamSuites& suites, AEGP_StreamRefH stream, bool* hidden) {
  // Hidden is one bit among the stream's flags. On failure the caller's variable is left as it
  // was, which is why callers set it to false beforehand.
  AEGP_DynStreamFlags flags = 0;
  if (suites.dynamicStream->AEGP_GetDynamicStreamFlags(stream, &flags) != PF_Err_NONE) {
    return false;
  }
  *hidden = (flags & AEGP_DynStreamFlag_HIDDEN) != 0;
  return true;
}

// The change is made as not undoable, so this housekeeping adds no step to the user's undo
// history.
void SetHidden(const StreamSuites& suites, AEGP_StreamRefH stream, bool hidden) {
  suites.dynamicStream->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN,
                                                  /*undoable=*/0, hidden ? 1 : 0);
}

}  // namespace

// A stream that is missing or whose flags cannot be read is reported as not hidden. For the
// marker, that makes HideLegacyStreams run its full pass.
bool IsStreamHidden(const StreamSuites& suites, AEGP_EffectRefH effect, PF_ParamIndex index) {
  ScopedStream stream(suites, effect, index);
  if (!stream.get()) return false;
  bool hidden = false;
  return ReadHidden(suites, stream.get(), &hidden) && hidden;
}

void SetStreamVisible(const StreamSuites& suites, AEGP_EffectRefH effect, PF_ParamIndex index,
                      bool visible) {
  ScopedStream stream(suites, effect, index);
  if (!stream.get()) return;
  bool hidden = false;
  // The two values have opposite senses, so being equal means the state is wrong. For example,
  // hidden true with visible true leads to SetHidden with false; hidden true with visible false
  // needs no call.
  if (ReadHidden(suites, stream.get(), &hidden) && hidden == visible) {
    SetHidden(suites, stream.get(), !visible);
  }
}

void HideLegacyStreams(PF_InData* in_data, AEGP_PluginID plugin) {
  if (plugin == 0 || !in_data) return;
  const SPBasicSuite* basic = in_data->pica_basicP;
  ScopedSuite<AEGP_PFInterfaceSuite1> pfInterface(basic, kAEGPPFInterfaceSuite,
                                                  kAEGPPFInterfaceSuiteVersion1);
  ScopedSuite<AEGP_StreamSuite6> streamSuite(basic, kAEGPStreamSuite, kAEGPStreamSuiteVersion6);
  ScopedSuite<AEGP_DynamicStreamSuite4> dynamicSuite(basic, kAEGPDynamicStreamSuite,
                                                     kAEGPDynamicStreamSuiteVersion4);
  ScopedSuite<AEGP_EffectSuite5> effectSuite(basic, kAEGPEffectSuite, kAEGPEffectSuiteVersion5);
  // Nothing has been obtained from the host's project yet, so leaving here needs no disposal.
  if (!pfInterface || !streamSuite || !dynamicSuite || !effectSuite) return;

  AEGP_EffectRefH effect = nullptr;
  if (pfInterface->AEGP_GetNewEffectForEffect(plugin, in_data->effect_ref, &effect) !=
          PF_Err_NONE ||
      !effect) {
    return;
  }
  // Borrows the suite pointers, so it is usable only while the ScopedSuite objects above are in
  // scope.
  const StreamSuites suites{streamSuite.get(), dynamicSuite.get(), plugin};
  const PF_ParamIndex marker = IndexOfParam(kLegacyMarkerParamId);
  const PF_ParamIndex boundary = IndexOfParam(kParamStyle);

  // The marker is hidden only after every other stream was set; together with the three
  // visible angle controls it tells whether this instance is already in order.
  const bool inOrder = IsStreamHidden(suites, effect, marker) &&
                       !IsStreamHidden(suites, effect, IndexOfParam(kParam3DSideLightAngle)) &&
                       !IsStreamHidden(suites, effect, IndexOfParam(kParamChromeLightAngle)) &&
                       !IsStreamHidden(suites, effect, IndexOfParam(kParamMetalLightAngle));
  if (!inOrder) {
    for (PF_ParamIndex i = 1; i < kParamCount; ++i) {
      // The marker is left for the call after the loop. Hiding it here would signal a finished
      // pass while later streams were still waiting.
      if (i == marker) continue;
      ScopedStream stream(suites, effect, i);
      if (!stream.get()) continue;
      // Indices from 1 up to just before Style are to be hidden; Style and everything after it are
      // to be shown. A stream that was hidden by mistake beyond Style is therefore brought back.
      const bool wantHidden = i < boundary;
      bool hidden = false;
      // Only streams whose state differs are written, and one whose flags cannot be read is left
      // alone.
      if (ReadHidden(suites, stream.get(), &hidden) && hidden != wantHidden) {
        SetHidden(suites, stream.get(), wantHidden);
      }
    }
    SetStreamVisible(suites, effect, marker, false);
  }
  // Each stream was released at the end of its own scope, so none is still held when the effect
  // goes.
  effectSuite->AEGP_DisposeEffect(effect);
}

}  // namespace lustrovia
