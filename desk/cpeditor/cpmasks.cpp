// Masks drawn on the viewers (with the vertices snapped to the image border),
// their pop-up commands, mask files, and the triangles of the displayed pair.
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "desk/cpeditor/cpeditor.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"
#include "desk/workflow/photographguard.h"

namespace corv::desk {

namespace {

constexpr const char* kMaskFilter = "Mask Files (*.txt)|*.txt|Project Files (*.cvn)|*.cvn";

// An empty path counts as a missing file and is never handed to the checker.
bool fileExists(const std::string& path) { return !path.empty() && cFileChecker().FileExists(path); }

}  // namespace

// ---- Drawing a mask -----------------------------------------------------------------------------

void cControlPointEditor::addPointToPolygon(int viewer, double x, double y) {
  // Viewers are numbered 1 and 2, while the per-viewer arrays count from 0; any other number would
  // index outside them.
  if (viewer != 1 && viewer != 2) return;
  const auto image = displayedImage(viewer);
  if (!image) return;
  const float m = getViewerMagnification();
  // A corner lies on the photograph; near its border it snaps beyond it.
  const auto pixel = pixelOnPicture(viewer, x, y);
  if (!pixel) {
    debugOutput("addPointToPolygon: beside the picture...no corner");
    return;
  }
  // Snapped in full-size pixels of the image as it is shown.
  const SizeI displayed = DisplayedImage{image->width, image->height, image->orientation}.displayed();
  const PointI vertex = snapMaskVertex(*pixel, displayed, m);
  // Each viewer has its own unfinished polygon, so corners set in one viewer do not join those of
  // the other. The first corner creates it.
  auto& polygon = polygonsBeingDrawn[static_cast<std::size_t>(viewer - 1)];
  if (!polygon) polygon = std::make_shared<cPolygon>();
  debugOutput("addPointToPolygon: " + std::to_string(vertex.x) + "," + std::to_string(vertex.y) +
              ".  Total points=" + std::to_string(polygon->count()));
  // With three corners or more, a new one less than 5 full-size pixels from the first closes the
  // mask and is not added itself. With a first corner at 100,100, a click at 103,103 (distance
  // about 4.2) closes it, while one at 104,104 (about 5.7) becomes another corner.
  if (polygon->count() > 2) {
    const auto& first = polygon->points.item(1);
    cPoint p;
    p.init(vertex.x, vertex.y);
    if (p.distanceFrom(*first) < 5) {
      closePolygon(viewer);
      return;
    }
  }
  polygon->addCoord(vertex.x, vertex.y);
}

bool cControlPointEditor::closePolygon(int viewer) {
  if (viewer != 1 && viewer != 2) return false;
  auto& polygon = polygonsBeingDrawn[static_cast<std::size_t>(viewer - 1)];
  // Two corners enclose no area. The unfinished polygon is kept, so further clicks can still
  // complete it.
  if (!polygon || polygon->count() <= 2) return false;
  const auto image = displayedImage(viewer);
  if (!image) return false;
  // The corners were collected in the image as it is shown; the image keeps its masks in the
  // stored orientation, the grid in which the menu commands look them up.
  image->addPolygon(polygon->applyOrientation(*image, true));
  polygon.reset();
  debugOutput("closePolygon complete");
  return true;
}

void cControlPointEditor::resetPolygonsBeingDrawn() { polygonsBeingDrawn = {}; }

// A mask is closed by a double-click with both Ctrl and Alt held; with only one of them, or
// neither, nothing happens here.
void cControlPointEditor::viewerDoubleClick(int viewer) {
  if (viewer != 1 && viewer != 2) return;
  // Its press came while the pointer glided: no click at all.
  if (pressIgnored[static_cast<std::size_t>(viewer - 1)]) return;
  const KeyModifiers keys = app().keyState().modifiers();
  if (!keys.alt || !keys.ctrl) return;
  debugOutput("Viewer " + std::to_string(viewer) + ": Double Click");
  closePolygon(viewer);
  // The release that ends the double-click adds no vertex.
  polygonJustClosed = true;
}

// ---- Changing masks ------------------------------------------------------------------------------

void cControlPointEditor::invertMaskAt(int viewer, std::int32_t x, std::int32_t y) {
  // The position is in full-size pixels of the stored orientation, as rightClickPopup put it into
  // the menu's tag.
  if (const auto image = displayedImage(viewer)) image->invertPolygonsContainingPoint(x, y);
}

void cControlPointEditor::deleteMaskAt(int viewer, std::int32_t x, std::int32_t y) {
  if (const auto image = displayedImage(viewer)) image->deletePolygonsContainingPoint(x, y);
}

namespace {

// Every other image of the project gets its own copy of each polygon.
void copyToOtherImages(const cPTObject& project, const cFileData& source,
                       const std::vector<std::shared_ptr<cPolygon>>& polygons) {
  // The source is skipped by identity, not by name. Cloning keeps images from sharing one polygon
  // object, so a change to the mask of one image cannot show up in another.
  for (const auto& image : project.colImageFiles) {
    if (!image || image.get() == &source) continue;
    for (const auto& polygon : polygons) image->addPolygon(polygon->clone());
  }
}

}  // namespace

void cControlPointEditor::copyMaskToAllImages(int viewer, std::int32_t x, std::int32_t y) {
  const auto image = displayedImage(viewer);
  if (!image) return;
  // Masks may overlap, so each one that contains the point is copied, not just the first.
  std::vector<std::shared_ptr<cPolygon>> hit;
  for (const auto& polygon : image->polygons)
    if (polygon && polygon->containsPoint(x, y)) hit.push_back(polygon);
  copyToOtherImages(*project(), *image, hit);
}

void cControlPointEditor::copyAllMasksToAllImages(int viewer) {
  const auto image = displayedImage(viewer);
  if (!image) return;
  std::vector<std::shared_ptr<cPolygon>> all;
  for (const auto& polygon : image->polygons)
    if (polygon) all.push_back(polygon);
  copyToOtherImages(*project(), *image, all);
}

// ---- Mask files ------------------------------------------------------------------------------------

namespace {

// A mask file dialog starting at the mask file used last, when it still exists.
FileDialogRequest maskFileRequest(const char* title) {
  // When no earlier file is found, folder and name stay empty; chooseMaskFileToSave relies on the
  // empty name to fill in its own defaults.
  FileDialogRequest request;
  request.title = title;
  request.filter = kMaskFilter;
  const std::string& last = settings().lastUsed_PolygonFile;
  if (fileExists(last)) {
    request.initialFolder = folderWithBackslash(last);
    request.initialName = cFileChecker().ShortName(last);
  }
  return request;
}

}  // namespace

// An empty result means that the dialog was cancelled. The chosen path is remembered at once,
// before loadMasksFromFile has tried to read it.
std::string cControlPointEditor::chooseMaskFileToLoad() {
  cSettings& s = settings();
  const FileDialogRequest request = maskFileRequest("Open Mask File");
  const std::vector<std::string> chosen = app().dialogs().openFileDialog(request);
  if (chosen.empty()) return {};
  {
    cHourGlass hourGlass;
    view_.processEvents(3);
  }
  const std::string path = unquoteString(chosen.front());
  s.lastUsed_PolygonFile = path;
  return path;
}

// Returns an empty string when the dialog is cancelled, the name is refused or overwriting is
// declined; saveMasksToFile then writes nothing.
std::string cControlPointEditor::chooseMaskFileToSave() {
  cSettings& s = settings();
  FileDialogRequest request = maskFileRequest("Save Mask File");
  // Without an earlier mask file the dialog starts in the project's folder with "masks.txt".
  if (request.initialName.empty()) {
    request.initialFolder = folderWithBackslash(project()->currentProjectName);
    request.initialName = "masks.txt";
  }
  const auto chosen = app().dialogs().saveFileDialog(request);
  if (!chosen) return {};
  // The name is settled first, so that the refusal and the overwrite question below both judge the
  // path that will really be written.
  std::string path = maskSaveName(unquoteString(*chosen));
  // The project's photographs and its file are never written over, whatever
  // the answers: refused before anything is asked.
  if (const std::string refusal = maskFileNameRefusal(*project(), path); !refusal.empty()) {
    app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return {};
  }
  if (fileExists(path) &&
      app().dialogs().messageBox(path + " exists.  Overwrite?", vb::YesNo | vb::Question, "Overwrite?") == vb::No)
    path.clear();
  s.lastUsed_PolygonFile = path;
  return path;
}

// The target is a viewer number or kAllImages. Masks are added to those the images already have;
// none is replaced.
void cControlPointEditor::loadMasksFromFile(int target) {
  const std::string path = chooseMaskFileToLoad();
  if (path.empty() || !fileExists(path)) return;
  struct stat info {};
  // The size is tested before the file is read, so an oversized file never gets into memory. When
  // stat itself fails the test is passed over and readFileLines decides.
  if (::stat(path.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > kMaxMaskFileBytes) {
    app().dialogs().messageBox("The mask file " + path + " is too large to be a mask file.", vb::Exclamation,
                               kProgramTitle);
    return;
  }
  const auto lines = readFileLines(path);
  if (!lines) return;
  const MaskFileContent content = readMaskFileLines(*lines);
  const auto p = project();
  for (const auto& polygon : content.polygons) {
    if (target == kAllImages) {
      // Each image gets a mask of its own.
      for (const auto& image : p->colImageFiles) {
        if (!image) continue;
        debugOutput("Adding poly to " + image->name);
        image->addPolygon(polygon->clone());
      }
    } else if (const auto image = displayedImage(target)) {
      debugOutput("Adding poly to " + image->name);
      // Just one image takes the polygon here, so the object itself can be handed over without a
      // clone.
      image->addPolygon(polygon);
    }
  }
  if (!content.skippedLines.empty()) {
    std::string text = std::to_string(content.skippedLines.size()) + " line(s) of the mask file " + path +
                       " could not be read and were skipped:";
    // The message quotes at most five lines of at most 120 characters each, which keeps the box
    // small: with seven skipped lines it gives the count 7, five lines and "...".
    const std::size_t shown = std::min<std::size_t>(content.skippedLines.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) text += "\r\n" + content.skippedLines[i].substr(0, 120);
    if (shown < content.skippedLines.size()) text += "\r\n...";
    app().dialogs().messageBox(text, vb::Exclamation, kProgramTitle);
  }
}

void cControlPointEditor::saveMasksToFile(int viewer) {
  const auto image = displayedImage(viewer);
  if (!image) return;
  const std::string path = chooseMaskFileToSave();
  if (path.empty()) return;
  // The result is 0 on success, otherwise an errno value: strerror gives its text, and the title
  // shows the matching Visual Basic number.
  const int error = writeFileAtomically(path, maskFileText(*image));
  if (error == 0) return;
  app().dialogs().messageBox("Error writing " + path + "\r\n\r\n" + std::strerror(error) + "\r\n\r\n" +
                                 "Note: Files cannot be written to a read-only disk (e.g. CD or DVD)",
                             vb::OKOnly, "Error " + std::to_string(vbErrorFromErrno(error)));
}

// ---- Triangles ----------------------------------------------------------------------------------------

void cControlPointEditor::triangulateDisplayedImage(int side) {
  if (side != 1 && side != 2) return;
  // For side 1 the left image is triangulated against the right one, for side 2 the other way
  // round.
  const std::int32_t i = side == 1 ? leftImageIndex : rightImageIndex;
  const std::int32_t j = side == 1 ? rightImageIndex : leftImageIndex;
  const auto points = project()->getControlPointsForImageIndexes(i, j);
  if (points) triangulateWithControlPoints(i, *points);
}

void cControlPointEditor::triangulateWithControlPoints(std::int32_t imageIndex, const CPCollection& points) {
  if (points.empty()) return;
  // The triangulator is a callable that may be unset; calling an empty one would throw, so the
  // command ends with a debug line instead.
  if (!triangulator) {
    debugOutput("No interpolation program to triangulate with");
    return;
  }
  const std::string name = project()->filenameForIndex(imageIndex);
  CPCollection collected;
  for (const auto& cp : points) {
    if (!cp) continue;
    // The triangulated image has to be the first of each point, so points that hold it second are
    // turned round. The swap works on the object in the given collection, not on a copy.
    if (equalsNoCase(cp->image2, name)) cPTObject::swapControlPointData(*cp);
    collected.add(cp);
  }
  // Project indexes count from 1, those of the triangulator from 0.
  triangulator(collected, imageIndex - 1);
  hideSelectionBoxes();
  refreshPictures();
  showControlPointMarkers();
  clearCoordinates();
}

void cControlPointEditor::deleteDisplayedImageTriangles(int side) {
  if (side != 1 && side != 2) return;
  // 3 - side is the other viewer: 1 gives 2 and 2 gives 1.
  project()->deleteAllTrianglesVisibleInImage(displayedName(side), displayedName(3 - side));
  hideSelectionBoxes();
  refreshPictures();
  showControlPointMarkers();
}

void cControlPointEditor::swapDisplayedPairTriangles() {
  const std::string left = displayedName(1), right = displayedName(2);
  for (const auto& t : project()->colTriangles) {
    if (!t) continue;
    // A triangle belongs to the pair whichever of the two images it names first.
    if ((equalsNoCase(t->imageName, left) && equalsNoCase(t->imageName2, right)) ||
        (equalsNoCase(t->imageName, right) && equalsNoCase(t->imageName2, left)))
      t->swapImages();
  }
  hideSelectionBoxes();
  refreshPictures();
  showControlPointMarkers();
}

void cControlPointEditor::addCornerControlPointsToDisplayedPair() {
  const std::string left = displayedName(1), right = displayedName(2);
  if (left.empty() || right.empty()) return;
  project()->addCornerControlPoints(left, right);
  refreshPictures();
  // Unlike the triangle commands, this one adds control points, so the list has to be filled again
  // as well.
  listControlPointMarkers();
  showControlPointMarkers();
}

}  // namespace corv::desk
