#include "desk/project/placementprecision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "desk/project/panogeometry.h"
#include "desk/project/resultcheck.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "engine/transform.h"
#include "shared/angles.h"

namespace corv::desk {
namespace {

// Steps of the numeric derivatives: degrees of an orientation, a share of
// the focal length, of the distortion term.
constexpr double kAngleStep = 0.01, kFocalStep = 1e-4, kDistortionStep = 1e-4;
// The points' spread about the fit is taken as no less than this (pixels, per
// axis): a fit of a few points can bend to them more closely, which says
// nothing of how well they place it.
constexpr double kFinderPrecision = 0.25;
// The median distance of matches from where the layout puts their partners,
// in units of their spread per axis (the median of a two-dimensional normal
// error's length).
constexpr double kMedianDistance = 1.1774;
// A step's error that no spread of the points accounts for (degrees): the
// finder's matches of one detail a little off alike, the whole pixels the
// project keeps them in, a pass stopping short of the least squares.
constexpr double kSystematic = 0.05;
// The predicted error of a step (its root mean square) is calibrated so that
// a step is off by more than twice it about once in twenty; a layout is made
// when this many times every step's predicted error lies within the limit.
constexpr double kConfidence = 1.8;
constexpr double kStepLimit = 0.5, kLensLimit = 0.03;
// A step its own points hold less than two thirds as precisely as the fit (a
// pair of a few points bunched on a small part of the overlap, or of none
// kept) is held by the loop of the other steps round the panorama and carries
// their small systematic errors summed, which no spread of points predicts:
// its predicted error is this many times the one the fit's covariance gives.
constexpr double kChainShare = 1.5, kChainFactor = 1.95;
// A control point that a step hinges on (leaving it out moves the step past
// its limit) and that the other points put this many times the points'
// spread, and no fewer than these pixels, from where it lies is a stray
// match the fit was bent to serve (a finder's true matches lie a pixel or
// two off).
constexpr double kStrayApart = 6.0, kStrayPixels = 5.0;
// A pair of fewer control points than this has none to spare: left out, one
// leaves the step to the other alone, which cannot hold it, and of two either
// lies as far from where the other puts it. Its points are not judged one by
// one (neither as stray nor as holding the step alone).
constexpr std::int32_t kLeastRedundantPair = 3;
// Rounds of Gauss-Newton that refit a layout with the distortion term held.
constexpr int kLensRounds = 8;
// A variable of the fit is free when the others explain all but this share of
// what the points tell of it (numeric derivatives of angles kept in single
// precision leave a few thousandths of noise).
constexpr double kFreePivot = 1e-6;

// An image's orientation varies by small turns of it about the panorama's
// axes (its own yaw, pitch and roll would lose a turn at the poles: a zenith
// photograph's yaw and roll are one turn).
enum class Kind { Yaw, Pitch, Roll, Focal, Distortion };
struct Variable {
  Kind kind;
  std::size_t image = 0;  // orientations only
};
bool isTurn(Kind kind) { return kind == Kind::Yaw || kind == Kind::Pitch || kind == Kind::Roll; }

// An image's yaw, pitch and roll after a small turn about the panorama's axis.
std::array<double, 3> turned(const PanoImageValues& v, Kind kind, double by) {
  double yaw = v.yaw, pitch = v.pitch, roll = v.roll;
  if (by != 0)
    transformAnglesAPI(yaw, pitch, roll, kind == Kind::Yaw ? by : 0, kind == Kind::Pitch ? by : 0,
                       kind == Kind::Roll ? by : 0, false);
  return {yaw, pitch, roll};
}

struct Point {
  std::size_t a = 0, b = 0;  // 0-based images
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double scale = 0;  // pixels a radian spans in the first image
  const cControlPoint* cp = nullptr;
};

using Direction = std::array<double, 3>;
using Residual = std::array<double, 3>;

double focalPixels(const PanoImageValues& v) { return v.width / 2.0 / std::tan(v.lens_FOV * corv::kDegToRad / 2); }

// Each image's field of view for its focal length times factor.
void scaleFocal(GeometryProject& g, double factor) {
  for (GeometryImage& image : g.images)
    image.values.lens_FOV =
        static_cast<float>(2 * std::atan(image.values.width / 2.0 / (focalPixels(image.values) * factor)) / corv::kDegToRad);
}

void change(GeometryProject& g, const Variable& v, double by) {
  switch (v.kind) {
    case Kind::Yaw:
    case Kind::Pitch:
    case Kind::Roll: {
      PanoImageValues& values = g.images[v.image].values;
      const auto angles = turned(values, v.kind, by);
      values.yaw = static_cast<float>(angles[0]);
      values.pitch = static_cast<float>(angles[1]);
      values.roll = static_cast<float>(angles[2]);
      break;
    }
    case Kind::Focal: scaleFocal(g, 1 + by); break;
    case Kind::Distortion:
      for (GeometryImage& image : g.images) image.values.lens_b += static_cast<float>(by);
      break;
  }
}

double stepOf(const Variable& v) {
  return v.kind == Kind::Focal ? kFocalStep : v.kind == Kind::Distortion ? kDistortionStep : kAngleStep;
}

// The pixels between where the two photographs of a point see it (the
// difference of the two directions, scaled to the first's pixels).
bool residualOf(const GeometryProject& g, const Point& p, Residual& e) {
  Direction u{}, w{};
  if (!pixelDirection(g, p.a, p.x1, p.y1, u) || !pixelDirection(g, p.b, p.x2, p.y2, w)) return false;
  for (int k = 0; k < 3; ++k) e[k] = (u[k] - w[k]) * p.scale;
  return true;
}

// The rotation that turns photograph a's frame into photograph b's (their
// yaw, pitch and roll).
std::array<double, 9> stepBetween(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  double ra[9], rb[9], rat[9], out[9];
  engine::rotationMatrix(a[0], a[1], a[2], ra, false);
  engine::rotationMatrix(b[0], b[1], b[2], rb, false);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rat[i * 3 + j] = ra[j * 3 + i];
  engine::matrixMultiply(rat, rb, out);
  std::array<double, 9> m{};
  std::copy(out, out + 9, m.begin());
  return m;
}

// The small rotation (degrees, as a vector) that takes step `from` to `to`.
std::array<double, 3> turnBetween(const std::array<double, 9>& from, const std::array<double, 9>& to) {
  double d[9] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) d[i * 3 + j] += from[k * 3 + i] * to[k * 3 + j];
  return {(d[7] - d[5]) / 2 / corv::kDegToRad, (d[2] - d[6]) / 2 / corv::kDegToRad, (d[3] - d[1]) / 2 / corv::kDegToRad};
}

// Cholesky factor of the symmetric matrix n (size m, row-major) in place; the
// index of the first variable left free, or m when none is.
std::size_t cholesky(std::vector<double>& n, std::size_t m) {
  for (std::size_t j = 0; j < m; ++j) {
    const double own = n[j * m + j];
    double d = own;
    for (std::size_t k = 0; k < j; ++k) d -= n[j * m + k] * n[j * m + k];
    if (!(d > kFreePivot * own)) return j;
    n[j * m + j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < m; ++i) {
      double s = n[i * m + j];
      for (std::size_t k = 0; k < j; ++k) s -= n[i * m + k] * n[j * m + k];
      n[i * m + j] = s / n[j * m + j];
    }
  }
  return m;
}

// The inverse of the matrix whose Cholesky factor (lower) l is.
std::vector<double> inverseFromCholesky(const std::vector<double>& l, std::size_t m) {
  std::vector<double> inv(m * m, 0), column(m);
  for (std::size_t c = 0; c < m; ++c) {
    // L y = e_c, then L^T x = y.
    for (std::size_t i = 0; i < m; ++i) {
      double s = i == c ? 1 : 0;
      for (std::size_t k = 0; k < i; ++k) s -= l[i * m + k] * column[k];
      column[i] = s / l[i * m + i];
    }
    for (std::size_t i = m; i-- > 0;) {
      double s = column[i];
      for (std::size_t k = i + 1; k < m; ++k) s -= l[k * m + i] * inv[k * m + c];
      inv[i * m + c] = s / l[i * m + i];
    }
  }
  return inv;
}

struct Fit {
  GeometryProject geometry;
  std::map<std::string, std::size_t> index;  // the stitched photographs by name
  std::set<std::size_t> tied;                // ... those the points tie to others
  std::vector<Variable> variables;
  std::vector<Point> points;
  std::size_t free = 0;          // the first variable left free (variables.size(): none)
  std::vector<double> covariance;  // of the variables (degrees, shares)
  std::vector<double> jacobian;    // of the points' residuals (3 rows a point) by the variables
  std::vector<Residual> residuals;  // of the points where the fit left them
  // The inverse of the normal matrix of the variables this fit's points
  // moved (a lens held by it has a row and column of zeros): how the
  // variables follow a change in the points.
  std::vector<double> inverseNormal;
  double spread = 0;
};

// The two stitched photographs (0-based) an ordinary control point ties, if
// it ties two.
std::optional<std::pair<std::size_t, std::size_t>> imagesOf(const Fit& fit, const cControlPoint& cp) {
  if (cp.alignmentCode != 0) return std::nullopt;
  const auto i = fit.index.find(cp.Image1), j = fit.index.find(cp.image2);
  if (i == fit.index.end() || j == fit.index.end() || i->second == j->second) return std::nullopt;
  return std::pair{i->second, j->second};
}

// The covariance of a fit that held the lens an earlier fit measured (the
// focal length's error a share `focalError` of it): the orientations (and the
// distortion term) are fitted for that lens, so its error is the earlier
// measurement's, not lessened by this fit's points (which did not move it, and
// which that measurement counted already), and it carries into them as far as
// they follow the lens. With the lens's column f and the others o of the
// normal matrix n: C_oo = s^2 n_oo^-1 + g g^T e^2, C_of = g e^2, C_ff = e^2,
// where g = -n_oo^-1 n_of is how the others follow the lens. Empty, and
// fit.free set, when the points leave another variable free.
std::vector<double> heldLensCovariance(Fit& fit, const std::vector<double>& normal, double focalError) {
  const std::size_t m = fit.variables.size();
  std::size_t lens = m;
  std::vector<std::size_t> others;
  for (std::size_t c = 0; c < m; ++c) {
    if (fit.variables[c].kind == Kind::Focal) lens = c;
    else others.push_back(c);
  }
  const std::size_t k = others.size();
  std::vector<double> sub(k * k);
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b < k; ++b) sub[a * k + b] = normal[others[a] * m + others[b]];
  if (const std::size_t free = cholesky(sub, k); free < k) {
    fit.free = others[free];
    return {};
  }
  const std::vector<double> inverse = inverseFromCholesky(sub, k);
  fit.inverseNormal.assign(m * m, 0);
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b < k; ++b) fit.inverseNormal[others[a] * m + others[b]] = inverse[a * k + b];
  const double s2 = fit.spread * fit.spread, e2 = focalError * focalError;
  std::vector<double> follow(k, 0);  // g
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b < k; ++b) follow[a] -= inverse[a * k + b] * normal[others[b] * m + lens];
  std::vector<double> covariance(m * m, 0);
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b < k; ++b)
      covariance[others[a] * m + others[b]] = s2 * inverse[a * k + b] + follow[a] * follow[b] * e2;
    covariance[others[a] * m + lens] = covariance[lens * m + others[a]] = follow[a] * e2;
  }
  covariance[lens * m + lens] = e2;
  return covariance;
}

