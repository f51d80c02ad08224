// The record through which a style renderer hands its light to the 3D extrusion: the soft
// environment, the wall tints and edge colours, the grain, the alpha ramp whose slope gives the
// walls their normals, and a coarse grid of light-band brightness. The pipeline creates it with
// the values below only when the 3D look runs; the renderer fills every field on its calling
// thread after its row jobs but the ramp's plane, for which it leaves the scale and sigma its
// shape maps made the ramp with: the pipeline makes the plane again from the shape's alpha
// after the bloom (the same values), so that it is not held beside the bloom's buffers. The
// extrusion preparation and final pass only read the record.
#pragma once

#include <cstdint>

#include "render/core/color_ramp.h"
#include "render/core/float_image.h"

namespace lustrovia {

struct ExtrusionExchange {
  ColorRamp envRamp;             // the style's soft environment ramp (empty table as created)
  Rgb baseTint{0, 0, 0};         // base colour of the side walls, linear
  Rgb coolEdge{0, 0, 0};         // colour of the wall side facing away from the light
  Rgb warmEdge{0, 0, 0};         // colour of the wall side facing the light
  Rgb lightColor{0, 0, 0};       // colour of the light
  Rgb envTint{0, 0, 0};          // tint on the base of the wall shade
  float fringe = 0.0f;           // strength of the band and edge colours, 0..1
  float faceBlur = 0.0f;         // 0..1: widens the blur of the face-colour grid
  float grainAmount = 0.0f;      // strength of the brushed grain on the walls
  float grainCell = 1.0f;        // grain cell size in pixels
  bool rampFromAlpha = false;    // the renderer asks for alphaRamp, made with these two:
  float rampAlphaScale = 1.0f;   // the shape maps' alpha scale
  float rampEdgeSigma = 0.0f;    // and edge sigma
  FloatPlane alphaRamp;          // W x H blurred alpha ramp (made by the pipeline after the bloom)
  FloatPlane bandGrid;           // bandGridHeight rows of bandGridWidth light-band brightness
  int32_t bandGridWidth = 0;     // columns of bandGrid
  int32_t bandGridHeight = 0;    // rows of bandGrid
  float bandGridInvCell = 1.0f;  // grid cells per pixel
  float bandGridOriginX = 0.0f;  // working-image x of grid column 0
  float bandGridOriginY = 0.0f;  // working-image y of grid row 0
};

// The renderer's request for the alpha ramp: the scale and sigma its shape maps made it with.
inline void AskForAlphaRamp(ExtrusionExchange& exchange, float alphaScale, float edgeSigma) {
  exchange.rampFromAlpha = true;
  exchange.rampAlphaScale = alphaScale;
  exchange.rampEdgeSigma = edgeSigma;
}

}  // namespace lustrovia
