/*
 * Measures and prints whole-pixel points; differences are taken in double, so far-apart 32-bit
 * coordinates cannot overflow.
 */
#include "desk/project/cPoint.h"

#include <cmath>

namespace corv::desk {

double cPoint::distanceFrom(const cPoint& anotherPoint) const {
  const double dx = static_cast<double>(x) - anotherPoint.x;
  const double dy = static_cast<double>(y) - anotherPoint.y;
  return std::sqrt(dx * dx + dy * dy);
}

std::string cPoint::toString() const { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

}  // namespace corv::desk
