/*
 * Carries out linking, stacking and interpolation commands on the rows selected in the source
 * list. The link and stack commands first push pending list edits into the project, then look the
 * selected rows up as image objects by file name, change those objects and redraw the tab.
 * Interpolation takes another path: it reads and writes the list's cells directly and does not
 * touch the image objects. The link and layer commands make all their checks before the first
 * change, so a refusal leaves the images as they were.
 */
#include "desk/mainwindow/imageoperations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include "desk/project/cPTObject.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

constexpr const char* kCRLF = "\r\n";

// The links that linking an image to another sets.
const std::vector<std::string cFileData::*>& parameterLinks() {
  // Both helpers below walk this one table, so a link field added here is seen by the "has a link"
  // and the "links to this name" tests alike.
  static const std::vector<std::string cFileData::*> fields = {
      &cFileData::link_a,        &cFileData::link_b,        &cFileData::link_c,        &cFileData::link_d,
      &cFileData::link_e,        &cFileData::link_g,        &cFileData::link_t,        &cFileData::link_v,
      &cFileData::link_camera_A, &cFileData::link_camera_B, &cFileData::link_camera_C, &cFileData::link_camera_D,
      &cFileData::link_camera_E, &cFileData::link_camera_F, &cFileData::link_camera_G, &cFileData::link_camera_H,
      &cFileData::link_yaw,      &cFileData::link_pitch,    &cFileData::link_roll};
  return fields;
}

// One filled field is enough: an image that shares a single parameter with another already counts
// as linked.
bool linksToSomething(const cFileData& image) {
  for (auto field : parameterLinks())
    if (!(image.*field).empty()) return true;
  return false;
}

// A link field holds the name of the image it points to, so this is a comparison of names without
// regard to case, not of objects.
bool linksTo(const cFileData& image, const std::string& name) {
  for (auto field : parameterLinks())
    if (equalsNoCase(image.*field, name)) return true;
  return false;
}

std::string shortName(const std::string& path) { return cFileChecker().ShortName(path); }

}  // namespace

// Throws rather than returning null, so the commands can use the result without a test. The shared
// pointer they hold keeps the project alive until the command ends.
std::shared_ptr<cPTObject> cImageOperations::project() const {
  if (!app().project) throw VbError(vberr::ObjectNotSet);
  return app().project;
}

// Rows are matched to images by the text of their file name cell. The result shares ownership of
// the images, so it stays valid while the commands ask questions in dialogs.
std::vector<std::shared_ptr<cFileData>> cImageOperations::selectedImages() const {
  std::vector<std::shared_ptr<cFileData>> images;
  const auto p = project();
  const cSourceList& list = tab_.list();
  for (int r : list.selectedRows()) {
    const auto* image = p->colImageFiles.find(list.row(r).cell(srccol::FileName));
    if (image) images.push_back(*image);
  }
  return images;
}

// Has to run before selectedImages() in a command that changes images; otherwise edits still
// pending in the rows would not be in the images the command reads.
void cImageOperations::takeList() { tab_.keepPendingRowEdits(); }

void cImageOperations::refresh() { tab_.host().showActiveTab(-1, false); }

// ---- Linking and copying parameters ----------------------------------------------------------------

