#include "desk/project/startpositions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/pairrotation.h"
#include "desk/project/panogeometry.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "engine/transform.h"
#include "shared/angles.h"

namespace corv::desk {

using namespace pairrotation;

namespace {

// The engine's orientation matrix: R = Rz(yaw) Ry(pitch) Rx(roll) turns the
// camera's frame (x ahead, y to the left, z up) into the panorama's.
Mat orientation(double yaw, double pitch, double roll) {
  Mat m{};
  engine::rotationMatrix(yaw, pitch, roll, m.data(), false);
  return m;
}

void anglesOf(const Mat& m, double& yaw, double& pitch, double& roll) {
  pitch = std::asin(std::clamp(m[6], -1.0, 1.0)) / corv::kDegToRad;
  yaw = std::atan2(-m[3], m[0]) / corv::kDegToRad;
  const Mat rest = multiply(transposed(orientation(yaw, pitch, 0.0)), m);
  roll = std::atan2(rest[7], rest[4]) / corv::kDegToRad;
}

// The spread of a pair's points that its fit keeps over the overlap the
// fit's turn gives (see overlapSpread); the overlap sampled on a grid of this
// many points a side.
constexpr int kSpreadGrid = 12;
double spreadOf(const PairPoints& pair, const std::vector<ImageFrame>& frames, const PairFit& fit) {
  const ImageFrame& f1 = frames[pair.first];
  const ImageFrame& f2 = frames[pair.second];
  double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
  int kept = 0;
  for (std::size_t k = 0; k < pair.xy.size(); ++k)
    if (k < fit.kept.size() && fit.kept[k]) {
      ++kept;
      left = std::min(left, pair.xy[k][0]);
      right = std::max(right, pair.xy[k][0]);
      top = std::min(top, pair.xy[k][1]);
      bottom = std::max(bottom, pair.xy[k][1]);
    }
  if (kept < 2) return 0;
  const double focal2 = f2.width / 2 / std::tan(f2.fov * corv::kDegToRad / 2);
  int inside = 0;
  for (int r = 0; r < kSpreadGrid; ++r)
    for (int c = 0; c < kSpreadGrid; ++c) {
      const Vec d = rotate(fit.turn, direction(f1, f1.fov, (c + 0.5) * f1.width / kSpreadGrid,
                                                (r + 0.5) * f1.height / kSpreadGrid));
      if (d[0] <= 0) continue;
      const double x = f2.width / 2 - focal2 * d[1] / d[0], y = f2.height / 2 - focal2 * d[2] / d[0];
      inside += x >= 0 && y >= 0 && x <= f2.width && y <= f2.height;
    }
  const double overlap = double(inside) / (kSpreadGrid * kSpreadGrid) * f1.width * f1.height;
  if (!(overlap > 0)) return 0;
  return std::min(1.0, (right - left) * (bottom - top) / overlap);
}

// Each point's distance from a pair's turn, in pixels of the first image.
std::vector<double> distancesFromTurn(const PairPoints& pair, const std::vector<ImageFrame>& frames, const Mat& turn) {
  const ImageFrame& f1 = frames[pair.first];
  const ImageFrame& f2 = frames[pair.second];
  const double focal = f1.width / 2 / std::tan(f1.fov * corv::kDegToRad / 2);
  std::vector<double> out;
  for (const auto& p : pair.xy)
    out.push_back(
        angleBetween(rotate(turn, direction(f1, f1.fov, p[0], p[1])), direction(f2, f2.fov, p[2], p[3])) * focal);
  return out;
}

// Half the angle a rectilinear photograph spans along its diagonal.
double halfDiagonal(const ImageFrame& f) {
  const double focal = f.width / 2 / std::tan(f.fov * corv::kDegToRad / 2);
  return std::atan(std::hypot(f.width / 2, f.height / 2) / focal);
}

double rotationAngle(const Mat& m) { return std::acos(std::clamp((m[0] + m[4] + m[8] - 1) / 2, -1.0, 1.0)); }

// A pair of images with enough points to give its own turn.
struct Edge {
  int pair = 0;          // index into the gathered pairs
  int a = 0, b = 0;      // its images (0-based, a < b)
  Mat turn{};            // directions of a into b's frame
  double angle = 0;      // how far the turn turns (radians)
  int weight = 0;        // the points that agree with the turn
  bool clustered = false;  // ... bunched on a small part of the overlap the turn gives
};

// A tree of the best-connected pairs grown from the root, and the positions it gives.
struct Layout {
  std::vector<char> placed;
  std::vector<Mat> where;   // image frame into the panorama's
  std::vector<int> parent;  // -1 at the root and for images not placed
  std::vector<int> parentEdge;
  std::vector<int> depth;
  std::vector<char> inTree;  // per edge
};

// Grown pair by pair, the pair of highest priority first among those that
// reach an image not yet placed.
Layout growTree(int n, int root, const Mat& rootWhere, const std::vector<Edge>& edges,
                const std::vector<double>& priority, const std::vector<char>& excluded) {
  Layout t;
  t.placed.assign(n, 0);
  t.where.assign(n, Mat{});
  t.parent.assign(n, -1);
  t.parentEdge.assign(n, -1);
  t.depth.assign(n, 0);
  t.inTree.assign(edges.size(), 0);
  t.placed[root] = 1;
  t.where[root] = rootWhere;
  for (;;) {
    int best = -1;
    bool fromA = true;
    for (std::size_t e = 0; e < edges.size(); ++e) {
      if (excluded[e]) continue;
      const Edge& edge = edges[e];
      if (t.placed[edge.a] == t.placed[edge.b]) continue;
      if (best < 0 || priority[e] > priority[best]) {
        best = static_cast<int>(e);
        fromA = t.placed[edge.a] != 0;
      }
    }
    if (best < 0) break;
    const Edge& edge = edges[best];
    const int from = fromA ? edge.a : edge.b, to = fromA ? edge.b : edge.a;
    // world = R_a a = R_b b and b = Q a: R_b = R_a Q^T, R_a = R_b Q.
    t.where[to] = fromA ? multiply(t.where[from], transposed(edge.turn)) : multiply(t.where[from], edge.turn);
    t.placed[to] = 1;
    t.parent[to] = from;
    t.parentEdge[to] = best;
    t.depth[to] = t.depth[from] + 1;
    t.inTree[best] = 1;
  }
  return t;
}

// The tree edges between two placed images.
std::vector<int> treePath(const Layout& t, int a, int b) {
  std::vector<int> path;
  while (a != b) {
    if (t.depth[a] >= t.depth[b]) {
      path.push_back(t.parentEdge[a]);
      a = t.parent[a];
    } else {
      path.push_back(t.parentEdge[b]);
      b = t.parent[b];
    }
  }
  return path;
}

// How a pair's points agree with the positions of its two images.
struct PairVerdict {
  bool judged = false;     // both images placed, pair not in the tree
  bool contradicts = false;
  double misfit = 0;       // median angle between where the layout and the points put a direction (degrees)
  double apart = 0;        // angle between the two images' axes in the layout (degrees)
  bool framesMeet = false; // the layout lets the two photographs share a view
};

// Pairs whose points lie this far off the layout, or whose photographs the
// layout puts too far apart to share a view, hold false matches: the finder
// paired alike details of different places (foliage, rows of windows). The
// tolerance grows with the turn round the loop the pair closes with the tree,
// which carries the error of a lens known only roughly (around a closed full
// turn a field of view 2 % off leaves the last seam about 7 degrees open before
// the optimizer).
constexpr double kMisfitFloor = 3;      // degrees
constexpr double kMisfitShare = 0.1;    // of the turn along the tree
constexpr double kMeetShare = 0.95;     // of the two half diagonals

// ownTurn: the pair's own turn, none when its points give none.
PairVerdict judgePair(const PairPoints& pair, const std::vector<ImageFrame>& frames, const Layout& t,
                      const std::vector<Edge>& edges, const Mat* ownTurn) {
  PairVerdict v;
  const int a = pair.first, b = pair.second;
  if (!t.placed[a] || !t.placed[b]) return v;
  v.judged = true;
  const Mat toB = multiply(transposed(t.where[b]), t.where[a]);
  std::vector<double> misfits;
  for (const auto& p : pair.xy)
    misfits.push_back(angleBetween(rotate(toB, direction(frames[a], frames[a].fov, p[0], p[1])),
                                   direction(frames[b], frames[b].fov, p[2], p[3])) /
                      corv::kDegToRad);
  v.misfit = medianOf(misfits);
  const Vec axisA{t.where[a][0], t.where[a][3], t.where[a][6]}, axisB{t.where[b][0], t.where[b][3], t.where[b][6]};
  v.apart = angleBetween(axisA, axisB) / corv::kDegToRad;
  // The loop the pair closes: the tree's path between the two and the pair's
  // own turn (the layout's, when the pair's points give none).
  double along = 0;
  for (const int e : treePath(t, a, b)) along += edges[e].angle / corv::kDegToRad;
  along += rotationAngle(ownTurn ? *ownTurn : toB) / corv::kDegToRad;
  const double tolerance = std::max(kMisfitFloor, kMisfitShare * along);
  const bool farOff = v.misfit > tolerance;
  // Photographs the pair's own turn puts too far apart to share a view hold
  // no true match; without a turn of its own, where the layout puts them, less
  // what the layout may be off by (the seam of a turn taken with a lens the
  // EXIF data get wrong).
  const double meet = kMeetShare * (halfDiagonal(frames[a]) + halfDiagonal(frames[b])) / corv::kDegToRad;
  const double claimed =
      ownTurn ? std::acos(std::clamp((*ownTurn)[0], -1.0, 1.0)) / corv::kDegToRad : v.apart - tolerance;
  v.contradicts = farOff || claimed > meet;
  v.framesMeet = v.apart <= meet;
  return v;
}

// The heaviest ring of pairs that goes once round the vertical: image to
// image, each pair's own turn stepping the same way round by less than half
// a turn, back to the first image after a whole turn (within a tenth of one),
// through each image at most once. Alike details of different places seldom
// make such a ring; the neighbours of a turn do, whatever order the
// photographs are numbered in. Per edge, whether it is on the ring (none when
// there is no ring, or the search grows too long).
std::vector<char> heaviestRing(int n, const std::vector<Edge>& edges) {
  constexpr double kLeast = 2, kTolerance = 36;  // degrees
  constexpr long kMostSteps = 200000;
  struct Step {
    int to, edge;
    double yaw;
  };
  std::vector<std::vector<Step>> next(n);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    double yaw = 0, pitch = 0, roll = 0;
    anglesOf(transposed(edges[e].turn), yaw, pitch, roll);  // b seen from a
    if (std::fabs(yaw) < kLeast || std::fabs(yaw) >= 180 - kLeast) continue;
    if (yaw > 0) next[edges[e].a].push_back({edges[e].b, static_cast<int>(e), yaw});
    else next[edges[e].b].push_back({edges[e].a, static_cast<int>(e), -yaw});
  }
  std::vector<char> best(edges.size(), 0), onPath(n, 0);
  std::vector<int> path;
  double bestWeight = 0;
  long steps = 0;
  int start = 0;
  std::function<void(int, double, double)> walk = [&](int at, double turned, double weight) {
    if (++steps > kMostSteps) return;
    for (const Step& s : next[at]) {
      const double total = turned + s.yaw;
      if (total > 360 + kTolerance) continue;
      const double w = weight + edges[s.edge].weight;
      if (s.to == start) {
        if (total >= 360 - kTolerance && path.size() >= 2 && w > bestWeight) {
          bestWeight = w;
          std::fill(best.begin(), best.end(), 0);
          for (const int e : path) best[e] = 1;
          best[s.edge] = 1;
        }
        continue;
      }
      if (s.to < start || onPath[s.to]) continue;
      onPath[s.to] = 1;
      path.push_back(s.edge);
      walk(s.to, total, w);
      path.pop_back();
      onPath[s.to] = 0;
    }
  };
  for (start = 0; start < n && steps <= kMostSteps; ++start) {
    onPath[start] = 1;
    walk(start, 0, 0);
    onPath[start] = 0;
  }
  if (steps > kMostSteps) return std::vector<char>(edges.size(), 0);
  return best;
}

// Whether pairs of placed images go round the vertical: stepping from image
// to image along them, some loop comes back after a whole turn of yaw.
// Images looking nearly straight up or down, and pairs half a turn apart,
// have no yaw step to tell.
bool goesRound(const Layout& t, const std::vector<std::pair<int, int>>& pairs) {
  const int n = static_cast<int>(t.placed.size());
  constexpr double kPolar = 0.85;    // sine of the pitch beyond which the yaw says nothing
  constexpr double kWidestStep = 120;  // degrees
  std::vector<double> yaw(n, 0);
  std::vector<char> usable(n, 0);
  for (int i = 0; i < n; ++i) {
    if (!t.placed[i] || std::fabs(t.where[i][6]) > kPolar) continue;
    usable[i] = 1;
    yaw[i] = std::atan2(t.where[i][3], t.where[i][0]) / corv::kDegToRad;
  }
  std::vector<std::vector<std::pair<int, double>>> next(n);
  for (const auto& [a, b] : pairs) {
    if (!usable[a] || !usable[b]) continue;
    const double step = std::remainder(yaw[b] - yaw[a], 360.0);
    if (std::fabs(step) >= kWidestStep) continue;
    next[a].emplace_back(b, step);
    next[b].emplace_back(a, -step);
  }
  // Unwrapped yaws along a spanning tree of each group; a pair whose step
  // disagrees with them by a whole turn closes a loop that goes round.
  std::vector<double> unwrapped(n, 0);
  std::vector<char> seen(n, 0);
  for (int start = 0; start < n; ++start) {
    if (!usable[start] || seen[start]) continue;
    std::vector<int> queue{start};
    seen[start] = 1;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const int i = queue[q];
      for (const auto& [j, step] : next[i]) {
        if (seen[j]) {
          if (std::fabs(unwrapped[j] - unwrapped[i] - step) > 180) return true;
          continue;
        }
        seen[j] = 1;
        unwrapped[j] = unwrapped[i] + step;
        queue.push_back(j);
      }
    }
  }
  return false;
}

