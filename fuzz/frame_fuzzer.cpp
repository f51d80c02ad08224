// The frame routine over small worlds of all three depths: arbitrary pixel values (not a
// number, infinities, negative and huge floats, every 8- and 16-bit pattern), slider settings
// inside and far outside the control ranges or not finite, colours, angles and choices in the
// forms the host delivers them, any time and downsampling, and any motion samples. A frame may fail
// only as out of memory or as a buffer too large; it must end, stay inside every buffer, write
// nothing beyond the output world's pixels, and give an output alpha inside [0, 1].
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "fuzz_input.h"
#include "render/frame/render_frame.h"
#include "render/settings/render_settings.h"

using lustrovia::RenderSettings;
using lustrovia::fuzz::AnyDouble;
using lustrovia::fuzz::AnyFloat;
using lustrovia::fuzz::AnyInt;

namespace {

constexpr uint8_t kPadByte = 0xA5;

// A host world with rows padBytes longer than its pixels, the padding filled with kPadByte.
struct HostWorld {
  std::vector<uint8_t> bytes;
  PF_EffectWorld def{};
  int32_t rowPixels = 0;

  HostWorld(int32_t width, int32_t height, int32_t pixelBytes, int32_t padBytes) {
    rowPixels = width * pixelBytes;
    def.width = width;
    def.height = height;
    def.rowbytes = rowPixels + padBytes;
    bytes.assign(static_cast<size_t>(def.rowbytes) * static_cast<size_t>(height) + 1, kPadByte);
    def.data = bytes.data();
  }
  uint8_t* Row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * def.rowbytes; }
  bool PaddingIntact() const {
    for (int32_t y = 0; y < def.height; ++y)
      for (int32_t i = rowPixels; i < def.rowbytes; ++i)
        if (bytes[static_cast<size_t>(y) * def.rowbytes + i] != kPadByte) return false;
    return bytes.back() == kPadByte;
  }
};

// One host pixel of the depth from the fuzzer's bytes.
void FillPixel(FuzzedDataProvider& in, int depth, uint8_t* p) {
  switch (depth) {
    case 0:
      for (int c = 0; c < 4; ++c) p[c] = in.ConsumeIntegral<uint8_t>();
      break;
    case 1:
      for (int c = 0; c < 4; ++c) {
        // Mostly inside 0..32768, sometimes any 16-bit pattern.
        const uint16_t v = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 32768)
                                            : in.ConsumeIntegral<uint16_t>();
        std::memcpy(p + 2 * c, &v, 2);
      }
      break;
    default:
      for (int c = 0; c < 4; ++c) {
        const float v = AnyFloat(in, -0.5f, 1.5f);
        std::memcpy(p + 4 * c, &v, 4);
      }
      break;
  }
}

// The look fields as a damaged project can leave them: a slider can hold any number (far
// outside its range, infinite, not a number), while colours, angles and choices arrive through
// the host's own types (bytes, 16.16 fixed point, popup indices) and keep their form.
void FillLook(FuzzedDataProvider& in, RenderSettings& s) {
  float* const sliders[] = {
      &s.Frost,     &s.Bloom, &s.Speed,       &s.LightPosition, &s.Fringe,         &s.BevelWidth,
      &s.Grain,     &s.Pulse, &s.Variation,   &s.Ripple,        &s.BevelSharpness, &s.Shoulder,
      &s.Intensity, &s.Seed,  &s.LoopSeconds, &s.Depth,         &s.Perspective,    &s.SideLight,
      &s.Rim};
  const uint32_t mask = in.ConsumeIntegral<uint32_t>();
  for (size_t i = 0; i < sizeof(sliders) / sizeof(sliders[0]); ++i) {
    const float v = *sliders[i];
    if (mask & (1u << i)) *sliders[i] = AnyFloat(in, -2.0f * v - 1.0f, 3.0f * v + 1.0f);
  }
  if (mask & (1u << 20)) {
    for (float& c : s.GlassColor)
      c = static_cast<float>(in.ConsumeIntegral<uint8_t>()) * 0.003921569f;
    for (float& c : s.LightColor)
      c = static_cast<float>(in.ConsumeIntegral<uint8_t>()) * 0.003921569f;
  }
  if (mask & (1u << 21)) {
    s.LightAngle = static_cast<float>(in.ConsumeIntegral<int32_t>()) * (-1.0f / 65536.0f);
    s.SideLightAngle = static_cast<float>(in.ConsumeIntegral<int32_t>()) * (-1.0f / 65536.0f);
  }
  s.Renderer = in.ConsumeBool() ? lustrovia::StyleRenderer::kMetal
                                : lustrovia::StyleRenderer::kChrome;
  s.ShapeSource = in.ConsumeIntegralInRange<int32_t>(0, 2);
  s.LeftToRight = in.ConsumeBool() ? 1 : 0;
  s.LightColorAuto = in.ConsumeBool();
  s.ThreeD = in.ConsumeBool();
}

