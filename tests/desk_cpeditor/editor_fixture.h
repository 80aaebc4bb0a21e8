// The control-point editor against a recording view and pictures that are
// only sizes, with a project of numbered images.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desk/cpeditor/cpeditor.h"
#include "desk/services/cSettings.h"
#include "tests/desk_project/project_fixture.h"

namespace corv::desk::test {

// A picture whose pixel at (x, y) is (x mod 256, y mod 256, 77).
struct SizedPicture : IPicture {
  SizeI s;
  explicit SizedPicture(SizeI size) : s(size) {}
  SizeI size() const override { return s; }
  std::optional<RgbColor> pixel(std::int32_t x, std::int32_t y) const override {
    // Without this check the masks below would give positions outside the picture a plausible
    // colour: x = -1 would read as 255.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return std::nullopt;
    // The colour tells a test which pixel was read, up to multiples of 256: (300, 10) gives (44,
    // 10, 77).
    return RgbColor{static_cast<std::uint8_t>(x & 255), static_cast<std::uint8_t>(y & 255), 77};
  }
};

// Counts the files it decodes; every picture has the project image's size.
struct CountingLoader : IPictureLoader {
  // Paths in the order of loading, with repeats, so a picture decoded twice appears twice. A load
  // that throws is not added.
  std::vector<std::string> decoded;
  std::map<std::string, SizeI> sizes;
  std::string failing;  // a file that cannot be read
  std::shared_ptr<IPicture> load(const std::string& path, std::int32_t) override {
    if (path == failing) throw VbError(vberr::FileNotFound, "File not found");
    decoded.push_back(path);
    const auto it = sizes.find(path);
    // Each load makes a new object, so equal pointers mean that a picture was reused and not
    // decoded again.
    return std::make_shared<SizedPicture>(it == sizes.end() ? SizeI{1000, 800} : it->second);
  }
};

// Plays the screen for the editor: it keeps the last thing the editor sent, counts the calls and
// answers questions from fields that a test can set beforehand. Viewers are numbered 1 and 2 in
// the calls, and the arrays hold them at 0 and 1.
struct RecordingView : IControlPointsView {
  // Must be set before the editor triggers a layout, a tab refresh or a pixel query, because those
  // methods call back through it unchecked.
  cControlPointEditor* editor = nullptr;
  std::shared_ptr<IPicture> shown[2];
  float shownMagnification[2] = {0, 0};
  SizeI container[2] = {{400, 300}, {400, 300}};
  ViewerBars bars[2];
  DisplayList overlay[2], temporary[2], clicks[2];
  TabStripModel strips[2];
  std::string magnificationText, coordinates[2];
  std::vector<ControlPointRow> rows;
  // Holds a point id, not a row number. A test may set it directly, in which case selectedPosition
  // does not follow.
  std::int32_t selectedId = 0;
  std::vector<std::string> lineEntries{"New..."};
  int lineSelected = 0;
  bool floatingVisible = false;
  SizeI floatingSize{53, 53}, staticSize{53, 53};
  std::optional<CloseUpView> floatingView, staticView;
  std::optional<PointI> floatingAt;
  int brightened = 0;
  int pointerShape = 0;
  int activeTabShows = 0, tabActivations = 0, layouts = 0, mouseMoves = 0;
  std::vector<PointI> glides;
  // Runs after the overlay has been stored, so the hook already sees the new one.
  std::function<void(int)> onSetOverlay;  // re-entrance of a redraw in tests

  bool showPicture(int v, const std::shared_ptr<IPicture>& p, float m) override {
    shown[v - 1] = p;
    shownMagnification[v - 1] = m;
    return true;
  }
  SizeI containerSize(int v) override { return container[v - 1]; }
  PointI containerTopLeft(int v) override { return {v == 1 ? 5 : 410, 40}; }
  void setScrollBar(int v, ScrollAxis axis, const ScrollBarState& s) override { bars[v - 1].bar(axis) = s; }
  std::optional<RgbColor> viewerPixel(int v, std::int32_t x, std::int32_t y) override {
    if (!shown[v - 1]) return std::nullopt;
    const float m = editor->getViewerMagnification();
    // Turns a viewer position back into a picture position and cuts off the fraction: at
    // magnification 0.5, viewer (10, 7) reads picture (20, 14).
    return shown[v - 1]->pixel(static_cast<std::int32_t>(x / m), static_cast<std::int32_t>(y / m));
  }
  void layoutViewers() override {
    ++layouts;
    // The editor is entered again from within its own call, so its state must be consistent before
    // it asks for a layout.
    editor->setScrollBars();
  }
  // Also counts in layouts, so that counter does not tell the two requests apart.
  void layoutTab() override { layoutViewers(); }
  void focusViewer(int) override {}
  void setOverlay(int v, const DisplayList& l) override {
    overlay[v - 1] = l;
    if (onSetOverlay) onSetOverlay(v);
  }
  void setTemporaryOverlay(int v, const DisplayList& l) override { temporary[v - 1] = l; }
  void setClickMarkers(int v, const DisplayList& l) override { clicks[v - 1] = l; }
  void setTabStrip(int v, const TabStripModel& s) override { strips[v - 1] = s; }
  void setMagnificationText(const std::string& t) override { magnificationText = t; }
  void setCoordinatesText(int v, const std::string& t) override { coordinates[v - 1] = t; }
  void setControlPointRows(const std::vector<ControlPointRow>& r) override { rows = r; }
  std::int32_t selectedRowPointId() override { return selectedId; }
  void setLineAlignmentEntries(const std::vector<std::string>& e, int s) override {
    lineEntries = e;
    lineSelected = s;
  }
  int lineAlignmentSelection() override { return lineSelected; }
  int lineAlignmentEntryCount() override { return static_cast<int>(lineEntries.size()); }
  void layoutCloseUps(bool) override {}
  SizeI floatingCloseUpSize() override { return floatingSize; }
  SizeI staticCloseUpSize() override { return staticSize; }
  bool floatingCloseUpVisible() override { return floatingVisible; }
  void setFloatingCloseUpVisible(bool v) override { floatingVisible = v; }
  void showFloatingCloseUp(std::optional<PointI> at, const CloseUpView& v, const std::shared_ptr<IPicture>&) override {
    // An absent position overwrites the previous one, so floatingAt reflects the latest call
    // alone.
    floatingAt = at;
    floatingView = v;
  }
  bool brightenFloatingCloseUp(float) override {
    ++brightened;
    return true;
  }
  bool showStaticCloseUp(PointI, const CloseUpView& v, const std::shared_ptr<IPicture>&) override {
    staticView = v;
    return true;
  }
  void hideStaticCloseUp() override { staticView.reset(); }
  // Forgets both views and hides the floating one, but floatingAt keeps its last position.
  void clearCloseUps() override {
    staticView.reset();
    floatingView.reset();
    floatingVisible = false;
  }
  void setPointerShape(int code) override { pointerShape = code; }
  void glidePointerTo(int, PointI p) override { glides.push_back(p); }
  void shiftPointer(std::int32_t, std::int32_t) override {}
  void simulateMouseMove() override { ++mouseMoves; }
  void processEvents(int) override {}
  void showActiveTab() override {
    ++activeTabShows;
    // Refreshes at once, inside the editor's call, so a test sees the finished rows and overlays
    // when that call returns.
    editor->refreshControlPointsTab();
  }
  void activateTab() override {
    ++tabActivations;
    editor->refreshControlPointsTab();
  }

