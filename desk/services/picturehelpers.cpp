/*
 * Computes pointer glides, unit conversions, wheel reports and bitmap sizes from plain numbers,
 * without shared state.
 */
#include "desk/services/picturehelpers.h"

#include <cmath>
#include <cstdlib>

#include "desk/services/conversions.h"

namespace corv::desk {

double Linear(double a, double b, double t) { return (b - a) * t + a; }

double DistBetPts(double xa, double ya, double xb, double yb) { return std::hypot(xb - xa, yb - ya); }

std::vector<PointI> glidePath(PointI from, PointI to) {
  std::vector<PointI> path;
  const double d = DistBetPts(from.x, from.y, to.x, to.y);
  const auto step = static_cast<std::int64_t>(d / 10);
  // A step of 0 would never end the loop. From (0, 0) to (30, 40), d is 50 and step 5, giving 11
  // points before the target.
  if (step != 0 && d >= static_cast<double>(step)) {
    const auto last = static_cast<std::int64_t>(d);
    for (std::int64_t s = 0; s <= last; s += step) {
      const double t = static_cast<double>(s) / d;
      path.push_back({vbCLng(Linear(from.x, to.x, t)), vbCLng(Linear(from.y, to.y, t))});
    }
  }
  // The cut step can stop short: at d = 25 the step is 2 and the last s is 24.
  path.push_back(to);
  return path;
}

std::int32_t himetricToPixels(std::int32_t himetric, double dotsPerInch) {
  // Written as a negation so that NaN gives 0 too.
  if (!(dotsPerInch > 0)) return 0;
  return static_cast<std::int32_t>(std::llround(static_cast<double>(himetric) * dotsPerInch / 2540.0));
}

std::optional<WheelReport> wheelReportFromAngleDelta(std::int32_t angleX, std::int32_t angleY) {
  if (angleX == 0 && angleY == 0) return std::nullopt;
  // A tie goes to the vertical wheel. The sign turns because x counts positive to the left: (-120,
  // 30) reports 120, horizontal.
  if (std::abs(angleX) > std::abs(angleY)) return WheelReport{-angleX, true};
  return WheelReport{angleY, false};
}

bool isValidCopyDepth(std::int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 0: case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

std::int64_t dibImageSize(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  // Adding 31 and clearing the low five bits rounds up to whole 32-bit units: 3 pixels at 24 bits
  // are 72 bits, padded to 96, or 12 bytes a row.
  const std::int64_t rowBits = static_cast<std::int64_t>(width) * bitsPerPixel + 31;
  return static_cast<std::int64_t>(height) * (rowBits & ~std::int64_t{31}) / 8;
}

}  // namespace corv::desk
