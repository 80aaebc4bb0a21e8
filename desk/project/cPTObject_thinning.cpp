// Control-point thinning: per image pair by optimizer distance, by spread over
// the image, and across image stacks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/panogeometry.h"
#include "desk/project/startpositions.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSorter.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

constexpr const char* kLineGroup = "line_control_points";

// Optimized positions are right to far less than this share of a frame's width
// and height: frames that do not meet even grown by it on every side cannot
// show one thing in common.
constexpr double kOverlapMargin = 0.02;
// A point far beyond the rest lies this many times the median distance away,
// and farther than a sound result's points lie on average: this many pixels,
// or this share of the largest diagonal.
constexpr double kFarFactor = 20;
constexpr double kFarFloor = 10, kFarShare = 0.005;
// The points that cannot be right are a few false matches only while they are
// at most this share of all the points: more, and it is the positions that
// are wrong.
constexpr double kRemovableShare = 0.1;
// A pair's own points tell whether its positions or a few of its points are
// wrong only when it holds at least this many.
constexpr std::size_t kPairJudgesItself = 3;

VbError asVbError(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
  return toVbError(e);
}

void sortByOptimizerDistance(CPCollection& points) {
  cSorter().SortCollectionByProperty<std::shared_ptr<cControlPoint>, float>(
      points, [](const std::shared_ptr<cControlPoint>& p) { return p->optimizerDistance; }, true);
}

const NearestNeighbour* nearestOf(const cControlPoint& cp) { return std::get_if<NearestNeighbour>(&cp.tag); }

std::int32_t stackIdOf(const cPTObject& project, const std::string& name) {
  return project.fileDataForFilename(name)->stackID;
}

// The image at the other end of a point that has `name` at one end; none
// when neither end is `name`.
const std::string* otherEnd(const cControlPoint& cp, const std::string& name) {
  if (cp.Image1 == name) return &cp.image2;
  if (cp.image2 == name) return &cp.Image1;
  return nullptr;
}

// The points of a pair (cpCol) that the distance threshold must leave it so
// that its turn stays fixed; none when the threshold leaves enough, or when
// its points do not agree on one turn, or when its photographs cannot overlap
// where they are.
std::set<const cControlPoint*> enoughToFixTheTurn(const cPTObject& project, const CPCollection& cpCol,
                                                  float dist_threshold) {
  constexpr std::size_t kEnough = 3;
  CPCollection ordinary;
  std::size_t within = 0;
  for (const auto& cp : cpCol) {
    if (cp->alignmentCode != 0) continue;
    ordinary.add(cp);
    within += cp->optimizerDistance <= dist_threshold;
  }
  if (ordinary.count() < 2 || within >= std::min(kEnough, ordinary.count())) return {};
  CPCollection agreeing = pointsAgreeingOnOneTurn(project, ordinary);
  const std::size_t enough = std::min(kEnough, agreeing.count());
  std::size_t agreeingWithin = 0;
  for (const auto& cp : agreeing) agreeingWithin += cp->optimizerDistance <= dist_threshold;
  if (agreeing.count() < 2 || agreeingWithin >= enough) return {};
  const std::string& first = ordinary.item(1)->Image1;
  const std::string& second = ordinary.item(1)->image2;
  if (!framesCanMeet(project, first, second)) return {};
  sortByOptimizerDistance(agreeing);
  std::set<const cControlPoint*> kept;
  for (std::size_t k = 1; k <= enough; ++k) kept.insert(agreeing.item(k).get());
  debugOutput("Thinning keeps " + std::to_string(kept.size()) + " control points of the pair " + first + " - " +
              second + " that agree on one turn of the camera (" + std::to_string(agreeingWithin) + " of them within " +
              formatFixed(dist_threshold, 2, 2) + ")");
  return kept;
}

}  // namespace

KeyedCollection<CPCollection> cPTObject::groupControlPointsByImagePair() {
  KeyedCollection<CPCollection> groups;
  groups.add(CPCollection(), kLineGroup);
  std::int64_t n = 0;
  for (const auto& cp : colControlPoints) {
    ++n;
    if (n % 100 == 0) raiseStatusUpdate("Analyzing control point " + std::to_string(n));
    if (cp->alignmentCode != 0) {
      groups.item(kLineGroup).add(cp);
      continue;
    }
    cp->lowerImageFirst();
    const std::string key = cp->Image1 + cp->image2;
    if (!collectionHasKey(groups, key)) groups.add(CPCollection(), key);
    groups.item(key).add(cp);
  }
  return groups;
}

