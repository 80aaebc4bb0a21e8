// Placing, finding, moving and removing control points in the editor: a point
// from two clicks or a row from two drawn lines, the shift suggestion, the
// pointer glided to the likely partner, the right click's hit test and its
// pop-up menus, the list's removals, thinning, and the selection boxes.
#include <cmath>

#include "desk/cpeditor/cpeditor.h"
#include "desk/cpeditor/cpestimate.h"
#include "desk/project/cAlignmentChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/markercolor.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"

namespace corv::desk {

namespace {

// Halves go to the even neighbour, as Visual Basic's CLng does: 2.5 becomes 2 and 3.5 becomes 4.
std::int32_t roundEven(double v) { return vbCLng(v); }

// The intensities (red + green + blue) of a picture, for the alignment checker.
class PictureIntensity : public IIntensitySource {
 public:
  // Shares ownership, so the picture lives as long as a checker may read from it.
  explicit PictureIntensity(std::shared_ptr<IPicture> picture) : picture_(std::move(picture)) {}
  std::int32_t width() const override { return picture_->size().width; }
  std::int32_t height() const override { return picture_->size().height; }
  std::int32_t intensity(std::int32_t x, std::int32_t y) const override {
    const auto c = picture_->pixel(x, y);
    // A position outside the picture counts as black (0); pure white gives 3 * 255 = 765.
    return c ? c->r + c->g + c->b : 0;
  }

