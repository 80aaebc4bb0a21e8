// The Control Points tab's list, coordinate labels and image tabs as the
// user sees them after clicks, boxes, pair changes and a new project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

using Texts = std::vector<std::string>;

Texts columnTexts(QTreeWidget* list, int column) {
  Texts out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out.push_back(list->topLevelItem(i)->text(column).toStdString());
  return out;
}

void clickHeader(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

std::string coordinates(ControlPointsPage& page, int viewer) {
  return page.findChild<QLabel*>(QStringLiteral("lblCoords1_%1").arg(viewer - 1))->text().toStdString();
}

void moveOver(QWidget* port, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), port->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(port, &move);
}

TEST_F(PageTest, AHeaderClickSortsThePointListItsOrderTurningOnEveryClick) {
  const std::string a = addPicture("a.png", 1600, 1200);
  const std::string b = addPicture("b.png", 1600, 1200);
  addCP(a, b, 300, 40, 12, 900)->optimizerDistance = 2.5f;
  addCP(a, b, 20, 1100, 1500, 30);
  addCP(a, b, 1500, 7, 310, 8, 1)->optimizerDistance = 12.25f;
  settings().autoScrollSet = 0;
  auto page = makePage();
  page->refreshControlPointsTab();
  QTreeWidget* list = page->controlPointList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(columnTexts(list, 1), (Texts{"    300", "     20", "   1500"}));  // as the pair holds them
  // The padded numbers sort by value; each click turns the order round,
  // whichever column it is on.
  clickHeader(list, 1);
  EXPECT_EQ(columnTexts(list, 1), (Texts{"     20", "    300", "   1500"}));
  clickHeader(list, 1);
  EXPECT_EQ(columnTexts(list, 1), (Texts{"   1500", "    300", "     20"}));
  clickHeader(list, 4);
  EXPECT_EQ(columnTexts(list, 4), (Texts{"      8", "     30", "    900"}));
  clickHeader(list, 6);
  EXPECT_EQ(columnTexts(list, 6), (Texts{"      12.250", "       2.500", ""}));
  clickHeader(list, 5);
  EXPECT_EQ(columnTexts(list, 5), (Texts{"Horiz & Vert", "Horiz & Vert", "Vertical Line"}));
  // A point placed by hand joins the sorted list in its place, and a row
  // click still shows its own point.
  clickHeader(list, 1);  // descending
  QTest::mouseClick(page->viewer(1)->viewport(), Qt::LeftButton, Qt::NoModifier, {400, 200});
  QTest::mouseClick(page->viewer(2)->viewport(), Qt::LeftButton, Qt::NoModifier, {100, 150});
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(columnTexts(list, 1), (Texts{"   1500", "    400", "    300", "     20"}));
  list->clearSelection();
  list->topLevelItem(1)->setSelected(true);
  page->editor().showListSelectedControlPoint();
  const auto highlighted = page->viewer(1)->overlay().all<DlRect>();
  ASSERT_FALSE(highlighted.empty());
  const RectI h = highlighted.back().rect;
  EXPECT_EQ(h.x + h.width / 2, 400);  // viewer pixels, at 100 %
}