// Points of a sound pair that lie far off the pair's own turn: its outliers.
constexpr double kTurnOutlierFactor = 4;       // times the pair's median distance
constexpr double kTurnOutlierFloorShare = 0.01;  // of the photograph's diagonal, at least

// A pair of a few points fixes a turn only with its agreeing points at least
// this share of the first photograph's diagonal apart, and only when no
// other turn is agreed by as many of its points; it is taken after every
// pair of enough points.
constexpr double kWeakSpreadShare = 0.05;
// ... and they agree more closely than those of a pair of many points (a
// false match agrees with a true one on a turn now and then: the distance
// between the two is all that two points tell).
constexpr double kWeakAgreeShare = 0.004;
constexpr double kAfterEveryPair = 1e9;
// Trusted pairs go into the tree before every other.
constexpr double kTrustedFirst = 1e12;

// The evidence and each pair's own turn, shared by the steps that place the
// images from their control points.
struct Placing {
  explicit Placing(const Gathered& gathered) : g(gathered), n(static_cast<int>(gathered.frames.size())) {}
  const Gathered& g;
  int n = 0;                       // images
  int root = 0;                    // the reference image (0-based)
  Mat rootWhere{};                 // ... where it stays
  std::vector<char> trustedPair;   // per pair: taken as true whatever the others say
  std::vector<Edge> edges;         // the pairs that give a turn
  std::vector<PairFit> fits;       // per pair
  std::vector<int> edgeOfPair;     // per pair: its edge, -1 when none
  std::vector<double> pairWeight;  // per pair: what its verdict on a layout counts for
};