std::int16_t cPTObject::thinControlPoints(std::int16_t maxNumPerImgPair, bool /*bShowDialogs*/) {
  try {
    KeyedCollection<CPCollection> groups = groupControlPointsByImagePair();
    CPCollection result = groups.item(kLineGroup);
    const std::size_t n = groups.count();
    for (std::size_t j = 1; j <= n; ++j) {
      raiseStatusUpdate("Thinning image pair " + std::to_string(j) + "/" + std::to_string(n));
      if (j == 1) continue;  // the line points stay as they are
      CPCollection& group = groups.item(j);
      if (static_cast<std::int64_t>(group.count()) > maxNumPerImgPair) sortByOptimizerDistance(group);
      const std::size_t keep =
          std::min<std::size_t>(group.count(), static_cast<std::size_t>(std::max<std::int16_t>(maxNumPerImgPair, 0)));
      for (std::size_t k = 1; k <= keep; ++k) result.add(group.item(k));
    }
    colControlPoints = std::move(result);
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("thinControlPoints Error: " + std::to_string(error.number()) + ": " + error.description());
  }
  return 0;
}

std::int16_t cPTObject::thinByGeography(std::int32_t keepCount) { return thinByGeographyAndACPD(keepCount, -1); }

std::int16_t cPTObject::thinByGeographyAndACPD(std::int32_t keepCount, float threshold) {
  try {
    KeyedCollection<CPCollection> groups = groupControlPointsByImagePair();
    CPCollection result = groups.item(kLineGroup);
    const std::size_t n = groups.count();
    for (std::size_t i = 1; i <= n; ++i) {
      raiseStatusUpdate("Thinning image pair " + std::to_string(i) + "/" + std::to_string(n));
      if (i == 1) continue;
      result = concatenateCollections(result, thinImagePairCollectionByGeography(groups.item(i), keepCount, threshold));
    }
    colControlPoints = std::move(result);
    return 0;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("thinByGeographyAndACPD Error: " + std::to_string(error.number()) + ": " + error.description());
    return 1;
  }
}

void cPTObject::identifyClosestControlPoint(const CPCollection& aCol, cControlPoint& cp1) {
  bool found = false;
  float best = 0;
  std::int32_t key = 0;
  for (const auto& p : aCol) {
    if (p->id == cp1.id) continue;
    // 64-bit: squared distances of large images exceed 32 bits.
    const std::int64_t dx = std::int64_t{cp1.x1} - p->x1, dy = std::int64_t{cp1.y1} - p->y1;
    const float d = static_cast<float>(dx * dx + dy * dy);
    if (!found || d < best) {
      found = true;
      best = d;
      key = p->id;
    }
  }
  cp1.tag = found ? NearestNeighbour(key, best) : NearestNeighbour();
}

void cPTObject::identifyClosestControlPoints(const CPCollection& aCol) {
  for (const auto& p : aCol) identifyClosestControlPoint(aCol, *p);
}

