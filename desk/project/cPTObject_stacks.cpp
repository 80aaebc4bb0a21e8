// Stacks (images from one viewpoint, fused into one) and their layers.
#include <cmath>
#include <set>

#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/utilities.h"

namespace corv::desk {

namespace {
// Highest number the free-ID scans hand out, for stacks and layers alike.
constexpr std::int32_t kHighestId = 31999;
// One past kHighestId, so a scan that finds nothing returns a value no successful scan can return.
constexpr std::int32_t kNoneLeft = 32000;
}  // namespace

// Compares each pair of images once and puts those that point almost the same way into one stack.
// The tolerance is 5% of the field of view: the project's when link_FOV is set, otherwise the mean
// of the pair's own, so 60 and 40 give 2.5. An empty colFilenames is filled with the images used
// for stitching, and the caller sees that list.
void cPTObject::assignStackGroupsByPosition(std::optional<NameCollection>& colFilenames) {
  float tolerance = 0;
  if (link_FOV) tolerance = static_cast<float>(0.05 * lens_FOV);
  if (!colFilenames) {
    colFilenames.emplace();
    for (const auto& fd : colImageFiles)
      if (fd->useWhenStitching) colFilenames->add(fd->name);
  }
  std::vector<std::shared_ptr<cFileData>> images;
  for (const auto& name : *colFilenames) images.push_back(fileDataForFilename(name));
  // Clear every listed image before pairing: getFreeStackID and getMaxStackLayerForStackID scan
  // the whole project, so leftover numbers would count as taken. Images not listed keep their
  // stacks, and those IDs stay reserved.
  for (const auto& fd : images) {
    fd->stackID = 0;
    fd->stackLayer = 0;
    fd->blendBeforeStacking = false;
  }
  const std::size_t n = images.size();
  for (std::size_t k = 0; k < n; ++k) {
    cFileData& a = *images[k];
    for (std::size_t j = k + 1; j < n; ++j) {
      cFileData& b = *images[j];
      if (!link_FOV) tolerance = static_cast<float>(0.05 / 2 * (static_cast<double>(a.lens_FOV) + b.lens_FOV));
      const float distance = std::fabs(a.yaw - b.yaw) + std::fabs(a.pitch - b.pitch);
      if (distance < tolerance) {
        // A stack is opened only once a first neighbour turns up, so an image without one keeps
        // stackID 0.
        if (a.stackID == 0) {
          a.stackID = getFreeStackID();
          a.stackLayer = 1;
        }
        b.stackID = a.stackID;
        b.stackLayer = getMaxStackLayerForStackID(b.stackID) + 1;
      }
    }
  }
}

void cPTObject::assignStackLayerIDs(const FileDataCollection& colFilenames) {
  // Each new layer is stored before the next lookup, so two unnumbered images in a stack whose
  // highest layer is 2 get 3 and 4.
  for (const auto& fd : colFilenames)
    if (fd->stackID > 0 && fd->stackLayer <= 0) fd->stackLayer = getMaxStackLayerForStackID(fd->stackID) + 1;
}

bool cPTObject::hasStackingGroups() const {
  for (const auto& fd : colImageFiles)
    if (fd->stackID > 0) return true;
  return false;
}

std::vector<std::int32_t> cPTObject::getStackingGroupIDs() const {
  std::vector<std::int32_t> ids;
  for (const auto& fd : colImageFiles)
    if (fd->stackID > 0 && std::find(ids.begin(), ids.end(), fd->stackID) == ids.end()) ids.push_back(fd->stackID);
  return ids;
}

NameCollection cPTObject::getFilenamesForStackingID(std::int32_t id) const {
  NameCollection names;
  for (const auto& fd : colImageFiles)
    if (fd->stackID == id) names.add(fd->name);
  return names;
}

NameCollection cPTObject::getAllStackIDs() const {
  NameCollection ids;
  for (const auto& fd : colImageFiles) {
    const std::string key = std::to_string(fd->stackID);
    // Unlike getStackingGroupIDs, this lets negative IDs through, such as those assignTempStackIDs
    // gives to unstacked images.
    if (fd->stackID != 0 && !ids.hasKey(key)) ids.add(key, key);
  }
  return ids;
}

NameCollection cPTObject::getAllLayerIDs() const {
  NameCollection ids;
  for (const auto& fd : colImageFiles) {
    const std::string key = std::to_string(fd->stackLayer);
    if (fd->stackLayer > 0 && !ids.hasKey(key)) ids.add(key, key);
  }
  return ids;
}

// Returns the lowest gap: with 1, 2 and 4 in use it gives 3. The 0 of unstacked images lands in
// the set but does no harm, as the scan starts at 1.
std::int32_t cPTObject::getFreeStackID() const {
  std::set<std::int32_t> used;
  for (const auto& fd : colImageFiles) used.insert(fd->stackID);
  for (std::int32_t id = 1; id <= kHighestId; ++id)
    if (!used.count(id)) return id;
  return kNoneLeft;
}

// A layer counts as used whichever stack it is in. With 1 and 2 in use and excludeID 3, the result
// is 4.
std::int32_t cPTObject::getFreeLayerID(std::int32_t excludeID) const {
  std::set<std::int32_t> used;
  for (const auto& fd : colImageFiles) used.insert(fd->stackLayer);
  for (std::int32_t id = 1; id <= kHighestId; ++id)
    if (id != excludeID && !used.count(id)) return id;
  return kNoneLeft;
}

// Gives 0 for a stack without numbered layers, so callers that add 1 start at layer 1.
std::int32_t cPTObject::getMaxStackLayerForStackID(std::int32_t aStackID) const {
  std::int32_t highest = 0;
  for (const auto& fd : colImageFiles)
    if (fd->stackID == aStackID && fd->stackLayer > highest) highest = fd->stackLayer;
  return highest;
}

// The first match in project order wins if two images share stack and layer; null if there is
// none.
std::shared_ptr<cFileData> cPTObject::getFileDataWithStackIDAndLayer(std::int32_t aStackID,
                                                                     std::int32_t aStackLayer) const {
  for (const auto& fd : colImageFiles)
    if (fd->stackID == aStackID && fd->stackLayer == aStackLayer) return fd;
  return nullptr;
}

std::int32_t cPTObject::getCountOfImagesToStitchInStackGroup(std::int32_t stackID) const {
  std::int32_t n = 0;
  for (const auto& fd : colImageFiles)
    if (fd->stackID == stackID && fd->useWhenStitching) ++n;
  return n;
}

void cPTObject::setBlendBeforeStackingForStackID(std::int32_t aStackID, bool bStatus) {
  // 0 marks images outside any stack; without this return they would all be switched together.
  if (aStackID == 0) return;
  for (const auto& fd : colImageFiles)
    if (fd->stackID == aStackID) fd->blendBeforeStacking = bStatus;
}

// The first image of a stack in project order decides: its flag overwrites the others before the
// loop reaches them, so true, false, false becomes true throughout.
void cPTObject::enforceBlendBeforeStackingConsistency() {
  for (const auto& fd : colImageFiles)
    if (fd->stackID > 0) setBlendBeforeStackingForStackID(fd->stackID, fd->blendBeforeStacking);
}

KeyedCollection<FileDataCollection> cPTObject::getStacksToBeBlendedBeforeStacking(bool includeAllFiles) const {
  KeyedCollection<FileDataCollection> stacks;
  for (const auto& fd : colImageFiles) {
    if (fd->stackID <= 0 || fd->stackLayer <= 0 || !fd->blendBeforeStacking) continue;
    if (!includeAllFiles && !fd->useWhenStitching) continue;
    const std::string key = std::to_string(fd->stackID);
    FileDataCollection* stack = stacks.find(key);
    // The pointer must refer to the stored collection, not a copy, for the image added next to end
    // up in the result.
    if (!stack) stack = &stacks.add(FileDataCollection(), key);
    stack->add(fd);
  }
  return stacks;
}

// A stack with a single usable image needs no blending, so stacks of 3, 1 and 2 images count as 2.
std::int32_t cPTObject::getPreStackBlendCount() const {
  std::int32_t n = 0;
  for (const auto& stack : getStacksToBeBlendedBeforeStacking(false))
    if (stack.count() > 1) ++n;
  return n;
}

// Two layers are compatible when they occur in the same stacks. If layers 1 and 2 both occur in
// stacks 1 and 2, but layer 3 only in stack 1, layers 1 and 2 list each other and layer 3 lists
// only itself.
std::optional<KeyedCollection<NameCollection>> cPTObject::getCompatibleLayersToStack() const {
  try {
    NameCollection layers;
    KeyedCollection<NameCollection> stacksOfLayer;
    for (const auto& fd : colImageFiles) {
      if (fd->stackID > 0 && fd->stackLayer > 0 && fd->useWhenStitching && fd->blendBeforeStacking) {
        const std::string key = std::to_string(fd->stackLayer);
        if (!layers.hasKey(key)) {
          layers.add(key, key);
          stacksOfLayer.add(NameCollection(), key);
        }
      }
    }
    for (const auto& fd : colImageFiles)
      if (fd->stackLayer > 0 && fd->useWhenStitching && fd->blendBeforeStacking && fd->stackID != 0)
        stacksOfLayer.item(std::to_string(fd->stackLayer)).add(std::to_string(fd->stackID));

    KeyedCollection<NameCollection> result;
    for (const auto& l : layers) {
      NameCollection compatible;
      const NameCollection& mine = stacksOfLayer.item(l);
      for (const auto& m : layers)
        if (sameCollectionItems(mine, stacksOfLayer.item(m))) compatible.add(m);
      debugOutput("Layer " + l + " stackable with layers:" + "\r\n" + joinCollection(compatible, "\r\n"));
      result.add(std::move(compatible), l);
    }
    return result;
  } catch (const std::exception& ex) {
    // An empty optional signals failure; a project with no qualifying layers returns an empty
    // collection instead.
    const VbError e = toVbError(ex);
    debugOutput("getCompatibleLayersToStack error " + std::to_string(e.number()) + ": " + e.description());
    return std::nullopt;
  }
}

}  // namespace corv::desk
