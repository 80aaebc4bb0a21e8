// corvdesk's largest windows on a screen of 800 x 600 pixels: each fits the
// screen with its closing buttons on it, and the Lens and Global Settings
// step shows its labels whole (what does not fit scrolls).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/preview/gui/frmProjectionConfiguration.h"
#include "desk/services/gui/screenfit.h"
#include "desk/workflow/gui/formPreferences.h"
#include "desk/workflow/gui/frmNoisePreviewer.h"
#include "desk/workflow/gui/frmPhotometricSimple.h"
#include "desk/workflow/gui/frmProcessingOptions.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/support/qt_forms.h"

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

// The Optimizer step at 800 x 600: every caption (labels, frame titles,
// buttons and check boxes) is shown whole, and all of the step is in view. In
// a window narrower still the captions stay whole and the step scrolls
// sideways to what does not fit, its bottom row above the scroll bar.
TEST_F(SmallScreenTest, TheOptimizerStepCutsNoCaption) {
  auto w = openWindow();
  // Four photographs with positions and lenses of their own: every list,
  // label and button of the step is shown.
  for (int k = 1; k <= 4; ++k) {
    auto f = std::make_shared<cFileData>();
    f->name = "/photos/IMG_000" + std::to_string(k) + ".jpg";
    f->width = 3000, f->height = 2000, f->lens_FOV = 50;
    f->yaw = 40.0f * k, f->pitch = 1, f->roll = 2;
    project().addFileData(f);
  }
  project().link_a = project().link_b = project().link_c = project().link_d = project().link_e = project().link_g =
      project().link_t = project().link_FOV = false;
  w->showNormal();
  w->form().showActiveTab(-1, true);
  QTest::keyClick(w.get(), Qt::Key_F5);
  OptimizerPage* page = w->optimizerPage();
  auto* body = page->findChild<QScrollArea*>();
  ASSERT_NE(body, nullptr);
  for (const int width : {800, 640}) {
    SCOPED_TRACE(width);
    w->resize(width, screen.height());
    QApplication::processEvents();
    ASSERT_TRUE(page->isVisible());
    corv::test::saveShot(*w, "optimizer-" + std::to_string(width) + "x600.png");
    int captions = 0;
    for (QWidget* c : page->findChildren<QWidget*>()) {
      if (!c->isVisibleTo(page)) continue;
      QString text;
      bool whole = true;
      if (auto* label = qobject_cast<QLabel*>(c)) {
        text = label->text();
        whole = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                  : label->width() >= label->sizeHint().width();
      } else if (auto* push = qobject_cast<QPushButton*>(c)) {
        // The caption within the button's contents (its size hint is never
        // below a fixed width, which the short captions do not need).
        text = push->text().remove('&');
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = text;
        const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        whole = contents.width() >= push->fontMetrics().horizontalAdvance(text);
      } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        text = button->text();
        whole = button->width() >= button->sizeHint().width();
      } else if (auto* frame = qobject_cast<QGroupBox*>(c)) {
        text = frame->title();
        whole = frame->width() >= frame->fontMetrics().horizontalAdvance(text);
      } else {
        continue;
      }
      if (text.isEmpty()) continue;
      ++captions;
      // Whole, and not cut by the control that holds it.
      EXPECT_TRUE(whole) << c->objectName().toStdString() << " \"" << text.toStdString() << "\" " << c->width()
                         << "x" << c->height();
      EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry()))
          << c->objectName().toStdString() << " \"" << text.toStdString() << "\"";
    }
    EXPECT_GT(captions, 40);
    // At 800 x 600 all of it is in view; narrower, the step scrolls to its right-hand side.
    EXPECT_EQ(body->horizontalScrollBar()->maximum() > 0, width < 800);
    body->horizontalScrollBar()->setValue(body->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    for (QWidget* c : {static_cast<QWidget*>(page->frmOptimizer()), static_cast<QWidget*>(page->cmdParameterUtilities(33)),
                       static_cast<QWidget*>(page->chkShutdownAfterAutoOptimize())}) {
      const QRect shown(c->mapTo(body->viewport(), QPoint(0, 0)), c->size());
      EXPECT_TRUE(body->viewport()->rect().contains(shown))
          << c->objectName().toStdString() << " " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
          << shown.height();
    }
    body->horizontalScrollBar()->setValue(0);
  }
}

}  // namespace
}  // namespace corv::desk::test