  // ---- Editing ----
  DisplayList drag[2];
  int alignmentOption = 0;
  std::vector<std::int32_t> rowOrder;  // point ids as shown; empty: the rows' own order
  // Minus one means that no row is selected.
  int selectedPosition = -1;
  std::vector<ControlPointMenu> pointMenus;
  std::vector<ViewerMenu> viewerMenus;
  std::function<void()> onPopup;  // chooses an entry while the menu is "open"
  std::vector<int> simulatedClicks;
  bool active = true;
  int broughtToFront = 0;

  void setDragOverlay(int v, const DisplayList& l) override { drag[v - 1] = l; }
  int selectedAlignmentOption() override { return alignmentOption; }
  int selectedRowPosition() override { return selectedPosition; }
  std::int32_t rowPointIdAt(int position) override {
    // A position of -1 becomes a huge unsigned number, fails the range checks below and gives id
    // 0, as does a position past the end.
    const std::size_t p = static_cast<std::size_t>(position);
    if (!rowOrder.empty()) return p < rowOrder.size() ? rowOrder[p] : 0;
    return p < rows.size() ? rows[p].pointId : 0;
  }
  void selectRowAt(int position) override {
    // Sets position and id together. The id comes from the shown order, so it stays right when
    // rowOrder differs from the order of rows.
    selectedPosition = position;
    selectedId = rowPointIdAt(position);
  }
  void popupControlPointMenu(int, const ControlPointMenu& m) override {
    // The menu is recorded before the callback runs, so onPopup can look at its entries through
    // pointMenus.back().
    pointMenus.push_back(m);
    if (onPopup) onPopup();
  }
  void popupViewerMenu(int, const ViewerMenu& m) override {
    viewerMenus.push_back(m);
    if (onPopup) onPopup();
  }
  // The click is noted but not carried out; a test that needs its effect has to call the editor
  // itself.
  void simulateMouseClick(int button) override { simulatedClicks.push_back(button); }
  bool tabActive() override { return active; }
  void bringToFront() override { ++broughtToFront; }
};

// Joins the project, the loader, the view and the editor for the tests derived from it. No images
// exist until a test calls addImages.
class EditorTest : public ProjectTest {
 protected:
  EditorTest() {
    settings().setDefaults();
    // The view is built before the editor and can learn its address only here, so its callbacks
    // are not usable while the editor is being constructed.
    view.editor = &editor;
  }

  // Images "/p/img<n>.jpg" of 1000 x 800 (or the given size).
  void addImages(int count, SizeI size = {1000, 800}) {
    // Numbering starts at 1 on each call, so a second call would use the same names again.
    for (int i = 1; i <= count; ++i) {
      const std::string name = "/p/img" + std::to_string(i) + ".jpg";
      addImage(name, size.width, size.height);
      // The loader gets the same size as the project record, so positions scaled from one fit the
      // other.
      loader->sizes[name] = size;
    }
  }
  std::string name(int i) const { return "/p/img" + std::to_string(i) + ".jpg"; }
  std::string selectedCaption(int v) const {
    const ImageTab* t = view.strips[v - 1].selectedTab();
    // A strip without a selected tab gives an empty caption instead of a null access.
    return t ? t->caption : "";
  }

  // The order of these three members matters: the editor is built from the loader and the view, so
  // it comes last, and it is destroyed first while both still exist.
  std::shared_ptr<CountingLoader> loader = std::make_shared<CountingLoader>();
  RecordingView view;
  cControlPointEditor editor{view, loader};
};

}  // namespace corv::desk::test
