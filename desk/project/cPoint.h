// A whole-pixel point: the nodes of mask polygons and of polygon editing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corv::desk {

class cRect;

class cPoint {
 public:
  std::int32_t x = 0, y = 0;

  // Sets x and y and returns the point itself.
  cPoint& init(std::int32_t inX, std::int32_t inY) {
    x = inX;
    y = inY;
    return *this;
  }
  // The Euclidean distance.
  double distanceFrom(const cPoint& anotherPoint) const;
  // "(x,y)".
  std::string toString() const;
  // Moves the point onto an edge of the rectangle that lies within tolerance
  // pixels; the right and bottom edges are tested after the left and top ones
  // (defined with the image math).
  void snapToRectangle(const cRect& r, std::int32_t tolerance);
};

}  // namespace corv::desk
