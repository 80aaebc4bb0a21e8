/*
 * Maps points between source images and a panorama, converts directions to centred panorama
 * positions and back, combines rotations and finds how far a projection reaches. Calls that
 * involve a projection take one shared, read-only snapshot of the process-wide settings and work
 * on it without the lock. The setters change the current values under a mutex and publish a new
 * snapshot, so running calls finish with the old one. Records are translated to the engine's
 * parameters, run through its transform stacks and translated back. Results are written only once
 * a call can no longer fail.
 */
#include "corvanta/corvanta.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

#include "engine/projections.h"
#include "engine/records.h"
#include "engine/transform.h"
#include "shared/angles.h"

namespace corv::corvanta {
namespace {

namespace eng = corv::engine;

// ---- Process-wide projection settings ----------------------------------------

struct Settings {
  // One published state. It is not altered after publishing, which is what lets threads read it
  // without a lock; hybridValid stores the quadrant check so that it need not run for each point.
  eng::ProjectionContext context;
  bool hybridValid = true;
};

// Guards the three variables below. The first two are the working values that setters edit; the
// pointer is what readers copy, and it is null until the first use.
std::mutex settingsMutex;
eng::ProjectionParams currentParams{};
eng::UserProjection currentUser;
std::shared_ptr<const Settings> currentSettings;

// The default formulas pass angles straight through as positions and back, so the two directions
// undo each other.
eng::UserProjection identityUserProjection() {
  eng::UserProjection user;
  user.xposFormula = "YAW";
  user.yposFormula = "PITCH";
  user.yawFormula = "XPOS";
  user.pitchFormula = "YPOS";
  return user;
}

bool quadrantsValid(const std::int32_t hybrid[4]) {
  for (int i = 0; i < 4; ++i)
    if (!eng::isDirectProjection(hybrid[i])) return false;
  return true;
}

// Rebuilds the shared settings; the caller holds the mutex.
void publishLocked() {
  // A fresh object is built each time because readers may still hold the previous one; it is freed
  // when the last of them lets go. Unusable Hybrid quadrants do not stop publishing, they only
  // clear the flag.
  auto settings = std::make_shared<Settings>();
  settings->context = eng::makeProjectionContext(currentParams, currentUser);
  settings->hybridValid = quadrantsValid(currentParams.hybrid);
  currentSettings = std::move(settings);
}

std::shared_ptr<const Settings> settingsNow() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  // The first call without any earlier setter publishes the defaults. The lock is held only until
  // the pointer is copied, not during the mapping that follows.
  if (!currentSettings) {
    currentUser = identityUserProjection();
    publishLocked();
  }
  return currentSettings;
}

// ---- Projections with the Hybrid dispatch --------------------------------------

// The quadrant of a direction (yaw, pitch) or of a centred point (x, y).
int hybridQuadrantProjection(const std::int32_t hybrid[4], double a, double b) {
  // Zero counts as positive, so the axes have one owner each: (0, 0) uses entry 0, (-10, 5) entry
  // 1, (-10, -5) entry 2 and (10, -5) entry 3.
  if (a >= 0.0 && b >= 0.0) return hybrid[0];
  if (a < 0.0 && b >= 0.0) return hybrid[1];
  if (a < 0.0 && b < 0.0) return hybrid[2];
  return hybrid[3];
}

bool usable(const Settings& s, int projection) {
  if (projection == kProjectionHybrid) return s.hybridValid;
  return eng::isDirectProjection(projection);
}

// Pixels per projection unit; for the Hybrid projection the smallest of its
// quadrants' scales, so that all four share one pixel size (as the engine does).
// A field of view the projection cannot reach (a rectilinear panorama of 180
// degrees or more) has no scale: NaN.
double directScale(const Settings& s, double width, double fov, int projection) {
  double x = 0.0, y = 0.0;
  // The right edge at half the field of view must land at a positive x. Written as a negated
  // comparison, the test also rejects NaN.
  if (eng::projectForward(s.context, fov * 0.5, 0.0, x, y, 1.0, projection) != eng::kProjectionOk || !(x > 0.0))
    return std::numeric_limits<double>::quiet_NaN();
  return eng::projectionScale(s.context, width, fov, projection);
}

double scaleOf(const Settings& s, double width, double fov, int projection) {
  if (projection != kProjectionHybrid) return directScale(s, width, fov, projection);
  const std::int32_t* hybrid = s.context.params.hybrid;
  double smallest = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double scale = directScale(s, width, fov, hybrid[i]);
    // One quadrant that cannot reach the field of view leaves the whole Hybrid without a scale.
    // Otherwise scales of 900, 1000, 950 and 1200 would give 900.
    if (std::isnan(scale)) return scale;
    if (i == 0 || scale < smallest) smallest = scale;
  }
  return smallest;
}

