// Estimating where a position of one displayed image lies in the other, from
// the pair's control points near it (one point: the same offset; two points:
// interpolation in a frame turned along them), or, without points, mirrored
// across the edge the two viewers share. All positions are stored pixels.
#pragma once

#include <cstdint>
#include <string>

#include "desk/project/cPTObject.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {

// The pair's points to estimate from: the one point when the pair has
// exactly one, else copies of the two points of alignment code 0 nearest to
// (x, y) in the clicked image (fewer when there are fewer such points).
CPCollection pointsNearInClickedImage(const CPCollection& pairPoints, std::int32_t x, std::int32_t y,
                                      const std::string& clickedImage);

// The estimate from one or two points; any other count shows the message
// "getPositionFromCloseCPs: Incorrect number of control points" and gives the
// input position.
PointI positionFromCloseControlPoints(const CPCollection& points, std::int32_t x, std::int32_t y,
                                      const std::string& clickedImage);
PointI positionFromOneControlPoint(const cControlPoint& cp, std::int32_t x, std::int32_t y,
                                   const std::string& clickedImage);
PointI positionFromTwoControlPoints(std::int32_t x, std::int32_t y, const std::string& clickedImage,
                                    const cControlPoint& a, const cControlPoint& b);
// Turns the vector (x, y) about the origin by degrees (length and coordinates
// rounded to whole numbers).
void rotateOffset(std::int32_t& x, std::int32_t& y, float degrees);

// The position mirrored across the shared edge: side by side the other x is
// measured from the other side, one above the other the other y.
PointI mirroredPosition(std::int32_t x, std::int32_t y, std::int32_t widthThis, std::int32_t heightThis,
                        std::int32_t widthOther, std::int32_t heightOther, bool sideBySide);

}  // namespace corv::desk
