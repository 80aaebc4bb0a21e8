#include "engine/names.h"

namespace corv::engine {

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

}  // namespace corv::engine
