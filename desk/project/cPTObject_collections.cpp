// The project's images, control points, photometric points and masks, and
// the questions the editors, writers and readers ask about them.
#include <algorithm>

#include "desk/project/cPTObject.h"
#include "desk/project/photographidentity.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

// ---- Images --------------------------------------------------------------------------

void cPTObject::addFileData(std::shared_ptr<cFileData>& aFiledata) {
  // A null pointer is ignored without a message. The two refusals below are only logged, so a
  // caller that must know whether the image went in has to look it up afterwards.
  if (!aFiledata) return;
  try {
    // The same name is refused by the collection itself (its key); another
    // spelling of a photograph already here is refused the same way.
    if (!colImageFiles.hasKey(aFiledata->name)) {
      // This search runs only when the exact name is free. An exact repeat goes straight to add,
      // and the VbError it raises ends up as the debug line in the handler.
      if (const auto same = imageOfSamePhotograph(aFiledata->name)) {
        debugOutput("Not adding " + aFiledata->name + ": it is the photograph " + same->name +
                    ", already in the project");
        return;
      }
    }
    colImageFiles.add(aFiledata, aFiledata->name);
  } catch (const VbError& e) {
    debugOutput(e.description());
  }
}

// Tries the exact name first, then compares photograph identities one image at a time and returns
// the first match in collection order, or null. The identity of the wanted path is worked out
// once, before the loop.
std::shared_ptr<cFileData> cPTObject::imageOfSamePhotograph(const std::string& path) const {
  if (const auto* exact = colImageFiles.find(path)) return *exact;
  const PhotographIdentity wanted = photographIdentity(path);
  // The images' files are looked at only when there is a file to compare them with.
  for (const auto& fd : colImageFiles)
    if (samePhotograph(wanted, photographIdentity(fd->name, wanted.exists))) return fd;
  return nullptr;
}

void cPTObject::removeFile(const std::string& aFileName) {
  // Built before the removal and destroyed on every way out, so on success its destructor runs
  // after the orphan clean-up. Keep it the first statement.
  const ReferencesFollowPhotographs follow(*this);
  try {
    colImageFiles.remove(aFileName);
  } catch (const VbError& e) {
    debugOutput("Remove file: " + e.description());
    // When nothing was removed, the control points and links are left as they are.
    return;
  }
  removeOrphanedControlPoints();
  removeOrphanedLinks();
}

void cPTObject::removeFile(std::int32_t anIndex) {
  const ReferencesFollowPhotographs follow(*this);
  try {
    // Positions start at 1. The test must come before the cast to size_t, which would turn a
    // negative index into a huge one; throwing here sends it through the same handler as a failed
    // removal.
    if (anIndex < 1) throw VbError(vberr::SubscriptOutOfRange);
    colImageFiles.remove(static_cast<std::size_t>(anIndex));
  } catch (const VbError& e) {
    debugOutput("Remove file: " + e.description());
    return;
  }
  // Control points and links refer to images, so they can be checked for orphans only once the
  // image has left the collection.
  removeOrphanedControlPoints();
  removeOrphanedLinks();
}

// Gives the position of an image, counted from 1, among all images or only among the stitchable
// ones; -1 means not found. With A and C stitchable and B not, C is 3 in the first count and 2 in
// the second.
std::int16_t cPTObject::indexForFilename(const std::string& aFileName, bool bUseStitchableImagesOnly) const {
  if (aFileName.empty()) return -1;
  std::int32_t i = 0;
  std::int32_t s = 0;
  for (const auto& fd : colImageFiles) {
    ++i;
    if (fd->useWhenStitching) ++s;
    if (fd->name == aFileName) return static_cast<std::int16_t>(bUseStitchableImagesOnly ? s : i);
  }
  // A miss is logged but an empty name is not, so callers that probe for unknown names, such as
  // removeOrphanedControlPoints, add a line for each miss.
  debugOutput("Could not find indexForFilename: " + aFileName);
  return -1;
}

std::shared_ptr<cFileData> cPTObject::fileDataForIndex(std::int32_t anIndex) const {
  // Zero and negative values are ruled out first, so the cast in the second test only sees
  // positive numbers. Callers get null for an index out of range, not an exception.
  if (anIndex <= 0 || static_cast<std::size_t>(anIndex) > colImageFiles.count()) return nullptr;
  return colImageFiles.item(static_cast<std::size_t>(anIndex));
}