void cImageOperations::promptAndApplyParamsFromImage(bool applyPositions, bool link) {
  // Only copying without linking gets the "taken" wording; as soon as link is set the user is
  // asked for an image to link to, even if positions are copied too.
  const std::string instruction = (applyPositions && !link) ? "Select image from which parameters should be taken:"
                                                            : "Select image to which parameters should be linked:";
  takeList();
  const auto p = project();
  cSourceList& list = tab_.list();
  // The current row's image is offered as the likely choice. With no current row in range the name
  // stays empty.
  std::string likely;
  if (list.currentRow >= 1 && list.currentRow <= list.rowCount())
    likely = list.row(list.currentRow).cell(srccol::FileName);
  const int position = tab_.dialogs().selectImage(instruction, likely);
  // Positions count from 1, so 0 or less means that no image was chosen.
  if (position <= 0) return;
  const auto source = p->fileDataForIndex(position);
  if (!source) {
    debugOutput("promptAndApplyParamsFromImage Error: Cannot locate source image");
    return;
  }

  // The images the selected rows stand for; the source itself is never linked to itself.
  std::vector<std::shared_ptr<cFileData>> targets;
  for (const auto& image : selectedImages())
    if (image != source) targets.push_back(image);

  if (link) {
    // Linking to an image that is itself linked would make a chain. The test applies to linking
    // only; positions may be copied from a linked image.
    if (linksToSomething(*source)) {
      app().dialogs().messageBox(shortName(source->name) +
                                     " is itself linked to another image, so no image can be linked to it.  "
                                     "Choose the image it is linked to instead.",
                                 vb::Information, "Link Parameters");
      return;
    }
    // The other end of the chain rule: a target must not have images hanging on it. If B links to
    // A, linking A alone to S would give B to A to S, so it is refused. With A and B both selected
    // it is allowed, because B's link is replaced by one to S as well.
    for (const auto& target : targets) {
      for (const auto& other : p->colImageFiles) {
        // The source can be skipped because the test above has already shown that it links to
        // nothing.
        if (other == target || other == source) continue;
        const bool alsoRelinked = std::find(targets.begin(), targets.end(), other) != targets.end();
        if (!alsoRelinked && linksTo(*other, target->name)) {
          app().dialogs().messageBox(shortName(target->name) + " cannot be linked to another image because " +
                                         shortName(other->name) +
                                         " is linked to it.  Unlink that image first, or link it too.",
                                     vb::Information, "Link Parameters");
          return;
        }
      }
    }
  }

  // Reached only when no check has refused, so either every target is changed or none is. With no
  // targets left, for instance when only the source was selected, just the redraw happens.
  for (const auto& target : targets) {
    if (link) target->linkParamsTo(*source);
    if (applyPositions) target->setPositionParamsEqualTo(source.get());
  }
  refresh();
}

// ---- Stacks ----------------------------------------------------------------------------------------------

void cImageOperations::stackMenuItem(int index) {
  debugOutput("stack controls menu item: " + std::to_string(index));
  switch (index) {
    case stackmenu::AutoDetect: autoDetectStackGroups(); break;
    case stackmenu::CreateGroup: createStackGroupFromSelected(); break;
    case stackmenu::RemoveFromGroup: removeSelectedFromStackGroup(); break;
    case stackmenu::AssignLayerID: assignLayerIDToSelected(); break;
    case stackmenu::BlendBefore: setBlendBeforeStackingForSelected(true); break;
    case stackmenu::BlendAfter: setBlendBeforeStackingForSelected(false); break;
    default: break;
  }
}

// Only the selected images' names are handed to the project, which does the grouping itself. With
// nothing selected the project is not called at all.
void cImageOperations::autoDetectStackGroups() {
  takeList();
  const auto images = selectedImages();
  if (images.empty()) return;
  std::optional<NameCollection> names;
  names.emplace();
  for (const auto& image : images) names->add(image->name);
  project()->assignStackGroupsByPosition(names);
  refresh();
}

void cImageOperations::createStackGroupFromSelected() {
  takeList();
  const auto images = selectedImages();
  if (!images.empty()) {
    // One new ID is taken for the whole selection, and layers are numbered from 1 in list order:
    // three selected images get layers 1, 2 and 3. An image that was in another stack moves to
    // this one.
    const std::int32_t id = project()->getFreeStackID();
    std::int32_t layer = 0;
    for (const auto& image : images) {
      image->stackID = id;
      image->stackLayer = ++layer;
    }
  }
  refresh();
}

void cImageOperations::removeSelectedFromStackGroup() {
  takeList();
  for (const auto& image : selectedImages()) {
    // Stack ID 0 means "in no stack"; the other commands here test for an ID above 0.
    image->stackID = 0;
    image->stackLayer = 0;
    image->blendBeforeStacking = false;
  }
  refresh();
}

