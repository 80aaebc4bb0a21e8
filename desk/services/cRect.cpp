/*
 * Sets, scales and prints a rectangle kept as a corner plus a size.
 */
#include "desk/services/cRect.h"

#include "desk/services/conversions.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {

void cRect::init(std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_) {
  x = x_;
  y = y_;
  width = width_;
  height = height_;
}

void cRect::init2(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  x = minOf(x1, x2);
  y = minOf(y1, y2);
  // Needs x already set: corners (10,5) and (4,8) give x 4, y 5, width 6, height 3.
  width = maxOf(x1, x2) - x;
  height = maxOf(y1, y2) - y;
}

void cRect::resize(double factor) {
  x = vbCLng(x * factor);
  y = vbCLng(y * factor);
  // Rounded apart from x: halving x 1 and width 1 gives 0 and 0.
  width = vbCLng(width * factor);
  height = vbCLng(height * factor);
}

std::string cRect::toString() const {
  return std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(width) + ":" +
         std::to_string(height);
}

}  // namespace corv::desk
