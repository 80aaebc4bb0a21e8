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
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "engine/transform.h"

namespace corv::desk {
namespace {

constexpr double kDeg = M_PI / 180;
// Steps of the numeric derivatives: degrees of an orientation, a share of
// the focal length, of the distortion term.
constexpr double kAngleStep = 0.01, kFocalStep = 1e-4, kDistortionStep = 1e-4;
// The points' spread about the fit is taken as no less than this: cpfind's
// points (whole pixels in the project) lie 0.25 to 0.5 pixels (root mean
// square) from the optimized layouts of the Auto-Create bench's sets; a fit of
// a few points can bend to them more closely, which says nothing of how well
// they place it.
constexpr double kFinderPrecision = 0.25;  // pixels
// How many root mean square errors a step or the lens may be off by. The
// linearised error understates it: the finder's points are not errors of one
// kind and size, the thinnings keep the points that agree best, a pass stops
// short of the least squares. Over thousands of neighbour steps of finder
// answers replayed in seeded subsets, a step was off by more than twice its
// root mean square error about once in seven, by six times never. A larger
// factor refuses right layouts: rows without EXIF data whose steps the points
// hold to 0.18 to 0.22 degrees, and are made within 0.4.
constexpr double kConfidence = 2.0;
constexpr double kStepLimit = 0.5, kLensLimit = 0.03;
// A step its own points hold less than two thirds as precisely as the fit (a
// pair of a few points bunched on a small part of the overlap, or of none
// kept) rests on the chain of the other steps round the turn, and each of
// those carries the finder's small systematic errors (matches of one detail a
// little off in the same direction, the lens and its distortion term a little
// off), which the linearised error does not see: summed round a full turn of
// nine photographs, five points a pair, such a step was off by up to five of
// its root mean square errors in seeded subsets of finder answers, never by
// more than two when its own points held it.
constexpr double kChainShare = 1.5, kChainConfidence = 3.5;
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
};

using Direction = std::array<double, 3>;
using Residual = std::array<double, 3>;

double focalPixels(const PanoImageValues& v) { return v.width / 2.0 / std::tan(v.lens_FOV * kDeg / 2); }

// Each image's field of view for its focal length times factor.
void scaleFocal(GeometryProject& g, double factor) {
  for (GeometryImage& image : g.images)
    image.values.lens_FOV =
        static_cast<float>(2 * std::atan(image.values.width / 2.0 / (focalPixels(image.values) * factor)) / kDeg);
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
  return {(d[7] - d[5]) / 2 / kDeg, (d[2] - d[6]) / 2 / kDeg, (d[3] - d[1]) / 2 / kDeg};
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

Fit fitOf(const cPTObject& project, const FitVariables& which) {
  Fit fit;
  fit.geometry = geometryOf(project);
  GeometryProject& g = fit.geometry;
  for (std::size_t k = 0; k < g.images.size(); ++k)
    if (g.images[k].useWhenStitching) fit.index.emplace(g.images[k].name, k);
  for (const auto& cp : project.colControlPoints) {
    const auto images = imagesOf(fit, *cp);
    if (!images) continue;
    const auto [i, j] = *images;
    Point p{i, j, double(cp->x1), double(cp->y1), double(cp->x2), double(cp->y2), focalPixels(g.images[i].values)};
    Residual e{};
    if (p.scale > 0 && residualOf(g, p, e)) fit.points.push_back(p);
  }
  // The optimizer holds the reference photograph: the others turn about it.
  const std::size_t reference = project.referenceImage >= 1 ? std::size_t(project.referenceImage - 1) : 0;
  for (const Point& p : fit.points) fit.tied.insert({p.a, p.b});
  for (std::size_t k = 0; k < g.images.size(); ++k)
    if (k != reference && fit.tied.count(k))
      for (const Kind kind : {Kind::Yaw, Kind::Pitch, Kind::Roll}) fit.variables.push_back({kind, k});
  if (which.fieldOfView || which.focalMeasured > 0) fit.variables.push_back({Kind::Focal});
  if (which.distortion) fit.variables.push_back({Kind::Distortion});
  const std::size_t m = fit.variables.size(), n = fit.points.size();
  fit.free = m;
  if (n == 0 || m == 0) return fit;

  // The residuals where the fit left them, and their derivatives.
  std::vector<Residual> at(n);
  double sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    residualOf(g, fit.points[k], at[k]);
    sum += at[k][0] * at[k][0] + at[k][1] * at[k][1] + at[k][2] * at[k][2];
  }
  const double dof = std::max<double>(1, 2.0 * double(n) - double(m));
  fit.spread = std::max(kFinderPrecision, std::sqrt(sum / dof));
  std::vector<double> jacobian(3 * n * m, 0);
  for (std::size_t c = 0; c < m; ++c) {
    const Variable& v = fit.variables[c];
    const double h = stepOf(v);
    GeometryProject plus = g, minus = g;
    change(plus, v, h);
    change(minus, v, -h);
    for (std::size_t k = 0; k < n; ++k) {
      const Point& p = fit.points[k];
      const bool moves = !isTurn(v.kind) || p.a == v.image || p.b == v.image;
      if (!moves) continue;
      Residual ep{}, em{};
      if (!residualOf(plus, p, ep) || !residualOf(minus, p, em)) continue;
      for (int r = 0; r < 3; ++r) jacobian[(3 * k + r) * m + c] = (ep[r] - em[r]) / (2 * h);
    }
  }
  std::vector<double> normal(m * m, 0);
  for (std::size_t row = 0; row < 3 * n; ++row) {
    const double* j = &jacobian[row * m];
    for (std::size_t a = 0; a < m; ++a) {
      if (j[a] == 0) continue;
      for (std::size_t b = 0; b <= a; ++b) normal[a * m + b] += j[a] * j[b];
    }
  }
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = a + 1; b < m; ++b) normal[a * m + b] = normal[b * m + a];
  fit.jacobian = std::move(jacobian);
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
  fit.covariance = inverseFromCholesky(normal, m);
  for (double& c : fit.covariance) c *= fit.spread * fit.spread;
  return fit;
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
    double square = 0;
    for (const auto& [c1, d1] : derivatives)
      for (const auto& [c2, d2] : derivatives)
        square += (d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2]) * fit.covariance[c1 * m + c2];
    const double degrees = std::sqrt(std::max(0.0, square)), own = ownStepError(fit, column, i, j);
    out.steps.push_back({static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), degrees, own,
                         own > kChainShare * degrees});
  }
  if (const auto c = column.find({0, Kind::Focal}); c != column.end()) {
    const double fov = g.images[fit.points.front().a].values.lens_FOV * kDeg;
    out.focalShare = std::sqrt(fit.covariance[c->second * m + c->second]);
    // d(fov) = -sin(fov) d(ln focal)
    out.lensShare = std::sin(fov) / fov * out.focalShare;
  }
  return out;
}

