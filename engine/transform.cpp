/*
 * Maps points between a photograph and the panorama by running a short stack of steps: shear,
 * offset, radial correction and projection. buildForwardStack orders them from image to panorama,
 * buildInverseStack the other way round, and runTransformStack feeds each step's result to the
 * next until one marks the point as having no position. The projection step goes through yaw and
 * pitch angles, which rotation matrices turn. RowTransform gives the inverse stack's results
 * faster by tabulating yaw per column and pitch per row. A stack keeps pointers to its image and
 * context, so both must outlive it.
 */
#include "engine/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corv::engine {
namespace {

constexpr double kRadiusCap = 1073741823.5;

// Where a point is sent by a step that cannot map it.
inline void noPosition(Point& out) {
  out.x = kNoPosition;
  out.y = kNoPosition;
}

// Both coordinates must carry the marker; a point with just one equal coordinate is a normal
// position.
inline bool isNoPosition(const Point& p) { return p.x == kNoPosition && p.y == kNoPosition; }

// Unit radius of the radial polynomial, and whether only y is scaled.
inline double radialUnit(const ImageParams& image, bool& verticalOnly) {
  // For lens codes 1 and 2 the radius is the distance from the horizontal axis and x stays as it
  // is, so half the height is the unit; otherwise it is half the shorter side.
  const int lens = image.projection.code;
  verticalOnly = lens == 1 || lens == 2;
  if (verticalOnly) return 0.5 * planeHeight(image);
  return 0.5 * std::min(planeWidth(image), planeHeight(image));
}

inline double radiusOf(const Point& p, bool verticalOnly) {
  return verticalOnly ? std::fabs(p.y) : std::sqrt(p.x * p.x + p.y * p.y);
}

inline void scaleRadius(const Point& in, Point& out, double factor, bool verticalOnly) {
  out.y = in.y * factor;
  out.x = verticalOnly ? in.x : in.x * factor;
}

// Scales a point by table value over radius, interpolating between whole radii. In a table of 5
// entries, r = 2.25 gives 0.75 * table[2] + 0.25 * table[3], while r = 3 already takes the
// straight line r * endSlope.
void radiusTableLookup(const std::vector<double>& table, double endSlope, bool verticalOnly, const Point& in,
                       Point& out) {
  double r = radiusOf(in, verticalOnly);
  // The centre stays where it is; the division by r below would fail for it.
  if (r == 0.0) {
    out = in;
    return;
  }
  // Past the table the factor is endSlope whatever r is, so cutting r does not change the result
  // there.
  if (r > kRadiusCap) r = kRadiusCap;
  const auto k = static_cast<std::int64_t>(r);
  const auto count = static_cast<std::int64_t>(table.size());
  double value;
  if (k + 1 < count - 1) {
    const double w = r - static_cast<double>(k);
    value = (1.0 - w) * table[static_cast<std::size_t>(k)] + w * table[static_cast<std::size_t>(k + 1)];
  } else {
    value = r * endSlope;
  }
  scaleRadius(in, out, value / r, verticalOnly);
}

// Folds a direction for the rectilinear camera-offset step and remembers how,
// so the fold can be undone exactly afterwards.
struct Fold {
  int yawTurns = 0;    // > 0: yaw -= 180 (pitch negated) that often; < 0: yaw += 180
  int pitchTurns = 0;  // > 0: pitch -= 180 (yaw negated) that often; < 0: pitch += 180
};

// Brings both angles into -90..90, yaw first. Yaw 100 with pitch 20 becomes yaw -80 with pitch -20
// and yawTurns 1. Returns false for angles it does not fold.
bool foldDirection(double& yaw, double& pitch, Fold& fold) {
  // Bounds the number of turns the loops below can take; written as a negation so that NaN is
  // rejected too.
  if (!(std::fabs(yaw) < 1e7 && std::fabs(pitch) < 1e7)) return false;
  while (yaw > 90.0) { yaw -= 180.0; pitch = -pitch; ++fold.yawTurns; }
  while (yaw < -90.0) { yaw += 180.0; pitch = -pitch; --fold.yawTurns; }
  while (pitch > 90.0) { pitch -= 180.0; yaw = -yaw; ++fold.pitchTurns; }
  while (pitch < -90.0) { pitch += 180.0; yaw = -yaw; --fold.pitchTurns; }
  return true;
}

// Undoes foldDirection in the opposite order, pitch turns before yaw turns, because each kind of
// turn negates the other angle.
void unfoldDirection(double& yaw, double& pitch, const Fold& fold) {
  for (int i = 0; i < fold.pitchTurns; ++i) { yaw = -yaw; pitch += 180.0; }
  for (int i = 0; i > fold.pitchTurns; --i) { yaw = -yaw; pitch -= 180.0; }
  for (int i = 0; i < fold.yawTurns; ++i) { pitch = -pitch; yaw += 180.0; }
  for (int i = 0; i > fold.yawTurns; --i) { pitch = -pitch; yaw -= 180.0; }
}

// The camera offset D, E and scale F in a rectilinear view of the direction.
bool cameraOffset(double& yaw, double& pitch, const double camera[8], bool forward) {
  const double D = camera[3], E = camera[4], F = camera[5];
  if (D == 0.0 && E == 0.0 && F == 0.0) return true;
  Fold fold;
  // When this returns false, yaw and pitch may already be changed; callers must drop them.
  if ((std::fabs(yaw) >= 90.0 || std::fabs(pitch) >= 90.0) && !foldDirection(yaw, pitch, fold)) return false;
  // Folding can still leave exactly 90 degrees, where the tangent has no usable value.
  if (std::fabs(yaw) >= 90.0 || std::fabs(pitch) >= 90.0) return false;  // no rectilinear view
  const double l = yaw * kDegToRad;
  double u = std::tan(l);
  double v = std::tan(pitch * kDegToRad) / std::cos(l);
  // Forward adds the offset and then scales; the other direction divides by the scale first and
  // then takes the offset off, so the two undo each other.
  if (forward) {
    u = (u + D) * (1.0 + F);
    v = (v + E) * (1.0 + F);
  } else {
    u = u / (1.0 + F) - D;
    v = v / (1.0 + F) - E;
  }
  const double nl = std::atan(u);
  yaw = nl * kRadToDeg;
  // v was tan(pitch) / cos(yaw), so multiplying by the cosine of the new yaw gives back a plain
  // tangent.
  pitch = std::atan(v * std::cos(nl)) * kRadToDeg;
  if (!std::isfinite(yaw) || !std::isfinite(pitch)) return false;
  unfoldDirection(yaw, pitch, fold);
  return true;
}

inline bool hasCameraRotation(const double camera[8]) {
  return camera[0] != 0.0 || camera[1] != 0.0 || camera[2] != 0.0;
}

// Picks one of the four hybrid projections by the signs of a and b: (+,+) 0, (-,+) 1, (-,-) 2,
// (+,-) 3, with zero counted as positive. Callers pass angles or panorama positions.
inline int hybridSub(const ProjectionStepData& data, double a, double b) {
  if (a >= 0.0 && b >= 0.0) return data.hybrid[0];
  if (a < 0.0 && b >= 0.0) return data.hybrid[1];
  if (a < 0.0 && b < 0.0) return data.hybrid[2];
  return data.hybrid[3];
}

}  // namespace

