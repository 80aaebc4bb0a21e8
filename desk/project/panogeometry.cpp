/*
 * Turns the placement of a project's images into whole-panorama answers: angle changes, coverage,
 * overlap and output size. Most measurements push sample points of each image through remapCoord
 * or remapPoint onto an equirectangular sphere, where pixel positions read directly as yaw and
 * pitch, and a non-zero result there means the point has no place and is skipped. Levelling
 * rotates trial copies with numericalTransform and reads them back with getExtremeYawAndRoll, so
 * the caller's project changes only through numericalTransform and equalizeParams. Sizing combines
 * the sampled yaws, yawCoverage and the limits and vertical reach from panosizing. No state is
 * kept between calls; everything travels in the GeometryProject and the reference parameters.
 */
#include "desk/project/panogeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "desk/project/cImageMath.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/project/panosizing.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/mathroutines.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

std::string fixed2(double v) { return formatFixed(v, 2, 2); }

// An exception that already is a VbError is copied with its own number and description; anything
// else goes through toVbError, so handlers can log a number either way.
VbError asVbError(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
  return toVbError(e);
}

// Returns a pointer into v, so the caller can both read the value and shift it in place. It is
// null for an index outside this list; equalizeParams dereferences without a test and must
// therefore pass only listed indices.
float* lensValue(PanoImageValues& v, std::int32_t index) {
  switch (index) {
    case 0: return &v.yaw;
    case 1: return &v.pitch;
    case 2: return &v.roll;
    case 25: return &v.lens_d;
    case 26: return &v.lens_e;
    case 27: return &v.lens_g;
    case 28: return &v.lens_t;
    default: return nullptr;
  }
}

}  // namespace

void numericalTransform(GeometryProject& project, double dYaw, double dPitch, double dRoll) {
  debugOutput("Project Rotation: Yaw=" + fixed2(dYaw) + " Pitch=" + fixed2(dPitch) + " Roll=" + fixed2(dRoll));
  cImageMath math;
  for (GeometryImage& image : project.images) {
    // transformAngles works on double variables by reference while the record holds floats, so the
    // angles go through copies. They are written back only on success; an image that cannot be
    // transformed keeps its old orientation while the others turn.
    double yaw = image.values.yaw, pitch = image.values.pitch, roll = image.values.roll;
    if (math.transformAngles(yaw, pitch, roll, dYaw, dPitch, dRoll)) {
      image.values.yaw = static_cast<float>(yaw);
      image.values.pitch = static_cast<float>(pitch);
      image.values.roll = static_cast<float>(roll);
    }
  }
}

// Each roll belongs to the image that set the matching yaw, not to the extreme roll of the set.
// Comparisons are strict, so the first of several images at the same yaw wins, and a lone image is
// both leftmost and rightmost. Without images the yaws keep their start values, which makes right
// minus left negative.
void getExtremeYawAndRoll(const GeometryProject& project, float& leftMostYaw, float& leftMostRoll,
                          float& rightMostYaw, float& rightMostRoll) {
  leftMostYaw = 999999;
  rightMostYaw = -999999;
  leftMostRoll = 0;
  rightMostRoll = 0;
  for (const GeometryImage& image : project.images) {
    if (image.values.yaw < leftMostYaw) {
      leftMostYaw = image.values.yaw;
      leftMostRoll = image.values.roll;
    }
    if (image.values.yaw > rightMostYaw) {
      rightMostYaw = image.values.yaw;
      rightMostRoll = image.values.roll;
    }
  }
}

// The vertical field of view is derived from each image's own lens_FOV and its shape, through the
// lens projection; the project's shared lens_FOV is not consulted here. Without images the start
// values remain and the result is negative.
float getExtremePitch(const GeometryProject& project, float& maxPitch, float& minPitch) {
  maxPitch = -9999;
  minPitch = 9999;
  cProjectionMapper mapper;
  mapper.setProjection(project.lensProjection);
  cImageMath math;
  for (const GeometryImage& image : project.images) {
    const PanoImageValues& v = image.values;
    const float vfov = mapper.VFovFromFov(v.lens_FOV, v.width, v.height);
    math.setData(v.yaw, v.pitch, v.roll, v.lens_FOV, vfov);
    maxPitch = maxOf(maxPitch, math.getMaxY());
    minPitch = minOf(minPitch, math.getMinY());
  }
  return maxPitch - minPitch;
}

