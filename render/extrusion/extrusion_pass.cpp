#include "render/extrusion/extrusion_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/core/bloom_composite.h"
#include "render/core/color_ramp.h"
#include "render/core/distance_transform.h"
#include "render/look/light_bands.h"
#include "render/look/surface_terms.h"
#include "render/settings/render_settings.h"

namespace lustrovia {

namespace {

// Tints of the wall on either side of the light band: cool before it, warm after it.
constexpr float kWallCoolTint[3] = {0.72f, 0.92f, 1.25f};
constexpr float kWallWarmTint[3] = {1.24f, 0.84f, 0.82f};
constexpr float kBandRiseRate = 3.3333333f;  // falloff in front of the band
constexpr float kBandFallRate = 1.8181818f;  // falloff behind it
// The solid level sits just below the largest coverage; a step of coverage counts as wall
// only above this much.
constexpr float kSolidMargin = 0.001953125f;  // 2^-9
constexpr float kStepMargin = 0.00390625f;    // 2^-8
// The march: farther than 2.5 pixels from the shape it jumps by the distance less 2.2
// pixels; near the shape it walks in half-pixel steps. Pushes of 0.1 pixel or less draw
// nothing.
constexpr float kNearShape2 = 6.25f;
constexpr float kJumpSlack = 2.2f;
constexpr float kWalkStep = 0.5f;
constexpr float kReachSlack = 2.5f;
constexpr float kMinimumPush = 0.1f;
constexpr float kDegrees = 0.017453294f;

// Bilinear read of a grid plane at (gx, gy), both already clamped to the grid.
struct GridTap {
  size_t i00, i10, i01, i11;
  float w00, w10, w01, w11;
  float Read(const float* v) const {
    return v[i00] * w00 + v[i10] * w10 + v[i01] * w01 + v[i11] * w11;
  }
};

GridTap MakeTap(float gx, float gy, int32_t gridWidth, int32_t gridHeight) {
  const int32_t x0 = static_cast<int32_t>(gx);
  const int32_t y0 = static_cast<int32_t>(gy);
  const int32_t x1 = std::min(x0 + 1, gridWidth - 1);
  const int32_t y1 = std::min(y0 + 1, gridHeight - 1);
  const float fx = gx - static_cast<float>(x0);
  const float fy = gy - static_cast<float>(y0);
  GridTap t;
  t.i00 = static_cast<size_t>(y0) * gridWidth + x0;
  t.i10 = static_cast<size_t>(y0) * gridWidth + x1;
  t.i01 = static_cast<size_t>(y1) * gridWidth + x0;
  t.i11 = static_cast<size_t>(y1) * gridWidth + x1;
  t.w00 = (1.0f - fx) * (1.0f - fy);
  t.w10 = fx * (1.0f - fy);
  t.w01 = (1.0f - fx) * fy;
  t.w11 = fx * fy;
  return t;
}

struct PassParams {
  const float* coverage;  // width x height
  const float* distance;  // outW x outH, squared distance to covered output pixels
  const float* front;     // RGBA, width x height; null when it is already placed in output
  float* output;          // RGBA, outW x outH
  const ExtrusionState* state;
  const ExtrusionExchange* exchange;
  int32_t width, height, left, top, outW, outH;
  float solid;
  float sinA, cosA, sinS, cosS;
  bool sideTurned;
  float side, rim, bandPos, reach, reachBack;
  float originX, originY;
  bool hasNormals;   // the alpha ramp covers the working image and is at least 4 x 4
  bool hasFaceGrid;  // the face grid has at least 2 x 2 filled cells
  bool hasBandGrid;  // the band grid holds its rows x columns
  bool applyGrain;
};

float CoverageAt(const PassParams& p, float sx, float sy) {
  const float px = sx - 0.5f;
  const float py = sy - 0.5f;
  const float fx0 = std::floor(px);
  const float fy0 = std::floor(py);
  if (fx0 < 0.0f || fy0 < 0.0f || fx0 + 1.0f >= static_cast<float>(p.width) ||
      fy0 + 1.0f >= static_cast<float>(p.height)) {
    return 0.0f;
  }
  const int32_t x0 = static_cast<int32_t>(fx0);
  const int32_t y0 = static_cast<int32_t>(fy0);
  const float fx = px - fx0;
  const float fy = py - fy0;
  const float* row0 = p.coverage + static_cast<size_t>(y0) * p.width + x0;
  const float* row1 = row0 + p.width;
  return row0[0] * ((1.0f - fx) * (1.0f - fy)) + row0[1] * (fx * (1.0f - fy)) +
         row1[0] * ((1.0f - fx) * fy) + row1[1] * (fx * fy);
}

// Outward edge normal at (x, y) from the slope of the alpha ramp; u where the ramp is flat.
void EdgeNormal(const PassParams& p, float x, float y, float ux, float uy, float& nx, float& ny) {
  nx = ux;
  ny = uy;
  if (!p.hasNormals) return;
  const int32_t w = p.width;
  const int32_t x0 = std::clamp(static_cast<int32_t>(std::floor(x - 0.5f)), 1, w - 3);
  const int32_t y0 = std::clamp(static_cast<int32_t>(std::floor(y - 0.5f)), 1, p.height - 3);
  const float fx = std::clamp(x - 0.5f - static_cast<float>(x0), 0.0f, 1.0f);
  const float fy = std::clamp(y - 0.5f - static_cast<float>(y0), 0.0f, 1.0f);
  const float* h = p.exchange->alphaRamp.data();
  float gx[4], gy[4];
  for (int k = 0; k < 4; ++k) {
    const size_t i = static_cast<size_t>(y0 + k / 2) * w + (x0 + k % 2);
    gx[k] = h[i - 1] - h[i + 1];
    gy[k] = h[i - w] - h[i + w];
  }
  const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy);
  const float w01 = (1.0f - fx) * fy, w11 = fx * fy;
  const float sx = gx[0] * w00 + gx[1] * w10 + gx[2] * w01 + gx[3] * w11;
  const float sy = gy[0] * w00 + gy[1] * w10 + gy[2] * w01 + gy[3] * w11;
  const float len = std::sqrt(sx * sx + sy * sy);
  if (len >= 1e-5f) {
    nx = sx / len;
    ny = sy / len;
  }
}

// Average front-face colour near (x, y) from the blurred face grid.
void FaceColour(const PassParams& p, float x, float y, float G[3]) {
  G[0] = G[1] = G[2] = 0.0f;
  if (!p.hasFaceGrid) return;
  const FaceGrid& grid = p.state->faceGrid;
  const float gx =
      std::clamp(grid.invCellSize * x - 0.5f, 0.0f, static_cast<float>(grid.gridWidth) - 1.001f);
  const float gy =
      std::clamp(grid.invCellSize * y - 0.5f, 0.0f, static_cast<float>(grid.gridHeight) - 1.001f);
  const GridTap tap = MakeTap(gx, gy, grid.gridWidth, grid.gridHeight);
  const float w = std::max(tap.Read(grid.weight.data()), 1e-4f);
  G[0] = tap.Read(grid.red.data()) / w;
  G[1] = tap.Read(grid.green.data()) / w;
  G[2] = tap.Read(grid.blue.data()) / w;
}

float BandBrightness(const PassParams& p, float x, float y) {
  if (!p.hasBandGrid) return 0.0f;
  const ExtrusionExchange& e = *p.exchange;
  const float gx = std::clamp((x - e.bandGridOriginX) * e.bandGridInvCell, 0.0f,
                              std::max(static_cast<float>(e.bandGridWidth) - 1.001f, 0.0f));
  const float gy = std::clamp((y - e.bandGridOriginY) * e.bandGridInvCell, 0.0f,
                              std::max(static_cast<float>(e.bandGridHeight) - 1.001f, 0.0f));
  return MakeTap(gx, gy, e.bandGridWidth, e.bandGridHeight).Read(e.bandGrid.data());
}

// Linear colour of the side wall at s = (x, y), reached after marching k of len along u.
void WallShade(const PassParams& p, float x, float y, float k, float len, float ux, float uy,
               float shade[3]) {
  const ExtrusionState& state = *p.state;
  const ExtrusionExchange& e = *p.exchange;
  const float depth = std::clamp(k / len, 0.0f, 1.0f);

  float nx, ny;
  EdgeNormal(p, x, y, ux, uy, nx, ny);
  const float facing = std::max(nx * ux + ny * uy, 0.15f);

  // Where the point sits across the light band of its text line.
  const int32_t r = std::clamp(static_cast<int32_t>(y), 0, p.height - 1);
  const float D = ((y - state.lines.rowTop[r]) * state.lines.rowInvHeight[r] - 0.5f) * p.cosA +
                  (x - state.centreX) * p.sinA / state.scale + 0.5f;

  float G[3];
  FaceColour(p, x, y, G);

  const float sc = p.sideTurned ? nx * p.sinS + ny * p.cosS : ny;
  const float cool = std::max(-sc, 0.0f);
  const float warm = std::max(sc, 0.0f);

  const Rgb E = RampLookup(e.envRamp, 0.42f * std::clamp(D, -0.2f, 1.2f) + 0.12f);
  const float f = e.fringe;
  const float coolW = cool * cool * 0.6f * f;
  const float warmW = warm * warm * 0.11f * f;

  const float Db = D - p.bandPos;
  const float* tint;
  float b;
  if (Db < 0.0f) {
    b = std::exp(kBandRiseRate * Db);
    tint = kWallCoolTint;
  } else {
    b = std::exp(-kBandFallRate * Db);
    tint = kWallWarmTint;
  }
  const float t = std::clamp(1.1111112f * Db, 0.0f, 1.0f);
  const float bandFade = 1.0f - (0.75f - 0.5f * t) * t * t;
  const float depthFade = 1.0f - depth * depth * (1.5f - depth);

  const float P = BandBrightness(p, x, y);
  const float near = std::exp(-3.3333333f * depth) * P;
  const float far = std::exp(-2.2222223f * depth) * (0.07f - 0.0525f * warm);
  const float front = facing * k / p.reach;
  const float rimFront = std::exp(-(front * front)) * (1.2f * P + 1.0f) * p.rim;
  const float back = (len - k) * facing / p.reachBack;
  const float rimBack = std::exp(-(back * back)) * p.side;

  for (int c = 0; c < 3; ++c) {
    float B =
        (coolW * e.coolEdge[c] + warmW * e.warmEdge[c] + 0.05f * E[c] + 1.9f * e.baseTint[c]) *
        e.envTint[c];
    B = B * ((tint[c] - 1.0f) * f * b + 1.0f);
    B = B * bandFade;
    B = B * depthFade;
    const float L = e.lightColor[c];
    shade[c] = (near * (0.16f * G[c] + 0.05f * L) + far * G[c] + B) * p.side +
               (0.75f * L + 0.5f * G[c]) * rimFront + rimBack * 0.05f * L;
  }
}

// The wall gathered behind one pixel: its coverage and its shoulder-encoded colour.
struct WallGather {
  float alpha = 0.0f;
  float colour[3] = {0.0f, 0.0f, 0.0f};
};

// Marches from (x, y) away from the vanishing point along u for len pixels, gathering every rise
// in coverage above c0 as wall.
WallGather MarchWall(const PassParams& p, float x, float y, float c0, float len, float ux,
                     float uy) {
  WallGather wall;
  float k = 0.0f;
  float best = c0;
  float sx = x, sy = y;
  for (;;) {
    const float marched = k;
    if (sy < static_cast<float>(-p.top)) break;
    const int32_t ox = p.left + static_cast<int32_t>(sx);
    const int32_t oy = p.top + static_cast<int32_t>(sy);
    if (ox >= p.outW || oy >= p.outH) break;
    const float d2 = p.distance[static_cast<size_t>(oy) * p.outW + ox];
    if (d2 > kNearShape2) {
      k = k + std::sqrt(d2) - kJumpSlack;
      if (k > len) break;
    } else {
      const float v = CoverageAt(p, sx, sy);
      if (v > best + kStepMargin) {
        float shade[3];
        WallShade(p, sx, sy, k, len, ux, uy, shade);
        const float dv = v - best;
        wall.alpha += dv;
        for (int c = 0; c < 3; ++c) wall.colour[c] += dv * ShoulderEncode(shade[c]);
        if (v >= p.solid) break;
        best = v;
      }
      if (k >= len) break;
      k = std::min(k + kWalkStep, len);
    }
    // Every step moves on; only a march millions of pixels long could round to a standstill.
    if (!(k > marched)) break;
    sx = x - k * ux;
    sy = y - k * uy;
    if (sx < static_cast<float>(-p.left)) break;
  }
  return wall;
}

void ExtrusionRow(const PassParams& p, int32_t j) {
  const ExtrusionState& state = *p.state;
  float* out = p.output + static_cast<size_t>(j) * p.outW * 4;
  const int32_t wy = j - p.top;
  const float y = static_cast<float>(wy) + 0.5f;
  const bool rowInside = wy >= 0 && wy < p.height;

  for (int32_t i = 0; i < p.outW; ++i, out += 4) {
    const int32_t wx = i - p.left;
    const float x = static_cast<float>(wx) + 0.5f;
    float c0 = 0.0f;
    float front[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (rowInside && wx >= 0 && wx < p.width) {
      const size_t w = static_cast<size_t>(wy) * p.width + wx;
      c0 = p.coverage[w];
      if (p.front) {
        for (int c = 0; c < 4; ++c) front[c] = p.front[w * 4 + c];
      }
    }
    // A front placed in output already is the pixel itself (zero outside the working image).
    if (p.front) {
      for (int c = 0; c < 4; ++c) out[c] = front[c];
    } else {
      for (int c = 0; c < 4; ++c) front[c] = out[c];
    }
    if (c0 >= p.solid) continue;

    const ExtrusionVector d = ExtrusionOffset(state.frame, x, y);
    const float len = std::sqrt(d.dx * d.dx + d.dy * d.dy);
    const float reach = len + kReachSlack;
    // A push that is not a finite length (a damaged Depth or Perspective) draws no wall: the
    // march would otherwise step to positions that are not numbers.
    if (!(len > kMinimumPush) || !std::isfinite(len) ||
        p.distance[static_cast<size_t>(j) * p.outW + i] > reach * reach) {
      continue;
    }
    WallGather wall = MarchWall(p, x, y, c0, len, d.dx / len, d.dy / len);
    if (!(wall.alpha > 0.0f)) continue;
    if (p.applyGrain) {
      const float g = WallGrainFactor(p.exchange->grainAmount, p.exchange->grainCell, p.originX,
                                      p.originY, wx, wy);
      for (float& a : wall.colour) a *= g;
    }
    // The wall shows through what the front leaves uncovered.
    const float m = c0 >= 1.0f ? 0.0f : (1.0f - front[3]) / (1.0f - c0);
    const float alpha = std::min(front[3] + m * wall.alpha, 1.0f);
    for (int c = 0; c < 3; ++c) out[c] = std::min(front[c] + m * wall.colour[c], alpha);
    out[3] = alpha;
  }
}

struct CoverageRows {
  const FloatImage* source;
  const FloatPlane* opacity;
  FloatPlane* coverage;
};

void CoverageRow(const CoverageRows& p, int32_t y) {
  const float* source = p.source->Row(y);
  const float* opacity = p.opacity->Row(y);
  float* coverage = p.coverage->Row(y);
  for (int32_t x = 0; x < p.coverage->width; ++x) {
    coverage[x] = source[static_cast<size_t>(x) * 4 + 3] * opacity[x];
  }
}

}  // namespace

float WallGrainFactor(float grainAmount, float grainCell, float originX, float originY, int32_t wx,
                      int32_t wy) {
  const int32_t cx = GrainCellAt(static_cast<float>(wx) + originX, grainCell);
  const GrainRow row = GrainRowAt(GrainCellAt(static_cast<float>(wy) + originY, grainCell));
  // The walls ease the streak as (3 - 2f) f f and scale the speckle by 2.2 at once, which
  // rounds apart from the Styles' grain.
  const GrainStreak streak = GrainStreakAt(row, cx, kStreakUnitWalls);
  const float fr = streak.fraction;
  const float s = (3.0f - 2.0f * fr) * fr * fr;
  const float y0 = streak.start;
  const float r = static_cast<float>(GrainSpeckleHash(row, cx)) * 1.9669537e-7f;
  return 1.0f + grainAmount * (1.1f * (2.0f * (y0 + s * (streak.end - y0)) - 1.0f) + r - 1.65f);
}

FloatPlane FrontCoverage(const FloatImage& source, const ShapeOpacity& opacity,
                         const RowRunner& runner) {
  if (!opacity.plane.Holds(source.width, source.height)) return FloatPlane();
  FloatPlane coverage = FloatPlane::Unfilled(source.width, source.height);
  RunJobs(runner, source.height, CoverageRows{&source, &opacity.plane, &coverage},
          &CoverageRow);
  return coverage;
}

namespace {

// The pass of ExtrusionPass, with the front's pixels at front, or placed in output (null).
void WallsBehindFront(const ExtrusionState& state, const RenderSettings& settings,
                      const FrameGeometry& geometry, const FloatPlane& coverage,
                      const float* front, const ExtrusionExchange& exchange, int32_t width,
                      int32_t height, FloatImage& output, int32_t left, int32_t top, int32_t outW,
                      int32_t outH, const RowRunner& runner) {
  const size_t n =
      static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  if (width < 1 || height < 1 || left < 0 || top < 0 || outW < width + left ||
      outH < height + top || output.width != outW || output.height != outH ||
      !coverage.Holds(width, height) ||
      state.lines.rowTop.size() != static_cast<size_t>(height) ||
      state.lines.rowInvHeight.size() != static_cast<size_t>(height)) {
    return;
  }

  // The level at which the front's coverage counts as solid.
  float maxCoverage = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float c = coverage.data()[i];
    maxCoverage = i == 0 ? c : std::max(maxCoverage, c);
  }
  const float solid = maxCoverage - kSolidMargin;

