// What the preview viewer draws over a view and shows in its status bar,
// and the direction of a canvas point.
#include "desk/preview/cPreviewSession.h"

#include <cmath>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/panogeometry.h"
#include "desk/services/cSettings.h"
#include "desk/services/mathroutines.h"
#include "desk/preview/sessionsupport.h"

namespace corv::desk {

using namespace previewsupport;

// Works on a clone, so the view's yaw, pitch and roll never reach project_. The control point and
// outline overlays each take a fresh copy, which keeps them in step with the angles at the moment
// of drawing.
std::shared_ptr<cPTObject> cPreviewSession::rotatedCopy() const {
  std::shared_ptr<cPTObject> copy = project_->clone();
  copy->numericalTransform(yaw(), pitch(), roll());
  return copy;
}

// ---- Overlays ------------------------------------------------------------------------------------------------

DisplayList PreviewScreen::lineControls() const {
  // Built anew from the current markers on each call, so a changed marker shows at the next
  // repaint without rebuilding the stored overlays. The order is centre lines, field-of-view
  // frame, line marker, then the four-part or longer box marker, whose segments alone are dashed
  // and inverted.
  DisplayList out;
  if (centreLinesVisible) {
    out.add(segmentLine(blueLine, RgbColor{0, 0, 255}, 3));
    out.add(segmentLine(redLine, RgbColor{255, 0, 0}, 3));
  }
  if (fovFrame)
    for (const Segment& line : *fovFrame) out.add(segmentLine(line, RgbColor{255, 255, 0}, 2));
  if (lineMarker) out.add(segmentLine(*lineMarker, RgbColor{255, 255, 255}, 2));
  if (boxMarker) {
    for (const Segment& line : *boxMarker) {
      DlLine dashed = segmentLine(line, RgbColor{255, 255, 255}, 1);
      dashed.invert = true;
      dashed.dashed = true;
      out.add(dashed);
    }
  }
  return out;
}

void cPreviewSession::drawCentreLines() {
  const int W = canvas_.width(), H = canvas_.height();
  // A centre coordinate of zero or less counts as unset and falls back to the middle of the
  // canvas: 800 pixels wide gives 400. Each axis is tested separately, and the value is kept for
  // later calls.
  if (cx_ <= 0) cx_ = vbCLng(W / 2.0);
  if (cy_ <= 0) cy_ = vbCLng(H / 2.0);
  previewCentreLines(cx_, cy_, W, H, gridRoll_, screen.blueLine, screen.redLine);
  screen.centreLinesVisible = true;
  app().eventPump().pump();
  // The modifiers are read after the pending events have run. Holding Alt, Ctrl and Shift together
  // hides the lines again; two of the three are not enough.
  const KeyModifiers keys = app().keyState().modifiers();
  if (keys.alt && keys.ctrl && keys.shift) screen.centreLinesVisible = false;
}

void cPreviewSession::drawFovFrame() {
  // Cleared before the history test, so a session without a rendered view shows no frame left from
  // an earlier one.
  screen.fovFrame.reset();
  if (history_.empty()) return;
  screen.fovFrame = fieldOfViewFrame(boxNumber(screen.fovText[0]), boxNumber(screen.fovText[1]), projection(), fov(),
                                     panoWidth(), panoHeight());
}

// Collects grid, control points and outlines in a local list and moves it into the screen only
// when complete. The grid and control point steps pump events, so a repaint in between still finds
// the previous overlays whole. An exception from the grid is logged and leaves its part empty,
// while the other overlays are still drawn.
void cPreviewSession::drawOverlays() {
  drawCentreLines();
  DisplayList list;
  if (screen.showGrid && !history_.empty()) {
    try {
      const cSettings& s = settings();
      const std::array<std::int32_t, 4> quadrants{s.projectionHybridQuadrant1, s.projectionHybridQuadrant2,
                                                  s.projectionHybridQuadrant3, s.projectionHybridQuadrant4};
      list = yawPitchGrid(projection(), fov(), history_.back().vfov, canvas_.width(), canvas_.height(), quadrants,
                          [] { app().eventPump().pump(); });
    } catch (const std::exception& e) {
      debugOutput(std::string("Yaw/pitch grid error: ") + e.what());
    }
  }
  const DisplayList points = controlPointOverlay();
  list.items.insert(list.items.end(), points.items.begin(), points.items.end());
  const DisplayList outlines = imageOutlines(true, true);
  list.items.insert(list.items.end(), outlines.items.begin(), outlines.items.end());
  screen.overlays = std::move(list);
  drawFovFrame();
  window_.refresh();
}

// Carries an image pixel to the canvas through the current projection and field of view. The
// project passed in must already hold the view's rotation, as rotatedCopy() provides, because no
// angles are passed here. A nonzero result from remapCoord means no position: the method returns
// false and leaves cx and cy as they were.
bool cPreviewSession::mapToCanvas(const cPTObject& rotated, const cFileData& image, int x, int y, int& cx,
                                  int& cy) const {
  std::int32_t outX = 0, outY = 0;
  const std::int32_t result =
      remapCoord(x, y, panoImageValues(image), cPanoConstantConverter::projectionFormatForLensType(rotated.LENS_TYPE),
                 projection(), fov(), panoWidth(), panoHeight(), false, outX, outY);
  if (result != 0) return false;
  cx = outX;
  cy = outY;
  return true;
}

DisplayList cPreviewSession::controlPointOverlay() {
  DisplayList out;
  if (!screen.showControlPoints || history_.empty()) {
    debugOutput("drawControlPoints: disabled");
    return out;
  }
  // The loop below pumps events, and a handler may ask for the overlays again. The flag turns such
  // a nested call away with an empty list, so it cannot clear hits_ while the outer call is
  // filling it.
  if (drawingControlPoints_) {
    debugOutput("drawControlPoints: synchro-locked, exiting");
    return out;
  }
  drawingControlPoints_ = true;
  int counter = 0;
  try {
    hits_.clear();
    std::shared_ptr<cPTObject> copy = rotatedCopy();
    // Read once before the loop, so a key pressed or released while events are pumped cannot split
    // one drawing between two filters.
    const KeyModifiers keys = app().keyState().modifiers();
    for (const auto& point : copy->colControlPoints) {
      ++counter;
      std::shared_ptr<cFileData> first, second;
      // A point whose image name cannot be resolved is left out, and the remaining points are
      // still handled.
      try {
        first = copy->fileDataForFilename(point->Image1);
        second = copy->fileDataForFilename(point->image2);
      } catch (const VbError&) {
        continue;
      }
      int x = 0, y = 0;
      const bool mapped = mapToCanvas(*copy, *first, point->x1, point->y1, x, y);
      // Entered before the Shift and Alt filter below, so a point hidden by a key can still be
      // found by updateStatusPanels().
      if (mapped) hits_.add(point, x, y);
      if (!mapped) continue;
      RgbColor colour = controlPointColour(point->optimizerDistance);
      // A nonzero alignment code marks a line control point: both ends are drawn and joined, and
      // both can be hit. Codes 1 and 2 replace the distance colour with the vertical or horizontal
      // line colour; other codes keep it.
      if (point->alignmentCode != 0) {
        int x2 = 0, y2 = 0;
        if (mapToCanvas(*copy, *second, point->x2, point->y2, x2, y2)) {
          std::shared_ptr<cControlPoint> end = point->clone();
          hits_.add(end, x2, y2);
          if (point->alignmentCode == 1) colour = kVerticalLineColour;
          else if (point->alignmentCode == 2) colour = kHorizontalLineColour;
          out.add(drawCircle(x, y, 2, colour, 4));
          out.add(drawCircle(x2, y2, 2, colour, 4));
          out.add(drawLine(x, y, x2, y2, colour, 2));
        }
      } else {
        const bool stacked = first->stackID > 0 && first->stackID == second->stackID;
        // With neither key all points pass, Shift keeps those whose two images share a positive
        // stack ID, and Alt keeps the rest. Both keys together let all pass again.
        const bool shown = (!keys.shift && !keys.alt) || (keys.shift && stacked) || (keys.alt && !stacked);
        if (shown && stacked) out.add(drawBox(x - 1, y - 1, x + 1, y + 1, colour, 4));
        else if (shown) out.add(drawCircle(x, y, 2, colour, 4));
      }
      if (counter % 30 == 0) app().eventPump().pump();
    }
  } catch (const std::exception& e) {
    const VbError error = toVbError(e);
    message("drawControlPoints error: " + std::to_string(error.number()) + ", " + error.description() +
                " (ctr=" + std::to_string(counter) + ")",
            vb::OKOnly);
  }
  // Reached after a caught exception too; if the flag stayed set, later calls would return no
  // points.
  drawingControlPoints_ = false;
  return out;
}

DisplayList cPreviewSession::imageOutlines(bool outlines, bool numbers) {
  DisplayList out;
  if (!screen.showImageBorders) {
    debugOutput("DrawImageOutlinesAndNumbers = disabled via GUI");
    return out;
  }
  try {
    std::shared_ptr<cPTObject> copy = rotatedCopy();
    if (outlines) {
      int n = 0;
      for (const auto& image : copy->colImageFiles) {
        const RgbColor colour = imageColour(++n);
        const int w = image->width, h = image->height;
        // One edge: eleven samples, the last one on the image's last pixel.
        const auto edge = [&](auto&& sampleAt) {
          bool started = false;
          int px = 0, py = 0;
          for (int k = 0; k <= 10; ++k) {
            int ix = 0, iy = 0;
            sampleAt(k, ix, iy);
            int x = 0, y = 0;
            if (!mapToCanvas(*copy, *image, ix, iy, x, y)) continue;
            // Joins the last sample that mapped to this one. Samples without a canvas position are
            // skipped, so a line may span the gap they leave, and an edge with fewer than two
            // mapped samples draws nothing.
            if (started) out.add(drawLine(px, py, x, y, colour, 2));
            px = x;
            py = y;
            started = true;
          }
        };
        // For a length of 4000 the samples fall at 0, 400, 800 and so on to 3600, then 3999.
        const auto along = [](int k, int length) { return k == 10 ? length - 1 : k * length / 10; };
        for (const int ex : {0, w}) edge([&](int k, int& x, int& y) { x = ex, y = along(k, h); });
        for (const int ey : {0, h}) edge([&](int k, int& x, int& y) { x = along(k, w), y = ey; });
      }
    }
    if (numbers) {
      int n = 0;
      for (const auto& image : copy->colImageFiles) {
        // Counted before the mapping test, so an image without a visible corner still uses up its
        // number and the others keep the colours of their outlines.
        ++n;
        int x = 0, y = 0;
        if (!mapToCanvas(*copy, *image, 0, 0, x, y)) continue;
        const bool camera = image->usesCameraParams();
        const RgbColor amber{255, 200, 0}, white{255, 255, 255};
        if (camera) {
          DlRect mark = drawBox(vbCLng(x - 9.75), vbCLng(y - 9.75), vbCLng(x + 9.75), vbCLng(y + 9.75), amber, 1);
          mark.fill = imageColour(n);
          out.add(mark);
        } else {
          DlCircle mark = drawCircle(x, y, 13, white, 1);
          mark.fill = imageColour(n);
          out.add(mark);
        }
        // Longer numbers get smaller type and their own shift to sit inside the mark. For a mark
        // at (100, 100), 7 is placed at (96, 92), 42 at (93, 94) and 120 at (92, 97).
        const int size = n <= 9 ? 10 : n <= 99 ? 8 : 5;
        const int offset = n <= 9 ? 6 : n <= 99 ? 1 : -3;
        out.add(DlText{{x - size + offset, y - size + 2}, std::to_string(n), camera ? amber : white, size, true});
      }
    }
  } catch (const std::exception& e) {
    const VbError error = toVbError(e);
    debugOutput("drawImageOutlines error " + std::to_string(error.number()));
  }
  return out;
}

void cPreviewSession::updateStatusPanels(int x, int y) {
  screen.panelXY = xyPanelText(x, y);
  float yawValue = 0, pitchValue = 0;
  const bool defined = getYawPitchForScreenXY(static_cast<float>(x), static_cast<float>(y), yawValue, pitchValue) == 0;
  screen.panelYPR = yprPanelText(defined, yawValue, pitchValue);
  if (screen.showControlPoints) {
    // hits_ holds canvas positions from the last controlPointOverlay() run, so the panel matches
    // what was last laid out.
    const std::shared_ptr<cControlPoint> point = hits_.find(x, y);
    if (!point) {
      screen.panelSize.clear();
    } else {
      std::int32_t i = 0, j = 0;
      const cPTObject& main = mainProject_ ? *mainProject_ : *project_;
      try {
        main.getImageIndicesForCP(*point, i, j);
      } catch (const VbError&) {
        // Zeroes both indices, so a failed lookup cannot leave one of them half set.
        i = j = 0;
      }
      screen.panelSize = controlPointPanelText(i, j, point->optimizerDistance, point->alignmentCode);
    }
  } else {
    screen.panelSize = sizePanelText(canvas_.width(), canvas_.height());
  }
}

// ---- Directions of canvas points ----------------------------------------------------------------------

std::int32_t cPreviewSession::getYawPitchForScreenXY(float x, float y, float& yawOut, float& pitchOut) {
  // Both early exits return 0, the same value as success, without writing the outputs. Callers
  // must initialise them, as updateStatusPanels() does with zeros.
  if (history_.empty()) return 0;
  // Offsets run from the canvas centre, right and up positive, while y grows downwards. On an 800
  // by 400 canvas, point (600, 100) gives dx 200 and dy 100.
  const float dx = x - canvas_.width() / 2.0f, dy = canvas_.height() / 2.0f - y;
  mapper_.setProjection(projection());
  const float F = fov();
  if (F == 0) return 0;
  return mapper_.pixelsToYawPitch(dx, dy, canvas_.width(), F, yawOut, pitchOut);
}

}  // namespace corv::desk
