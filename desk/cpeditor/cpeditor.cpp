/*
 * Keeps two viewers, their tab strips, scroll bars, overlays and the list of control points in
 * step with a pair of images from the shared project. Mouse, key and tab calls change the state
 * held here, and the results go out through the view interface. The pair is held as 1-based image
 * indexes, while a picture and its file name per viewer tell what is really loaded. A new pair
 * runs from the chosen tab through loading and scroll bars to the list and the markers, and later
 * steps read what earlier ones stored. Several flags stop or defer calls that arrive while a step
 * is still running.
 */
#include "desk/cpeditor/cpeditor.h"

#include <cmath>

#include "desk/cpeditor/cpestimate.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"

namespace corv::desk {

namespace {

std::int32_t roundEven(double v) { return vbCLng(v); }

std::string viewerSide(int viewer) { return viewer == 1 ? "Left" : "Right"; }

// Clears a busy flag when the scope ends, whichever way it ends.
class BusyScope {
 public:
  // Raises the flag without looking at it, so the caller has to test it first. A second scope on
  // the same flag would lower it while the first is still at work.
  explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }
  // A copy would lower the flag a second time, possibly while another scope holds it.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  // A reference to the owner's flag, which therefore has to outlive the scope.
  bool& flag_;
};

}  // namespace

bool isShiftKeyDown() { return app().keyState().modifiers().shift; }
bool isCtrlKeyDown() { return app().keyState().modifiers().ctrl; }
bool isAltKeyDown() { return app().keyState().modifiers().alt; }

cControlPointEditor::cControlPointEditor(IControlPointsView& view, std::shared_ptr<IPictureLoader> loader)
    : view_(view), loader_(std::move(loader)) {}

std::shared_ptr<cPTObject> cControlPointEditor::project() const {
  // Creates an empty project on first use, so callers here can use the result without a null test.
  if (!app().project) app().project = std::make_shared<cPTObject>();
  return app().project;
}

std::int32_t cControlPointEditor::imageCount() const { return static_cast<std::int32_t>(project()->colImageFiles.count()); }

std::string cControlPointEditor::captionFor(std::int32_t n) const {
  return imageTabCaption(n, project()->filenameForIndex(n), settings().showImageNamesOnControlPointTabs != 0);
}

SizeI cControlPointEditor::viewerSize(int viewer) const {
  const auto& p = viewer == 1 ? leftPicture : rightPicture;
  // An empty viewer has the default size. Otherwise the picture's size is scaled by the normalized
  // magnification, taken from the const variant because the ordinary getter also writes to the
  // view.
  if (!p) return {};
  return scaledPictureSize(p->size(), normalizeViewerMagnificationValue());
}

// ---- Pair and pictures -------------------------------------------------------------------------

bool cControlPointEditor::getDisplayedImages(std::shared_ptr<cFileData>& left, std::shared_ptr<cFileData>& right) const {
  const auto p = project();
  if (p->colImageFiles.empty()) return false;
  // The pair is read from the chosen tabs' captions and not from leftImageIndex and
  // rightImageIndex, so both strips must be filled and have a selection.
  const ImageTab* l = strips[0].selectedTab();
  const ImageTab* r = strips[1].selectedTab();
  if (!l || !r) return false;
  auto a = p->fileDataForIndex(imageNumberFromCaption(l->caption));
  auto b = p->fileDataForIndex(imageNumberFromCaption(r->caption));
  if (!a || !b) return false;
  // Both results are set together at the end; on a false return the caller's pointers are
  // unchanged.
  left = std::move(a);
  right = std::move(b);
  return true;
}

void cControlPointEditor::populateTabStripsForImageIndices() {
  strips[0].clear();
  strips[1].clear();
  const std::int32_t n = imageCount();
  if (n > 0) {
    // An index that no longer fits the project, for instance after images were removed, falls back
    // to the first image.
    if (leftImageIndex <= 0 || leftImageIndex > n) leftImageIndex = 1;
    if (rightImageIndex <= 0 || rightImageIndex > n) rightImageIndex = 1;
    auto caption = [this](std::int32_t i) { return captionFor(i); };
    strips[0].populate(leftImageIndex, n, tabsPerPage, caption);
    strips[1].populate(rightImageIndex, n, tabsPerPage, caption);
  }
  // Published for an empty project too, so that the old tabs disappear from the view.
  publishStrip(1);
  publishStrip(2);
}

void cControlPointEditor::showControlPointImages() {
  try {
    // Blanks the viewers only. The loaded pictures and their names are kept, and loadImage can
    // show them again without reading the files.
    view_.showPicture(1, nullptr, getViewerMagnification());
    view_.showPicture(2, nullptr, getViewerMagnification());
    populateTabStripsForImageIndices();
    if (imageCount() == 0) return;
    // The strips were filled with one page of tabs around the index; selecting by key finds the
    // image's tab wherever it lies on that page.
    strips[0].selectKey("Img" + std::to_string(leftImageIndex));
    strips[1].selectKey("Img" + std::to_string(rightImageIndex));
    publishStrip(1);
    publishStrip(2);
    // Replays a left click on the chosen tab, so loading, tool tips, list and markers take the
    // same path as a click by the user. An invalid position makes the call return at once.
    tabStripMouseUp(1, MouseButton::Left, strips[0].selected);
    tabStripMouseUp(2, MouseButton::Left, strips[1].selected);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("showControlPointImages: " + std::to_string(e.number()) + ": " + e.description());
  }
}

void cControlPointEditor::loadImage(int viewer) {
  cHourGlass hourGlass;
  // References to the members of the viewer concerned, so the assignments below change the
  // editor's own state and one body serves both sides.
  std::int16_t& index = viewer == 1 ? leftImageIndex : rightImageIndex;
  std::string& name = viewer == 1 ? leftPictureName : rightPictureName;
  std::string& otherName = viewer == 1 ? rightPictureName : leftPictureName;
  const std::string side = viewerSide(viewer);
  const std::string otherSide = viewer == 1 ? "right" : "left";
  std::string imageName;
  try {
    const std::int32_t n = imageCount();
    if (index <= 0) index = 1;
    if (index > n) index = static_cast<std::int16_t>(n);
    const auto fd = project()->fileDataForIndex(index);
    if (!fd) return;
    imageName = fd->name;
    // Three cases, cheapest first: the viewer already holds the file, the other viewer holds it,
    // or it must be read. In the first case the picture is still drawn again and the scroll bars
    // are reset.
    if (equalsNoCase(name, fd->name)) {
      debugOutput(side + " image already loaded...not reloading");
    } else if (equalsNoCase(otherName, fd->name)) {
      debugOutput(side + " image already loaded in " + otherSide + " viewer...swapping");
      // 3 - viewer is the other side, 1 for 2 and 2 for 1. The picture is shared and not taken
      // away, so both viewers show the same image until the other one loads something else.
      picture(viewer) = picture(3 - viewer);
      name = otherName;
    } else {
      // Picture and name change only after a successful load. When it fails they still belong
      // together, and keepViewerInStep uses the name to find its way back.
      auto loaded = loader_->load(fd->name, fd->orientation);
      if (!loaded) throw VbError(481, "Invalid picture");
      picture(viewer) = std::move(loaded);
      name = fd->name;
      debugOutput("Loaded " + toLowerAscii(side) + " image: " + fd->name);
    }
    RefreshViewerImage(viewer);
    resetViewerScrollBars();
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error loading image: " + imageName + "\r\n" + e.description(), vb::OKOnly,
                               "Error " + std::to_string(e.number()));
    // The index already points at the image that failed, so index, tab and picture have to be
    // brought together again.
    keepViewerInStep(viewer);
  }
}

void cControlPointEditor::keepViewerInStep(int viewer) {
  std::int16_t& index = viewer == 1 ? leftImageIndex : rightImageIndex;
  std::string& name = viewer == 1 ? leftPictureName : rightPictureName;
  TabStripModel& strip = strips[static_cast<std::size_t>(viewer - 1)];
  const std::int32_t n = imageCount();
  // The picture the viewer still holds, when its image is still in the
  // project: the viewer goes on showing it, under its own tab.
  const std::int16_t held = name.empty() ? -1 : project()->indexForFilename(name, false);
  // Puts the index back to the image whose picture is still held. With image 2 on show and a
  // failed step to 3, the viewer returns to index 2 and its tab.
  if (held > 0 && picture(viewer)) {
    index = held;
    // The failed image may have moved the strip to another page, so the page with the held image
    // is rebuilt before its tab is looked up.
    if (!strip.holdsImage(held, n, tabsPerPage))
      strip.populate(held, n, tabsPerPage, [this](std::int32_t i) { return captionFor(i); });
    const int position = strip.findImage(held);
    if (position >= 0) strip.selected = position;
    publishStrip(viewer);
    RefreshViewerImage(viewer);
    return;
  }
  // Nothing to go back to: the tab of the image stays chosen over an empty
  // viewer, which takes no points.
  picture(viewer).reset();
  name.clear();
  view_.showPicture(viewer, nullptr, getViewerMagnification());
  // Sized after the picture has gone, so the bars fit an empty viewer.
  scrollBarSet(viewer, ScrollAxis::Horizontal);
  scrollBarSet(viewer, ScrollAxis::Vertical);
  clearCoordinates();
  refreshPictures();
}