// Leaves x and y untouched on failure, including when the engine reports success but gives a value
// that is not finite.
bool forward(const Settings& s, int projection, double yaw, double pitch, double scale, double& x, double& y) {
  if (!usable(s, projection)) return false;
  if (projection == kProjectionHybrid)
    projection = hybridQuadrantProjection(s.context.params.hybrid, yaw, pitch);
  double px = 0.0, py = 0.0;
  if (eng::projectForward(s.context, yaw, pitch, px, py, scale, projection) != eng::kProjectionOk) return false;
  if (!std::isfinite(px) || !std::isfinite(py)) return false;
  x = px;
  y = py;
  return true;
}

bool inverse(const Settings& s, int projection, double x, double y, double scale, double& yaw, double& pitch) {
  if (!usable(s, projection)) return false;
  // Here the signs of the point choose the quadrant, while forward() goes by the signs of the
  // angles. The round trip holds only where the quadrant's projection keeps those signs.
  if (projection == kProjectionHybrid) projection = hybridQuadrantProjection(s.context.params.hybrid, x, y);
  double a = 0.0, b = 0.0;
  if (eng::projectInverse(s.context, a, b, x, y, scale, projection) != eng::kProjectionOk) return false;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  yaw = a;
  pitch = b;
  return true;
}

// ---- Records ---------------------------------------------------------------------

bool validSize(const ImageRecord& r) {
  // The comparison with zero alone would let an infinite field of view through, hence the separate
  // finite test.
  return r.width > 0 && r.height > 0 && std::isfinite(r.fov) && r.fov > 0.0;
}

// Fixes the meaning of the record's arrays: position is yaw, pitch, roll, and distortion is a, b,
// c, d, e, g, t. Reordering either side would mix up parameters without a compile error.
void toEngineImage(const ImageRecord& r, eng::ImageParams& image) {
  image.width = r.width;
  image.height = r.height;
  image.fov = r.fov;
  image.yaw = r.position[0];
  image.pitch = r.position[1];
  image.roll = r.position[2];
  for (int i = 0; i < 8; ++i) image.camera[i] = r.camera[i];
  image.projection.code = r.projection;
  image.a = r.distortion[0];
  image.b = r.distortion[1];
  image.c = r.distortion[2];
  image.d = r.distortion[3];
  image.e = r.distortion[4];
  image.g = r.distortion[5];
  image.t = r.distortion[6];
}

// Only size, field of view and projection count for a panorama; position, camera and distortion
// values in its record are ignored.
void toEnginePanorama(const ImageRecord& r, eng::ImageParams& panorama) {
  panorama.width = r.width;
  panorama.height = r.height;
  panorama.fov = r.fov;
  panorama.projection.code = r.projection;
}

// Top-left pixel position <-> the engine's centred plane (y upwards).
eng::Point toCentred(const ImageRecord& r, double x, double y) {
  // Whole numbers are pixel centres, hence the half pixel. In a 1000 x 500 picture, pixel (0, 0)
  // becomes (-499.5, 249.5) and (499.5, 249.5) becomes the origin.
  return {x - (r.width * 0.5 - 0.5), (r.height * 0.5 - 0.5) - y};
}
PointRecord fromCentred(const ImageRecord& r, const eng::Point& p) {
  return {p.x + (r.width * 0.5 - 0.5), (r.height * 0.5 - 0.5) - p.y};
}