// An index out of range gives an empty string, which getCommonImages takes as "no such image".
std::string cPTObject::filenameForIndex(std::int32_t anIndex) const {
  const auto fd = fileDataForIndex(anIndex);
  return fd ? fd->name : std::string();
}

std::shared_ptr<cFileData> cPTObject::fileDataForFilename(const std::string& aFileName) const {
  return colImageFiles.item(aFileName);
}

// Compares the name each image carries now, exactly, and not the key it was stored under.
bool cPTObject::includesFile(const std::string& aFileName) const {
  for (const auto& fd : colImageFiles)
    if (fd->name == aFileName) return true;
  return false;
}

// Builds a fresh map from name to position, counted from 1, and puts it in place only when
// complete. The map is a snapshot: it does not follow later additions, removals or renames until
// this is called again.
void cPTObject::updateFilenameIndexMap() {
  auto map = std::make_shared<KeyedCollection<std::int32_t>>();
  std::int32_t position = 0;
  for (const auto& fd : colImageFiles) map->add(++position, fd->name);
  filenameIndexMap = std::move(map);
}

std::int32_t cPTObject::getMissingFileCount(bool stitchableOnly) const {
  std::int32_t missing = 0;
  // The order of the tests matters: FileExists is not called for images the stitchableOnly filter
  // leaves out.
  for (const auto& fd : colImageFiles)
    if ((!stitchableOnly || fd->useWhenStitching) && !fd->FileExists()) ++missing;
  return missing;
}

// ---- Control points -----------------------------------------------------------------------

namespace {

bool sameOrientation(const cControlPoint& cp, const std::string& a, const std::string& b) {
  return cp.Image1 == a && cp.image2 == b;
}
bool reversedOrientation(const cControlPoint& cp, const std::string& a, const std::string& b) {
  return cp.Image1 == b && cp.image2 == a;
}

// Same images and same position, either way round (names compared by `same`).
template <class NameEq>
bool samePoint(const cControlPoint& p, const cControlPoint& q, NameEq same) {
  // Coordinates are compared exactly, without tolerance, and the alignment code plays no part. A
  // (10,20) with B (30,40) equals B (30,40) with A (10,20): the first test fails on the names, the
  // second finds x1 = 10 in the other point's x2, and so on.
  if (same(p.Image1, q.Image1) && same(p.image2, q.image2) && p.x1 == q.x1 && p.y1 == q.y1 && p.x2 == q.x2 &&
      p.y2 == q.y2)
    return true;
  return same(p.Image1, q.image2) && same(p.image2, q.Image1) && p.x1 == q.x2 && p.y1 == q.y2 && p.x2 == q.x1 &&
         p.y2 == q.y1;
}

}  // namespace

// Appends the points without looking for duplicates; callers who care can ask isControlPointUnique
// first. Returns how many were added.
std::int16_t cPTObject::addControlPoints(const CPCollection& someCPs) {
  std::int16_t n = 0;
  for (const auto& cp : someCPs) {
    colControlPoints.add(cp);
    ++n;
  }
  return n;
}

// Returns the points of a pair with imgName1 on the first side of each. Points stored the other
// way round are swapped in the project itself, not in a copy, so asking later for the same pair in
// reverse order turns them all back.
CPCollection cPTObject::controlPointsForImages(const std::string& imgName1, const std::string& imgName2) {
  CPCollection out;
  for (const auto& cp : colControlPoints) {
    // Tested first so that a point with the same image on both sides, which fits both
    // orientations, is not swapped.
    if (sameOrientation(*cp, imgName1, imgName2)) {
      out.add(cp);
    } else if (reversedOrientation(*cp, imgName1, imgName2)) {
      swapControlPointData(*cp);
      out.add(cp);
    }
  }
  return out;
}

std::optional<CPCollection> cPTObject::getControlPointsForImageIndexes(std::int32_t imgIndex1,
                                                                       std::int32_t imgIndex2) {
  const auto n = static_cast<std::int32_t>(colImageFiles.count());
  // No value means an index was out of range; an empty collection means both images exist but
  // share no points.
  if (imgIndex1 <= 0 || imgIndex2 <= 0 || imgIndex1 > n || imgIndex2 > n) return std::nullopt;
  return controlPointsForImages(filenameForIndex(imgIndex1), filenameForIndex(imgIndex2));
}