CPCollection& cPTObject::thinImagePairCollectionByGeography(CPCollection& cpCol, std::int32_t keepCount,
                                                            float dist_threshold) {
  CPCollection lines;
  try {
    if (dist_threshold > 0) {
      // A pair whose every point lies beyond the threshold is not a pair of
      // false matches among good ones: the positions are what is off there (a
      // seam that does not close yet). Removing its points would cut the two
      // images apart for every later pass, so they stay; unless the two
      // photographs, where they are, cannot share any view: then every point
      // is a false match, and they all go.
      bool anyWithin = false;
      const std::string* first = nullptr;
      const std::string* second = nullptr;
      for (const auto& cp : cpCol) {
        if (cp->alignmentCode != 0) continue;
        if (cp->optimizerDistance <= dist_threshold) anyWithin = true;
        first = &cp->Image1;
        second = &cp->image2;
      }
      bool keepAll = !anyWithin;
      if (keepAll && first && !framesCanMeet(*this, *first, *second)) {
        keepAll = false;
        debugOutput("Thinning removes the pair " + *first + " - " + *second +
                    ": its photographs cannot share a view where they are");
      } else if (keepAll) {
        debugOutput("Thinning keeps a pair whose points all lie beyond " + formatFixed(dist_threshold, 2, 2));
      }
      // Nor does the threshold leave a pair of overlapping photographs too
      // few points to fix its turn: it judges by the positions of a pass that
      // may not have placed the pair well yet (a pair of a few points over
      // sky beside pairs of many), and a point the pair's own turn disowns
      // may be the one it finds near. The points that agree on one turn stay,
      // three of them (two where only two agree), the nearest first; those
      // that do not agree go.
      const std::set<const cControlPoint*> agreeing = keepAll ? std::set<const cControlPoint*>{}
                                                              : enoughToFixTheTurn(*this, cpCol, dist_threshold);
      for (std::size_t i = cpCol.count(); i >= 1; --i) {
        const auto cp = cpCol.item(i);
        if (cp->alignmentCode != 0) {
          lines.add(cp);
          cpCol.remove(i);
        } else if (!agreeing.empty() ? !agreeing.count(cp.get())
                                     : !keepAll && cp->optimizerDistance > dist_threshold) {
          cpCol.remove(i);
        }
      }
    }
    identifyClosestControlPoints(cpCol);
    while (static_cast<std::int64_t>(cpCol.count()) > keepCount) {
      // A lone point has no neighbour to remove.
      if (cpCol.count() < 2) break;
      std::size_t bestIndex = 0;
      std::int64_t bestValue = 0;
      for (std::size_t k = 1; k <= cpCol.count(); ++k) {
        const NearestNeighbour* nn = nearestOf(*cpCol.item(k));
        const double raw = nn ? nn->getValue() : 0.0;
        const std::int64_t value = static_cast<std::int64_t>(vbRound(raw));
        if (bestIndex == 0 || value < bestValue) {
          bestIndex = k;
          bestValue = value;
        }
      }
      const NearestNeighbour* nn = nearestOf(*cpCol.item(bestIndex));
      const std::int32_t K = nn ? nn->getKey() : 0;
      std::size_t victim = 0;
      for (std::size_t k = 1; k <= cpCol.count(); ++k) {
        if (cpCol.item(k)->id == K) {
          victim = k;
          break;
        }
      }
      if (victim == 0) break;  // the neighbour is not in the collection: nothing more to remove
      cpCol.remove(victim);
      for (const auto& p : cpCol) {
        const NearestNeighbour* own = nearestOf(*p);
        if (own && own->getKey() == K) identifyClosestControlPoint(cpCol, *p);
      }
    }
    cpCol = concatenateCollections(cpCol, lines);
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    app().dialogs().messageBox("thinByGeography Error: " + error.description(), vb::OKOnly,
                               std::to_string(error.number()));
  }
  return cpCol;
}

void cPTObject::thinImagePairByGeography(std::int16_t img1, std::int16_t img2, std::int32_t keepCount,
                                         float dist_threshold) {
  try {
    raiseStatusUpdate("Thinning image pair: " + std::to_string(img1) + "," + std::to_string(img2));
    CPCollection points = getAllControlPointsForImagePair(img1, img2, true);
    if (points.count() > 2) {
      debugOutput("Found " + std::to_string(points.count()) + " control points to thin");
      thinImagePairCollectionByGeography(points, keepCount, dist_threshold);
    }
    addControlPoints(points);
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    app().dialogs().messageBox("Error thinning control points by geography: " + error.description(), vb::OKOnly,
                               "Error: " + std::to_string(error.number()));
  }
}

std::int16_t cPTObject::thinImagePairByOptimizedDistance(std::int16_t imgNum1, std::int16_t imgNum2,
                                                         std::int16_t maxNumPerImgPair) {
  cHourGlass wait;
  app().eventPump().pump();
  app().eventPump().pump();
  const std::int64_t before = static_cast<std::int64_t>(colControlPoints.count());
  CPCollection points = getAllControlPointsForImagePair(imgNum1, imgNum2, true);
  CPCollection lines;
  for (std::size_t i = points.count(); i >= 1; --i) {
    if (points.item(i)->alignmentCode != 0) {
      lines.add(points.item(i));
      points.remove(i);
    }
  }
  if (static_cast<std::int64_t>(points.count()) > maxNumPerImgPair) sortByOptimizerDistance(points);
  CPCollection kept;
  const std::size_t keep =
      std::min<std::size_t>(points.count(), static_cast<std::size_t>(std::max<std::int16_t>(maxNumPerImgPair, 0)));
  for (std::size_t k = 1; k <= keep; ++k) kept.add(points.item(k));
  addControlPoints(kept);
  addControlPoints(lines);
  return static_cast<std::int16_t>(before - static_cast<std::int64_t>(colControlPoints.count()));
}

