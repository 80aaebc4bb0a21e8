/*
 * Estimates where a position in one image of a pair lies in the other. The path with control
 * points starts in pointsNearInClickedImage, which picks at most two, and goes on to
 * positionFromCloseControlPoints, which chooses the method by their count. One point gives a plain
 * shift; two give an interpolation done in a turned frame and turned back at the end.
 * mirroredPosition stands apart and needs only the image sizes. Nothing is kept between calls.
 */
#include "desk/cpeditor/cpestimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

namespace {

// The comparison is exact, and a name that is not Image1 is taken to mean the second image without
// a check.
PointI positionIn(const cControlPoint& cp, const std::string& image) {
  if (cp.Image1 == image) return {cp.x1, cp.y1};
  return {cp.x2, cp.y2};
}

PointI positionInOther(const cControlPoint& cp, const std::string& image) {
  if (cp.Image1 == image) return {cp.x2, cp.y2};
  return {cp.x1, cp.y1};
}

// All rounding in these estimates passes through here, so ties are treated alike everywhere.
std::int32_t roundEven(double v) { return vbCLng(v); }

}  // namespace

CPCollection pointsNearInClickedImage(const CPCollection& pairPoints, std::int32_t x, std::int32_t y,
                                      const std::string& clickedImage) {
  CPCollection out;
  if (pairPoints.empty()) {
    debugOutput("No relevant controlpoints");
    return out;
  }
  // A lone point is returned whatever its alignment code; the filter below applies only when there
  // is a choice.
  if (pairPoints.count() == 1) {
    debugOutput("Only 1 & relevant controlpoints");
    out.add(pairPoints.item(1)->clone());
    return out;
  }
  struct Candidate {
    double distance;
    std::shared_ptr<cControlPoint> cp;
  };
  std::vector<Candidate> candidates;
  for (const auto& cp : pairPoints) {
    if (!cp || cp->alignmentCode != 0) continue;
    const PointI p = positionIn(*cp, clickedImage);
    candidates.push_back({std::hypot(static_cast<double>(p.x) - x, static_cast<double>(p.y) - y), cp});
  }
  // A stable sort keeps collection order between equally distant points, so the same click picks
  // the same two.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  for (std::size_t i = 0; i < candidates.size() && i < 2; ++i) out.add(candidates[i].cp->clone());
  return out;
}

PointI positionFromCloseControlPoints(const CPCollection& points, std::int32_t x, std::int32_t y,
                                      const std::string& clickedImage) {
  if (points.count() == 1) return positionFromOneControlPoint(*points.item(1), x, y, clickedImage);
  if (points.count() == 2) return positionFromTwoControlPoints(x, y, clickedImage, *points.item(1), *points.item(2));
  app().dialogs().messageBox("getPositionFromCloseCPs: Incorrect number of control points", vb::OKOnly,
                             kProgramTitle);
  return {x, y};
}

// The click keeps its offset from the point: with the point at (100, 50) here and (20, 60) there,
// a click at (110, 55) gives (30, 65).
PointI positionFromOneControlPoint(const cControlPoint& cp, std::int32_t x, std::int32_t y,
                                   const std::string& clickedImage) {
  const PointI s = positionIn(cp, clickedImage);
  const PointI o = positionInOther(cp, clickedImage);
  return {x - s.x + o.x, y - s.y + o.y};
}

// Works through length and angle, changing x and y in place: (3, 4) has length 5, and 90 degrees
// turns it into (-4, 3).
void rotateOffset(std::int32_t& x, std::int32_t& y, float degrees) {
  const double l = roundEven(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
  double phi = desk::atan2(y, x) + degrees * kDegToRad;
  while (phi > kPi) phi -= 2 * kPi;
  while (phi < -kPi) phi += 2 * kPi;
  const std::int32_t nx = roundEven(l * std::cos(phi));
  const std::int32_t ny = roundEven(l * std::sin(phi));
  debugOutput("rotateOffset (" + std::to_string(x) + "," + std::to_string(y) + ") by " + vbTextSingle(degrees) +
              " => (" + std::to_string(nx) + "," + std::to_string(ny) + ")");
  x = nx;
  y = ny;
}

PointI positionFromTwoControlPoints(std::int32_t x, std::int32_t y, const std::string& clickedImage,
                                    const cControlPoint& a, const cControlPoint& b) {
  PointI pa = positionIn(a, clickedImage), pb = positionIn(b, clickedImage);
  double theta = 90;
  if (pa.y != pb.y) theta = std::atan(static_cast<double>(pa.x - pb.x) / (pb.y - pa.y)) * kRadToDeg;
  // Brings the line through both points to a diagonal, so that they differ in x and in y and both
  // divisions below have a usable span. For points level with each other theta is 90, t starts at
  // -405 and ends at 45.
  float t = static_cast<float>(45 - theta - 360);
  while (t < 0) t += 90;
  rotateOffset(x, y, t);
  rotateOffset(pa.x, pa.y, t);
  rotateOffset(pb.x, pb.y, t);
  // u and w are the weights of point a on each axis, 1 at a and 0 at b, and may go beyond that
  // range outside the points. The fixed value avoids a division by zero.
  const double u = pa.x == pb.x ? 99999.0 : static_cast<double>(x - pb.x) / (pa.x - pb.x);
  const double w = pa.y == pb.y ? 99999.0 : static_cast<double>(y - pb.y) / (pa.y - pb.y);
  PointI oa = positionInOther(a, clickedImage), ob = positionInOther(b, clickedImage);
  rotateOffset(oa.x, oa.y, t);
  rotateOffset(ob.x, ob.y, t);
  std::int32_t ex = roundEven(u * oa.x + (1 - u) * ob.x);
  std::int32_t ey = roundEven(w * oa.y + (1 - w) * ob.y);
  debugOutput("Linear Interpolate=> (a,b)=(" + vbText(u) + "," + vbText(w) + ") => (" + std::to_string(ex) + "," +
              std::to_string(ey) + ")");
  // The estimate is still in the turned frame, so the opposite turn brings it back to image
  // pixels.
  rotateOffset(ex, ey, -t);
  return {ex, ey};
}

PointI mirroredPosition(std::int32_t x, std::int32_t y, std::int32_t widthThis, std::int32_t heightThis,
                        std::int32_t widthOther, std::int32_t heightOther, bool sideBySide) {
  // An empty size would divide by zero below, so the input is handed back.
  if (widthThis <= 0 || heightThis <= 0) return {x, y};
  // Distance from the shared edge is scaled by the ratio of sizes: x 900 of 1000 is 100 from the
  // edge, which in an image 2000 wide gives 200.
  if (sideBySide)
    return {roundEven(static_cast<double>(widthOther) * (widthThis - x) / widthThis),
            roundEven(static_cast<double>(heightOther) * y / heightThis)};
  return {roundEven(static_cast<double>(widthOther) * x / widthThis),
          roundEven(static_cast<double>(heightOther) * (heightThis - y) / heightThis)};
}

}  // namespace corv::desk