// The pairs taken as true whatever the others say.
std::vector<char> trustedPairsOf(const cPTObject& project, const Gathered& g, const std::set<ImageNames>* trusted) {
  std::vector<char> trustedPair(g.pairs.size(), 0);
  if (!trusted) return trustedPair;
  std::vector<std::string> names;
  for (const auto& image : project.colImageFiles) names.push_back(image->name);
  for (std::size_t k = 0; k < g.pairs.size(); ++k)
    trustedPair[k] = trusted->count(std::minmax(names[g.pairs[k].first], names[g.pairs[k].second])) > 0;
  return trustedPair;
}

// Each pair's own turn: a pair whose points agree on one becomes an edge.
void fitOwnTurns(Placing& s) {
  const Gathered& g = s.g;
  s.fits.assign(g.pairs.size(), PairFit{});
  s.edgeOfPair.assign(g.pairs.size(), -1);
  s.pairWeight.assign(g.pairs.size(), 0);
  for (std::size_t k = 0; k < g.pairs.size(); ++k) {
    const PairPoints& pair = g.pairs[k];
    s.pairWeight[k] = static_cast<double>(pair.xy.size());
    // A trusted pair of fewer points places its images from as few as two
    // that agree.
    const int least =
        s.trustedPair[k] && static_cast<int>(pair.xy.size()) < kPairPoints ? 2 : kPairPoints;
    if (static_cast<int>(pair.xy.size()) < least) continue;
    s.fits[k] = fitPair(pair, g.frames, 0, FitKind::Consensus);
    s.pairWeight[k] = s.fits[k].inliers;
    if (s.fits[k].inliers < least) continue;
    // Points bunched on a small part of the overlap their turn gives are
    // alike details of different places as often as not (a poster put up
    // twice): such a pair counts for the share it covers, and places its
    // images only where no other pair does.
    const double spread = spreadOf(pair, g.frames, s.fits[k]);
    const bool clustered = spread < kLeastOverlapSpread && !s.trustedPair[k];
    if (clustered) s.pairWeight[k] = std::max(1.0, s.fits[k].inliers * spread / kLeastOverlapSpread);
    s.edgeOfPair[k] = static_cast<int>(s.edges.size());
    s.edges.push_back({static_cast<int>(k), pair.first, pair.second, s.fits[k].turn, rotationAngle(s.fits[k].turn),
                       static_cast<int>(std::lround(s.pairWeight[k])), clustered});
  }
}

// Where an image is now (0-based).
Mat orientationOf(const cPTObject& project, int image) {
  auto it = project.colImageFiles.begin();
  std::advance(it, image);
  return orientation((*it)->yaw, (*it)->pitch, (*it)->roll);
}