bool finitePoint(const PointRecord& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A source image may be of any projection the engine serves as a lens type; the
// panorama may also be Hybrid.
bool recordsUsable(const Settings& s, const ImageRecord& image, const ImageRecord& panorama) {
  if (!validSize(image) || !validSize(panorama)) return false;
  // The image is tested with the direct check alone, not with usable(), because the Hybrid
  // dispatch exists only on the panorama side.
  if (!eng::isDirectProjection(image.projection)) return false;
  return usable(s, panorama.projection);
}

// Shared body of remap and remap_inv; toImage selects panorama to image. A point that lands
// outside the target picture still succeeds, so callers must test the bounds themselves.
std::int32_t remapEither(const ImageRecord* image, const ImageRecord* panorama, const PointRecord* in,
                         PointRecord* out, bool toImage) {
  if (!image || !panorama || !in || !out || !finitePoint(*in)) return kFailed;
  // One snapshot serves the whole call, so a setter running at the same time cannot mix old and
  // new settings.
  const auto s = settingsNow();
  if (!recordsUsable(*s, *image, *panorama)) return kFailed;
  eng::ImageParams img, pano;
  toEngineImage(*image, img);
  toEnginePanorama(*panorama, pano);
  eng::TransformStack stack;
  eng::Point result;
  bool ok = false;
  if (toImage) {
    // The inverse stack takes the panorama first and the forward stack the image first; the
    // starting point must be centred with the matching record.
    eng::buildInverseStack(stack, pano, img, s->context);
    ok = eng::runTransformStack(stack, toCentred(*panorama, in->x, in->y), result);
  } else {
    eng::buildForwardStack(stack, img, pano, s->context);
    ok = eng::runTransformStack(stack, toCentred(*image, in->x, in->y), result);
  }
  if (!ok) return kFailed;
  // The result is in the plane of the target, so it is converted with the target's size, not the
  // source's. As the input was read earlier, out may be the same record as in.
  const PointRecord answer = fromCentred(toImage ? *image : *panorama, result);
  if (!finitePoint(answer)) return kFailed;
  *out = answer;
  return kOk;
}

// ---- Rotations -------------------------------------------------------------------

// The yaw, pitch and roll of an orientation matrix built as rotationMatrix does.
void anglesOfMatrix(const double m[9], double& yaw, double& pitch, double& roll) {
  // Turning the straight-ahead direction by the matrix gives yaw and pitch directly, because roll
  // turns about that very axis and does not move it.
  double y = 0.0, p = 0.0;
  eng::rotateAngles(y, p, m);
  double undo[9], rest[9];
  eng::rotationMatrix(y, p, 0.0, undo, true);
  eng::matrixMultiply(undo, m, rest);  // what is left is the roll alone
  yaw = y;
  pitch = p;
  // In a pure roll these two elements are its sine and cosine, so atan2 recovers the angle over
  // the full circle.
  roll = std::atan2(rest[7], rest[4]) * kRadToDeg;
}

// ---- Limits ----------------------------------------------------------------------

// Whether the projection shows the direction: it maps it, and the point maps
// back onto the same direction (a projection that folds the sphere fails here).
bool shows(const Settings& s, int projection, double yaw, double pitch) {
  constexpr double kScale = 1e6;  // keeps the numerical inverses' tolerance tiny
  double x = 0.0, y = 0.0, a = 0.0, b = 0.0;
  if (!forward(s, projection, yaw, pitch, kScale, x, y)) return false;
  if (!inverse(s, projection, x, y, kScale, a, b)) return false;
  // Compare as unit vectors, so that yaw +-180 and the poles count as equal.
  const auto vec = [](double l, double f, double v[3]) {
    l *= kDegToRad;
    f *= kDegToRad;
    v[0] = std::cos(f) * std::cos(l);
    v[1] = std::cos(f) * std::sin(l);
    v[2] = std::sin(f);
  };
  double u[3], w[3];
  vec(yaw, pitch, u);
  vec(a, b, w);
  const double d = std::sqrt((u[0] - w[0]) * (u[0] - w[0]) + (u[1] - w[1]) * (u[1] - w[1]) +
                             (u[2] - w[2]) * (u[2] - w[2]));
  // The distance between unit vectors is nearly the angle in radians when small, so the tolerance
  // is about 0.0006 degrees.
  return d < 1e-5;
}

// The largest t in [0, limit] up to which every sampled direction along the path
// is shown; -1 when even t = 0 is not.
template <class Path>
double largestShown(const Settings& s, int projection, double limit, Path path) {
  // Walks outwards in quarter degrees until a direction fails, then halves the last interval. The
  // first failure ends the walk, so an area shown again further out does not count.
  const auto ok = [&](double t) {
    double yaw = 0.0, pitch = 0.0;
    path(t, yaw, pitch);
    return shows(s, projection, yaw, pitch);
  };
  if (!ok(0.0)) return -1.0;
  constexpr double kStep = 0.25;
  double good = 0.0;
  double bad = -1.0;
  // The extra half step makes sure the limit itself is tried: with a limit of 90 the last sample
  // is 90, as the loop runs while t is below 90.125.
  for (double t = kStep; t < limit + kStep * 0.5; t += kStep) {
    const double at = t > limit ? limit : t;
    if (ok(at)) {
      good = at;
    } else {
      bad = at;
      break;
    }
  }
  // A negative value means that no sample failed.
  if (bad < 0.0) return limit;
  // Good is always shown and bad never is, so the edge stays between them. From a quarter degree,
  // 28 halvings bring the gap below 1e-9; 60 is only a ceiling.
  for (int i = 0; i < 60 && bad - good > 1e-9; ++i) {
    const double mid = 0.5 * (good + bad);
    if (ok(mid))
      good = mid;
    else
      bad = mid;
  }
  return good;
}

// The smaller of the upward and downward reach is taken, so the result holds on both sides of the
// horizon. Zero also stands for a yaw that is not shown even at pitch 0.
double largestPitchAt(const Settings& s, int projection, double yaw) {
  const double up = largestShown(s, projection, 90.0, [yaw](double t, double& a, double& b) { a = yaw; b = t; });
  const double down = largestShown(s, projection, 90.0, [yaw](double t, double& a, double& b) { a = yaw; b = -t; });
  const double smaller = up < down ? up : down;
  return smaller < 0.0 ? 0.0 : smaller;
}

// Same rule as for pitch, walking right and left up to 180 degrees; a pitch not shown at yaw 0
// gives zero.
double largestYawAt(const Settings& s, int projection, double pitch) {
  const double right =
      largestShown(s, projection, 180.0, [pitch](double t, double& a, double& b) { a = t; b = pitch; });
  const double left =
      largestShown(s, projection, 180.0, [pitch](double t, double& a, double& b) { a = -t; b = pitch; });
  const double smaller = right < left ? right : left;
  return smaller < 0.0 ? 0.0 : smaller;
}

bool copyFormula(const char* field, std::size_t size, std::string& out) {
  // The terminator must lie inside the fixed field; without one the text is refused and out stays
  // as it was. An empty text is also refused, but clears out.
  const void* end = std::memchr(field, 0, size);
  if (!end) return false;
  out.assign(field, static_cast<const char*>(end));
  return !out.empty();
}

}  // namespace