void matrixMultiply(const double a[9], const double b[9], double out[9]) {
  // The product is built in a local array, so out may be the same matrix as a or b; rotationMatrix
  // relies on this.
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  std::copy(r, r + 9, out);
}

namespace {
void rotZ(double degrees, double m[9]) {
  const double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  const double r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  std::copy(r, r + 9, m);
}
void rotY(double degrees, double m[9]) {
  const double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  const double r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  std::copy(r, r + 9, m);
}
void rotX(double degrees, double m[9]) {
  const double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
  const double r[9] = {1, 0, 0, 0, c, -s, 0, s, c};
  std::copy(r, r + 9, m);
}
}  // namespace

// Row-major Z(yaw) * Y(pitch) * X(roll). The inverse multiplies the negated rotations in reverse
// order, so the product of both is the identity.
void rotationMatrix(double yaw, double pitch, double roll, double out[9], bool inverse) {
  double z[9], y[9], x[9];
  if (inverse) {
    rotX(-roll, x);
    rotY(-pitch, y);
    rotZ(-yaw, z);
    matrixMultiply(x, y, out);
    matrixMultiply(out, z, out);
  } else {
    rotZ(yaw, z);
    rotY(pitch, y);
    rotX(roll, x);
    matrixMultiply(z, y, out);
    matrixMultiply(out, x, out);
  }
}