// The ordinary control points between stitched photographs, where the
// photographs of g see them.
std::vector<Point> pointsOf(const CPCollection& from, const Fit& fit) {
  std::vector<Point> points;
  const GeometryProject& g = fit.geometry;
  for (const auto& cp : from) {
    const auto images = imagesOf(fit, *cp);
    if (!images) continue;
    const auto [i, j] = *images;
    Point p{i, j, double(cp->x1), double(cp->y1), double(cp->x2), double(cp->y2), focalPixels(g.images[i].values),
            cp.get()};
    Residual e{};
    if (p.scale > 0 && residualOf(g, p, e)) points.push_back(p);
  }
  return points;
}

// The points' residuals under geometry g, their sum of squares, and their
// derivatives by the variables (numeric, central).
struct Linearised {
  std::vector<Residual> residuals;
  std::vector<double> jacobian;  // 3 rows a point, a column a variable
  double sum = 0;
};
Linearised linearise(const GeometryProject& g, const std::vector<Point>& points, const std::vector<Variable>& variables) {
  const std::size_t m = variables.size(), n = points.size();
  Linearised out;
  out.residuals.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    residualOf(g, points[k], out.residuals[k]);
    for (const double e : out.residuals[k]) out.sum += e * e;
  }
  out.jacobian.assign(3 * n * m, 0);
  for (std::size_t c = 0; c < m; ++c) {
    const Variable& v = variables[c];
    const double h = stepOf(v);
    GeometryProject plus = g, minus = g;
    change(plus, v, h);
    change(minus, v, -h);
    for (std::size_t k = 0; k < n; ++k) {
      const Point& p = points[k];
      const bool moves = !isTurn(v.kind) || p.a == v.image || p.b == v.image;
      if (!moves) continue;
      Residual ep{}, em{};
      if (!residualOf(plus, p, ep) || !residualOf(minus, p, em)) continue;
      for (int r = 0; r < 3; ++r) out.jacobian[(3 * k + r) * m + c] = (ep[r] - em[r]) / (2 * h);
    }
  }
  return out;
}

