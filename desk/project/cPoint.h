// A whole-pixel point: the nodes of mask polygons and of polygon editing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corv::desk {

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
};

}  // namespace corv::desk