// A layout is judged by the pairs it contradicts, each counting by its
// points: a false pair in the tree misplaces the images beyond it, and the
// pairs that tie those images to the rest then contradict it along paths
// through it. Repeated textures give many false pairs of a few points each
// between photographs that cannot meet; the true neighbours outweigh them
// by their many consistent points, and a turn closes only in the true layout.
struct Judged {
  Layout tree;
  std::vector<PairVerdict> verdicts;
  std::vector<double> against;  // per edge: weight of the judged pairs contradicting a path through it
  double contradicted = 0;      // weight of the pairs the layout contradicts (or cannot place)
  double overlapping = 0;       // ... of those whose photographs it lets share a view
  int placed = 0;               // images placed
  bool closesTurn = false;      // the pairs it agrees with go round the vertical
  std::vector<double> priority;  // per edge: the order in which the tree took the pairs
  std::vector<char> excluded;    // per edge: kept out of the tree
};

Judged judgeLayout(const Placing& s, const std::vector<double>& priority, const std::vector<char>& excluded) {
  const Gathered& g = s.g;
  Judged j;
  j.priority = priority;
  j.excluded = excluded;
  j.tree = growTree(s.n, s.root, s.rootWhere, s.edges, priority, excluded);
  j.verdicts.assign(g.pairs.size(), PairVerdict{});
  j.against.assign(s.edges.size(), 0);
  j.placed = static_cast<int>(std::count(j.tree.placed.begin(), j.tree.placed.end(), 1));
  std::vector<std::pair<int, int>> agreeing;
  for (std::size_t k = 0; k < g.pairs.size(); ++k) {
    const PairPoints& pair = g.pairs[k];
    const int edge = s.edgeOfPair[k];
    if (edge >= 0 && j.tree.inTree[edge]) {
      agreeing.emplace_back(pair.first, pair.second);
      continue;
    }
    j.verdicts[k] = judgePair(pair, g.frames, j.tree, s.edges, edge >= 0 ? &s.edges[edge].turn : nullptr);
    if (!j.verdicts[k].judged) {
      j.contradicted += s.pairWeight[k];  // an image left out: none of its pairs is explained
      continue;
    }
    if (!j.verdicts[k].contradicts) {
      agreeing.emplace_back(pair.first, pair.second);
      continue;
    }
    j.contradicted += s.pairWeight[k];
    if (j.verdicts[k].framesMeet) j.overlapping += s.pairWeight[k];
    for (const int e : treePath(j.tree, pair.first, pair.second)) j.against[e] += s.pairWeight[k];
  }
  j.closesTurn = goesRound(j.tree, agreeing);
  return j;
}

// Better: more images placed; then a layout whose agreeing pairs close a
// turn (alike details of different places seldom make a loop that goes
// round and meets itself); then one contradicted by less weight of pairs
// whose photographs it lets share a view (the right layout puts alike
// details of different places where their photographs cannot meet, a
// wrong one leaves true neighbours overlapping at a turn their points
// deny); then less weight contradicting it at all.
bool betterLayout(const Judged& a, const Judged& b) {
  if (a.placed != b.placed) return a.placed > b.placed;
  if (a.closesTurn != b.closesTurn) return a.closesTurn;
  if (a.overlapping != b.overlapping) return a.overlapping < b.overlapping;
  return a.contradicted < b.contradicted;
}

// From a first tree, a tree pair that others contradict leaves the tree when
// the tree grown without it is contradicted by less: the one that gains
// most, one at a time.
Judged improveLayout(const Placing& s, const std::vector<double>& priority) {
  std::vector<char> excluded(s.edges.size(), 0);
  Judged judged = judgeLayout(s, priority, excluded);
  for (int round = 0; round < s.n && judged.contradicted > 0; ++round) {
    int best = -1;
    Judged bestJudged;
    for (std::size_t e = 0; e < s.edges.size(); ++e) {
      if (!judged.tree.inTree[e] || judged.against[e] <= 0 || s.trustedPair[s.edges[e].pair]) continue;
      std::vector<char> trial = excluded;
      trial[e] = 1;
      Judged j = judgeLayout(s, priority, trial);
      if (betterLayout(j, best < 0 ? judged : bestJudged)) {
        best = static_cast<int>(e);
        bestJudged = std::move(j);
      }
    }
    if (best < 0) break;
    excluded[best] = 1;
    judged = std::move(bestJudged);
  }
  return judged;
}

void describeLayout(const char* name, const Judged& j) {
  debugOutput(std::string("Autocreate: layout from ") + name + ": " + std::to_string(j.placed) +
              " images placed, " + (j.closesTurn ? "closing a turn, " : "") + "contradicted by pairs of " +
              formatFixed(j.contradicted, 0, 0) + " control points (" + formatFixed(j.overlapping, 0, 0) +
              " between photographs it lets share a view)");
}

// First trees: the pairs with most points first; the pairs of photographs
// taken one after the other first (a turn is shot in order, and a
// photograph's neighbours in the turn are the ones before and after it);
// and the pairs of the heaviest ring of pairs that goes once round, when
// there is one; then by points. The best wins; the first on a tie.
Judged bestFirstLayout(const Placing& s) {
  constexpr double kPreferred = 1e6;  // ahead of any pair's points, behind a trusted pair
  const std::vector<Edge>& edges = s.edges;
  std::vector<double> byPoints(edges.size()), inOrder(edges.size()), ringFirst(edges.size());
  const std::vector<char> ring = heaviestRing(s.n, edges);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const double first = s.trustedPair[edges[e].pair] ? kTrustedFirst : edges[e].clustered ? -kAfterEveryPair : 0;
    byPoints[e] = edges[e].weight + first;
    const bool next = edges[e].b - edges[e].a == 1;
    inOrder[e] = edges[e].weight + (next ? kPreferred : 0) + first;
    ringFirst[e] = edges[e].weight + (ring[e] ? kPreferred : 0) + first;
  }
  Judged judged = improveLayout(s, byPoints);
  describeLayout("the best-connected pairs", judged);
  if (inOrder != byPoints) {
    Judged ordered = improveLayout(s, inOrder);
    describeLayout("the photographs in the order taken", ordered);
    if (betterLayout(ordered, judged)) judged = std::move(ordered);
  }
  if (ringFirst != byPoints && ringFirst != inOrder) {
    Judged round = improveLayout(s, ringFirst);
    describeLayout("a ring of pairs going round", round);
    if (betterLayout(round, judged)) judged = std::move(round);
  }
  return judged;
}