// J^T J of a Jacobian of rows x m.
std::vector<double> normalOf(const std::vector<double>& jacobian, std::size_t rows, std::size_t m) {
  std::vector<double> normal(m * m, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    const double* j = &jacobian[row * m];
    for (std::size_t a = 0; a < m; ++a) {
      if (j[a] == 0) continue;
      for (std::size_t b = 0; b <= a; ++b) normal[a * m + b] += j[a] * j[b];
    }
  }
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = a + 1; b < m; ++b) normal[a * m + b] = normal[b * m + a];
  return normal;
}

// The photographs and points of the project, and the orientations of the
// photographs the points tie (the reference photograph, which the optimizer
// holds, aside).
Fit fitFrame(const cPTObject& project, const CPCollection& points) {
  Fit fit;
  fit.geometry = geometryOf(project);
  const GeometryProject& g = fit.geometry;
  for (std::size_t k = 0; k < g.images.size(); ++k)
    if (g.images[k].useWhenStitching) fit.index.emplace(g.images[k].name, k);
  fit.points = pointsOf(points, fit);
  const std::size_t reference = project.referenceImage >= 1 ? std::size_t(project.referenceImage - 1) : 0;
  for (const Point& p : fit.points) fit.tied.insert({p.a, p.b});
  for (std::size_t k = 0; k < g.images.size(); ++k)
    if (k != reference && fit.tied.count(k))
      for (const Kind kind : {Kind::Yaw, Kind::Pitch, Kind::Roll}) fit.variables.push_back({kind, k});
  return fit;
}

