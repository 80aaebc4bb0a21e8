// Display names of the output projections and the interpolators, indexed by
// their codes (p-line f and m-line i).
#pragma once

namespace corv::engine {

inline constexpr int kProjectionCount = 30;
inline constexpr int kInterpolatorCount = 10;

extern const char* const kProjectionNames[kProjectionCount];
extern const char* const kInterpolatorNames[kInterpolatorCount];

// The name of a projection code 0..29; "" for any other code.
const char* projectionName(int code);
// The name of an interpolator index 0..9; "" for any other index.
const char* interpolatorName(int index);

}  // namespace corv::engine