// Image position to panorama position, both counted from the top-left pixel.
std::int32_t remap(const ImageRecord* image, const ImageRecord* panorama, const PointRecord* in, PointRecord* out) {
  return remapEither(image, panorama, in, out, false);
}

std::int32_t remap_inv(const ImageRecord* image, const ImageRecord* panorama, const PointRecord* in,
                       PointRecord* out) {
  return remapEither(image, panorama, in, out, true);
}

// The answer stays in the plane centred on the panorama. It is not turned into a top-left position
// as remap's is, and no height is needed.
std::int32_t yawPitchToPixels(const std::int32_t* width, const double* fov, const std::int32_t* projection,
                              const double* yaw, const double* pitch, double* x, double* y) {
  if (!width || !fov || !projection || !yaw || !pitch || !x || !y) return kFailed;
  if (*width <= 0 || !(*fov > 0.0) || !std::isfinite(*yaw) || !std::isfinite(*pitch)) return kFailed;
  const auto s = settingsNow();
  if (!usable(*s, *projection)) return kFailed;
  const double scale = scaleOf(*s, *width, *fov, *projection);
  // A scale of NaN means the projection cannot reach this field of view; pixels could not be
  // related to angles.
  if (!std::isfinite(scale) || scale == 0.0) return kFailed;
  double px = 0.0, py = 0.0;
  if (!forward(*s, *projection, *yaw, *pitch, scale, px, py)) return kFailed;
  *x = px;
  *y = py;
  return kOk;
}

