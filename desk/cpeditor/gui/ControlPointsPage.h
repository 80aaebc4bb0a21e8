// The Control Points tab of the main window: the two image viewers with their
// tab strips and scroll bars, the close-up windows, the list of the displayed
// pair's control points, the control-point type frame and the window controls.
// It shows app().project; the editor (cControlPointEditor) holds the logic and
// this page only forwards events to it and shows what it decides.
//
// The main window hosts it as the page of tab 2:
//  - on showing the tab: refreshControlPointsTab(); on leaving it: leaveTab();
//  - on a new project: clearGUI(); after the preferences were saved:
//    refreshAfterPreferencesChange();
//  - its key filter passes the tab's keys to handleKeyPress / handleKeyRelease
//    and consumes a key when they return true;
//  - showActiveTabRequested() asks for showActiveTab(-1, false) (after a zoom
//    or the removal of an image), activateTabRequested() for switching to this
//    tab; without a receiver the page refreshes itself.
// Wheel turns over the viewers are handled by the page itself.
//
// What the rest of the program lends the page: setControlPointFinder (the
// "A" button and key, and Shift + right-dragged boxes); until then those
// controls stay disabled. Triangulation runs the interpolation program.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "desk/cpeditor/cpeditor.h"
#include "desk/cpeditor/gui/frmControlPointInfo.h"
#include "desk/services/gui/cMouseHelper.h"
#include "desk/services/gui/cMouseWheel.h"

class QTabBar;
class QTreeWidget;
class QLabel;
class QGroupBox;
class QComboBox;
class QRadioButton;
class QPushButton;
class QMenu;
class QAction;

namespace corv::desk {

class ImageViewer;
class CloseUpWindow;


class ControlPointsPage : public QWidget, public IControlPointsView {
  Q_OBJECT
 public:
  explicit ControlPointsPage(QWidget* parent = nullptr, std::shared_ptr<IPictureLoader> loader = nullptr);
  ~ControlPointsPage() override;

  cControlPointEditor& editor() { return editor_; }

  // ---- For the main window ----
  void refreshControlPointsTab() { editor_.refreshControlPointsTab(); }
  // Leaving the tab: no row of the list stays selected, and a point being
  // moved is back in the project.
  void leaveTab();
  // Before a tool works on the project with the tab shown: a point being
  // moved is back in the project (the list keeps its selection).
  void finishPendingMove() { editor_.finishPendingMove(); }
  void clearGUI() { editor_.clearForNewProject(); }
  void refreshAfterPreferencesChange();
  // A key of the tab (Qt key code and the event's modifiers); true when it was
  // handled and must go no further.
  bool handleKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);
  bool handleKeyRelease(int qtKey);
  // The Visual Basic key code of a Qt key (0 for keys the tab does not know).
  static int vbKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

  // ---- Commands of the main window's menus ----
  // "Show all control points": the control-point list window (created on
  // first use, kept on top of the main window), filled and sorted.
  frmControlPointInfo* showControlPointInfo();
  frmControlPointInfo* controlPointInfoWindow() const { return info_; }
  void micropositionAllControlPoints() { editor_.micropositionAllControlPoints(); }
  void addCornerControlPoints() { editor_.addCornerControlPointsToDisplayedPair(); }
  void triangulate(int side) { editor_.triangulateDisplayedImage(side); }
  void swapAllTriangles() { editor_.swapDisplayedPairTriangles(); }
  void deleteTriangles(int side) { editor_.deleteDisplayedImageTriangles(side); }
  // The files of the two displayed images (empty when none).
  std::pair<std::string, std::string> controlPointEditorImages() const;
  // What other parts of the program lend the editor. The triangulator is the
  // interpolation program's (triangulateControlPoints) from the start.
  void setControlPointFinder(std::function<void(const cRect*, const cRect*)> finder);
  void setTriangulator(std::function<void(const CPCollection&, int)> triangulator);
  bool canTriangulate() const { return editor_.canTriangulate(); }

  // Runs a pop-up menu at a screen position and gives the chosen entry (tests
  // replace it to choose without a person).
  std::function<QAction*(QMenu& menu, const QPoint& at)> runMenu;

