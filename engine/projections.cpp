#include "engine/projections.h"

#include <cmath>
#include <cstdio>

namespace corv::engine {
namespace {

constexpr double kMarkerLow = 999999998.9999;
constexpr double kMarkerHigh = 999999999.0001;

// Largest angle the folding loops accept; beyond it they would run for ever.
constexpr double kFoldLimit = 1e7;
constexpr double kHalfPi = 1.5707963267948966;
// How far (radians) past a pole, or the edge of an outline or circle, a point
// still counts as lying on it: rounding in the pixel-to-plane conversion.
constexpr double kEdgeSlack = 1e-9;

inline double rad(double degrees) { return degrees * kDegToRad; }
inline double sgn(double v) { return v < 0.0 ? -1.0 : 1.0; }
inline bool nearMarker(double v) { return v > kMarkerLow && v < kMarkerHigh; }

inline int fail(double& a, double& b) {
  a = kNoPosition;
  b = kNoPosition;
  return kProjectionFailed;
}

// atanh limited to +-999 outside (-1, 1).
inline double limitedAtanh(double v) {
  if (v >= 1.0) return 999.0;
  if (v <= -1.0) return -999.0;
  return std::atanh(v);
}

// Cosine of an angle in degrees, exactly 0 at odd multiples of 90.
double cosDegrees(double degrees) {
  if (std::fmod(std::fabs(degrees), 180.0) == 90.0) return 0.0;
  return std::cos(rad(degrees));
}

// Sign of the cosine of an angle in degrees, exact at the multiples of 90.
int cosineSign(double degrees) {
  double a = std::fmod(std::fabs(degrees), 360.0);
  if (a == 90.0 || a == 270.0) return 0;
  return (a < 90.0 || a > 270.0) ? 1 : -1;
}

void printUnsupported(int projection) {
  std::printf("Unsupported Projection: %d\n", projection);
}

// Rectilinear Wrapped folds a direction into the front hemisphere first.
bool foldDirection(double& yaw, double& pitch) {
  if (!(std::fabs(yaw) < kFoldLimit && std::fabs(pitch) < kFoldLimit)) return false;
  while (yaw > 90.0) { yaw -= 180.0; pitch = -pitch; }
  while (yaw < -90.0) { yaw += 180.0; pitch = -pitch; }
  while (pitch > 90.0) { pitch -= 180.0; yaw = -yaw; }
  while (pitch < -90.0) { pitch += 180.0; yaw = -yaw; }
  return true;
}

// Formulas at scale 1. Each returns 0 or fails with the marker written.

int rectilinearForward(double yaw, double pitch, double& x, double& y) {
  if (std::fabs(yaw) >= 90.0 || std::fabs(pitch) >= 90.0) return fail(x, y);
  const double l = rad(yaw);
  x = std::tan(l);
  y = std::tan(rad(pitch)) / std::cos(l);
  return kProjectionOk;
}

void rectilinearInverse(double x, double y, double& yaw, double& pitch) {
  const double l = std::atan(x);
  yaw = l * kRadToDeg;
  pitch = std::atan(y * std::cos(l)) * kRadToDeg;
}

int cylindricalForward(double yaw, double pitch, double& x, double& y) {
  if (std::fabs(pitch) >= 90.0) return fail(x, y);
  x = rad(yaw);
  y = std::tan(rad(pitch));
  return kProjectionOk;
}

int squeezedRectilinearForward(const ProjectionParams& p, double yaw, double pitch, double& x, double& y) {
  const double A = std::fabs(p.squeezedRectilinear[0]);
  const double B = std::fabs(p.squeezedRectilinear[1]);
  const double C = std::fabs(p.squeezedRectilinear[2]);
  const double D = std::fabs(p.squeezedRectilinear[3]);
  const double l = rad(yaw);
  const double f = rad(pitch);
  double m = 1.0;
  if (A != 0.0 && B != 0.0 && std::fabs(yaw) > A) {
    // The squeeze m |l| grows up to a widest yaw, where B |l| tan(|yaw| - A)
    // reaches 1, and falls back beyond it: a direction there would land on
    // the plane where a nearer one lies, and the back of the scene would be
    // drawn again, mirrored, inside the picture. It has no position.
    const double beyond = rad(std::fabs(yaw) - A);
    if (!(beyond < kHalfPi) || !(B * std::fabs(l) * std::tan(beyond) < 1.0)) return fail(x, y);
    m = std::pow(std::cos(beyond), B);
  }
  // Past a quarter turn the tangent comes round again.
  if (!(m * std::fabs(l) < kHalfPi)) return fail(x, y);
  const double px = std::tan(m * l);
  // The squeeze of the pitch sets in on the rectilinear line at height
  // tan C, at the pitch `limit` for this yaw (C itself only straight ahead).
  // Setting it in only beyond the pitch C, as once written, made y step back
  // there at every other yaw: the pitches on each side of the step landed on
  // the same rows, and a band of the scene was drawn twice.
  double n = 1.0;
  if (C != 0.0 && D != 0.0) {
    const double limit = std::atan(std::cos(std::atan(std::tan(std::fabs(l)))) * std::tan(rad(C))) * kRadToDeg;
    if (std::fabs(pitch) >= limit) n = std::pow(std::cos(rad(std::fabs(pitch) - limit)), D);
  }
  const double t = std::tan(f) / std::cos(l);
  if (nearMarker(px) || nearMarker(t)) return fail(x, y);
  x = px;
  y = n * t;
  return kProjectionOk;
}

int rectiCylHybridForward(const ProjectionParams& p, double yaw, double pitch, double& x, double& y) {
  const double A = std::fabs(p.rectiCylHybrid[0]);
  const double B = std::fabs(p.rectiCylHybrid[1]);
  if (B <= 0.0) return cylindricalForward(yaw, pitch, x, y);
  const double ay = std::fabs(yaw);
  if (ay <= A) return rectilinearForward(yaw, pitch, x, y);
  const double f = rad(std::fabs(pitch));
  if (ay <= B) {
    const double t = ay - A;
    const double H = std::cos(rad((1.0 - t / (2.0 * (B - A))) * t + A));
    x = sgn(yaw) * std::tan(std::acos(std::sqrt(std::cos(rad(ay)) * H)));
    y = sgn(pitch) * std::tan(f) / H;
    return kProjectionOk;
  }
  double xb = 0.0, xa = 0.0, ignored = 0.0;
  if (rectiCylHybridForward(p, B, 0.0, xb, ignored) != kProjectionOk) return fail(x, y);
  if (rectiCylHybridForward(p, B - 0.1, 0.0, xa, ignored) != kProjectionOk) return fail(x, y);
  x = sgn(yaw) * (xb + (xb - xa) * (ay - B) / 0.1);
  y = sgn(pitch) * std::tan(f) / std::cos(rad((A + B) * 0.5));
  return kProjectionOk;
}

double cylEqualAreaParallel(const ProjectionParams& p, int projection) {
  switch (projection) {
    case 19: return 0.0;
    case 20: return 30.0;
    default: return p.cylEqualArea[0];
  }
}

double cylEquidistantParallel(const ProjectionParams& p, int projection) {
  switch (projection) {
    case 22: return 37.5;
    case 23: return 43.0;
    case 24: return 50.466666;
    default: return p.cylEquidistant[0];
  }
}

// Forward formulas of every directly served projection, at scale 1.
int forwardUnit(const ProjectionContext& context, double yaw, double pitch, double& x, double& y, int projection) {
  const ProjectionParams& p = context.params;
  const double l = rad(yaw);
  const double f = rad(pitch);
  switch (projection) {
    case 0:
      return rectilinearForward(yaw, pitch, x, y);
    case 1:
      return cylindricalForward(yaw, pitch, x, y);
    case 2:
    case 12:
      x = l;
      y = f;
      return kProjectionOk;
    case 3: {  // fisheye (equidistant)
      const double theta = std::acos(std::cos(l) * std::cos(f));
      const double k = theta == 0.0 ? 0.0 : theta / std::sin(theta);
      x = k * std::sin(l) * std::cos(f);
      y = k * std::sin(f);
      return kProjectionOk;
    }
    case 4: {  // stereographic
      const double q = 1.0 + std::cos(l) * std::cos(f);
      if (q < 0.0001) return fail(x, y);
      const double k = 2.0 / q;
      x = k * std::cos(f) * std::sin(l);
      y = k * std::sin(f);
      return kProjectionOk;
    }
    case 5: {  // Mercator
      if (std::fabs(pitch) >= 90.0) return fail(x, y);
      const double t = std::tan(f);
      x = l;
      y = std::log(t + std::sqrt(t * t + 1.0));
      return kProjectionOk;
    }
    case 6:  // transverse Mercator
      if (std::fabs(yaw) >= 90.0 || std::fabs(pitch) >= 90.0) return fail(x, y);
      x = limitedAtanh(std::sin(l) * std::cos(f));
      y = std::atan(std::tan(f) / std::cos(l));
      return kProjectionOk;
    case 7:  // sinusoidal
      x = l * std::cos(f);
      y = f;
      return kProjectionOk;
    case 8: {  // Miller cylindrical
      if (std::fabs(0.8 * pitch) >= 90.0) return fail(x, y);
      const double t = std::tan(0.8 * f);
      x = l;
      y = std::log(t + std::sqrt(t * t + 1.0));
      return kProjectionOk;
    }
    case 9: {  // Lambert azimuthal equal area: the front hemisphere only
      if (cosineSign(yaw) * cosineSign(pitch) <= 0) return fail(x, y);
      const double k = std::sqrt(2.0 / (1.0 + std::cos(l) * std::cos(f)));
      x = k * std::cos(f) * std::sin(l);
      y = k * std::sin(f);
      return kProjectionOk;
    }
    case 10:  // orthographic: the front hemisphere only
      if (cosineSign(yaw) * cosineSign(pitch) < 0) return fail(x, y);
      x = std::sin(l) * std::cos(f);
      y = std::sin(f);
      return kProjectionOk;
    case 11:  // Cassini
      if (std::fabs(yaw) >= 90.0 || std::fabs(pitch) >= 90.0) return fail(x, y);
      x = std::asin(std::sin(l) * std::cos(f));
      y = std::atan(std::tan(f) / std::cos(l));
      return kProjectionOk;
    case 13: {  // recti perspective
      const double P = p.rectiPerspective[0];
      const double Q = p.rectiPerspective[1];
      if (!(std::fabs(yaw / P) < 90.0) || std::fabs(pitch) >= 90.0) return fail(x, y);
      x = P * std::tan(l / P);
      y = yaw == 0.0 ? std::tan(f) / Q : x * std::tan(f) / (Q * std::sin(l));
      return kProjectionOk;
    }
    case 14:
      return squeezedRectilinearForward(p, yaw, pitch, x, y);
    case 15: {  // compressed rectilinear
      const double P = p.compressedRectilinear[0];
      const double Q = p.compressedRectilinear[1];
      if (std::fabs(yaw) >= 90.0 || std::fabs(pitch) >= 90.0) return fail(x, y);
      x = P * std::tan(l / P);
      y = std::tan(f) / (Q * std::cos(l));
      return kProjectionOk;
    }
    case 16:  // transverse Mercator rectilinear
      if (std::fabs(yaw) >= 90.0 || std::fabs(pitch) >= 90.0) return fail(x, y);
      x = limitedAtanh(std::sin(l));
      y = std::tan(f) / std::cos(l);
      return kProjectionOk;
    case 17:
      return rectiCylHybridForward(p, yaw, pitch, x, y);
    case 18:
    case 19:
    case 20: {  // cylindrical equal area
      const double c = cosDegrees(cylEqualAreaParallel(p, projection));
      if (c == 0.0 || std::fabs(pitch) >= 90.0) return fail(x, y);
      x = c * l;
      y = std::sin(f) / c;
      return kProjectionOk;
    }
    case 21:
    case 22:
    case 23:
    case 24:  // cylindrical equidistant
      x = l * cosDegrees(cylEquidistantParallel(p, projection));
      y = f;
      return kProjectionOk;
    case 25: {  // user defined
      if (context.user.xpos.evaluate(l, f, x) != kExpressionOk ||
          context.user.ypos.evaluate(l, f, y) != kExpressionOk)
        return fail(x, y);
      return kProjectionOk;
    }
    case 27:  // rectilinear wrapped
      if (!foldDirection(yaw, pitch)) return fail(x, y);
      return rectilinearForward(yaw, pitch, x, y);
    case 28: {  // cylindrical ex
      const double K = p.cylEx[0];
      if (K == 0.0) {
        x = l;
        y = f;
        return kProjectionOk;
      }
      const double b = std::sqrt(std::fabs(K));
      if (std::fabs(pitch) >= 90.0) return fail(x, y);
      x = l;
      y = (K < 0.0 ? std::sin(b * f) : std::tan(b * f)) / b;
      return kProjectionOk;
    }
    case 29: {  // rectilindrical
      const double K1 = p.rectilindrical[0];
      const double K2 = p.rectilindrical[1];
      const double kx = K1 == 0.0 ? 10000000.0 : 1.0 / std::sqrt(std::fabs(K1));
      const double ky = K2 == 0.0 ? 10000000.0 : 1.0 / std::sqrt(std::fabs(K2));
      if (std::fabs(yaw / kx) >= 90.0 || std::fabs(pitch / ky) >= 90.0) return fail(x, y);
      const double e = l / kx;
      const double h = f / ky;
      x = kx * std::tan(e);
      y = ky * (K2 < 0.0 ? std::sin(h) : std::tan(h)) / std::cos(e);
      return kProjectionOk;
    }
    default:
      return fail(x, y);
  }
}

// Inverse formulas at scale 1 (x, y in projection units).
int inverseUnit(const ProjectionContext& context, double x, double y, double& yaw, double& pitch, double scale,
                int projection) {
  const ProjectionParams& p = context.params;
  double l = 0.0, f = 0.0;
  switch (projection) {
    case 0:
    case 27:
      rectilinearInverse(x, y, yaw, pitch);
      return kProjectionOk;
    case 1:
      l = x;
      f = std::atan(y);
      break;
    case 2:
    case 12:
      l = x;
      f = y;
      break;
    case 3: {  // fisheye: atan2 keeps directions beyond 90 degrees on their side
      if (x == 0.0 && y == 0.0) {
        yaw = pitch = 0.0;
        return kProjectionOk;
      }
      const double r = std::sqrt(x * x + y * y);
      // The circle of radius pi holds every direction once; beyond it the
      // formula would come round to the front again.
      if (!(r <= kPi + kEdgeSlack)) return fail(yaw, pitch);
      const double s = std::sin(r);
      l = std::atan2(s * x, std::cos(r) * r);
      f = std::asin(s * y / r);
      break;
    }
    case 4: {  // stereographic, with atan2 as the fisheye
      if (x == 0.0 && y == 0.0) {
        yaw = pitch = 0.0;
        return kProjectionOk;
      }
      const double r = std::sqrt(x * x + y * y);
      const double c = 2.0 * std::atan(r * 0.5);
      const double s = std::sin(c);
      l = std::atan2(s * x, std::cos(c) * r);
      f = std::asin(s * y / r);
      break;
    }
    case 5:
      l = x;
      f = std::atan(std::sinh(y));
      break;
    case 6:
      // The forward formula's y stays within +-pi/2: points beyond have no
      // direction (they would show the front hemisphere once more).
      if (!(std::fabs(y) < kHalfPi)) return fail(yaw, pitch);
      l = std::atan(std::sinh(x) / std::cos(y));
      f = std::asin(std::sin(y) / std::cosh(x));
      break;
    case 7:
      if (std::cos(y) == 0.0) return fail(yaw, pitch);
      l = x / std::cos(y);
      f = y;
      // The outline: a yaw beyond half a turn is no direction (it would wrap
      // round and streak the photographs across the corners).
      if (!(std::fabs(l) <= kPi + kEdgeSlack)) return fail(yaw, pitch);
      break;
    case 8:
      l = x;
      f = std::atan(std::sinh(y)) / 0.8;
      break;
    case 9: {
      const double r = std::sqrt(x * x + y * y);
      if (r >= 1.41421356237) return fail(yaw, pitch);
      if (r == 0.0) {
        yaw = pitch = 0.0;
        return kProjectionOk;
      }
      const double c = 2.0 * std::asin(r * 0.5);
      l = std::atan(std::sin(c) * x / (std::cos(c) * r));
      f = std::asin(std::sin(c) * y / r);
      break;
    }
    case 10: {
      const double r = std::sqrt(x * x + y * y);
      if (r > 1.0) return fail(yaw, pitch);
      if (r == 0.0) {
        yaw = pitch = 0.0;
        return kProjectionOk;
      }
      const double c = std::asin(r);
      l = std::atan2(std::sin(c) * x, std::cos(c) * r);
      f = std::asin(std::sin(c) * y / r);
      break;
    }
    case 11:
      // As the transverse Mercator: x and y of the forward formula stay within +-pi/2.
      if (!(std::fabs(x) < kHalfPi && std::fabs(y) < kHalfPi)) return fail(yaw, pitch);
      l = std::atan(std::tan(x) / std::cos(y));
      f = std::asin(std::sin(y) * std::cos(x));
      break;
    case 13: {
      const double P = p.rectiPerspective[0];
      const double Q = p.rectiPerspective[1];
      l = P * std::atan(x / P);
      f = x == 0.0 ? std::atan(Q * y) : std::atan(Q * y * std::sin(l) / x);
      break;
    }
    case 14:
    case 17:
      return invertNumerically(context, projection, 0.25 / scale, yaw, pitch, x, y);
    case 15: {
      const double P = p.compressedRectilinear[0];
      const double Q = p.compressedRectilinear[1];
      l = P * std::atan(x / P);
      // As the forward formula: the front hemisphere only.
      if (!(std::fabs(l) < kHalfPi)) return fail(yaw, pitch);
      f = std::atan(Q * y * std::cos(l));
      break;
    }
    case 16:
      l = std::asin(std::tanh(x));
      f = std::atan(y * std::cos(l));
      break;
    case 18:
    case 19:
    case 20: {
      const double c = cosDegrees(cylEqualAreaParallel(p, projection));
      if (c == 0.0 || std::fabs(c * y) > 1.0) return fail(yaw, pitch);
      l = x / c;
      f = std::asin(c * y);
      break;
    }
    case 21:
    case 22:
    case 23:
    case 24: {
      const double c = cosDegrees(cylEquidistantParallel(p, projection));
      if (c == 0.0) return fail(yaw, pitch);
      l = x / c;
      f = y;
      break;
    }
    case 25:
      if (context.user.yaw.evaluate(x, y, l) != kExpressionOk ||
          context.user.pitch.evaluate(x, y, f) != kExpressionOk)
        return fail(yaw, pitch);
      break;
    case 28: {
      const double K = p.cylEx[0];
      l = x;
      if (K == 0.0) {
        f = y;
      } else {
        const double b = std::sqrt(std::fabs(K));
        f = (K < 0.0 ? std::asin(b * y) : std::atan(b * y)) / b;
      }
      break;
    }
    case 29: {
      const double K1 = p.rectilindrical[0];
      const double K2 = p.rectilindrical[1];
      const double kx = K1 == 0.0 ? 10000000.0 : 1.0 / std::sqrt(std::fabs(K1));
      const double ky = K2 == 0.0 ? 10000000.0 : 1.0 / std::sqrt(std::fabs(K2));
      const double e = std::atan(x / kx);
      l = kx * e;
      const double q = std::cos(e) * y / ky;
      if (K2 < 0.0 && std::fabs(q) > 1.0) return fail(yaw, pitch);
      f = ky * (K2 < 0.0 ? std::asin(q) : std::atan(q));
      break;
    }
    default:
      return fail(yaw, pitch);
  }
  // A point past a pole has no direction: the formulas that go on beyond it
  // (equirectangular and its kin, Miller, cylindrical ex, rectilindrical, the
  // user's) would show the other side of the sphere a second time, mirrored.
  if (!(std::fabs(f) <= kHalfPi + kEdgeSlack)) return fail(yaw, pitch);
  yaw = l * kRadToDeg;
  pitch = f * kRadToDeg;
  return kProjectionOk;
}

// Newton's method on the forward formulas, from a start near the answer: makes
// the search's answer exact and finds the directions the search misses.
bool refineInverse(const ProjectionContext& context, int projection, double targetX, double targetY, double& yaw,
                   double& pitch) {
  const auto error = [&](double a, double b, double& ex, double& ey) {
    double x = 0.0, y = 0.0;
    if (!(std::fabs(b) < 90.0) || forwardUnit(context, a, b, x, y, projection) != kProjectionOk || nearMarker(x) ||
        !std::isfinite(x) || !std::isfinite(y))
      return false;
    ex = x - targetX;
    ey = y - targetY;
    return true;
  };
  double ex = 0.0, ey = 0.0;
  if (!error(yaw, pitch, ex, ey)) return false;
  const double floorError = 1e-15 * (1.0 + std::fabs(targetX) + std::fabs(targetY));
  for (int iteration = 0; iteration < 60; ++iteration) {
    const double current = std::fabs(ex) + std::fabs(ey);
    if (current <= floorError) break;
    const double h = 1e-6;
    double ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0, dx = 0, dy = 0;
    if (!error(yaw + h, pitch, ax, ay) || !error(yaw - h, pitch, bx, by) || !error(yaw, pitch + h, cx, cy) ||
        !error(yaw, pitch - h, dx, dy))
      break;
    const double j00 = (ax - bx) / (2 * h), j10 = (ay - by) / (2 * h);
    const double j01 = (cx - dx) / (2 * h), j11 = (cy - dy) / (2 * h);
    const double det = j00 * j11 - j01 * j10;
    if (det == 0.0 || !std::isfinite(det)) break;
    const double stepYaw = (j11 * ex - j01 * ey) / det;
    const double stepPitch = (j00 * ey - j10 * ex) / det;
    bool improved = false;
    for (double t = 1.0; t > 1.0 / 4096; t *= 0.5) {
      const double a = yaw - t * stepYaw, b = pitch - t * stepPitch;
      double nx = 0.0, ny = 0.0;
      if (error(a, b, nx, ny) && std::fabs(nx) + std::fabs(ny) < current) {
        yaw = a;
        pitch = b;
        ex = nx;
        ey = ny;
        improved = true;
        break;
      }
    }
    if (!improved) break;
  }
  return true;
}

// The Squeezed Rectilinear projection by its parts: its x depends on the yaw
// alone and grows up to the widest yaw it shows, its y grows with the pitch
// for a given yaw. So each is found by halving an interval that holds it;
// this reaches every point the forward formula gives, where the joint search
// loses its way (its x hardly moves with the yaw close to the widest view).
bool invertSqueezedByParts(const ProjectionContext& context, double targetX, double targetY, double tolerance,
                           double& yaw, double& pitch) {
  constexpr int kProjection = kProjSqueezedRectilinear;
  constexpr int kHalvings = 64;
  const auto at = [&](double a, double b, double& x, double& y) {
    return forwardUnit(context, a, b, x, y, kProjection) == kProjectionOk && !nearMarker(x) && std::isfinite(x) &&
           std::isfinite(y);
  };
  // The widest yaw: the forward formula fails beyond it.
  double shown = 0.0, beyond = 180.0, x = 0.0, y = 0.0;
  for (int i = 0; i < kHalvings; ++i) {
    const double middle = 0.5 * (shown + beyond);
    (at(middle, 0.0, x, y) ? shown : beyond) = middle;
  }
  // The yaw: x grows with it from 0.
  const double wantX = std::fabs(targetX);
  double low = 0.0, high = shown;
  if (!at(high, 0.0, x, y) || x < wantX - tolerance) return false;
  for (int i = 0; i < kHalvings; ++i) {
    const double middle = 0.5 * (low + high);
    if (!at(middle, 0.0, x, y)) return false;
    (x < wantX ? low : high) = middle;
  }
  const double a = std::copysign(0.5 * (low + high), targetX);
  // The pitch: y grows with it up to the pole (which itself has no position).
  const double wantY = std::fabs(targetY);
  low = 0.0;
  high = 90.0 - 1e-9;
  if (!at(a, high, x, y) || y < wantY - tolerance) return false;
  for (int i = 0; i < kHalvings; ++i) {
    const double middle = 0.5 * (low + high);
    if (!at(a, middle, x, y)) return false;
    (y < wantY ? low : high) = middle;
  }
  const double b = std::copysign(0.5 * (low + high), targetY);
  if (!at(a, b, x, y) || std::fabs(x - targetX) + std::fabs(y - targetY) >= tolerance) return false;
  yaw = a;
  pitch = b;
  return true;
}

}  // namespace

ProjectionContext makeProjectionContext(const ProjectionParams& params, const UserProjection& user) {
  ProjectionContext context;
  context.params = params;
  context.user.xpos = Formula(user.xposFormula, "YAW", "PITCH");
  context.user.ypos = Formula(user.yposFormula, "YAW", "PITCH");
  context.user.yaw = Formula(user.yawFormula, "XPOS", "YPOS");
  context.user.pitch = Formula(user.pitchFormula, "XPOS", "YPOS");
  return context;
}

ProjectionContext makeDefaultProjectionContext() {
  UserProjection identity;
  identity.xposFormula = "YAW";
  identity.yposFormula = "PITCH";
  identity.yawFormula = "XPOS";
  identity.pitchFormula = "YPOS";
  return makeProjectionContext(ProjectionParams{}, identity);
}

int projectForward(const ProjectionContext& context, double yaw, double pitch, double& x, double& y, double scale,
                   int projection) {
  if (!isDirectProjection(projection)) {
    printUnsupported(projection);
    return kProjectionFailed;
  }
  double ux = 0.0, uy = 0.0;
  if (forwardUnit(context, yaw, pitch, ux, uy, projection) != kProjectionOk) return fail(x, y);
  ux *= scale;
  uy *= scale;
  // Degenerate parameters or directions can give no number at all.
  if (!std::isfinite(ux) || !std::isfinite(uy)) return fail(x, y);
  x = ux;
  y = uy;
  return kProjectionOk;
}

int projectInverse(const ProjectionContext& context, double& yaw, double& pitch, double x, double y, double scale,
                   int projection) {
  if (!isDirectProjection(projection)) {
    printUnsupported(projection);
    return kProjectionFailed;
  }
  double l = 0.0, f = 0.0;
  if (inverseUnit(context, x / scale, y / scale, l, f, scale, projection) != kProjectionOk) return fail(yaw, pitch);
  if (!std::isfinite(l) || !std::isfinite(f)) return fail(yaw, pitch);
  yaw = l;
  pitch = f;
  return kProjectionOk;
}

int invertNumerically(const ProjectionContext& context, int projection, double tolerance, double& yaw,
                      double& pitch, double targetX, double targetY) {
  double guessYaw = targetX < 0.0 ? -20.0 : 20.0;
  double guessPitch = targetY < 0.0 ? -20.0 : 20.0;
  double stepYaw = 10.0, stepPitch = 10.0;
  double previousDx = 0.0, previousDy = 0.0;
  double goodYaw = 0.0, goodPitch = 0.0;
  for (int iteration = 0; iteration < 50; ++iteration) {
    double x = 0.0, y = 0.0;
    // The formulas repeat beyond the poles (tan has a period of 180 degrees):
    // a pitch past them is no answer, however well it fits.
    if (!(std::fabs(guessPitch) < 90.0) ||
        forwardUnit(context, guessYaw, guessPitch, x, y, projection) != kProjectionOk || nearMarker(x) ||
        !std::isfinite(x) || !std::isfinite(y)) {
      guessYaw = goodYaw;
      guessPitch = goodPitch;
      stepYaw *= 0.5;
      stepPitch *= 0.5;
      continue;
    }
    const double dx = x - targetX;
    const double dy = y - targetY;
    if (std::fabs(dx) + std::fabs(dy) < tolerance) {
      // Close enough to polish the answer to full precision.
      double a = guessYaw, b = guessPitch;
      if (refineInverse(context, projection, targetX, targetY, a, b)) {
        guessYaw = a;
        guessPitch = b;
      }
      yaw = guessYaw;
      pitch = guessPitch;
      return kProjectionOk;
    }
    goodYaw = guessYaw;
    goodPitch = guessPitch;
    if (dx != 0.0) {
      if ((dx < 0.0) != (previousDx < 0.0) && previousDx != 0.0)
        stepYaw *= 0.5;
      else if (std::fabs(dx) > 0.5 * std::fabs(previousDx))
        stepYaw *= 1.5;
      guessYaw += dx < 0.0 ? stepYaw : -stepYaw;
    }
    if (dy != 0.0) {
      if ((dy < 0.0) != (previousDy < 0.0) && previousDy != 0.0)
        stepPitch *= 0.5;
      else if (std::fabs(dy) > 0.5 * std::fabs(previousDy))
        stepPitch *= 1.5;
      guessPitch += dy < 0.0 ? stepPitch : -stepPitch;
    }
    previousDx = dx;
    previousDy = dy;
  }
  // The search can lose its way far from the centre; Newton's method from the
  // rectilinear answer still finds those directions.
  double a = 0.0, b = 0.0;
  rectilinearInverse(targetX, targetY, a, b);
  if (refineInverse(context, projection, targetX, targetY, a, b)) {
    double x = 0.0, y = 0.0;
    forwardUnit(context, a, b, x, y, projection);
    if (std::fabs(x - targetX) + std::fabs(y - targetY) < tolerance) {
      yaw = a;
      pitch = b;
      return kProjectionOk;
    }
  }
  // Close to its widest view neither finds every direction of the squeezed
  // rectilinear projection; its parts one by one do.
  if (projection == kProjSqueezedRectilinear &&
      invertSqueezedByParts(context, targetX, targetY, tolerance, yaw, pitch))
    return kProjectionOk;
  return fail(yaw, pitch);
}

double projectionScale(const ProjectionContext& context, double width, double fov, int projection) {
  if (projection == kProjHybrid) return 1.0;
  double x = 0.0, y = 0.0;
  projectForward(context, fov * 0.5, 0.0, x, y, 1.0, projection);
  return width * 0.5 / x;
}

namespace {

// The horizon out to half the field of view is sampled at most this far apart
// (degrees), and at least this many and at most that many times.
constexpr double kHorizonStep = 0.25;
constexpr int kFewestHorizonSamples = 64;
constexpr int kMostHorizonSamples = 1 << 16;
// A horizon position this far out is a tangent at its pole (tan 90 degrees in
// doubles), not a width: nothing of the scene would be left on the panorama.
constexpr double kPoleWidth = 1e15;

bool horizonGrows(const ProjectionContext& context, double half, int projection) {
  const auto at = [&](double yaw, double& x) {
    double y = 0.0;
    return forwardUnit(context, yaw, 0.0, x, y, projection) == kProjectionOk && !nearMarker(x) &&
           std::fabs(x) < kPoleWidth;
  };
  const double wanted = std::ceil(half / kHorizonStep);
  const int samples = wanted < kFewestHorizonSamples  ? kFewestHorizonSamples
                      : wanted > kMostHorizonSamples ? kMostHorizonSamples
                                                      : static_cast<int>(wanted);
  double previous = 0.0;
  for (int k = 1; k <= samples; ++k) {
    double x = 0.0;
    if (!at(half * k / samples, x) || !(x > previous)) return false;
    previous = x;
  }
  // Not turning back at the edge itself, after the last sample before it (an
  // orthographic hemisphere ends flat, its edge still counts).
  double before = 0.0;
  return at(half * (1.0 - 1e-6), before) && previous >= before;
}

}  // namespace

bool scalesFieldOfView(const ProjectionContext& context, double fov, int projection) {
  if (!(fov > 0.0) || !std::isfinite(fov)) return false;
  if (projection == kProjHybrid) {
    for (int part : context.params.hybrid)
      if (!isDirectProjection(part) || !scalesFieldOfView(context, fov, part)) return false;
    return true;
  }
  if (!isDirectProjection(projection)) return false;
  if (projection == kProjUserDefined) {
    double x = 0.0, y = 0.0;
    return forwardUnit(context, fov * 0.5, 0.0, x, y, projection) == kProjectionOk && std::isfinite(x) && x != 0.0;
  }
  return horizonGrows(context, fov * 0.5, projection);
}

bool fieldOfViewEdge(const ProjectionContext& context, double fov, int projection, double& edge, bool& reached) {
  if (!isDirectProjection(projection) || projection == kProjUserDefined || !(fov > 0.005) || !std::isfinite(fov))
    return false;
  double good = 0.005, bad = fov;
  if (!scalesFieldOfView(context, good, projection)) return false;
  for (int i = 0; i < 60 && bad - good > 1e-9; ++i) {
    const double middle = 0.5 * (good + bad);
    (scalesFieldOfView(context, middle, projection) ? good : bad) = middle;
  }
  edge = std::round(bad * 100.0) / 100.0;
  reached = scalesFieldOfView(context, edge, projection);
  return true;
}

double localPixelScale(const ProjectionContext& context, const ImageParams& record, double yaw, double pitch) {
  const int projection = record.projection.code;
  if (projection == kProjHybrid) return -1.0;
  const double s = projectionScale(context, record.width, record.fov, projection);
  const auto towardZero = [](double v) { return v == 0.0 ? 1.0 : v > 0.0 ? v - 1.0 : v + 1.0; };
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  projectForward(context, yaw, pitch, x0, y0, s, projection);
  projectForward(context, towardZero(yaw), pitch, x1, y1, s, projection);
  projectForward(context, yaw, towardZero(pitch), x2, y2, s, projection);
  const double dx = std::fabs(x0 - x1);
  const double dy = std::fabs(y0 - y2);
  return dx > dy ? dx : dy;
}

}  // namespace corv::engine