void directionMatrix(double yaw, double pitch, double out[9]) {
  double z[9], y[9];
  rotZ(yaw, z);
  rotY(pitch, y);
  matrixMultiply(z, y, out);
}

namespace {

// A direction as the first column of directionMatrix(yaw, pitch):
// (cos yaw cos pitch, -sin yaw cos pitch, sin pitch).
struct Direction {
  double d0, d1, d2;
};

inline Direction turned(const Direction& d, const double m[9]) {
  return {m[0] * d.d0 + m[1] * d.d1 + m[2] * d.d2, m[3] * d.d0 + m[4] * d.d1 + m[5] * d.d2,
          m[6] * d.d0 + m[7] * d.d1 + m[8] * d.d2};
}

// Reads the angles back from a direction: the minus sign matches the negated second component. Yaw
// comes out in -180..180 and pitch in -90..90.
inline void anglesOf(const Direction& n, double& yaw, double& pitch) {
  yaw = std::atan2(-n.d1, n.d0) * kRadToDeg;
  // asin(d2) for a unit vector, without its loss of precision near the poles.
  pitch = std::atan2(n.d2, std::sqrt(n.d0 * n.d0 + n.d1 * n.d1)) * kRadToDeg;
}

}  // namespace

void rotateAngles(double& yaw, double& pitch, const double m[9]) {
  // Only the first column of R x directionMatrix(yaw, pitch) is needed.
  const double l = yaw * kDegToRad, f = pitch * kDegToRad;
  const double cf = std::cos(f);
  // Turning one vector replaces a full matrix product for every point. cos(pitch) may be negative
  // for pitches beyond 90 degrees; the result is then the equivalent direction with a pitch within
  // -90..90.
  anglesOf(turned({std::cos(l) * cf, -std::sin(l) * cf, std::sin(f)}, m), yaw, pitch);
}

void shearForward(const Point& in, Point& out, const PairData& data) {
  // Held back until out.y is computed from the old in.x, so in and out may be the same point.
  const double x = in.x + data.x * in.y;
  out.y = in.y + data.y * in.x;
  out.x = x;
}

void shearInverse(const Point& in, Point& out, const PairData& data) {
  const double x = in.x - data.x * in.y;
  out.y = in.y - data.y * in.x;
  out.x = x;
}

void subtractOffset(const Point& in, Point& out, const PairData& data) {
  out.x = in.x - data.x;
  out.y = in.y - data.y;
}

void addOffset(const Point& in, Point& out, const PairData& data) {
  out.x = in.x + data.x;
  out.y = in.y + data.y;
}

void radialToSource(const Point& in, Point& out, const ImageParams& image) {
  bool vertical = false;
  const double R = radialUnit(image, vertical);
  const double s = radiusOf(in, vertical) / R;
  // Makes the coefficients sum to 1, so a point at the unit radius does not move: with c = 0.1
  // alone, k is 1 at s = 1 and 0.95 at s = 0.5.
  const double d0 = 1.0 - (image.a + image.b + image.c);
  const double k = ((image.a * s + image.b) * s + image.c) * s + d0;
  scaleRadius(in, out, k, vertical);
}

// Inverts radialToSource: Newton's method looks for the h whose polynomial value h * k(h) equals
// s, starting from s itself. It stops at an error of 1e-6 unit radii or after 49 steps, and then
// uses the h it has.
void radialToPanorama(const Point& in, Point& out, const ImageParams& image) {
  bool vertical = false;
  const double R = radialUnit(image, vertical);
  const double r = radiusOf(in, vertical);
  if (r == 0.0) {
    out = in;
    return;
  }
  const double a = image.a, b = image.b, c = image.c;
  const double d0 = 1.0 - (a + b + c);
  const double s = r / R;
  double h = s;
  for (int step = 0; step < 49; ++step) {
    const double f = (((a * h + b) * h + c) * h + d0) * h - s;
    if (std::fabs(f) <= 1e-6) break;
    h -= f / (((4.0 * a * h + 3.0 * b) * h + 2.0 * c) * h + d0);
  }
  scaleRadius(in, out, h / s, vertical);
}

// Uses the table once buildRadiusTables has run and evaluates the polynomial otherwise.
void radialInverseStep(const Point& in, Point& out, const ImageParams& image) {
  if (!image.radiusTable.empty())
    radiusTableLookup(image.radiusTable, image.radiusScale, image.verticalOnly != 0, in, out);
  else
    radialToSource(in, out, image);
}

