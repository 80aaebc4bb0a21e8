// Where a click lands: after every way the viewers can change what they
// show, a click is stored at the pixel the screen shows under the pointer.
// The screen is read from the window's backing store, which holds what was
// really painted (grab() would paint anew and hide pixels left stale).
// Pictures are pattern images whose colours tell their coordinates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

// What the window system shows of a widget: its part of the window's backing store.
QImage onScreen(QWidget* w) {
  QCoreApplication::processEvents();
  QWidget* top = w->window();
  const QPoint at = w->mapTo(top, QPoint(0, 0));
  return top->screen()->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
}

QRgb rgb(const QImage& image, QPoint p) { return image.pixel(p) & 0xFFFFFF; }

// How many pixels of a 9 x 9 patch of the screen equal those around p in a
// picture: all of them where the screen shows the picture there, less where
// a marker or its label crosses the patch, hardly any when it shows another
// part of the picture.
int samePixels(const QImage& patch, const QImage& picture, QPoint p) {
  int n = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const QPoint q = p + QPoint(x - 4, y - 4);
      n += picture.valid(q) && rgb(patch, {x, y}) == rgb(picture, q);
    }
  return n;
}

// The share (in percent) of a grid of screen pixels that show the picture's
// pixel at the viewer's offset: 100 but for markers and labels.
int percentShownAtOffset(const QImage& screen, const QImage& picture, QPoint offset) {
  int same = 0, all = 0;
  for (int y = 3; y < screen.height(); y += 11)
    for (int x = 3; x < screen.width(); x += 11) {
      const QPoint p = offset + QPoint(x, y);
      if (!picture.valid(p)) continue;
      ++all;
      same += rgb(screen, {x, y}) == rgb(picture, p);
    }
  return all == 0 ? 100 : 100 * same / all;
}

// The photograph's pixel a pattern colour stands for (see patternImage).
QPoint patternPixel(QRgb c) { return {qRed(c) + 256 * (qBlue(c) % 7), qGreen(c) + 256 * (qBlue(c) / 7)}; }