void cControlPointEditor::RefreshViewerImage(int viewer) {
  if (viewer != 1 && viewer != 2) {
    app().dialogs().messageBox("Error: unknown viewer number: " + std::to_string(viewer), vb::OKOnly, kProgramTitle);
    return;
  }
  try {
    const auto& p = picture(viewer);
    // A missing picture is an ordinary state here and is only logged.
    if (!p) {
      debugOutput("Error 481 -- probably just trying to draw an empty image...not to worry");
      return;
    }
    // A false result means the view could not show the picture at this magnification; the stored
    // picture is kept.
    if (!view_.showPicture(viewer, p, getViewerMagnification()))
      app().dialogs().messageBox("Couldn't scale bitmap for display", vb::OKOnly, kProgramTitle);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Viewer #" + std::to_string(viewer) + ": " + e.description(), vb::OKOnly,
                               "RefreshViewerImage Error " + std::to_string(e.number()));
  }
}

void cControlPointEditor::resetViewerScrollBars() {
  restoreMovedPointIfPairChanged();
  // Sized without keepValue, so the bars of both viewers take fresh positions even when just one
  // picture was replaced.
  scrollBarSet(2, ScrollAxis::Horizontal);
  scrollBarSet(1, ScrollAxis::Horizontal);
  scrollBarSet(2, ScrollAxis::Vertical);
  scrollBarSet(1, ScrollAxis::Vertical);
  // Drops the pending clicks of both viewers, so a click made before a load cannot be paired with
  // one made after it.
  clearCoordinates();
  refreshPictures();
}

void cControlPointEditor::incrementDisplayedImages(int leftDelta, int rightDelta) {
  try {
    const std::int32_t n = imageCount();
    if (n <= 0) return;
    // Wraps at both ends: with 5 images, 5 plus 1 becomes 1 and 1 minus 1 becomes 5.
    auto step = [n](std::int32_t index, int delta) {
      std::int32_t v = index + delta;
      if (v <= 0) v = n;
      else if (v > n) v = 1;
      return v;
    };
    // The old pair is kept because the loading order below compares it with the new one.
    const std::int32_t oldLeft = leftImageIndex, oldRight = rightImageIndex;
    const std::int32_t newLeft = step(oldLeft, leftDelta);
    const std::int32_t newRight = step(oldRight, rightDelta);
    leftImageIndex = static_cast<std::int16_t>(newLeft);
    rightImageIndex = static_cast<std::int16_t>(newRight);
    // Load first the viewer whose new image the other viewer holds now, so
    // that its picture is taken over before the other viewer replaces it.
    int order[2] = {1, 2};
    // From pair 2 and 3 a step forward gives 3 and 4: the left viewer goes first and takes picture
    // 3 over from the right. A step back from 3 and 4 gives 2 and 3, so the right viewer goes
    // first. Either way one file is read and not two.
    if (newLeft == oldRight) order[0] = 1, order[1] = 2;
    else if (newRight == oldLeft) order[0] = 2, order[1] = 1;
    for (int viewer : order) {
      const std::int32_t index = viewer == 1 ? newLeft : newRight;
      TabStripModel& strip = strips[static_cast<std::size_t>(viewer - 1)];
      // A new index beyond the strip's page: the page moves to it first.
      if (!strip.holdsImage(index, n, tabsPerPage))
        strip.populate(index, n, tabsPerPage, [this](std::int32_t i) { return captionFor(i); });
      const int position = strip.findImage(index);
      if (position < 0) continue;
      strip.selected = position;
      publishStrip(viewer);
      // Does the loading through the same path as a user's click on the tab.
      tabStripMouseUp(viewer, MouseButton::Left, position);
    }
  } catch (const std::exception& ex) {
    debugOutput("incrementDisplayedImages: " + toVbError(ex).description());
  }
}

void cControlPointEditor::swapDisplayedImages() {
  const std::int32_t n = imageCount();
  // Indexes left over from a larger project are refused before something is exchanged.
  if (leftImageIndex > n || rightImageIndex > n) return;
  try {
    cHourGlass hourGlass;
    // Measured before the exchange, for the comparison that decides whether the bars need new
    // ranges. Viewers whose picture size stays the same keep their scroll position.
    const SizeI before1 = viewerSize(1), before2 = viewerSize(2);
    debugOutput("Swapping tmpPictures");
    std::swap(leftPicture, rightPicture);
    view_.showPicture(1, leftPicture, getViewerMagnification());
    view_.showPicture(2, rightPicture, getViewerMagnification());
    // Pictures of different sizes take bars that fit them.
    if (viewerSize(1) != before1) {
      scrollBarSet(1, ScrollAxis::Horizontal);
      scrollBarSet(1, ScrollAxis::Vertical);
    }
    if (viewerSize(2) != before2) {
      scrollBarSet(2, ScrollAxis::Horizontal);
      scrollBarSet(2, ScrollAxis::Vertical);
    }
    debugOutput("Swapping names");
    // Names and indexes are exchanged together with the pictures. If a name stayed behind,
    // loadImage would take the wrong picture for one already loaded.
    std::swap(leftPictureName, rightPictureName);
    debugOutput("Swapping indices");
    std::swap(leftImageIndex, rightImageIndex);
    // What the user has begun on a picture stays with it: the pending
    // clicks, the drawn lines and the masks being drawn.
    std::swap(leftClick, rightClick);
    showClickCoordinates();
    std::swap(rubberLines[0], rubberLines[1]);
    std::swap(polygonsBeingDrawn[0], polygonsBeingDrawn[1]);
    // The boxes are dropped, unlike the lines and masks above, which move with their pictures.
    selectionBoxes = {};
    showDragOverlays();
    debugOutput("updating tabs");
    populateTabStripsForImageIndices();
    // While this is set, a tab click that reaches tabStripMouseUp loads nothing, as the pictures
    // have already been exchanged.
    swappingImages = true;
    strips[0].selectKey("Img" + std::to_string(leftImageIndex));
    strips[1].selectKey("Img" + std::to_string(rightImageIndex));
    updateTabStripToolTip(leftImageIndex, 1);
    updateTabStripToolTip(rightImageIndex, 2);
    debugOutput("Refreshing viewer images");
    // Wipes the overlays of the former arrangement before the markers are drawn for the new one.
    refreshPictures();
    showControlPointMarkers();
    listControlPointMarkers();
    showClickMarkers();
    // The close-up beside the pointer showed the picture that went.
    hideFloatingCloseUp();
    swappingImages = false;
  } catch (const std::exception& ex) {
    debugOutput("swapDisplayedImages " + toVbError(ex).description());
    // Must be lowered after an error as well, or later tab clicks would no longer load pictures.
    swappingImages = false;
  }
}

void cControlPointEditor::clearViewerPictures() {
  leftPicture.reset();
  rightPicture.reset();
  // The names go with the pictures. Otherwise loadImage would find the name of the wanted file and
  // report an empty viewer as already loaded.
  leftPictureName.clear();
  rightPictureName.clear();
  view_.showPicture(1, nullptr, getViewerMagnification());
  view_.showPicture(2, nullptr, getViewerMagnification());
}

bool cControlPointEditor::showSelectedImagesInControlPointsTab(const std::vector<int>& selectedRows) {
  if (selectedRows.empty()) {
    app().dialogs().messageBox("No image(s) selected", vb::OKOnly, kProgramTitle);
    return false;
  }
  leftImageIndex = static_cast<std::int16_t>(selectedRows[0]);
  // A single selected row is shown in both viewers. Just the indexes are stored here; no picture
  // is loaded by this method itself.
  rightImageIndex = static_cast<std::int16_t>(selectedRows.size() > 1 ? selectedRows[1] : selectedRows[0]);
  view_.activateTab();
  return true;
}

void cControlPointEditor::showControlPointInViewers(const cControlPoint& cp) {
  // The point names its images by file, so their present places in the project are looked up
  // first.
  leftImageIndex = project()->indexForFilename(cp.Image1, false);
  rightImageIndex = project()->indexForFilename(cp.image2, false);
  view_.activateTab();
  refreshControlPointsTab();
  if (settings().autoScrollSet != 0) setSplitterAndScrollBarsIntelligently();
  // Comes last so that centring on this point wins over the general arrangement made just before.
  snapViewersToControlPoint(cp);
}