// Searches for the pitch rotation that makes the outermost images' rolls equal, by repeated linear
// extrapolation. The project itself is never altered; the caller gets the pitch to apply, and a
// non-zero code comes with a pitch of 0.
std::int32_t levelHorizon(const GeometryProject& project, float& pitchChange) {
  pitchChange = 0;
  const float F = project.link_FOV ? project.lens_FOV : 50.0f;
  // The roll difference still accepted as level grows with the lens: 0.5 degrees for a field of
  // view of 50.
  const float R = F / 100.0f;
  float leftYaw = 0, leftRoll = 0, rightYaw = 0, rightRoll = 0;
  std::int32_t code = 0;
  float S0 = 0, S = 0;
  {
    const GeometryProject clone = project;
    getExtremeYawAndRoll(clone, leftYaw, leftRoll, rightYaw, rightRoll);
  }
  // The outermost images must lie at least half a field of view apart, or their rolls say too
  // little about the horizon. At 50 degrees, yaws of -10 and 10 are 20 apart, less than 25, and
  // give -10. An empty project ends here too, its spread being negative.
  if (F / 2 > rightYaw - leftYaw) {
    code = -10;
  } else {
    S0 = rightRoll - leftRoll;
    if (std::fabs(S0) <= R) code = -20;
  }
  if (code == 0) {
    // First guess, proportional to the difference and opposite in sign: a roll difference of 4 at
    // a field of view of 50 gives -4 * 15 / 50 = -1.2 degrees.
    pitchChange = -S0 * 15.0f / F;
    debugOutput("Attempting to level horizon by reducing roll difference to less than " + vbTextSingle(R));
    S = S0;
    int i = 0;
    while (std::fabs(S) > R && i < 6) {
      ++i;
      debugOutput("Iteration #" + std::to_string(i) + ".  Roll difference: " + fixed2(std::fabs(S)) + " (" +
                  fixed2(leftRoll) + " to " + fixed2(rightRoll) + "), " + "pitch change=" + fixed2(pitchChange));
      // Every pass starts again from the untouched project, because pitchChange is the whole
      // rotation from the start and not a step added to the previous one.
      GeometryProject trial = project;
      numericalTransform(trial, 0, pitchChange, 0);
      getExtremeYawAndRoll(trial, leftYaw, leftRoll, rightYaw, rightRoll);
      S = rightRoll - leftRoll;
      debugOutput(" ==> Roll difference: " + fixed2(std::fabs(S)) + " (" + fixed2(leftRoll) + " to " +
                  fixed2(rightRoll) + ") ");
      // Equal differences would make the divisor below zero, so that case leaves the loop instead.
      if (S != S0) {
        // Draws a line through the difference at pitch 0 (S0) and at the pitch just tried (S), and
        // takes its zero. With S0 = 4 and S = 1 at -1.2 degrees this gives -1.2 * 4 / 3 = -1.6.
        // The update also follows the last pass, so the pitch returned is one refinement beyond
        // the one whose roll difference is logged.
        pitchChange = pitchChange * S0 / (S0 - S);
        // The difference grew on its own side of zero, for instance from 4 to 5, so the
        // extrapolation would run the wrong way. A change of sign, say 4 to -1, is only an
        // overshoot and the search goes on.
        if ((S0 >= 0 && S >= S0) || (S0 < 0 && S <= S0)) {
          code = -30;
          break;
        }
      } else {
        debugOutput("initialRollSpread == newRollSpread");
        break;
      }
    }
    // Reached with code 0 after success, after six passes, or when the roll did not respond at
    // all. The size of S tells them apart: a difference still above R becomes -40.
    if (code == 0) {
      if (std::fabs(S) < R) {
        debugOutput("Optimal pitch change: " + vbTextSingle(pitchChange) + ".  Roll difference reduced from " +
                    fixed2(std::fabs(S0)) + " to " + fixed2(std::fabs(S)));
        return 0;
      }
      code = -40;
    }
  }
  switch (code) {
    case -10:
      debugOutput("Cannot level horizon...images are not sufficiently distributed along horizontal axis. "
                  "No changes made to project.");
      break;
    case -20:
      debugOutput("Project already appears to have a level horizon...\r\nRoll difference (" + fixed2(std::fabs(S0)) +
                  ") less than roll threshold (" + fixed2(R) + ").\r\nNo changes made to project");
      break;
    case -30:
      debugOutput("Cannot level horizon...roll parameter does not respond in expected fashion,\r\n"
                  "No changes made to project.");
      break;
    default:
      debugOutput("Could not level horizon successfully.  No changes made to project");
      debugOutput("Pitch change: " + fixed2(pitchChange) + ".  Initial roll difference: " + fixed2(std::fabs(S0)) +
                  ", new roll difference: " + fixed2(std::fabs(S)));
      break;
  }
  // All failures pass here, after the messages above have shown the pitch that was tried. Clearing
  // it means that a caller who applies the pitch without looking at the code rotates by nothing.
  pitchChange = 0;
  return code;
}