  // ---- Widgets (for the window and for tests) ----
  ImageViewer* viewer(int n) const { return viewers_[static_cast<std::size_t>(n - 1)]; }
  QTabBar* tabStrip(int n) const { return strips_[static_cast<std::size_t>(n - 1)]; }
  CloseUpWindow* floatingCloseUp() const { return closeUp_; }
  CloseUpWindow* staticCloseUp() const { return closeUpStatic_; }
  QTreeWidget* controlPointList() const { return list_; }
  QRadioButton* alignmentOption(int index) const { return alignOptions_[static_cast<std::size_t>(index)]; }
  QComboBox* lineAlignmentCombo() const { return lineCombo_; }
  QPushButton* functionButton(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
  // The menus as they were last popped up (for tests and screenshots).
  QMenu* lastMenu() const { return lastMenu_; }

  // ---- IControlPointsView ----
  bool showPicture(int viewer, const std::shared_ptr<IPicture>& picture, float magnification) override;
  SizeI containerSize(int viewer) override;
  PointI containerTopLeft(int viewer) override;
  void setScrollBar(int viewer, ScrollAxis axis, const ScrollBarState& state) override;
  std::optional<RgbColor> viewerPixel(int viewer, std::int32_t x, std::int32_t y) override;
  void layoutViewers() override;
  void layoutTab() override;
  void focusViewer(int viewer) override;
  void setOverlay(int viewer, const DisplayList& list) override;
  void setTemporaryOverlay(int viewer, const DisplayList& list) override;
  void setClickMarkers(int viewer, const DisplayList& list) override;
  void setTabStrip(int viewer, const TabStripModel& strip) override;
  void setMagnificationText(const std::string& text) override;
  void setCoordinatesText(int viewer, const std::string& text) override;
  void setControlPointRows(const std::vector<ControlPointRow>& rows) override;
  std::int32_t selectedRowPointId() override;
  void setLineAlignmentEntries(const std::vector<std::string>& entries, int selected) override;
  int lineAlignmentSelection() override;
  int lineAlignmentEntryCount() override;
  void layoutCloseUps(bool followCursor) override;
  SizeI floatingCloseUpSize() override;
  SizeI staticCloseUpSize() override;
  bool floatingCloseUpVisible() override;
  void setFloatingCloseUpVisible(bool visible) override;
  void showFloatingCloseUp(std::optional<PointI> at, const CloseUpView& view,
                           const std::shared_ptr<IPicture>& picture) override;
  bool brightenFloatingCloseUp(float factor) override;
  bool showStaticCloseUp(PointI at, const CloseUpView& view, const std::shared_ptr<IPicture>& picture) override;
  void hideStaticCloseUp() override;
  void clearCloseUps() override;
  void setPointerShape(int code) override;
  void glidePointerTo(int viewer, PointI viewerPixel) override;
  void shiftPointer(std::int32_t dx, std::int32_t dy) override;
  void simulateMouseMove() override;
  void processEvents(int times) override;
  void showActiveTab() override;
  void activateTab() override;
  void setDragOverlay(int viewer, const DisplayList& list) override;
  int selectedAlignmentOption() override;
  int selectedRowPosition() override;
  std::int32_t rowPointIdAt(int position) override;
  void selectRowAt(int position) override;
  void popupControlPointMenu(int viewer, const ControlPointMenu& menu) override;
  void popupViewerMenu(int viewer, const ViewerMenu& menu) override;
  void simulateMouseClick(int button) override;
  bool tabActive() override;
  void bringToFront() override;

 signals:
  void showActiveTabRequested();
  void activateTabRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void functionButtonClicked(int index);
  void wheelTurned(int delta, bool horizontal, int x, int y);
  bool pointerOverViewer() const;
  int viewerUnder(QPoint global) const;

  cControlPointEditor editor_;
  std::array<ImageViewer*, 2> viewers_{};
  std::array<QTabBar*, 2> strips_{};
  std::array<QLabel*, 2> coordinates_{};
  CloseUpWindow* closeUp_ = nullptr;
  CloseUpWindow* closeUpStatic_ = nullptr;
  int tabStripHeight_ = 24;
  bool closeUpDrawn_ = false;
  bool closeUpDocked_ = false;
  QTreeWidget* list_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* magnification_ = nullptr;
  QGroupBox* typeFrame_ = nullptr;
  QGroupBox* windowFrame_ = nullptr;
  QComboBox* lineCombo_ = nullptr;
  std::array<QRadioButton*, 4> alignOptions_{};
  std::array<QPushButton*, 15> buttons_{};
  Qt::SortOrder listOrder_ = Qt::DescendingOrder;
  cMouseHelper mouse_;
  cMouseWheel wheel_;
  QPointer<frmControlPointInfo> info_;
  QMenu* lastMenu_ = nullptr;
  QAction* execMenu(QMenu& menu);
};

}  // namespace corv::desk
