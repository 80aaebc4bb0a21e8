// Small services of the image views without window code: the path along which
// the mouse pointer glides, linear interpolation and distances, HIMETRIC units,
// what a wheel turn reports, the depths a picture copy accepts, and the
// allocation limit under which pictures are read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "desk/services/mathroutines.h"

namespace corv::desk {

// (b - a) x t + a.
double Linear(double a, double b, double t);
// The distance between (xa, ya) and (xb, yb).
double DistBetPts(double xa, double ya, double xb, double yb);

// The pointer positions of a glide from `from` to `to`: for a distance d and
// step = d / 10 (whole number, cut), the points at s / d of the way for s = 0,
// step, 2 step, ... up to d (nearest pixel), then the target itself. A glide
// shorter than 10 pixels goes straight to the target.
std::vector<PointI> glidePath(PointI from, PointI to);

// HIMETRIC (1/100 mm) to pixels at a resolution in dots per inch, to the
// nearest pixel; 0 when the resolution is unknown (0 or less).
std::int32_t himetricToPixels(std::int32_t himetric, double dotsPerInch);

// One wheel event as the viewers take it: delta in Windows units (120 a
// notch; positive away from the user, or to the right for a horizontal
// wheel), from the angle deltas the window system reports (x positive to the
// left, y positive away from the user). The larger of the two decides.
struct WheelReport {
  std::int32_t delta = 0;
  bool horizontal = false;
  bool operator==(const WheelReport&) const = default;
};
std::optional<WheelReport> wheelReportFromAngleDelta(std::int32_t angleX, std::int32_t angleY);

// Bits per pixel a picture copy may ask for: 0 (the source's) or 1, 4, 8, 16,
// 24, 32.
bool isValidCopyDepth(std::int32_t bitsPerPixel);
// Bytes of a device-independent bitmap of that size: rows padded to 32 bits.
std::int64_t dibImageSize(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);

// Pictures are read under this allocation limit (megabytes): a 100-megapixel
// image fits even at 64 bits per pixel.
inline constexpr int kPictureAllocationLimitMB = 1024;

}  // namespace corv::desk