void turnWheel(QWidget* target, QPoint at, QPoint angleDelta) {
  QWheelEvent event(QPointF(at), target->mapToGlobal(QPointF(at)), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

class ClickTest : public PageTest {
 protected:
  ClickTest() {
    settings().zoomFactor = 0;  // no close-up over the pixels looked at
    settings().repositionControlPoints = false;
    settings().moveCursorToLikelyPosition = true;
    settings().autoScrollSet = 1;
  }
};

TEST_F(ClickTest, AClickIsStoredAtThePixelShownUnderThePointerAfterEveryChangeOfTheView) {
  // Four photographs wider and higher than the viewers; the first two share
  // points along their common edge, so that the first click of a point
  // scrolls the other viewer towards its likely partner.
  std::vector<std::string> files;
  for (int i = 1; i <= 4; ++i) files.push_back(addPicture("IMG_000" + std::to_string(i) + ".png", 1500, 1100));
  for (int k = 0; k < 6; ++k) addCP(files[0], files[1], 1100 + 40 * k, 200 + 120 * k, 90 + 40 * k, 210 + 120 * k);
  auto page = makePage(1000, 700);
  page->refreshControlPointsTab();
  cControlPointEditor& editor = page->editor();
  ImageViewer* v[3] = {nullptr, page->viewer(1), page->viewer(2)};
  // As the editor arranged them: the shared edges side by side.
  ASSERT_GT(v[1]->horizontalScrollBar()->value(), 0);
  ASSERT_EQ(v[2]->horizontalScrollBar()->value(), 0);

  const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    keys->keys.shift = mods & Qt::ShiftModifier;
    page->handleKeyPress(k, mods);
    keys->keys.shift = false;
  };
  const auto withKeys = [&](KeyModifiers held, const std::function<void()>& act) {
    keys->keys = held;
    act();
    keys->keys = {};
  };
  const auto drag = [&](int viewer, bool horizontal, int by) {
    QScrollBar* bar = horizontal ? v[viewer]->horizontalScrollBar() : v[viewer]->verticalScrollBar();
    bar->setValue(bar->value() + by);  // as a drag of the bar's slider does
  };
  struct Case {
    const char* how;
    std::function<void()> act;
  };
  // The bars moved by hand come after moves of the editor's own.
  const Case cases[] = {
      {"as first shown", [] {}},
      {"the left bar dragged", [&] { drag(1, true, -196); }},
      {"S swaps the viewers", [&] { key(Qt::Key_S); }},
      {"S swaps them back", [&] { key(Qt::Key_S); }},
      {"a tab of the right strip",
       [&] {
         QTabBar* strip = page->tabStrip(2);
         QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->tabRect(2).center());
         QCoreApplication::processEvents();
       }},
      {"N", [&] { key(Qt::Key_N); }},
      {"P", [&] { key(Qt::Key_P); }},
      {"a double-click in the control point list window",
       [&] {
         frmControlPointInfo* info = page->showControlPointInfo();
         QTreeWidget* list = info->list();
         QTreeWidgetItem* row = nullptr;
         for (int i = 0; i < list->topLevelItemCount() && !row; ++i)
           if (list->topLevelItem(i)->text(1).trimmed() == "1260") row = list->topLevelItem(i);
         ASSERT_TRUE(row);
         QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(row).center());
         info->close();
       }},
      {"Page Down in the right viewer", [&] { QTest::keyClick(v[2], Qt::Key_PageDown); }},
      {"S after the list", [&] { key(Qt::Key_S); }},
      {"[ zooms out", [&] { key(Qt::Key_BracketLeft); }},
      {"S at half size", [&] { key(Qt::Key_S); }},
      {"] zooms in", [&] { key(Qt::Key_BracketRight); }},
      {"Ctrl+click zooms out around the point",
       [&] {
         withKeys({false, true, false},
                  [&] { QTest::mouseClick(v[1]->viewport(), Qt::LeftButton, Qt::ControlModifier, {200, 150}); });
       }},
      {"Alt+click zooms in around the point",
       [&] {
         withKeys({false, false, true},
                  [&] { QTest::mouseClick(v[2]->viewport(), Qt::LeftButton, Qt::AltModifier, {150, 180}); });
       }},
      {"the right bar dragged", [&] { drag(2, true, -137); }},
      {"the wheel over the right viewer",
       [&] {
         for (int i = 0; i < 4; ++i) turnWheel(v[2]->viewport(), {40, 40}, QPoint(0, -120));
       }},
      {"the right bar's arrow clicked",
       [&] { v[2]->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); }},
      {"S after the wheel", [&] { key(Qt::Key_S); }},
      {"the left bar stepped with Shift: both move",
       [&] {
         withKeys({true, false, false},
                  [&] { v[1]->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); });
       }},
      {"the right bar dragged after it moved along", [&] { drag(2, true, 61); }},
      {"the right bar stepped with Shift and Ctrl: the same place",
       [&] {
         withKeys({true, true, false},
                  [&] { v[2]->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); });
       }},
      {"the left bar dragged after it took the same place", [&] { drag(1, false, 45); }},
      {"S after Shift", [&] { key(Qt::Key_S); }},
      {"T lays the viewers out one above the other", [&] { key(Qt::Key_T); }},
      {"B arranges them by the points", [&] { key(Qt::Key_B); }},
      {"the upper bar dragged after B", [&] { drag(1, true, 77); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // What the last clicks drew is on the screen before the view changes.
    QCoreApplication::processEvents();
    c.act();
    QCoreApplication::processEvents();
    ASSERT_NE(editor.leftImageIndex, editor.rightImageIndex);
    // Each case clicks elsewhere, so that no marker of an earlier click lies
    // under the pointer.
    ++n;
    QPoint at[3];
    for (int viewer = 1; viewer <= 2; ++viewer) {
      const QSize port = v[viewer]->viewport()->size();
      at[viewer] = {20 + (41 * n + 90 * viewer) % (port.width() - 40), 20 + (29 * n + 50 * viewer) % (port.height() - 40)};
    }
    // The editor's bars are the bars shown.
    for (int viewer = 1; viewer <= 2; ++viewer) {
      EXPECT_EQ(editor.bars[static_cast<std::size_t>(viewer - 1)].h.value, v[viewer]->horizontalScrollBar()->value());
      EXPECT_EQ(editor.bars[static_cast<std::size_t>(viewer - 1)].v.value, v[viewer]->verticalScrollBar()->value());
    }
    QImage seen[3];
    const std::size_t before = project->colControlPoints.count();
    for (int viewer = 1; viewer <= 2; ++viewer) {
      const QImage screen = onScreen(v[viewer]->viewport());
      // The whole viewer shows its picture at the offset of its bars.
      EXPECT_GE(percentShownAtOffset(screen, v[viewer]->shownImage(), v[viewer]->scrollOffset()), 90) << viewer;
      seen[viewer] = screen.copy(QRect(at[viewer] - QPoint(4, 4), QSize(9, 9)));
      QTest::mouseClick(v[viewer]->viewport(), Qt::LeftButton, Qt::NoModifier, at[viewer]);
    }
    ASSERT_EQ(project->colControlPoints.count(), before + 1);
    const auto cp = project->colControlPoints.item(project->colControlPoints.count());
    const float m = editor.getViewerMagnification();
    const PointI stored[3] = {{}, {cp->x1, cp->y1}, {cp->x2, cp->y2}};
    for (int viewer = 1; viewer <= 2; ++viewer) {
      SCOPED_TRACE(viewer);
      // The photograph's pixel at the stored point, as the viewer's copy at
      // this magnification shows it.
      const QImage& shown = v[viewer]->shownImage();
      const QPoint p(static_cast<int>(std::nearbyint(stored[viewer].x * m)),
                     static_cast<int>(std::nearbyint(stored[viewer].y * m)));
      EXPECT_GE(samePixels(seen[viewer], shown, p), 41)
          << "stored " << stored[viewer].x << "," << stored[viewer].y << " at " << m * 100 << "%, seen "
          << patternPixel(rgb(seen[viewer], {4, 4})).x() << "," << patternPixel(rgb(seen[viewer], {4, 4})).y();
      // And the marker is drawn where the pointer was.
      EXPECT_EQ(p - v[viewer]->scrollOffset(), at[viewer]);
    }
    // The point joins the photographs the viewers show.
    EXPECT_EQ(cp->Image1, editor.leftPictureName);
    EXPECT_EQ(cp->image2, editor.rightPictureName);
  }
}