// Image to panorama takes the inverse table, since the polynomial itself leads from panorama
// radius to image radius.
void radialForwardStep(const Point& in, Point& out, const ImageParams& image) {
  if (!image.radiusTable.empty())
    radiusTableLookup(image.inverseRadiusTable, image.inverseRadiusScale, image.verticalOnly != 0, in, out);
  else
    radialToPanorama(in, out, image);
}

// Tabulates the radial polynomial at whole radii, and its inverse along with it in the same pass.
// Both tables start at 0 for radius 0 and are cut to the part filled. They describe the image's
// size and coefficients at this moment, so a change to either needs a new build.
void buildRadiusTables(ImageParams& image) {
  bool vertical = false;
  const double R = radialUnit(image, vertical);
  image.verticalOnly = vertical ? 1 : 0;
  const int halfW = image.width / 2, halfH = image.height / 2;
  const double L = std::sqrt(static_cast<double>(halfH) * halfH + static_cast<double>(halfW) * halfW);
  // Ten times the half diagonal: 4000 x 3000 pixels give L = 2500 and room for 25010 entries.
  const std::size_t size = 10 * static_cast<std::size_t>(L) + 10;
  std::vector<double>& forward = image.radiusTable;
  std::vector<double>& inverse = image.inverseRadiusTable;
  forward.assign(size, kNoPosition);
  inverse.assign(size, kNoPosition);
  forward[0] = 0.0;
  inverse[0] = 0.0;
  std::size_t forwardCount = 1, inverseCount = 1;
  const double a = image.a, b = image.b, c = image.c;
  const double d0 = 1.0 - (a + b + c);
  bool previousRising = true;
  for (std::size_t i = 1; i < size; ++i) {
    const double p = forward[i - 1];
    // Ends the table once the previous value has passed the image corner by a pixel.
    if (!(p < L + 1.0)) break;
    const double s = static_cast<double>(i) / R;
    const double v = static_cast<double>(i) * (((a * s + b) * s + c) * s + d0);
    const bool rising = v > p;
    // Stops where the polynomial turns back. Beyond that point one image radius would belong to
    // two panorama radii, and the inverse would not be unique.
    if (rising != previousRising) break;
    previousRising = rising;
    forward[i] = v;
    forwardCount = i + 1;
    const double top = std::floor(v);
    if (top < 0.0) continue;
    std::size_t j = top >= static_cast<double>(size - 1) ? size - 1 : static_cast<std::size_t>(top);
    // Fills each whole radius between p and v, downwards until an entry that an earlier step has
    // set.
    for (;; --j) {
      if (inverse[j] != kNoPosition) break;
      // Linear interpolation between radii i - 1 and i. If i = 2 takes the value from p = 1.5 to v
      // = 3.2, inverse[3] is about 1.88 and inverse[2] about 1.29.
      inverse[j] = ((v - j) * (i - 1.0) + (j - p) * static_cast<double>(i)) / (v - p);
      inverseCount = std::max(inverseCount, j + 1);
      if (j == 0) break;
    }
  }
  forward.resize(forwardCount);
  inverse.resize(inverseCount);
  // Slope of the line from the origin through the last entry, which continues the table outwards;
  // 1 leaves radii unchanged if only the zero entry exists.
  image.radiusScale = forwardCount > 1 ? forward.back() / static_cast<double>(forwardCount - 1) : 1.0;
  image.inverseRadiusScale = inverseCount > 1 ? inverse.back() / static_cast<double>(inverseCount - 1) : 1.0;
}

// Also returns the memory, and sends the radial steps back to the polynomial, as they test for an
// empty table.
void freeRadiusTables(ImageParams& image) {
  image.radiusTable.clear();
  image.radiusTable.shrink_to_fit();
  image.inverseRadiusTable.clear();
  image.inverseRadiusTable.shrink_to_fit();
  image.radiusScale = 1.0;
  image.inverseRadiusScale = 1.0;
}

