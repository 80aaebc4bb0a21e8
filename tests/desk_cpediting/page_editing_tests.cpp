/*
 * Works the control points page with simulated clicks, drags, keys and menu choices, and compares
 * the project and the viewers' overlays with what a user should get. Each page test adds pictures
 * and points to the fixture's project, makes a page and calls refreshControlPointsTab() before the
 * first event. Pop-up menus go through page->runMenu, which the tests replace so that no menu
 * waits for input. Pictures from the pattern carry their own pixel position as a colour, which
 * lets stored coordinates be checked apart from the turning arithmetic.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "desk/services/gui/pictureio.h"
#include "desk/services/mathroutines.h"
#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

// The stored position a pattern pixel encodes (red and green the low bytes,
// blue the high bytes of x and 7 times those of y).
PointI storedOf(QRgb c) { return {qRed(c) + 256 * (qBlue(c) % 7), qGreen(c) + 256 * (qBlue(c) / 7)}; }

// Chooses the menu entry of that name when a menu pops up.
std::function<QAction*(QMenu&, const QPoint&)> choose(const QString& name) {
  // The name is captured by value because the returned function is kept in page->runMenu and
  // called long after choose() has returned. A disabled entry counts as absent, just as a user
  // could not pick it.
  return [name](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* a : menu.findChildren<QAction*>())
      if (a->objectName() == name && a->isEnabled()) return a;
    return nullptr;
  };
}

TEST(TurnedPictures, AStoredPixelTurnsOntoThePixelThatShowsIt) {
  corv::test::qtApp();
  const QImage stored = patternImage(300, 200);
  // The four corners are where a turn that is off by one would leave the picture; the inner points
  // catch swapped or mirrored axes.
  const PointI samples[] = {{0, 0}, {299, 199}, {299, 0}, {0, 199}, {17, 123}, {150, 100}};
  for (int orientation : {1, 3, 6, 8}) {
    const QImage shown = orientPicture(stored, orientation);
    for (const PointI p : samples) {
      float x = static_cast<float>(p.x), y = static_cast<float>(p.y), w = 300, h = 200;
      // All four values are changed in place. For 6 and 8 the width and height change places, so
      // 300 by 200 becomes 200 by 300, which the size check below compares with the turned
      // picture.
      rotatePointByOrientation(x, y, orientation, w, h);
      EXPECT_EQ(QSize(static_cast<int>(w), static_cast<int>(h)), shown.size()) << orientation;
      ASSERT_TRUE(shown.valid(static_cast<int>(x), static_cast<int>(y))) << orientation << ": " << x << "," << y;
      // The colour names the stored pixel. For 299,199 red is 43, green 199 and blue 1, which
      // decodes to x = 43 + 256 * 1 = 299 and y = 199 + 256 * 0 = 199.
      EXPECT_EQ(storedOf(shown.pixel(static_cast<int>(x), static_cast<int>(y))), p)
          << "orientation " << orientation << " stored " << p.x << "," << p.y;
      // The way back takes the size of the stored picture, not the turned one, and must return to
      // the very same pixel.
      unrotatePointByOrientation(x, y, orientation, 300, 200);
      EXPECT_EQ((PointI{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}), p) << orientation;
    }
  }
}

TEST_F(PageTest, ClicksAtHalfSizeStoreTheUnturnedPixelThatWasClicked) {
  settings().autoScrollSet = 0;
  for (int orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE(orientation);
    // The project is shared by all rounds, so images and points of the last orientation are
    // cleared first; otherwise the counts and image numbers below would be wrong.
    project->colImageFiles.clear();
    project->colControlPoints = CPCollection();
    const std::string a = addPicture("turned" + std::to_string(orientation) + ".png", 300, 200, "PNG", orientation);
    const std::string b = addPicture("plain" + std::to_string(orientation) + ".png", 300, 200);
    auto page = makePage(1000, 700);
    page->editor().setViewerMagnification(0.5f);
    page->refreshControlPointsTab();
    ImageViewer* v1 = page->viewer(1);
    const QImage& full = v1->picture()->full();
    // Orientations above 4 lie on their side, so the picture shown has its width and height
    // exchanged.
    ASSERT_EQ(full.size(), orientation > 4 ? QSize(200, 300) : QSize(300, 200));
    // The pixel (120, 70) of the picture as shown is at (60, 35) in the viewer.
    QTest::mouseClick(v1->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 35) - v1->scrollOffset());
    // The second click completes the pair. This picture is unturned, so at half size 50,40 is
    // simply doubled to 100,80.
    QTest::mouseClick(page->viewer(2)->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    ASSERT_EQ(project->colControlPoints.count(), 1u);
    const auto cp = project->colControlPoints.item(1);
    // The expected position is read from the colour at 120,70 in the turned picture, so an error
    // in the click's own turning arithmetic can't hide in the expectation.
    EXPECT_EQ((PointI{cp->x1, cp->y1}), storedOf(full.pixel(120, 70)));
    EXPECT_EQ((PointI{cp->x2, cp->y2}), (PointI{100, 80}));
    // Its marker is drawn where it was clicked.
    const auto squares = v1->overlay().all<DlRect>();
    ASSERT_FALSE(squares.empty());
    // The centre of the square is compared in viewer pixels, so the stored position must pass
    // through both the turn and the magnification to come back to 60,35.
    EXPECT_EQ(squares[0].rect.x + squares[0].rect.width / 2, 60);
    EXPECT_EQ(squares[0].rect.y + squares[0].rect.height / 2, 35);
    (void)a;
    (void)b;
  }
}

TEST_F(PageTest, RightClicksOpenThePointsMenuOrTheViewersMenuWithItsMaskEntries) {
  const std::string a = addPicture("a.png", 600, 400);
  const std::string b = addPicture("b.png", 600, 400);
  addCP(a, b, 100, 100, 120, 110);
  // The slanted side runs from 300,50 to 550,350 and is at y = 290 where x is 500. The click at
  // 500,100 is above it and so inside the mask; 200,300 is left of the whole triangle.
  auto tri = std::make_shared<cPolygon>();
  tri->addCoord(300, 50);
  tri->addCoord(550, 50);
  tri->addCoord(550, 350);
  project->fileDataForIndex(1)->addPolygon(tri);
  settings().autoScrollSet = 0;
  auto page = makePage();
  page->refreshControlPointsTab();
  QWidget* port = page->viewer(1)->viewport();

  // Beside the points, inside the mask: every mask entry; outside: the file entries only.
  QStringList enabled;
  page->runMenu = [&enabled](QMenu& menu, const QPoint&) -> QAction* {
    menu.adjustSize();
    saveShot(menu, "cp-viewer-menu.png");
    if (QMenu* masks = menu.findChild<QMenu*>("mnuPolygon")) {
      masks->adjustSize();
      saveShot(*masks, "cp-mask-menu.png");
    }
    // The list is emptied on each call, so it describes the latest menu only. Returning nullptr
    // then closes the menu without any action.
    enabled.clear();
    for (QAction* a : menu.findChildren<QAction*>())
      if (a->objectName().startsWith("mnuPolygon_") && a->isEnabled()) enabled << a->objectName();
    return nullptr;
  };
  QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, QPoint(500, 100));
  EXPECT_EQ(page->lastMenu()->objectName(), "mnuControlPointControls");
  // Inside the mask seven entries are enabled; outside only the three that need no mask under the
  // pointer remain.
  EXPECT_EQ(enabled.size(), 7);
  QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, QPoint(200, 300));
  EXPECT_EQ(enabled, (QStringList{"mnuPolygon_21", "mnuPolygon_22", "mnuPolygon_23"}));
  saveShot(*page, "cp-edit-before-invert.png");

  // The mask entry acts on the mask under the click.
  page->runMenu = choose("mnuPolygon_1");
  QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, QPoint(500, 100));
  EXPECT_TRUE(tri->inverse);

  // On the point: its menu; "Delete" removes it.
  page->runMenu = [](QMenu& menu, const QPoint& at) {
    // The lambda takes a picture of the menu first and then lets choose() pick the entry, so the
    // screenshot and the deletion come from the same menu.
    menu.adjustSize();
    saveShot(menu, "cp-point-menu.png");
    return choose("mnuDeleteControlPoint")(menu, at);
  };
  // Two pixels off the point at 100,100 still count as on it, so the point's own menu opens
  // instead of the viewer's.
  QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, QPoint(102, 98));
  EXPECT_EQ(page->lastMenu()->objectName(), "mnuControlPoint");
  EXPECT_EQ(project->colControlPoints.count(), 0u);
  EXPECT_EQ(page->controlPointList()->topLevelItemCount(), 0);
}

TEST_F(PageTest, LinesDrawnWithTheMouseAndTheListsDeleteKey) {
  const std::string a = addPicture("a.png", 800, 600);
  const std::string b = addPicture("b.png", 800, 600);
  settings().autoScrollSet = 0;
  auto page = makePage();
  page->refreshControlPointsTab();
  auto dragLine = [](ImageViewer* v, QPoint from, QPoint to) {
    QWidget* port = v->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    // The event is built by hand so that it reports the left button as held; a move without it
    // would not be a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), port->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
  };
  dragLine(page->viewer(1), {50, 50}, {400, 50});
  // The first line has no partner yet. It stays visible in its viewer and waits for a line in the
  // other one.
  EXPECT_FALSE(page->viewer(1)->dragOverlay().empty());
  // Both lines are 350 pixels long, one across and one down, so the points are paired by their
  // place along the line and not by equal x or y.
  dragLine(page->viewer(2), {60, 60}, {60, 410});
  ASSERT_EQ(project->colControlPoints.count(), 4u);  // 50, 150, 250 and the end
  QTreeWidget* list = page->controlPointList();
  ASSERT_EQ(list->topLevelItemCount(), 4);
  list->topLevelItem(2)->setSelected(true);
  // Deleting the third row moves the selection to the row before it, index 1, so the key can be
  // pressed again without choosing a new row.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(project->colControlPoints.count(), 3u);
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->indexOfTopLevelItem(list->selectedItems()[0]), 1);
  (void)a;
  (void)b;
}

// "Move Control Point" through the point's menu, then one click at the new
// place: whatever the user dragged before (a lone line in either viewer), the
// click completes the move: the point comes back with its colour, its other
// half where it was, and the list holds as many rows as before.
TEST_F(PageTest, MoveControlPointAfterADragIsCompletedByTheNextClick) {
  const std::string a = addPicture("a.png", 800, 600);
  const std::string b = addPicture("b.png", 800, 600);
  settings().autoScrollSet = 0;
  // With both helpers off, the point must end up at exactly the pixel clicked, which the
  // comparisons below expect.
  settings().repositionControlPoints = false;
  settings().moveCursorToLikelyPosition = false;
  auto drag = [](ImageViewer* v, QPoint from, QPoint to) {
    QWidget* port = v->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), port->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
  };
  struct Case {
    const char* how;
    int dragViewer;    // 0: no drag before the move
    int clickViewer;   // the viewer whose half is right-clicked and moved
  };
  const Case cases[] = {
      {"no drag, the right half moved", 0, 2},
      {"a line in the left viewer, the right half moved", 1, 2},
      {"a line in the right viewer, the left half moved", 2, 1},
      {"a line in the left viewer, the left half moved", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Each case starts with a fresh collection and a new page, so no line or half-placed point is
    // carried over from the case before.
    project->colControlPoints = CPCollection();
    // This point is a bystander. It shows that only the chosen point is taken out, and it makes
    // the moved one item 2 when it is added again at the end.
    addCP(a, b, 100, 100, 120, 110);
    auto moved = addCP(a, b, 300, 200, 310, 190);
    // Neither value is the plain default of a new point pair, so they survive only if the move
    // carries them over.
    moved->color = 0x3366CC;
    moved->alignmentCode = 1;
    auto page = makePage();
    page->refreshControlPointsTab();
    QTreeWidget* list = page->controlPointList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    if (c.dragViewer != 0) {
      drag(page->viewer(c.dragViewer), {450, 400}, {600, 450});
      ASSERT_FALSE(page->viewer(c.dragViewer)->dragOverlay().empty());
      // A lone line creates no points; it only stays pending, and that is the state the move has
      // to cope with.
      ASSERT_EQ(project->colControlPoints.count(), 2u);
    }
    page->runMenu = choose("mnuMoveControlPoint");
    const QPoint half = c.clickViewer == 1 ? QPoint(300, 200) : QPoint(310, 190);
    // The position is given in the picture and turned into a viewport position by taking off the
    // scroll offset. The extra 1,-1 makes it a near hit instead of an exact one.
    QTest::mouseClick(page->viewer(c.clickViewer)->viewport(), Qt::RightButton, Qt::NoModifier,
                      half + QPoint(1, -1) - page->viewer(c.clickViewer)->scrollOffset());
    ASSERT_EQ(page->lastMenu()->objectName(), "mnuControlPoint");
    EXPECT_EQ(project->colControlPoints.count(), 1u);  // taken out while it moves
    // The new place, one click (the picture's pixel under it: a drag near
    // the edge may have scrolled the viewer).
    const QPoint at(420, 330);
    // The reverse conversion, at full size: the picture pixel is the viewport position plus the
    // scroll offset. It is read before the click, while the offset is the one the click will meet.
    const QPoint to = at + page->viewer(c.clickViewer)->scrollOffset();
    QTest::mouseClick(page->viewer(c.clickViewer)->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(project->colControlPoints.count(), 2u);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    const auto cp = project->colControlPoints.item(2);
    EXPECT_EQ(cp->Image1, a);
    EXPECT_EQ(cp->image2, b);
    // Only the half in the clicked viewer takes the new place. With clickViewer 2 the left half
    // must still be 300,200, and with 1 the right half must still be 310,190.
    const PointI left = c.clickViewer == 1 ? PointI{to.x(), to.y()} : PointI{300, 200};
    const PointI right = c.clickViewer == 2 ? PointI{to.x(), to.y()} : PointI{310, 190};
    EXPECT_EQ((PointI{cp->x1, cp->y1}), left);
    EXPECT_EQ((PointI{cp->x2, cp->y2}), right);
    EXPECT_EQ(cp->color, 0x3366CC);
    EXPECT_EQ(cp->alignmentCode, 1);
    // Nothing is left pending: no line, no half-placed click.
    EXPECT_TRUE(page->viewer(1)->dragOverlay().empty());
    EXPECT_TRUE(page->viewer(2)->dragOverlay().empty());
    EXPECT_TRUE(page->viewer(1)->clickMarkers().empty());
    EXPECT_TRUE(page->viewer(2)->clickMarkers().empty());
  }
}

TEST_F(PageTest, TriangulationRunsTheConfiguredInterpolationProgram) {
  const std::string a = addPicture("a.png", 600, 400);
  const std::string b = addPicture("b.png", 600, 400);
  // The three points are added in this order and so become numbers 0, 1 and 2, which the program's
  // answer refers to.
  addCP(a, b, 100, 100, 110, 105);
  addCP(a, b, 400, 120, 410, 125);
  addCP(a, b, 250, 330, 260, 335);
  // A stand-in for the interpolation program: it answers with one triangle
  // of the points 0, 1 and 2 in image 0.
  const std::filesystem::path program = temp / "qrvinterpolate";
  // The script appends its line to the file named by its first argument, so the page's own text
  // stays in front of the answer.
  std::ofstream(program) << "#!/bin/sh\nprintf 't 0 1 2 i0\\n' >> \"$1\"\n";
  // Without the execute permission the script could not be started.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  settings().QRVInterpolateLocation = program.string();
  settings().temporaryDirectory = temp.path().string();
  settings().autoScrollSet = 0;
  auto page = makePage();
  page->refreshControlPointsTab();
  ASSERT_TRUE(page->canTriangulate());
  page->triangulate(1);
  ASSERT_EQ(project->colTriangles.count(), 1u);
  const auto& t = *project->colTriangles.item(1);
  EXPECT_EQ(t.imageName, a);
  EXPECT_EQ(page->viewer(1)->overlay().all<DlHatchedPolygon>().size(), 1u);
  // Swapping moves the triangle to the other image of the pair, so the hatching is now looked for
  // in viewer 2.
  page->swapAllTriangles();
  EXPECT_EQ(page->viewer(2)->overlay().all<DlHatchedPolygon>().size(), 1u);
  page->deleteTriangles(2);
  EXPECT_EQ(project->colTriangles.count(), 0u);
  // Removing the triangles must leave the same pair of images open in the editor.
  EXPECT_EQ(page->controlPointEditorImages(), std::make_pair(a, b));
}

TEST_F(PageTest, APairWithMasksTrianglesAndPointsAsPeopleSeeIt) {
  const std::string a = addPicture("left.jpg", 1600, 1200, "JPG");
  const std::string b = addPicture("right.jpg", 1600, 1200, "JPG");
  int k = 0;
  for (const auto& p : std::vector<std::array<int, 4>>{{300, 250, 120, 260}, {700, 300, 520, 290},
                                                       {500, 700, 330, 690}, {900, 800, 720, 820}}) {
    auto cp = addCP(a, b, p[0], p[1], p[2], p[3]);
    // k is raised here, before the distance is set, so the colours use palette entries 9 to 12 and
    // the distances are 0.5, 1.0, 1.5 and 2.0.
    cp->color = colorValue(paletteColor(9 + k++));
    cp->optimizerDistance = 0.5f * k;
  }
  addCP(a, b, 1000, 200, 820, 210, 1)->color = 0x00FF00;
  auto t = std::make_shared<cTriangle>();
  t->imageName = a;
  t->imageName2 = b;
  t->init(300, 250, 700, 300, 500, 700);
  project->colTriangles.add(t);
  auto mask = std::make_shared<cPolygon>();
  // A corner at x = -1 lies just outside the left edge and y = 1200 just below the last row, 1199,
  // so the mask covers the picture right up to its border.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 900}, {400, 950}, {600, 1200}, {-1, 1200}})
    mask->addCoord(x, y);
  project->fileDataForIndex(1)->addPolygon(mask);
  auto keep = std::make_shared<cPolygon>();
  for (auto [x, y] : std::vector<std::pair<int, int>>{{200, 150}, {1000, 150}, {1000, 1000}, {200, 1000}})
    keep->addCoord(x, y);
  // This mask is inverted, so the right viewer shows the opposite case to the plain mask on the
  // left.
  keep->inverse = true;
  project->fileDataForIndex(2)->addPolygon(keep);
  settings().autoScrollSet = 0;
  auto page = makePage(1200, 800);
  page->editor().setViewerMagnification(0.5f);
  page->refreshControlPointsTab();
  page->controlPointList()->topLevelItem(1)->setSelected(true);
  page->editor().showListSelectedControlPoint();
  // A mask being drawn in the right viewer.
  keys->keys = {false, true, true};
  page->editor().viewerMouseUp(2, MouseButton::Left, 600, 80);
  page->editor().viewerMouseUp(2, MouseButton::Left, 700, 200);
  // The simulated keys are released again, so nothing after the two mask clicks is taken as done
  // with keys held.
  keys->keys = {};
  // Pending events are handled first, so the picture grabbed below shows the finished state.
  QCoreApplication::processEvents();
  const QImage shot = page->viewer(1)->viewport()->grab().toImage();
  int hatch = 0;
  // The transparency byte is masked off before comparing, so only the grey itself counts.
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) hatch += (shot.pixel(x, y) & 0xFFFFFF) == 0xBBBBBB;
  // A lower limit is enough to prove that hatching was painted; an exact count would change with
  // the size or the drawing of the lines.
  EXPECT_GT(hatch, 100);
  saveShot(*page, "cp-edit-pair.png");
}

}  // namespace
}  // namespace corv::desk::test
