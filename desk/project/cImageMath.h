// Small geometry classes of the project: an image as a rectangle in the
// yaw/pitch plane, the search for the panorama roll with the smallest vertical
// spread, and the whole-pixel point of polygons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "desk/project/cPoint.h"

namespace corv::desk {

class cRect;
class cPTObject;

class cCoord {
 public:
  float x = 0, y = 0, z = 0, yaw = 0, pitch = 0, roll = 0;
};

class cImageMath {
 public:
  // Centre (yaw, pitch), roll, and the horizontal and vertical field of view.
  void setData(float x, float y, float r, float width, float height);
  // Corners in the order (+w/2, +h/2), (-w/2, +h/2), (-w/2, -h/2), (+w/2, -h/2)
  // around the centre; the roll does not turn them.
  void calculateCorners();
  float getMaxY() const;
  float getMinY() const;
  const cCoord& corner(int index) const { return corners_[index]; }

  // The whole-panorama rotation of an orientation (in place); true on success.
  bool transformAngles(double& yaw, double& pitch, double& roll, double deltaYaw, double deltaPitch,
                       double deltaRoll);
  bool TransformAnglesInverse(double& yaw, double& pitch, double& roll, double deltaYaw, double deltaPitch,
                              double deltaRoll);

 private:
  cCoord centre_;
  float width_ = 0, height_ = 0;
  cCoord corners_[4];
};

class cRollCalculator {
 public:
  float rotate_increment = 1.0f;

  // The roll (degrees) that gives the project the smallest vertical spread, or
  // 0 when none was found. The project is rotated during the search (callers
  // pass a copy).
  float getBestRotation(cPTObject& aPT, bool bShowDialogs);
  // The search itself, on any model: spread() measures, rotate(roll) turns the
  // whole model by that roll.
  float getBestRotation(const std::function<float()>& spread, const std::function<void(float)>& rotate);
};


}  // namespace corv::desk