// The shift is minus the middle of the range, not minus the average: yaws from 10 to 50 give -30
// and end up from -20 to 20, however many images sit near either end. An index outside the list
// returns 0 and changes nothing, though the yaw, pitch and roll ranges are still logged.
float equalizeParams(GeometryProject& project, std::int32_t index) {
  float maxYaw = -99999, minYaw = 99999, maxPitch = -99999, minPitch = 99999, maxRoll = -99999, minRoll = 99999;
  // Slot k belongs to index 25 + k; the same offset is used when the shift is chosen below.
  float maxLens[4] = {-9999999, -9999999, -9999999, -9999999};
  float minLens[4] = {9999999, 9999999, 9999999, 9999999};
  for (GeometryImage& image : project.images) {
    PanoImageValues& v = image.values;
    maxYaw = maxOf(maxYaw, v.yaw);
    minYaw = minOf(minYaw, v.yaw);
    maxPitch = maxOf(maxPitch, v.pitch);
    minPitch = minOf(minPitch, v.pitch);
    maxRoll = maxOf(maxRoll, v.roll);
    minRoll = minOf(minRoll, v.roll);
    for (int k = 0; k < 4; ++k) {
      const float value = *lensValue(v, 25 + k);
      maxLens[k] = maxOf(maxLens[k], value);
      minLens[k] = minOf(minLens[k], value);
    }
  }
  const float yAdj = -(maxYaw + minYaw) / 2, pAdj = -(maxPitch + minPitch) / 2, rAdj = -(maxRoll + minRoll) / 2;
  debugOutput("Yaw (max,min) = " + vbTextSingle(maxYaw) + "," + vbTextSingle(minYaw) + "  yAdj = " + vbTextSingle(yAdj));
  debugOutput("Pitch (max,min) = " + vbTextSingle(maxPitch) + "," + vbTextSingle(minPitch) +
              "  pAdj = " + vbTextSingle(pAdj));
  debugOutput("Roll (max,min) = " + vbTextSingle(maxRoll) + "," + vbTextSingle(minRoll) +
              "  rAdj = " + vbTextSingle(rAdj));
  float shift = 0;
  switch (index) {
    case 0: shift = yAdj; break;
    case 1: shift = pAdj; break;
    case 2: shift = rAdj; break;
    case 25: case 26: case 27: case 28: shift = -(maxLens[index - 25] + minLens[index - 25]) / 2; break;
    default: return 0;
  }
  // The switch has returned already for every index that lensValue answers with null, so the
  // pointer can be followed here.
  for (GeometryImage& image : project.images) *lensValue(image.values, index) += shift;
  return shift;
}

// Numbers not listed count as not wrapping. projectionColumnsAreYaws builds on this list, so a
// case added here changes both answers.
bool projectionWrapsRound(std::int32_t projection) {
  switch (projection) {
    case 1:   // cylindrical
    case 2:   // equirectangular
    case 5:   // Mercator
    case 8:   // Miller cylindrical
    case 12:
    case 18:  // the cylindrical equal-area projections
    case 19:
    case 20:
    case 21:  // the cylindrical equidistant ones
    case 22:
    case 23:
    case 24:
    case 28:  // compressed cylindrical
      return true;
    default:
      return false;
  }
}