std::string imprecisePlacement(const cPTObject& project, const FitVariables& variables,
                               const CPCollection* found) {
  const PlacementPrecision precision = placementPrecision(project, variables, found);
  if (precision.loose == 0)
    return "the control points do not measure the lens: add control points, or give the lens's focal length";
  if (precision.loose > 0)
    return "the control points do not place photograph " + photographText(project, precision.loose) +
           ": add control points between it and its neighbours";
  const auto bound = [](const StepDoubt& s) { return (s.chainHeld ? kChainConfidence : kConfidence) * s.degrees; };
  const StepDoubt* worst = nullptr;
  for (const StepDoubt& s : precision.steps)
    if (!worst || bound(s) > bound(*worst)) worst = &s;
  std::string text;
  if (worst && bound(*worst) > kStepLimit)
    text = "the control points do not place photographs " + photographText(project, worst->first) + " and " +
           photographText(project, worst->second) + " precisely enough: the step between them may be off by " +
           formatFixed(bound(*worst), 2, 2) +
           " degrees; add control points between them, spread over where they overlap";
  if (kConfidence * precision.lensShare > kLensLimit) {
    if (!text.empty()) text += "; and ";
    text += "the control points do not measure the lens precisely enough: its field of view may be off by " +
            formatFixed(100 * kConfidence * precision.lensShare, 1, 1) +
            " %; add control points, or give the lens's focal length";
  }
  return text;
}

}  // namespace corv::desk