// The turn of a pair of a few points when at least two of its points, and at
// least half of them, agree on it and on no other, spread enough to fix it,
// and it lets the two photographs share a view.
std::optional<PairFit> turnOfAFewPoints(const Gathered& g, const PairPoints& pair) {
  const PairFit fit = fitPair(pair, g.frames, 0, FitKind::Consensus, kWeakAgreeShare, true);
  if (fit.inliers < 2 || 2 * fit.inliers < static_cast<int>(pair.xy.size()) || fit.rival >= fit.inliers)
    return std::nullopt;
  const ImageFrame& f1 = g.frames[pair.first];
  double spread = 0;
  for (std::size_t p = 0; p < pair.xy.size(); ++p)
    for (std::size_t q = p + 1; q < pair.xy.size(); ++q)
      if (fit.kept[p] && fit.kept[q])
        spread = std::max(spread, std::hypot(pair.xy[p][0] - pair.xy[q][0], pair.xy[p][1] - pair.xy[q][1]));
  if (spread < kWeakSpreadShare * std::hypot(f1.width, f1.height)) return std::nullopt;
  const double meet = kMeetShare * (halfDiagonal(f1) + halfDiagonal(g.frames[pair.second]));
  if (std::acos(std::clamp(fit.turn[0], -1.0, 1.0)) > meet) return std::nullopt;
  return fit;
}

// Images no pair of enough points reaches: a pair of a few points places
// them when its points fix one turn of the camera (see turnOfAFewPoints). A
// lone point, or points that agree on no turn (alike details matched at
// random), place nothing: those photographs stay apart from the rest, for
// the result check to refuse. The layout with them wins only when it places
// more images and no more weight of pairs contradicts it between photographs
// it lets share a view.
void placeThroughPairsOfAFewPoints(Placing& s, Judged& judged) {
  const Gathered& g = s.g;
  const std::size_t strongEdges = s.edges.size();
  const std::vector<PairFit> strongFits = s.fits;
  std::vector<double> priority = judged.priority;
  std::vector<char> excluded = judged.excluded;
  for (std::size_t k = 0; k < g.pairs.size(); ++k) {
    const PairPoints& pair = g.pairs[k];
    if (s.edgeOfPair[k] >= 0 || pair.xy.size() < 2 ||
        (judged.tree.placed[pair.first] && judged.tree.placed[pair.second]))
      continue;
    const std::optional<PairFit> fit = turnOfAFewPoints(g, pair);
    if (!fit) continue;
    s.fits[k] = *fit;
    s.edgeOfPair[k] = static_cast<int>(s.edges.size());
    s.edges.push_back({static_cast<int>(k), pair.first, pair.second, fit->turn, rotationAngle(fit->turn), fit->inliers});
    priority.push_back(fit->inliers - kAfterEveryPair);
    excluded.push_back(0);
  }
  Judged weak;
  if (s.edges.size() > strongEdges) weak = judgeLayout(s, priority, excluded);
  if (weak.placed > judged.placed && weak.overlapping <= judged.overlapping) {
    describeLayout("pairs of a few agreeing points as well", weak);
    judged = std::move(weak);
  } else {
    for (std::size_t e = strongEdges; e < s.edges.size(); ++e) s.edgeOfPair[s.edges[e].pair] = -1;
    s.edges.resize(strongEdges);
    s.fits = strongFits;
  }
}

// Every image the tree placed but the reference takes the angles the tree
// gives it. Returns the images placed, the reference included.
int setAnglesFromLayout(cPTObject& project, const Layout& tree, int root) {
  int placed = 0;
  int i = 0;
  for (const auto& image : project.colImageFiles) {
    if (tree.placed[i]) ++placed;
    if (tree.placed[i] && i != root) {
      double y = 0, p = 0, r = 0;
      anglesOf(tree.where[i], y, p, r);
      image->yaw = static_cast<float>(y);
      image->pitch = static_cast<float>(p);
      image->roll = static_cast<float>(r);
    }
    ++i;
  }
  return placed;
}

// The points that go, and how many points each image keeps.
struct Removal {
  std::set<const cControlPoint*> removed;
  std::vector<int> remaining;  // per image
};

// All the points of a pair that contradicts the layout go, unless they are
// all that ties one of its images to the others.
void removeFalsePair(const PairPoints& pair, const PairVerdict& verdict, Removal& r, StartPositions& result) {
  const int count = static_cast<int>(pair.points.size());
  const std::string which = "images " + std::to_string(pair.first + 1) + " and " + std::to_string(pair.second + 1);
  // Points that are all that ties an image to the others stay: without
  // them it could not be placed at all (the result check judges it then).
  if (r.remaining[pair.first] == count || r.remaining[pair.second] == count) {
    debugOutput("Autocreate: the control points between " + which +
                " contradict the other images' but are all that holds one of them: kept");
    return;
  }
  r.remaining[pair.first] -= count;
  r.remaining[pair.second] -= count;
  for (const auto& cp : pair.points) r.removed.insert(cp.get());
  ++result.falsePairs;
  result.pointsRemoved += count;
  debugOutput("Autocreate: removed " + std::to_string(count) + " control points between " + which +
              ", false matches: they put the photographs " + formatFixed(verdict.misfit, 1, 1) +
              " degrees off where the other pairs place them, " + formatFixed(verdict.apart, 1, 1) +
              " degrees apart");
}