// With LUSTROVIA_FUZZ_DESCRIBE set, every input's decoded frame is printed, so that a finding
// can be turned into a regression test.
void Describe(const RenderSettings& s, int depth, int32_t w, int32_t h, int32_t outW,
              int32_t outH) {
  std::fprintf(stderr,
               "depth %d input %dx%d output %dx%d Renderer %d Frost %g Glass %g %g %g Auto %d "
               "Light %g %g %g Bloom %g Speed %g ShapeSource %d LightAngle %g LightPosition %g "
               "BandWidth %g Fringe %g BloomSize %g BevelWidth %g Grain %g Pulse %g Variation %g "
               "Ripple %g LeftToRight %d BevelSharpness %g Shoulder %g Intensity %g Seed %g "
               "Loop %g ThreeD %d Depth %g Perspective %g SideLight %g Rim %g SideLightAngle %g "
               "Time %g Downsample %g InputRect %d %d BaseMargin %d Centred %d VP %g %g "
               "Track %d\n",
               depth, w, h, outW, outH, static_cast<int>(s.Renderer), s.Frost, s.GlassColor[0], s.GlassColor[1],
               s.GlassColor[2], s.LightColorAuto, s.LightColor[0], s.LightColor[1], s.LightColor[2],
               s.Bloom, s.Speed, s.ShapeSource, s.LightAngle, s.LightPosition, s.BandWidth,
               s.Fringe, s.BloomSize, s.BevelWidth, s.Grain, s.Pulse, s.Variation, s.Ripple,
               s.LeftToRight, s.BevelSharpness, s.Shoulder, s.Intensity, s.Seed, s.LoopSeconds,
               s.ThreeD, s.Depth, s.Perspective, s.SideLight, s.Rim, s.SideLightAngle,
               s.TimeSeconds, s.Downsample, s.InputRect[0], s.InputRect[1], s.BaseMargin,
               s.VanishingPointCentred, s.VanishingPoint[0], s.VanishingPoint[1],
               s.SpeedTrack ? s.SpeedTrack->Kind : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const lustrovia::fuzz::LimitedMemory limited;
  FuzzedDataProvider in(data, size);
  const int depth = in.ConsumeIntegralInRange<int>(0, 2);
  static const int32_t kPixelBytes[] = {4, 8, 16};
  const int32_t pixelBytes = kPixelBytes[depth];

  RenderSettings s = in.ConsumeBool() ? lustrovia::MetalDefaults() : lustrovia::ChromeDefaults();
  FillLook(in, s);

  // Geometry as pre-render fills it, kept to small worlds: the input at some offset in the layer,
  // a bloom margin of up to 48 pixels, the output wherever the host asks.
  // Time and downsampling come from the host's integers: any time over any scale (0 gives
  // time 0), a rational downsample factor of at most 1 (a zero denominator counts as 1).
  const int32_t time = AnyInt(in, -3000, 3000);
  const uint32_t scale = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 100)
                                          : in.ConsumeIntegral<uint32_t>();
  s.TimeSeconds = scale == 0 ? 0.0 : static_cast<double>(time) / scale;
  const uint32_t den = in.ConsumeBool() ? 1 : in.ConsumeIntegralInRange<uint32_t>(0, 8);
  const uint32_t num = in.ConsumeIntegralInRange<uint32_t>(0, std::max<uint32_t>(den, 1));
  s.Downsample = static_cast<float>(den == 0 ? 1.0 : static_cast<double>(num) / den);
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(0, 24);
  const int32_t height = in.ConsumeIntegralInRange<int32_t>(0, 24);
  const int32_t inLeft = in.ConsumeIntegralInRange<int32_t>(-40, 40);
  const int32_t inTop = in.ConsumeIntegralInRange<int32_t>(-40, 40);
  s.InputRect[0] = inLeft;
  s.InputRect[1] = inTop;
  s.InputRect[2] = inLeft + width;
  s.InputRect[3] = inTop + height;
  s.BaseMargin = in.ConsumeIntegralInRange<int32_t>(0, 48);
  s.Margin = s.BaseMargin;
  s.VanishingPointCentred = in.ConsumeBool();
  // A point control in 16.16 fixed point, less the source origin.
  s.VanishingPoint[0] = static_cast<float>(in.ConsumeIntegral<int32_t>() / 65536.0 -
                                           in.ConsumeIntegralInRange<int32_t>(-64, 64));
  s.VanishingPoint[1] = static_cast<float>(in.ConsumeIntegral<int32_t>() / 65536.0 -
                                           in.ConsumeIntegralInRange<int32_t>(-64, 64));

  // A motion track sampled over [0, now], with any sample values.
  std::vector<float> speeds, pulses, loops;
  if (in.ConsumeBool()) {
    const int32_t n = in.ConsumeIntegralInRange<int32_t>(2, 40);
    for (int32_t i = 0; i < n; ++i) {
      speeds.push_back(std::max(AnyFloat(in, 0.0f, 4.0f), 0.0f));
      pulses.push_back(in.ConsumeBool() ? 1.0f : 0.0f);
      loops.push_back(AnyFloat(in, 0.0f, 8.0f));
    }
    lustrovia::SpeedTrackData& t = s.SpeedTrackRecord;
    t.Kind = in.ConsumeIntegralInRange<int32_t>(1, 2);
    t.SampleCount = n;
    // The sampling step doubles from 0.1 s; its sign follows the time's.
    const double sign = in.ConsumeBool() ? 1.0 : -1.0;
    t.Step = sign * 0.1 * static_cast<double>(1u << in.ConsumeIntegralInRange<int>(0, 12));
    t.LastStep = t.Step * in.ConsumeProbability<double>();
    t.PulseOnIntegral = sign * 500.0 * in.ConsumeProbability<double>();
    t.Speeds = speeds.data();
    t.PulseOn = pulses.data();
    t.Loops = loops.data();
    s.SpeedTrack = &t;
  }

  HostWorld input(width, height, pixelBytes, in.ConsumeIntegralInRange<int32_t>(0, 2) * pixelBytes);
  // A pattern of up to 64 pixels repeated over the world keeps inputs short.
  std::vector<uint8_t> pattern;
  const int32_t patternPixels = in.ConsumeIntegralInRange<int32_t>(1, 64);
  for (int32_t i = 0; i < patternPixels; ++i) {
    uint8_t p[16];
    FillPixel(in, depth, p);
    pattern.insert(pattern.end(), p, p + pixelBytes);
  }
  for (int32_t y = 0, k = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x, ++k)
      std::memcpy(input.Row(y) + static_cast<size_t>(x) * pixelBytes,
                  pattern.data() + static_cast<size_t>(k % patternPixels) * pixelBytes, pixelBytes);

  const int32_t outW = in.ConsumeIntegralInRange<int32_t>(0, 96);
  const int32_t outH = in.ConsumeIntegralInRange<int32_t>(0, 96);
  const int32_t outLeft = inLeft - in.ConsumeIntegralInRange<int32_t>(-8, 56);
  const int32_t outTop = inTop - in.ConsumeIntegralInRange<int32_t>(-8, 56);
  s.OutputRect[0] = outLeft;
  s.OutputRect[1] = outTop;
  s.OutputRect[2] = outLeft + outW;
  s.OutputRect[3] = outTop + outH;
  HostWorld output(outW, outH, pixelBytes, in.ConsumeIntegralInRange<int32_t>(0, 3) * pixelBytes);

  if (std::getenv("LUSTROVIA_FUZZ_DESCRIBE")) Describe(s, depth, width, height, outW, outH);
  try {
    switch (depth) {
      case 0:
        lustrovia::RenderFrame8(s, &input.def, &output.def, outLeft, outTop, nullptr);
        break;
      case 1:
        lustrovia::RenderFrame16(s, &input.def, &output.def, outLeft, outTop, nullptr);
        break;
      default:
        lustrovia::RenderFrameFloat(s, &input.def, &output.def, outLeft, outTop, nullptr);
        break;
    }
  } catch (const std::bad_alloc&) {
    return 0;  // out of memory: PF_Err_OUT_OF_MEMORY
  } catch (const std::length_error&) {
    return 0;  // a buffer too large to exist: PF_Err_INTERNAL_STRUCT_DAMAGED
  }

  if (!output.PaddingIntact()) __builtin_trap();  // written beyond the output's pixels
  if (depth == 2) {
    for (int32_t y = 0; y < outH; ++y) {
      for (int32_t x = 0; x < outW; ++x) {
        float a;
        std::memcpy(&a, output.Row(y) + static_cast<size_t>(x) * 16, 4);
        if (!(a >= 0.0f && a <= 1.0f)) __builtin_trap();  // alpha is straight and in range
      }
    }
  }
  return 0;
}