void cControlPointEditor::refreshControlPointsTab() {
  view_.setLineAlignmentEntries(lineAlignmentEntries(project()->getNextAvailableCPAlignLineCode()), 0);
  // Brings the magnification into its range before the steps below scale pictures and markers with
  // it.
  normalizeViewerMagnification();
  layoutCloseUpWindows();
  hideRubberLines();
  hideSelectionBoxes();
  showClickMarkers();
  showControlPointImages();
  // Also needed when the project has no images: showControlPointImages then returns early, and
  // these two calls empty the old list and markers.
  listControlPointMarkers();
  showControlPointMarkers();
  view_.focusViewer(1);
}

void cControlPointEditor::refreshAfterPreferencesChange() {
  // The zoom setting may have changed between zero and another value, which decides whether the
  // floating close-up is shown at all.
  updateCloseUpVisibility();
  refreshControlPointsTab();
}

void cControlPointEditor::clearForNewProject() {
  // The points, masks and boxes under way belonged to the project that went.
  controlPointBeingMoved.reset();
  movedPointAsHeld.reset();
  movedPointPosition = 0;
  popupControlPoint.reset();
  // A click of -1, -1 means that none is pending in that viewer.
  leftClick = rightClick = {-1, -1};
  rubberLines = {};
  selectionBoxes = {};
  repositionMarker.reset();
  resetPolygonsBeingDrawn();
  // Called after the lines and boxes are emptied, so the overlays are drawn from the cleared
  // state.
  showDragOverlays();
  clearViewerPictures();
  // Nothing of the pictures that went stays in view: the close-ups, the
  // pointer's coordinates, the scroll bars.
  view_.clearCloseUps();
  view_.setCoordinatesText(1, "");
  view_.setCoordinatesText(2, "");
  // Starts the next project at full size and updates the magnification text on the way.
  setViewerMagnification(1);
  listRows_.clear();
  view_.setControlPointRows(listRows_);
  strips[0].clear();
  strips[1].clear();
  publishStrip(1);
  publishStrip(2);
  // Runs after the pictures are gone, so the bars are sized for empty viewers. The new project's
  // images are not shown here; refreshControlPointsTab does that.
  setScrollBars();
  refreshPictures();
}

// ---- Magnification ---------------------------------------------------------------------------------

void cControlPointEditor::setViewerMagnification(float value) {
  // Stored as given and then brought into range, so the caller need not limit the value.
  viewerMagnification = value;
  normalizeViewerMagnification();
}

float cControlPointEditor::getViewerMagnification() {
  // Reading the magnification also corrects the stored value and sends its text to the view, which
  // is why this getter is not const.
  normalizeViewerMagnification();
  return viewerMagnification;
}

float cControlPointEditor::normalizeViewerMagnificationValue() const {
  return desk::normalizeViewerMagnification(viewerMagnification);
}

void cControlPointEditor::normalizeViewerMagnification() {
  // The desk:: prefix selects the free function; without it the name would find this class's own
  // method.
  viewerMagnification = desk::normalizeViewerMagnification(viewerMagnification);
  view_.setMagnificationText(magnificationText(viewerMagnification));
}

void cControlPointEditor::changeViewerMagnification(float amount) {
  // The amount is a factor on the present magnification. A factor of 1 keeps the value and still
  // shows the tab again, which fitImagesToViewers and zoomTo100 use after setting the value
  // directly.
  setViewerMagnification(getViewerMagnification() * amount);
  view_.showActiveTab();
}

void cControlPointEditor::fitImagesToViewers() {
  // Both viewers share one magnification, so one picture decides: the left one, or the right one
  // when the left viewer is empty. The space is measured on the left container in both cases.
  const auto& p = leftPicture ? leftPicture : rightPicture;
  if (!p) {
    debugOutput("No pictures loaded");
    return;
  }
  viewerMagnification = fitMagnification(view_.containerSize(1), p->size());
  changeViewerMagnification(1);
}

void cControlPointEditor::zoomTo100() {
  viewerMagnification = 1;
  changeViewerMagnification(1);
}

// ---- Scroll bars -----------------------------------------------------------------------------------------

void cControlPointEditor::scrollBarSet(int viewer, ScrollAxis axis, bool keepValue) {
  const SizeI v = viewerSize(viewer);
  const SizeI c = view_.containerSize(viewer);
  const bool horizontal = axis == ScrollAxis::Horizontal;
  ScrollBarState& bar = bars[static_cast<std::size_t>(viewer - 1)].bar(axis);
  // Compares the scaled picture with its container along the chosen axis; viewerSize already
  // includes the magnification.
  ScrollBarState state = sizeScrollBar(horizontal ? v.width : v.height, horizontal ? c.width : c.height);
  // The old position is fitted into the new range, because a smaller picture or a larger window
  // may no longer reach it.
  if (keepValue) state.value = state.clamp(bar.value);
  // Stored before the view is told, so a change event that comes back in answer already finds the
  // new state.
  bar = state;
  view_.setScrollBar(viewer, axis, state);
}

void cControlPointEditor::setScrollBars() {
  const std::pair<int, ScrollAxis> order[] = {{1, ScrollAxis::Horizontal},
                                              {2, ScrollAxis::Horizontal},
                                              {1, ScrollAxis::Vertical},
                                              {2, ScrollAxis::Vertical}};
  // Names the bar in the log when sizing fails. The first failure ends the loop, and the remaining
  // bars keep their state.
  int n = 0;
  for (const auto& [viewer, axis] : order) {
    ++n;
    try {
      // New places for the viewers keep the part of the pictures they show.
      scrollBarSet(viewer, axis, true);
    } catch (const std::exception&) {
      debugOutput("Set scroll bar handler: " + std::to_string(n));
      return;
    }
  }
}

void cControlPointEditor::followScroll(int viewer, ScrollAxis axis, std::int32_t newValue) {
  try {
    ScrollBarState& bar = bars[static_cast<std::size_t>(viewer - 1)].bar(axis);
    const std::int32_t oldValue = bar.value;
    // Stored before the echo test, so a bar that is moved along still records its new position
    // although it moves nothing further.
    bar.value = bar.clamp(newValue);
    // The change event of a bar that is being moved along moves nothing back.
    if (scrollEchoToggle) return;
    const KeyModifiers keys = app().keyState().modifiers();
    if (!keys.shift) return;
    const int other = 3 - viewer;
    // With Shift held, the target for the other bar is worked out from the old and the new
    // position; Ctrl is passed on and alters the way it is mirrored.
    const auto target =
        mirroredScrollValue(oldValue, bar.value, bars[static_cast<std::size_t>(other - 1)].bar(axis), keys.ctrl);
    if (!target) return;
    // Moving the other bar calls this method again for that bar. With the flag up, that call
    // stores its value and returns, so the two viewers do not push each other back and forth.
    BusyScope echo(scrollEchoToggle);
    setScrollValue(other, axis, *target);
  } catch (const std::exception&) {
    // scrolling errors are ignored
  }
}

bool cControlPointEditor::setScrollValue(int viewer, ScrollAxis axis, std::int32_t value) {
  ScrollBarState& bar = bars[static_cast<std::size_t>(viewer - 1)].bar(axis);
  const std::int32_t v = bar.clamp(value);
  // Compared after limiting, so a request beyond the end of a bar already at its end counts as no
  // movement.
  if (v == bar.value) return false;
  // A copy goes to the view, while the stored bar keeps its old position for followScroll. Writing
  // the new value here first would leave followScroll with no difference to mirror.
  ScrollBarState shown = bar;
  shown.value = v;
  view_.setScrollBar(viewer, axis, shown);
  followScroll(viewer, axis, v);
  return true;
}

bool cControlPointEditor::scrollViewerIfNeeded(std::int32_t& x, std::int32_t& y, int viewer) {
  try {
    // Takes the position in viewer pixels and steps by the amount in the settings; the axes are
    // moved independently of each other.
    const AutoScrollStep step = autoScrollStep(x, y, viewerSize(viewer), view_.containerSize(viewer),
                                               bars[static_cast<std::size_t>(viewer - 1)], settings().scrollAmount);
    if (step.movedH) setScrollValue(viewer, ScrollAxis::Horizontal, step.h);
    if (step.movedV) setScrollValue(viewer, ScrollAxis::Vertical, step.v);
    return step.movedV || step.movedH;
  } catch (const std::exception& ex) {
    debugOutput("scrollViewerIfNeeded Error: " + std::to_string(toVbError(ex).number()));
    // Reporting no movement also ends the loop in scrollUntilVisible after an error.
    return false;
  }
}

void cControlPointEditor::scrollUntilVisible(std::int32_t x, std::int32_t y, int viewer) {
  // One call moves by a single step, so it is repeated until no step is asked for.
  while (scrollViewerIfNeeded(x, y, viewer)) {
  }
}