// A pair of a few points that placed an image: the points that do not agree
// with its turn go (a false match beside the true ones would pull the
// optimizer off the turn they agree on), as long as two stay.
void removeDisownedPoints(const Placing& s, const PairPoints& pair, const Mat& turn, Removal& r,
                          StartPositions& result) {
  const int count = static_cast<int>(pair.points.size());
  const ImageFrame& f = s.g.frames[pair.first];
  const std::vector<double> distances = distancesFromTurn(pair, s.g.frames, turn);
  const double limit = kWeakAgreeShare * std::hypot(f.width, f.height);
  std::vector<const cControlPoint*> disowned;
  for (std::size_t p = 0; p < pair.points.size(); ++p)
    if (distances[p] > limit) disowned.push_back(pair.points[p].get());
  if (disowned.empty() || count - static_cast<int>(disowned.size()) < 2) return;
  r.removed.insert(disowned.begin(), disowned.end());
  const int gone = static_cast<int>(disowned.size());
  r.remaining[pair.first] -= gone;
  r.remaining[pair.second] -= gone;
  result.pointsRemoved += gone;
  debugOutput("Autocreate: removed " + std::to_string(gone) + " of the control points between images " +
              std::to_string(pair.first + 1) + " and " + std::to_string(pair.second + 1) +
              ", which do not agree with the turn the others give");
}

// A sound pair of enough points: its points far off its own turn go, as long
// as enough stay to give a turn. found: the pair's points are not those its
// turn was fitted on.
void removePairTurnOutliers(const Placing& s, const PairPoints& pair, const PairFit& fit, bool found, Removal& r,
                            StartPositions& result) {
  const int count = static_cast<int>(pair.points.size());
  if (count < kPairPoints || fit.pixels.empty()) return;
  const ImageFrame& f = s.g.frames[pair.first];
  const std::vector<double> distances = found ? distancesFromTurn(pair, s.g.frames, fit.turn) : fit.pixels;
  const double limit =
      std::max(kTurnOutlierFactor * medianOf(distances), kTurnOutlierFloorShare * std::hypot(f.width, f.height));
  int outliers = 0;
  for (std::size_t p = 0; p < pair.points.size(); ++p)
    if (distances[p] > limit && count - outliers > kPairPoints) {
      r.removed.insert(pair.points[p].get());
      ++outliers;
    }
  if (outliers == 0) return;
  r.remaining[pair.first] -= outliers;
  r.remaining[pair.second] -= outliers;
  result.pointsRemoved += outliers;
  debugOutput("Autocreate: removed " + std::to_string(outliers) + " of the control points between images " +
              std::to_string(pair.first + 1) + " and " + std::to_string(pair.second + 1) +
              ", more than " + formatFixed(limit, 1, 1) + " pixels off the pair's own fit");
}

// What goes: the project's points of false pairs, and the outliers of sound
// pairs. kept: the project's points by pair; strongEdges: the edges before
// any pair of a few points was taken.
void removeWhatCannotBeRight(cPTObject& project, const Placing& s, const Judged& judged,
                             const std::vector<PairPoints>& kept, bool found, std::size_t strongEdges,
                             StartPositions& result) {
  std::map<std::pair<int, int>, std::size_t> judgedPair;
  for (std::size_t k = 0; k < s.g.pairs.size(); ++k) judgedPair[{s.g.pairs[k].first, s.g.pairs[k].second}] = k;
  Removal r;
  r.remaining.assign(s.n, 0);
  for (const PairPoints& pair : kept) {
    r.remaining[pair.first] += static_cast<int>(pair.points.size());
    r.remaining[pair.second] += static_cast<int>(pair.points.size());
  }
  for (const PairPoints& pair : kept) {
    const auto at = judgedPair.find({pair.first, pair.second});
    if (at == judgedPair.end()) continue;
    const std::size_t k = at->second;
    const int edge = s.edgeOfPair[k];
    if (judged.verdicts[k].contradicts && !s.trustedPair[k]) removeFalsePair(pair, judged.verdicts[k], r, result);
    else if (edge >= static_cast<int>(strongEdges)) {
      if (judged.tree.inTree[edge]) removeDisownedPoints(s, pair, s.fits[k].turn, r, result);
    } else {
      removePairTurnOutliers(s, pair, s.fits[k], found, r, result);
    }
  }
  if (!r.removed.empty()) {
    CPCollection left;
    for (const auto& cp : project.colControlPoints)
      if (!r.removed.count(cp.get())) left.add(cp);
    project.colControlPoints = std::move(left);
  }
}

}  // namespace

StartPositions placeImagesFromControlPoints(cPTObject& project, std::int32_t referenceImage,
                                            const CPCollection* found, const std::set<ImageNames>* trusted) {
  StartPositions result;
  // The evidence: the points as the finder gave them when known (thinning
  // keeps a few per pair, and a true pair loses the weight of its many
  // points), else the project's own. What is removed is the project's.
  const Gathered g = gather(project, found);
  const Gathered own = found ? gather(project) : Gathered{};
  const int n = static_cast<int>(g.frames.size());
  if (n == 0) return result;
  for (const ImageFrame& f : g.frames)
    if (!(f.fov > 0 && f.fov < 180)) return result;  // not a lens this can read

  Placing s(g);
  s.trustedPair = trustedPairsOf(project, g, trusted);
  fitOwnTurns(s);
  result.pairsUsed = static_cast<int>(s.edges.size());
  s.root = referenceImage >= 1 && referenceImage <= n ? referenceImage - 1 : 0;
  s.rootWhere = orientationOf(project, s.root);

  Judged judged = bestFirstLayout(s);
  const std::size_t strongEdges = s.edges.size();
  if (judged.placed < n) placeThroughPairsOfAFewPoints(s, judged);
  result.closesTurn = judged.closesTurn;
  result.imagesPlaced = setAnglesFromLayout(project, judged.tree, s.root);

  removeWhatCannotBeRight(project, s, judged, found ? own.pairs : g.pairs, found != nullptr, strongEdges, result);
  return result;
}

CPCollection pointsAgreeingOnOneTurn(const cPTObject& project, const CPCollection& points) {
  const Gathered g = gather(project, &points);
  if (g.pairs.size() != 1) return {};
  const PairPoints& pair = g.pairs.front();
  for (const int i : {pair.first, pair.second})
    if (!(g.frames[i].fov > 0 && g.frames[i].fov < 180)) return {};
  const PairFit fit = fitPair(pair, g.frames, 0, FitKind::Consensus, kAgreeShare, true);
  if (fit.inliers < 2 || fit.rival >= fit.inliers) return {};
  std::set<const cControlPoint*> agreeing;
  for (std::size_t k = 0; k < pair.points.size(); ++k)
    if (fit.kept[k]) agreeing.insert(pair.points[k].get());
  CPCollection out;
  for (const auto& cp : points)
    if (agreeing.count(cp.get())) out.add(cp);
  return out;
}

