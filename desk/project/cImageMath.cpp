/*
 * Keeps an image as an upright rectangle in the yaw/pitch plane, turns orientations with the
 * panorama, searches for the roll with the smallest spread and snaps points to a rectangle's
 * edges. setData has to come before the extent queries, which read the corners it stores. The
 * angle transforms use no stored state, and the roll search reaches its model only through the two
 * functions passed in.
 */
#include "desk/project/cImageMath.h"

#include <cmath>
#include <cstdlib>

#include "desk/project/PanoToolsAPI.h"
#include "desk/services/cRect.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

void cImageMath::setData(float x, float y, float r, float width, float height) {
  centre_.x = x;
  centre_.y = y;
  centre_.roll = r;
  width_ = width;
  height_ = height;
  calculateCorners();
}

// Centre (10, 5) with size 60 by 40 gives x 40 and -20, y 25 and -15, so getMaxY returns 25 and
// getMinY -15.
void cImageMath::calculateCorners() {
  const float hw = width_ / 2.0f, hh = height_ / 2.0f;
  const float xs[4] = {centre_.x + hw, centre_.x - hw, centre_.x - hw, centre_.x + hw};
  const float ys[4] = {centre_.y + hh, centre_.y + hh, centre_.y - hh, centre_.y - hh};
  for (int i = 0; i < 4; ++i) {
    corners_[i] = cCoord{};
    corners_[i].x = xs[i];
    corners_[i].y = ys[i];
  }
}

float cImageMath::getMaxY() const {
  const float a = corners_[0].y > corners_[1].y ? corners_[0].y : corners_[1].y;
  const float b = corners_[2].y > corners_[3].y ? corners_[2].y : corners_[3].y;
  return a > b ? a : b;
}

float cImageMath::getMinY() const {
  const float a = corners_[0].y < corners_[1].y ? corners_[0].y : corners_[1].y;
  const float b = corners_[2].y < corners_[3].y ? corners_[2].y : corners_[3].y;
  return a < b ? a : b;
}

bool cImageMath::transformAngles(double& yaw, double& pitch, double& roll, double deltaYaw, double deltaPitch,
                                 double deltaRoll) {
  return transformAnglesAPI(yaw, pitch, roll, deltaYaw, deltaPitch, deltaRoll, false);
}

bool cImageMath::TransformAnglesInverse(double& yaw, double& pitch, double& roll, double deltaYaw, double deltaPitch,
                                        double deltaRoll) {
  return transformAnglesAPI(yaw, pitch, roll, deltaYaw, deltaPitch, deltaRoll, true);
}

float cRollCalculator::getBestRotation(const std::function<float()>& spreadOf,
                                       const std::function<void(float)>& rotate) {
  float spread = spreadOf();
  debugOutput("0: Initial VerticalSpread=" + formatFixed(spread, 2, 2));
  float step = rotate_increment;
  float rotation = 0;
  int i = 0;
  // From 1 the step falls to about 0.0078 after seven reversals, which ends the search; the cap of
  // 150 turns stops one that does not settle.
  while (std::fabs(step) > 0.01f && i < 150) {
    rotate(step);
    rotation += step;
    const float newSpread = spreadOf();
    ++i;
    debugOutput(std::to_string(i) + ": After Rotation by " + formatFixed(step, 2, 2) +
                ", Cumulative Rotation=" + formatFixed(rotation, 2, 2) +
                ", VerticalSpread=" + formatFixed(newSpread, 2, 2));
    // The comparison is with the previous turn, not the best one so far. For a spread of |2.3 -
    // rotation| the search visits 1, 2 and 3, goes back by 0.5 to 2.5 and 2, then forward by 0.25.
    // An equal spread counts as no gain, so a flat measure still shrinks the step.
    if (newSpread >= spread) {
      step = -step * 0.5f;
      debugOutput("Reducing rotate_amount to " + formatFixed(step, 2, 2));
    }
    spread = newSpread;
  }
  // A search that drifted 45 degrees or more either way found no sensible roll.
  if (i < 150 && std::fabs(rotation) < 45.0f) return rotation;
  return 0.0f;
}

void cPoint::snapToRectangle(const cRect& r, std::int32_t tolerance) {
  debugOutput("Before snap: " + std::to_string(x) + "," + std::to_string(y));
  // The distances are taken in 64 bits so that extreme coordinates cannot overflow.
  const std::int64_t tol = tolerance;
  if (std::llabs(std::int64_t{r.x} - x) <= tol) x = r.x;
  // The far edge is the last pixel inside: x 0 and width 100 snap 97 to 99 at tolerance 5. This
  // test sees the x already snapped above, so in a narrow rectangle the far edge wins.
  if (std::llabs(std::int64_t{r.x} + r.width - x - 1) <= tol) x = r.x + r.width - 1;
  if (std::llabs(std::int64_t{r.y} - y) <= tol) y = r.y;
  if (std::llabs(std::int64_t{r.y} + r.height - y - 1) <= tol) y = r.y + r.height - 1;
  debugOutput("After snap: " + std::to_string(x) + "," + std::to_string(y));
}

}  // namespace corv::desk