  // Squared distance of every output pixel to the nearest covered one.
  FloatPlane distance(outW, outH, kNoSeed);
  for (int32_t y = 0; y < height; ++y) {
    const float* c = coverage.Row(y);
    float* d = distance.Row(y + top) + left;
    for (int32_t x = 0; x < width; ++x) {
      if (c[x] > 0.0f) d[x] = 0.0f;
    }
  }
  SquaredDistanceTransform(distance, outW, outH, runner);

  const float a = settings.SideLightAngle != 0.0f ? settings.LightAngle + settings.SideLightAngle
                                                  : settings.LightAngle;
  const FaceGrid& grid = state.faceGrid;
  const size_t cells = static_cast<size_t>(std::max(grid.gridWidth, 0)) *
                       static_cast<size_t>(std::max(grid.gridHeight, 0));
  const size_t bandCells = static_cast<size_t>(std::max(exchange.bandGridWidth, 0)) *
                           static_cast<size_t>(std::max(exchange.bandGridHeight, 0));

  PassParams p{};
  p.coverage = coverage.data();
  p.distance = distance.data();
  p.front = front;
  p.output = output.data();
  p.state = &state;
  p.exchange = &exchange;
  p.width = width;
  p.height = height;
  p.left = left;
  p.top = top;
  p.outW = outW;
  p.outH = outH;
  p.solid = solid;
  p.sinA = std::sin(a * kDegrees);
  p.cosA = std::cos(a * kDegrees);
  p.sinS = std::sin(settings.SideLightAngle * kDegrees);
  p.cosS = std::cos(settings.SideLightAngle * kDegrees);
  p.sideTurned = settings.SideLightAngle != 0.0f;
  p.side = std::max(settings.SideLight, 0.0f);
  p.rim = std::max(settings.Rim, 0.0f);
  p.bandPos = settings.LightPosition * 0.01f;
  p.reach = std::max(0.6f * geometry.resolutionScale, 0.0055f * state.scale);
  p.reachBack = 1.6f * p.reach;
  p.originX = geometry.originX;
  p.originY = geometry.originY;
  p.hasNormals = width >= 4 && height >= 4 && exchange.alphaRamp.width == width &&
                 exchange.alphaRamp.height == height && exchange.alphaRamp.size() == n;
  p.hasFaceGrid = grid.gridWidth >= 2 && grid.gridHeight >= 2 && grid.red.size() == cells &&
                  grid.green.size() == cells && grid.blue.size() == cells &&
                  grid.weight.size() == cells;
  p.hasBandGrid = bandCells > 0 && exchange.bandGrid.size() >= bandCells;
  p.applyGrain = exchange.grainAmount > 0.0f && exchange.grainCell > 0.0f;
  RunJobs(runner, outH, p, &ExtrusionRow);
}

}  // namespace

void ExtrusionPass(const ExtrusionState& state, const RenderSettings& settings,
                   const FrameGeometry& geometry, const FloatPlane& coverage,
                   const FloatImage& front, const ExtrusionExchange& exchange, int32_t width,
                   int32_t height, FloatImage& output, int32_t left, int32_t top, int32_t outW,
                   int32_t outH, const RowRunner& runner) {
  if (front.width != width || front.height != height) return;
  WallsBehindFront(state, settings, geometry, coverage, front.data(), exchange, width, height,
                   output, left, top, outW, outH, runner);
}

void ExtrusionPassOverPlacedFront(const ExtrusionState& state, const RenderSettings& settings,
                                  const FrameGeometry& geometry, const FloatPlane& coverage,
                                  const ExtrusionExchange& exchange, int32_t width, int32_t height,
                                  FloatImage& output, int32_t left, int32_t top, int32_t outW,
                                  int32_t outH, const RowRunner& runner) {
  WallsBehindFront(state, settings, geometry, coverage, nullptr, exchange, width, height, output,
                   left, top, outW, outH, runner);
}

}  // namespace lustrovia
