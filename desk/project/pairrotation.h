// The relative rotation of two photographs that their control points give,
// for a rectilinear lens: each match seen as a direction by either camera, the
// rotation that turns one photograph's directions onto the other's. The start
// positions place photographs by these rotations; the lens measured from the
// points is the field of view under which they fit pure rotations best.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "desk/project/cPTObject.h"

namespace corv::desk::pairrotation {

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>;  // row major

inline constexpr int kPairPoints = 4;      // a pair with fewer gives no turn
inline constexpr int kLensPairPoints = 6;  // ... and no say on the lens (cpfind gives six or more a pair)
// A least-squares fit drops points beyond this many times the typical misfit
// of the points it keeps (outliers).
inline constexpr double kOutlierFactor = 3.0;
// A point agrees with a consensus turn within this share of the first
// photograph's diagonal.
inline constexpr double kAgreeShare = 0.01;

Mat multiply(const Mat& a, const Mat& b);
Mat transposed(const Mat& a);
Vec rotate(const Mat& m, const Vec& v);
double dot(const Vec& a, const Vec& b);
double angleBetween(const Vec& a, const Vec& b);
// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix (Jacobi).
std::array<double, 4> largestEigenvector(std::array<double, 16> a);

struct ImageFrame {
  double width = 0, height = 0, fov = 0;
  bool turned = false;  // stored turned against the first image (width and height swapped)
};

struct PairPoints {
  int first = 0, second = 0;  // 0-based, first < second
  std::vector<std::array<double, 4>> xy;  // x1, y1 in first, x2, y2 in second
  std::vector<std::shared_ptr<cControlPoint>> points;  // the same, as the project holds them
};

struct PairFit {
  Mat turn{};          // directions of the first image into the second's frame
  int inliers = 0;
  double pixelError = 0;  // mean squared distance of the kept points, in pixels of the first image
  std::vector<double> pixels;  // each point's distance from the fit, in pixels of the first image
  std::vector<char> kept;      // per point: one of the inliers
  int rival = 0;  // the most points another turn agrees with, counting one the fit does not keep (when asked)
};

// A pixel's direction in its camera's frame for a rectilinear lens.
Vec direction(const ImageFrame& f, double fov, double x, double y);

// The turn most of a pair's points agree with: of the turns that two of its
// points give, the one that brings most points within a small share of the
// photograph of their partners, refitted on those. A pair whose points agree
// on no turn (alike details matched at random) keeps only a few.
void agreeingTurn(const std::vector<Vec>& a, const std::vector<Vec>& b, double limit, PairFit& fit,
                  std::vector<char>& use, bool withRival);

// fov <= 0: each image's own field of view. consensus: the turn most points
// agree with (for placing images); else a least-squares turn that drops
// points far beyond the typical misfit (for measuring the lens, where every
// point's misfit counts). Both: the least-squares turn from the points that
// agree with the consensus (for measuring the lens when a pair may hold alike
// details of different places as well as true matches).
// agreeShare: how near (of the first photograph's diagonal) a point lies to
// agree with a consensus turn; withRival: the fit's rival is counted.
enum class FitKind { LeastSquares, Consensus, Both };
PairFit fitPair(const PairPoints& pair, const std::vector<ImageFrame>& frames, double fov,
                FitKind kind = FitKind::LeastSquares, double agreeShare = kAgreeShare, bool withRival = false);

struct Gathered {
  std::vector<ImageFrame> frames;
  std::vector<PairPoints> pairs;
};

// The images' frames, and the ordinary points of the given collection (the
// project's own when none) grouped by image pair.
Gathered gather(const cPTObject& project, const CPCollection* points = nullptr);

double medianOf(std::vector<double> values);

}  // namespace corv::desk::pairrotation
