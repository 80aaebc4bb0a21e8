// Micro-positioning: the right half of a control point refined by image
// intensity, one point, a pair or the whole project, with one step of undo
// per point. The checker reads the full-size cached pictures, so positions and
// shifts are full-size picture pixels at every viewer magnification.
#include "desk/cpeditor/cpeditor.h"
#include "desk/project/cAlignmentChecker.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"

#include <algorithm>
#include <vector>

namespace corv::desk {

namespace {

constexpr int kVisibilityPollMs = 50;
// With a poll each 50 ms, one attempt looks at most 40 times before the user is asked.
constexpr int kVisibilityWaitMs = 2000;

// Points on a straight line (codes 3 and up) are never refined, and those with code 1 or 2 only
// when the setting allows it. suggestControlPointShift applies the same rule.
bool refinable(const cControlPoint& cp) {
  if (cp.alignmentCode >= 3) return false;
  if ((cp.alignmentCode == 1 || cp.alignmentCode == 2) && !settings().microPositionT1T2ControlPoints) return false;
  return true;
}

std::string cannotMicropositionText() {
  return std::string("Error: Could not microposition control point") + "\r\n\r\n" +
         "The control point must be completely visible on the screen and far enough away " +
         "from the edge of the image in order to allow for analysis of a region around it " +
         "in order to be micropositioned." + "\r\n\r\n" + "Do you want to try again?";
}

}  // namespace

// Expects the point in display orientation. Both halves must have their whole search square in
// view; an image in neither viewer, or an exception on the way, counts as not visible.
bool cControlPointEditor::isSearchAreaVisible(const cControlPoint& d) {
  try {
    const std::int32_t r = cAlignmentChecker().searchRadius();
    const float m = getViewerMagnification();
    const int v1 = viewerOfImage(d.Image1), v2 = viewerOfImage(d.image2);
    if (v1 == 0 || v2 == 0) return false;
    const PointI halves[2] = {{d.x1, d.y1}, {d.x2, d.y2}};
    const int viewers[2] = {v1, v2};
    for (int k = 0; k < 2; ++k) {
      const int v = viewers[k];
      const ViewerBars& b = bars[static_cast<std::size_t>(v - 1)];
      if (!searchSquareVisible(halves[k], r, m, viewerSize(v), view_.containerSize(v), b.h.value, b.v.value))
        return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Works on a copy in display orientation, since the pictures are held that way. It first brings
// both halves into view, then lets the checker find the shift, and writes only the right half back
// to the stored point. False means that the user gave up or an orientation could not be applied.
bool cControlPointEditor::refineRightHalf(cControlPoint& cp) {
  const auto d = cp.applyOrientation(false);
  if (!d) return false;
  const int v1 = viewerOfImage(d->Image1), v2 = viewerOfImage(d->image2);
  for (;;) {
    if (isSearchAreaVisible(*d)) break;
    // Scrolling takes the stored point, the visibility test its displayed copy d.
    snapViewersToControlPoint(cp);
    hideFloatingCloseUp();
    bool visible = false;
    for (int waited = 0; waited < kVisibilityWaitMs && !visible; waited += kVisibilityPollMs) {
      // Pending events are handled between the polls, so that the scrolling just asked for can
      // take effect before the next look.
      view_.processEvents(1);
      app().clock().sleepMilliseconds(kVisibilityPollMs);
      visible = isSearchAreaVisible(*d);
    }
    if (visible) break;
    view_.bringToFront();
    if (app().dialogs().messageBox(cannotMicropositionText(), vb::YesNo | vb::Question, kProgramTitle) != vb::Yes)
      return false;
    view_.bringToFront();
  }
  cAlignmentChecker checker;
  // The pictures are given in the order of the point's halves, not of the viewers: a point whose
  // first image is on the right passes the right picture first.
  checker.setSrcPicture(intensityOf(picture(v1)), intensityOf(picture(v2)));
  checker.autoAlignCPPosition(d->x1, d->y1, d->x2, d->y2);
  d->x2 += checker.x_shift();
  d->y2 += checker.y_shift();
  // The shift was found in display orientation, so the moved point is turned back before its right
  // half is stored.
  const auto back = d->applyOrientation(true);
  if (!back) return false;
  cp.updateX2Y2(back->x2, back->y2);
  return true;
}

bool cControlPointEditor::micropositionControlPoint(cControlPoint& cp, bool redraw) {
  // A point that may not be refined counts as success; otherwise a single line point would abort
  // the run over its whole pair.
  if (!refinable(cp)) return true;
  refreshPictures();
  bool result = false;
  // A second call on the same point takes the first one back. The result then stays false, which
  // micropositionImagePair never sees because it passes over such points beforehand.
  if (cp.hasBeenMicroPositioned()) {
    cp.restorePreviousX2Y2();
  } else {
    result = refineRightHalf(cp);
  }
  if (redraw) {
    listControlPointMarkers();
    showControlPointMarkers();
  }
  return result;
}

bool cControlPointEditor::micropositionImagePair(std::int32_t index1, std::int32_t index2) {
  cHourGlass hourGlass;
  bool result = false;
  try {
    bool changed = false;
    if (leftImageIndex != index1) leftImageIndex = static_cast<std::int16_t>(index1), changed = true;
    if (rightImageIndex != index2) rightImageIndex = static_cast<std::int16_t>(index2), changed = true;
    // The viewers are set up again only when an image changed or the tab was not in front; the
    // events and the short pause give them time to show the pair before it is searched.
    if (changed || !view_.tabActive()) {
      debugOutput("activating viewers: " + std::to_string(index1) + ":" + std::to_string(index2));
      if (view_.tabActive()) view_.showActiveTab();
      else view_.activateTab();
      view_.processEvents(7);
      app().clock().sleepMilliseconds(100);
    }
    const auto points = project()->getControlPointsForImageIndexes(index1, index2);
    // A pair without points is a success, so the run over the whole project goes on to the next
    // pair.
    result = true;
    if (points) {
      const std::size_t n = points->count();
      for (std::size_t i = 1; i <= n; ++i) {
        const auto& cp = points->item(i);
        if (!cp || cp->hasBeenMicroPositioned()) continue;
        // Markers and list are redrawn for the last point only, which spares a redraw per point.
        // When that point is skipped, the calls at the end of the method still do it.
        if (!micropositionControlPoint(*cp, i == n)) {
          app().dialogs().messageBox("Microposition failed...aborting", vb::OKOnly, kProgramTitle);
          result = false;
          break;
        }
      }
    }
  } catch (const std::exception& ex) {
    debugOutput("micropositionImagePair: " + toVbError(ex).description());
    result = false;
  }
  listControlPointMarkers();
  showControlPointMarkers();
  return result;
}

void cControlPointEditor::micropositionDisplayedPair() { micropositionImagePair(leftImageIndex, rightImageIndex); }

void cControlPointEditor::micropositionLastControlPoint() {
  try {
    const auto p = project();
    if (p->colControlPoints.empty()) return;
    // New points are appended and the collection counts from 1, so the item at count() is the last
    // one.
    const auto cp = p->colControlPoints.item(p->colControlPoints.count());
    if (!cp) return;
    const std::int32_t i1 = p->indexForFilename(cp->Image1, false);
    const std::int32_t i2 = p->indexForFilename(cp->image2, false);
    auto displayed = [this](std::int32_t i) { return i == leftImageIndex || i == rightImageIndex; };
    // The two images may be shown in either order.
    if (displayed(i1) && displayed(i2)) micropositionControlPoint(*cp, true);
  } catch (const std::exception&) {
    // the newest-point command ignores its errors
  }
}

void cControlPointEditor::micropositionAllControlPoints() {
  const auto p = project();
  // With the lower name always on the left, a pair has a single spelling and its points can be
  // recognised as one group below.
  p->setLowerImageNameAsLeftForAllCPs();
  std::vector<std::shared_ptr<cControlPoint>> sorted(p->colControlPoints.begin(), p->colControlPoints.end());
  // Only the first name is compared, and points with equal first names keep their order. A pair
  // can therefore come up again after another one; the points already refined are then skipped.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->Image1 < b->Image1; });
  CPCollection reordered;
  for (const auto& cp : sorted) reordered.add(cp);
  // The new order stays in the project after the command.
  p->colControlPoints = reordered;
  std::string lastPair;
  for (const auto& cp : sorted) {
    const std::string pair = cp->Image1 + "\n" + cp->image2;
    if (pair == lastPair) continue;
    lastPair = pair;
    // The first pair that fails or is given up ends the whole run.
    if (!micropositionImagePair(p->indexForFilename(cp->Image1, false), p->indexForFilename(cp->image2, false))) break;
  }
}

bool cControlPointEditor::micropositionPopupControlPoint() {
  if (!popupControlPoint) return false;
  try {
    return micropositionControlPoint(*popupControlPoint, true);
  } catch (const std::exception& ex) {
    debugOutput("micropositionPopupControlPoint: " + toVbError(ex).description());
    return false;
  }
}

}  // namespace corv::desk