bool projectionColumnsAreYaws(std::int32_t projection) {
  // Rectilinear is added separately: its vertical lines each hold one yaw, but it stays below 180
  // degrees and its edges can never join.
  return projection == engine::kProjRectilinear || projectionWrapsRound(projection);
}

// Reduces each stitchable image to one arc of yaw, then looks for the widest stretch of the circle
// that no arc covers. An image whose centre does not map is left out entirely, while a border
// point that does not map is merely skipped.
YawCoverage yawCoverage(const GeometryProject& project) {
  YawCoverage coverage;
  std::vector<std::pair<double, double>> arcs;  // from, to (degrees), from in [-180, 180)
  for (const GeometryImage& image : project.images) {
    if (!image.useWhenStitching) continue;
    const PanoImageValues& v = image.values;
    if (v.width <= 0 || v.height <= 0) continue;
    // The border of the image every eighth of a side, and its centre.
    constexpr int kSteps = 8;
    // These are offsets from the image's centre, not yaws. Wrapping the offset to within 180
    // degrees keeps an image across the seam in one piece: centre 170 and an edge at -165 give an
    // offset of 25, so the image reaches 195.
    std::vector<double> yaws;
    std::int32_t x = 0, y = 0;
    if (remapCoord(v.width / 2, v.height / 2, v, project.lensProjection, 2, 360, 36000, 18000, false, x, y) != 0)
      continue;
    // The sphere is 36000 pixels wide, a hundred to the degree, so pixel 18000 is yaw 0.
    const double centre = x / 100.0 - 180;
    for (int k = 0; k <= kSteps; ++k) {
      const std::int32_t along[2] = {v.width * k / kSteps, v.height * k / kSteps};
      const std::int32_t points[4][2] = {{along[0], 0}, {along[0], v.height}, {0, along[1]}, {v.width, along[1]}};
      for (const auto& point : points)
        if (remapCoord(point[0], point[1], v, project.lensProjection, 2, 360, 36000, 18000, false, x, y) == 0)
          yaws.push_back(std::remainder(x / 100.0 - 180 - centre, 360.0));
    }
    if (yaws.empty()) continue;
    const auto [low, high] = std::minmax_element(yaws.begin(), yaws.end());
    coverage.reach = static_cast<float>(
        std::max({static_cast<double>(coverage.reach), std::fabs(centre + *low), std::fabs(centre + *high)}));
    // The start is brought into [-180, 180) so that the arcs sort around one circle; remainder can
    // return exactly 180, which moves to -180. The end is left unwrapped and may exceed 180, which
    // the second lap below relies on.
    double from = std::remainder(centre + *low, 360.0);
    if (from >= 180) from -= 360;
    arcs.emplace_back(from, from + (*high - *low));
  }
  if (arcs.empty()) return coverage;
  // Round the circle twice from the arc that starts first; on the second
  // time round, what is reached holds every arc that wraps past yaw 180, and
  // a gap between it and the next arc's start is left uncovered.
  std::sort(arcs.begin(), arcs.end());
  constexpr double kGap = 0.05;  // degrees: the sampling's own rounding
  double reached = arcs.front().second, widest = 0, gapFrom = 0;
  const std::size_t n = arcs.size();
  // Gaps count only from k = n on, when each start is taken 360 degrees further. Arcs -30 to 30
  // and 20 to 80 reach 80 on the first lap; the first arc then returns at 330 and shows a gap of
  // 250 beginning at 80.
  for (std::size_t k = 1; k < 2 * n; ++k) {
    const double lap = k >= n ? 360 : 0;
    const double from = arcs[k % n].first + lap;
    if (k >= n && from > reached + kGap && from - reached > widest) {
      widest = from - reached;
      gapFrom = reached;
    }
    reached = std::max(reached, arcs[k % n].second + lap);
  }
  if (widest == 0) {
    coverage.fullTurn = true;
    return coverage;
  }
  coverage.arc = static_cast<float>(360 - widest);
  // The middle of the covered arc lies opposite the middle of the gap. For the gap of 250 from 80,
  // that is 80 + 125 + 180 = 385, or yaw 25, the middle of -30 to 80, and the arc is 110.
  double middle = std::remainder(gapFrom + widest / 2 + 180, 360.0);
  if (middle >= 180) middle -= 360;
  coverage.arcMiddle = static_cast<float>(middle);
  return coverage;
}

