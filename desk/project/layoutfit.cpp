/*
 * Sets up and linearises a least-squares fit of photograph orientations and lens to control
 * points. fitFrame takes the geometry, indexes the stitched photographs, gathers the usable points
 * and lists the orientations that may vary, in that order, because each step reads what the
 * earlier ones stored. linearise then moves copies of the geometry through change to get residuals
 * and derivatives, and normalOf, cholesky and inverseFromCholesky turn these into an inverse
 * normal matrix. Matrices are row-major, and their columns follow the order of the variables.
 */
#include "desk/project/layoutfit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/panogeometry.h"
#include "shared/angles.h"

namespace corv::desk::layoutfit {

namespace {

// A variable of the fit is free when the others explain all but this share of
// what the points tell of it (numeric derivatives of angles kept in single
// precision leave a few thousandths of noise).
constexpr double kFreePivot = 1e-6;

// Half the width over the tangent of half the angle: a width of 4000 at 90 degrees gives 2000
// pixels.
double focalPixels(const PanoImageValues& v) { return v.width / 2.0 / std::tan(v.lens_FOV * corv::kDegToRad / 2); }

// Each image's field of view for its focal length times factor.
void scaleFocal(GeometryProject& g, double factor) {
  // The angle cannot be scaled directly, so it goes through the focal length: 4000 pixels wide at
  // 90 degrees with factor 1.25 goes from 2000 to 2500 pixels, which is about 77.3 degrees.
  for (GeometryImage& image : g.images)
    image.values.lens_FOV =
        static_cast<float>(2 * std::atan(image.values.width / 2.0 / (focalPixels(image.values) * factor)) / corv::kDegToRad);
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

// The ordinary control points between stitched photographs, where the
// photographs of g see them.
std::vector<Point> pointsOf(const CPCollection& from, const Fit& fit) {
  std::vector<Point> points;
  const GeometryProject& g = fit.geometry;
  for (const auto& cp : from) {
    const auto images = imagesOf(fit, *cp);
    if (!images) continue;
    const auto [i, j] = *images;
    // The point keeps a plain pointer to its control point, which must outlive the fit.
    Point p{i, j, double(cp->x1), double(cp->y1), double(cp->x2), double(cp->y2), focalPixels(g.images[i].values),
            cp.get()};
    Residual e{};
    if (p.scale > 0 && residualOf(g, p, e)) points.push_back(p);
  }
  return points;
}

}  // namespace

bool isTurn(Kind kind) { return kind == Kind::Yaw || kind == Kind::Pitch || kind == Kind::Roll; }

std::array<double, 3> turned(const PanoImageValues& v, Kind kind, double by) {
  double yaw = v.yaw, pitch = v.pitch, roll = v.roll;
  // A zero turn skips the transformation and gives the angles back as they are.
  if (by != 0)
    transformAnglesAPI(yaw, pitch, roll, kind == Kind::Yaw ? by : 0, kind == Kind::Pitch ? by : 0,
                       kind == Kind::Roll ? by : 0, false);
  return {yaw, pitch, roll};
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
    // The step is a share of the present focal length, so successive changes multiply, while those
    // of the distortion term add up. Both apply to every image.
    case Kind::Focal: scaleFocal(g, 1 + by); break;
    case Kind::Distortion:
      for (GeometryImage& image : g.images) image.values.lens_b += static_cast<float>(by);
      break;
  }
}

// Only the lower triangle is read and written; the upper one keeps its old values. When a variable
// is found free, the columns before it already hold the factor and the rest is unchanged.
std::size_t cholesky(std::vector<double>& n, std::size_t m) {
  for (std::size_t j = 0; j < m; ++j) {
    const double own = n[j * m + j];
    double d = own;
    for (std::size_t k = 0; k < j; ++k) d -= n[j * m + k] * n[j * m + k];
    // What remains of the diagonal is compared with its original value, so the test does not
    // depend on the variable's units. For rows 4 2 and 2 1 the second pivot is 1 - 1 = 0, and 1 is
    // returned. Written as a negation, the test also stops on NaN.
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

// Needs a complete factor, one for which cholesky returned m; otherwise a diagonal divided by here
// may be zero.
std::vector<double> inverseFromCholesky(const std::vector<double>& l, std::size_t m) {
  std::vector<double> inv(m * m, 0), column(m);
  for (std::size_t c = 0; c < m; ++c) {
    // L y = e_c, then L^T x = y.
    for (std::size_t i = 0; i < m; ++i) {
      double s = i == c ? 1 : 0;
      for (std::size_t k = 0; k < i; ++k) s -= l[i * m + k] * column[k];
      column[i] = s / l[i * m + i];
    }
    // Runs from the last row up, since each value needs those below it; swapping the indices of l
    // reads the transpose.
    for (std::size_t i = m; i-- > 0;) {
      double s = column[i];
      for (std::size_t k = i + 1; k < m; ++k) s -= l[k * m + i] * inv[k * m + c];
      inv[i * m + c] = s / l[i * m + i];
    }
  }
  return inv;
}

std::optional<std::pair<std::size_t, std::size_t>> imagesOf(const Fit& fit, const cControlPoint& cp) {
  // Points with another alignment code tie no pair here, nor do those naming an image outside the
  // index or the same image twice.
  if (cp.alignmentCode != 0) return std::nullopt;
  const auto i = fit.index.find(cp.Image1), j = fit.index.find(cp.image2);
  if (i == fit.index.end() || j == fit.index.end() || i->second == j->second) return std::nullopt;
  return std::pair{i->second, j->second};
}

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
    // Both steps start from fresh copies, so g stays as it was and one variable's step does not
    // leak into the next column.
    GeometryProject plus = g, minus = g;
    change(plus, v, h);
    change(minus, v, -h);
    for (std::size_t k = 0; k < n; ++k) {
      const Point& p = points[k];
      // Turning a photograph moves only the points on it; a lens variable moves them all. Skipped
      // entries keep the zero they were assigned.
      const bool moves = !isTurn(v.kind) || p.a == v.image || p.b == v.image;
      if (!moves) continue;
      Residual ep{}, em{};
      if (!residualOf(plus, p, ep) || !residualOf(minus, p, em)) continue;
      // Component r of point k has row 3k + r: with 4 variables, component 1 of point 2 by
      // variable 3 is at 7 * 4 + 3 = 31.
      for (int r = 0; r < 3; ++r) out.jacobian[(3 * k + r) * m + c] = (ep[r] - em[r]) / (2 * h);
    }
  }
  return out;
}

std::vector<double> normalOf(const std::vector<double>& jacobian, std::size_t rows, std::size_t m) {
  std::vector<double> normal(m * m, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    const double* j = &jacobian[row * m];
    for (std::size_t a = 0; a < m; ++a) {
      // A turn leaves most rows at zero when there are many photographs, so skipping zeros saves
      // the inner loop.
      if (j[a] == 0) continue;
      for (std::size_t b = 0; b <= a; ++b) normal[a * m + b] += j[a] * j[b];
    }
  }
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = a + 1; b < m; ++b) normal[a * m + b] = normal[b * m + a];
  return normal;
}