// Collects the points of a pair in either orientation without swapping them, and takes them out of
// the project if asked. The result is in reverse order of storage.
CPCollection cPTObject::getAllControlPointsForImageNames(const std::string& imgName1, const std::string& imgName2,
                                                         bool removeCPs) {
  CPCollection out;
  // Walks from the end because removing item i shifts only the items after it, which have been
  // visited already. Going forward would skip the neighbour of each removed point.
  for (std::size_t i = colControlPoints.count(); i >= 1; --i) {
    const auto cp = colControlPoints.item(i);
    if (sameOrientation(*cp, imgName1, imgName2) || reversedOrientation(*cp, imgName1, imgName2)) {
      out.add(cp);
      if (removeCPs) colControlPoints.remove(i);
    }
  }
  return out;
}

CPCollection cPTObject::getAllControlPointsForImagePair(std::int32_t imgNum1, std::int32_t imgNum2, bool removeCPs) {
  return getAllControlPointsForImageNames(filenameForIndex(imgNum1), filenameForIndex(imgNum2), removeCPs);
}

// Collects the points that touch the image on either side, last stored first. A cpType of -1
// accepts every alignment code; another value must match exactly.
CPCollection cPTObject::getAllControlPointsForImage(std::int32_t imgNum, bool removeCPs, std::int32_t cpType) {
  CPCollection out;
  const auto fd = fileDataForIndex(imgNum);
  if (!fd) return out;  // no such image: no points
  const std::string& name = fd->name;
  for (std::size_t i = colControlPoints.count(); i >= 1; --i) {
    const auto cp = colControlPoints.item(i);
    if ((cp->Image1 == name || cp->image2 == name) && (cpType == -1 || cp->alignmentCode == cpType)) {
      out.add(cp);
      if (removeCPs) colControlPoints.remove(i);
    }
  }
  return out;
}

std::int32_t cPTObject::getControlPointCount(std::int32_t imgNum, std::int32_t cpType) {
  return static_cast<std::int32_t>(getAllControlPointsForImage(imgNum, false, cpType).count());
}

bool cPTObject::hasControlPoints(std::int32_t imgNum, std::int32_t cpType) {
  return getControlPointCount(imgNum, cpType) > 0;
}

// Stops as soon as enough points are found. The counter moves only on a matching code, so a
// minimum of 0 still needs one matching point to give true.
bool cPTObject::hasControlPointsWithAlignmentCode(std::int32_t alignCode, std::int32_t minNumberOfPoints) const {
  std::int32_t seen = 0;
  for (const auto& cp : colControlPoints)
    if (cp->alignmentCode == alignCode && ++seen >= minNumberOfPoints) return true;
  return false;
}

void cPTObject::getLineCPCount(std::int16_t& vLineCount, std::int16_t& hLineCount) const {
  vLineCount = 0;
  hLineCount = 0;
  for (const auto& cp : colControlPoints) {
    // Only codes 1 and 2 are counted; points with other codes add to neither total.
    if (cp->alignmentCode == 1) ++vLineCount;
    else if (cp->alignmentCode == 2) ++hLineCount;
  }
}

std::int16_t cPTObject::getNextAvailableCPAlignLineCode() const {
  // Starting at 2 keeps the codes counted by getLineCPCount from being handed out. With no codes
  // above 2 the answer is 3; with 3 and 5 in use it is 6, as gaps are not filled.
  std::int32_t highest = 2;
  for (const auto& cp : colControlPoints) highest = std::max<std::int32_t>(highest, cp->alignmentCode);
  return static_cast<std::int16_t>(highest + 1);
}

// Both positions count all images, stitchable or not, and a side whose image is not in the project
// gets -1.
void cPTObject::getImageIndicesForCP(const cControlPoint& aCP, std::int32_t& index1, std::int32_t& index2) const {
  index1 = indexForFilename(aCP.Image1, false);
  index2 = indexForFilename(aCP.image2, false);
}

// Exchanges the two sides in place, including the previous positions, so that each coordinate
// stays with its image. A second call restores the point. A new field kept per side must be
// swapped here too.
cControlPoint& cPTObject::swapControlPointData(cControlPoint& aCP) {
  std::swap(aCP.Image1, aCP.image2);
  std::swap(aCP.x1, aCP.x2);
  std::swap(aCP.y1, aCP.y2);
  std::swap(aCP.previous_x1, aCP.previous_x2);
  std::swap(aCP.previous_y1, aCP.previous_y2);
  return aCP;
}

cControlPoint& cPTObject::setLowerImageNameAsLeft(cControlPoint& aCP) {
  // Names are ordered as plain strings, character by character, so "img10" comes before "img2".
  // Equal names are left alone.
  if (aCP.Image1 <= aCP.image2) return aCP;
  return swapControlPointData(aCP);
}