namespace {

// The sphere the overlap test maps images onto: an equirectangular panorama
// of 360 degrees whose pixels are far below a hundredth of a degree.
constexpr std::int32_t kOverlapSphereWidth = 3600000;
// Must stay half the width: sphereDirection uses one scale, 10000 pixels to the degree, for both
// axes.
constexpr std::int32_t kOverlapSphereHeight = 1800000;

// The unit vector of a point of the sphere above.
std::array<double, 3> sphereDirection(double x, double y) {
  const double degree = kOverlapSphereWidth / 360.0;
  // Whole numbers are pixel centres, so yaw 0 lies half a pixel before width / 2. Rows count
  // downwards, hence the reversed subtraction for pitch.
  const double yaw = (x - (kOverlapSphereWidth / 2.0 - 0.5)) / degree * kDegToRad;
  const double pitch = ((kOverlapSphereHeight / 2.0 - 0.5) - y) / degree * kDegToRad;
  return {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
}

// Whether some point of from's border or centre lines lands within to's frame
// grown by margin.
bool anyPointWithin(const PanoImageValues& from, const PanoImageValues& to, std::int32_t lensProjection,
                    double margin) {
  const double x0 = -0.5, y0 = -0.5, x1 = from.width - 0.5, y1 = from.height - 0.5;
  const double cx = from.width / 2.0 - 0.5, cy = from.height / 2.0 - 0.5;
  // The four sides from pixel edge to pixel edge, then the horizontal and the vertical centre
  // line, each walked in 25 points.
  const double paths[6][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1},
                              {x0, y1, x0, y0}, {x0, cy, x1, cy}, {cx, y0, cx, y1}};
  const double mx = margin * to.width, my = margin * to.height;
  // A direction behind the camera maps onto the plane too (mirrored): the
  // point found must map back onto the direction it came from. Tolerance:
  // the rounding to whole pixels and then some.
  const double pixelAngle = std::max(0.01, double(to.lens_FOV) / std::max(1, to.width)) * kDegToRad;
  // In radians, compared directly with a chord between unit vectors, which for angles this small
  // equals the angle. A lens of 50 degrees over 5000 pixels has 0.01 degrees per pixel and so a
  // tolerance of 0.04 degrees.
  const double tolerance = 4 * pixelAngle;
  constexpr int kSteps = 24;
  for (const auto& path : paths)
    for (int k = 0; k <= kSteps; ++k) {
      const double t = static_cast<double>(k) / kSteps;
      double sx = 0, sy = 0;
      if (remapPoint(path[0] + (path[2] - path[0]) * t, path[1] + (path[3] - path[1]) * t, from, lensProjection, 2,
                     360, kOverlapSphereWidth, kOverlapSphereHeight, sx, sy) != 0)
        continue;
      // The argument true runs the mapping the other way, from the sphere into the frame of the
      // second image. This call takes whole pixels, which is why the sphere is made so fine.
      std::int32_t tx = 0, ty = 0;
      if (remapCoord(static_cast<std::int32_t>(std::lround(sx)), static_cast<std::int32_t>(std::lround(sy)), to,
                     lensProjection, 2, 360, kOverlapSphereWidth, kOverlapSphereHeight, true, tx, ty) != 0)
        continue;
      // With a width of 4000 and a margin of 0.1, columns from -400.5 to 4399.5 are accepted.
      if (tx < -0.5 - mx || tx > to.width - 0.5 + mx || ty < -0.5 - my || ty > to.height - 0.5 + my) continue;
      double bx = 0, by = 0;
      if (remapPoint(tx, ty, to, lensProjection, 2, 360, kOverlapSphereWidth, kOverlapSphereHeight, bx, by) != 0)
        continue;
      const auto a = sphereDirection(sx, sy), b = sphereDirection(bx, by);
      const double chord = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                     (a[2] - b[2]) * (a[2] - b[2]));
      if (chord <= tolerance) return true;
    }
  return false;
}

}  // namespace

