// The control-point editor: the state the whole editor shares, the choice
// and loading of the displayed pair, the tab strips, magnification, scroll
// bars, the automatic arrangement, the close-up windows, the overlays with
// their redraw guards, the list of the pair's points, the navigation of the
// mouse, the wheel and the keys, and the editing: placing points from clicks
// or drawn lines, the shift suggestion, the pop-up menus, moving and removing
// points, micro-positioning, masks and mask files, triangles and selection
// boxes. The Control Points tab page of the window layer implements
// IControlPointsView and forwards its events here.
//
// Positions: the pending clicks, the masks being drawn and the points handed
// to the alignment checker are full-size pixels of the pictures as shown
// (turned to their EXIF orientation); the project keeps the stored grid.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/cpeditor/cpediting.h"
#include "desk/cpeditor/cpkeys.h"
#include "desk/cpeditor/cplist.h"
#include "desk/cpeditor/cppicture.h"
#include "desk/cpeditor/displaylist.h"
#include "desk/cpeditor/tabstrip.h"
#include "desk/cpeditor/viewergeometry.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cRect.h"
#include "desk/services/interfaces.h"

namespace corv::desk {

enum class MouseButton { Left = 1, Right = 2, Middle = 4 };
// Buttons held during a pointer move (MouseButton values or-ed together).
using MouseButtons = int;

class cAlignmentChecker;
class IIntensitySource;

// The intensities of a picture as the alignment checker reads them (none
// without a picture).
std::shared_ptr<const IIntensitySource> intensityOf(const std::shared_ptr<IPicture>& picture);

// What the editor asks of the tab page. Viewers are numbered 1 (left or
// upper) and 2.
class IControlPointsView {
 public:
  virtual ~IControlPointsView() = default;

  // ---- Viewers ----
  // Shows the picture at the magnification (none: empty). False when the
  // scaled copy could not be made; the viewer then keeps what it showed.
  virtual bool showPicture(int viewer, const std::shared_ptr<IPicture>& picture, float magnification) = 0;
  // The visible area of a viewer (pixels) and its top left corner on the page.
  virtual SizeI containerSize(int viewer) = 0;
  virtual PointI containerTopLeft(int viewer) = 0;
  // Applies a scroll bar's state; the bar raises no change event for it.
  virtual void setScrollBar(int viewer, ScrollAxis axis, const ScrollBarState& state) = 0;
  // The colour of a viewer pixel (viewer coordinates), nothing outside the picture.
  virtual std::optional<RgbColor> viewerPixel(int viewer, std::int32_t x, std::int32_t y) = 0;
  // Places the viewers for the current orientation and maximise settings and
  // then calls setScrollBars of the editor; the whole tab likewise.
  virtual void layoutViewers() = 0;
  virtual void layoutTab() = 0;
  virtual void focusViewer(int viewer) = 0;

  // ---- Overlays ----
  // The markers, triangles and masks of a viewer (replacing the previous ones).
  virtual void setOverlay(int viewer, const DisplayList& list) = 0;
  // The highlighted point of a list click, drawn over the markers.
  virtual void setTemporaryOverlay(int viewer, const DisplayList& list) = 0;
  virtual void setClickMarkers(int viewer, const DisplayList& list) = 0;

  // ---- Tab strips, list, labels ----
  virtual void setTabStrip(int viewer, const TabStripModel& strip) = 0;
  virtual void setMagnificationText(const std::string& text) = 0;
  virtual void setCoordinatesText(int viewer, const std::string& text) = 0;
  virtual void setControlPointRows(const std::vector<ControlPointRow>& rows) = 0;
  // The identity of the point of the first selected row, 0 when none is selected.
  virtual std::int32_t selectedRowPointId() = 0;
  virtual void setLineAlignmentEntries(const std::vector<std::string>& entries, int selected) = 0;
  virtual int lineAlignmentSelection() = 0;
  virtual int lineAlignmentEntryCount() = 0;

