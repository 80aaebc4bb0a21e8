#include "desk/project/resultcheck.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/panogeometry.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"

namespace corv::desk {
namespace {

// Distances in pixels of the photographs: a sound result on photographs of any
// size stays well within these; a folded or scattered one lies far beyond.
constexpr double kAverageShare = 0.005, kAverageFloor = 10;  // of the diagonal, at least
constexpr double kLargestShare = 0.04, kLargestFloor = 50;
// The panorama may hold at most this many times the photographs' pixels.
constexpr double kCanvasShare = 4;
// ... and no less than this share of the smallest photograph's.
constexpr double kSmallestCanvasShare = 0.1;
constexpr float kNarrowestLens = 1;  // degrees
// How far past the panorama's edge a photograph may reach (degrees of yaw):
// the sizing's own rounding.
constexpr double kEdgeSlack = 0.5;

std::string groupsText(const std::vector<std::vector<int>>& groups) {
  std::string text;
  for (const auto& g : groups) {
    if (!text.empty()) text += " | ";
    for (std::size_t k = 0; k < g.size(); ++k) text += (k ? " " : "") + std::to_string(g[k]);
  }
  return text;
}

}  // namespace

std::string incredibleOptimizerResult(const cPTObject& project) {
  const int n = static_cast<int>(project.colImageFiles.count());
  if (n == 0) return {};
  std::map<std::string, int> index;
  double diagonal = 0, pixels = 0;
  int k = 0;
  for (const auto& image : project.colImageFiles) {
    index.emplace(image->name, k++);
    diagonal = std::max(diagonal, std::hypot(double(image->width), double(image->height)));
    pixels += double(image->width) * double(image->height);
  }

  // Every photograph tied to the rest (images without any point are the
  // run's own question; here the groups that share none).
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<char> hasPoints(n, 0);
  for (const auto& cp : project.colControlPoints) {
    const auto a = index.find(cp->Image1), b = index.find(cp->image2);
    if (a == index.end() || b == index.end()) continue;
    hasPoints[a->second] = hasPoints[b->second] = 1;
    parent[root(a->second)] = root(b->second);
  }
  std::map<int, std::vector<int>> byRoot;
  for (int i = 0; i < n; ++i)
    if (hasPoints[i]) byRoot[root(i)].push_back(i + 1);
  if (byRoot.size() > 1) {
    std::vector<std::vector<int>> groups;
    for (auto& [r, g] : byRoot) groups.push_back(g);
    return "the photographs fall into " + std::to_string(groups.size()) +
           " groups that share no control points (images " + groupsText(groups) + ")";
  }

  // The lens: the project's when linked, else each image's own.
  std::vector<float> lenses;
  if (project.link_FOV) lenses.push_back(project.lens_FOV);
  else
    for (const auto& image : project.colImageFiles) lenses.push_back(image->lens_FOV);
  for (const float fov : lenses) {
    if (project.LENS_TYPE == 0 && !(fov > 0 && fov < 180))
      return "the optimizer gave a rectilinear lens a field of view of " + formatFixed(fov, 1, 1) +
             " degrees, which no such lens has";
    // The longest lenses made see about a degree and a half across: narrower,
    // the points do not tell turns apart (photographs related by a shift, as
    // scans of flat artwork are, drive the lens towards nothing).
    if (fov < kNarrowestLens)
      return "the optimizer gave the lens a field of view of " + formatFixed(fov, 2, 2) +
             " degrees, narrower than any camera lens: the photographs do not look like turns of one camera " +
             "(photographs of a flat subject taken side by side cannot be stitched as a panorama)";
  }

  const double average = project.avgControlPointDist_LastOptimized;
  const double largest = project.maxControlPointDist_LastOptimized;
  const double averageLimit = std::max(kAverageFloor, kAverageShare * diagonal);
  const double largestLimit = std::max(kLargestFloor, kLargestShare * diagonal);
  if (average > averageLimit)
    return "the control points lie " + formatFixed(average, 2, 2) +
           " pixels from where the optimized positions put them on average (more than " +
           formatFixed(averageLimit, 2, 2) + "): the photographs are not placed right";
  if (largest > largestLimit)
    return "a control point lies " + formatFixed(largest, 2, 2) +
           " pixels from where the optimized positions put it (more than " + formatFixed(largestLimit, 2, 2) +
           "): the photographs are not placed right";

  // A seam that does not close: the optimizer gives little weight to points
  // that lie far off, so a whole pair can be off while the average looks fine.
  std::map<std::pair<int, int>, std::vector<double>> byPair;
  for (const auto& cp : project.colControlPoints) {
    if (cp->alignmentCode != 0 || cp->optimizerDistance < 0) continue;
    const auto a = index.find(cp->Image1), b = index.find(cp->image2);
    if (a == index.end() || b == index.end() || a->second == b->second) continue;
    byPair[{std::min(a->second, b->second), std::max(a->second, b->second)}].push_back(cp->optimizerDistance);
  }
  for (auto& [pair, distances] : byPair) {
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    const double median = distances[distances.size() / 2];
    if (median > averageLimit)
      return "the control points between images " + std::to_string(pair.first + 1) + " and " +
             std::to_string(pair.second + 1) + " lie " + formatFixed(median, 2, 2) +
             " pixels from where the optimized positions put them (more than " + formatFixed(averageLimit, 2, 2) +
             "): the photographs are not placed right";
  }

  const double canvas = double(project.full_width) * double(project.full_height);
  if (canvas > kCanvasShare * pixels)
    return "the panorama would be " + std::to_string(project.full_width) + " x " +
           std::to_string(project.full_height) + " pixels, far more than the photographs can fill";
  return {};
}

std::string incredibleCanvas(const cPTObject& project) {
  double smallest = 0;
  for (const auto& image : project.colImageFiles) {
    const double pixels = double(image->width) * double(image->height);
    if (pixels > 0 && (smallest == 0 || pixels < smallest)) smallest = pixels;
  }
  const double canvas = double(project.full_width) * double(project.full_height);
  if (canvas < kSmallestCanvasShare * smallest)
    return "the panorama would be " + std::to_string(project.full_width) + " x " +
           std::to_string(project.full_height) + " pixels, a small part of one photograph";

  // In the projections whose columns each show one yaw, a panorama of less
  // than a full turn shows the yaws within half its field of view of its centre.
  if (!projectionColumnsAreYaws(project.projection) || project.full_FOV >= 360) return {};
  const YawCoverage coverage = yawCoverage(geometryOf(project));
  if (coverage.fullTurn)
    return "the photographs go all the way round, but the panorama would span only " +
           formatFixed(project.full_FOV, 1, 1) + " degrees: part of the scene would be left out";
  // A padding factor below 1 is the user's own crop.
  const double padding = std::min(1.0, double(settings().autoSizePaddingFactor));
  if (padding > 0 && coverage.reach > project.full_FOV / 2 / padding + kEdgeSlack)
    return "the panorama would span " + formatFixed(project.full_FOV, 1, 1) +
           " degrees, but the photographs reach " + formatFixed(coverage.reach, 1, 1) +
           " degrees from its centre: part of them would be left out";
  return {};
}

}  // namespace corv::desk