std::int32_t cPTObject::removeOutliersOfOptimizedLayout() {
  const GeometryProject geometry = geometryOf(*this);
  std::map<std::string, std::size_t> index;
  double diagonal = 0;
  for (std::size_t k = 0; k < geometry.images.size(); ++k) {
    index.emplace(geometry.images[k].name, k);
    diagonal = std::max(diagonal, std::hypot(double(geometry.images[k].values.width),
                                             double(geometry.images[k].values.height)));
  }
  // The ordinary points by image pair, and the distances the optimizer gave them.
  using Pair = std::pair<std::size_t, std::size_t>;
  std::map<Pair, std::vector<std::shared_ptr<cControlPoint>>> byPair;
  std::vector<float> distances;
  for (const auto& cp : colControlPoints) {
    const auto a = index.find(cp->Image1), b = index.find(cp->image2);
    if (a == index.end() || b == index.end()) continue;
    if (cp->alignmentCode != 0 || a->second == b->second) continue;
    byPair[std::minmax(a->second, b->second)].push_back(cp);
    if (cp->optimizerDistance >= 0) distances.push_back(cp->optimizerDistance);
  }
  if (distances.empty()) return 0;
  std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
  const double median = distances[distances.size() / 2];
  const double far = std::max({kFarFactor * median, kFarFloor, kFarShare * diagonal});

  std::set<const cControlPoint*> doomed;
  std::vector<std::string> reasons;
  const auto pairName = [](const Pair& pair) {
    return std::to_string(pair.first + 1) + " and " + std::to_string(pair.second + 1);
  };
  for (const auto& [pair, points] : byPair) {
    if (!framesOverlap(geometry, pair.first, pair.second, kOverlapMargin)) {
      for (const auto& cp : points) doomed.insert(cp.get());
      reasons.push_back("images " + pairName(pair) + " cannot overlap where they are: their " +
                        std::to_string(points.size()) + " control point(s) go");
      continue;
    }
    // A lone point of a pair whose other points fit; where most of a pair's
    // points lie far off, the positions are what is wrong there. A pair of
    // one or two points says nothing of its own positions (of two, one far
    // off is as likely the false one as the positions wrong): it is judged by
    // the project's points, which place its photographs without it.
    std::vector<const cControlPoint*> farOff;
    for (const auto& cp : points)
      if (cp->optimizerDistance > far) farOff.push_back(cp.get());
    if (farOff.empty()) continue;
    if (points.size() >= kPairJudgesItself && 2 * farOff.size() >= points.size()) {
      debugOutput("Control points far off: images " + pairName(pair) + " keep theirs: " +
                  std::to_string(farOff.size()) + " of " + std::to_string(points.size()) + " lie beyond " +
                  formatFixed(far, 2, 2) + " pixels");
      continue;
    }
    doomed.insert(farOff.begin(), farOff.end());
    reasons.push_back("images " + pairName(pair) + ": " + std::to_string(farOff.size()) + " control point(s) beyond " +
                      formatFixed(far, 2, 2) + " pixels (the median lies " + formatFixed(median, 2, 2) + ") go");
  }
  if (doomed.empty()) return 0;
  std::size_t ordinary = 0;
  for (const auto& [pair, points] : byPair) ordinary += points.size();
  for (const std::string& reason : reasons) debugOutput("Control points that cannot be right: " + reason);
  if (static_cast<double>(doomed.size()) > kRemovableShare * static_cast<double>(ordinary)) {
    debugOutput("Control points that cannot be right: " + std::to_string(doomed.size()) + " of " +
                std::to_string(ordinary) + " are too many to be false matches; they all stay");
    return 0;
  }
  CPCollection kept;
  for (const auto& cp : colControlPoints)
    if (!doomed.count(cp.get())) kept.add(cp);
  // What they tie together stays tied: an image whose only points they are,
  // or a group they alone join to the rest, is for the result check to judge.
  if (!tiesTheSameImages(kept)) {
    debugOutput("Control points that cannot be right: they alone tie some images to the others; they all stay");
    return 0;
  }
  colControlPoints = std::move(kept);
  return static_cast<std::int32_t>(doomed.size());
}

bool cPTObject::tiesTheSameImages(const CPCollection& fewer, std::int32_t leastPerPair) const {
  const auto imagesIn = [](const std::vector<std::vector<std::int32_t>>& groups) {
    std::size_t images = 0;
    for (const auto& group : groups) images += group.size();
    return images;
  };
  const auto before = imagesTiedByControlPoints(colControlPoints, leastPerPair),
             after = imagesTiedByControlPoints(fewer, leastPerPair);
  return after.size() == before.size() && imagesIn(after) == imagesIn(before);
}

