// The least-squares fit of a layout to its control points, linearised where
// the optimizer left it: each point's residual (the pixels between where its
// two photographs see it), their numeric derivatives by the orientations of
// the photographs the points tie and by the lens, and the normal matrix of
// that Jacobian. The precision of a layout and the lens measured with the
// distortion term held are both read from it.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/panogeometry.h"

namespace corv::desk::layoutfit {

// Steps of the numeric derivatives: degrees of an orientation, a share of
// the focal length, of the distortion term.
inline constexpr double kAngleStep = 0.01, kFocalStep = 1e-4, kDistortionStep = 1e-4;
// The points' spread about the fit is taken as no less than this (pixels, per
// axis): a fit of a few points can bend to them more closely, which says
// nothing of how well they place it.
inline constexpr double kFinderPrecision = 0.25;

// An image's orientation varies by small turns of it about the panorama's
// axes (its own yaw, pitch and roll would lose a turn at the poles: a zenith
// photograph's yaw and roll are one turn).
enum class Kind { Yaw, Pitch, Roll, Focal, Distortion };
struct Variable {
  Kind kind;
  std::size_t image = 0;  // orientations only
};
bool isTurn(Kind kind);

// An image's yaw, pitch and roll after a small turn about the panorama's axis.
std::array<double, 3> turned(const PanoImageValues& v, Kind kind, double by);

struct Point {
  std::size_t a = 0, b = 0;  // 0-based images
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double scale = 0;  // pixels a radian spans in the first image
  const cControlPoint* cp = nullptr;
};

using Direction = std::array<double, 3>;
using Residual = std::array<double, 3>;

// Changes the variable of g by `by`.
void change(GeometryProject& g, const Variable& v, double by);

// Cholesky factor of the symmetric matrix n (size m, row-major) in place; the
// index of the first variable left free, or m when none is.
std::size_t cholesky(std::vector<double>& n, std::size_t m);
// The inverse of the matrix whose Cholesky factor (lower) l is.
std::vector<double> inverseFromCholesky(const std::vector<double>& l, std::size_t m);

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
std::optional<std::pair<std::size_t, std::size_t>> imagesOf(const Fit& fit, const cControlPoint& cp);

// The points' residuals under geometry g, their sum of squares, and their
// derivatives by the variables (numeric, central).
struct Linearised {
  std::vector<Residual> residuals;
  std::vector<double> jacobian;  // 3 rows a point, a column a variable
  double sum = 0;
};
Linearised linearise(const GeometryProject& g, const std::vector<Point>& points,
                     const std::vector<Variable>& variables);

// J^T J of a Jacobian of rows x m.
std::vector<double> normalOf(const std::vector<double>& jacobian, std::size_t rows, std::size_t m);

// The photographs and points of the project, and the orientations of the
// photographs the points tie (the reference photograph, which the optimizer
// holds, aside).
Fit fitFrame(const cPTObject& project, const CPCollection& points);

// The points' spread about a fit (pixels, per axis) from their sum of
// squares, no less than a finder's precision.
double spreadOf(double sum, std::size_t points, std::size_t variables);

}  // namespace corv::desk::layoutfit