Fit fitFrame(const cPTObject& project, const CPCollection& points) {
  Fit fit;
  fit.geometry = geometryOf(project);
  const GeometryProject& g = fit.geometry;
  // Where stitched images share a name, emplace keeps the first.
  for (std::size_t k = 0; k < g.images.size(); ++k)
    if (g.images[k].useWhenStitching) fit.index.emplace(g.images[k].name, k);
  fit.points = pointsOf(points, fit);
  // The project counts images from 1: reference 3 becomes index 2, and values below 1 mean the
  // first image.
  const std::size_t reference = project.referenceImage >= 1 ? std::size_t(project.referenceImage - 1) : 0;
  for (const Point& p : fit.points) fit.tied.insert({p.a, p.b});
  // Untied photographs get no variables, as no point would determine them. With three tied
  // photographs, one of them the reference, there are six.
  for (std::size_t k = 0; k < g.images.size(); ++k)
    if (k != reference && fit.tied.count(k))
      for (const Kind kind : {Kind::Yaw, Kind::Pitch, Kind::Roll}) fit.variables.push_back({kind, k});
  return fit;
}

double spreadOf(double sum, std::size_t points, std::size_t variables) {
  // A point counts as two measurements although its residual has three components. Ten points and
  // 6 variables leave 14; two points and 6 variables would give -2, which is raised to 1 to keep
  // the division valid.
  const double dof = std::max<double>(1, 2.0 * double(points) - double(variables));
  return std::max(kFinderPrecision, std::sqrt(sum / dof));
}

}  // namespace corv::desk::layoutfit
