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

#include "desk/project/layoutfit.h"
#include "desk/project/panogeometry.h"
#include "desk/project/resultcheck.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "engine/transform.h"
#include "shared/angles.h"

namespace corv::desk {

using namespace layoutfit;

namespace {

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
constexpr double kLoopShare = 1.5, kLoopFactor = 1.95;
// A control point whose influence moves a step past its limit and whose
// deleted residual is this many times the points' spread, and no fewer than
// these pixels, is an outlier the fit was bent to serve (a finder's true
// matches lie a pixel or two off).
constexpr double kOutlierResidualFactor = 6.0, kOutlierResidualPixels = 5.0;
// A pair of fewer control points than this has none to spare: left out, one
// leaves the step to the other alone, which cannot hold it, and of two either
// lies as far from where the other puts it. Its points are not judged one by
// one (neither as outliers nor as holding the step alone).
constexpr std::int32_t kLeastRedundantPair = 3;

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
bool deletionOf(const Fit& fit, std::size_t k, std::vector<double>& shift, Residual& deleted) {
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

NamedPhotograph photographNamed(const cPTObject& project, std::int32_t number) {
  return {number, cFileChecker().ShortName(project.colImageFiles.item(number)->name)};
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
    const bool heldByLoop = own > kLoopShare * std::sqrt(std::max(0.0, square));
    const double lens = std::max(0.0, square - points);
    const double fromPoints = (heldByLoop ? 1.0 : pointsScale) * std::sqrt(std::max(0.0, points));
    const double degrees = heldByLoop ? kLoopFactor * std::sqrt(std::max(0.0, square))
                                     : std::sqrt(fromPoints * fromPoints + lens + kSystematic * kSystematic);
    StepPrecision stepPrecision{static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(j + 1), degrees, own,
                                heldByLoop};
    stepPrecision.fromPoints = fromPoints;
    // Each point of the pair: its influence on the step, and its deleted residual.
    for (std::size_t k = 0; k < fit.points.size(); ++k) {
      const Point& p = fit.points[k];
      if (std::min(p.a, p.b) != i || std::max(p.a, p.b) != j) continue;
      ++stepPrecision.pointCount;
      std::vector<double> shift;
      Residual deleted{};
      double influence = std::numeric_limits<double>::infinity(), residual = influence;
      if (deletionOf(fit, k, shift, deleted)) {
        std::array<double, 3> turn{};
        for (const auto& [c, d] : derivatives)
          for (int r = 0; r < 3; ++r) turn[r] += d[r] * shift[c];
        influence = std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2]);
        residual = std::sqrt(deleted[0] * deleted[0] + deleted[1] * deleted[1] + deleted[2] * deleted[2]);
      }
      if (!stepPrecision.mostInfluential || influence > stepPrecision.influence) {
        stepPrecision.influence = influence;
        stepPrecision.mostInfluential = p.cp;
        stepPrecision.deletedResidual = residual;
      }
    }
    out.steps.push_back(stepPrecision);
  }
  if (const auto c = column.find({0, Kind::Focal}); c != column.end()) {
    const double fov = g.images[fit.points.front().a].values.lens_FOV * corv::kDegToRad;
    out.focalShare = std::sqrt(fit.covariance[c->second * m + c->second]);
    // d(fov) = -sin(fov) d(ln focal)
    out.lensShare = std::sin(fov) / fov * out.focalShare;
  }
  return out;
}

const cControlPoint* influentialOutlier(const cPTObject& project, const FitVariables& variables) {
  const PlacementPrecision precision = placementPrecision(project, variables);
  const StepPrecision* worst = nullptr;
  // A point the others cannot place the step without is not told from them.
  for (const StepPrecision& s : precision.steps)
    if (s.mostInfluential && s.pointCount >= kLeastRedundantPair && std::isfinite(s.influence) &&
        s.influence > kStepLimit &&
        s.deletedResidual > std::max(kOutlierResidualFactor * precision.spread, kOutlierResidualPixels) &&
        (!worst || s.deletedResidual > worst->deletedResidual))
      worst = &s;
  return worst ? worst->mostInfluential : nullptr;
}

PlacementVerdict imprecisePlacement(const cPTObject& project, const FitVariables& variables,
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
              (s.heldByLoop ? " loop" : "") + " points " + formatFixed(s.fromPoints, 4, 4) + " out " +
              (std::isfinite(s.influence) ? formatFixed(s.influence, 4, 4) : std::string("free")) + " at " +
              formatFixed(s.deletedResidual, 2, 2);
    debugOutput(line);
  }
  PlacementVerdict verdict;
  if (precision.loose == 0) {
    verdict.check = PlacementCheck::LensFree;
    return verdict;
  }
  if (precision.loose > 0) {
    verdict.check = PlacementCheck::PhotographFree;
    verdict.first = photographNamed(project, precision.loose);
    return verdict;
  }
  const auto step = [&](PlacementCheck check, const StepPrecision& s, double error) {
    verdict.check = check;
    verdict.first = photographNamed(project, s.first);
    verdict.second = photographNamed(project, s.second);
    verdict.stepError = error;
    verdict.stepAllowed = kStepLimit;
  };
  const auto bound = [](const StepPrecision& s) { return kConfidence * s.degrees; };
  const StepPrecision* worst = nullptr;
  for (const StepPrecision& s : precision.steps)
    if (!worst || bound(s) > bound(*worst)) worst = &s;
  if (worst && bound(*worst) > kStepLimit) step(PlacementCheck::StepImprecise, *worst, bound(*worst));
  // A step one point of its pair holds against the others: left out, the
  // step moves past its limit.
  if (verdict.check == PlacementCheck::Precise) {
    const StepPrecision* held = nullptr;
    for (const StepPrecision& s : precision.steps)
      if (s.pointCount >= kLeastRedundantPair && s.influence > kStepLimit && (!held || s.influence > held->influence))
        held = &s;
    if (held) step(PlacementCheck::StepHeldByOnePoint, *held, held->influence);
  }
  if (kConfidence * precision.lensShare > kLensLimit) {
    verdict.lensImprecise = true;
    verdict.lensError = 100 * kConfidence * precision.lensShare;
    verdict.lensAllowed = 100 * kLensLimit;
  }
  return verdict;
}

}  // namespace corv::desk