// Counterpart of yawPitchToPixels: x and y are measured from the panorama's centre, and the same
// width, field of view and projection must be passed for the round trip to match.
std::int32_t pixelsToYawPitch(const std::int32_t* width, const double* fov, const std::int32_t* projection,
                              const double* x, const double* y, double* yaw, double* pitch) {
  if (!width || !fov || !projection || !x || !y || !yaw || !pitch) return kFailed;
  if (*width <= 0 || !(*fov > 0.0) || !std::isfinite(*x) || !std::isfinite(*y)) return kFailed;
  const auto s = settingsNow();
  if (!usable(*s, *projection)) return kFailed;
  const double scale = scaleOf(*s, *width, *fov, *projection);
  if (!std::isfinite(scale) || scale == 0.0) return kFailed;
  double a = 0.0, b = 0.0;
  if (!inverse(*s, *projection, *x, *y, scale, a, b)) return kFailed;
  *yaw = a;
  *pitch = b;
  return kOk;
}

// Replaces the three angles in place. With pitch and roll zero, yaw 30 turned by 10 becomes 40, or
// 20 when inverse is nonzero.
std::int32_t transformAngles(double* yaw, double* pitch, double* roll, double dYaw, double dPitch, double dRoll,
                             std::int32_t inverse) {
  if (!yaw || !pitch || !roll) return kFailed;
  if (!std::isfinite(*yaw) || !std::isfinite(*pitch) || !std::isfinite(*roll) || !std::isfinite(dYaw) ||
      !std::isfinite(dPitch) || !std::isfinite(dRoll))
    return kFailed;
  double image[9], delta[9], turned[9];
  eng::rotationMatrix(*yaw, *pitch, *roll, image, false);
  eng::rotationMatrix(dYaw, dPitch, dRoll, delta, inverse != 0);
  // The order matters: with delta on the left, the turn is applied after the image's own
  // orientation, about the panorama's axes.
  eng::matrixMultiply(delta, image, turned);
  anglesOfMatrix(turned, *yaw, *pitch, *roll);
  return kOk;
}