TEST_F(PageTest, TheCoordinateLabelsTellOfThePairShownAndNothingOfEmptyViewers) {
  for (int i = 1; i <= 3; ++i) addPicture("img" + std::to_string(i) + ".png", 640, 480);
  settings().autoScrollSet = 0;
  settings().moveCursorToLikelyPosition = false;
  auto page = makePage();
  page->refreshControlPointsTab();
  QWidget* left = page->viewer(1)->viewport();
  QWidget* right = page->viewer(2)->viewport();
  moveOver(right, {33, 44});
  EXPECT_EQ(coordinates(*page, 2), "33x44");
  QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, {120, 90});
  EXPECT_EQ(coordinates(*page, 1), "120x90");
  moveOver(left, {10, 10});
  EXPECT_EQ(coordinates(*page, 1), "120x90");  // the pending click stays in view
  // Another pair: no click of the pair before is pending or shown.
  page->handleKeyPress(Qt::Key_N, Qt::NoModifier);
  EXPECT_EQ(page->editor().leftClick, (PointI{-1, -1}));
  EXPECT_EQ(coordinates(*page, 1), "");
  EXPECT_EQ(coordinates(*page, 2), "");
  // A swap takes the pending click along with its picture.
  QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, {70, 60});
  page->handleKeyPress(Qt::Key_S, Qt::NoModifier);
  EXPECT_EQ(coordinates(*page, 1), "");
  EXPECT_EQ(coordinates(*page, 2), "70x60");
  // A point made from two clicks leaves no pending click behind.
  QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, {50, 40});
  EXPECT_EQ(project->colControlPoints.count(), 1u);
  EXPECT_EQ(coordinates(*page, 1), "");
  EXPECT_EQ(coordinates(*page, 2), "");

  // A new project: the viewers are empty and tell of no pixels.
  page->clearGUI();
  project->colImageFiles.clear();
  project->colControlPoints = CPCollection();
  for (QWidget* port : {left, right}) {
    moveOver(port, {80, 70});
    QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, {80, 70});
  }
  EXPECT_EQ(coordinates(*page, 1), "");
  EXPECT_EQ(coordinates(*page, 2), "");
  EXPECT_EQ(page->editor().leftClick, (PointI{-1, -1}));
  EXPECT_EQ(page->editor().rightClick, (PointI{-1, -1}));
  EXPECT_EQ(project->colControlPoints.count(), 0u);
}

TEST_F(PageTest, TheImageTabsCountTheSharedPointsAfterEveryChangeOfThem) {
  for (int i = 1; i <= 3; ++i) addPicture("img" + std::to_string(i) + ".png", 800, 600);
  const std::string a = project->filenameForIndex(1), b = project->filenameForIndex(2),
                    c = project->filenameForIndex(3);
  for (int k = 0; k < 25; ++k) addCP(a, b, 30 + 20 * k, 100 + 10 * k, 40 + 20 * k, 110 + 10 * k);
  addCP(a, c, 700, 500, 20, 500);
  settings().autoScrollSet = 0;
  settings().moveCursorToLikelyPosition = false;
  auto page = makePage();
  page->refreshControlPointsTab();
  QTabBar* left = page->tabStrip(1);
  QTabBar* right = page->tabStrip(2);
  const auto expectCounts = [&](int pair, int withThree) {
    EXPECT_EQ(left->tabText(0).toStdString(), "1* (" + std::to_string(pair) + ")");
    EXPECT_EQ(right->tabText(1).toStdString(), "2* (" + std::to_string(pair) + ")");
    EXPECT_EQ(right->tabText(2).toStdString(), "3* (" + std::to_string(withThree) + ")");
    EXPECT_TRUE(left->toolTip().contains(QString("Shares %1 points with 2 images:  Img#2 (%2)  Img#3 (%3)")
                                             .arg(pair + withThree)
                                             .arg(pair)
                                             .arg(withThree)))
        << left->toolTip().toStdString();
  };
  expectCounts(25, 1);
  // A point placed by hand.
  QTest::mouseClick(page->viewer(1)->viewport(), Qt::LeftButton, Qt::NoModifier, {450, 300});
  QTest::mouseClick(page->viewer(2)->viewport(), Qt::LeftButton, Qt::NoModifier, {460, 310});
  ASSERT_EQ(page->controlPointList()->topLevelItemCount(), 26);
  expectCounts(26, 1);
  // A box dragged with the right button over the first ten points' left halves.
  QWidget* port = page->viewer(1)->viewport();
  QTest::mousePress(port, Qt::RightButton, Qt::NoModifier, {25, 95});
  QMouseEvent drag(QEvent::MouseMove, QPointF(215, 195), port->mapToGlobal(QPointF(215, 195)), Qt::NoButton,
                   Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(port, &drag);
  QTest::mouseRelease(port, Qt::RightButton, Qt::NoModifier, {215, 195});
  ASSERT_EQ(page->controlPointList()->topLevelItemCount(), 16);
  expectCounts(16, 1);
  // The list's Delete key.
  QTreeWidget* list = page->controlPointList();
  list->topLevelItem(0)->setSelected(true);
  QTest::keyClick(list, Qt::Key_Delete);
  expectCounts(15, 1);
}

}  // namespace
}  // namespace corv::desk::test
