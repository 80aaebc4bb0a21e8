/*
 * Estimates the rotation between two photographs from the control points they share. gather
 * records each image's frame and groups the ordinary points by image pair; fitPair turns both ends
 * of each point into unit directions, finds a turn and reports which points it keeps and how far
 * each lies from it. The turn comes from bestRotation, a least-squares fit, or from agreeingTurn,
 * which tries the turns given by two points and refits on the points that agree. A pair refers to
 * its images by position, so fitPair needs the frames from the same gather result.
 */
#include "desk/project/pairrotation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/transform.h"
#include "shared/angles.h"

namespace corv::desk::pairrotation {

namespace {

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The rotation Q that best turns the directions a into b (Horn's quaternion fit).
Mat bestRotation(const std::vector<Vec>& a, const std::vector<Vec>& b, const std::vector<char>& use) {
  // s sums the products of a's and b's components over the points in use; the fit needs nothing
  // else from the points.
  double s[3][3] = {};
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!use[k]) continue;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s[r][c] += a[k][r] * b[k][c];
  }
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1], syz = s[1][2],
               szx = s[2][0], szy = s[2][1], szz = s[2][2];
  // The eigenvector for this matrix's largest eigenvalue is the quaternion w, x, y, z that makes
  // the summed dot products of turned a and b largest. With no point in use the matrix is zero and
  // the result is the identity.
  const std::array<double, 16> n{sxx + syy + szz, syz - szy,       szx - sxz,        sxy - syx,
                                 syz - szy,       sxx - syy - szz, sxy + syx,        szx + sxz,
                                 szx - sxz,       sxy + syx,       -sxx + syy - szz, syz + szy,
                                 sxy - syx,       szx + sxz,       syz + szy,        -sxx - syy + szz};
  const auto q = largestEigenvector(n);
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  // This form needs a unit quaternion, which the eigenvector is. Its sign does not matter, since
  // each entry is a sum of products of two components.
  return {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),         2 * (x * z + w * y),
          2 * (x * y + w * z),         w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
          2 * (x * z - w * y),         2 * (y * z + w * x),         w * w - x * x - y * y + z * z};
}

// A trial field of view across the first image's width, across a frame's own
// width: a frame stored turned sees the same focal length across its height.
double trialFov(const ImageFrame& f, const ImageFrame& first, double fov) {
  if (!f.turned) return fov;
  // For a 4000 x 3000 first image at 90 degrees, focal is 2000 pixels, and a turned frame 3000
  // wide gets 2 * atan(1500 / 2000), about 73.7 degrees.
  const double focal = first.width / 2 / std::tan(fov * corv::kDegToRad / 2);
  return 2 * std::atan(f.width / 2 / focal) / corv::kDegToRad;
}

// The turn that takes the directions a1, a2 onto b1, b2 (their bisecting
// frames matched); false when the two directions of a side nearly coincide.
bool turnFromTwo(const Vec& a1, const Vec& a2, const Vec& b1, const Vec& b2, Mat& turn) {
  // Builds right-handed axes from two unit directions: their bisector, their normal and the cross
  // product of the two. Using the bisector shares a difference between the two sides' angles
  // equally between both points.
  const auto frame = [](const Vec& u, const Vec& v, Mat& m) {
    Vec s{u[0] + v[0], u[1] + v[1], u[2] + v[2]};
    Vec c = cross(u, v);
    const double ns = std::sqrt(dot(s, s));
    const double nc = std::sqrt(dot(c, c));
    // Opposite directions have no bisector, and parallel or opposite ones no normal; either would
    // mean dividing by nearly zero.
    if (ns < 1e-9 || nc < 1e-6) return false;
    for (int i = 0; i < 3; ++i) {
      s[i] /= ns;
      c[i] /= nc;
    }
    const Vec t = cross(c, s);
    m = {s[0], c[0], t[0], s[1], c[1], t[1], s[2], c[2], t[2]};  // columns s, c, t
    return true;
  };
  Mat fa{}, fb{};
  if (!frame(a1, a2, fa) || !frame(b1, b2, fb)) return false;
  // The transpose takes a's directions into the common axes, and fb takes them out again on b's
  // side.
  turn = multiply(fb, transposed(fa));
  return true;
}

}  // namespace