void cControlPointEditor::wheelMoved(int viewer, std::int32_t delta, bool horizontal) {
  if (viewer != 1 && viewer != 2) return;
  try {
    // Depends on the wheel's direction, on how the viewers are laid out, and on the switch that
    // the middle mouse button flips in viewerMouseUp.
    const ScrollAxis axis =
        wheelScrollAxis(horizontal, settings().imageWindowVertical, wheelControlsSecondaryScrollBar);
    const ScrollBarState& bar = bars[static_cast<std::size_t>(viewer - 1)].bar(axis);
    setScrollValue(viewer, axis, wheelScrollValue(bar, axis, delta));
  } catch (const std::exception&) {
    // wheel errors are ignored
  }
}

void cControlPointEditor::applyBarTargets(const BarTargets& t, bool log) {
  // A target without a value leaves its bar alone. The log lines for the vertical bars come after
  // the move, so they show the limited position that was really reached.
  if (t.h1) setScrollValue(1, ScrollAxis::Horizontal, *t.h1);
  if (t.h2) setScrollValue(2, ScrollAxis::Horizontal, *t.h2);
  if (t.v1) {
    setScrollValue(1, ScrollAxis::Vertical, *t.v1);
    if (log) debugOutput("Vscroll1: " + std::to_string(bars[0].v.value) + "/" + std::to_string(bars[0].v.max));
  }
  if (t.v2) {
    setScrollValue(2, ScrollAxis::Vertical, *t.v2);
    if (log) debugOutput("Vscroll2: " + std::to_string(bars[1].v.value) + "/" + std::to_string(bars[1].v.max));
  }
}

void cControlPointEditor::setSplitterAndScrollBarsIntelligently() {
  try {
    cSettings& s = settings();
    // Without points there is nothing to align by, so the bars are set from the layout alone.
    if (listRows_.empty()) {
      applyBarTargets(sharedEdgeTargets(s.imageWindowVertical, bars[0], bars[1]), false);
      return;
    }
    std::shared_ptr<cFileData> left, right;
    if (!getDisplayedImages(left, right)) return;
    const DisplayedImage image1{left->width, left->height, left->orientation};
    const DisplayedImage image2{right->width, right->height, right->orientation};
    // The coordinates are read back from the cells of the displayed list, so
    // listControlPointMarkers has to run for this pair before the arrangement does.
    std::vector<PairPoint> points;
    for (const ControlPointRow& row : listRows_)
      points.push_back({static_cast<std::int32_t>(vbVal(row.cells[0])), static_cast<std::int32_t>(vbVal(row.cells[1])),
                        static_cast<std::int32_t>(vbVal(row.cells[2])), static_cast<std::int32_t>(vbVal(row.cells[3]))});
    const ArrangementSums sums = sumPairOffsets(points, image1, image2);
    debugOutput(sums.logText());
    // No result means the points give no reason for a change, and the present layout stays.
    if (const auto sideBySide = chooseViewerOrientation(sums, image1, image2)) {
      s.imageWindowVertical = *sideBySide;
      // The viewers are laid out before the targets are worked out, since those depend on the
      // orientation just chosen.
      view_.layoutViewers();
    }
    applyBarTargets(controlPointTargets(sums, s.imageWindowVertical, getViewerMagnification(), image1, image2,
                                        viewerSize(1), viewerSize(2), bars[0], bars[1]),
                    true);
  } catch (const std::exception& ex) {
    debugOutput("Error setting scroll bars intelligently: " + toVbError(ex).description());
  }
}

void cControlPointEditor::snapViewersToControlPoint(const cControlPoint& cp) {
  // Points are stored for the unturned image, while the viewers show it turned. When no turned
  // copy is returned, the point is used as it stands.
  const auto turned = cp.applyOrientation(false);
  const cControlPoint& d = turned ? *turned : cp;
  const float m = getViewerMagnification();
  const double coords[2][2] = {{static_cast<double>(d.x1), static_cast<double>(d.y1)},
                               {static_cast<double>(d.x2), static_cast<double>(d.y2)}};
  for (int viewer = 1; viewer <= 2; ++viewer) {
    const SizeI c = view_.containerSize(viewer);
    const ViewerBars& b = bars[static_cast<std::size_t>(viewer - 1)];
    // Centres the point in its own container. The left and right coordinates are treated
    // separately, so the two viewers may end at quite different positions.
    const std::int32_t h = centredScrollValue(coords[viewer - 1][0], m, c.width, b.h);
    const std::int32_t v = centredScrollValue(coords[viewer - 1][1], m, c.height, b.v);
    // A bar that is not enabled is left where it is.
    if (b.h.enabled) setScrollValue(viewer, ScrollAxis::Horizontal, h);
    if (b.v.enabled) setScrollValue(viewer, ScrollAxis::Vertical, v);
  }
  view_.processEvents(5);
}

// ---- Close-ups ---------------------------------------------------------------------------------------------

void cControlPointEditor::setCloseUpZoomOffset(float offset) {
  debugOutput("x = " + vbTextSingle(offset));
  // The permitted offset depends on the zoom factor in the settings, so the sum of both stays in
  // range.
  closeUpZoomOffset = clampCloseUpZoomOffset(settings().zoomFactor, offset);
  debugOutput("       tzf = " + vbTextSingle(closeUpZoomOffset));
}

void cControlPointEditor::changeCloseUpZoom(float delta) {
  setCloseUpZoomOffset(getCloseUpZoomOffset() + delta);
  // The floating close-up is drawn on mouse movement, so a simulated one shows the new zoom while
  // the pointer rests.
  view_.simulateMouseMove();
}

void cControlPointEditor::layoutCloseUpWindows() { view_.layoutCloseUps(settings().closeUpFollowsCursor != 0); }

void cControlPointEditor::updateCloseUpVisibility() { view_.setFloatingCloseUpVisible(settings().zoomFactor != 0); }

void cControlPointEditor::hideFloatingCloseUp() {
  // Concerns just the close-up that travels with the pointer; one with a fixed place stays
  // visible.
  if (settings().closeUpFollowsCursor != 0 && view_.floatingCloseUpVisible()) view_.setFloatingCloseUpVisible(false);
}

void cControlPointEditor::showZoomedImage(double x, double y, int sourcePicture, int viewer) {
  // A call that arrives while a close-up is being drawn is dropped and not queued; the next mouse
  // movement brings another.
  if (closeUpBusy) return;
  BusyScope busy(closeUpBusy);
  try {
    const cSettings& s = settings();
    // The setting and the offset add up to the real zoom, so a factor of 2 with an offset of -2
    // shows nothing.
    if (static_cast<double>(s.zoomFactor) + closeUpZoomOffset == 0) return;
    if (sourcePicture != 1 && sourcePicture != 2) {
      app().dialogs().messageBox("Error in showZoomedImage...unknown sourcePictureNumber: " + std::to_string(sourcePicture),
                                 vb::OKOnly, kProgramTitle);
      return;
    }
    const auto& p = picture(sourcePicture);
    if (!p) return;
    const auto closeUp = floatingCloseUpView(x, y, view_.floatingCloseUpSize(), s.zoomFactor, closeUpZoomOffset);
    if (!closeUp) return;
    view_.setFloatingCloseUpVisible(true);
    // Stays empty when the close-up does not follow the pointer, so no new place is passed to the
    // view.
    std::optional<PointI> at;
    if (s.closeUpFollowsCursor != 0) {
      const float m = getViewerMagnification();
      // The position is given in image pixels and multiplied by the magnification to get viewer
      // pixels. A viewer number other than 2 is treated as the left one.
      at = closeUpPosition(viewer == 2 ? 2 : 1, x * m, y * m, view_.floatingCloseUpSize());
    }
    view_.showFloatingCloseUp(at, *closeUp, p);
  } catch (const std::exception& ex) {
    app().dialogs().messageBox("Show Zoomed Image Error: " + std::to_string(toVbError(ex).number()), vb::OKOnly,
                               kProgramTitle);
  }
}

void cControlPointEditor::showStaticCloseUp(double x, double y, int viewer) {
  const cSettings& s = settings();
  const auto closeUp = staticCloseUpView(x, y, view_.staticCloseUpSize(), s.zoomFactor, closeUpZoomOffset);
  if (!closeUp) return;
  // Hidden before the two tests below, so an unknown viewer or an empty one does not keep the
  // close-up of an earlier click.
  view_.hideStaticCloseUp();
  if (viewer != 1 && viewer != 2) {
    app().dialogs().messageBox("Error in showZoomedImage...unknown viewerNumber: " + std::to_string(viewer),
                               vb::OKOnly, kProgramTitle);
    return;
  }
  const auto& p = picture(viewer);
  if (!p) return;
  const float m = getViewerMagnification();
  view_.showStaticCloseUp(closeUpPosition(viewer, x * m, y * m, view_.staticCloseUpSize()), *closeUp, p);
}

