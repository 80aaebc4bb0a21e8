/*
 * Keeps the name tables and the two switches that translate between projection codes and lens
 * types. The lookups check their range and the translations do not, so a code from
 * projectionForLensType may be one that projectionName answers with "".
 */
#include "engine/names.h"

namespace corv::engine {

// The position is the code, so the "Unused" entry must stay: it holds 12 and keeps "Recti
// Perspective" at 13. An entry short of the count would be a null pointer that passes the range
// check.
const char* const kProjectionNames[kProjectionCount] = {
    "Rectilinear",
    "Cylindrical",
    "Equirectangular",
    "Fisheye (Equidistant)",
    "Stereographic",
    "Mercator",
    "Transverse Mercator",
    "Sinusoidal",
    "Miller Cylindrical",
    "Lambert Azimuthal Equal Area",
    "Orthographic",
    "Cassini",
    "Unused",
    "Recti Perspective",
    "Squeezed Rectilinear",
    "Compressed Rectilinear",
    "Trans Merc Rectilinear",
    "Rectilinear Cylindrical Hybird",
    "Cylindrical Equal Area",
    "Lambert Cylindrical Equal Area",
    "Behrmann Cylindrical Equal Area",
    "Cylindrical Equidistant",
    "Miller Equidistant 1 (30.50 deg)",
    "Miller Equidistant 2 (43.00 deg)",
    "Miller Equidistant 3 (47.46 deg)",
    "User Defined",
    "Hybrid",
    "Rectilinear Wrapped",
    "Cylindrical Ex",
    "Rectilindrical",
};

const char* const kInterpolatorNames[kInterpolatorCount] = {
    "Bicubic", "Spline16", "Spline36", "Sinc36", "Spline64",
    "Bilinear", "Nearest Neighbor", "Sinc64", "Sinc256", "Sinc1024",
};

const char* projectionName(int code) {
  return code >= 0 && code < kProjectionCount ? kProjectionNames[code] : "";
}

const char* interpolatorName(int index) {
  return index >= 0 && index < kInterpolatorCount ? kInterpolatorNames[index] : "";
}

// The offset undoes itself: projection 8 gives 28, and projectionForLensType(28) gives 8.
int lensTypeForProjection(int projection) {
  switch (projection) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    case 4: return 10;
    case 5: return 11;
    case 6: return 12;
    case 7: return 14;
    default: return projection + 20;
  }
}

// Not one to one: lens type 3 gives projection 3, which goes back as 2.
int projectionForLensType(int lensType) {
  switch (lensType) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3: return 3;
    case 4: return 2;
    case 10: return 4;
    case 11: return 5;
    case 12: return 6;
    case 14: return 7;
    default: return lensType - 20;
  }
}

}  // namespace corv::engine