 private:
  std::shared_ptr<IPicture> picture_;
};

}  // namespace

// A missing picture gives a null source rather than a wrapper that would dereference it.
std::shared_ptr<const IIntensitySource> intensityOf(const std::shared_ptr<IPicture>& picture) {
  if (!picture) return nullptr;
  return std::make_shared<PictureIntensity>(picture);
}

// ---- Helpers -------------------------------------------------------------------------------------

std::shared_ptr<cFileData> cControlPointEditor::displayedImage(int viewer) const {
  // Any number other than 1 means the right viewer, so callers check the viewer number themselves
  // where it matters.
  return project()->fileDataForIndex(viewer == 1 ? leftImageIndex : rightImageIndex);
}

std::string cControlPointEditor::displayedName(int viewer) const {
  const auto fd = displayedImage(viewer);
  return fd ? fd->name : std::string();
}

// Goes by the pictures really shown, whereas displayedName goes by the chosen indexes; the two
// differ when a photograph could not be loaded. Returns 0 for an image in neither viewer, and 1
// when both show it.
int cControlPointEditor::viewerOfImage(const std::string& name) const {
  if (name.empty()) return 0;
  if (equalsNoCase(leftPictureName, name)) return 1;
  if (equalsNoCase(rightPictureName, name)) return 2;
  return 0;
}

// Clicks are kept in full-size pixels and scaled here: x = 500 at magnification 0.5 lies at 250
// and is shown in a viewer 400 wide. A rubber line in the same viewer takes the marker's place.
bool cControlPointEditor::clickMarkerShown(int viewer) {
  if (viewer != 1 && viewer != 2) return false;
  const PointI c = viewer == 1 ? leftClick : rightClick;
  const float m = getViewerMagnification();
  const SizeI v = viewerSize(viewer);
  return c.x > 0 && c.y > 0 && c.x * static_cast<double>(m) < v.width && c.y * static_cast<double>(m) < v.height &&
         !rubberLines[static_cast<std::size_t>(viewer - 1)];
}

// Builds the overlays of both viewers anew from the rubber lines, selection boxes and reposition
// marker. The hide methods clear their state and call this, so an empty list has to be passed on
// too: it is what removes the old drawing.
void cControlPointEditor::showDragOverlays() {
  const float m = getViewerMagnification();
  for (int viewer = 1; viewer <= 2; ++viewer) {
    const auto i = static_cast<std::size_t>(viewer - 1);
    DisplayList list;
    if (rubberLines[i]) list.add(DlLine{rubberLines[i]->from, rubberLines[i]->to, {255, 255, 255}, 1, true, false});
    if (selectionBoxes[i]) {
      const PointI a = selectionBoxes[i]->from, b = selectionBoxes[i]->to;
      // The four edges as the box is dragged: across, down, back, up.
      const PointI corners[4] = {a, {b.x, a.y}, b, {a.x, b.y}};
      for (int k = 0; k < 4; ++k) list.add(DlLine{corners[k], corners[(k + 1) % 4], {255, 255, 255}, 1, true, true});
    }
    // A suggested shift moves the right half of a point only, so its rectangle belongs to viewer
    // 2.
    if (viewer == 2 && repositionMarker) {
      // The square reaches 2 pixels beyond the marker's radius: a radius of 5 gives corners 7
      // pixels from the centre. The size is in viewer pixels and does not change with the
      // magnification.
      const std::int32_t r = settings().radius + 2;
      const PointI c{imageToViewerPixel(repositionMarker->x, m), imageToViewerPixel(repositionMarker->y, m)};
      const PointI corners[4] = {{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}};
      for (int k = 0; k < 4; ++k) list.add(DlLine{corners[k], corners[(k + 1) % 4], {255, 255, 255}, 1, true, true});
    }
    view_.setDragOverlay(viewer, list);
  }
}

void cControlPointEditor::hideRubberLines() {
  rubberLines = {};
  showDragOverlays();
}

void cControlPointEditor::setLeftRightCoordinates(std::int32_t lx, std::int32_t ly, std::int32_t rx, std::int32_t ry) {
  leftClick = {lx, ly};
  rightClick = {rx, ry};
}

// Takes a point in display orientation, the form in which clicks and lines produce it, and stores
// it in the orientation of the project's points. When the orientation cannot be applied nothing is
// added.
void cControlPointEditor::appendControlPoint(const cControlPoint& displayed) {
  const auto stored = displayed.applyOrientation(true);
  if (!stored) return;
  stored->debugPrint();
  project()->colControlPoints.add(stored);
}

// ---- A point from two clicks ------------------------------------------------------------------------

std::shared_ptr<cControlPoint> cControlPointEditor::newControlPointForDisplayedPair() {
  std::shared_ptr<cFileData> left, right;
  if (!getDisplayedImages(left, right)) return nullptr;
  // Points join the pictures shown: a viewer left empty by a photograph that
  // could not be loaded takes none.
  if (!equalsNoCase(leftPictureName, left->name) || !equalsNoCase(rightPictureName, right->name)) {
    debugOutput("No control point: the pictures shown are not the images chosen");
    return nullptr;
  }
  auto cp = std::make_shared<cControlPoint>();
  cp->Image1 = left->name;
  cp->image2 = right->name;
  return cp;
}

// Options 0 to 2 are the alignment codes themselves; option 3 is a straight line chosen in the
// combo box.
void cControlPointEditor::applySelectedAlignment(cControlPoint& cp) {
  switch (view_.selectedAlignmentOption()) {
    case 0: cp.alignmentCode = 0; break;
    case 1: cp.alignmentCode = 1; break;
    case 2: cp.alignmentCode = 2; break;
    case 3: {
      const int entry = view_.lineAlignmentSelection();
      // Entry 1 is "t3", so entry + 2 gives code 3. Entry 0 ("New...") or no selection takes the
      // next free line code.
      cp.alignmentCode = entry > 0 ? static_cast<std::int16_t>(entry + 2) : project()->getNextAvailableCPAlignLineCode();
      break;
    }
    default: break;
  }
}

std::int32_t cControlPointEditor::contrastingMarkerColor(int viewer, std::int32_t x, std::int32_t y) {
  // Samples the colour on the viewer at viewer pixels; where there is none, -1 stands for an
  // unknown colour.
  const auto c = view_.viewerPixel(viewer, x, y);
  return desk::contrastingMarkerColor(c ? colorValue(*c) : -1);
}

// Runs after a click or a drawn line. Two lines become a row of points; otherwise two clicks
// become one point, either new or the one being moved. While one half is still missing it shows
// the marker and waits, perhaps gliding the pointer to the likely partner.
void cControlPointEditor::addControlPointFromClicks() {
  if (strips[0].tabs.empty() || strips[1].tabs.empty()) {
    debugOutput("Not enough images");
    return;
  }
  const float m = getViewerMagnification();
  if (!convertLinesToControlPoints()) {
    // With a line in one viewer only, nothing is placed until the second line is drawn.
    if (rubberLines[0] || rubberLines[1]) return;
    showClickMarkers();
    // A negative coordinate marks a half that has not been clicked yet.
    if (leftClick.x < 0 || leftClick.y < 0 || rightClick.x < 0 || rightClick.y < 0) {
      debugOutput("unmatched/temporary control point placed...");
      // The partner is sought only for ordinary points (option 0), the ones that get alignment
      // code 0.
      if (settings().moveCursorToLikelyPosition && view_.selectedAlignmentOption() == 0) moveCursorToLikelyPosition();
      return;
    }
    auto cp = newControlPointForDisplayedPair();
    if (!cp) return;
    // Both viewers may show the same image. Within one image a point with code 0 is refused
    // outright; other alignments are allowed once the user agrees.
    if (equalsNoCase(cp->Image1, cp->image2)) {
      if (view_.selectedAlignmentOption() == 0) {
        app().dialogs().messageBox(
            "A control point with horizontal and vertical alignment cannot be added to the same image.", vb::OKOnly,
            kProgramTitle);
        clearCoordinates();
        return;
      }
      if (app().dialogs().messageBox("Do you want to set a control point using only one image?", vb::YesNo,
                                     "Control Point") == vb::No) {
        clearCoordinates();
        return;
      }
    }
    // A point being moved comes back with its images, colour, alignment and
    // flags, when the pair shown is still its pair.
    std::shared_ptr<cControlPoint> moved;
    if (controlPointBeingMoved) {
      const bool same = equalsNoCase(controlPointBeingMoved->Image1, cp->Image1) &&
                        equalsNoCase(controlPointBeingMoved->image2, cp->image2);
      const bool reversed = equalsNoCase(controlPointBeingMoved->Image1, cp->image2) &&
                            equalsNoCase(controlPointBeingMoved->image2, cp->Image1);
      if (same || reversed) {
        // Placing works on a clone; the held point stays untouched until the new one is stored, so
        // Cancel can still put it back.
        moved = controlPointBeingMoved->clone();
        // Halves are turned so that the first belongs to the left viewer, matching the clicks
        // assigned below.
        if (reversed) cPTObject::swapControlPointData(*moved);
        // The earlier positions belong to the old place of the point and must not be carried to
        // the new one.
        moved->previous_x2 = moved->previous_y2 = -1;
        moved->previous_x1 = moved->previous_y1 = -1;
        cp = moved;
      } else {
        // The viewers show another pair, so the held point returns to its own pair and the clicks
        // make a new point.
        restoreMovedPoint();
      }
    }
    if (!moved) {
      applySelectedAlignment(*cp);
      // The colour is picked to stand out at the left click, which is scaled from full-size to
      // viewer pixels for the sample.
      cp->color = contrastingMarkerColor(1, roundEven(leftClick.x * static_cast<double>(m)),
                                         roundEven(leftClick.y * static_cast<double>(m)));
    }
    cp->x1 = leftClick.x;
    cp->y1 = leftClick.y;
    cp->x2 = rightClick.x;
    cp->y2 = rightClick.y;
    // Yes has already moved the right half of cp when the call returns, so Yes and No both go on
    // to store it; only Cancel drops it.
    const int answer = settings().repositionControlPoints ? suggestControlPointShift(*cp) : vb::No;
    if (answer == vb::Cancel) {
      // The point being placed is dropped; a moved point goes back where it was.
      if (moved) restoreMovedPoint();
    } else {
      appendControlPoint(*cp);
      if (moved) {
        // The three fields describe one unfinished move and are cleared together; otherwise a
        // later restoreMovedPoint would add the point a second time.
        controlPointBeingMoved.reset();
        movedPointAsHeld.reset();
        movedPointPosition = 0;
      }
      listControlPointMarkers();
    }
    clearCoordinates();
    showControlPointMarkers();
  }
  // The status is raised to at least 10 and never lowered here. The early returns above leave it
  // as it is.
  if (project()->projectStatus < 10) project()->projectStatus = 10;
}

// Turns one line per viewer into a row of points: the first at the lines' starts, then steps along
// both at once, the last at their ends. Returns true only when the end point was stored; false
// covers a missing line, a pair that takes no points, and Cancel.
bool cControlPointEditor::convertLinesToControlPoints() {
  if (!rubberLines[0] || !rubberLines[1]) return false;
  const float m = getViewerMagnification();
  const std::int32_t f = settings().controlPointFrequency;
  const ViewerLine line1 = *rubberLines[0], line2 = *rubberLines[1];
  const LineWalk w1 = lineWalk(line1, m, f), w2 = lineWalk(line2, m, f);
  // Each way out after this point goes through here, so the lines and clicks are gone before the
  // next placement begins.
  auto finish = [this](bool listed) {
    hideRubberLines();
    clearCoordinates();
    if (listed) listControlPointMarkers();
    showControlPointMarkers();
  };
  refreshPictures();
  auto first = newControlPointForDisplayedPair();
  if (!first) {
    finish(false);
    return false;
  }
  // The alignment is read once and its code reused for the row. Asking again for each point could
  // give a new line code every time "New..." is selected, and the points would not share a line.
  applySelectedAlignment(*first);
  const std::int16_t code = first->alignmentCode;
  first->color = colorValue(nextMarkerColor());
  first->x1 = viewerToImagePixel(line1.from.x, m);
  first->y1 = viewerToImagePixel(line1.from.y, m);
  first->x2 = viewerToImagePixel(line2.from.x, m);
  first->y2 = viewerToImagePixel(line2.from.y, m);
  debugOutput("Adding control point at start of lines");
  // Cancel at the very first point leaves the project unchanged.
  if (settings().repositionControlPoints && suggestControlPointShift(*first) == vb::Cancel) {
    finish(false);
    return false;
  }
  appendControlPoint(*first);
  auto previous = first;
  auto makePoint = [&]() {
    auto cp = newControlPointForDisplayedPair();
    cp->alignmentCode = code;
    cp->color = colorValue(nextMarkerColor());
    return cp;
  };
  // Without a positive spacing the row is its two end points.
  std::int64_t walked = f;
  // The distance walked is kept in 64 bits, so adding the spacing cannot overflow; it is capped at
  // INT32_MAX for the test of the row's end.
  for (;;) {
    if (f <= 0 || rowReachesEnd(static_cast<std::int32_t>(std::min<std::int64_t>(walked, INT32_MAX)), w1.length,
                                w2.length, f)) {
      // The last point is taken from the ends of the lines rather than from another step, so the
      // rounding of the steps before does not move it.
      auto last = makePoint();
      last->x1 = viewerToImagePixel(line1.to.x, m);
      last->y1 = viewerToImagePixel(line1.to.y, m);
      last->x2 = viewerToImagePixel(line2.to.x, m);
      last->y2 = viewerToImagePixel(line2.to.y, m);
      debugOutput("Adding control point at end of lines");
      // Cancel in the middle of a row stops it; the points accepted so far stay and are listed
      // below.
      if (settings().repositionControlPoints && suggestControlPointShift(*last) == vb::Cancel) break;
      appendControlPoint(*last);
      finish(true);
      return true;
    }
    auto next = makePoint();
    // Each step starts from the previous point as it was stored and is rounded at once: from 100
    // with a step of 10.4 come 110 and then 120. A shift accepted for the right half is therefore
    // carried on to the points that follow.
    next->x1 = roundEven(previous->x1 + w1.dx);
    next->y1 = roundEven(previous->y1 + w1.dy);
    next->x2 = roundEven(previous->x2 + w2.dx);
    next->y2 = roundEven(previous->y2 + w2.dy);
    if (settings().repositionControlPoints && suggestControlPointShift(*next) == vb::Cancel) break;
    appendControlPoint(*next);
    previous = next;
    walked += f;
  }
  finish(true);
  return false;
}

// ---- The shift suggestion ------------------------------------------------------------------------------

int cControlPointEditor::suggestControlPointShift(cControlPoint& cp) {
  // Looks for a better right half near the given one and offers it. Yes means that cp has been
  // moved, No that it stays as placed, and Cancel that the caller should drop it. Points that may
  // not be refined get No without a search.
  const cSettings& s = settings();
  if (cp.alignmentCode >= 3 || ((cp.alignmentCode == 1 || cp.alignmentCode == 2) && !s.microPositionT1T2ControlPoints))
    return vb::No;
  // The click markers follow the point in question, which matters in a row, where no click was
  // made at each point.
  setLeftRightCoordinates(cp.x1, cp.y1, cp.x2, cp.y2);
  hideClickMarkers();
  view_.processEvents(6);
  cAlignmentChecker checker;
  // The search radius comes from its own setting here, while refineRightHalf keeps the checker's
  // default.
  checker.setSearchRadius(s.repositionControlPointRadius);
  checker.setSrcPicture(intensityOf(leftPicture), intensityOf(rightPicture));
  try {
    checker.autoAlignCPPosition(cp.x1, cp.y1, cp.x2, cp.y2);
  } catch (const std::exception& ex) {
    // A search that fails is no reason to lose the point: the answer No keeps it where it was
    // placed.
    debugOutput("suggestControlPointShift: " + toVbError(ex).description());
    showClickMarkers();
    return vb::No;
  }
  showClickMarkers();
  view_.processEvents(6);
  const std::int32_t xs = checker.x_shift(), ys = checker.y_shift();
  // Nothing to offer, so the user is not asked.
  if (xs == 0 && ys == 0) return vb::No;
  // Positions and the shift are full-size picture pixels at every
  // magnification; the rectangle is drawn where that pixel is shown.
  repositionMarker = PointI{cp.x2 + xs, cp.y2 + ys};
  showDragOverlays();
  app().dialogs().tinyNote(intensityDiffsText(checker.getItensityDiff(0), checker.getItensityDiff(1),
                                              checker.getItensityDiff(2)));
  view_.bringToFront();
  // With prompting switched off, each shift found is accepted.
  const int answer = s.repositionWithoutPrompting ? vb::Yes : askToShiftControlPoint(checker, cp);
  // The rectangle goes away whatever the answer was.
  repositionMarker.reset();
  showDragOverlays();
  // Only the right half moves: x2 = 300 with a shift of -4 becomes 296.
  if (answer == vb::Yes) cp.updateX2Y2(cp.x2 + xs, cp.y2 + ys);
  return answer;
}

int cControlPointEditor::askToShiftControlPoint(const cAlignmentChecker& checker, const cControlPoint& cp) {
  return app().dialogs().messageBox(shiftQuestionText(cp.x2, cp.y2, checker.x_shift(), checker.y_shift()),
                                    vb::YesNoCancel | vb::Question, kShiftQuestionTitle);
}

// ---- The likely partner ----------------------------------------------------------------------------------

CPCollection cControlPointEditor::getCPsNearXYinVisibleImages(std::int32_t x, std::int32_t y, int viewer) {
  if (viewer != 1 && viewer != 2) {
    app().dialogs().messageBox("getCPsNearXYinVisibleImages: Incorrect viewernumber!", vb::OKOnly, kProgramTitle);
    return {};
  }
  CPCollection pairPoints;
  // A pair without points gives an empty collection. The position must be in the stored
  // orientation, like the points it is compared with.
  if (auto points = project()->getControlPointsForImageIndexes(leftImageIndex, rightImageIndex)) pairPoints = *points;
  return pointsNearInClickedImage(pairPoints, x, y, displayedName(viewer));
}

// Estimates where the partner of a single click lies from the points already near it, scrolls the
// other viewer there and glides the pointer to it. The click goes from display to stored
// orientation, the estimate back from stored to display orientation, then to viewer pixels. Errors
// end in a debug line, because the click itself remains valid.
void cControlPointEditor::moveCursorToLikelyPosition() {
  try {
    const bool allSet = leftClick.x > 0 && leftClick.y > 0 && rightClick.x > 0 && rightClick.y > 0;
    const bool noneSet = leftClick.x < 0 && leftClick.y < 0 && rightClick.x < 0 && rightClick.y < 0;
    // Exactly one half must be set: with both there is no partner to look for, with neither
    // nothing to start from.
    if (allSet || noneSet) return;
    const bool fromLeft = leftClick.x > 0 && leftClick.y > 0;
    const int source = fromLeft ? 1 : 2, target = 3 - source;
    debugOutput("Trying to move cursor to best position in viewernumber " + std::to_string(target));
    const auto from = displayedImage(source), to = displayedImage(target);
    if (!from || !to) return;
    const PointI click = fromLeft ? leftClick : rightClick;
    float sx = static_cast<float>(click.x), sy = static_cast<float>(click.y);
    // Uses the orientation of the clicked image; the target below is turned with that of the other
    // image, as the two may differ.
    unrotatePointByOrientation(sx, sy, from->orientation, static_cast<float>(from->width),
                               static_cast<float>(from->height));
    const std::int32_t x = roundEven(sx), y = roundEven(sy);
    const CPCollection near = getCPsNearXYinVisibleImages(x, y, source);
    // Without neighbours there is no basis for an estimate, and the pointer stays where it is.
    if (near.empty()) return;
    const PointI estimate = positionFromCloseControlPoints(near, x, y, from->name);
    float tx = static_cast<float>(estimate.x), ty = static_cast<float>(estimate.y);
    float w = static_cast<float>(to->width), h = static_cast<float>(to->height);
    rotatePointByOrientation(tx, ty, to->orientation, w, h);
    const float m = getViewerMagnification();
    const PointI target_{imageToViewerPixel(roundEven(tx), m), imageToViewerPixel(roundEven(ty), m)};
    // Scroll until a margin of 30 pixels round the target is in view.
    const ViewerBars& b = bars[static_cast<std::size_t>(target - 1)];
    // These two are moved 30 pixels past the target on the side away from the scroll position.
    // With the bar at 100, a target at 120 becomes 90 and one at 500 becomes 530. The pointer
    // still goes to the target itself.
    std::int32_t wx = target_.x, wy = target_.y;
    if (wx < b.h.value + 30) wx -= 30;
    if (wx > b.h.value + 30) wx += 30;
    if (wy < b.v.value + 30) wy -= 30;
    if (wy > b.v.value + 30) wy += 30;
    scrollUntilVisible(wx, wy, target);
    glidePointerTo(target, target_);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("Error in moveCursorToLikelyPosition: " + std::to_string(e.number()) + ": " + e.description());
  }
}

// ---- The right click -------------------------------------------------------------------------------------

std::shared_ptr<cControlPoint> cControlPointEditor::findControlPointAt(double x, double y, int viewer) {
  // Cleared first, so that a miss leaves no earlier point for the menu commands to act on.
  popupControlPoint.reset();
  // movePopupControlPoint later reads this to know which half was clicked.
  popupViewerNumber = static_cast<std::int16_t>(viewer);
  const std::int32_t n = imageCount();
  if (leftImageIndex < 1 || leftImageIndex > n || rightImageIndex < 1 || rightImageIndex > n) return nullptr;
  const std::string left = displayedName(1), right = displayedName(2);
  const std::int32_t ix = roundEven(x), iy = roundEven(y);
  for (const auto& cp : project()->colControlPoints) {
    if (!cp) continue;
    int image = 0;
    // The number says which half of the point lies in the clicked viewer. When the point names the
    // images in the viewers' order it is the viewer's number; when reversed it is the other one,
    // so a click in viewer 1 tests half 2.
    if (equalsNoCase(cp->Image1, left) && equalsNoCase(cp->image2, right)) image = viewer;
    else if (equalsNoCase(cp->Image1, right) && equalsNoCase(cp->image2, left)) image = 3 - viewer;
    else continue;
    if (cp->isCloseTo(ix, iy, image)) {
      // Where points lie close together, the first in the project's order wins.
      popupControlPoint = cp;
      return cp;
    }
  }
  return nullptr;
}

// Converts the click from viewer pixels to the stored full-size grid: 150 at magnification 0.5 is
// 300 before the orientation is undone. A point under the pointer gets its own menu; otherwise the
// viewer's menu opens.
void cControlPointEditor::rightClickPopup(int viewer, double x, double y) {
  const auto image = displayedImage(viewer);
  if (!image) return;
  const float m = getViewerMagnification();
  float sx = static_cast<float>(x / m), sy = static_cast<float>(y / m);
  unrotatePointByOrientation(sx, sy, image->orientation, static_cast<float>(image->width),
                             static_cast<float>(image->height));
  if (const auto cp = findControlPointAt(sx, sy, viewer)) {
    displayPopupForCP(*cp, viewer);
    return;
  }
  const std::int32_t ix = roundEven(sx), iy = roundEven(sy);
  // The tag keeps viewer and position until a mask command is chosen; maskMenuCommand reads them
  // back from it.
  viewerMenuTag = desk::viewerMenuTag(viewer, ix, iy);
  view_.popupViewerMenu(viewer, {viewerMenuTag, image->insidePolygon(ix, iy)});
}

void cControlPointEditor::displayPopupForCP(const cControlPoint& cp, int viewer) {
  const auto p = project();
  view_.popupControlPointMenu(viewer, controlPointMenuFor(cp, p->getNextAvailableCPAlignLineCode(), p->morphToFit));
}

void cControlPointEditor::controlPointMenuCommand(ControlPointCommand command, int value) {
  // The commands act on the point remembered by the last right click; without one they do nothing.
  if (!popupControlPoint) return;
  switch (command) {
    case ControlPointCommand::Delete: deletePopupControlPoint(); break;
    case ControlPointCommand::Alignment: setPopupControlPointAlignment(value); break;
    case ControlPointCommand::NewLine:
      alignPopupControlPointWithNewLine();
      listControlPointMarkers();
      break;
    case ControlPointCommand::Move: movePopupControlPoint(); break;
    case ControlPointCommand::MicroPosition: micropositionPopupControlPoint(); break;
    case ControlPointCommand::MorphToFit:
      // The setter changes only the flag, so the redraw is done here. The list is included because
      // its morph column can show this flag.
      setPopupControlPointMorphToFit(value != 0);
      refreshPictures();
      listControlPointMarkers();
      showControlPointMarkers();
      break;
    case ControlPointCommand::UseWhenOptimizing:
      setPopupControlPointUseWhenOptimizing(value != 0);
      // The flag appears in the list's last column but not in the pictures, so the list alone is
      // refilled.
      listControlPointMarkers();
      break;
    case ControlPointCommand::ScrollToPoint: scrollViewersToPopupControlPoint(); break;
  }
}

// Changes the given object itself, so it must be the project's own point and not a copy for the
// project to notice.
void cControlPointEditor::setControlPointAlignment(cControlPoint& cp, int code) {
  cp.alignmentCode = static_cast<std::int16_t>(code);
  refreshPictures();
  listControlPointMarkers();
  showControlPointMarkers();
}

void cControlPointEditor::setPopupControlPointAlignment(int code) {
  if (popupControlPoint) setControlPointAlignment(*popupControlPoint, code);
}

void cControlPointEditor::alignPopupControlPointWithNewLine() {
  if (popupControlPoint) setControlPointAlignment(*popupControlPoint, project()->getNextAvailableCPAlignLineCode());
}

void cControlPointEditor::scrollViewersToPopupControlPoint() {
  if (popupControlPoint) snapViewersToControlPoint(*popupControlPoint);
}

void cControlPointEditor::deletePopupControlPoint() {
  if (popupControlPoint) removeControlPoint(*popupControlPoint);
}

void cControlPointEditor::removeControlPoint(const cControlPoint& cp) {
  const auto p = project();
  const auto copy = cp.clone();  // cp may be the project's own object
  p->removeControlPointMatching(*copy);
  // Comes after the removal, because a triangle can only lose its corner point once that point is
  // gone.
  p->removeOrphanedTriangles();
  listControlPointMarkers();
  refreshPictures();
  showControlPointMarkers();
}

// Takes the point out of the project and turns its other half into a click already made, so that
// the next click in the clicked viewer completes it. addControlPointFromClicks then stores it
// again with its old properties, or restoreMovedPoint puts it back.
void cControlPointEditor::movePopupControlPoint() {
  if (!popupControlPoint) return;
  // An unfinished move first puts its point back.
  restoreMovedPoint();
  auto copy = popupControlPoint->clone();
  // The copy's first image is the left viewer's, as the halves are given back.
  if (equalsNoCase(copy->Image1, displayedName(2)) && equalsNoCase(copy->image2, displayedName(1)))
    cPTObject::swapControlPointData(*copy);
  // Positions count from 1; 0 means that the point was not found in the project.
  std::size_t position = 0, i = 0;
  for (const auto& cp : project()->colControlPoints) {
    ++i;
    // Compared by identity, as two points may have equal data.
    if (cp == popupControlPoint) {
      position = i;
      break;
    }
  }
  // Kept beside the copy, whose halves may have been swapped, so that an abandoned move gives back
  // the point exactly as it was stored.
  auto asHeld = popupControlPoint->clone();
  removeControlPoint(*popupControlPoint);
  controlPointBeingMoved = copy;
  movedPointAsHeld = asHeld;
  movedPointPosition = position;
  // The object is no longer in the project, so menu commands must not reach it any more.
  popupControlPoint.reset();
  // The move is placed by the next click: a line drawn before would hold the
  // placement back as the first half of a row, and the point would be lost.
  hideRubberLines();
  clearCoordinates();
  // Clicks are held in display orientation, the point in the stored one.
  const auto d = copy->applyOrientation(false);
  if (!d) return;
  // A right click in viewer 1 means that the left half is to be placed anew, so the right half is
  // kept as the click; in viewer 2 it is the other way round.
  if (popupViewerNumber == 1) rightClick = {d->x2, d->y2};
  else leftClick = {d->x1, d->y1};
  showClickCoordinates();
  showClickMarkers();
}

// Does nothing when no move is open, so it can be called at any time. It does not redraw; callers
// such as finishPendingMove do that.
void cControlPointEditor::restoreMovedPoint() {
  if (!controlPointBeingMoved) return;
  auto moved = movedPointAsHeld ? std::move(movedPointAsHeld) : std::move(controlPointBeingMoved);
  // Read before the state is cleared. Position 3 puts the point before the present third one; 0,
  // or a position beyond the count, appends it.
  const std::size_t position = movedPointPosition;
  controlPointBeingMoved.reset();
  movedPointAsHeld.reset();
  movedPointPosition = 0;
  const auto p = project();
  // An image may have been removed during the move; a point that names it would refer to nothing,
  // so it is dropped.
  if (!p->colImageFiles.find(moved->Image1) || !p->colImageFiles.find(moved->image2)) {
    debugOutput("Moved control point dropped: its images left the project");
    return;
  }
  debugOutput("Moved control point put back: " + moved->toStringBrief());
  // Back in its place, so the project lists its points as before the move.
  if (position >= 1 && position <= p->colControlPoints.count()) p->colControlPoints.addBefore(moved, position);
  else p->colControlPoints.add(moved);
}

// Ends an open move from outside: the point returns, the half that was kept as a click is cleared,
// and list and markers are brought up to date.
void cControlPointEditor::finishPendingMove() {
  if (!controlPointBeingMoved) return;
  restoreMovedPoint();
  clearCoordinates();
  listControlPointMarkers();
  showControlPointMarkers();
}

// An open move survives swapping the two viewers, as either order of the pair counts as shown; any
// other pair ends it.
void cControlPointEditor::restoreMovedPointIfPairChanged() {
  if (!controlPointBeingMoved) return;
  const std::string left = displayedName(1), right = displayedName(2);
  const cControlPoint& m = *controlPointBeingMoved;
  const bool shown = (equalsNoCase(m.Image1, left) && equalsNoCase(m.image2, right)) ||
                     (equalsNoCase(m.Image1, right) && equalsNoCase(m.image2, left));
  if (!shown) restoreMovedPoint();
}

void cControlPointEditor::setPopupControlPointMorphToFit(bool flag) {
  if (popupControlPoint) popupControlPoint->useMorphToFit = flag;
}

void cControlPointEditor::setPopupControlPointUseWhenOptimizing(bool flag) {
  if (popupControlPoint) popupControlPoint->useWhenOptimizing = flag;
}

void cControlPointEditor::viewerMenuCommand(int index) {
  // The two zoom commands pass reciprocal factors: with a setting of 0.8, zooming in passes 1.25
  // and zooming out 0.8.
  const float factor = settings().viewerMagnificationFactor;
  switch (index) {
    case viewermenu::NextImages: incrementDisplayedImages(1, 1); break;
    case viewermenu::PreviousImages: incrementDisplayedImages(-1, -1); break;
    case viewermenu::Maximize:
    case viewermenu::Restore: toggleMaximizeImageWindows(); break;
    case viewermenu::ZoomIn: changeViewerMagnification(1.0f / factor); break;
    case viewermenu::ZoomOut: changeViewerMagnification(factor); break;
    case viewermenu::Swap: swapDisplayedImages(); break;
    case viewermenu::Arrange: setSplitterAndScrollBarsIntelligently(); break;
    case viewermenu::ToggleSplitter: toggleViewerOrientation(); break;
    default: break;
  }
}

void cControlPointEditor::maskMenuCommand(int index) {
  int viewer = 0;
  std::int32_t x = 0, y = 0;
  // Viewer and position come from the right click that opened the menu, not from where the pointer
  // is now. A tag that cannot be read ends the command.
  if (!parseViewerMenuTag(viewerMenuTag, viewer, x, y)) return;
  switch (index) {
    case maskmenu::Invert: invertMaskAt(viewer, x, y); break;
    case maskmenu::Delete: deleteMaskAt(viewer, x, y); break;
    case maskmenu::CopyToAll: copyMaskToAllImages(viewer, x, y); break;
    case maskmenu::CopyAllToAll: copyAllMasksToAllImages(viewer); break;
    case maskmenu::LoadToImage: loadMasksFromFile(viewer); break;
    case maskmenu::LoadToAll: loadMasksFromFile(kAllImages); break;
    case maskmenu::Save: saveMasksToFile(viewer); break;
    // Returns rather than breaks, so an unknown command causes no redraw.
    default: return;
  }
  refreshPictures();
  showControlPointMarkers();
}

// ---- The list ------------------------------------------------------------------------------------------------

bool cControlPointEditor::removeListedControlPoint(std::int32_t id) {
  std::shared_ptr<cFileData> left, right;
  if (!getDisplayedImages(left, right)) return false;
  for (const ControlPointRow& row : listRows_) {
    if (row.pointId != id) continue;
    // The point is rebuilt from its row and matched in the project by the pair's names and the
    // positions.
    removeControlPoint(controlPointOfRow(row, left->name, right->name));
    // Removing a point lists the rows anew, so the loop must not go on over the old ones.
    break;
  }
  return true;
}

void cControlPointEditor::removeSelectedListControlPoint() {
  try {
    if (listRows_.empty()) return;
    const std::int32_t id = view_.selectedRowPointId();
    // An id of 0 means that no row is selected.
    if (id == 0) return;
    removeListedControlPoint(id);
  } catch (const std::exception& ex) {
    debugOutput("Remove control point error: " + toVbError(ex).description());
  }
}

void cControlPointEditor::removeControlPointByListViewSelection() {
  try {
    const int position = view_.selectedRowPosition();
    if (position < 0 || listRows_.empty()) return;
    if (!removeListedControlPoint(view_.rowPointIdAt(position))) return;
    // Selects the row above the removed one: after position 5 comes 4, after the first row the new
    // first. The size is tested after the removal, as the list may now be empty.
    const int next = position > 0 ? position - 1 : 0;
    if (next < static_cast<int>(listRows_.size())) view_.selectRowAt(next);
  } catch (const std::exception& ex) {
    debugOutput("Error in removeControlPointByListViewSelection: " + std::to_string(toVbError(ex).number()));
  }
}

void cControlPointEditor::thinDisplayedPair(bool byGeography) {
  const auto p = project();
  const std::int16_t keep = settings().thinCount;
  if (byGeography) p->thinImagePairByGeography(leftImageIndex, rightImageIndex, keep, -1);
  else p->thinImagePairByOptimizedDistance(leftImageIndex, rightImageIndex, keep);
  // Shows the tab again, since thinning changes the pair's points without redrawing anything
  // itself.
  view_.showActiveTab();
}

// ---- Selection boxes --------------------------------------------------------------------------------------

void cControlPointEditor::hideSelectionBoxes() {
  selectionBoxes = {};
  showDragOverlays();
}

bool cControlPointEditor::isSelectionBoxVisible(int viewer) const {
  return (viewer == 1 || viewer == 2) && selectionBoxes[static_cast<std::size_t>(viewer - 1)].has_value();
}

// The rectangle is in viewer pixels, as it was dragged; without a box it is a default cRect.
// selectionBoxAction converts it to the stored grid.
cRect cControlPointEditor::getSelectionBoxRect(int viewer) const {
  cRect r;
  if (!isSelectionBoxVisible(viewer)) return r;
  const ViewerLine& box = *selectionBoxes[static_cast<std::size_t>(viewer - 1)];
  r.init2(box.from.x, box.from.y, box.to.x, box.to.y);
  return r;
}

// Searches the listed rows, whose positions are in the stored grid, so the rectangle must be in
// that grid as well. The results hold just names and positions, enough to remove the matching
// points. After an exception, the points found so far are returned.
CPCollection cControlPointEditor::createCPsMatchingCPsInsideBox(int viewer, const cRect& r) {
  CPCollection found;
  try {
    std::shared_ptr<cFileData> left, right;
    if (!getDisplayedImages(left, right)) return found;
    for (const ControlPointRow& row : listRows_) {
      const cControlPoint cp = controlPointOfRow(row, left->name, right->name);
      // Viewer 1 tests the first half of each point and viewer 2 the second; any other number
      // finds nothing.
      const bool inside = viewer == 1 ? insideBox(r, cp.x1, cp.y1) : viewer == 2 && insideBox(r, cp.x2, cp.y2);
      if (inside) found.add(cp.clone());
    }
  } catch (const std::exception& ex) {
    debugOutput("createCPsMatchingCPsInsideBox error: " + toVbError(ex).description());
  }
  return found;
}

void cControlPointEditor::removeControlPointsInsideBox(int viewer, const cRect& r) {
  const auto p = project();
  // The matches are collected in full before the first is removed. Triangles, pictures and list
  // follow once at the end, not for each point as removeControlPoint would do.
  for (const auto& cp : createCPsMatchingCPsInsideBox(viewer, r)) p->removeControlPointMatching(*cp);
  p->removeOrphanedTriangles();
  refreshPictures();
  listControlPointMarkers();
  showControlPointMarkers();
  clearCoordinates();
}

// Acts on a finished selection box. With Shift, the boxes of both viewers go to the control point
// finder; without it, the points inside this viewer's box are removed.
void cControlPointEditor::selectionBoxAction(int viewer) {
  std::shared_ptr<cFileData> left, right;
  if (!getDisplayedImages(left, right)) {
    hideSelectionBoxes();
    return;
  }
  const float m = getViewerMagnification();
  cRect boxes[2];
  const cFileData* images[2] = {left.get(), right.get()};
  for (int n = 0; n < 2; ++n) {
    boxes[n] = getSelectionBoxRect(n + 1);
    // From viewer pixels to full-size ones: at magnification 0.5 an edge at 100 moves to 200. The
    // orientation is undone afterwards, because the image's width and height are full-size too.
    boxes[n].resize(1.0 / m);
    unrotateRectByOrientation(boxes[n], images[n]->orientation, static_cast<float>(images[n]->width),
                              static_cast<float>(images[n]->height));
  }
  if (isShiftKeyDown()) {
    if (!isSelectionBoxVisible(1) || !isSelectionBoxVisible(2)) return;  // waits for the second box
    // The finder is a callable that may be unset; the boxes are hidden in either case.
    if (controlPointFinder) controlPointFinder(&boxes[0], &boxes[1]);
    else debugOutput("No control point finder to run on the boxes");
    hideSelectionBoxes();
    return;
  }
  removeControlPointsInsideBox(viewer, boxes[viewer - 1]);
  hideSelectionBoxes();
}

}  // namespace corv::desk
