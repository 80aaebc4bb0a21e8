/*
 * Zeroes all eight camera values and writes the angles and the position, but not g and H, as log
 * text.
 */
#include "desk/project/cCameraParams.h"

#include "desk/services/conversions.h"

namespace corv::desk {

void cCameraParams::init() { a = b = c = d = e = f = g = H = 0; }

std::string cCameraParams::toString() const {
  return "(Camera YPR)=" + vbText(a) + "," + vbText(b) + "," + vbText(c) + "  (Camera XYZ)=" + vbText(d) + "," +
         vbText(e) + "," + vbText(f);
}

}  // namespace corv::desk