// Doubt counts as overlap: a position out of range, an empty frame or a centre that does not map
// all give true, so false means that both frames were tested and no sample met.
bool framesOverlap(const GeometryProject& project, std::size_t first, std::size_t second, double margin) {
  if (first >= project.images.size() || second >= project.images.size()) return true;
  const PanoImageValues& a = project.images[first].values;
  const PanoImageValues& b = project.images[second].values;
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return true;
  // Frames that do not map at all (a lens the library cannot follow) tell nothing.
  double ignored = 0;
  if (remapPoint(a.width / 2.0, a.height / 2.0, a, project.lensProjection, 2, 360, kOverlapSphereWidth,
                 kOverlapSphereHeight, ignored, ignored) != 0 ||
      remapPoint(b.width / 2.0, b.height / 2.0, b, project.lensProjection, 2, 360, kOverlapSphereWidth,
                 kOverlapSphereHeight, ignored, ignored) != 0)
    return true;
  // Both directions are needed. A small frame inside a large one can lie between all the lines
  // sampled on the large one, yet its own border falls within the large frame.
  return anyPointWithin(a, b, project.lensProjection, margin) || anyPointWithin(b, a, project.lensProjection, margin);
}

bool pixelDirection(const GeometryProject& project, std::size_t image, double x, double y,
                    std::array<double, 3>& direction) {
  if (image >= project.images.size()) return false;
  double sx = 0, sy = 0;
  if (remapPoint(x, y, project.images[image].values, project.lensProjection, 2, 360, kOverlapSphereWidth,
                 kOverlapSphereHeight, sx, sy) != 0)
    return false;
  // Written only on success; after false the caller's array still holds what it held before.
  direction = sphereDirection(sx, sy);
  return true;
}

