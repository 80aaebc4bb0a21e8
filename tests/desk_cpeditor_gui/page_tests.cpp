#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "desk/cpeditor/gui/CloseUpWindow.h"
#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

QRgb rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// The centre pixel of a window side, as the cross-hair takes it (halves to even).
int centre(int extent) { return static_cast<int>(std::nearbyint(extent / 2.0)); }

void turnWheel(QWidget* target, QPoint angleDelta) {
  const QPointF local(20, 20);
  const QPointF global = target->mapToGlobal(local);
  QWheelEvent event(local, global, QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

TEST_F(PageTest, WheelScrollingA54MegapixelPictureShowsItsPixelsAndTheMarkers) {
  const std::string big = addPicture("big.jpg", 9000, 6000, "JPG");
  const std::string small = addPicture("small.png", 800, 600);
  settings().autoScrollSet = 0;
  auto page = makePage();
  page->refreshControlPointsTab();
  ImageViewer* v1 = page->viewer(1);
  const auto picture = v1->picture();
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->full().size(), QSize(9000, 6000));
  cControlPointEditor& editor = page->editor();
  const ScrollBarState h = editor.bars[0].h, v = editor.bars[0].v;
  ASSERT_TRUE(h.enabled && v.enabled);
  EXPECT_EQ(v1->horizontalScrollBar()->maximum(), h.max);
  EXPECT_EQ(h.max, 9000 - v1->viewport()->width());

  for (int i = 0; i < 30; ++i) turnWheel(v1->viewport(), QPoint(0, -120));  // towards the user: down
  for (int i = 0; i < 40; ++i) turnWheel(v1->viewport(), QPoint(-120, 0));  // tilted right
  const int hv = std::min(40 * h.smallChange, h.max), vv = std::min(30 * v.smallChange, v.max);
  EXPECT_EQ(v1->horizontalScrollBar()->value(), hv);
  EXPECT_EQ(v1->verticalScrollBar()->value(), vv);
  EXPECT_EQ(editor.bars[0].v.value, vv);
  EXPECT_EQ(page->viewer(2)->verticalScrollBar()->value(), 0);

  // A control point in view, red, as a square marker.
  const auto cp = addCP(big, small, hv + 150, vv + 120, 400, 300);
  cp->color = 0x0000FF;
  editor.listControlPointMarkers();
  editor.showControlPointMarkers();
  const QImage shot = v1->viewport()->grab().toImage();
  ASSERT_EQ(shot.size(), v1->viewport()->size());
  for (const QPoint p : {QPoint(3, 3), QPoint(300, 40), QPoint(shot.width() - 2, shot.height() - 2), QPoint(40, 300)})
    EXPECT_EQ(rgb(shot, p.x(), p.y()), picture->full().pixel(hv + p.x(), vv + p.y()) & 0xFFFFFF) << p.x() << "," << p.y();
  EXPECT_EQ(rgb(shot, 150 - 5, 120), 0xFF0000u);  // the square's left side
  EXPECT_EQ(rgb(shot, 150 + 5, 120 + 3), 0xFF0000u);
  EXPECT_EQ(rgb(shot, 150, 120), picture->full().pixel(hv + 150, vv + 120) & 0xFFFFFF);  // the centre stays open
  saveShot(*page, "cp-page-54mp.png");

  // Half size: one scaled copy, and scrolling and painting make no other.
  page->handleKeyPress(Qt::Key_BracketLeft, Qt::NoModifier);
  EXPECT_EQ(editor.getViewerMagnification(), 0.5f);
  EXPECT_EQ(picture->scalingCount(), 1);
  for (int i = 0; i < 10; ++i) turnWheel(v1->viewport(), QPoint(0, -120));
  const int v2 = v1->verticalScrollBar()->value();
  const QImage half = v1->viewport()->grab().toImage();
  const QImage& scaled = picture->scaled(0.5f);
  EXPECT_EQ(scaled.size(), QSize(4500, 3000));
  const int h2 = v1->horizontalScrollBar()->value();
  EXPECT_EQ(rgb(half, 200, 260), scaled.pixel(h2 + 200, v2 + 260) & 0xFFFFFF);
  EXPECT_EQ(picture->scalingCount(), 1);
  page->handleKeyPress(Qt::Key_BracketRight, Qt::NoModifier);
  EXPECT_EQ(picture->scalingCount(), 1);  // back at full size: the picture itself
}

TEST_F(PageTest, TheCloseUpsShowThePointersPixelUnderTheirCentre) {
  const std::string a = addPicture("a.png", 1200, 900);
  const std::string b = addPicture("b.png", 1000, 700);
  addCP(a, b, 420, 300, 300, 280)->color = 0x00FFFF;  // yellow
  addCP(a, b, 250, 380, 130, 350, 1)->color = 0xFF00FF;  // magenta, a vertical line
  settings().autoScrollSet = 0;
  auto page = makePage();
  page->refreshControlPointsTab();
  cControlPointEditor& editor = page->editor();
  const QImage& source = page->viewer(1)->picture()->full();
  for (float offset : {-1.0f, 0.0f, 0.5f, 1.0f, 5.0f, 18.0f}) {
    editor.setCloseUpZoomOffset(offset);
    editor.containerMouseMove(1, 333, 217);  // magnification 1
    CloseUpWindow* closeUp = page->floatingCloseUp();
    ASSERT_TRUE(closeUp->isVisible());
    const QImage& shown = closeUp->shownImage();
    const int cx = centre(closeUp->width()), cy = centre(closeUp->height());
    EXPECT_EQ(shown.pixel(cx, cy) & 0xFFFFFF, source.pixel(333, 217) & 0xFFFFFF) << offset;
  }
  // The static close-up of a click, with the zoom rounded.
  editor.setCloseUpZoomOffset(0.4f);
  editor.showStaticCloseUp(501, 402, 1);
  CloseUpWindow* fixed = page->staticCloseUp();
  ASSERT_TRUE(fixed->isVisible());
  EXPECT_EQ(fixed->shownImage().pixel(centre(fixed->width()), centre(fixed->height())) & 0xFFFFFF,
            source.pixel(501, 402) & 0xFFFFFF);

  // Lighter and darker act on the floating close-up's pixels.
  editor.setCloseUpZoomOffset(0);
  editor.containerMouseMove(1, 100, 150);
  const QRgb before = page->floatingCloseUp()->shownImage().pixel(5, 5);
  page->handleKeyPress(Qt::Key_L, Qt::NoModifier);
  const QRgb lighter = page->floatingCloseUp()->shownImage().pixel(5, 5);
  EXPECT_EQ(qRed(lighter), std::min(255, qRed(before) * 2));
  EXPECT_EQ(qGreen(lighter), std::min(255, qGreen(before) * 2));
  page->functionButton(9)->click();  // "D"
  const QRgb darker = page->floatingCloseUp()->shownImage().pixel(5, 5);
  EXPECT_EQ(qGreen(darker), qRound(qGreen(lighter) * 0.8));
  saveShot(*page, "cp-page-closeup.png");
}

// The close-ups beside the pointer stay on its viewer: near a viewer's top
// or left edge they take the other side of the pointer instead of lying over
// a tab strip, the other viewer or the page's edge. In both layouts.
TEST_F(PageTest, TheCloseUpsBesideThePointerStayOffTheTabStripsAndTheOtherViewer) {
  addPicture("a.png", 1200, 900);
  addPicture("b.png", 1200, 900);
  settings().autoScrollSet = 0;
  settings().repositionControlPoints = 0;
  settings().moveCursorToLikelyPosition = false;
  auto page = makePage();
  cControlPointEditor& editor = page->editor();
  const auto onPage = [&](const QWidget* w) { return QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()); };
  for (const bool sideBySide : {true, false}) {
    settings().imageWindowVertical = sideBySide;
    page->layoutTab();
    page->refreshControlPointsTab();
    for (int n = 1; n <= 2; ++n) {
      for (const QPoint at : {QPoint(12, 6), QPoint(6, 200), QPoint(300, 150)}) {
        SCOPED_TRACE(std::string(sideBySide ? "side by side" : "one above the other") + ", viewer " +
                     std::to_string(n) + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
        QWidget* port = page->viewer(n)->viewport();
        editor.clearCoordinates();  // each click the first half of a point, with its static close-up
        QTest::mouseMove(port, at);
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, at);
        editor.containerMouseMove(n, at.x(), at.y());  // the pointer rests there
        const QRect viewer = onPage(port);
        for (CloseUpWindow* closeUp : {page->floatingCloseUp(), page->staticCloseUp()}) {
          ASSERT_TRUE(closeUp->isVisible());
          const QRect r = closeUp->geometry();
          EXPECT_TRUE(viewer.contains(r)) << r.x() << "," << r.y() << " in " << viewer.x() << "," << viewer.y();
          EXPECT_FALSE(r.contains(viewer.topLeft() + at));  // never under the pointer
          for (int strip = 1; strip <= 2; ++strip) EXPECT_FALSE(r.intersects(onPage(page->tabStrip(strip))));
        }
      }
    }
  }
}