void cPTObject::setLowerImageNameAsLeftForAllCPs() {
  for (auto& cp : colControlPoints) setLowerImageNameAsLeft(*cp);
}

// Returns the position of the first matching point, counted from 1, or -1. Full names must agree,
// in either orientation.
std::int16_t cPTObject::getIndexOfCPMatchingCP(const cControlPoint& theCP, const CPCollection& cpCol) {
  std::int32_t position = 0;
  for (const auto& cp : cpCol) {
    ++position;
    if (samePoint(theCP, *cp, [](const std::string& a, const std::string& b) { return a == b; }))
      return static_cast<std::int16_t>(position);
  }
  return -1;
}

std::shared_ptr<cControlPoint> cPTObject::getControlPointMatchingCP(const cControlPoint& theCP) const {
  const std::int16_t i = getIndexOfCPMatchingCP(theCP, colControlPoints);
  return i > 0 ? colControlPoints.item(static_cast<std::size_t>(i)) : nullptr;
}

// Takes out the first match only; further duplicates stay, and no match is no error.
void cPTObject::removeControlPointMatching(const cControlPoint& theCP) {
  const std::int16_t i = getIndexOfCPMatchingCP(theCP, colControlPoints);
  if (i > 0) colControlPoints.remove(static_cast<std::size_t>(i));
}

// Looser on names than getIndexOfCPMatchingCP: it compares what ShortName gives for each name
// rather than the full names. An empty collection gives true, and a point already in cpCol is not
// unique against it.
bool cPTObject::isControlPointUnique(const cControlPoint& aCP, const CPCollection& cpCol) {
  const cFileChecker fc;
  const auto sameShortName = [&fc](const std::string& a, const std::string& b) {
    return fc.ShortName(a) == fc.ShortName(b);
  };
  for (const auto& cp : cpCol)
    if (samePoint(aCP, *cp, sameShortName)) return false;
  return true;
}

void cPTObject::removeOrphanedControlPoints() {
  for (std::size_t i = colControlPoints.count(); i >= 1; --i) {
    const auto& cp = colControlPoints.item(i);
    // Both images must be found for a point to stay. An empty name counts as not found, so such
    // points go as well.
    if (indexForFilename(cp->Image1, false) == -1 || indexForFilename(cp->image2, false) == -1)
      colControlPoints.remove(i);
  }
}

namespace {

// Sorts points into groups by the text keyOf returns, groups in order of first appearance. The
// source name is used both in the log line and in errors passed on.
KeyedCollection<CPCollection> hashCPs(const CPCollection& inCPCol, const char* source,
                                      const std::function<std::string(const cControlPoint&)>& keyOf) {
  KeyedCollection<CPCollection> groups;
  for (const auto& cp : inCPCol) {
    std::string key;
    try {
      key = keyOf(*cp);
    } catch (const VbError& e) {
      // Keeps the number and description but names the public method as the source.
      throw VbError(e.number(), e.description(), source);
    }
    // An empty key is never looked up, so each point without a key gets a group of its own instead
    // of being lumped with the others. The pointer is used at once and not kept while further
    // groups are added.
    CPCollection* group = key.empty() ? nullptr : groups.find(key);
    if (!group) group = &groups.add(CPCollection(), key);
    group->add(cp);
  }
  std::size_t total = 0;
  for (const auto& g : groups) total += g.count();
  debugOutput(std::string(source) + ": indexed " + std::to_string(total) + " control points out of " +
              std::to_string(inCPCol.count()));
  return groups;
}

}  // namespace

KeyedCollection<CPCollection> cPTObject::hashCPsByTag(const CPCollection& inCPCol) const {
  return hashCPs(inCPCol, "hashCPsByTag", [](const cControlPoint& cp) { return tagText(cp.tag); });
}

KeyedCollection<CPCollection> cPTObject::hashCPsByPositionMetric(const CPCollection& inCPCol) const {
  // Points fall into one group when their metrics print as the same text.
  return hashCPs(inCPCol, "hashCPsByPositionMetric",
                 [](const cControlPoint& cp) { return std::to_string(cp.getPositionMetric()); });
}

// Lists each image name once, in the order the points first mention it, and skips empty names.
// Names come from the points, so the images themselves are not consulted.
NameCollection cPTObject::getImagesWithControlPoints() const {
  NameCollection names;
  for (const auto& cp : colControlPoints) {
    if (!cp->Image1.empty() && !names.hasKey(cp->Image1)) names.add(cp->Image1, cp->Image1);
    if (!cp->image2.empty() && !names.hasKey(cp->image2)) names.add(cp->image2, cp->image2);
  }
  return names;
}