  // ---- Close-up windows ----
  // Sizes the close-ups: following the pointer (small size) or docked.
  virtual void layoutCloseUps(bool followCursor) = 0;
  virtual SizeI floatingCloseUpSize() = 0;
  virtual SizeI staticCloseUpSize() = 0;
  virtual bool floatingCloseUpVisible() = 0;
  virtual void setFloatingCloseUpVisible(bool visible) = 0;
  // Draws the floating close-up (moved to `at` when given).
  virtual void showFloatingCloseUp(std::optional<PointI> at, const CloseUpView& view,
                                   const std::shared_ptr<IPicture>& picture) = 0;
  // Multiplies the floating close-up's pixels by factor; false when nothing is shown.
  virtual bool brightenFloatingCloseUp(float factor) = 0;
  // Shows the static close-up at `at`; false when it could not be drawn.
  virtual bool showStaticCloseUp(PointI at, const CloseUpView& view, const std::shared_ptr<IPicture>& picture) = 0;
  virtual void hideStaticCloseUp() = 0;
  // Empties both close-ups and hides those that only show pixels (a new project).
  virtual void clearCloseUps() = 0;

  // ---- Pointer and the rest of the window ----
  // 0 default, 1 zoom in, 2 zoom out.
  virtual void setPointerShape(int code) = 0;
  virtual void glidePointerTo(int viewer, PointI viewerPixel) = 0;
  virtual void shiftPointer(std::int32_t dx, std::int32_t dy) = 0;
  virtual void simulateMouseMove() = 0;
  virtual void processEvents(int times) = 0;
  // Shows the Control Points tab again (the main window's showActiveTab).
  virtual void showActiveTab() = 0;
  // Makes the Control Points tab the current tab (which refreshes it).
  virtual void activateTab() = 0;

  // ---- Editing ----
  // Drawn over everything else: the rubber line and the selection box of a
  // drag, the rectangle of a suggested shift (viewer pixels).
  virtual void setDragOverlay(int viewer, const DisplayList& list) = 0;
  // The option chosen for the type of new points: 0 to 3, -1 when none is.
  virtual int selectedAlignmentOption() = 0;
  // The list in the order it is shown: the first selected row (0-based, -1
  // none), the point of a row, and selecting a row.
  virtual int selectedRowPosition() = 0;
  virtual std::int32_t rowPointIdAt(int position) = 0;
  virtual void selectRowAt(int position) = 0;
  // Pops up a menu at the pointer; the chosen entry comes back through the
  // editor's controlPointMenuCommand, viewerMenuCommand and maskMenuCommand.
  virtual void popupControlPointMenu(int viewer, const ControlPointMenu& menu) = 0;
  virtual void popupViewerMenu(int viewer, const ViewerMenu& menu) = 0;
  // A click of a button (1 left, 2 right) at the pointer.
  virtual void simulateMouseClick(int button) = 0;
  // Whether the Control Points tab is the one shown.
  virtual bool tabActive() = 0;
  // Brings the main window to the top.
  virtual void bringToFront() = 0;
};

class cControlPointEditor {
 public:
  cControlPointEditor(IControlPointsView& view, std::shared_ptr<IPictureLoader> loader);

  // ---- The module state ----
  std::int16_t leftImageIndex = 1;
  std::int16_t rightImageIndex = 2;
  std::shared_ptr<IPicture> leftPicture, rightPicture;
  std::string leftPictureName, rightPictureName;
  float viewerMagnification = 0;  // 0 reads as 1
  float closeUpZoomOffset = 0;
  std::int16_t tabsPerPage = 250;
  bool swappingImages = false;
  // Set while a bar of the other viewer is moved along with Shift, so that
  // its change event does not move the first bar back.
  bool scrollEchoToggle = false;
  bool closeUpBusy = false;
  bool brightnessBusy = false;
  bool refreshBusy = false;
  std::int32_t markerQueueDepth = 0;
  // Mask polygons under construction, [0] left viewer, [1] right viewer.
  std::array<std::shared_ptr<cPolygon>, 2> polygonsBeingDrawn;

  // ---- Values of the tab ----
  // The pending clicks (image pixels of the displayed images; -1 none).
  PointI leftClick{-1, -1}, rightClick{-1, -1};
  // Where the last button press happened in each viewer (image pixels).
  PointF mouseDownLeft, mouseDownRight;
  bool wheelControlsSecondaryScrollBar = false;
  std::array<TabStripModel, 2> strips;
  std::array<ViewerBars, 2> bars;