double spreadOf(double sum, std::size_t points, std::size_t variables) {
  const double dof = std::max<double>(1, 2.0 * double(points) - double(variables));
  return std::max(kFinderPrecision, std::sqrt(sum / dof));
}

Fit fitOf(const cPTObject& project, const FitVariables& which) {
  Fit fit = fitFrame(project, project.colControlPoints);
  if (which.fieldOfView || which.focalMeasured > 0) fit.variables.push_back({Kind::Focal});
  if (which.distortion) fit.variables.push_back({Kind::Distortion});
  const std::size_t m = fit.variables.size(), n = fit.points.size();
  fit.free = m;
  if (n == 0 || m == 0) return fit;

  // The residuals where the fit left them, and their derivatives.
  Linearised at = linearise(fit.geometry, fit.points, fit.variables);
  fit.spread = spreadOf(at.sum, n, m);
  std::vector<double> normal = normalOf(at.jacobian, 3 * n, m);
  fit.jacobian = std::move(at.jacobian);
  fit.residuals = std::move(at.residuals);
  if (!which.fieldOfView && which.focalMeasured > 0 && !which.focalGiven) {
    fit.covariance = heldLensCovariance(fit, normal, which.focalMeasured);
    return fit;
  }
  // The earlier measurement of the lens, beside the one the lens was given
  // by: a measurement of its own, in the units of this fit's points.
  if (which.focalMeasured > 0)
    for (std::size_t c = 0; c < m; ++c)
      if (fit.variables[c].kind == Kind::Focal)
        normal[c * m + c] += fit.spread * fit.spread / (which.focalMeasured * which.focalMeasured);
  fit.free = cholesky(normal, m);
  if (fit.free < m) return fit;
  fit.inverseNormal = inverseFromCholesky(normal, m);
  fit.covariance = fit.inverseNormal;
  for (double& c : fit.covariance) c *= fit.spread * fit.spread;
  return fit;
}

