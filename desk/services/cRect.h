// A rectangle in pixels.
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

class cRect {
 public:
  std::int32_t x = 0, y = 0, width = 0, height = 0;

  void init(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  // The rectangle spanned by two corners given in any order.
  void init2(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Scales the four values, each rounded (halves to the even neighbour).
  void resize(double factor);
  // "x:y:width:height".
  std::string toString() const;
};

}  // namespace corv::desk