  // ---- Editing state ----
  // The project's point under the last right click, and that click's viewer.
  std::shared_ptr<cControlPoint> popupControlPoint;
  std::int16_t popupViewerNumber = 0;
  // The point a "Move Control Point" took out of the project (stored grid,
  // its first image the left viewer's), until the next placement puts it
  // back at its new position.
  std::shared_ptr<cControlPoint> controlPointBeingMoved;
  // That point as the project held it, and its place in the project's list
  // (1-based): a move that does not complete puts it back there unchanged.
  std::shared_ptr<cControlPoint> movedPointAsHeld;
  std::size_t movedPointPosition = 0;
  // The lines drawn by dragging with the left button, [0] left viewer.
  std::array<std::optional<ViewerLine>, 2> rubberLines;
  // The selection boxes dragged with the right button: from the press point
  // to the pointer (viewer pixels).
  std::array<std::optional<ViewerLine>, 2> selectionBoxes;
  // The rectangle of a suggested shift in the right viewer (image pixels).
  std::optional<PointI> repositionMarker;
  bool polygonJustClosed = false;
  // Set while the editor glides the pointer (to a likely partner, or after a
  // zoom around a click). The viewer under the pointer has just been scrolled
  // and the pointer is the program's, so a press in a viewer meanwhile, and
  // its release, place nothing ([0] left viewer).
  bool glidingPointer = false;
  std::array<bool, 2> pressIgnored{};
  // The context of the pop-up menu beside the points: "viewer|x|y".
  std::string viewerMenuTag;

  // ---- What other parts of the program lend the editor ----
  // The control-point finder on the displayed pair, within the given boxes
  // (stored pixels; none: the whole images).
  std::function<void(const cRect* leftBox, const cRect* rightBox)> controlPointFinder;
  // Triangulation of control points by the interpolation program: the points
  // (the image's positions first) and the 0-based image number.
  std::function<void(const CPCollection& points, int imageNumber)> triangulator;

  // ---- Pair and pictures ----
  void setLeftImageIndex(std::int16_t index) { leftImageIndex = index; }
  void setRightImageIndex(std::int16_t index) { rightImageIndex = index; }
  bool getDisplayedImages(std::shared_ptr<cFileData>& left, std::shared_ptr<cFileData>& right) const;
  void populateTabStripsForImageIndices();
  void showControlPointImages();
  void loadLeftImage() { loadImage(1); }
  void loadRightImage() { loadImage(2); }
  void RefreshViewerImage(int viewer);
  void resetViewerScrollBars();
  void incrementDisplayedImages(int leftDelta, int rightDelta);
  void swapDisplayedImages();
  void clearViewerPictures();
  // The source list's selected rows (1-based, top first) become the pair;
  // false (with the message) when none is selected.
  bool showSelectedImagesInControlPointsTab(const std::vector<int>& selectedRows);
  void showControlPointInViewers(const cControlPoint& cp);
  void refreshControlPointsTab();
  // After the preferences changed: strips, pictures, close-ups and markers anew.
  void refreshAfterPreferencesChange();
  // What a new project clears: pictures, magnification, list.
  void clearForNewProject();
  // A move under way ends here: its point goes back into the project where
  // and as it was, and nothing is left pending. Whatever reads or writes the
  // whole project (a save, a tab change, a close, a tool) calls this first.
  void finishPendingMove();

  // ---- Magnification ----
  void setViewerMagnification(float value);
  float getViewerMagnification();
  void normalizeViewerMagnification();
  void changeViewerMagnification(float amount);
  void fitImagesToViewers();
  void zoomTo100();

  // ---- Scroll bars ----
  void setScrollBars();
  // Sizes a bar for its viewer's picture and container; keepValue keeps its
  // value where the new range allows, else the bar starts at 0.
  void scrollBarSet(int viewer, ScrollAxis axis, bool keepValue = false);
  // A bar of a viewer moved to newValue (its Change and Scroll events).
  void followScroll(int viewer, ScrollAxis axis, std::int32_t newValue);
  // Assigns a bar's value as a program does (raising its change event);
  // true when the value changed.
  bool setScrollValue(int viewer, ScrollAxis axis, std::int32_t value);
  bool scrollViewerIfNeeded(std::int32_t& x, std::int32_t& y, int viewer);
  // Scrolls step by step until the point is visible or no bar moves any more.
  void scrollUntilVisible(std::int32_t x, std::int32_t y, int viewer);
  void wheelMoved(int viewer, std::int32_t delta, bool horizontal);
  void setSplitterAndScrollBarsIntelligently();
  void snapViewersToControlPoint(const cControlPoint& cp);
  SizeI viewerSize(int viewer) const;

  // ---- Close-ups ----
  float getCloseUpZoomOffset() const { return closeUpZoomOffset; }
  void setCloseUpZoomOffset(float offset);
  void changeCloseUpZoom(float delta);
  void layoutCloseUpWindows();
  void updateCloseUpVisibility();
  void hideFloatingCloseUp();
  void showZoomedImage(double x, double y, int sourcePicture, int viewer);
  void showStaticCloseUp(double x, double y, int viewer);
  void adjustCloseUpBrightness(float factor);