// How the fit's variables move when point k is left out, and where the
// others then put it: with the point's rows J_k of the Jacobian and its
// residual r_k, and H = J_k N^-1 J_k^T, the point lies u = (I - H)^-1 r_k
// from where the other points put it (its deleted residual, pixels), and the
// variables move by N^-1 J_k^T u. False when the point alone holds some
// variable (I - H singular): left out, that variable is free.
bool leftOut(const Fit& fit, std::size_t k, std::vector<double>& shift, Residual& deleted) {
  const std::size_t m = fit.variables.size();
  const double* rows = &fit.jacobian[3 * k * m];
  std::vector<double> a(m * 3, 0);  // N^-1 J_k^T
  for (std::size_t i = 0; i < m; ++i)
    for (int r = 0; r < 3; ++r) {
      double sum = 0;
      for (std::size_t j = 0; j < m; ++j) sum += fit.inverseNormal[i * m + j] * rows[r * m + j];
      a[i * 3 + r] = sum;
    }
  std::vector<double> h(9, 0);  // I - H
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (std::size_t j = 0; j < m; ++j) sum += rows[r * m + j] * a[j * 3 + c];
      h[r * 3 + c] = (r == c ? 1 : 0) - sum;
    }
  const double det = h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) +
                     h[2] * (h[3] * h[7] - h[4] * h[6]);
  if (!(std::fabs(det) > 1e-9)) return false;
  const Residual& e = fit.residuals[k];
  const std::array<double, 9> inv{(h[4] * h[8] - h[5] * h[7]) / det, (h[2] * h[7] - h[1] * h[8]) / det,
                                  (h[1] * h[5] - h[2] * h[4]) / det, (h[5] * h[6] - h[3] * h[8]) / det,
                                  (h[0] * h[8] - h[2] * h[6]) / det, (h[2] * h[3] - h[0] * h[5]) / det,
                                  (h[3] * h[7] - h[4] * h[6]) / det, (h[1] * h[6] - h[0] * h[7]) / det,
                                  (h[0] * h[4] - h[1] * h[3]) / det};
  for (int r = 0; r < 3; ++r) deleted[r] = inv[r * 3] * e[0] + inv[r * 3 + 1] * e[1] + inv[r * 3 + 2] * e[2];
  shift.assign(m, 0);
  for (std::size_t i = 0; i < m; ++i)
    for (int r = 0; r < 3; ++r) shift[i] += a[i * 3 + r] * deleted[r];
  return true;
}

// The root mean square error (degrees) of the step between photographs i and
// j as their own points alone measure it, the other photographs' places
// taken as they are; infinite where their points leave it free (none, or
// too few or too bunched to tell a turn).
double ownStepError(const Fit& fit, const std::map<std::pair<std::size_t, Kind>, std::size_t>& column,
                    std::size_t i, std::size_t j) {
  constexpr double kFree = std::numeric_limits<double>::infinity();
  const std::size_t m = fit.variables.size();
  // The turns of j (of i where j is the reference photograph).
  std::array<std::size_t, 3> turns{};
  for (const std::size_t image : {j, i}) {
    std::size_t found = 0;
    for (const Kind kind : {Kind::Yaw, Kind::Pitch, Kind::Roll})
      if (const auto c = column.find({image, kind}); c != column.end()) turns[found++] = c->second;
    if (found == 3) break;
    if (image == i) return kFree;
  }
  std::vector<double> normal(9, 0);
  for (std::size_t k = 0; k < fit.points.size(); ++k) {
    const Point& p = fit.points[k];
    if (std::min(p.a, p.b) != i || std::max(p.a, p.b) != j) continue;
    for (int r = 0; r < 3; ++r) {
      const double* row = &fit.jacobian[(3 * k + r) * m];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) normal[a * 3 + b] += row[turns[a]] * row[turns[b]];
    }
  }
  if (cholesky(normal, 3) < 3) return kFree;
  const std::vector<double> inverse = inverseFromCholesky(normal, 3);
  return fit.spread * std::sqrt(std::max(0.0, inverse[0] + inverse[4] + inverse[8]));
}