TEST_F(PageTest, TabStripClicksKeysAndTheList) {
  for (int i = 1; i <= 4; ++i) addPicture("img" + std::to_string(i) + ".png", 640, 480);
  const std::string a = project->filenameForIndex(2), b = project->filenameForIndex(3);
  addCP(a, b, 100, 100, 120, 110);
  addCP(a, b, 300, 200, 310, 190);
  auto page = makePage();
  page->refreshControlPointsTab();
  QTabBar* left = page->tabStrip(1);
  ASSERT_EQ(left->count(), 4);
  EXPECT_EQ(left->objectName(), "TabStripLeft");
  QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, left->tabRect(1).center());
  QCoreApplication::processEvents();
  EXPECT_EQ(page->editor().leftImageIndex, 2);
  EXPECT_EQ(page->editor().leftPictureName, a);
  EXPECT_EQ(page->tabStrip(2)->tabText(2), "3* (2)");
  // N, a key the main window hands on.
  EXPECT_TRUE(page->handleKeyPress(Qt::Key_N, Qt::NoModifier));
  EXPECT_EQ(page->editor().leftImageIndex, 3);
  EXPECT_FALSE(page->handleKeyPress(Qt::Key_N, Qt::ControlModifier));
  EXPECT_TRUE(page->handleKeyPress(Qt::Key_P, Qt::NoModifier));
  page->editor().rightImageIndex = 3;
  page->refreshControlPointsTab();
  QTreeWidget* list = page->controlPointList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(1), "    300");
  // A click on a row centres the point and draws it highlighted over the markers.
  list->topLevelItem(1)->setSelected(true);
  page->editor().showListSelectedControlPoint();
  EXPECT_FALSE(page->viewer(1)->overlay().empty());
  const auto highlighted = page->viewer(1)->overlay().all<DlRect>();
  ASSERT_EQ(highlighted.size(), 3u);
  EXPECT_EQ(highlighted.back().rect.width, 16);
  page->leaveTab();
  EXPECT_EQ(list->selectedItems().size(), 0);
  // The finder's button waits for the finder; every other button works.
  EXPECT_FALSE(page->functionButton(0)->isEnabled());
  for (int i = 1; i < 15; ++i) EXPECT_TRUE(page->functionButton(i)->isEnabled()) << i;
  page->setControlPointFinder([](const cRect*, const cRect*) {});
  EXPECT_TRUE(page->functionButton(0)->isEnabled());
  saveShot(*page, "cp-page-list.png");
}