PointI cControlPointEditor::closeUpPosition(int viewer, double x, double y, SizeI window) {
  const cSettings& s = settings();
  const ViewerBars& b = bars[static_cast<std::size_t>(viewer - 1)];
  const PointI topLeft = view_.containerTopLeft(viewer);
  const PointI at = closeUpWindowPosition(topLeft, x, y, b, s.zoomWindowOffset, {s.zoomWidthSmall, s.zoomHeightSmall});
  // x and y count from the picture's corner, so the scroll position is taken off and the
  // container's corner added: with x 500, a bar at 300 and a container at 10, the pointer is at
  // 210.
  const PointI pointer{topLeft.x + roundEven(x - b.h.value), topLeft.y + roundEven(y - b.v.value)};
  const SizeI container = view_.containerSize(viewer);
  // The proposed place is corrected with the container's rectangle and the pointer, for the window
  // size the caller passed.
  return keepCloseUpOnContainer(at, window, pointer, {topLeft.x, topLeft.y, container.width, container.height});
}

void cControlPointEditor::adjustCloseUpBrightness(float factor) {
  if (brightnessBusy) {
    // A repeat that arrives while the last change is still at work is dropped after letting
    // pending events through.
    view_.processEvents(1);
    return;
  }
  BusyScope busy(brightnessBusy);
  view_.brightenFloatingCloseUp(factor);
  // The flag is still up here, so key repeats handled during this call end in the branch above and
  // do not pile up.
  view_.processEvents(1);
}

// ---- Overlays and the list -------------------------------------------------------------------------------------

void cControlPointEditor::refreshPictures() {
  // In spite of its name this wipes: both overlays of both viewers are replaced by empty ones.
  // Callers that want markers afterwards call showControlPointMarkers next.
  if (refreshBusy) {
    debugOutput("refreshPictures: busy");
    return;
  }
  BusyScope busy(refreshBusy);
  debugOutput("refreshPictures: locked");
  try {
    for (int viewer = 1; viewer <= 2; ++viewer) {
      view_.setOverlay(viewer, {});
      view_.setTemporaryOverlay(viewer, {});
    }
  } catch (const std::exception&) {
    // the guard is cleared by its scope
  }
  debugOutput("refreshPictures: unlocked");
}

void cControlPointEditor::showControlPointMarkers() {
  ++markerQueueDepth;
  // A call that comes in during drawing only raises the depth and leaves. The running call sees
  // this at the end and draws again, so three such calls cost one extra pass and not three.
  if (markerQueueDepth >= 2) {
    debugOutput("showControlPointMarkers: Exiting: queue depth=" + std::to_string(markerQueueDepth));
    return;
  }
  try {
    for (;;) {
      debugOutput("showControlPointMarkers: Locked and continuing.  AutoRedraw=False,False");
      const auto p = project();
      const float m = getViewerMagnification();
      // Built up completely and sent at the end, so the view is not given a half-filled overlay.
      // Later entries are added after earlier ones: triangles, unfinished masks, finished masks,
      // points.
      DisplayList lists[2];
      // Triangles joining the displayed pair.
      const std::string leftName = p->filenameForIndex(leftImageIndex);
      const std::string rightName = p->filenameForIndex(rightImageIndex);
      for (const auto& triangle : p->colTriangles) {
        if (!triangle) continue;
        const auto t = triangle->applyOrientation(false);
        if (!t) continue;
        int viewer = 0;
        // A triangle is drawn in the viewer that shows its first image, and only if the other
        // viewer shows its second one. Triangles of other pairs are passed over.
        if (t->imageName == leftName && t->imageName2 == rightName) viewer = 1;
        else if (t->imageName == rightName && t->imageName2 == leftName) viewer = 2;
        if (viewer == 0) continue;
        addTriangle(lists[viewer - 1], {imageToViewerPixel(t->ax, m), imageToViewerPixel(t->ay, m)},
                    {imageToViewerPixel(t->bx, m), imageToViewerPixel(t->by, m)},
                    {imageToViewerPixel(t->cx, m), imageToViewerPixel(t->cy, m)});
      }
      // Polygons being drawn, then the finished masks of both images.
      for (int viewer = 1; viewer <= 2; ++viewer) {
        if (const auto& polygon = polygonsBeingDrawn[static_cast<std::size_t>(viewer - 1)]) {
          debugOutput("Drawing partial polygon on viewer: " + std::to_string(viewer));
          addPartialPolygon(lists[viewer - 1], *polygon, m);
        }
      }
      for (int viewer = 1; viewer <= 2; ++viewer) {
        // Masks belong to one image, so each viewer gets those of its own image whatever the other
        // shows.
        const auto fd = p->fileDataForIndex(viewer == 1 ? leftImageIndex : rightImageIndex);
        if (!fd) continue;
        for (const auto& polygon : fd->polygons)
          if (polygon) addMaskPolygon(lists[viewer - 1], *polygon, *fd, m, viewerSize(viewer));
      }
      // The pair's control points with their index labels, and the point of
      // the selected list row once more, highlighted. The row's point is
      // found by its identity, so a sorted list highlights the right marker.
      const auto points = p->getControlPointsForImageIndexes(leftImageIndex, rightImageIndex);
      const bool any = points && !points->empty();
      if (any) {
        const MarkerStyle style = MarkerStyle::fromSettings(p->morphToFit);
        // 0 stands for no selected row, in which case nothing is highlighted.
        const std::int32_t highlightedId = view_.selectedRowPointId();
        std::shared_ptr<cControlPoint> highlighted;
        std::int32_t i = 0;
        for (const auto& cp : *points) {
          // Counted before the point may be passed over, so a skipped point leaves a gap and the
          // labels after it keep their numbers.
          ++i;
          const auto d = cp->applyOrientation(false);
          if (!d) continue;
          addControlPointMarker(lists[0], lists[1], *d, false, style, m);
          addMarkerLabel(lists[0], lists[1], *d, 3, indexLabel(i, *d, style.showDistance), 1, style, m);
          if (highlightedId != 0 && cp->id == highlightedId) highlighted = d;
        }
        // Added after the loop, so the highlighted marker follows the ordinary ones in the list.
        if (highlighted) addControlPointMarker(lists[0], lists[1], *highlighted, true, style, m);
      }
      // A viewer left empty by a photograph that could not be loaded shows
      // no markers over nothing.
      if (!leftPicture) lists[0] = {};
      if (!rightPicture) lists[1] = {};
      view_.setOverlay(1, lists[0]);
      view_.setOverlay(2, lists[1]);
      // The extra pass is made only for a pair that has points. The depth goes back to 1 first, so
      // calls arriving during that pass are noticed again.
      if (any && markerQueueDepth > 1) {
        debugOutput("showControlPointMarkers: Recursing");
        markerQueueDepth = 1;
        continue;
      }
      break;
    }
    markerQueueDepth = 0;
    debugOutput("showControlPointMarkers: Unlocked");
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("showControlPointMarkers: error: " + std::to_string(e.number()) + " -- " + e.description());
    // Without this the depth would stay above 0 after an error, and later calls would leave at the
    // top without drawing.
    markerQueueDepth = 0;
  }
}

void cControlPointEditor::listControlPointMarkers() {
  try {
    listRows_.clear();
    const auto p = project();
    // The same query as in showControlPointMarkers, so row numbers and marker labels come from one
    // order.
    const auto points = p->getControlPointsForImageIndexes(leftImageIndex, rightImageIndex);
    if (points) {
      std::int32_t n = 0;
      for (const auto& cp : *points)
        if (cp) listRows_.push_back(controlPointListRow(++n, *cp, p->morphToFit));
    }
    // The rows are also kept in listRows_, which the arrangement of the viewers and the selected
    // row's display read later.
    view_.setControlPointRows(listRows_);
    refreshLineAlignmentCombo();
    refreshSharedPointMarks();
  } catch (const std::exception& ex) {
    debugOutput("listControlPointMarkers: " + std::to_string(toVbError(ex).number()));
  }
}

void cControlPointEditor::refreshSharedPointMarks() {
  const std::int32_t n = imageCount();
  if (strips[0].tabs.empty() || strips[1].tabs.empty()) return;
  // The indexes can be out of range for a moment while the project changes; the marks then wait
  // for the next call.
  if (leftImageIndex < 1 || leftImageIndex > n || rightImageIndex < 1 || rightImageIndex > n) return;
  // Both calls are needed, because the call for one viewer sets its own tool tip and marks the
  // tabs of the other strip.
  updateTabStripToolTip(leftImageIndex, 1);
  updateTabStripToolTip(rightImageIndex, 2);
}

void cControlPointEditor::refreshLineAlignmentCombo() {
  const std::int32_t next = project()->getNextAvailableCPAlignLineCode();
  // Selection and entry count are read before the new entries replace them, as the new selection
  // is worked out from both.
  const int remembered = view_.lineAlignmentSelection();
  const int before = view_.lineAlignmentEntryCount();
  view_.setLineAlignmentEntries(lineAlignmentEntries(next), lineAlignmentSelection(remembered, before, next));
}