  // ---- Overlays and the list ----
  void refreshPictures();
  void showControlPointMarkers();
  void listControlPointMarkers();
  void refreshLineAlignmentCombo();
  void showClickMarkers();
  void showClickMarker(double x, double y, int viewer);
  void hideClickMarkers();
  std::int32_t viewerPixelBrightness(double x, double y, int viewer);
  void drawTemporaryMarker(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool highlighted);
  void showListSelectedControlPoint();
  const std::vector<ControlPointRow>& listRows() const { return listRows_; }

  // ---- Tab strips ----
  // A mouse-up on tab `position` of a strip; for the right button the image
  // number for the remove menu (0: no menu).
  std::int32_t tabStripMouseUp(int viewer, MouseButton button, int position);
  void updateTabStripToolTip(std::int32_t imageIndex, int viewer);
  void removeImageFromProject(std::int32_t imageNumber);

  // ---- Mouse and keys ----
  void clearCoordinates();
  void viewerMouseDown(int viewer, MouseButton button, double x, double y);
  void viewerMouseMove(int viewer, double x, double y, MouseButtons buttons = 0);
  void viewerDoubleClick(int viewer);
  void containerMouseMove(int viewer, double x, double y);
  void viewerMouseUp(int viewer, MouseButton button, double x, double y);
  void zoomAndRecentre(int viewer, double x, double y, bool zoomIn);
  void toggleViewerOrientation();
  void toggleMaximizeImageWindows();
  void restoreViewerArea();
  // T, F and Escape: the page lays the viewers out anew.
  void relayoutViewers();
  // A key pressed on the tab (Visual Basic key code); true when handled.
  // pointerOverViewer: the pointer is over one of the two viewers.
  bool keyDown(int keyCode, KeyModifiers keys, bool pointerOverViewer);
  // A key released on the tab: Ctrl or Alt bring back the default pointer.
  void keyUp(int keyCode);
  // Runs a key's action; false when nothing was done for it.
  bool runKeyAction(CpKeyAction action);
  static bool isNavigationAction(CpKeyAction action);

  // ---- Placing points ----
  void setLeftRightCoordinates(std::int32_t lx, std::int32_t ly, std::int32_t rx, std::int32_t ry);
  void addControlPointFromClicks();
  bool convertLinesToControlPoints();
  std::shared_ptr<cControlPoint> newControlPointForDisplayedPair();
  void applySelectedAlignment(cControlPoint& cp);
  // The colour value for a new point on viewer pixel (x, y).
  std::int32_t contrastingMarkerColor(int viewer, std::int32_t x, std::int32_t y);
  // For a point in display orientation: 6 the right half moved, 7 no shift,
  // 2 cancelled.
  int suggestControlPointShift(cControlPoint& cp);
  int askToShiftControlPoint(const cAlignmentChecker& checker, const cControlPoint& cp);
  void moveCursorToLikelyPosition();
  CPCollection getCPsNearXYinVisibleImages(std::int32_t x, std::int32_t y, int viewer);
  // The pair's point near (x, y) of the stored grid of viewer n's image.
  std::shared_ptr<cControlPoint> findControlPointAt(double x, double y, int viewer);
  void setPopupControlPointAlignment(int code);
  void alignPopupControlPointWithNewLine();
  void setControlPointAlignment(cControlPoint& cp, int code);
  void scrollViewersToPopupControlPoint();
  void deletePopupControlPoint();
  void removeControlPoint(const cControlPoint& cp);
  void movePopupControlPoint();
  void setPopupControlPointMorphToFit(bool flag);
  void setPopupControlPointUseWhenOptimizing(bool flag);
  void displayPopupForCP(const cControlPoint& cp, int viewer);
  void controlPointMenuCommand(ControlPointCommand command, int value = 0);
  void viewerMenuCommand(int index);
  void maskMenuCommand(int index);
  void removeSelectedListControlPoint();
  void removeControlPointByListViewSelection();
  void thinDisplayedPair(bool byGeography);

  // ---- Micro-positioning ----
  // Refines the point's right half (or undoes an earlier refinement: false).
  bool micropositionControlPoint(cControlPoint& cp, bool redraw);
  bool isSearchAreaVisible(const cControlPoint& displayed);
  bool micropositionImagePair(std::int32_t index1, std::int32_t index2);
  void micropositionDisplayedPair();
  void micropositionLastControlPoint();
  void micropositionAllControlPoints();
  bool micropositionPopupControlPoint();

