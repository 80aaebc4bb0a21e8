// One morph-to-fit correction of one image: the x, y and X, Y of a C line (two
// positions in the final panorama) and the image the line belongs to.
#pragma once

#include <memory>
#include <string>

namespace corv::desk {

class cMorphLine {
 public:
  float small_x = 0, small_y = 0, big_x = 0, big_y = 0;
  std::string imageName;

  std::shared_ptr<cMorphLine> clone() const { return std::make_shared<cMorphLine>(*this); }
  // "Image: <name> x<small_x> y<small_y> X<big_x> Y<big_y>".
  std::string toString() const;
};

}  // namespace corv::desk