// Works in a fixed order: sample the yaws, settle the width in degrees, measure the height on a
// canvas of that width, then convert both to pixels. Exceptions are logged and become false. The
// outputs are filled along the way, so some may already be changed when false is returned; use
// them only after true.
bool determinePanoDimensions(const GeometryProject& project, float& panoFOV, float& panoFOVUnadjusted,
                             float& panoVFOVUnadjusted, std::int32_t& fullWidth, std::int32_t& fullHeight) {
  try {
    if (project.images.empty()) return false;
    const std::int32_t lensProjection = project.lensProjection;
    cProjectionMapper L, P;
    L.setProjection(lensProjection);
    P.setProjection(project.projection);
    float maxYaw = -9999, maxPitch = -9999, minYaw = 9999, minPitch = 9999;
    double fovSum = 0, vfovSum = 0, widthSum = 0, heightSum = 0;
    std::int64_t count = 0;
    float fov = 0;
    int i = 0;
    for (const GeometryImage& image : project.images) {
      ++i;
      if (!image.useWhenStitching) continue;
      const PanoImageValues& v = image.values;
      // A linked lens value overrides the image's own. The variable outlives the loop: the test
      // for a nearly full turn below uses the value of the last image that took part.
      fov = project.link_FOV ? project.lens_FOV : v.lens_FOV;
      const float vfov = L.VFovFromFov(fov, v.width, v.height);
      fovSum += fov;
      vfovSum += vfov;
      widthSum += v.width;
      heightSum += v.height;
      ++count;
      const std::int32_t hx = v.width / 2, hy = v.height / 2;
      // Visits three rows and three columns: 0, 2000 and 4000 for a width of 4000. A side of one
      // pixel has a half of 0, and the step of 1 then keeps the loop from standing still.
      for (std::int32_t gy = 0; gy <= 2 * hy; gy += hy > 0 ? hy : 1) {
        for (std::int32_t gx = 0; gx <= 2 * hx; gx += hx > 0 ? hx : 1) {
          std::int32_t x = 0, y = 0;
          const std::int32_t result = remapCoord(gx, gy, v, lensProjection, 2, 360, 36000, 18000, false, x, y);
          // A point that does not map is dropped, but its image has already been added to the
          // averages.
          if (result != 0) {
            debugOutput("determinePanoDimensions: RemapCoord Error: " + std::to_string(result) + " image " +
                        image.name + " point " + std::to_string(gx) + "," + std::to_string(gy));
            continue;
          }
          const PointF c = pixelToCentered(static_cast<float>(x) / 100.0f, static_cast<float>(y) / 100.0f, 360, 180);
          const float yaw = c.x, pitch = c.y;
          maxYaw = maxOf(maxYaw, yaw);
          minYaw = minOf(minYaw, yaw);
          maxPitch = maxOf(maxPitch, pitch);
          minPitch = minOf(minPitch, pitch);
          // The column's and the row's directions on the output's centre lines,
          // for the points the output projection shows.
          std::int32_t px = 0, py = 0;
          float centralYaw = 0, centralPitch = 0, ignored = 0;
          double planeX = 0, planeY = 0;
          // The tests run in order and stop at the first failure, so the extremes widen only when
          // the point is visible in the output and both its column and its row can be read back on
          // the centre lines.
          if (projectionShows(project.projection, yaw, pitch, planeX, planeY) &&
              P.yawPitchToPixels(yaw, pitch, 10000, 90, px, py) == 0 &&
              P.pixelsToYawPitch(static_cast<float>(px), 0, 10000, 90, centralYaw, ignored) == 0 &&
              P.pixelsToYawPitch(0, static_cast<float>(py), 10000, 90, ignored, centralPitch) == 0) {
            maxYaw = maxOf(maxYaw, centralYaw);
            minYaw = minOf(minYaw, centralYaw);
            maxPitch = maxOf(maxPitch, centralPitch);
            minPitch = minOf(minPitch, centralPitch);
          }
          debugOutput("Image " + std::to_string(i) + ": x,y=(" + std::to_string(gx) + "," + std::to_string(gy) +
                      ")  " + "YPR=(" + formatSingle(v.yaw, 2) + "," + formatSingle(v.pitch, 2) + "," +
                      formatSingle(v.roll, 2) + ")  " + "Camera YPR=(" + formatSingle(v.camera[0], 2) + "," +
                      formatSingle(v.camera[1], 2) + "," + formatSingle(v.camera[2], 2) + ")  " + "Camera XYZ=(" +
                      formatSingle(v.camera[3], 2) + "," + formatSingle(v.camera[4], 2) + "," +
                      formatSingle(v.camera[5], 2) + ")  " + "Pano Yaw,Pitch=(" + vbTextSingle(yaw) + "," +
                      vbTextSingle(pitch) + ")  " + "Central Yaw,Pitch=(" + vbTextSingle(centralYaw) + "," +
                      vbTextSingle(centralPitch) + ")");
        }
      }
    }
    // Without an image marked for stitching there is nothing to average, and the divisions below
    // would be by zero.
    if (count == 0) return false;
    const std::int32_t W = vbCLng(widthSum / static_cast<double>(count));
    const float Fa = static_cast<float>(fovSum / static_cast<double>(count));
    const float Va = static_cast<float>(vfovSum / static_cast<double>(count));
    (void)heightSum;

    // The panorama is centred on yaw 0, so the farther side decides: yaws from -20 to 50 need 100
    // degrees, not 70.
    panoFOV = 2 * maxOf(std::fabs(maxYaw), std::fabs(minYaw));
    // A remaining gap narrower than one image is closed: 355 degrees with a lens of 50 becomes
    // 360.
    if (panoFOV > 350 && panoFOV + fov > 360) panoFOV = 360;
    // Images that go all the way round make a full turn, whatever the widest
    // sampled yaw says: on a turn of few wide photographs the sample nearest
    // yaw 180 can lie well short of it (an edge wrapped round to the other
    // side), and the panorama would leave out the scene behind.
    if (panoFOV < 360 && yawCoverage(project).fullTurn) panoFOV = 360;

    // What the output projection can usefully hold: a set wider than that is
    // shown as far as it goes, and only what lies on that canvas and in the
    // projection's reach decides the height (a corner beyond the reach of a
    // rectilinear panorama would otherwise ask for a picture of any height).
    float usableFOV = 360, usableVFOV = 180;
    // Both values go in as the full sphere and come back reduced to what the projection can hold.
    limitFOVToUsable(project.projection, usableFOV, usableVFOV);
    panoFOVUnadjusted = minOf(panoFOV, usableFOV);
    const cSettings& s = settings();
    // A full turn gets no padding. The unadjusted value was taken before this line, and the limit
    // is applied again after it because the padding can push the width past the usable range.
    if (panoFOV < 360) panoFOV = minOf(panoFOV * s.autoSizePaddingFactor, 360.0f);
    panoFOV = minOf(panoFOV, usableFOV);

    // Has to follow the width's padding and limits, since only points between the edges of a
    // canvas this wide count towards the height.
    const VerticalReach reach = verticalReach(project, panoFOV);
    if (!reach.any) {
      debugOutput("determinePanoDimensions: no image lies on a panorama of " + vbTextSingle(panoFOV) +
                  " degrees in projection " + std::to_string(project.projection));
      return false;
    }
    maxPitch = reach.top;
    minPitch = reach.bottom;
    float vfov = 2 * maxOf(std::fabs(maxPitch), std::fabs(minPitch));
    // Close to both poles the full height is taken. With an average image height of 40 degrees the
    // span must exceed 160: 88 up and 75 down make 163 and give 180, whereas 88 up and 30 down
    // stay at 176.
    if (vfov > 175 && maxPitch - minPitch > 180 - Va / 2) vfov = 180;
    panoVFOVUnadjusted = minOf(vfov, usableVFOV);

    if (vfov < 180) vfov = minOf(vfov * s.autoSizePaddingFactor, 180.0f);
    vfov = minOf(vfov, usableVFOV);
    P.constrainFOVForProjection(project.projection, panoFOV, vfov);

    // Keeps the average resolution of the images: 4000 pixels over 50 degrees are 80 per degree,
    // so a full turn becomes 28800 wide and, by the two-to-one rule below, 14400 high.
    fullWidth = vbCLng(static_cast<double>(panoFOV) * W / Fa);
    if (vfov == 180 && panoFOV == 360) {
      fullHeight = vbCLng(fullWidth * 0.5);
    } else if (vfov >= 180 && (project.projection == engine::kProjRectilinear || project.projection == engine::kProjCylindrical ||
                               project.projection == engine::kProjMercator)) {
      fullHeight = L.imageHeightFromVFov(panoFOV, 179, fullWidth);
    } else {
      L.setProjection(project.projection);
      fullHeight = L.imageHeightFromVFov(panoFOV, vfov, fullWidth);
    }
    // This second factor scales the pixel size alone; the angles already returned keep their
    // values.
    fullWidth = vbCLng(static_cast<double>(fullWidth) * s.autoSizePaddingFactor2);
    fullHeight = vbCLng(static_cast<double>(fullHeight) * s.autoSizePaddingFactor2);
    return true;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("determinePanoDimensions Error " + std::to_string(error.number()) + ": " + error.description());
    return false;
  }
}