void cPTObject::getCommonImages(std::int16_t anImageIndex, KeyedCollection<std::int16_t>& CommonImages,
                                KeyedCollection<std::int32_t>& commonPointsCount) const {
  // Cleared before anything can fail, so callers don't see results of an earlier call.
  CommonImages.clear();
  commonPointsCount.clear();
  try {
    const std::string n = filenameForIndex(anImageIndex);
    if (n.empty()) return;  // no such image: nothing in common
    NameCollection names;
    KeyedCollection<std::int32_t> counts;
    for (const auto& cp : colControlPoints) {
      if (cp->Image1 != n && cp->image2 != n) continue;
      // If both sides are the image itself, the point counts as one shared with itself.
      const std::string& other = cp->Image1 == n ? cp->image2 : cp->Image1;
      if (std::int32_t* c = counts.find(other)) {
        ++*c;
      } else {
        names.add(other, other);
        counts.add(1, other);
      }
    }
    // names and counts were filled together, so position i means the same image in both, and the
    // two outputs stay parallel. Points A-B, A-C, A-B give names B, C with counts 2, 1; walking
    // backwards, the outputs hold C, B with 1, 2.
    for (std::size_t i = names.count(); i >= 1; --i) {
      CommonImages.add(indexForFilename(names.item(i), false));
      commonPointsCount.add(counts.item(i));
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error in getCommonImages: " + e.description(), vb::OKOnly,
                               "Error: " + std::to_string(e.number()));
  }
}

std::vector<std::vector<std::int32_t>> cPTObject::getAllCommonInfo() const {
  try {
    KeyedCollection<std::int32_t> positions;
    std::int32_t n = 0;
    for (const auto& fd : colImageFiles) positions.add(++n, fd->name);
    // One row and column more than there are images, so positions from 1 index directly; row and
    // column 0 stay zero. Three images give a 4 by 4 table.
    std::vector<std::vector<std::int32_t>> table(static_cast<std::size_t>(n) + 1,
                                                 std::vector<std::int32_t>(static_cast<std::size_t>(n) + 1, 0));
    for (const auto& cp : colControlPoints) {
      const auto i = static_cast<std::size_t>(positions.item(cp->Image1));
      const auto j = static_cast<std::size_t>(positions.item(cp->image2));
      // Counts one half and mirrors it, so the table stays symmetric: two points between images 1
      // and 2 leave 2 in both cells.
      table[j][i] += 1;
      table[i][j] = table[j][i];
    }
    return table;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("getAllCommonInfo " + std::to_string(e.number()) + ": " + e.description(), vb::OKOnly,
                               kProgramTitle);
    // After an error the table has no rows at all, not even row 0, so callers must check for that
    // before indexing.
    return {};
  }
}

// ---- Photometric points and masks ------------------------------------------------------------

void cPTObject::addPhotometricDataPoint(std::shared_ptr<cPhotometricDataPoint>& aPDP) {
  if (!aPDP) return;
  try {
    const std::string id = aPDP->getID();
    // If a point with this ID is already stored, the caller's pointer is redirected to it, so both
    // go on working with the same point.
    if (auto* stored = colPhotometricPoints.find(id)) aPDP = *stored;
    else colPhotometricPoints.add(aPDP, id);
  } catch (const std::exception&) {
    // skipped without a message
  }
}

void cPTObject::copyPhotometricDataPointsFromProject(const cPTObject& srcProject) {
  if (&srcProject == this) return;
  for (const auto& pdp : srcProject.colPhotometricPoints) {
    // A copy of the pointer, because addPhotometricDataPoint may redirect its argument and the
    // source project's entry must not change.
    auto p = pdp;
    addPhotometricDataPoint(p);
  }
}

std::int32_t cPTObject::getPolygonCount() const {
  std::int32_t count = 0;
  for (const auto& fd : colImageFiles) count += static_cast<std::int32_t>(fd->polygons.count());
  return count;
}

void cPTObject::getPolygonData(std::int32_t& polygonCount, std::int32_t& imageCount) const {
  polygonCount = 0;
  imageCount = 0;
  for (const auto& fd : colImageFiles) {
    polygonCount += static_cast<std::int32_t>(fd->polygons.count());
    // Images without polygons don't count: images with 0, 2 and 3 polygons give 5 polygons in 2
    // images.
    if (fd->polygons.count() > 0) ++imageCount;
  }
}

}  // namespace corv::desk
