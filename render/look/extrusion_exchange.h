// The record through which a style renderer hands its light to the 3D extrusion: the soft
// environment, the wall tints and edge colours, the grain, the alpha ramp whose slope gives the
// walls their normals, and a coarse grid of light-band brightness. The pipeline creates it with
// the values below only when the 3D look runs; the renderer fills every field on its calling
// thread after its row jobs; the extrusion preparation and final pass only read it.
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
  FloatPlane alphaRamp;          // W x H blurred alpha ramp (moved in by the renderer)
  FloatPlane bandGrid;           // bandGridHeight rows of bandGridWidth light-band brightness
  int32_t bandGridWidth = 0;     // columns of bandGrid
  int32_t bandGridHeight = 0;    // rows of bandGrid
  float bandGridInvCell = 1.0f;  // grid cells per pixel
  float bandGridOriginX = 0.0f;  // working-image x of grid column 0
  float bandGridOriginY = 0.0f;  // working-image y of grid row 0
};

}  // namespace lustrovia
