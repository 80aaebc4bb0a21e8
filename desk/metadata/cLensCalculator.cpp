/*
 * Converts between focal length and horizontal field of view, each method solving the same
 * projection formula for the other quantity. Both get the frame width in mm from frameWidth and
 * then branch on lensType: 2 and 3 are equidistant, 29 is equisolid, and other values count as
 * rectilinear. VbError serves only as an inner signal; both methods catch it and return 0.
 */
#include "desk/metadata/cLensCalculator.h"

#include <cmath>
#include <limits>

#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/mathroutines.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

// sqrt(36² + 24²), in mm.
constexpr double kFilmDiagonal = 43.2666;

// Width in mm of a frame with the image's aspect ratio and the diagonal of 35 mm film.
double frameWidth(std::int32_t width, std::int32_t height) {
  // Summed in 64 bits so that the limit can be tested before anything overflows; a diagonal above
  // about 46340 pixels is refused. For 3000x2000 the result is 3000 / 3605.55 * 43.2666, about 36
  // mm.
  const std::int64_t sum = std::int64_t{width} * width + std::int64_t{height} * height;
  if (sum > std::numeric_limits<std::int32_t>::max()) throw VbError(vberr::Overflow);
  if (sum == 0) throw VbError(vberr::DivisionByZero);
  return width / std::sqrt(static_cast<double>(sum)) * kFilmDiagonal;
}

// Tests the double before it is narrowed, so the casts to float stay within range.
double checked(double value) {
  if (!std::isfinite(value)) throw VbError(vberr::DivisionByZero);
  if (std::fabs(value) > std::numeric_limits<float>::max()) throw VbError(vberr::Overflow);
  return value;
}

std::string size(std::int32_t w, std::int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

float cLensCalculator::focalLength(float fov, std::int32_t width, std::int32_t height) const {
  float f = 0;
  try {
    const double D = frameWidth(width, height);
    const double angle = degToRad(fov);
    double value;
    if (lensType == 2 || lensType == 3) {
      if (angle == 0) throw VbError(vberr::DivisionByZero);
      value = D / angle;
    } else if (lensType == 29) {
      // Equisolid projection has D = 4 f sin(angle / 4), solved here for f.
      const double s = std::sin(angle / 4);
      if (s == 0) throw VbError(vberr::DivisionByZero);
      value = D / 4 / s;
    } else {
      const double t = std::tan(angle / 2);
      if (t == 0) throw VbError(vberr::DivisionByZero);
      // A 36 mm frame at 90 degrees gives 36 / (2 * 1) = 18 mm.
      value = D / (2 * t);
    }
    f = static_cast<float>(checked(value));
  } catch (const std::exception&) {
    f = 0;
  }
  debugOutput("FOV = " + vbTextSingle(fov) + "   Focal Length = " + vbTextSingle(f) + "mm   (width,height)=" +
              size(width, height));
  return f;
}

float cLensCalculator::fieldOfView(float focal, std::int32_t width, std::int32_t height) const {
  float fov = 0;
  try {
    if (focal == 0) throw VbError(vberr::DivisionByZero);
    const double D = frameWidth(width, height);
    double radians;
    if (lensType == 2 || lensType == 3) {
      radians = D / focal;
    } else if (lensType == 29) {
      const double x = D / (4.0 * focal);
      // No angle fits when the frame is wider than 4 f: 36 mm at 8 mm gives 1.125, and the method
      // returns 0.
      if (x < -1 || x > 1) throw VbError(vberr::InvalidCall);
      radians = 4 * arcSin(x);
    } else {
      radians = 2 * std::atan(D / (2.0 * focal));
    }
    fov = radToDeg(static_cast<float>(checked(radians)));
  } catch (const std::exception& e) {
    fov = 0;
    debugOutput(toVbError(e).description());
  }
  debugOutput(vbTextSingle(focal) + "mm, FOV = " + vbTextSingle(fov) + "  (width,height)=" + size(width, height));
  return fov;
}

}  // namespace corv::desk