std::string photographText(const cPTObject& project, std::int32_t number) {
  cFileChecker files;
  return std::to_string(number) + " (" + files.ShortName(project.colImageFiles.item(number)->name) + ")";
}

}  // namespace

PlacementPrecision placementPrecision(const cPTObject& project, const FitVariables& variables,
                                      const CPCollection* found) {
  const Fit fit = fitOf(project, variables);
  PlacementPrecision out;
  out.spread = fit.spread;
  // The points the thinnings kept are those that fit the layout best: the
  // finder's matches as a whole lie farther from it, and their spread is the
  // error each kept point carries.
  if (found) out.foundSpread = layoutPrecision(weighFinderPairs(project, *found)) / kMedianDistance;
  const double pointsScale = std::max(1.0, out.foundSpread / std::max(fit.spread, kFinderPrecision));
  const std::size_t m = fit.variables.size();
  if (fit.points.empty()) return out;
  if (fit.free < m) {
    const Variable& v = fit.variables[fit.free];
    out.loose = v.kind == Kind::Focal || v.kind == Kind::Distortion ? 0 : static_cast<std::int32_t>(v.image + 1);
    return out;
  }
  out.determined = true;
  std::map<std::pair<std::size_t, Kind>, std::size_t> column;
  for (std::size_t c = 0; c < m; ++c) column[{fit.variables[c].image, fit.variables[c].kind}] = c;

  // Neighbours: photographs that share points, and those the finder matched
  // that the layout makes overlap though none of their points were kept
  // (their step rests on the other pairs alone).
  std::set<std::pair<std::size_t, std::size_t>> pairs;
  for (const Point& p : fit.points) pairs.insert(std::minmax(p.a, p.b));
  const GeometryProject& g = fit.geometry;
  if (found) {
    for (const auto& cp : *found) {
      const auto images = imagesOf(fit, *cp);
      if (!images) continue;
      const auto pair = std::minmax(images->first, images->second);
      if (!pairs.count(pair) && fit.tied.count(pair.first) && fit.tied.count(pair.second) &&
          framesOverlap(g, pair.first, pair.second, 0))
        pairs.insert(pair);
    }
  }

  for (const auto& [i, j] : pairs) {
    const PanoImageValues &a = g.images[i].values, &b = g.images[j].values;
    const std::array<double, 9> step = stepBetween(turned(a, Kind::Yaw, 0), turned(b, Kind::Yaw, 0));
    // The step's derivatives by the orientations of the two (degrees a degree).
    std::vector<std::pair<std::size_t, std::array<double, 3>>> derivatives;
    for (const std::size_t image : {i, j})
      for (const Kind kind : {Kind::Yaw, Kind::Pitch, Kind::Roll}) {
        const auto c = column.find({image, kind});
        if (c == column.end()) continue;
        const auto moved = stepBetween(turned(a, kind, image == i ? kAngleStep : 0),
                                       turned(b, kind, image == j ? kAngleStep : 0));
        std::array<double, 3> derivative = turnBetween(step, moved);
        for (double& x : derivative) x /= kAngleStep;
        derivatives.emplace_back(c->second, derivative);
      }
    // The expected square of the step's error: the trace of G C G^T.
    // Its part that the points' spread gives (the trace with s^2 N^-1), taken
    // at the finder's spread, and the part of a lens held from an earlier
    // measurement, beside the error no spread accounts for.
    double square = 0, points = 0;
    for (const auto& [c1, d1] : derivatives)
      for (const auto& [c2, d2] : derivatives) {
        const double d = d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2];
        square += d * fit.covariance[c1 * m + c2];
        points += d * fit.inverseNormal[c1 * m + c2] * fit.spread * fit.spread;
      }
    const double own = ownStepError(fit, column, i, j);
    const bool heldByLoop = own > kChainShare * std::sqrt(std::max(0.0, square));
    const double lens = std::max(0.0, square - points);
    const double fromPoints = (heldByLoop ? 1.0 : pointsScale) * std::sqrt(std::max(0.0, points));
    const double degrees = heldByLoop ? kChainFactor * std::sqrt(std::max(0.0, square))
                                     : std::sqrt(fromPoints * fromPoints + lens + kSystematic * kSystematic);
    StepPrecision doubt{static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), degrees, own, heldByLoop};
    doubt.fromPoints = fromPoints;
    // How far one point of the pair moves the step when left out.
    for (std::size_t k = 0; k < fit.points.size(); ++k) {
      const Point& p = fit.points[k];
      if (std::min(p.a, p.b) != i || std::max(p.a, p.b) != j) continue;
      ++doubt.pointCount;
      std::vector<double> shift;
      Residual deleted{};
      double moved = std::numeric_limits<double>::infinity(), apart = moved;
      if (leftOut(fit, k, shift, deleted)) {
        std::array<double, 3> turn{};
        for (const auto& [c, d] : derivatives)
          for (int r = 0; r < 3; ++r) turn[r] += d[r] * shift[c];
        moved = std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2]);
        apart = std::sqrt(deleted[0] * deleted[0] + deleted[1] * deleted[1] + deleted[2] * deleted[2]);
      }
      if (!doubt.hinge || moved > doubt.leftOut) {
        doubt.leftOut = moved;
        doubt.hinge = p.cp;
        doubt.hingeApart = apart;
      }
    }
    out.steps.push_back(doubt);
  }
  if (const auto c = column.find({0, Kind::Focal}); c != column.end()) {
    const double fov = g.images[fit.points.front().a].values.lens_FOV * corv::kDegToRad;
    out.focalShare = std::sqrt(fit.covariance[c->second * m + c->second]);
    // d(fov) = -sin(fov) d(ln focal)
    out.lensShare = std::sin(fov) / fov * out.focalShare;
  }
  return out;
}