void cImageOperations::setBlendBeforeStackingForSelected(bool flag) {
  takeList();
  const auto p = project();
  // The flag is set through the stack ID, not on the image, so the choice is made for a stack as a
  // whole. Images in no stack are passed over, and two selected images of one stack merely repeat
  // the same call.
  for (const auto& image : selectedImages())
    if (image->stackID > 0) p->setBlendBeforeStackingForStackID(image->stackID, flag);
  refresh();
}

// Reads the images as they are, without taking the list first. The first count is never above the
// second, so comparing them tells whether all, some or none of the stacked images blend first: 3
// stacked with 1 blending gives 1 and 3.
void cImageOperations::countSelectedStackedImages(const cSourceList& list, const cPTObject& project,
                                                  std::int32_t& blendFirstCount, std::int32_t& stackedCount) {
  blendFirstCount = 0;
  stackedCount = 0;
  for (int r : list.selectedRows()) {
    const auto* image = project.colImageFiles.find(list.row(r).cell(srccol::FileName));
    if (!image || (*image)->stackID <= 0) continue;
    ++stackedCount;
    if ((*image)->blendBeforeStacking) ++blendFirstCount;
  }
}

void cImageOperations::assignLayerIDToSelected() {
  takeList();
  const auto p = project();
  auto images = selectedImages();
  if (images.empty()) return;
  for (const auto& image : images) {
    if (image->stackID <= 0) {
      app().dialogs().messageBox(
          "Image(s) must be assigned a stack ID, before being assigned a layer ID.  Please assign a stack ID and try "
          "again.",
          vb::Information, "");
      return;
    }
  }
  // One layer ID can go to one image of a stack only.
  std::set<std::int32_t> stacks;
  for (const auto& image : images) {
    // The insert fails when the stack ID is already in the set, which is how the second image of a
    // stack is noticed.
    if (!stacks.insert(image->stackID).second) {
      app().dialogs().messageBox("Two or more of the selected images belong to stack " +
                                     std::to_string(image->stackID) +
                                     ".  Within any single stack, no two images can have the same layer ID, so "
                                     "select one image per stack and try again.",
                                 vb::Information, "");
      return;
    }
  }
  // The dialog starts from the layer the images share, or from -1 when they differ: layers 2 and 2
  // give 2, layers 2 and 3 give -1.
  std::int32_t preset = images.front()->stackLayer;
  for (const auto& image : images)
    if (image->stackLayer != preset) preset = -1;
  const std::int32_t chosen = tab_.dialogs().chooseLayerID(preset);
  if (chosen <= 0) return;

  std::stable_sort(images.begin(), images.end(),
                   [](const auto& a, const auto& b) { return a->stackLayer < b->stackLayer; });
  // One free number serves every image that has to give way. The selected images are all from
  // different stacks, so at most one holder per stack moves to it and two of them cannot meet
  // there.
  const std::int32_t freeLayer = p->getFreeLayerID(chosen);
  std::int32_t moved = 0;
  for (const auto& image : images) {
    // Without this an image already on the chosen layer would be found as its own holder and
    // counted as moved.
    if (image->stackLayer == chosen) continue;
    // The holder is looked up before the image takes the layer, while the chosen number still
    // points to the other image. With layer 2 chosen and 3 free, an image on layer 1 goes to 2 and
    // the former holder of 2 goes to 3.
    const auto holder = p->getFileDataWithStackIDAndLayer(image->stackID, chosen);
    if (holder) {
      holder->stackLayer = freeLayer;
      ++moved;
    }
    image->stackLayer = chosen;
  }
  if (moved > 0) {
    app().dialogs().messageBox("Note: Assigned layer ID " + std::to_string(chosen) + " to " +
                                   std::to_string(images.size()) + " image(s)." + kCRLF + kCRLF +
                                   "Note: Reassigned layer ID for " + std::to_string(moved) + " images to " +
                                   std::to_string(freeLayer) + " to ensure uniqueness of layer IDs within each stack.",
                               vb::Information, "");
  }
  refresh();
}

