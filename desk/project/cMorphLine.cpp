/*
 * Writes a morph line as text, small letters marking the small_ position and capitals the big_
 * one.
 */
#include "desk/project/cMorphLine.h"

#include "desk/services/conversions.h"

namespace corv::desk {

std::string cMorphLine::toString() const {
  return "Image: " + imageName + " x" + vbTextSingle(small_x) + " y" + vbTextSingle(small_y) + " X" +
         vbTextSingle(big_x) + " Y" + vbTextSingle(big_y);
}

}  // namespace corv::desk