void cControlPointEditor::hideClickMarkers() {
  view_.setClickMarkers(1, {});
  view_.setClickMarkers(2, {});
  view_.hideStaticCloseUp();
}

void cControlPointEditor::showClickMarkers() {
  try {
    // Starts from an empty state, so a viewer whose click has gone does not keep its old marker.
    hideClickMarkers();
    for (int viewer = 1; viewer <= 2; ++viewer) {
      const PointI c = viewer == 1 ? leftClick : rightClick;
      if (clickMarkerShown(viewer)) showClickMarker(c.x, c.y, viewer);
    }
  } catch (const std::exception&) {
    // ignored
  }
}

void cControlPointEditor::showClickMarker(double x, double y, int viewer) {
  if (viewer != 1 && viewer != 2) {
    hideClickMarkers();
    return;
  }
  const float m = getViewerMagnification();
  // Clicks are stored in image pixels and the view is asked in viewer pixels, hence the
  // magnification.
  const std::int32_t brightness = viewerPixelBrightness(x * m, y * m, viewer);
  // The close-up of a click lies beside it: a click outside the part of the
  // picture in view (after a new layout) has none over the other viewer.
  const ViewerBars& b = bars[static_cast<std::size_t>(viewer - 1)];
  const SizeI container = view_.containerSize(viewer);
  // Position inside the container. An image x of 400 at magnification 0.5 lies at 200; with the
  // bar at 250 that is -50, so the click is out of view and gets a marker but no close-up.
  const double vx = x * m - b.h.value, vy = y * m - b.v.value;
  if (vx >= 0 && vy >= 0 && vx < container.width && vy < container.height) showStaticCloseUp(x, y, viewer);
  view_.processEvents(1);
  DisplayList marker;
  addClickMarker(marker, {roundEven(x * m), roundEven(y * m)}, brightness);
  view_.setClickMarkers(viewer, marker);
}

std::int32_t cControlPointEditor::viewerPixelBrightness(double x, double y, int viewer) {
  // Rounded down, so the whole area of a pixel leads to that pixel: 12.9 still means pixel 12.
  const auto p = view_.viewerPixel(viewer, static_cast<std::int32_t>(std::floor(x)), static_cast<std::int32_t>(std::floor(y)));
  // No readable pixel counts as full brightness.
  if (!p) return 255;
  // The plain mean of the three channels: 30, 60 and 90 give 60.
  return roundEven((p->r + p->g + p->b) / 3.0);
}

void cControlPointEditor::drawTemporaryMarker(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                              bool highlighted) {
  cControlPoint cp;
  // A throwaway point that does not enter the project. Its coordinates are drawn as given, so the
  // caller has to pass them already turned to the display's orientation.
  cp.Image1 = "dummy1";
  cp.image2 = "dummy2";
  cp.x1 = x1;
  cp.y1 = y1;
  cp.x2 = x2;
  cp.y2 = y2;
  cp.color = 0;
  cp.alignmentCode = 0;
  DisplayList lists[2];
  addControlPointMarker(lists[0], lists[1], cp, highlighted, MarkerStyle::fromSettings(project()->morphToFit),
                        getViewerMagnification());
  // Uses the temporary overlay, so the markers in the ordinary one stay as they are.
  view_.setTemporaryOverlay(1, lists[0]);
  view_.setTemporaryOverlay(2, lists[1]);
}

void cControlPointEditor::showListSelectedControlPoint() {
  if (listRows_.empty()) return;
  const std::int32_t id = view_.selectedRowPointId();
  const ControlPointRow* row = nullptr;
  // Found by the point's id and not by row position, so sorting the list in the view does not pick
  // the wrong point.
  for (const ControlPointRow& r : listRows_)
    if (r.pointId == id) row = &r;
  // Removes the temporary marker of the previous selection; the next call draws the pair's markers
  // again with the new highlight.
  refreshPictures();
  showControlPointMarkers();
  if (!row) return;
  std::shared_ptr<cFileData> left, right;
  if (!getDisplayedImages(left, right)) return;
  // Rebuilt from the row with the names of the displayed images, then turned for drawing. Snapping
  // takes the unturned point, because snapViewersToControlPoint turns it itself.
  const cControlPoint cp = controlPointOfRow(*row, left->name, right->name);
  snapViewersToControlPoint(cp);
  const auto d = cp.applyOrientation(false);
  if (d) drawTemporaryMarker(d->x1, d->y1, d->x2, d->y2, true);
}

// ---- Tab strips ------------------------------------------------------------------------------------------------

std::int32_t cControlPointEditor::tabStripMouseUp(int viewer, MouseButton button, int position) {
  TabStripModel& strip = strips[static_cast<std::size_t>(viewer - 1)];
  if (position < 0 || position >= static_cast<int>(strip.tabs.size())) return 0;
  // A copy, because the loading below can refill the strip and replace its tabs while this one is
  // still in use.
  const ImageTab tab = strip.tabs[static_cast<std::size_t>(position)];
  try {
    // A right click changes nothing and only reports the image number for the caller's menu; a
    // caption that does not start with a digit, as on a paging tab, gives 0.
    if (button == MouseButton::Right) return captionStartsWithDigit(tab.caption) ? imageNumberFromCaption(tab.caption) : 0;
    if (button != MouseButton::Left) return 0;
    strip.selected = position;
    // For a paging tab the image follows from the page's start and size, for other tabs from the
    // tab itself.
    const std::int32_t image = imageForTabClick(tab, strip.pageStart, tabsPerPage);
    if (image <= 0) throw VbError(vberr::TypeMismatch);
    if (viewer == 1) setLeftImageIndex(static_cast<std::int16_t>(image));
    else setRightImageIndex(static_cast<std::int16_t>(image));
    // Paging rebuilds both strips, and showControlPointImages then replays a click on the new
    // tabs, so the rest of this method is done there and must not run again.
    if (tab.key == "Next" || tab.key == "Prev") {
      showControlPointImages();
      return 0;
    }
    if (!swappingImages) {
      if (viewer == 1) loadLeftImage();
      else loadRightImage();
      // The image shown, which a picture that failed to load leaves as it was.
      updateTabStripToolTip(viewer == 1 ? leftImageIndex : rightImageIndex, viewer);
    }
    listControlPointMarkers();
    showControlPointMarkers();
    // Comes after the list is filled, since the arrangement reads the points from its rows.
    if (settings().autoScrollSet != 0) setSplitterAndScrollBarsIntelligently();
  } catch (const std::exception&) {
    debugOutput("caption doesn't contain image index: " + tab.caption);
  }
  return 0;
}

void cControlPointEditor::updateTabStripToolTip(std::int32_t imageIndex, int viewer) {
  const auto p = project();
  const auto shared = sharedImagesOf(*p, imageIndex);
  TabStripModel& strip = strips[static_cast<std::size_t>(viewer - 1)];
  // 2 - viewer is the index of the other strip: 1 for viewer 1 and 0 for viewer 2.
  TabStripModel& other = strips[static_cast<std::size_t>(2 - viewer)];
  strip.toolTip = imageTabToolTip(*p, imageIndex, shared);
  // The old marks are removed first, otherwise tabs would stay marked for the image shown before.
  clearSharedMarks(other);
  addSharedMarks(other, shared, imageCount(), tabsPerPage);
  // Both strips are sent, as one has a new tool tip and the other new marks.
  publishStrip(1);
  publishStrip(2);
}

void cControlPointEditor::removeImageFromProject(std::int32_t imageNumber) {
  try {
    // The viewer indexes are not adjusted here. populateTabStripsForImageIndices sets one that
    // lies past the end back to 1 when the strips are next filled.
    project()->removeFile(imageNumber);
    view_.showActiveTab();
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("mnuViewerTabStripChoice_Click: Error " + std::to_string(e.number()) + ": " + e.description());
  }
}

// ---- Mouse and keys ----------------------------------------------------------------------------------------------

void cControlPointEditor::clearCoordinates() {
  leftClick = {-1, -1};
  rightClick = {-1, -1};
  // The text and the markers are both derived from the stored clicks, so they are updated after
  // those.
  showClickCoordinates();
  showClickMarkers();
}

void cControlPointEditor::showClickCoordinates() {
  for (int viewer = 1; viewer <= 2; ++viewer) {
    const PointI c = viewer == 1 ? leftClick : rightClick;
    // A missing click clears the text; a click at 120, 45 shows as "120x45".
    view_.setCoordinatesText(viewer, c.x < 0 && c.y < 0 ? std::string()
                                                        : std::to_string(c.x) + "x" + std::to_string(c.y));
  }
}