Mat multiply(const Mat& a, const Mat& b) {
  Mat m{};
  engine::matrixMultiply(a.data(), b.data(), m.data());
  return m;
}
// For a rotation the transpose is also the inverse.
Mat transposed(const Mat& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }
Vec rotate(const Mat& m, const Vec& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The matrix is taken by value because the sweeps overwrite it. v starts as the identity and
// collects the rotations, so its columns end as unit eigenvectors.
std::array<double, 4> largestEigenvector(std::array<double, 16> a) {
  std::array<double, 16> v{};
  for (int i = 0; i < 4; ++i) v[i * 4 + i] = 1;
  for (int sweep = 0; sweep < 60; ++sweep) {
    // The squares above the diagonal measure how far the matrix is from diagonal; 60 sweeps are
    // the upper limit if the threshold is not reached.
    double off = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += a[p * 4 + q] * a[p * 4 + q];
    if (off < 1e-30) break;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) {
        const double apq = a[p * 4 + q];
        // An entry that is already zero needs no rotation and would make the division below fail.
        if (std::fabs(apq) < 1e-300) continue;
        const double theta = (a[q * 4 + q] - a[p * 4 + p]) / (2 * apq);
        // The smaller root keeps the rotation within 45 degrees. With 2 in both diagonal places
        // and 1 beside them, theta is 0 and t is 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // Columns first, then rows: together they keep the matrix symmetric and bring the entry at
        // p, q to zero. The third loop applies the same rotation to v.
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k * 4 + p], akq = a[k * 4 + q];
          a[k * 4 + p] = c * akp - s * akq;
          a[k * 4 + q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p * 4 + k], aqk = a[q * 4 + k];
          a[p * 4 + k] = c * apk - s * aqk;
          a[q * 4 + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k * 4 + p], vkq = v[k * 4 + q];
          v[k * 4 + p] = c * vkp - s * vkq;
          v[k * 4 + q] = s * vkp + c * vkq;
        }
      }
  }
  // The diagonal now holds the eigenvalues; the matching eigenvector is the column of v, not the
  // row.
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i * 4 + i] > a[best * 4 + best]) best = i;
  return {v[best], v[4 + best], v[8 + best], v[12 + best]};
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double angleBetween(const Vec& a, const Vec& b) {
  const Vec c = cross(a, b);
  // atan2 stays accurate for the tiny angles of good matches, where an arc cosine loses digits,
  // and the vectors need not have unit length.
  return std::atan2(std::sqrt(dot(c, c)), dot(a, b));
}

Vec direction(const ImageFrame& f, double fov, double x, double y) {
  const double focal = f.width / 2 / std::tan(fov * corv::kDegToRad / 2);
  // The first axis points along the view, the second to the left and the third up, hence the minus
  // signs for pixel coordinates that grow right and down. At 4000 wide and 90 degrees, the middle
  // of the left edge gives (2000, 2000, 0), normalised to about (0.707, 0.707, 0).
  const Vec d{focal, -(x - f.width / 2), -(y - f.height / 2)};
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] / n, d[1] / n, d[2] / n};
}