// Finds the yaw and pitch that put the image point on the reference point for a given roll. The
// yaw, pitch and roll in the image record are ignored, while its lens, distortion and camera
// values still count.
std::int32_t getYawPitchTransform(const ImageRecord* image, const ImageRecord* panorama, const PointRecord* imagePoint,
                                  const PointRecord* referencePoint, const double* roll, double* yaw, double* pitch) {
  if (!image || !panorama || !imagePoint || !referencePoint || !roll || !yaw || !pitch) return kFailed;
  if (!finitePoint(*imagePoint) || !finitePoint(*referencePoint) || !std::isfinite(*roll)) return kFailed;
  const auto s = settingsNow();
  if (!recordsUsable(*s, *image, *panorama)) return kFailed;

  // The image point's direction with the image at yaw 0, pitch 0 and the roll.
  eng::ImageParams img, sphere;
  toEngineImage(*image, img);
  img.yaw = 0.0;
  img.pitch = 0.0;
  img.roll = *roll;
  // The helper sphere has 10000 pixels per degree. Being equirectangular, it is linear in both
  // angles, so dividing by its scale further down gives the direction without an inverse
  // projection.
  sphere.width = 3600000;
  sphere.height = 1800000;
  sphere.fov = 360.0;
  sphere.projection.code = eng::kProjEquirectangular;
  eng::TransformStack stack;
  eng::buildForwardStack(stack, img, sphere, s->context);
  eng::Point onSphere;
  if (!eng::runTransformStack(stack, toCentred(*image, imagePoint->x, imagePoint->y), onSphere)) return kFailed;
  const double sphereScale = eng::projectionScale(s->context, sphere.width, sphere.fov, sphere.projection.code);
  const double vYaw = onSphere.x / sphereScale * kRadToDeg;
  const double vPitch = onSphere.y / sphereScale * kRadToDeg;

  // The reference point's direction in the panorama.
  const double panoScale = scaleOf(*s, panorama->width, panorama->fov, panorama->projection);
  if (!std::isfinite(panoScale) || panoScale == 0.0) return kFailed;
  const eng::Point ref = toCentred(*panorama, referencePoint->x, referencePoint->y);
  double rYaw = 0.0, rPitch = 0.0;
  if (!inverse(*s, panorama->projection, ref.x, ref.y, panoScale, rYaw, rPitch)) return kFailed;

  // Find pitch p and yaw y with Rz(y) Ry(p) v = r. The yaw turn keeps the
  // height above the horizon, so the pitch alone must bring v to r's height:
  // vx sin p + vz cos p = rz.
  const double vl = vYaw * kDegToRad, vf = vPitch * kDegToRad;
  const double vx = std::cos(vf) * std::cos(vl), vz = std::sin(vf);
  const double rz = std::sin(rPitch * kDegToRad);
  const double length = std::hypot(vx, vz);
  // Length is the greatest height any pitch can give v. A point at yaw 60, pitch 0 has length 0.5,
  // so a reference at pitch 45, height 0.707, is out of reach.
  if (length == 0.0 || std::fabs(rz) > length * (1.0 + 1e-12)) return kFailed;
  // The equation becomes length * cos(p - phi) = rz, which has the solutions phi - spread and phi
  // + spread. Clamping keeps rounding just beyond 1 from making acos return NaN.
  const double phi = std::atan2(vx, vz);
  const double spread = std::acos(std::fmax(-1.0, std::fmin(1.0, rz / length)));
  double best = 0.0;
  bool found = false;
  // For a point straight ahead and a reference at pitch 30, phi is 90 and spread 60 degrees: the
  // candidates are 30 and 150, and 150 is dropped. If both fit, the smaller tilt wins.
  for (double candidate : {phi - spread, phi + spread}) {
    double p = std::remainder(candidate, 2.0 * std::numbers::pi);
    if (std::fabs(p) > std::numbers::pi / 2 + 1e-12) continue;  // a pitch lies within +-90 degrees
    if (!found || std::fabs(p) < std::fabs(best)) best = p;
    found = true;
  }
  if (!found) return kFailed;
  const double p = best * kRadToDeg;
  double turnedYaw = vYaw, turnedPitch = vPitch;
  double m[9];
  // Pitching the point may also shift its yaw, so the yaw still missing is measured only after
  // this turn.
  eng::rotationMatrix(0.0, p, 0.0, m, false);
  eng::rotateAngles(turnedYaw, turnedPitch, m);
  // Takes the short way round: from -170 to 170 the difference of 340 becomes -20.
  double y = std::remainder(rYaw - turnedYaw, 360.0);
  if (!std::isfinite(y) || !std::isfinite(p)) return kFailed;
  *yaw = y;
  *pitch = p;
  return kOk;
}

// The yaw limit is measured along the horizon and the pitch limit at yaw 0; elsewhere the reach
// can differ, which the two functions below answer.
std::int32_t getMaxAnglesForProjection(std::int32_t projection, double* maxYaw, double* maxPitch) {
  if (!maxYaw || !maxPitch) return kFailed;
  const auto s = settingsNow();
  if (!usable(*s, projection)) return kFailed;
  *maxYaw = largestYawAt(*s, projection, 0.0);
  *maxPitch = largestPitchAt(*s, projection, 0.0);
  return kOk;
}

// There is no status to return, so an unusable projection or a yaw that is not finite gives 0, the
// same as no reach at all.
double getMaxPitchAtYawEx(std::int32_t projection, double yaw) {
  const auto s = settingsNow();
  if (!usable(*s, projection) || !std::isfinite(yaw)) return 0.0;
  return largestPitchAt(*s, projection, yaw);
}

