// corvdesk's largest windows on a screen of 800 x 600 pixels: each fits the
// screen with its closing buttons on it, and the Lens and Global Settings
// step shows its labels whole (what does not fit scrolls).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/preview/gui/frmProjectionConfiguration.h"
#include "desk/services/gui/screenfit.h"
#include "desk/workflow/gui/formPreferences.h"
#include "desk/workflow/gui/frmNoisePreviewer.h"
#include "desk/workflow/gui/frmPhotometricSimple.h"
#include "desk/workflow/gui/frmProcessingOptions.h"
#include "tests/desk_frame/window_fixture.h"

namespace corv::desk::test {
namespace {

// Qt's offscreen platform with one screen of 800 x 600, set before the
// program's QApplication is made (unless the environment names a platform
// other than the plain offscreen one).
struct SmallScreenPlatform {
  SmallScreenPlatform() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
      qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" CORV_SOURCE_DIR "/tests/desk_smallscreen/screen-800x600.json");
  }
};

class SmallScreenTest : private SmallScreenPlatform, public WindowTest {
 protected:
  void SetUp() override {
    screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (screen.size() != QSize(800, 600)) GTEST_SKIP() << "the screen is not 800 x 600 on this platform";
    keepWindowsOnScreen();
  }

  static QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

  QRect screen;
};

QPushButton* buttonCaptioned(QWidget& window, const QString& caption) {
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->text().remove('&') == caption) return b;
  return nullptr;
}

TEST_F(SmallScreenTest, LargeDialogsFitTheScreenWithTheirButtonsInReach) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    std::vector<QString> buttons;
  };
  const Case cases[] = {
      {"Preferences", [] { return std::make_unique<formPreferences>(settings()); }, {"OK", "Cancel"}},
      {"Projection Configuration", [] { return std::make_unique<frmProjectionConfiguration>(); }, {"OK", "Cancel"}},
      {"Processing Options", [this] { return std::make_unique<frmProcessingOptions>(project(), settings()); },
       {"OK", "Cancel"}},
      {"Exposure, whitebalance and vignetting", [] { return std::make_unique<frmPhotometricSimple>(); }, {"Close"}},
      {"GREYCStoration Configuration", [] { return std::make_unique<frmNoisePreviewer>(settings()); },
       {"OK", "Cancel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto window = c.make();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    for (const QString& caption : c.buttons) {
      QPushButton* b = buttonCaptioned(*window, caption);
      ASSERT_NE(b, nullptr) << caption.toStdString();
      EXPECT_TRUE(b->isVisible()) << caption.toStdString();
      EXPECT_TRUE(window->rect().contains(QRect(b->mapTo(window.get(), QPoint(0, 0)), b->size())))
          << caption.toStdString();
      EXPECT_TRUE(screen.contains(onScreen(b))) << caption.toStdString();
    }
    window->close();
  }
}

TEST_F(SmallScreenTest, TheLensStepCutsNoCaptionAndScrollsToWhatDoesNotFit) {
  auto w = openWindow();
  w->showNormal();
  w->resize(screen.size());
  QApplication::processEvents();
  EXPECT_TRUE(screen.contains(w->frameGeometry()));
  QTest::keyClick(w.get(), Qt::Key_F3);
  LensPage* lens = w->lensPage();
  ASSERT_TRUE(lens->isVisible());
  int captions = 0;
  for (QWidget* c : lens->findChildren<QWidget*>()) {
    const bool caption = qobject_cast<QLabel*>(c) || qobject_cast<QCheckBox*>(c) || qobject_cast<QRadioButton*>(c) ||
                         qobject_cast<QPushButton*>(c);
    if (!caption || !c->isVisibleTo(lens)) continue;
    ++captions;
    EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString() << " "
                                                 << (qobject_cast<QLabel*>(c) ? qobject_cast<QLabel*>(c)->text()
                                                                              : QString())
                                                        .toStdString();
  }
  EXPECT_GT(captions, 20);
  // The projection's frame, beyond the right edge, comes into view by scrolling.
  auto* body = lens->findChild<QScrollArea*>();
  ASSERT_NE(body, nullptr);
  QWidget* panorama = lens->findChild<QWidget*>("framePanoramaOptions");
  ASSERT_NE(panorama, nullptr);
  body->horizontalScrollBar()->setValue(body->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  const QRect frame(panorama->mapTo(body->viewport(), QPoint(0, 0)), panorama->size());
  EXPECT_TRUE(body->viewport()->rect().contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}

}  // namespace
}  // namespace corv::desk::test
