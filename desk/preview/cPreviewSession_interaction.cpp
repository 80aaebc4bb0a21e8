// The preview viewer's buttons, keys and mouse: turning the view, Undo, the
// field-of-view boxes, the automatic adjustments, clicks and drags on the
// canvas, control points picked, deleted and added from lines.
#include "desk/preview/cPreviewSession.h"

#include <cmath>

#include "desk/preview/sessionsupport.h"
#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cImageMath.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/comboitems.h"
#include "desk/project/lensoperations.h"
#include "desk/project/panogeometry.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"

namespace corv::desk {

using namespace previewsupport;

// ---- Turning and the history ---------------------------------------------------------------------------

void cPreviewSession::turnView(double yawChange, double pitchChange, double rollChange, int mode) {
  if (!composite_ || busy_) return;
  // The new view is drawn with the fields of view the boxes show.
  if (!takeFovBoxes()) return;
  // The gate is taken only once the boxes have passed, so a refused field of view leaves the
  // composite's angles as they were. From here on, a turn, Undo or click that the pump delivers
  // finds busy_ set and returns.
  Busy busy(*this);
  if (mode == 0) composite_->transformAngles(yawChange, pitchChange, rollChange);
  else composite_->TransformAnglesInverse(yawChange, pitchChange, rollChange);
  app().eventPump().pump();
  reproject(false);
}

// Steps back by remaking the previous view from its recorded values, not by reversing the last
// turn. With 3 entries the first pop leaves 2, a successful reproject makes 3 and the last pop
// leaves 2 again, so a further Undo returns at once. Deleted or added control points are not
// brought back or removed.
void cPreviewSession::undo() {
  if (busy_ || history_.size() < 3) return;
  Busy busy(*this);
  history_.pop_back();
  const cPreviewInfo E = history_.back();
  screen.fovText = {numberText(E.fov), numberText(E.vfov)};
  selectProjection(E.projection);
  displayScale_ = 1.0f;
  canvas_.resize(boundedCanvasSide(E.width), boundedCanvasSide(E.height));
  // The recorded angles are assigned outright, so rounding from earlier turns does not build up.
  // They must be in place before reproject draws from the composite.
  composite_->yaw = E.yaw;
  composite_->pitch = E.pitch;
  composite_->roll = E.roll;
  cx_ = cy_ = -1;
  gridRoll_ = 0;
  const std::size_t before = history_.size();
  reproject(false);
  // The restored view replaces its own entry; when it could not be made, the
  // entry stays so that the history still describes what can be restored.
  if (history_.size() > before) history_.pop_back();
}

void cPreviewSession::redrawClicked() {
  // The boxes hold a turn still to be made: it is made once, and the boxes
  // then read 0, so a second Re-Draw does not turn the panorama again.
  double yawChange = 0, pitchChange = 0, rollChange = 0;
  // Both sets of boxes are checked before the turn boxes are cleared, so a refused field of view
  // keeps the turn the user typed. A turn of 0, 0, 0 still goes through and redraws the view with
  // the current boxes.
  if (composite_ && !busy_ && takeTurnBoxes(yawChange, pitchChange, rollChange) && takeFovBoxes()) {
    screen.yprText = {"0", "0", "0"};
    turnView(yawChange, pitchChange, rollChange, 0);
  }
  if (!history_.empty()) updateStatusPanels(canvas_.width() / 2, canvas_.height() / 2);
  window_.refresh();
}

bool cPreviewSession::takeTurnBoxes(double& yaw, double& pitch, double& roll) {
  static const char* const names[3] = {"The yaw to turn the panorama by", "The pitch to turn the panorama by",
                                       "The roll to turn the panorama by"};
  double values[3] = {};
  // Stops at the first bad box, so one message appears at a time and later boxes keep their text.
  for (std::size_t i = 0; i < 3; ++i) {
    std::string& box = screen.yprText[i];
    if (const std::string refusal = numberFieldRefusal(names[i], box); !refusal.empty()) {
      message(refusal, vb::Exclamation);
      box = "0";
      window_.refresh();
      return false;
    }
    values[i] = boxNumber(box);
  }
  // Written only after all three boxes passed; on a refusal the caller's variables keep their
  // values.
  yaw = values[0];
  pitch = values[1];
  roll = values[2];
  return true;
}

bool cPreviewSession::takeFovBoxes() {
  static const char* const names[2] = {"The horizontal field of view", "The vertical field of view"};
  for (std::size_t i = 0; i < 2; ++i) {
    std::string& box = screen.fovText[i];
    // The placeholder counts as acceptable, so true does not promise that the box holds a number.
    if (box == "--") continue;
    if (const std::string refusal = positiveNumberRefusal(names[i], "degrees", box); !refusal.empty()) {
      message(refusal, vb::Exclamation);
      box = history_.empty() ? std::string("--") : numberText(i == 0 ? history_.back().fov : history_.back().vfov);
      drawFovFrame();
      window_.refresh();
      return false;
    }
  }
  return true;
}

// Changes only the box and the frame drawn from it; the view itself is remade by a later redraw or
// turn. The index holds box and direction: 0 and 1 lower and raise the horizontal value, 2 and 3
// the vertical one.
void cPreviewSession::fovButtonClicked(int index) {
  if (busy_ || index < 0 || index > 3) return;
  if (!takeFovBoxes()) return;
  const KeyModifiers keys = app().keyState().modifiers();
  // Shift wins when both keys are held.
  const float step = keys.shift ? 5.0f : keys.ctrl ? 0.1f : 1.0f;
  std::string& box = screen.fovText[static_cast<std::size_t>(index / 2)];
  float value = boxNumber(box) + ((index % 2) ? step : -step);
  // A field of view must stay above 0, so a step that reaches or passes it gives 1: 4 with Shift
  // held comes to -1 and the box reads 1.
  box = value <= 0 ? std::string("1") : numberText(value);
  drawFovFrame();
  window_.refresh();
}

void cPreviewSession::fovBoxLeft() {
  drawFovFrame();
  window_.refresh();
}

void cPreviewSession::keyPressed(char key) {
  try {
    const bool shift = app().keyState().modifiers().shift;
    // Steps one box by a degree, down with Shift, then redraws through a turn of zero. There is no
    // floor as with the buttons: Shift at 1 writes 0, which the check in turnView refuses, putting
    // the view's value back.
    const auto fovKey = [&](std::size_t box) {
      if (!composite_ || busy_ || !takeFovBoxes()) return;
      const float value = boxNumber(screen.fovText[box]) + (shift ? -1.0f : 1.0f);
      screen.fovText[box] = numberText(value);
      turnView(0, 0, 0, 0);
    };
    switch (key) {
      case 27: closeViewer(previewexit::Cancel); break;
      case 'A': case 'a': turnView(0, 0, -1, 0); break;
      case 'C': case 'c': turnView(0, 0, 1, 0); break;
      case 'D': case 'd': turnView(0, -1, 0, 0); break;
      case 'U': case 'u': turnView(0, 1, 0, 0); break;
      case 'L': case 'l': turnView(-1, 0, 0, 0); break;
      case 'R': case 'r': turnView(1, 0, 0, 0); break;
      case 'H': case 'h': fovKey(0); break;
      case 'V': case 'v': fovKey(1); break;
      case 'P': case 'p': closeViewer(previewexit::Photometric); break;
      default: break;
    }
  } catch (const std::exception& e) {
    // A standard exception from any key action ends here as a debug line and does not reach the
    // window's event code.
    const VbError error = toVbError(e);
    debugOutput("Error in frmPreviewViewer.KeyPress: " + std::to_string(error.number()) +
                ", key=" + std::to_string(static_cast<int>(key)));
  }
}

void cPreviewSession::displayBoxesChanged() {
  // While an operation runs only the window is refreshed; the boxes' new state stays in screen for
  // the next time a view is shown.
  if (history_.empty() || busy_) {
    window_.refresh();
    return;
  }
  showCurrentView();
}

void cPreviewSession::showCurrentView() {
  if (history_.empty()) return;
  // A copy, so the file name passed on stays valid even if history_ changes while the image is
  // being shown.
  const cPreviewInfo last = history_.back();
  showImageFileInViewer(last.filename, last.width, last.height);
  window_.refresh();
}

// Only records the choice and its highlight; no view is made here.
void cPreviewSession::projectionSelected(std::int32_t code) {
  screen.selectedProjection = code;
  screen.configureHighlighted = isConfigurableProjection(code);
  window_.refresh();
}

void cPreviewSession::applyRedraw() { reprojectPreviewImage(false); }

// Selects the projection in the list; one the list does not offer selects its first entry.
void cPreviewSession::selectProjection(std::int32_t code) {
  const int index = selectComboItemByData(projections_, code, -1);
  // The lookup can hand back an entry other than the one asked for, so its code is compared as
  // well. The code selected is then that entry's own, or 0 when there is no entry at all.
  if (index < 0 || projections_[static_cast<std::size_t>(index)].code != code) {
    debugOutput("Error setting projection " + std::to_string(code) + " on GUI: 5, not in the list");
    code = index < 0 ? 0 : projections_[static_cast<std::size_t>(index)].code;
  }
  screen.selectedProjection = code;
  screen.configureHighlighted = isConfigurableProjection(code);
}

// ---- Automatic adjustments -------------------------------------------------------------------------------

void cPreviewSession::correctYaw() {
  if (!composite_ || busy_) return;
  // Measured on a copy that carries the view's rotation, so the result is a change relative to
  // what is shown, and project_ keeps its own angles. The other two corrections work the same way.
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  const float change = copy->equalizeParams(0);
  // A change this small would cost a reprojection and add a history entry without a visible
  // difference.
  if (std::fabs(change) <= 1e-5f) return;
  turnView(change, 0, 0, 0);
}

void cPreviewSession::correctPitch() {
  if (!composite_ || busy_) return;
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  std::int16_t vertical = 0, horizontal = 0;
  copy->getLineCPCount(vertical, horizontal);
  // The question comes only from two vertical lines upwards; with one or none the horizon is
  // levelled straight away.
  if (vertical > 1) {
    const int answer = app().dialogs().messageBox(
        "This project has vertical line control points.  Optimizing "
        "the project should produce a more accurate value for the "
        "horizon than this command.  Do you want to continue anyway?",
        vb::YesNo, "");
    if (answer != vb::Yes) return;
  }
  float change = 0;
  // A nonzero return means no usable value, so change is looked at only after a 0.
  if (copy->levelHorizon(change) != 0 || change == 0) return;
  turnView(0, change, 0, 0);
}

void cPreviewSession::correctRoll() {
  if (!composite_ || busy_) return;
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  const float best = cRollCalculator().getBestRotation(*copy, false);
  if (best == 0) return;
  turnView(0, 0, best, 0);
}

void cPreviewSession::mousePressed(PreviewButton button, int x, int y) {
  mouseDown_ = true;
  // The first point stays fixed as the anchor of the drag; the second follows the pointer in
  // handleMove. Starting them equal makes a plain click count as not moved.
  x1_ = x2_ = x;
  y1_ = y2_ = y;
  if (button == PreviewButton::Left) screen.lineMarker = Segment{x1_, y1_, x2_, y2_};
  window_.refresh();
}

void cPreviewSession::mouseMoved(PreviewButton button, bool leftDown, bool rightDown, bool shift, int x, int y) {
  // Handling a move can let further moves in before it is done. Such a nested move is only stored,
  // each one overwriting the last, so the pointer's newest position is handled and the calls do
  // not pile up.
  if (moveDepth_ > 0) {
    storedMove_ = StoredMove{button, leftDown, rightDown, shift, x, y};
    return;
  }
  ++moveDepth_;
  handleMove(button, leftDown, rightDown, shift, x, y);
  // Handling the stored move can store another one, hence a loop. The slot is emptied first,
  // otherwise a newer move would be lost or the same one repeated for ever.
  while (storedMove_) {
    const StoredMove m = *storedMove_;
    storedMove_.reset();
    handleMove(m.button, m.leftDown, m.rightDown, m.shift, m.x, m.y);
  }
  --moveDepth_;
}

void cPreviewSession::handleMove(PreviewButton, bool leftDown, bool rightDown, bool, int x, int y) {
  if (leftDown && mouseDown_) {
    x2_ = x;
    y2_ = y;
    screen.lineMarker = Segment{x1_, y1_, x2_, y2_};
  } else if (rightDown && mouseDown_ && app().keyState().modifiers().ctrl) {
    x2_ = x;
    y2_ = y;
    screen.boxMarker = std::array<Segment, 4>{Segment{x1_, y1_, x2_, y1_}, Segment{x2_, y1_, x2_, y2_},
                                              Segment{x2_, y2_, x1_, y2_}, Segment{x1_, y2_, x1_, y1_}};
  } else if (rightDown) {
    // A right drag without Ctrl turns the centre lines about (cx_, cy_) and leaves x2_ and y2_
    // alone. The angle is kept as gridRoll_, which recentre applies as the roll on release.
    setTheta(dragAngle(x, y, cx_, cy_));
    drawCentreLines();
  }
  updateStatusPanels(x, y);
  window_.refresh();
}

void cPreviewSession::mouseReleased(PreviewButton button, bool shift, bool ctrl, bool alt, int x, int y) {
  screen.lineMarker.reset();
  screen.boxMarker.reset();
  // While a stitch or a turn runs (it pumps events), a click changes nothing.
  if (history_.empty() || !mouseDown_ || busy_) {
    mouseDown_ = false;
    window_.refresh();
    return;
  }
  mouseDown_ = false;
  // Must be worked out before x2_ and y2_ take the release position, as it judges the last handled
  // move. A shift of 1 pixel still counts as a click: from x 10, 11 is a click and 12 a drag.
  const bool moved = std::abs(x2_ - x1_) >= 2 || std::abs(y2_ - y1_) >= 2;
  x2_ = x;
  y2_ = y;
  debugOutput(std::string("MouseUp: mouseMoved=") + (moved ? "True" : "False") + " shift=" + (shift ? "True" : "False"));
  if (button == PreviewButton::Left) {
    if (moved) {
      addControlPointFromLine(shift ? 2 : 1);
      // With the points already on show, redrawing the overlays is enough; otherwise the box is
      // switched on and the whole view shown again. This happens even when no point could be
      // added.
      if (screen.showControlPoints) {
        drawOverlays();
      } else {
        screen.showControlPoints = true;
        displayBoxesChanged();
      }
      window_.refresh();
      return;
    }
    if (ctrl) {
      if (const std::shared_ptr<cControlPoint> point = hits_.find(x, y)) {
        deleteControlPoint(*point);
        showCurrentView();
      }
      return;
    }
    if (alt) {
      lastSelectedCP = hits_.find(x, y);
      if (lastSelectedCP) closeViewer(previewexit::GoToControlPoint);
      return;
    }
    // A plain click moves the centre to the pointer first. With Shift the old centre stays, so
    // only the roll set by a right drag, if there is one, alters the view.
    if (!shift) {
      cx_ = x;
      cy_ = y;
      drawCentreLines();
    }
    recentre();
    return;
  }
  if (button == PreviewButton::Right) {
    screen.boxMarker.reset();
    // A Ctrl drag deletes the points in the box only while they are displayed, so hidden points
    // cannot be removed by it. Without that, the release falls through to recentring with the
    // dragged roll.
    if (moved && app().keyState().modifiers().ctrl && screen.showControlPoints) {
      for (const auto& point : hits_.inBox(x1_, y1_, x2_, y2_)) deleteControlPoint(*point);
      showCurrentView();
      return;
    }
    drawCentreLines();
    recentre();
  }
  window_.refresh();
}

// Makes the direction under the centre lines the middle of the view, with gridRoll_ as roll. A
// centre outside the projection's defined area gives a message and no turn.
void cPreviewSession::recentre() {
  float yawValue = 0, pitchValue = 0;
  if (getYawPitchForScreenXY(static_cast<float>(cx_), static_cast<float>(cy_), yawValue, pitchValue) != 0) {
    message("Cannot reposition to request location...undefined in current projection", vb::Information);
    return;
  }
  turnView(yawValue, pitchValue, gridRoll_, 1);
}

void cPreviewSession::deleteControlPoint(const cControlPoint& point) {
  // Each project is searched for a matching point, because the viewer's copy holds objects of its
  // own. When both pointers name the same project, it is searched once. The deletion in the main
  // project stands even if the viewer is then cancelled.
  if (mainProject_ && mainProject_ != project_) mainProject_->removeControlPointMatching(point);
  project_->removeControlPointMatching(point);
}

void cPreviewSession::addControlPointFromLine(int lineType) {
  bool straightH = false, straightV = false;
  mapper_.getProjectionAttributes(projection(), straightH, straightV);
  // A line point needs its direction to appear straight in this view; otherwise the line drawn on
  // the canvas would not follow the feature.
  if ((lineType == 1 && !straightV) || (lineType == 2 && !straightH)) {
    const std::string K = lineType == 1 ? "vertical" : "horizontal";
    message("Cannot add " + K + " line..." + CRLF + CRLF + K +
                " features are not rendered as straight lines by the currently displayed projection." + CRLF +
                "Hint: Try rectilinear projection, where " + K + " features are rendered as straight lines.",
            vb::Information);
    return;
  }
  std::shared_ptr<cPTObject> copy = rotatedCopy();
  debugOutput("Creating line control point for screen coords: " + std::to_string(x1_) + "," + std::to_string(y1_) +
              " to " + std::to_string(x2_) + "," + std::to_string(y2_));
  float yaw1 = 0, pitch1 = 0, yaw2 = 0, pitch2 = 0;
  if (getYawPitchForScreenXY(static_cast<float>(x1_), static_cast<float>(y1_), yaw1, pitch1) != 0 ||
      getYawPitchForScreenXY(static_cast<float>(x2_), static_cast<float>(y2_), yaw2, pitch2) != 0) {
    message("Line coordinates invalid in current projection", vb::Information);
    return;
  }
  // Each end looks up its own image, so a line across a seam gives a point joining two different
  // images. The rotated copy is used because the directions belong to the turned view.
  const std::shared_ptr<cFileData> image1 = copy->fileDataForIndex(copy->getImageClosestToPanoPosition(yaw1, pitch1));
  const std::shared_ptr<cFileData> image2 = copy->fileDataForIndex(copy->getImageClosestToPanoPosition(yaw2, pitch2));
  if (!image1 || !image2) return;
  const std::int32_t source = cPanoConstantConverter::projectionFormatForLensType(copy->LENS_TYPE);
  std::int32_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
  // Turns each canvas end into pixel coordinates of its image, using the displayed projection,
  // field of view and canvas size. If either end fails, nothing is added.
  if (remapCoord(x1_, y1_, panoImageValues(*image1), source, projection(), fov(), canvas_.width(), canvas_.height(),
                 true, ix1, iy1) != 0 ||
      remapCoord(x2_, y2_, panoImageValues(*image2), source, projection(), fov(), canvas_.width(), canvas_.height(),
                 true, ix2, iy2) != 0) {
    debugOutput("addControlPointFromLine...could not remapCoords");
    return;
  }
  auto point = std::make_shared<cControlPoint>();
  point->Image1 = image1->name;
  point->x1 = ix1;
  point->y1 = iy1;
  point->image2 = image2->name;
  point->x2 = ix2;
  point->y2 = iy2;
  point->alignmentCode = static_cast<std::int16_t>(lineType);
  // The point refers to its images by name, so it stays valid once the rotated copy is gone.
  // Unlike a deletion, it goes into the viewer's project only.
  project_->colControlPoints.add(point);
}

}  // namespace corv::desk
