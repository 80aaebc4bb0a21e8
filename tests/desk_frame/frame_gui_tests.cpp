// The main window driven offscreen through its real forms.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/StepPage.h"
#include "tests/desk_frame/frame_fixture.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {
namespace {

class FrameGuiTest : public FrameTest {
 protected:
  FrameGuiTest() { corv::test::qtApp(); }

  std::unique_ptr<MainWindow> openWindow(const std::vector<std::string>& args = {""}) {
    auto w = std::make_unique<MainWindow>(args);
    w->resize(1280, 800);
    w->show();
    QApplication::setActiveWindow(w.get());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
  }
};

TEST_F(FrameGuiTest, FunctionKeysAndToolbarSwitchSteps) {
  auto w = openWindow();
  EXPECT_EQ(w->currentTab(), 0);
  const int keys[5] = {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6};
  for (int tab : {2, 4, 1, 3, 0}) {
    QTest::keyClick(w.get(), static_cast<Qt::Key>(keys[tab]));
    EXPECT_EQ(w->currentTab(), tab);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(w->page(k)->isVisible(), k == tab) << tab << " " << k;
  }
  for (int tab : {3, 1, 4}) {
    auto* button = qobject_cast<QToolButton*>(w->stepToolBar()->widgetForAction(w->action(QString("Toolbar1_%1").arg(tab + 1))));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(w->currentTab(), tab);
    EXPECT_TRUE(w->action(QString("Toolbar1_%1").arg(tab + 1))->isChecked());
  }
}

TEST_F(FrameGuiTest, ValueTypedOnATabIsInTheProjectAfterSwitching) {
  auto w = openWindow();
  QTest::keyClick(w.get(), Qt::Key_F3);
  QLineEdit* fov = w->lensPage()->txtLensParams(0);
  fov->setFocus();
  fov->selectAll();
  QTest::keyClicks(fov, "72.5");
  QTest::keyClick(w.get(), Qt::Key_F6);
  EXPECT_FLOAT_EQ(project().lens_FOV, 72.5f);
  QLineEdit* width = w->createPage()->txtPanoSize(2);
  width->setFocus();
  width->selectAll();
  QTest::keyClicks(width, "4321");
  QTest::keyClick(w.get(), Qt::Key_F2);
  EXPECT_EQ(project().full_width, 4321);
}

}  // namespace
}  // namespace corv::desk::test