TurnAgreement agreementOnOneTurn(const std::vector<Vec>& a, const std::vector<Vec>& b, double limit) {
  TurnAgreement out;
  out.agreeing.assign(a.size(), 0);
  if (a.size() != b.size() || a.size() < 2) return out;
  PairFit fit;
  agreeingTurn(a, b, limit, fit, out.agreeing, false);
  // The refitted turn's own agreement.
  out.distances.resize(a.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    out.distances[k] = angleBetween(rotate(fit.turn, a[k]), b[k]);
    out.agreeing[k] = out.distances[k] <= limit;
  }
  out.count = static_cast<int>(std::count(out.agreeing.begin(), out.agreeing.end(), 1));
  out.turn = fit.turn;
  return out;
}

double overlapSpread(const cPTObject& project, const CPCollection& points) {
  const Gathered g = gather(project, &points);
  if (g.pairs.size() != 1) return 0;
  const PairPoints& pair = g.pairs.front();
  for (const int i : {pair.first, pair.second})
    if (!(g.frames[i].fov > 0 && g.frames[i].fov < 180)) return 0;
  return spreadOf(pair, g.frames, fitPair(pair, g.frames, 0, FitKind::Consensus));
}

bool framesCanMeet(const cPTObject& project, const std::string& first, const std::string& second) {
  const auto a = project.fileDataForFilename(first), b = project.fileDataForFilename(second);
  if (!a || !b) return true;
  ImageFrame fa, fb;
  fa.width = a->width;
  fa.height = a->height;
  fa.fov = a->lens_FOV > 0 ? a->lens_FOV : project.lens_FOV;
  fb.width = b->width;
  fb.height = b->height;
  fb.fov = b->lens_FOV > 0 ? b->lens_FOV : project.lens_FOV;
  if (fa.width <= 0 || fa.height <= 0 || fb.width <= 0 || fb.height <= 0 || !(fa.fov > 0 && fa.fov < 180) ||
      !(fb.fov > 0 && fb.fov < 180))
    return true;  // not a lens this can judge
  const Mat ra = orientation(a->yaw, a->pitch, a->roll), rb = orientation(b->yaw, b->pitch, b->roll);
  const double apart = angleBetween(Vec{ra[0], ra[3], ra[6]}, Vec{rb[0], rb[3], rb[6]});
  return apart <= kMeetShare * (halfDiagonal(fa) + halfDiagonal(fb));
}

bool imagesCloseAFullTurn(const cPTObject& project) {
  std::map<std::string, std::map<std::string, int>> shared;
  for (const auto& cp : project.colControlPoints) {
    if (cp->Image1 == cp->image2) continue;
    ++shared[cp->Image1][cp->image2];
    ++shared[cp->image2][cp->Image1];
  }
  std::vector<std::pair<double, std::string>> yaws;
  double narrowest = 360;
  for (const auto& image : project.colImageFiles) {
    if (!shared.count(image->name)) continue;
    double yaw = std::fmod(double(image->yaw), 360.0);
    if (yaw < 0) yaw += 360;
    yaws.emplace_back(yaw, image->name);
    const double fov = image->lens_FOV > 0 ? image->lens_FOV : project.lens_FOV;
    narrowest = std::min(narrowest, fov);
  }
  if (yaws.size() < 3) return false;
  std::sort(yaws.begin(), yaws.end());
  // Round the circle: every step narrower than a photograph, and every pair of
  // neighbours tied by control points (an open ring says nothing of the lens).
  for (std::size_t k = 0; k < yaws.size(); ++k) {
    const auto& here = yaws[k];
    const auto& next = yaws[(k + 1) % yaws.size()];
    double gap = next.first - here.first;
    if (gap < 0) gap += 360;
    if (gap >= narrowest) return false;
    const auto& partners = shared[here.second];
    if (!partners.count(next.second)) return false;
  }
  return true;
}