// Image position to lens angles, then the camera's rotation and offset, the image's rotation, and
// last the panorama projection. projectToImage goes through the same stages backwards, so a change
// in the order here must be mirrored there.
void projectToPanorama(const Point& in, Point& out, const ProjectionStepData& data) {
  if (!data.supported) return noPosition(out);
  const ProjectionContext& context = *data.context;
  double yaw = 0.0, pitch = 0.0;
  if (projectInverse(context, yaw, pitch, in.x, in.y, data.imageScale, data.lensType) != kProjectionOk)
    return noPosition(out);
  if (hasCameraRotation(data.camera)) rotateAngles(yaw, pitch, data.cameraRotation);
  if (!cameraOffset(yaw, pitch, data.camera, true)) return noPosition(out);
  rotateAngles(yaw, pitch, data.rotation);
  int projection = data.panoramaProjection;
  // The quadrant is chosen by the turned angles here, but by the signs of the panorama position in
  // projectToImage.
  if (projection == kProjHybrid) projection = hybridSub(data, yaw, pitch);
  if (projectForward(context, yaw, pitch, out.x, out.y, data.panoramaScale, projection) != kProjectionOk)
    noPosition(out);
}

namespace {

// The lens side of projectToImage: from the angles the image's rotation gives
// to the image position; false (and the marker) when there is none.
bool imageFromTurnedAngles(double yaw, double pitch, const ProjectionStepData& data, Point& out) {
  // The offset is undone before the camera rotation, the reverse of projectToPanorama.
  if (!cameraOffset(yaw, pitch, data.camera, false)) {
    noPosition(out);
    return false;
  }
  if (hasCameraRotation(data.camera)) rotateAngles(yaw, pitch, data.inverseCameraRotation);
  // A photograph in the wrapped rectilinear projection shows what lies in
  // front of it, the directions its points give back: the projection's fold
  // would draw the scene behind it a second time, mirrored, over the picture.
  if (data.lensType == kProjRectilinearWrapped && !(std::fabs(yaw) < 90.0 && std::fabs(pitch) < 90.0)) {
    noPosition(out);
    return false;
  }
  if (projectForward(*data.context, yaw, pitch, out.x, out.y, data.imageScale, data.lensType) != kProjectionOk) {
    noPosition(out);
    return false;
  }
  return true;
}

}  // namespace

void projectToImage(const Point& in, Point& out, const ProjectionStepData& data) {
  if (!data.supported) return noPosition(out);
  const ProjectionContext& context = *data.context;
  int projection = data.panoramaProjection;
  if (projection == kProjHybrid) projection = hybridSub(data, in.x, in.y);
  double yaw = 0.0, pitch = 0.0;
  if (projectInverse(context, yaw, pitch, in.x, in.y, data.panoramaScale, projection) != kProjectionOk)
    return noPosition(out);
  rotateAngles(yaw, pitch, data.rotation);
  imageFromTurnedAngles(yaw, pitch, data, out);
}

// Gathers what both projection steps need. inverse affects only data.rotation; the camera rotation
// is stored in both directions.
void fillProjectionStepData(const ImageParams& image, const ImageParams& panorama, ProjectionStepData& data,
                            bool inverse, const ProjectionContext& context) {
  data = ProjectionStepData{};
  // Only the address is kept, so the context must live as long as the data is used.
  data.context = &context;
  data.lensType = image.projection.code;
  data.panoramaProjection = panorama.projection.code;
  std::copy(context.params.hybrid, context.params.hybrid + 4, data.hybrid);

  // Projections without functions are reported once here; their steps then
  // give no position for any point.
  data.supported = true;
  if (!isDirectProjection(data.lensType)) {
    std::printf("Unsupported Projection: %d\n", data.lensType);
    data.supported = false;
  }
  if (data.panoramaProjection == kProjHybrid) {
    for (int sub : data.hybrid) {
      if (!isDirectProjection(sub)) {
        std::printf("Unsupported Projection: %d\n", sub);
        data.supported = false;
      }
    }
  } else if (!isDirectProjection(data.panoramaProjection)) {
    std::printf("Unsupported Projection: %d\n", data.panoramaProjection);
    data.supported = false;
  }

  data.imageScale =
      data.lensType == kProjHybrid ? 1.0 : projectionScale(context, planeWidth(image), image.fov, data.lensType);
  if (data.panoramaProjection == kProjHybrid) {
    // The four parts of a hybrid share one scale, the smallest of theirs; a part without functions
    // counts as 1.
    double smallest = 0.0;
    for (int i = 0; i < 4; ++i) {
      const double s = isDirectProjection(data.hybrid[i])
                           ? projectionScale(context, panorama.width, panorama.fov, data.hybrid[i])
                           : 1.0;
      if (i == 0 || s < smallest) smallest = s;
    }
    data.panoramaScale = smallest;
  } else if (isDirectProjection(data.panoramaProjection)) {
    data.panoramaScale = projectionScale(context, panorama.width, panorama.fov, data.panoramaProjection);
  }
  rotationMatrix(image.yaw, image.pitch, image.roll, data.rotation, inverse);
  std::copy(image.camera, image.camera + 8, data.camera);
  rotationMatrix(image.camera[0], image.camera[1], image.camera[2], data.cameraRotation, false);
  rotationMatrix(image.camera[0], image.camera[1], image.camera[2], data.inverseCameraRotation, true);
}