TEST_F(ClickTest, ABarMovedByHandAfterTheEditorMovedItShowsThePartItsClicksMapTo) {
  settings().autoScrollSet = 0;
  addPicture("a.png", 1500, 1100);
  addPicture("b.png", 1500, 1100);
  auto page = makePage(1000, 700);
  page->refreshControlPointsTab();
  QCoreApplication::processEvents();
  ImageViewer* v = page->viewer(1);
  QScrollBar* bar = v->horizontalScrollBar();
  cControlPointEditor& editor = page->editor();
  editor.setScrollValue(1, ScrollAxis::Horizontal, 500);  // by the editor, as B or a list click does
  onScreen(v->viewport());
  bar->setValue(450);  // by hand
  const QImage screen = onScreen(v->viewport());
  const QImage& shown = v->shownImage();
  int same = 0;
  for (int x = 0; x < screen.width(); x += 7) same += rgb(screen, {x, 30}) == rgb(shown, {450 + x, 30});
  EXPECT_EQ(same, (screen.width() + 6) / 7);
}

TEST_F(ClickTest, AClickThatComesWhileTheEditorGlidesThePointerPlacesNothing) {
  settings().autoScrollSet = 0;
  const std::string a = addPicture("a.png", 1500, 1100);
  const std::string b = addPicture("b.png", 1500, 1100);
  addCP(a, b, 300, 300, 1200, 310);
  auto pump = std::make_shared<FakeEventPump>();
  app_.setEventPump(pump);
  auto page = makePage(1000, 700);
  page->refreshControlPointsTab();
  cControlPointEditor& editor = page->editor();
  QWidget* left = page->viewer(1)->viewport();
  QWidget* right = page->viewer(2)->viewport();
  // The first half of a point beside the pair's point: the right viewer
  // scrolls to the likely partner and the pointer glides there. A click
  // the user made meanwhile was aimed at what the right viewer showed before.
  int during = 0;
  pump->onPump = [&] {
    if (editor.glidingPointer && during++ == 0) QTest::mouseClick(right, Qt::LeftButton, Qt::NoModifier, {100, 100});
  };
  QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, {310, 320});
  ASSERT_GT(during, 0);  // the glide let the window's events run
  EXPECT_GT(page->viewer(2)->scrollOffset().x(), 0);
  EXPECT_EQ(project->colControlPoints.count(), 1u);
  EXPECT_EQ(editor.leftClick, (PointI{310, 320}));
  EXPECT_EQ(editor.rightClick, (PointI{-1, -1}));
  // Once the pointer rests, a click is a click, on the part shown now.
  pump->onPump = nullptr;
  QTest::mouseClick(right, Qt::LeftButton, Qt::NoModifier, {100, 100});
  ASSERT_EQ(project->colControlPoints.count(), 2u);
  const auto cp = project->colControlPoints.item(2);
  EXPECT_EQ((PointI{cp->x1, cp->y1}), (PointI{310, 320}));
  EXPECT_EQ((PointI{cp->x2, cp->y2}), (PointI{page->viewer(2)->scrollOffset().x() + 100, 100}));
}