double getMaxYawAtPitchEx(std::int32_t projection, double pitch) {
  const auto s = settingsNow();
  if (!usable(*s, projection) || !std::isfinite(pitch)) return 0.0;
  return largestYawAt(*s, projection, pitch);
}

std::int32_t setExtraProjectionParams(const ExtraProjectionParams* params) {
  if (!params) return kFailed;
  std::lock_guard<std::mutex> lock(settingsMutex);
  // Once this call publishes, settingsNow no longer fills in defaults, so the identity formulas
  // must be set here first.
  if (!currentSettings) currentUser = identityUserProjection();
  eng::ProjectionParams& p = currentParams;
  for (int i = 0; i < 4; ++i) p.squeezedRectilinear[i] = params->squeezedRectilinear[i];
  for (int i = 0; i < 2; ++i) {
    p.compressedRectilinear[i] = params->compressedRectilinear[i];
    p.rectilindrical[i] = params->rectilindrical[i];
    p.rectiPerspective[i] = params->rectiPerspective[i];
    p.rectiCylHybrid[i] = params->rectiCylindrical[i];
  }
  // Only the first element of these three arrays is set; the others keep their values.
  p.cylEqualArea[0] = params->cylEqualAreaLatitude;
  p.cylEquidistant[0] = params->cylEquidistantLatitude;
  p.cylEx[0] = params->cylExFactor;
  for (int i = 0; i < 4; ++i) p.hybrid[i] = params->hybrid[i];
  publishLocked();
  // kFailed here does not mean nothing changed: the new values are already published, and only the
  // Hybrid projection is unusable until valid quadrants are set.
  return quadrantsValid(p.hybrid) ? kOk : kFailed;
}

std::int32_t setUserDefinedProjection(const UserProjectionRecord* projection) {
  if (!projection) return kFailed;
  // The texts are gathered in a local first, so a refused record leaves the current formulas in
  // place and the lock is not held while copying.
  eng::UserProjection user;
  if (!copyFormula(projection->xpos, sizeof projection->xpos, user.xposFormula) ||
      !copyFormula(projection->ypos, sizeof projection->ypos, user.yposFormula) ||
      !copyFormula(projection->yaw, sizeof projection->yaw, user.yawFormula) ||
      !copyFormula(projection->pitch, sizeof projection->pitch, user.pitchFormula))
    return kFailed;
  // Path and name are optional, so their results are ignored; a missing one is left empty.
  copyFormula(projection->path, sizeof projection->path, user.path);
  copyFormula(projection->name, sizeof projection->name, user.name);
  std::lock_guard<std::mutex> lock(settingsMutex);
  currentUser = std::move(user);
  publishLocked();
  return kOk;
}

// Folds the camera's rotation into the image's position, giving a record with the same orientation
// and no camera angles.
std::int32_t getImageDataAfterCameraTransform(const ImageRecord* image, ImageRecord* out) {
  if (!image || !out) return kFailed;
  // Only the first three camera values can be expressed as a turn, so nonzero values in the next
  // three are refused. The last two are copied unchanged.
  if (image->camera[3] != 0.0 || image->camera[4] != 0.0 || image->camera[5] != 0.0) return kFailed;
  double orientation[9], camera[9], total[9];
  eng::rotationMatrix(image->position[0], image->position[1], image->position[2], orientation, false);
  eng::rotationMatrix(image->camera[0], image->camera[1], image->camera[2], camera, false);
  // The camera turn is on the right, so it acts before the image's orientation; swapping the
  // factors would give another direction.
  eng::matrixMultiply(orientation, camera, total);
  // Working on a copy lets out point to the same record as image.
  ImageRecord copy = *image;
  anglesOfMatrix(total, copy.position[0], copy.position[1], copy.position[2]);
  copy.camera[0] = copy.camera[1] = copy.camera[2] = 0.0;
  *out = copy;
  return kOk;
}

// Restores default parameters and identity formulas together under one lock, so no reader sees a
// half-reset state.
void resetProjectionSettings() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  currentParams = eng::ProjectionParams{};
  currentUser = identityUserProjection();
  publishLocked();
}

}  // namespace corv::corvanta