std::vector<std::vector<std::int32_t>> cPTObject::imagesTiedByControlPoints(const CPCollection& points,
                                                                             std::int32_t leastPerPair) const {
  std::map<std::string, std::int32_t> index;
  std::int32_t n = 0;
  for (const auto& image : colImageFiles) index.emplace(image->name, n++);
  std::vector<std::int32_t> parent(static_cast<std::size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](std::int32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<char> named(static_cast<std::size_t>(n), 0);
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> joining;
  for (const auto& cp : points) {
    const auto a = index.find(cp->Image1), b = index.find(cp->image2);
    if (a == index.end() || b == index.end()) continue;
    named[a->second] = named[b->second] = 1;
    if (++joining[std::minmax(a->second, b->second)] >= leastPerPair) parent[root(a->second)] = root(b->second);
  }
  std::map<std::int32_t, std::vector<std::int32_t>> byRoot;
  for (std::int32_t i = 0; i < n; ++i)
    if (named[i]) byRoot[root(i)].push_back(i);
  std::vector<std::vector<std::int32_t>> groups;
  for (auto& [r, group] : byRoot) groups.push_back(std::move(group));
  return groups;
}

std::vector<std::int32_t> cPTObject::getConnectedStackIDs(const std::string& aFileName) const {
  std::vector<std::int32_t> result;
  try {
    const std::int32_t own = stackIdOf(*this, aFileName);
    for (const auto& cp : colControlPoints) {
      const std::string* other = otherEnd(*cp, aFileName);
      if (!other) continue;
      const std::int32_t id = stackIdOf(*this, *other);
      if (id != 0 && id != own && !collectionContains(result, id)) result.push_back(id);
    }
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("getConnectedStackIDs error: " + std::to_string(error.number()) + ": " + error.description());
  }
  return result;
}

std::int32_t cPTObject::removeControlPointsWithStackGroups(const std::string& aFileName,
                                                           const std::vector<std::int32_t>& stackIDs) {
  try {
    std::int32_t removed = 0;
    for (std::size_t i = colControlPoints.count(); i >= 1; --i) {
      const auto cp = colControlPoints.item(i);
      const std::string* other = otherEnd(*cp, aFileName);
      if (!other) continue;
      const std::int32_t id = stackIdOf(*this, *other);
      if (id != 0 && collectionContains(stackIDs, id)) {
        colControlPoints.remove(i);
        ++removed;
      }
    }
    std::string ids;
    for (std::size_t k = 0; k < stackIDs.size(); ++k) ids += (k ? ", " : "") + std::to_string(stackIDs[k]);
    debugOutput(aFileName + ": Removed " + std::to_string(removed) + " cps with images in groups: " + ids);
    return removed;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    app().dialogs().messageBox("removeControlPointsWithStackGroups error: " + std::to_string(error.number()) + ": " +
                                   error.description(),
                               vb::OKOnly, "");
    return 0;
  }
}

void cPTObject::assignTempStackIDs() {
  std::int32_t next = -1;
  for (const auto& image : colImageFiles)
    if (image->stackID <= 0) image->stackID = next--;
}

void cPTObject::removeTempStackIDs() {
  for (const auto& image : colImageFiles)
    if (image->stackID <= 0) image->stackID = 0;
}

void cPTObject::thinByStackingGroup(bool bShowDialogs) {
  try {
    removeTempStackIDs();
    const std::vector<std::int32_t> ids = getStackingGroupIDs();
    assignTempStackIDs();
    std::int64_t total = 0;
    for (const std::int32_t S : ids) {
      const NameCollection files = getFilenamesForStackingID(S);
      if (files.empty()) continue;
      std::vector<std::int32_t> connected = getConnectedStackIDs(files.item(1));
      debugOutput("Processing stack: " + std::to_string(S) + " (" + std::to_string(files.count()) +
                  " images), connected to " + std::to_string(connected.size()) + " stacks");
      debugOutput("Image 1: " + files.item(1));
      for (std::size_t i = 2; i <= files.count(); ++i) {
        const std::string& name = files.item(i);
        debugOutput("Image " + std::to_string(i) + ": " + name + ", removing connections to " +
                    std::to_string(connected.size()) + " stacks");
        if (!connected.empty()) total += removeControlPointsWithStackGroups(name, connected);
        if (i < files.count()) connected = unionOfCollections(getConnectedStackIDs(name), connected);
      }
    }
    removeTempStackIDs();
    if (bShowDialogs)
      app().dialogs().messageBox("Removed " + std::to_string(total) + " control points from project",
                                 vb::Information, "");
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("thinByStackingGroup error " + std::to_string(error.number()) + ": " + error.description());
    app().dialogs().messageBox(error.description(), vb::Critical,
                               "thinByStackingGroup error " + std::to_string(error.number()));
  }
}

}  // namespace corv::desk