TEST_F(PageTest, AnInvertedMaskHatchesOutsideItsPolygon) {
  const std::string a = addPicture("a.png", 400, 300);
  addPicture("b.png", 400, 300);
  auto polygon = std::make_shared<cPolygon>();
  polygon->addCoord(100, 60);
  polygon->addCoord(300, 60);
  polygon->addCoord(300, 240);
  polygon->addCoord(100, 240);
  polygon->inverse = true;
  project->fileDataForIndex(1)->addPolygon(polygon);
  auto page = makePage();
  page->refreshControlPointsTab();
  const QImage shot = page->viewer(1)->viewport()->grab().toImage();
  const QImage& source = page->viewer(1)->picture()->full();
  auto hatched = [&](int x0, int y0) {
    int n = 0;
    for (int y = y0; y < y0 + 8; ++y)
      for (int x = x0; x < x0 + 8; ++x) n += rgb(shot, x, y) == 0xBBBBBBu;
    return n;
  };
  EXPECT_GT(hatched(20, 20), 0);    // outside: hatched
  EXPECT_EQ(hatched(180, 130), 0);  // inside: the picture
  EXPECT_EQ(rgb(shot, 184, 134), source.pixel(184, 134) & 0xFFFFFF);
  EXPECT_EQ(rgb(shot, 200, 60), 0x888888u);  // the outline
}