std::optional<LensWithoutDistortion> lensWithoutDistortion(const cPTObject& project, const CPCollection* points) {
  Fit fit = fitFrame(project, points ? *points : project.colControlPoints);
  GeometryProject& g = fit.geometry;
  for (GeometryImage& image : g.images) image.values.lens_b = 0;
  fit.variables.push_back({Kind::Focal});
  const std::size_t m = fit.variables.size(), n = fit.points.size();
  if (n == 0) return std::nullopt;
  // Gauss-Newton from the layout as it stands, the distortion term held at 0.
  double factor = 1;
  std::vector<double> normal;
  Linearised at;
  for (int round = 0; round < kLensRounds; ++round) {
    at = linearise(g, fit.points, fit.variables);
    normal = normalOf(at.jacobian, 3 * n, m);
    std::vector<double> gradient(m, 0);
    for (std::size_t k = 0; k < n; ++k)
      for (int r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < m; ++c) gradient[c] += at.jacobian[(3 * k + r) * m + c] * at.residuals[k][r];
    std::vector<double> l = normal;
    if (cholesky(l, m) < m) return std::nullopt;
    const std::vector<double> inverse = inverseFromCholesky(l, m);
    double largest = 0;
    for (std::size_t c = 0; c < m; ++c) {
      double by = 0;
      for (std::size_t d = 0; d < m; ++d) by -= inverse[c * m + d] * gradient[d];
      if (fit.variables[c].kind == Kind::Focal) {
        factor *= 1 + by;
        largest = std::max(largest, std::fabs(by) / kFocalStep);
      } else {
        largest = std::max(largest, std::fabs(by) / kAngleStep);
      }
      change(g, fit.variables[c], by);
    }
    if (largest < 0.1) break;  // a tenth of the numeric steps
  }
  at = linearise(g, fit.points, fit.variables);
  normal = normalOf(at.jacobian, 3 * n, m);
  if (cholesky(normal, m) < m) return std::nullopt;
  const std::vector<double> inverse = inverseFromCholesky(normal, m);
  LensWithoutDistortion out;
  out.focalShift = factor - 1;
  out.focalError = spreadOf(at.sum, n, m) * std::sqrt(inverse[(m - 1) * m + (m - 1)]);
  out.fov = g.images[fit.points.front().a].values.lens_FOV;
  return out;
}