  // ---- Masks and triangles ----
  void addPointToPolygon(int viewer, double x, double y);
  bool closePolygon(int viewer);
  void resetPolygonsBeingDrawn();
  void invertMaskAt(int viewer, std::int32_t x, std::int32_t y);
  void deleteMaskAt(int viewer, std::int32_t x, std::int32_t y);
  void copyMaskToAllImages(int viewer, std::int32_t x, std::int32_t y);
  void copyAllMasksToAllImages(int viewer);
  // Viewer 1 or 2, or kAllImages.
  void loadMasksFromFile(int target);
  void saveMasksToFile(int viewer);
  std::string chooseMaskFileToLoad();
  std::string chooseMaskFileToSave();
  static constexpr int kAllImages = -999;
  bool canTriangulate() const { return static_cast<bool>(triangulator); }
  void triangulateDisplayedImage(int side);
  void triangulateWithControlPoints(std::int32_t imageIndex, const CPCollection& points);
  void deleteDisplayedImageTriangles(int side);
  void swapDisplayedPairTriangles();
  void addCornerControlPointsToDisplayedPair();

  // ---- Selection boxes ----
  void hideSelectionBoxes();
  bool isSelectionBoxVisible(int viewer) const;
  // The box between its press point and the pointer, viewer pixels.
  cRect getSelectionBoxRect(int viewer) const;
  void removeControlPointsInsideBox(int viewer, const cRect& r);
  CPCollection createCPsMatchingCPsInsideBox(int viewer, const cRect& r);
  void hideRubberLines();

 private:
  void loadImage(int viewer);
  // After a picture failed to load: the viewer's index and tab go back to the
  // picture it holds, or, with none to go back to, the viewer is emptied.
  void keepViewerInStep(int viewer);
  // The magnification as normalising would make it, without storing it.
  float normalizeViewerMagnificationValue() const;
  std::shared_ptr<IPicture>& picture(int viewer) { return viewer == 1 ? leftPicture : rightPicture; }
  std::shared_ptr<cPTObject> project() const;
  std::int32_t imageCount() const;
  std::string captionFor(std::int32_t n) const;
  void publishStrip(int viewer) { view_.setTabStrip(viewer, strips[static_cast<std::size_t>(viewer - 1)]); }
  void applyBarTargets(const BarTargets& targets, bool log);
  void glidePointerTo(int viewer, PointI viewerPixel);
  // A press or a release in a viewer that comes while the pointer glides, or
  // the release of such a press: logged, and nothing else is done for it.
  bool ignoreClickWhileGliding(int viewer, bool press);
  // Where a close-up window of that size goes for viewer pixel (x, y) of a
  // viewer: beside the pointer, on that viewer's container.
  PointI closeUpPosition(int viewer, double x, double y, SizeI window);
  // The image pixel under viewer position (x, y) of a viewer, nothing beside
  // its picture (or without one): a point must lie on the photograph.
  std::optional<PointI> pixelOnPicture(int viewer, double x, double y);
  // The coordinate labels show each viewer's pending click, or nothing until
  // the pointer moves over the viewer again.
  void showClickCoordinates();
  // The strips' tooltips and shared-point marks for the pair shown, after its
  // points changed.
  void refreshSharedPointMarks();
  // Editing helpers.
  std::shared_ptr<cFileData> displayedImage(int viewer) const;
  std::string displayedName(int viewer) const;
  bool clickMarkerShown(int viewer);
  void showDragOverlays();
  void rightClickPopup(int viewer, double x, double y);
  void selectionBoxAction(int viewer);
  // A moved point goes back into the project when its pair is no longer shown.
  void restoreMovedPointIfPairChanged();
  void restoreMovedPoint();
  // The viewer showing an image (0: neither) and that viewer's picture.
  int viewerOfImage(const std::string& name) const;
  bool refineRightHalf(cControlPoint& cp);
  void appendControlPoint(const cControlPoint& displayed);
  // Removes the point of the list row with that identity (no such row:
  // nothing); false when the displayed pair is not known.
  bool removeListedControlPoint(std::int32_t id);

  IControlPointsView& view_;
  std::shared_ptr<IPictureLoader> loader_;
  std::vector<ControlPointRow> listRows_;
};

// Key state of the moment (app().keyState()).
bool isShiftKeyDown();
bool isCtrlKeyDown();
bool isAltKeyDown();

}  // namespace corv::desk
