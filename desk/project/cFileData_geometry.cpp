// The image record's place on the sphere: turning it with the whole panorama,
// and the direction of its centre.
#include "desk/project/cFileData.h"
#include "desk/project/cImageMath.h"
#include "desk/project/panogeometry.h"
#include "desk/services/conversions.h"

namespace corv::desk {

// The transform works on doubles while the record keeps floats, so the angles pass through local
// copies. They are written back only on success, so a failed transform leaves the record as it
// was.
bool cFileData::transformAngles(double dYaw, double dPitch, double dRoll) {
  double y = yaw, p = pitch, r = roll;
  const bool ok = cImageMath().transformAngles(y, p, r, dYaw, dPitch, dRoll);
  if (ok) {
    yaw = static_cast<float>(y);
    pitch = static_cast<float>(p);
    roll = static_cast<float>(r);
  }
  return ok;
}

bool cFileData::TransformAnglesInverse(double dYaw, double dPitch, double dRoll) {
  double y = yaw, p = pitch, r = roll;
  const bool ok = cImageMath().TransformAnglesInverse(y, p, r, dYaw, dPitch, dRoll);
  if (ok) {
    yaw = static_cast<float>(y);
    pitch = static_cast<float>(p);
    roll = static_cast<float>(r);
  }
  return ok;
}

void cFileData::getAzimuthElevtion(float& azimuth, float& elevation) const {
  std::int32_t x = 0, y = 0;
  // The whole sphere is laid out as 36000 by 18000 pixels, 100 to a degree, so results come in
  // steps of 0.01 degree. x 18000, y 9000 gives azimuth 0 and elevation 0.
  remapCoord(vbCLng(width / 2.0), vbCLng(height / 2.0), panoImageValues(*this), 4, 2, 360, 36000, 18000, false, x, y);
  azimuth = static_cast<float>(x) / 100.0f - 180.0f;
  elevation = 90.0f - static_cast<float>(y) / 100.0f;
}

}  // namespace corv::desk