// A point lies on the photograph. With the photographs smaller than their
// viewers (25 % and 50 %, in both layouts), a click on a photograph's last
// pixel places its half there; a click one pixel beyond it, in the
// background, places nothing: no pending half, no point, no mask corner, and
// no moved point put back.
TEST_F(ClickTest, AClickBesideAZoomedOutPhotographPlacesNothing) {
  settings().autoScrollSet = 0;
  settings().moveCursorToLikelyPosition = false;
  addPicture("a.png", 1200, 900);
  addPicture("b.png", 1200, 900);
  auto page = makePage(1600, 1000);
  cControlPointEditor& editor = page->editor();
  ImageViewer* v[3] = {nullptr, page->viewer(1), page->viewer(2)};
  QLabel* label[3] = {nullptr, page->findChild<QLabel*>("lblCoords1_0"), page->findChild<QLabel*>("lblCoords1_1")};
  ASSERT_TRUE(label[1] && label[2]);
  // A click on viewer pixel p, the viewer scrolled so that p is in view.
  const auto click = [&](int viewer, QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QSize port = v[viewer]->viewport()->size();
    editor.setScrollValue(viewer, ScrollAxis::Horizontal, p.x() - port.width() / 2);
    editor.setScrollValue(viewer, ScrollAxis::Vertical, p.y() - port.height() / 2);
    const QPoint at = p - v[viewer]->scrollOffset();
    ASSERT_TRUE(v[viewer]->viewport()->rect().contains(at));
    QTest::mouseClick(v[viewer]->viewport(), Qt::LeftButton, modifiers, at);
  };
  const PointI none{-1, -1};
  for (const bool sideBySide : {true, false}) {
    for (const float magnification : {0.5f, 0.25f}) {
      SCOPED_TRACE(std::string(sideBySide ? "side by side" : "one above the other") + " at " +
                   std::to_string(magnification));
      settings().imageWindowVertical = sideBySide;
      page->layoutTab();
      editor.setViewerMagnification(1);
      page->refreshControlPointsTab();
      page->handleKeyPress(Qt::Key_BracketLeft, Qt::NoModifier);
      if (magnification < 0.5f) page->handleKeyPress(Qt::Key_BracketLeft, Qt::NoModifier);
      ASSERT_EQ(editor.getViewerMagnification(), magnification);
      const QSize shown = v[1]->pictureSize();
      const QPoint last(shown.width() - 1, shown.height() - 1);
      const PointI lastPixel{static_cast<int>(std::lround(last.x() / magnification)),
                             static_cast<int>(std::lround(last.y() / magnification))};
      // The background right of each photograph, and below it where the viewer is taller.
      std::vector<QPoint> beside = {{shown.width(), 10}, {shown.width() + 40, shown.height() / 2}};
      ASSERT_GT(v[1]->viewport()->width(), beside.back().x());
      if (v[1]->viewport()->height() > shown.height() + 1) beside.push_back({10, shown.height()});
      const std::size_t points = project->colControlPoints.count();

      // The first half: beside the left photograph nothing is pending; on its last pixel it is.
      for (const QPoint p : beside) {
        click(1, p);
        EXPECT_EQ(editor.leftClick, none) << p.x() << "," << p.y();
        EXPECT_TRUE(label[1]->text().isEmpty()) << label[1]->text().toStdString();
      }
      click(1, last);
      EXPECT_EQ(editor.leftClick, lastPixel);
      EXPECT_EQ(label[1]->text().toStdString(), std::to_string(lastPixel.x) + "x" + std::to_string(lastPixel.y));
      // The second half beside the right photograph: no point; on its last pixel: the point.
      for (const QPoint p : beside) {
        click(2, p);
        EXPECT_EQ(editor.rightClick, none) << p.x() << "," << p.y();
        EXPECT_EQ(project->colControlPoints.count(), points);
      }
      click(2, last);
      ASSERT_EQ(project->colControlPoints.count(), points + 1);
      const auto cp = project->colControlPoints.item(project->colControlPoints.count());
      EXPECT_EQ((PointI{cp->x1, cp->y1}), lastPixel);
      EXPECT_EQ((PointI{cp->x2, cp->y2}), lastPixel);

      // A mask corner beside the photograph: none; on it: the first corner.
      keys->keys = {false, true, true};
      click(1, beside.front(), Qt::ControlModifier | Qt::AltModifier);
      EXPECT_FALSE(editor.polygonsBeingDrawn[0] && editor.polygonsBeingDrawn[0]->count() > 0);
      click(1, {30, 30}, Qt::ControlModifier | Qt::AltModifier);
      ASSERT_TRUE(editor.polygonsBeingDrawn[0]);
      EXPECT_EQ(editor.polygonsBeingDrawn[0]->count(), 1);
      keys->keys = {};
      editor.resetPolygonsBeingDrawn();

      // Move Control Point: a click beside the photograph leaves the point
      // out; the next one on the photograph puts it there.
      ASSERT_TRUE(editor.findControlPointAt(cp->x1, cp->y1, 1));
      editor.controlPointMenuCommand(ControlPointCommand::Move);
      ASSERT_EQ(project->colControlPoints.count(), points);
      click(1, beside.front());
      EXPECT_EQ(project->colControlPoints.count(), points);
      EXPECT_TRUE(editor.controlPointBeingMoved);
      click(1, {40, 20});
      ASSERT_EQ(project->colControlPoints.count(), points + 1);
      const auto moved = project->colControlPoints.item(project->colControlPoints.count());
      EXPECT_EQ((PointI{moved->x1, moved->y1}),
                (PointI{static_cast<int>(std::lround(40 / magnification)), static_cast<int>(std::lround(20 / magnification))}));
      EXPECT_EQ((PointI{moved->x2, moved->y2}), lastPixel);
    }
  }
}

}  // namespace
}  // namespace corv::desk::test