const cControlPoint* strayControlPoint(const cPTObject& project, const FitVariables& variables) {
  const PlacementPrecision precision = placementPrecision(project, variables);
  const StepPrecision* worst = nullptr;
  // A point the others cannot place the step without is not told from them.
  for (const StepPrecision& s : precision.steps)
    if (s.hinge && s.pointCount >= kLeastRedundantPair && std::isfinite(s.leftOut) && s.leftOut > kStepLimit &&
        s.hingeApart > std::max(kStrayApart * precision.spread, kStrayPixels) &&
        (!worst || s.hingeApart > worst->hingeApart))
      worst = &s;
  return worst ? worst->hinge : nullptr;
}

std::string imprecisePlacement(const cPTObject& project, const FitVariables& variables,
                               const CPCollection* found) {
  const PlacementPrecision precision = placementPrecision(project, variables, found);
  {
    const double foundSpread = precision.foundSpread;
    std::string line = "Autocreate: layout precision (root mean square errors, degrees): spread " +
                       formatFixed(precision.spread, 3, 3) + " pixels, found " + formatFixed(foundSpread, 3, 3) +
                       " pixels, lens " +
                       formatFixed(100 * precision.lensShare, 3, 3) + " %";
    for (const StepPrecision& s : precision.steps)
      line += "; " + std::to_string(s.first) + "-" + std::to_string(s.second) + " " + formatFixed(s.degrees, 4, 4) +
              " own " + (std::isfinite(s.own) ? formatFixed(s.own, 4, 4) : std::string("free")) +
              (s.heldByLoop ? " chain" : "") + " points " + formatFixed(s.fromPoints, 4, 4) + " out " +
              (std::isfinite(s.leftOut) ? formatFixed(s.leftOut, 4, 4) : std::string("free")) + " at " +
              formatFixed(s.hingeApart, 2, 2);
    debugOutput(line);
  }
  if (precision.loose == 0)
    return "the control points do not measure the lens: add control points, or give the lens's focal length";
  if (precision.loose > 0)
    return "the control points do not place photograph " + photographText(project, precision.loose) +
           ": add control points between it and its neighbours";
  const auto bound = [](const StepPrecision& s) { return kConfidence * s.degrees; };
  const StepPrecision* worst = nullptr;
  for (const StepPrecision& s : precision.steps)
    if (!worst || bound(s) > bound(*worst)) worst = &s;
  std::string text;
  if (worst && bound(*worst) > kStepLimit)
    text = "the control points do not place photographs " + photographText(project, worst->first) + " and " +
           photographText(project, worst->second) + " precisely enough: the step between them may be off by " +
           formatFixed(bound(*worst), 2, 2) +
           " degrees; add control points between them, spread over where they overlap";
  // A step one point of its pair holds against the others: left out, the
  // step moves past its limit.
  if (text.empty()) {
    const StepPrecision* hinged = nullptr;
    for (const StepPrecision& s : precision.steps)
      if (s.pointCount >= kLeastRedundantPair && s.leftOut > kStepLimit && (!hinged || s.leftOut > hinged->leftOut))
        hinged = &s;
    if (hinged)
      text = "the control points do not place photographs " + photographText(project, hinged->first) + " and " +
             photographText(project, hinged->second) + " precisely enough: one of their control points alone " +
             (std::isfinite(hinged->leftOut) ? "moves the step between them by " +
                                                   formatFixed(hinged->leftOut, 2, 2) + " degrees"
                                             : std::string("holds the step between them")) +
             "; add control points between them, spread over where they overlap";
  }
  if (kConfidence * precision.lensShare > kLensLimit) {
    if (!text.empty()) text += "; and ";
    text += "the control points do not measure the lens precisely enough: its field of view may be off by " +
            formatFixed(100 * kConfidence * precision.lensShare, 1, 1) +
            " %; add control points, or give the lens's focal length";
  }
  return text;
}

}  // namespace corv::desk
