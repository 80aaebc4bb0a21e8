#include "desk/project/lensfrompoints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "desk/project/layoutfit.h"
#include "desk/project/pairrotation.h"
#include "desk/project/panogeometry.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

namespace {

using namespace pairrotation;

// The lens is measured by all pairs but the worst fitting quarter when at
// least this many pairs measure it.
constexpr std::size_t kLeastPairsToTrim = 4;

// The pairs that measure a rectilinear lens, and how badly they fit pure
// rotations under a trial field of view.
struct LensMeasure {
  Gathered g;

  LensMeasure(const cPTObject& project, const CPCollection* points) : g(gather(project, points)) {
    std::erase_if(g.pairs, [](const PairPoints& p) { return static_cast<int>(p.xy.size()) < kLensPairPoints; });
    // Each pair's turn from the points most of them agree with: a pair may
    // hold alike details of different places (a grid, a row of windows)
    // beside its true matches, or nothing else. A pair whose points fit a
    // turn at no more than half the trial lenses says nothing of the lens;
    // kept, it would leave no trial with every pair fitted.
    std::erase_if(g.pairs, [&](const PairPoints& pair) {
      int trials = 0, fitted = 0;
      for (double fov = 10; fov <= 160; fov += 10, ++trials)
        fitted += fitPair(pair, g.frames, fov, FitKind::Both).inliers >= kLensPairPoints;
      if (2 * fitted > trials) return false;
      debugOutput("Autocreate: the control points between images " + std::to_string(pair.first + 1) + " and " +
                  std::to_string(pair.second + 1) + " fit no turn of the camera: they do not measure the lens");
      return true;
    });
  }

  // Each pair's misfit at a trial field of view, relative to the image width
  // so that trials at different focal lengths compare fairly; summed over
  // all but the worst quarter of the pairs. A pair whose true matches come
  // with a cluster of alike details that the fit keeps fits a turn only
  // under a lens bent to them, many times worse than the others under the
  // right one: counted, it alone would pull the measure off by degrees.
  double cost(double fov) const {
    std::vector<double> misfits;
    for (const PairPoints& pair : g.pairs) {
      const PairFit fit = fitPair(pair, g.frames, fov, FitKind::Both);
      if (fit.inliers < kLensPairPoints) return HUGE_VAL;
      misfits.push_back(fit.pixelError / (g.frames[pair.first].width * g.frames[pair.first].width));
    }
    std::sort(misfits.begin(), misfits.end());
    const std::size_t counted = misfits.size() >= kLeastPairsToTrim ? misfits.size() - misfits.size() / 4 : misfits.size();
    return std::accumulate(misfits.begin(), misfits.begin() + static_cast<std::ptrdiff_t>(counted), 0.0);
  }

  // The field of view of least misfit; none when no trial fits every pair or
  // the least lies at the end of the searched range.
  std::optional<double> best() const {
    if (g.pairs.empty()) return std::nullopt;
    double best = 0, bestCost = HUGE_VAL;
    for (double fov = 10; fov <= 160; fov += 2) {
      const double c = cost(fov);
      if (c < bestCost) {
        bestCost = c;
        best = fov;
      }
    }
    if (!(bestCost < HUGE_VAL)) return std::nullopt;
    // Golden-section refinement around the best trial.
    double lo = std::max(5.0, best - 2), hi = std::min(170.0, best + 2);
    const double r = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - r * (hi - lo), x2 = lo + r * (hi - lo);
    double c1 = cost(x1), c2 = cost(x2);
    while (hi - lo > 0.01) {
      if (c1 < c2) {
        hi = x2;
        x2 = x1;
        c2 = c1;
        x1 = hi - r * (hi - lo);
        c1 = cost(x1);
      } else {
        lo = x1;
        x1 = x2;
        c1 = c2;
        x2 = lo + r * (hi - lo);
        c2 = cost(x2);
      }
    }
    const double found = (lo + hi) / 2;
    // A minimum at the end of the searched range is no measurement.
    if (found <= 11 || found >= 159) return std::nullopt;
    return found;
  }

  // The misfits under two fields of view, over the pairs that fit a turn
  // under both: the middle of the pairs' root mean square distances (a pair
  // of matches on plain or blurred detail, or with an outlier the fit
  // keeps, lies off by pixels under any lens and says nothing of which fits).
  std::optional<LensComparison> compare(double given, double measured) const {
    LensComparison c;
    std::vector<double> misfitsGiven, misfitsMeasured;
    for (const PairPoints& pair : g.pairs) {
      const PairFit a = fitPair(pair, g.frames, given, FitKind::Both),
                    b = fitPair(pair, g.frames, measured, FitKind::Both);
      if (a.inliers < kLensPairPoints || b.inliers < kLensPairPoints) continue;
      ++c.pairs;
      misfitsGiven.push_back(a.pixelError);
      misfitsMeasured.push_back(b.pixelError);
    }
    if (c.pairs == 0) return std::nullopt;
    c.given = std::sqrt(medianOf(misfitsGiven));
    c.measured = std::sqrt(medianOf(misfitsMeasured));
    return c;
  }
};

}  // namespace

std::optional<double> estimateRectilinearFieldOfView(const cPTObject& project, const CPCollection* points) {
  return LensMeasure(project, points).best();
}

std::optional<MeasuredLens> measureRectilinearLens(const cPTObject& project, double given, const CPCollection* points) {
  const LensMeasure measure(project, points);
  const std::optional<double> fov = measure.best();
  if (!fov) return std::nullopt;
  return MeasuredLens{*fov, measure.compare(given, *fov)};
}

namespace {

// Rounds of Gauss-Newton that refit a layout with the distortion term held.
constexpr int kLensRounds = 8;

}  // namespace

std::optional<LensWithoutDistortion> lensWithoutDistortion(const cPTObject& project, const CPCollection* points) {
  using namespace layoutfit;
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

}  // namespace corv::desk