namespace {
// Appends at the end, so the call order is the execution order. A build adds at most four steps,
// and the steps array must have room for them.
void addPairStep(TransformStack& stack, StepKind kind, double x, double y) {
  TransformStep& step = stack.steps[stack.count++];
  step.kind = kind;
  step.pair = PairData{x, y};
}
void addStep(TransformStack& stack, StepKind kind) { addPairStep(stack, kind, 0.0, 0.0); }

// The vertical shift e counts downwards in the image, as in Panorama Tools'
// optimizer and stitchers, while our y axis points up.
inline double verticalShift(const ImageParams& image) { return -image.e; }

// A shear moves x by g pixels over the photograph's whole height (y by t
// over its width): a factor, the same at every pyramid level, as the points
// it moves shrink with the level.
inline PairData shearFactors(const ImageParams& image) {
  return {image.g / unhalvedHeight(image), image.t / unhalvedWidth(image)};
}
}  // namespace

// Steps whose parameters are all zero are left out; the projection is always there and comes last.
void buildForwardStack(TransformStack& stack, const ImageParams& image, const ImageParams& panorama,
                       const ProjectionContext& context) {
  freeTransformStack(stack);
  stack.image = &image;
  // d and e are divided by 2 to the power of the pyramid level: a shift of 12 pixels is 3 pixels
  // at level 2.
  const double level = std::ldexp(1.0, image.pyramidLevel);
  if (image.g != 0.0 || image.t != 0.0)
    addPairStep(stack, StepKind::kShearForward, shearFactors(image).x, shearFactors(image).y);
  if (image.d != 0.0 || image.e != 0.0)
    addPairStep(stack, StepKind::kSubtractOffset, image.d / level, verticalShift(image) / level);
  if (image.a != 0.0 || image.b != 0.0 || image.c != 0.0) addStep(stack, StepKind::kRadialForward);
  fillProjectionStepData(image, panorama, stack.projection, false, context);
  addStep(stack, StepKind::kProjectToPanorama);
}

// The steps of buildForwardStack in reverse order and each in its opposite form. RowTransform
// relies on the projection being step 0.
void buildInverseStack(TransformStack& stack, const ImageParams& panorama, const ImageParams& image,
                       const ProjectionContext& context) {
  freeTransformStack(stack);
  stack.image = &image;
  const double level = std::ldexp(1.0, image.pyramidLevel);
  fillProjectionStepData(image, panorama, stack.projection, true, context);
  addStep(stack, StepKind::kProjectToImage);
  if (image.a != 0.0 || image.b != 0.0 || image.c != 0.0) addStep(stack, StepKind::kRadialInverse);
  if (image.d != 0.0 || image.e != 0.0)
    addPairStep(stack, StepKind::kAddOffset, image.d / level, verticalShift(image) / level);
  if (image.g != 0.0 || image.t != 0.0)
    addPairStep(stack, StepKind::kShearInverse, shearFactors(image).x, shearFactors(image).y);
}

void freeTransformStack(TransformStack& stack) {
  stack.count = 0;
  stack.image = nullptr;
  stack.projection = ProjectionStepData{};
}

