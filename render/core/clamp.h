// Limiting a value to a range, the one definition every stage uses. A value that is not a number
// passes through unchanged (neither comparison holds), as the stages' own checks expect.
#pragma once

namespace lustrovia {

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }

}  // namespace lustrovia