TEST_F(PageTest, ViewersSideBySideOrStackedAndMaximised) {
  addPicture("a.png", 2000, 1500);
  addPicture("b.png", 2000, 1500);
  auto page = makePage(1000, 700);
  page->refreshControlPointsTab();
  const QRect r1 = page->viewer(1)->geometry(), r2 = page->viewer(2)->geometry();
  EXPECT_LT(r1.right(), r2.left());
  EXPECT_EQ(r1.top(), r2.top());
  EXPECT_TRUE(page->controlPointList()->isVisible());
  EXPECT_LT(r1.bottom(), page->controlPointList()->y());
  page->handleKeyPress(Qt::Key_T, Qt::NoModifier);
  EXPECT_FALSE(settings().imageWindowVertical);
  EXPECT_LT(page->viewer(1)->geometry().bottom(), page->viewer(2)->geometry().top());
  page->handleKeyPress(Qt::Key_F, Qt::NoModifier);
  EXPECT_FALSE(page->controlPointList()->isVisible());
  EXPECT_GT(page->viewer(2)->geometry().bottom(), 600);
  page->handleKeyPress(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(page->controlPointList()->isVisible());
  // The bars fit the containers after every layout.
  EXPECT_EQ(page->editor().bars[0].h.max, 2000 - page->viewer(1)->viewport()->width());
}

// S, T, F and Escape with a click pending and the pointer resting over it:
// the viewers go on showing the part of the pictures they showed (their bars
// keep their values), the close-up that followed the pointer is gone until
// the pointer moves again, and the pending click's marker and close-up are
// drawn at its place in the new layout: its close-up only while the click is
// in view, and always over its own viewer.
TEST_F(PageTest, SwapTurnAndMaximiseKeepTheScrollPositionsAndLeaveNothingStale) {
  addPicture("a.png", 2000, 1500);
  addPicture("b.png", 2000, 1500);
  settings().autoScrollSet = 0;
  settings().repositionControlPoints = false;
  settings().moveCursorToLikelyPosition = false;
  settings().zoomFactor = 2;
  settings().closeUpFollowsCursor = 1;
  settings().imageWindowVertical = true;
  settings().maximizeImageWindows = false;
  auto page = makePage(1000, 700);
  page->refreshControlPointsTab();
  cControlPointEditor& editor = page->editor();
  const int values[2][2] = {{700, 500}, {300, 400}};  // viewer 1 and 2: horizontal, vertical
  for (int n = 1; n <= 2; ++n) {
    editor.setScrollValue(n, ScrollAxis::Horizontal, values[n - 1][0]);
    editor.setScrollValue(n, ScrollAxis::Vertical, values[n - 1][1]);
  }
  // A click pending in the left viewer, low enough to leave the view when
  // the viewers are stacked; the pointer rests on it.
  const QPoint at(200, 330);
  QTest::mouseClick(page->viewer(1)->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  const PointI click{values[0][0] + at.x(), values[0][1] + at.y()};
  ASSERT_EQ(editor.leftClick, click);
  editor.containerMouseMove(1, click.x, click.y);
  ASSERT_TRUE(page->floatingCloseUp()->isVisible());
  ASSERT_TRUE(page->staticCloseUp()->isVisible());

  const auto onPage = [&](const QWidget* w) { return QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()); };
  struct Case {
    const char* how;
    Qt::Key key;
    bool stacked, maximized;
  };
  const Case cases[] = {
      {"T: one above the other", Qt::Key_T, false, false},
      {"F: maximised, stacked", Qt::Key_F, false, true},
      {"Escape: back from maximised", Qt::Key_Escape, false, false},
      {"T: side by side again", Qt::Key_T, true, false},
      {"F: maximised side by side", Qt::Key_F, true, true},
      {"S: swapped", Qt::Key_S, true, true},
      {"Escape: restored", Qt::Key_Escape, true, false},
      {"S: swapped back", Qt::Key_S, true, false},
  };
  int clickViewer = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // The close-up beside the pointer is up before every key.
    editor.containerMouseMove(clickViewer, click.x, click.y);
    ASSERT_TRUE(page->floatingCloseUp()->isVisible());
    ASSERT_TRUE(page->handleKeyPress(c.key, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(settings().imageWindowVertical, c.stacked);
    EXPECT_EQ(settings().maximizeImageWindows, c.maximized);
    if (c.key == Qt::Key_S) clickViewer = 3 - clickViewer;
    // Every bar keeps its value (each fits the new range of these pictures),
    // on the screen as in the editor.
    for (int n = 1; n <= 2; ++n) {
      ImageViewer* v = page->viewer(n);
      ASSERT_GE(editor.bars[static_cast<std::size_t>(n - 1)].h.max, values[n - 1][0]);
      ASSERT_GE(editor.bars[static_cast<std::size_t>(n - 1)].v.max, values[n - 1][1]);
      EXPECT_EQ(v->scrollOffset(), QPoint(values[n - 1][0], values[n - 1][1])) << n;
      EXPECT_EQ(editor.bars[static_cast<std::size_t>(n - 1)].h.value, values[n - 1][0]) << n;
      EXPECT_EQ(editor.bars[static_cast<std::size_t>(n - 1)].v.value, values[n - 1][1]) << n;
    }
    EXPECT_FALSE(page->floatingCloseUp()->isVisible());
    // The pending click went with its picture and is marked there, nowhere else.
    EXPECT_EQ(clickViewer == 1 ? editor.leftClick : editor.rightClick, click);
    ImageViewer* holder = page->viewer(clickViewer);
    EXPECT_TRUE(page->viewer(3 - clickViewer)->clickMarkers().empty());
    const auto rings = holder->clickMarkers().all<DlCircle>();
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].centre, click);
    const QPoint shown = QPoint(click.x, click.y) - holder->scrollOffset();
    const QSize port = holder->viewport()->size();
    const bool inView = shown.x() >= 0 && shown.y() >= 0 && shown.x() < port.width() && shown.y() < port.height();
    CloseUpWindow* fixed = page->staticCloseUp();
    EXPECT_EQ(fixed->isVisible(), inView);
    if (inView) {
      // The ring is painted where the click is shown, and the close-up of
      // the click lies on its viewer, showing the click's pixel.
      const QImage screen = holder->viewport()->grab().toImage();
      const QRgb ring = rgb(screen, shown.x() + kClickMarkerRadius, shown.y());
      EXPECT_TRUE(ring == 0xFFFFFFu || ring == 0u) << std::hex << ring;
      EXPECT_TRUE(onPage(holder->viewport()).contains(fixed->geometry()));
      EXPECT_EQ(fixed->shownImage().pixel(centre(fixed->width()), centre(fixed->height())) & 0xFFFFFF,
                holder->picture()->full().pixel(click.x, click.y) & 0xFFFFFF);
    }
  }
}

