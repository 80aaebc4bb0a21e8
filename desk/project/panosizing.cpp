#include "desk/project/panosizing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {
namespace {

// The reference plane: a panorama this wide spanning this many degrees. Wide,
// so that the numerical inverses work to a tiny fraction of a degree.
constexpr std::int32_t kPlaneWidth = 2000000;
constexpr double kPlaneFOV = 90;

// The sphere the images are first mapped onto: an equirectangular panorama of
// 360 degrees, fine enough that its pixels are far below a hundredth of a degree.
constexpr std::int32_t kSphereWidth = 3600000;
constexpr std::int32_t kSphereHeight = 1800000;

// On average along an axis, a panorama may stretch the scene this many times
// its scale at the centre.
constexpr double kMaxStretch = 4;

bool onPlane(std::int32_t projection, double yaw, double pitch, double& x, double& y) {
  double px = 0, py = 0;
  if (yawPitchToPoint(yaw, pitch, kPlaneWidth, kPlaneFOV, projection, px, py) != 0) return false;
  if (!std::isfinite(px) || !std::isfinite(py)) return false;
  x = px;
  y = py;
  return true;
}

// Distance of two directions as the chord between unit vectors, so that yaw
// +-180 and the poles compare equal.
double chord(double yaw1, double pitch1, double yaw2, double pitch2) {
  const auto unit = [](double yaw, double pitch, double v[3]) {
    const double l = yaw * kDegToRad, f = pitch * kDegToRad;
    v[0] = std::cos(f) * std::cos(l);
    v[1] = std::cos(f) * std::sin(l);
    v[2] = std::sin(f);
  };
  double a[3], b[3];
  unit(yaw1, pitch1, a);
  unit(yaw2, pitch2, b);
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The position along one axis of the direction that far (degrees) from the
// centre along that axis.
bool axisPosition(std::int32_t projection, bool horizontal, double angle, double& position) {
  double x = 0, y = 0;
  if (!onPlane(projection, horizontal ? angle : 0.0, horizontal ? 0.0 : angle, x, y)) return false;
  position = std::fabs(horizontal ? x : y);
  return true;
}

// The largest half-angle up to limit, on both sides of the centre, within
// which the projection stretches the scene on average by no more than
// kMaxStretch.
double unstretchedHalfAngle(std::int32_t projection, bool horizontal, double limit) {
  double result = limit;
  for (const double side : {1.0, -1.0}) {
    constexpr double kNear = 0.01;
    double near = 0;
    if (!axisPosition(projection, horizontal, side * kNear, near) || !(near > 0)) continue;
    const double centreScale = near / kNear;
    const auto within = [&](double angle) {
      double position = 0;
      return axisPosition(projection, horizontal, side * angle, position) &&
             position <= kMaxStretch * centreScale * angle;
    };
    double good = 0, bad = -1;
    constexpr double kStep = 0.5;
    for (double angle = kStep; angle < limit + kStep / 2; angle += kStep) {
      const double at = std::min(angle, limit);
      if (!within(at)) {
        bad = at;
        break;
      }
      good = at;
    }
    if (bad < 0) continue;
    for (int i = 0; i < 40; ++i) {
      const double mid = (good + bad) / 2;
      (within(mid) ? good : bad) = mid;
    }
    result = std::min(result, good);
  }
  return result;
}

// The pitch of the centre column's point at the height y of the plane; 90
// (or -90) when the column does not come back to the front before it.
double centralPitch(std::int32_t projection, double y) {
  const double pole = y >= 0 ? 90.0 : -90.0;
  double yaw = 0, pitch = 0;
  if (pointToYawPitch(0.0, y, kPlaneWidth, kPlaneFOV, projection, yaw, pitch) != 0) return pole;
  if (!std::isfinite(pitch) || std::fabs(yaw) > 90) return pole;
  return std::clamp(pitch, -90.0, 90.0);
}

}  // namespace

bool projectionShows(std::int32_t projection, double yaw, double pitch, double& x, double& y) {
  double px = 0, py = 0, backYaw = 0, backPitch = 0;
  if (!onPlane(projection, yaw, pitch, px, py)) return false;
  if (pointToYawPitch(px, py, kPlaneWidth, kPlaneFOV, projection, backYaw, backPitch) != 0) return false;
  if (chord(yaw, pitch, backYaw, backPitch) > 1e-4) return false;
  x = px;
  y = py;
  return true;
}

void limitFOVToProjection(std::int32_t projection, float& fov, float& vfov) {
  cProjectionMapper mapper;
  mapper.constrainFOVForProjection(projection, fov, vfov);
  // What the projection reaches at all (Wrapped Rectilinear folds beyond 90
  // degrees, though the mapper lets it open to 360).
  float maxYaw = 0, maxPitch = 0;
  maxAnglesForProjection(projection, maxYaw, maxPitch);
  if (maxYaw > 0 && maxYaw < 179.9f) fov = minOf(fov, 2 * maxYaw - 1);
  if (maxPitch > 0 && maxPitch < 89.9f) vfov = minOf(vfov, 2 * maxPitch - 1);
}

void limitFOVToUsable(std::int32_t projection, float& fov, float& vfov) {
  limitFOVToProjection(projection, fov, vfov);
  fov = static_cast<float>(std::min<double>(fov, 2 * unstretchedHalfAngle(projection, true, fov / 2.0)));
  vfov = static_cast<float>(std::min<double>(vfov, 2 * unstretchedHalfAngle(projection, false, vfov / 2.0)));
}

VerticalReach verticalReach(const GeometryProject& project, float fov) {
  VerticalReach reach;
  const std::int32_t P = project.projection;
  double right = 0, left = 0, ignored = 0;
  if (!onPlane(P, fov / 2.0, 0, right, ignored) || !onPlane(P, -fov / 2.0, 0, left, ignored)) return reach;
  const double slack = 1e-9 * std::max(std::fabs(right), std::fabs(left));
  right += slack;
  left -= slack;

  double topY = 0, bottomY = 0, topPitch = -90, bottomPitch = 90;
  struct Sample {
    bool inside = false;
    double y = 0, pitch = 0;
  };
  for (const GeometryImage& image : project.images) {
    if (!image.useWhenStitching) continue;
    const PanoImageValues& v = image.values;
    if (v.width <= 0 || v.height <= 0) continue;
    const auto sample = [&](double px, double py) {
      Sample s;
      double sx = 0, sy = 0;
      if (remapPoint(px, py, v, project.lensProjection, 2, 360, kSphereWidth, kSphereHeight, sx, sy) != 0)
        return s;
      const double degree = kSphereWidth / 360.0;
      const double yaw = (sx - (kSphereWidth / 2.0 - 0.5)) / degree;
      const double pitch = ((kSphereHeight / 2.0 - 0.5) - sy) / degree;
      double x = 0, y = 0;
      if (!projectionShows(P, yaw, pitch, x, y)) return s;
      s.inside = x >= left && x <= right;
      s.y = y;
      s.pitch = pitch;
      return s;
    };
    const auto count = [&](const Sample& s) {
      if (!s.inside) return;
      reach.any = true;
      // Away from the centre column the projection may stretch the scene
      // upwards (the sides of a rectilinear panorama, what a fisheye shows
      // beyond the pole): a point counts no higher than kMaxStretch times the
      // height its pitch has on the centre column.
      double y = s.y, central = 0, ignored = 0;
      if (onPlane(P, 0, s.pitch, ignored, central) && std::fabs(central) > 0)
        y = std::clamp(y, -kMaxStretch * std::fabs(central), kMaxStretch * std::fabs(central));
      topY = std::max(topY, y);
      bottomY = std::min(bottomY, y);
      topPitch = std::max(topPitch, s.pitch);
      bottomPitch = std::min(bottomPitch, s.pitch);
    };
    // The sizing grid: corners, edge middles and centre, as the horizontal
    // extent is measured.
    const std::int32_t hx = v.width / 2, hy = v.height / 2;
    for (std::int32_t gy = 0; gy <= 2 * hy; gy += hy > 0 ? hy : 1)
      for (std::int32_t gx = 0; gx <= 2 * hx; gx += hx > 0 ? hx : 1) count(sample(gx, gy));
    // The border, pixel edge to pixel edge, as one closed path, and the
    // centre lines.
    const double x0 = -0.5, y0 = -0.5, x1 = v.width - 0.5, y1 = v.height - 0.5;
    const double corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    const double cx = v.width / 2.0 - 0.5, cy = v.height / 2.0 - 0.5;
    const double lines[2][2][2] = {{{x0, cy}, {x1, cy}}, {{cx, y0}, {cx, y1}}};
    std::vector<std::pair<const double*, const double*>> paths;
    for (int k = 0; k < 4; ++k) paths.emplace_back(corners[k], corners[k + 1]);
    for (const auto& line : lines) paths.emplace_back(line[0], line[1]);
    constexpr int kSteps = 32;
    for (const auto& [from, to] : paths) {
      const auto at = [&](double t) { return sample(from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t); };
      double lastT = 0;
      Sample last = at(0);
      count(last);
      for (int k = 1; k <= kSteps; ++k) {
        const double t = static_cast<double>(k) / kSteps;
        const Sample next = at(t);
        count(next);
        if (next.inside != last.inside) {
          // Where the border leaves the canvas or the projection's reach.
          double in = last.inside ? lastT : t, out = last.inside ? t : lastT;
          Sample edge = last.inside ? last : next;
          for (int i = 0; i < 40; ++i) {
            const double mid = (in + out) / 2;
            const Sample s = at(mid);
            if (s.inside) {
              in = mid;
              edge = s;
            } else {
              out = mid;
            }
          }
          count(edge);
        }
        last = next;
        lastT = t;
      }
    }
  }
  if (!reach.any) return reach;
  reach.top = static_cast<float>(std::max(topPitch, centralPitch(P, topY)));
  reach.bottom = static_cast<float>(std::min(bottomPitch, centralPitch(P, bottomY)));
  return reach;
}

}  // namespace corv::desk