// ---- Interpolation ------------------------------------------------------------------------------------------

int cImageOperations::key2Idx(const std::string& key) {
  return key.size() > 5 ? static_cast<int>(vbVal(key.substr(5))) : 0;
}

void cImageOperations::interpolateSelectedImages(const InterpolationDialog& dialog) {
  const std::vector<int> selected = tab_.list().selectedRows();
  // Two rows are needed as end points and at least one more to receive values, hence the minimum
  // of three.
  if (selected.size() <= 2) {
    app().dialogs().messageBox("Not enough images selected in order to interpolate", vb::Information, "");
    return;
  }
  try {
    // An empty dialog function is turned into an exception so that the handler below reports it
    // like any other error.
    if (!dialog) throw VbError(vberr::ObjectNotSet);
    interpolateImagePositions(dialog(selected));
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error " + std::to_string(e.number()) + " interpolating between images:" + kCRLF +
                                   kCRLF + e.description(),
                               vb::Critical, "");
  }
}

void cImageOperations::interpolateImagePositions(const InterpolationAnswer& answer) {
  try {
    cSourceList& list = tab_.list();
    const int n = static_cast<int>(answer.rows.size());
    // The nearest unchecked row to t, other than `except` (-1 none); the
    // first found on equal distance.
    auto nearestUnchecked = [&](int t, int except) {
      int best = -1;
      for (int i = 0; i < n; ++i) {
        if (answer.rows[static_cast<std::size_t>(i)].checked || i == except) continue;
        if (best < 0 || std::abs(i - t) < std::abs(best - t)) best = i;
      }
      return best;
    };
    for (int t = 0; t < n; ++t) {
      if (!answer.rows[static_cast<std::size_t>(t)].checked) continue;
      int s = nearestUnchecked(t, -1);
      int e = s < 0 ? -1 : nearestUnchecked(t, s);
      // The number of unchecked rows is the same for every target, so this stops at the first
      // checked row, before any cell has been written.
      if (s < 0 || e < 0) {
        app().dialogs().messageBox(
            "Cannot interpolate...at least two images must unselected in order to have start/end points for "
            "interpolation",
            vb::Information, "");
        return;
      }
      // The nearer row may be the later one, so the two are put in order. They are different rows,
      // so the division below is never by zero.
      if (e < s) std::swap(s, e);
      // With end points at 0 and 4 and a target at 1, the weights are 0.75 and 0.25, so yaws 10
      // and 30 give 15. With end points at 0 and 1 and a target at 2, they are -1 and 2, so yaws
      // 10 and 20 carry on to 30.
      const double weightE = static_cast<double>(t - s) / static_cast<double>(e - s);
      const double weightS = 1 - weightE;
      debugOutput("Interpolating " + std::to_string(t + 1) + " using " + std::to_string(s + 1) + " (" +
                  vbText(weightS) + ") and " + std::to_string(e + 1) + " (" + vbText(weightE) + ")");
      SourceListRow& start = list.row(key2Idx(answer.rows[static_cast<std::size_t>(s)].key));
      SourceListRow& end = list.row(key2Idx(answer.rows[static_cast<std::size_t>(e)].key));
      SourceListRow& target = list.row(key2Idx(answer.rows[static_cast<std::size_t>(t)].key));
      const std::pair<bool, int> values[] = {
          {answer.yaw, srccol::Yaw}, {answer.pitch, srccol::Pitch}, {answer.roll, srccol::Roll}};
      for (const auto& [wanted, column] : values) {
        if (!wanted) continue;
        const double value = weightS * mcSng(start.cell(column)) + weightE * mcSng(end.cell(column));
        target.cell(column) = vbTextSingle(static_cast<float>(value));
      }
    }
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error " + std::to_string(e.number()) + " (" + e.description() + ") while interpolating",
                               vb::Exclamation, "");
  }
}

}  // namespace corv::desk