double levelByHorizontalAxes(cPTObject& project) {
  // Each photograph's direction of view and its horizontal and vertical axes
  // as shown, in the panorama's frame (the camera's: x ahead, y left, z up).
  struct Axes {
    Vec ahead, right, up;
  };
  std::vector<Axes> axes;
  for (const auto& image : project.colImageFiles) {
    const Mat r = orientation(image->yaw, image->pitch, image->roll);
    const Vec ahead{r[0], r[3], r[6]}, left{r[1], r[4], r[7]}, top{r[2], r[5], r[8]};
    const auto minus = [](const Vec& v) { return Vec{-v[0], -v[1], -v[2]}; };
    switch (image->orientation) {
      case 6: axes.push_back({ahead, top, left}); break;           // shown after a quarter turn clockwise
      case 8: axes.push_back({ahead, minus(top), minus(left)}); break;  // ... counter-clockwise
      case 3: axes.push_back({ahead, left, minus(top)}); break;     // upside down
      default: axes.push_back({ahead, minus(left), top}); break;
    }
  }
  if (axes.size() < 2) return 0;

  // The up: the direction most nearly at right angles to every horizontal
  // axis, found twice: the second time each photograph counts by how far it
  // looks from straight up or down under the first answer.
  Vec up{0, 0, 1};
  double m[3][3] = {};
  double total = 0;
  // The direction most nearly at right angles to the horizontal axes, each
  // weighed (by the look of the up given, or 1), and how far from right
  // angles they lie (the sum of their squared cosines); false when none.
  const auto findUp = [&](bool weighed, Vec& result, double& misfit) {
    for (auto& row : m) row[0] = row[1] = row[2] = 0;
    total = 0;
    for (const Axes& a : axes) {
      const double along = dot(a.ahead, up);
      const double w = weighed ? 1 - along * along : 1.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] += w * a.right[i] * a.right[j];
      total += w;
    }
    // The smallest eigenvector of m is the largest of (trace - m), padded to 4x4.
    const double trace = m[0][0] + m[1][1] + m[2][2];
    std::array<double, 16> s{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i * 4 + j] = (i == j ? trace : 0) - m[i][j];
    const auto e = largestEigenvector(s);
    Vec found{e[0], e[1], e[2]};
    const double n = std::sqrt(dot(found, found));
    if (n < 0.5) return false;
    for (double& c : found) c /= n;
    result = found;
    misfit = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) misfit += found[i] * m[i][j] * found[j];
    return true;
  };
  double misfit = 0;
  if (!findUp(false, up, misfit)) return 0;
  // A photograph that lies on its side against the others (stored turned,
  // without the EXIF orientation that would show it level): its horizontal
  // axis stands upright. Its other axis is taken, one photograph at a time,
  // when that leaves the axes much nearer to right angles with an up.
  for (std::size_t round = 0; round < axes.size(); ++round) {
    constexpr double kUpright = 0.8, kLevel = 0.4, kGain = 0.5;
    std::size_t worst = axes.size();
    double steepest = kUpright;
    for (std::size_t k = 0; k < axes.size(); ++k) {
      const double across = std::fabs(dot(axes[k].right, up)), other = std::fabs(dot(axes[k].up, up));
      if (across > steepest && other < kLevel) {
        steepest = across;
        worst = k;
      }
    }
    if (worst == axes.size()) break;
    const Axes before = axes[worst];
    const double sign = dot(before.right, up) > 0 ? 1 : -1;
    axes[worst].right = before.up;
    axes[worst].up = {sign * before.right[0], sign * before.right[1], sign * before.right[2]};
    Vec turned{};
    double turnedMisfit = 0;
    if (!findUp(false, turned, turnedMisfit) || turnedMisfit > kGain * misfit) {
      axes[worst] = before;
      break;
    }
    up = turned;
    misfit = turnedMisfit;
  }
  if (!findUp(true, up, misfit)) return 0;
  // Up, not down: the side the photographs' own up axes point to.
  double side = 0;
  for (const Axes& a : axes) side += (1 - dot(a.ahead, up) * dot(a.ahead, up)) * dot(a.up, up);
  if (side < 0)
    for (double& c : up) c = -c;

  // All axes alike (one direction only): the up is not told. The least spread
  // across the up direction (the smaller eigenvalue of m in the plane at right
  // angles to up) must stand well clear of the up's own.
  double smallest = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) smallest += up[i] * m[i][j] * up[j];
  Vec h1 = std::fabs(up[0]) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
  const double along = dot(h1, up);
  for (int i = 0; i < 3; ++i) h1[i] -= along * up[i];
  const double h1n = std::sqrt(dot(h1, h1));
  for (double& c : h1) c /= h1n;
  const Vec h2{up[1] * h1[2] - up[2] * h1[1], up[2] * h1[0] - up[0] * h1[2], up[0] * h1[1] - up[1] * h1[0]};
  const auto quad = [&](const Vec& u, const Vec& v) {
    double q = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) q += u[i] * m[i][j] * v[j];
    return q;
  };
  const double p11 = quad(h1, h1), p22 = quad(h2, h2), p12 = quad(h1, h2);
  const double second = (p11 + p22) / 2 - std::sqrt((p11 - p22) * (p11 - p22) / 4 + p12 * p12);
  if (!(second > 4 * smallest + 0.05 * total)) return 0;
  const double tilt = std::acos(std::clamp(up[2], -1.0, 1.0));
  if (tilt < 1e-5) return 0;
  // The turn that takes up onto the zenith: about up x z by the tilt (Rodrigues).
  Vec axis{up[1], -up[0], 0};
  const double an = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
  if (an < 1e-9) axis = {1, 0, 0};  // upside down: half a turn about any level axis
  else
    for (double& c : axis) c /= an;
  const double c = std::cos(tilt), sn = std::sin(tilt), t = 1 - c;
  const Mat g{t * axis[0] * axis[0] + c,           t * axis[0] * axis[1] - sn * axis[2], t * axis[0] * axis[2] + sn * axis[1],
              t * axis[0] * axis[1] + sn * axis[2], t * axis[1] * axis[1] + c,           t * axis[1] * axis[2] - sn * axis[0],
              t * axis[0] * axis[2] - sn * axis[1], t * axis[1] * axis[2] + sn * axis[0], t * axis[2] * axis[2] + c};
  for (const auto& image : project.colImageFiles) {
    const Mat turned = multiply(g, orientation(image->yaw, image->pitch, image->roll));
    double y = 0, p = 0, r = 0;
    anglesOf(turned, y, p, r);
    image->yaw = static_cast<float>(y);
    image->pitch = static_cast<float>(p);
    image->roll = static_cast<float>(r);
  }
  return tilt / corv::kDegToRad;
}

double centreOnCoveredArc(cPTObject& project, const CPCollection* found) {
  const YawCoverage coverage = yawCoverage(geometryOf(project));
  constexpr double kAlready = 0.01;  // degrees
  if (coverage.fullTurn || coverage.arc <= 0 || std::fabs(coverage.arcMiddle) < kAlready) return 0;
  // Photographs on either side of the gap that the finder tied together: the
  // gap is a seam the layout could not close (a lens the EXIF data get
  // wrong), not a part of the circle nobody photographed.
  const double gap = coverage.arcMiddle + 180;
  std::map<std::pair<std::string, std::string>, int> shared;
  for (const auto& cp : found ? *found : project.colControlPoints)
    if (cp->alignmentCode == 0 && cp->Image1 != cp->image2) ++shared[std::minmax(cp->Image1, cp->image2)];
  for (const auto& [names, count] : shared) {
    const auto a = project.fileDataForFilename(names.first), b = project.fileDataForFilename(names.second);
    if (count < kPairPoints || !a || !b) continue;
    const double step = std::remainder(double(b->yaw) - a->yaw, 360.0), toGap = std::remainder(gap - a->yaw, 360.0);
    if (step * toGap > 0 && std::fabs(toGap) < std::fabs(step)) {
      debugOutput("Autocreate: images " + names.first + " and " + names.second +
                  " share control points across the part of the circle the photographs leave out");
      return 0;
    }
  }
  const double turn = -coverage.arcMiddle;
  for (const auto& image : project.colImageFiles)
    image->yaw = static_cast<float>(std::remainder(double(image->yaw) + turn, 360.0));
  return turn;
}

}  // namespace corv::desk