void cControlPointEditor::glidePointerTo(int viewer, PointI viewerPixel) {
  // The flag stays up for the whole glide, so a press or release handled meanwhile is recognized
  // by ignoreClickWhileGliding.
  BusyScope gliding(glidingPointer);
  view_.glidePointerTo(viewer, viewerPixel);
}

bool cControlPointEditor::ignoreClickWhileGliding(int viewer, bool press) {
  bool& ignored = pressIgnored[static_cast<std::size_t>(viewer - 1)];
  // Remembers per viewer whether the press fell into a glide. Its release may come after the glide
  // has ended and must be dropped too, or it would place a point without a valid press.
  if (press) ignored = glidingPointer;
  if (!glidingPointer && !ignored) return false;
  debugOutput("Viewer " + std::to_string(viewer) + ": " + (press ? "press" : "release") +
              " while the pointer glides...ignored");
  // The release ends the ignored click, so the next press starts afresh.
  if (!press) ignored = false;
  return true;
}

void cControlPointEditor::viewerMouseDown(int viewer, MouseButton button, double x, double y) {
  if (viewer != 1 && viewer != 2) return;
  if (ignoreClickWhileGliding(viewer, true)) return;
  const float m = getViewerMagnification();
  PointF& at = viewer == 1 ? mouseDownLeft : mouseDownRight;
  // Kept in image pixels, so the place stays right if the magnification changes before the button
  // is released.
  at = {static_cast<float>(x / m), static_cast<float>(y / m)};
  // A new press discards the line of an earlier drag; viewerMouseMove makes another once the
  // pointer has moved far enough.
  rubberLines[static_cast<std::size_t>(viewer - 1)].reset();
  // Shift + right keeps a box already drawn, so that each viewer can get one.
  if (button == MouseButton::Right && isShiftKeyDown()) showDragOverlays();
  else hideSelectionBoxes();
}

std::optional<PointI> cControlPointEditor::pixelOnPicture(int viewer, double x, double y) {
  const auto& p = picture(viewer);
  // An empty viewer has no pixels; otherwise a position outside the picture gives no value either.
  if (!p) return std::nullopt;
  return imagePixelOnPicture(x, y, p->size(), getViewerMagnification());
}

void cControlPointEditor::containerMouseMove(int viewer, double x, double y) {
  if (viewer != 1 && viewer != 2) return;
  const float m = getViewerMagnification();
  const PointI click = viewer == 1 ? leftClick : rightClick;
  // An empty viewer, and the background beside a picture, have no pixels to tell of.
  if (click.x < 0 && click.y < 0) {
    const auto pixel = pixelOnPicture(viewer, x, y);
    view_.setCoordinatesText(viewer, pixel ? std::to_string(pixel->x) + "x" + std::to_string(pixel->y) : std::string());
  }
  showZoomedImage(x / m, y / m, viewer, viewer);
}

void cControlPointEditor::viewerMouseMove(int viewer, double x, double y, MouseButtons buttons) {
  if (viewer != 1 && viewer != 2) return;
  containerMouseMove(viewer, x, y);
  const float m = getViewerMagnification();
  const PointF press = viewer == 1 ? mouseDownLeft : mouseDownRight;
  // The press is turned back into viewer pixels at the present magnification, to be compared with
  // the pointer.
  const double px0 = static_cast<double>(press.x) * m, py0 = static_cast<double>(press.y) * m;
  // Small tremors do not count: from a press at 100, moving to 105 is still a click and 106 is a
  // drag. viewerMouseUp uses the same limit of 5.
  const bool dragged = std::abs(x - px0) > 5 || std::abs(y - py0) > 5;
  const auto index = static_cast<std::size_t>(viewer - 1);
  // A button pressed while the pointer glided drags nothing.
  if (pressIgnored[index]) buttons = 0;
  const ViewerLine drag{{roundEven(px0), roundEven(py0)}, {roundEven(x), roundEven(y)}};
  // No line is started while the other viewer shows a click marker.
  if (dragged && (buttons & static_cast<int>(MouseButton::Left)) && !clickMarkerShown(3 - viewer)) {
    rubberLines[index] = drag;
    showDragOverlays();
    showClickMarkers();
  }
  if (dragged && (buttons & static_cast<int>(MouseButton::Right))) {
    // Start and end of the drag are kept as they come, so the end may lie left of or above the
    // start.
    selectionBoxes[index] = drag;
    showDragOverlays();
  }
  // Copies, because scrollViewerIfNeeded takes references. It runs on every accepted move, with or
  // without a button, so nearing the edge scrolls the viewer.
  std::int32_t sx = roundEven(x), sy = roundEven(y);
  scrollViewerIfNeeded(sx, sy, viewer);
}

void cControlPointEditor::viewerMouseUp(int viewer, MouseButton button, double x, double y) {
  debugOutput("Viewer " + std::to_string(viewer) + ": Mouseup");
  try {
    if (viewer != 1 && viewer != 2) return;
    // Returns before the branches below, so a dropped click neither places a point nor opens a
    // menu.
    if (ignoreClickWhileGliding(viewer, false)) return;
    std::shared_ptr<cFileData> left, right;
    getDisplayedImages(left, right);
    const KeyModifiers keys = app().keyState().modifiers();
    const float m = getViewerMagnification();
    // The order of the branches matters: the empty viewer is ruled out first, then Ctrl and Alt
    // together, then one of them alone, and a plain click comes last.
    if (button == MouseButton::Left && !picture(viewer)) {
      // An empty viewer (its photograph could not be loaded) takes no points
      // and no masks.
      debugOutput("Viewer " + std::to_string(viewer) + ": no picture");
    } else if (button == MouseButton::Left && keys.alt && keys.ctrl) {
      // Drawing a mask.
      if (!polygonJustClosed) addPointToPolygon(viewer, x, y);
      // The release that follows the closing of a mask adds no further point to it; the flag is
      // then spent and the next click counts again.
      polygonJustClosed = false;
      refreshPictures();
      showControlPointMarkers();
    } else if (button == MouseButton::Left && keys.alt != keys.ctrl) {
      // Here exactly one of the two keys is down: Alt zooms in and Ctrl zooms out.
      zoomAndRecentre(viewer, x, y, keys.alt);
    } else if (button == MouseButton::Left) {
      // A point lies on the photograph: a release beside it, or the end of a
      // line dragged from beside it, places nothing and leaves the pending
      // click as it was.
      const auto click = pixelOnPicture(viewer, x, y);
      auto& line = rubberLines[static_cast<std::size_t>(viewer - 1)];
      if (!click || (line && !pixelOnPicture(viewer, line->from.x, line->from.y))) {
        debugOutput("Viewer " + std::to_string(viewer) + ": beside the picture...nothing placed");
        if (line) {
          line.reset();
          showDragOverlays();
        }
        // Puts the text back to the pending click, or clears it, since moving the pointer may have
        // written its position there.
        showClickCoordinates();
      } else {
        (viewer == 1 ? leftClick : rightClick) = *click;
        view_.setCoordinatesText(viewer, std::to_string(click->x) + "x" + std::to_string(click->y));
        // Takes no arguments and works from the stored clicks, so the new click has to be in place
        // first.
        addControlPointFromClicks();
      }
    } else if (button == MouseButton::Right) {
      const PointF press = viewer == 1 ? mouseDownLeft : mouseDownRight;
      // A right button released within 5 viewer pixels of its press opens the menu; a longer drag
      // acts on the box drawn meanwhile.
      if (std::abs(x - static_cast<double>(press.x) * m) <= 5 && std::abs(y - static_cast<double>(press.y) * m) <= 5)
        rightClickPopup(viewer, x, y);
      else
        selectionBoxAction(viewer);
    } else if (button == MouseButton::Middle) {
      wheelControlsSecondaryScrollBar = !wheelControlsSecondaryScrollBar;
    }
    // Reached after all the branches, so the markers follow whatever the click changed.
    showClickMarkers();
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Viewer_MouseUp (" + std::to_string(viewer) + ") Error: " + e.description(), vb::OKOnly,
                               "Error # " + std::to_string(e.number()));
  }
}