namespace {

// Steps first .. count - 1 of the stack, from in.
bool runSteps(const TransformStack& stack, std::int32_t first, Point in, Point& out) {
  Point p = in;
  for (std::int32_t i = first; i < stack.count; ++i) {
    const TransformStep& step = stack.steps[i];
    Point q;
    switch (step.kind) {
      case StepKind::kShearForward: shearForward(p, q, step.pair); break;
      case StepKind::kShearInverse: shearInverse(p, q, step.pair); break;
      case StepKind::kSubtractOffset: subtractOffset(p, q, step.pair); break;
      case StepKind::kAddOffset: addOffset(p, q, step.pair); break;
      case StepKind::kRadialForward: radialForwardStep(p, q, *stack.image); break;
      case StepKind::kRadialInverse: radialInverseStep(p, q, *stack.image); break;
      case StepKind::kProjectToPanorama: projectToPanorama(p, q, stack.projection); break;
      case StepKind::kProjectToImage: projectToImage(p, q, stack.projection); break;
    }
    // Must be tested after every step: the next one would do arithmetic on the marker and make it
    // look like a position.
    if (isNoPosition(q)) {
      out = q;
      return false;
    }
    p = q;
  }
  out = p;
  return true;
}

// Panorama projections whose inverse gives a yaw that depends on x alone and
// a pitch that depends on y alone.
bool separableProjection(int projection) {
  // RowTransform computes the yaws at y = 0 and uses them for every row, so a projection whose yaw
  // also depends on y must not be listed here.
  switch (projection) {
    case 1: case 2: case 5: case 8: case 12: case 18: case 19: case 20:
    case 21: case 22: case 23: case 24: case 28:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool runTransformStack(const TransformStack& stack, Point in, Point& out) { return runSteps(stack, 0, in, out); }

RowTransform::RowTransform(const TransformStack& stack, double xFirst, std::int32_t columns)
    : stack_(stack), xFirst_(xFirst) {
  const ProjectionStepData& data = stack.projection;
  // Leaves the tables empty if the stack does not fit; at() then runs all the steps for each
  // point.
  if (stack.count < 1 || stack.steps[0].kind != StepKind::kProjectToImage || !data.supported ||
      !separableProjection(data.panoramaProjection) || columns < 1)
    return;
  const ProjectionContext& context = *data.context;
  cosYaw_.resize(static_cast<std::size_t>(columns));
  sinYaw_.resize(cosYaw_.size());
  yawMapped_.resize(cosYaw_.size());
  for (std::int32_t k = 0; k < columns; ++k) {
    double yaw = 0.0, pitch = 0.0;
    const bool mapped = projectInverse(context, yaw, pitch, xFirst + k, 0.0, data.panoramaScale,
                                       data.panoramaProjection) == kProjectionOk;
    // As the rotation takes it: the angle in radians, its cosine and sine.
    const double l = yaw * kDegToRad;
    cosYaw_[static_cast<std::size_t>(k)] = mapped ? std::cos(l) : 0.0;
    sinYaw_[static_cast<std::size_t>(k)] = mapped ? std::sin(l) : 0.0;
    yawMapped_[static_cast<std::size_t>(k)] = mapped ? 1 : 0;
  }
  // The first six camera values are its three rotation angles and D, E and F. With all of them
  // zero, the turned direction can be divided straight into a position, without going back to
  // angles.
  directRectilinear_ = data.lensType == kProjRectilinear &&
                       std::all_of(data.camera, data.camera + 6, [](double v) { return v == 0.0; });
}

RowTransform::Row RowTransform::row(double y) const {
  Row row;
  row.y = y;
  if (!tabulated()) return row;
  const ProjectionStepData& data = stack_.projection;
  double yaw = 0.0, pitch = 0.0;
  // Any x would do, as the pitch depends on y alone; xFirst_ is at hand.
  row.mapped = projectInverse(*data.context, yaw, pitch, xFirst_, y, data.panoramaScale, data.panoramaProjection) ==
               kProjectionOk;
  if (row.mapped) {
    const double f = pitch * kDegToRad;
    row.cosPitch = std::cos(f);
    row.sinPitch = std::sin(f);
  }
  return row;
}

bool RowTransform::at(const Row& row, double x, Point& out) const {
  // Columns lie a whole number apart; before the first one means untabulated.
  const double offset = x - xFirst_;
  // Rounds to the nearest column. The cast cuts towards zero, so without the test an offset of
  // -0.8 would become -0.3 and wrongly land in column 0.
  const auto k = offset < -0.5 ? std::int64_t{-1} : static_cast<std::int64_t>(offset + 0.5);
  if (!tabulated() || k < 0 || k >= static_cast<std::int64_t>(cosYaw_.size()))
    return runSteps(stack_, 0, Point{x, row.y}, out);
  const auto i = static_cast<std::size_t>(k);
  if (!row.mapped || yawMapped_[i] == 0) {
    noPosition(out);
    return false;
  }
  // The direction turned by the image's rotation, as rotateAngles turns it.
  const ProjectionStepData& data = stack_.projection;
  const Direction n =
      turned({cosYaw_[i] * row.cosPitch, -sinYaw_[i] * row.cosPitch, row.sinPitch}, data.rotation);
  Point p;
  if (directRectilinear_) {
    // tan(yaw) = -d1 / d0 and tan(pitch) / cos(yaw) = d2 / d0; directions
    // at or behind the image plane have no position.
    if (!(n.d0 > 0.0)) {
      noPosition(out);
      return false;
    }
    // The scaled tangents are the rectilinear position; a tiny d0 can make them overflow, which
    // the check below catches.
    p.x = data.imageScale * (-n.d1 / n.d0);
    p.y = data.imageScale * (n.d2 / n.d0);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      noPosition(out);
      return false;
    }
  } else {
    double yaw = 0.0, pitch = 0.0;
    anglesOf(n, yaw, pitch);
    if (!imageFromTurnedAngles(yaw, pitch, data, p)) {
      noPosition(out);
      return false;
    }
  }
  if (stack_.count == 1) {
    out = p;
    return true;
  }
  // Step 0 has been done above from the tables, so the rest starts at step 1.
  return runSteps(stack_, 1, p, out);
}

// Tells whether a whole span of a row lies behind the lens, so that at() would find no position in
// it. True is certain; false only means that it could not be shown.
bool RowTransform::noneInFront(const Row& row, double x0, double x1) const {
  if (!tabulated() || !directRectilinear_) return false;
  if (!row.mapped) return true;  // the row has no direction at all
  const auto index = [&](double x) {
    const double offset = x - xFirst_;
    return offset < -0.5 ? std::int64_t{-1} : static_cast<std::int64_t>(offset + 0.5);
  };
  const std::int64_t k0 = index(x0), k1 = index(x1);
  const auto size = static_cast<std::int64_t>(cosYaw_.size());
  // Both ends must be tabulated and have a yaw, as the arc is measured between them.
  if (k0 < 0 || k1 < k0 || k1 >= size || yawMapped_[static_cast<std::size_t>(k0)] == 0 ||
      yawMapped_[static_cast<std::size_t>(k1)] == 0)
    return false;
  // The yaw runs one way from column to column (it depends on x alone), over
  // less than half a turn in a span. The component along the lens axis is
  // cos(pitch) (A cos(yaw) + B sin(yaw)) + C sin(pitch): its largest value on
  // the arc is at an end or where A cos + B sin peaks.
  const double* m = stack_.projection.rotation;
  // These come from the first row of the rotation; the sign of B follows from the negated sine in
  // a direction's second component.
  const double A = m[0], B = -m[1];
  const double a0 = std::atan2(sinYaw_[static_cast<std::size_t>(k0)], cosYaw_[static_cast<std::size_t>(k0)]);
  const double a1 = std::atan2(sinYaw_[static_cast<std::size_t>(k1)], cosYaw_[static_cast<std::size_t>(k1)]);
  // Brought into half a turn either way: from 170 to -170 degrees the difference is -340, which
  // becomes 20.
  double extent = a1 - a0;
  while (extent > kPi) extent -= 2.0 * kPi;
  while (extent <= -kPi) extent += 2.0 * kPi;
  // Near half a turn the way the arc runs is no longer certain.
  if (std::fabs(extent) > kPi * 0.99) return false;
  const auto along = [&](double a) { return A * std::cos(a) + B * std::sin(a); };
  double peak = std::max(along(a0), along(a1));
  // Where the peak lies, measured from a0 the way the arc runs.
  double toPeak = std::atan2(B, A) - a0;
  if (extent < 0.0) toPeak = -toPeak;
  while (toPeak < 0.0) toPeak += 2.0 * kPi;
  while (toPeak >= 2.0 * kPi) toPeak -= 2.0 * kPi;
  // With A = 1 and B = 0 the peak is at yaw 0. An arc from -20 to 30 degrees meets it after 20 of
  // its 50 degrees, so the peak is 1; one from 100 to 170 would need 260, so its end value of
  // about -0.17 stands.
  if (toPeak <= std::fabs(extent)) peak = std::hypot(A, B);
  // cosPitch is not negative for pitches within 90 degrees, so the largest value over the yaws
  // also gives the largest component along the lens axis.
  const double largest = row.cosPitch * peak + m[2] * row.sinPitch;
  // A margin for the rounding of the columns' own computation.
  return largest < -1e-9;
}

}  // namespace corv::engine