// Every two points are tried and each turn is checked against all points, so the work grows with
// the cube of the number of points; withRival repeats that search. limit is an angle in radians.
void agreeingTurn(const std::vector<Vec>& a, const std::vector<Vec>& b, double limit, PairFit& fit,
                  std::vector<char>& use, bool withRival) {
  const std::size_t n = a.size();
  const auto count = [&](const Mat& turn, std::vector<char>& agree) {
    int c = 0;
    for (std::size_t k = 0; k < n; ++k) {
      agree[k] = angleBetween(rotate(turn, a[k]), b[k]) <= limit;
      c += agree[k];
    }
    return c;
  };
  std::vector<char> agree(n, 0);
  int best = -1;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      Mat turn{};
      if (!turnFromTwo(a[i], a[j], b[i], b[j], turn)) continue;
      const int c = count(turn, agree);
      // Only a larger count replaces the best, so among equals the earliest two points win and the
      // result depends on the order of the points.
      if (c > best) {
        best = c;
        use = agree;
        fit.turn = turn;
      }
    }
  if (best < 0) {  // no two points to start from: all of them
    use.assign(n, 1);
    fit.turn = bestRotation(a, b, use);
    return;
  }
  for (int round = 0; round < 3; ++round) {
    fit.turn = bestRotation(a, b, use);
    // A refit that loses its support, or agrees with the same points again, ends the rounds; use
    // then remains the set this turn was fitted on.
    if (count(fit.turn, agree) < 2 || agree == use) break;
    use = agree;
  }
  if (!withRival) return;
  // The best of the turns that two points give that other points agree with:
  // as many, and the pair does not tell which turn is the camera's.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      Mat turn{};
      if (!turnFromTwo(a[i], a[j], b[i], b[j], turn)) continue;
      const int c = count(turn, agree);
      bool other = false;
      // A turn that agrees only with points already kept is a variant of the fit, not a rival. If
      // the fit keeps 7 of 12 points and another turn agrees with the other 5, rival becomes at
      // least 5.
      for (std::size_t k = 0; k < n && !other; ++k) other = agree[k] && !use[k];
      if (other) fit.rival = std::max(fit.rival, c);
    }
}

PairFit fitPair(const PairPoints& pair, const std::vector<ImageFrame>& frames, double fov, FitKind kind,
                double agreeShare, bool withRival) {
  const bool consensus = kind != FitKind::LeastSquares;
  const ImageFrame& f1 = frames[pair.first];
  const ImageFrame& f2 = frames[pair.second];
  // A positive fov is a trial value across the first image's width, so it is converted for each of
  // the two frames.
  const double v1 = fov > 0 ? trialFov(f1, frames.front(), fov) : f1.fov,
               v2 = fov > 0 ? trialFov(f2, frames.front(), fov) : f2.fov;
  std::vector<Vec> a, b;
  for (const auto& p : pair.xy) {
    a.push_back(direction(f1, v1, p[0], p[1]));
    b.push_back(direction(f2, v2, p[2], p[3]));
  }
  std::vector<char> use(a.size(), 1);
  PairFit fit;
  const double focal1 = f1.width / 2 / std::tan(v1 * corv::kDegToRad / 2);
  if (consensus) {
    // The share of the diagonal becomes an angle: for 4000 x 3000 at 90 degrees, 0.01 of 5000 is
    // 50 pixels, and over a focal length of 2000 that is 0.025 radians.
    agreeingTurn(a, b, agreeShare * std::hypot(f1.width, f1.height) / focal1, fit, use, withRival);
  } else {
    fit.turn = bestRotation(a, b, use);
  }
  // False matches pull the fit: points far beyond the typical misfit of the
  // points kept so far go, and the turn is fitted again, until nothing changes.
  std::vector<double> residual(a.size());
  // A pure consensus fit skips these rounds; the other kinds get at most five.
  for (int round = 0; round < (kind == FitKind::Consensus ? 0 : 5); ++round) {
    std::vector<double> kept;
    for (std::size_t k = 0; k < a.size(); ++k) {
      // Dropped points are measured too, so a point can come back when the turn improves.
      residual[k] = angleBetween(rotate(fit.turn, a[k]), b[k]);
      if (use[k]) kept.push_back(residual[k]);
    }
    if (kept.empty()) break;
    std::nth_element(kept.begin(), kept.begin() + kept.size() / 2, kept.end());
    // A median of 0.001 radians gives a limit of 0.003. The floor of 1e-4 stops a nearly perfect
    // fit from dropping points over negligible differences.
    const double limit = std::max(kOutlierFactor * kept[kept.size() / 2], 1e-4);
    bool changed = false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const char keep = residual[k] <= limit;
      changed = changed || keep != use[k];
      use[k] = keep;
    }
    if (!changed) break;
    fit.turn = bestRotation(a, b, use);
  }
  const double focal = f1.width / 2 / std::tan(v1 * corv::kDegToRad / 2);
  double sum = 0;
  fit.kept = use;
  fit.pixels.resize(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Angle times focal length gives the distance in pixels, exact near the image centre and
    // approximate farther out. Dropped points get an entry as well but do not enter the sum.
    const double e = angleBetween(rotate(fit.turn, a[k]), b[k]) * focal;
    fit.pixels[k] = e;
    if (!use[k]) continue;
    sum += e * e;
    ++fit.inliers;
  }
  // With no point kept the error is 0, so inliers has to be looked at before a 0 is taken for a
  // perfect fit.
  fit.pixelError = fit.inliers ? sum / fit.inliers : 0;
  return fit;
}

