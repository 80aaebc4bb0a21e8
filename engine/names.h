// Display names of the output projections and the interpolators, indexed by
// their codes (p-line f and m-line i), and which lens type (i/o-line f)
// belongs to which projection.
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

// The lens type of an image taken in a projection's geometry: 0 to 0, 1 to 1,
// 2 to 4, 3 to 2, 4 to 10, 5 to 11, 6 to 12, 7 to 14, any other code p to
// p + 20 (without a range check).
int lensTypeForProjection(int projection);
// The inverse: 0 to 0, 1 to 1, 2 and 3 to 3, 4 to 2, 10 to 4, 11 to 5, 12 to 6,
// 14 to 7, any other lens type l to l - 20 (without a range check, so an
// unlisted type below 20 gives a negative code).
int projectionForLensType(int lensType);

}  // namespace corv::engine