// The c lines of the project as it would be saved.
std::vector<std::string> controlPointLines(cPTObject& project) {
  std::vector<std::string> lines;
  std::istringstream text(project.createProjectFile());
  for (std::string line; std::getline(text, line);)
    if (line.rfind("c ", 0) == 0) lines.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
  return lines;
}

TEST_F(PageTest, APhotographThatCannotBeLoadedTakesNoPointsOfThePictureShown) {
  std::vector<std::string> files;
  for (int i = 1; i <= 4; ++i) files.push_back(addPicture("img" + std::to_string(i) + ".png", 640, 480));
  std::filesystem::remove(files[3]);
  settings().autoScrollSet = 0;
  settings().moveCursorToLikelyPosition = false;
  auto page = makePage();
  page->refreshControlPointsTab();
  cControlPointEditor& editor = page->editor();
  const auto clickTab = [&](int viewer, int tab) {
    QTabBar* strip = page->tabStrip(viewer);
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->tabRect(tab).center());
    QCoreApplication::processEvents();
  };
  const auto clickViewers = [&](QPoint left, QPoint right) {
    QTest::mouseClick(page->viewer(1)->viewport(), Qt::LeftButton, Qt::NoModifier, left);
    QTest::mouseClick(page->viewer(2)->viewport(), Qt::LeftButton, Qt::NoModifier, right);
    QCoreApplication::processEvents();
  };
  // Each viewer, by a tab click and by the keys: the message, and the
  // viewer stays on the picture it shows, with that picture's tab.
  struct Case {
    const char* how;
    std::function<void()> act;
    int leftImage, rightImage;
    bool fails;
  };
  const Case cases[] = {
      {"left tab 4", [&] { clickTab(1, 3); }, 1, 2, true},
      {"right tab 4", [&] { clickTab(2, 3); }, 1, 2, true},
      {"N N: the right steps onto 4",
       [&] {
         page->handleKeyPress(Qt::Key_N, Qt::NoModifier);
         page->handleKeyPress(Qt::Key_N, Qt::NoModifier);
       },
       3, 3, true},
      {"P: both step back", [&] { page->handleKeyPress(Qt::Key_P, Qt::NoModifier); }, 2, 2, false},
  };
  for (const Case& c : cases) {
    const std::size_t before = dialogs->calls.size();
    c.act();
    SCOPED_TRACE(c.how);
    EXPECT_EQ(editor.leftImageIndex, c.leftImage);
    EXPECT_EQ(editor.rightImageIndex, c.rightImage);
    EXPECT_EQ(editor.leftPictureName, files[static_cast<std::size_t>(c.leftImage - 1)]);
    EXPECT_EQ(editor.rightPictureName, files[static_cast<std::size_t>(c.rightImage - 1)]);
    EXPECT_EQ(page->tabStrip(1)->currentIndex(), c.leftImage - 1);
    EXPECT_EQ(page->tabStrip(2)->currentIndex(), c.rightImage - 1);
    EXPECT_TRUE(page->viewer(1)->picture() && page->viewer(2)->picture());
    if (c.fails) {
      ASSERT_GT(dialogs->calls.size(), before);
      EXPECT_EQ(dialogs->calls.back().text, "Error loading image: " + files[3] + "\r\nFile not found");
    }
  }
  // A point placed after a failed load joins the pictures shown, 1 and 2.
  editor.setLeftImageIndex(1);
  editor.setRightImageIndex(2);
  page->refreshControlPointsTab();
  clickTab(1, 3);
  clickViewers({100, 90}, {130, 110});
  EXPECT_EQ(controlPointLines(*project), std::vector<std::string>{"c n0 N1 x100 y90 X130 Y110 t0"});

  // With no picture to go back to (a project opened on a missing first
  // photograph): the tab stays, the viewer is empty and takes no point.
  std::filesystem::remove(files[0]);
  editor.clearViewerPictures();
  editor.setLeftImageIndex(1);
  editor.setRightImageIndex(2);
  page->refreshControlPointsTab();
  EXPECT_EQ(page->tabStrip(1)->currentIndex(), 0);
  EXPECT_FALSE(page->viewer(1)->picture());
  EXPECT_EQ(editor.rightPictureName, files[1]);
  // The pair's point is listed and marked on the picture shown only.
  EXPECT_EQ(page->controlPointList()->topLevelItemCount(), 1);
  EXPECT_TRUE(page->viewer(1)->overlay().empty());
  EXPECT_FALSE(page->viewer(2)->overlay().empty());
  clickViewers({200, 200}, {220, 210});
  EXPECT_EQ(controlPointLines(*project).size(), 1u);
  EXPECT_EQ(editor.leftClick, (PointI{-1, -1}));
  saveShot(*page, "cp-page-missing-photograph.png");
}

}  // namespace
}  // namespace corv::desk::test