void cControlPointEditor::zoomAndRecentre(int viewer, double x, double y, bool zoomIn) {
  std::shared_ptr<cFileData> left, right;
  if (!getDisplayedImages(left, right)) return;
  // A throwaway point that joins the clicked place with its likely counterpart in the other image,
  // so that snapViewersToControlPoint can centre both viewers at once.
  auto cp = std::make_shared<cControlPoint>();
  cp->Image1 = left->name;
  cp->image2 = right->name;
  const cFileData& self = viewer == 1 ? *left : *right;
  const cFileData& other = viewer == 1 ? *right : *left;
  const float oldMagnification = getViewerMagnification();
  // The click in the clicked image's stored grid, where the project's points live.
  float sx = static_cast<float>(viewerToImagePixel(x, oldMagnification));
  float sy = static_cast<float>(viewerToImagePixel(y, oldMagnification));
  // The display may be turned, so the position is turned back to the stored grid. Without this
  // step, snapViewersToControlPoint would turn it a second time.
  unrotatePointByOrientation(sx, sy, self.orientation, static_cast<float>(self.width), static_cast<float>(self.height));
  const std::int32_t ix = roundEven(sx), iy = roundEven(sy);
  if (viewer == 1) cp->x1 = ix, cp->y1 = iy;
  else cp->x2 = ix, cp->y2 = iy;

  const float factor = settings().viewerMagnificationFactor;
  // The two directions undo each other: a factor of 0.8 zooms out by 0.8 and in by 1.25.
  changeViewerMagnification(zoomIn ? 1.0f / factor : factor);
  const float newMagnification = getViewerMagnification();
  // Where the clicked place lies after the zoom: an x of 200 at 0.5 moves to 250 at 0.625.
  const PointI pointer{roundEven(x * newMagnification / oldMagnification), roundEven(y * newMagnification / oldMagnification)};

  CPCollection pairPoints;
  // The pair's points are copied; when there are none the collection stays empty and the mirrored
  // position is used.
  if (auto points = project()->getControlPointsForImageIndexes(leftImageIndex, rightImageIndex)) pairPoints = *points;
  const CPCollection near = pointsNearInClickedImage(pairPoints, ix, iy, self.name);
  // Points near the click tell best where the same place lies in the other image. Without them the
  // position is guessed from the two picture sizes and the layout.
  const PointI estimate = near.empty()
                              ? mirroredPosition(ix, iy, self.width, self.height, other.width, other.height,
                                                 settings().imageWindowVertical)
                              : positionFromCloseControlPoints(near, ix, iy, self.name);
  if (viewer == 1) cp->x2 = estimate.x, cp->y2 = estimate.y;
  else cp->x1 = estimate.x, cp->y1 = estimate.y;
  snapViewersToControlPoint(*cp);
  // Comes after the scrolling, so the pointer is led to the clicked place where it now stands.
  glidePointerTo(viewer, pointer);
}

void cControlPointEditor::toggleViewerOrientation() {
  settings().imageWindowVertical = !settings().imageWindowVertical;
  // What counts as the wheel's secondary bar depends on the layout, so a switch made for the old
  // one is reset.
  wheelControlsSecondaryScrollBar = false;
  relayoutViewers();
}

void cControlPointEditor::toggleMaximizeImageWindows() {
  settings().maximizeImageWindows = !settings().maximizeImageWindows;
  relayoutViewers();
}

void cControlPointEditor::restoreViewerArea() {
  settings().maximizeImageWindows = false;
  relayoutViewers();
}

void cControlPointEditor::relayoutViewers() {
  // The layout comes first, since the click markers and their close-up are placed by the new
  // container positions.
  view_.layoutTab();
  // The close-up beside the pointer showed the old place; the pending clicks'
  // markers and close-up are drawn at the new one.
  hideFloatingCloseUp();
  showClickMarkers();
}

// Picks out the actions that change the view or show help. Those that simulate clicks or find,
// thin or micro-position points fall to the default.
bool cControlPointEditor::isNavigationAction(CpKeyAction action) {
  switch (action) {
    case CpKeyAction::RestoreViewerArea:
    case CpKeyAction::MoveCursorLeft:
    case CpKeyAction::MoveCursorUp:
    case CpKeyAction::MoveCursorRight:
    case CpKeyAction::MoveCursorDown:
    case CpKeyAction::ArrangeViewers:
    case CpKeyAction::CloseUpDarker:
    case CpKeyAction::ToggleMaximize:
    case CpKeyAction::CloseUpLighter:
    case CpKeyAction::NextPair:
    case CpKeyAction::NextLeftPreviousRight:
    case CpKeyAction::PreviousPair:
    case CpKeyAction::PreviousLeftNextRight:
    case CpKeyAction::SwapImages:
    case CpKeyAction::ToggleOrientation:
    case CpKeyAction::CloseUpZoomIn:
    case CpKeyAction::CloseUpZoomOut:
    case CpKeyAction::ShortcutList:
    case CpKeyAction::ZoomOut:
    case CpKeyAction::FitToViewers:
    case CpKeyAction::ZoomIn:
    case CpKeyAction::ZoomTo100:
      return true;
    // A newly added action counts as not being navigation until it is listed above.
    default:
      return false;
  }
}

bool cControlPointEditor::runKeyAction(CpKeyAction action) {
  const float factor = settings().viewerMagnificationFactor;
  switch (action) {
    case CpKeyAction::SimulateLeftClick: view_.simulateMouseClick(1); break;
    case CpKeyAction::SimulateRightClick: view_.simulateMouseClick(2); break;
    case CpKeyAction::FindControlPoints:
      // Without a finder the key is reported as not handled.
      if (!controlPointFinder) return false;
      controlPointFinder(nullptr, nullptr);
      break;
    case CpKeyAction::ThinByDistance: thinDisplayedPair(false); break;
    case CpKeyAction::ThinByGeography: thinDisplayedPair(true); break;
    case CpKeyAction::MicroPositionPair: micropositionDisplayedPair(); break;
    case CpKeyAction::MicroPositionLast: micropositionLastControlPoint(); break;
    case CpKeyAction::RestoreViewerArea: restoreViewerArea(); break;
    case CpKeyAction::MoveCursorLeft: view_.shiftPointer(-1, 0); break;
    case CpKeyAction::MoveCursorUp: view_.shiftPointer(0, -1); break;
    case CpKeyAction::MoveCursorRight: view_.shiftPointer(1, 0); break;
    case CpKeyAction::MoveCursorDown: view_.shiftPointer(0, 1); break;
    case CpKeyAction::ArrangeViewers: setSplitterAndScrollBarsIntelligently(); break;
    case CpKeyAction::CloseUpDarker: adjustCloseUpBrightness(0.8f); break;
    case CpKeyAction::ToggleMaximize: toggleMaximizeImageWindows(); break;
    case CpKeyAction::CloseUpLighter: adjustCloseUpBrightness(2.0f); break;
    // The two numbers are the steps of the left and right viewer, so opposite signs move the pair
    // apart or together.
    case CpKeyAction::NextPair: incrementDisplayedImages(1, 1); break;
    case CpKeyAction::NextLeftPreviousRight: incrementDisplayedImages(1, -1); break;
    case CpKeyAction::PreviousPair: incrementDisplayedImages(-1, -1); break;
    case CpKeyAction::PreviousLeftNextRight: incrementDisplayedImages(-1, 1); break;
    case CpKeyAction::SwapImages: swapDisplayedImages(); break;
    case CpKeyAction::ToggleOrientation: toggleViewerOrientation(); break;
    case CpKeyAction::CloseUpZoomIn: changeCloseUpZoom(0.5f); break;
    case CpKeyAction::CloseUpZoomOut: changeCloseUpZoom(-0.5f); break;
    case CpKeyAction::ShortcutList:
      app().dialogs().longText(controlPointsShortcutText(), kProgramTitle, kShortcutListWidth, kShortcutListHeight);
      break;
    // Zooming out multiplies by the factor and zooming in by its inverse, as zoomAndRecentre does.
    case CpKeyAction::ZoomOut: changeViewerMagnification(factor); break;
    case CpKeyAction::FitToViewers: fitImagesToViewers(); break;
    case CpKeyAction::ZoomIn: changeViewerMagnification(1.0f / factor); break;
    case CpKeyAction::ZoomTo100: zoomTo100(); break;
    // An action without a case is reported as not handled, so the caller can treat the key
    // differently.
    default: return false;
  }
  return true;
}

bool cControlPointEditor::keyDown(int keyCode, KeyModifiers keys, bool pointerOverViewer) {
  if (pointerOverViewer) {
    // Both keys together are for drawing masks, so the shape of a single key is taken back. The
    // call goes on and ends with false below.
    if (keys.ctrl && keys.alt) {
      view_.setPointerShape(0);
    } else if (keyCode == vbkey::Control) {
      // Ctrl and Alt alone get shapes of their own, matching the zoom out and zoom in that a click
      // then does in viewerMouseUp.
      view_.setPointerShape(2);
      return true;
    } else if (keyCode == vbkey::Alt) {
      view_.setPointerShape(1);
      return true;
    }
  }
  // Keys pressed with Ctrl or Alt are left to the caller; Shift is passed on, as it selects
  // between actions.
  if (keys.ctrl || keys.alt) return false;
  return runKeyAction(controlPointsKeyAction(keyCode, keys.shift));
}

void cControlPointEditor::keyUp(int keyCode) {
  // Letting go of either key restores the ordinary shape, even if the other one is still down.
  if (keyCode == vbkey::Control || keyCode == vbkey::Alt) view_.setPointerShape(0);
}

}  // namespace corv::desk