// Maps each centre onto a sphere of one pixel per degree and compares squared distances in whole
// degrees. Every image takes part, including those not used for stitching, and an error part way
// returns the best found so far.
std::int16_t getImageClosestToPanoPosition(const GeometryProject& project, float yaw, float pitch) {
  // Starting at 9999 means an image 100 degrees or more away, whose square is at least 10000, is
  // never chosen and the first position stands.
  std::int64_t best = 9999;
  std::int16_t result = 1;
  try {
    const std::int32_t lensProjection = project.lensProjection;
    std::int16_t i = 0;
    for (const GeometryImage& image : project.images) {
      // Counted before anything can skip the image, so that the result stays a position in the
      // whole list.
      ++i;
      const PanoImageValues& v = image.values;
      std::int32_t x = 0, y = 0;
      if (remapCoord(vbCLng(v.width / 2.0), vbCLng(v.height / 2.0), v, lensProjection, 2, 360, 360, 180, false, x,
                     y) != 0)
        continue;
      const PointI c = pixelToCenteredRounded(x, y, 360, 180);
      // 64-bit: squared differences of far directions overflow 16 bits.
      const std::int64_t dy = vbCLng(std::fabs(static_cast<double>(yaw) - c.x));
      const std::int64_t dp = vbCLng(std::fabs(static_cast<double>(pitch) - c.y));
      if (dy < 1280 && dp < 1280) {
        const std::int64_t d = dy * dy + dp * dp;
        // Strictly less, so the earlier of two equally near images is kept.
        if (d < best) {
          best = d;
          result = i;
        }
      }
    }
  } catch (const std::exception& e) {
    debugOutput("getImageClosestToPanoPosition error " + std::to_string(asVbError(e).number()));
  }
  return result;
}

}  // namespace corv::desk