Gathered gather(const cPTObject& project, const CPCollection* points) {
  Gathered g;
  std::map<std::string, int> index;
  int n = 0;
  for (const auto& image : project.colImageFiles) {
    ImageFrame f;
    f.width = image->width;
    f.height = image->height;
    // An image without its own field of view uses the project's.
    f.fov = image->lens_FOV > 0 ? image->lens_FOV : project.lens_FOV;
    if (!g.frames.empty()) {
      const ImageFrame& first = g.frames.front();
      f.turned = first.width != first.height && f.width == first.height && f.height == first.width;
    }
    g.frames.push_back(f);
    // Positions count from 0 and match frames. If two images share a name, the first keeps it, but
    // the second still takes up a position.
    index.emplace(image->name, n++);
  }
  // The map's ordering makes the pairs come out sorted by first and then second image.
  std::map<std::pair<int, int>, PairPoints> byPair;
  for (const auto& cp : points ? *points : project.colControlPoints) {
    if (cp->alignmentCode != 0) continue;
    const auto i = index.find(cp->Image1), j = index.find(cp->image2);
    // Points naming an unknown image, or the same image twice, say nothing about a pair.
    if (i == index.end() || j == index.end() || i->second == j->second) continue;
    std::array<double, 4> xy{double(cp->x1), double(cp->y1), double(cp->x2), double(cp->y2)};
    int a = i->second, b = j->second;
    // Points recorded in either direction end up in one pair. Only xy is swapped: the control
    // point in points keeps its own order, so its x1 may be the pair's second image.
    if (a > b) {
      std::swap(a, b);
      xy = {xy[2], xy[3], xy[0], xy[1]};
    }
    PairPoints& pair = byPair[{a, b}];
    pair.first = a;
    pair.second = b;
    pair.xy.push_back(xy);
    pair.points.push_back(cp);
  }
  for (auto& [key, pair] : byPair) {
    const ImageFrame& f1 = g.frames[pair.first];
    const ImageFrame& f2 = g.frames[pair.second];
    // Frames without a size would lead to division by zero later; the pair is left out, but the
    // frame stays so that positions remain valid.
    if (f1.width <= 0 || f1.height <= 0 || f2.width <= 0 || f2.height <= 0) continue;
    // In the order of their places, not the finder's: the finder's threads
    // list the same points in a different order from run to run, and a
    // pair's turn must not depend on it.
    std::vector<std::size_t> order(pair.xy.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indexes rather than xy itself lets points follow in the same order. Comparison runs
    // over x1, y1, x2, y2 in turn.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pair.xy[a] < pair.xy[b]; });
    PairPoints sorted;
    sorted.first = pair.first;
    sorted.second = pair.second;
    for (const std::size_t k : order) {
      sorted.xy.push_back(pair.xy[k]);
      sorted.points.push_back(pair.points[k]);
    }
    g.pairs.push_back(std::move(sorted));
  }
  return g;
}

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values, so 1, 2, 3, 4 gives 3; an empty list gives 0.
double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace corv::desk::pairrotation
