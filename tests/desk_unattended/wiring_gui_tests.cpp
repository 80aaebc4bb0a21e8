// Auto-Create, the finders and the batch queue in the real main window,
// offscreen, with cpfind, corvweave, corvcmd and enblend: the Source Images
// tab's "Generate Controlpoints" (with Shift the batch options) and
// "Auto-Create", the Control Points tab's finder for the displayed pair, and
// Tools, "Batch Process". This program lives in the program folder, beside
// corvcmd and the tools the batch file calls, as corvdesk does.
#include <sys/wait.h>

#include <chrono>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/services/QtServices.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/gui/formBatch.h"
#include "desk/workflow/gui/frmAutopanoBatch.h"
#include "desk/workflow/gui/frmProcessing.h"
#include "desk/workflow/processingrun.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {
namespace {

// The window on a settings file that names no stitcher or optimizer.
class UnattendedWiringTest : public WindowTest {
 protected:
  UnattendedWiringTest() {
    app_.setEventPump(std::make_shared<QtEventPump>());
    // Several tests' blenders run at once: their threads wait without spinning.
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    fs::create_directories(temp.path() / "tmp");
    settingsFile = "[General]\r\nShowWizard=0\r\n";
  }

  void afterSettingsRead() override { settings().temporaryDirectory = (temp.path() / "tmp").string(); }

  // Photographs added on the Source Images tab.
  std::vector<std::string> addPhotographs(MainWindow& w, const std::vector<int>& yaws) {
    const auto photos = photograph(temp.path(), temp.path() / "my photos", yaws);
    w.form().sourceImages().addImageFiles(photos);
    w.form().showActiveTab(-1, true);
    return photos;
  }

  static void selectRows(MainWindow& w, const std::vector<int>& rows) {
    QTreeWidget* list = w.sourceImagesPage()->listViewSourceImages();
    list->clearSelection();
    for (int r : rows) list->topLevelItem(r - 1)->setSelected(true);
  }

  // Control points between images a and b (1-based), either way round.
  int pointsBetween(int a, int b) {
    const std::string A = project().filenameForIndex(a), B = project().filenameForIndex(b);
    int n = 0;
    for (const auto& cp : project().colControlPoints)
      if ((cp->Image1 == A && cp->image2 == B) || (cp->Image1 == B && cp->image2 == A)) ++n;
    return n;
  }
};

TEST_F(UnattendedWiringTest, BatchProcessOpensOneQueueWindowReadyToRun) {
  auto w = openWindow();
  ASSERT_TRUE(w->action("mnuTools_1")->isEnabled());
  QTest::keyClick(w.get(), Qt::Key_B, Qt::ControlModifier);
  auto* batch = w->findChild<formBatch*>();
  ASSERT_NE(batch, nullptr);
  EXPECT_TRUE(batch->isVisible());
  EXPECT_FALSE(batch->isModal());
  EXPECT_TRUE(batch->findChild<QPushButton*>("cmdAction_40")->isEnabled());  // the final stitch is lent
  EXPECT_TRUE(batch->findChild<QCheckBox*>("chkBatchShutdown")->isEnabled());
  batch->hide();
  w->action("mnuTools_1")->trigger();
  EXPECT_EQ(w->findChildren<formBatch*>().size(), 1);
  EXPECT_TRUE(batch->isVisible());
}

TEST_F(UnattendedWiringTest, GenerateControlpointsAndTheControlPointsTabsFinder) {
  auto w = openWindow();
  addPhotographs(*w, {-30, 0, 30});
  SourceImagesPage* page = w->sourceImagesPage();
  ASSERT_TRUE(page->cmdAutopanoSelected()->isEnabled());

  // Nothing selected: the finder does not run, the user hears why. With
  // Shift (the batches) nothing selected ends silently.
  selectRows(*w, {});
  QTest::mouseClick(page->cmdAutopanoSelected(), Qt::LeftButton);
  ASSERT_EQ(dialogs->texts("messageBox"),
            std::vector<std::string>{"No images are selected.  Select the images in which to find control points first."});
  EXPECT_EQ(project().colControlPoints.count(), 0u);
  dialogs->calls.clear();

  // The selected photographs only; the result is reported.
  selectRows(*w, {1, 2});
  QTest::mouseClick(page->cmdAutopanoSelected(), Qt::LeftButton);
  EXPECT_GT(pointsBetween(1, 2), 10);
  EXPECT_EQ(pointsBetween(2, 3), 0);
  ASSERT_FALSE(dialogs->calls.empty());
  EXPECT_EQ(dialogs->calls.back().title, "CPFind Results");

  // With Shift, the batch options first (60 and 30 offered); Cancel runs nothing.
  keys->keys.shift = true;
  std::string offered;
  QTimer::singleShot(0, [&] {
    auto* options = qobject_cast<frmAutopanoBatch*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    for (QLineEdit* box : options->findChildren<QLineEdit*>()) offered += box->text().toStdString() + " ";
    options->reject();
  });
  selectRows(*w, {2, 3});
  const std::size_t before = project().colControlPoints.count();
  QTest::mouseClick(page->cmdAutopanoSelected(), Qt::LeftButton);
  keys->keys.shift = false;
  EXPECT_EQ(offered, "60 30 ");
  EXPECT_EQ(project().colControlPoints.count(), before);

  // The Control Points tab finds points between the two images it shows.
  project().colControlPoints = CPCollection();
  w->selectStep(2);
  auto* cpPage = dynamic_cast<ControlPointsStep*>(w->controlPointsPage())->page();
  ASSERT_TRUE(cpPage->functionButton(0)->isEnabled());
  const auto [left, right] = cpPage->controlPointEditorImages();
  ASSERT_FALSE(left.empty());
  QTest::mouseClick(cpPage->functionButton(0), Qt::LeftButton);
  EXPECT_GT(project().colControlPoints.count(), 10u);
  for (const auto& cp : project().colControlPoints) {
    EXPECT_TRUE(cp->Image1 == left || cp->Image1 == right) << cp->Image1;
    EXPECT_TRUE(cp->image2 == left || cp->image2 == right) << cp->image2;
  }
}

TEST_F(UnattendedWiringTest, AutoCreateButtonSavesTheProjectAndStartsThePanorama) {
  auto w = openWindow();
  const auto photos = addPhotographs(*w, {-30, 0, 30});
  ASSERT_TRUE(w->sourceImagesPage()->cmdAutoCreate()->isEnabled());
  QTest::mouseClick(w->sourceImagesPage()->cmdAutoCreate(), Qt::LeftButton);

  const fs::path folder = temp.path() / "my photos";
  EXPECT_TRUE(fs::exists(folder / "img_0001-img_0003.cvn"));
  EXPECT_EQ(project().currentProjectName, (folder / "img_0001-img_0003.cvn").string());
  EXPECT_GT(pointsBetween(1, 2), 0);
  EXPECT_GT(pointsBetween(2, 3), 0);
  EXPECT_NEAR(project().colImageFiles.item(3)->yaw - project().colImageFiles.item(1)->yaw, 60, 0.2);
  // The window asked its questions through the timed message windows.
  EXPECT_GT(dialogs->count("timedQuestion"), 0u);
  // The batch file runs on its own in a processing window; the panorama
  // appears when it ends.
  const int pid = lastBatchProcessId();
  ASSERT_GT(pid, 0);
  const auto windows = w->findChildren<frmProcessing*>();
  ASSERT_EQ(windows.size(), 1u);
  frmProcessing& window = *windows.front();
  EXPECT_EQ(window.run().pid(), pid);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!window.run().ended() && std::chrono::steady_clock::now() < giveUp) QTest::qWait(50);
  ASSERT_EQ(window.run().log().state(), ProcessingState::Succeeded)
      << window.view->txtOutput->toPlainText().toStdString();
  EXPECT_TRUE(fs::exists(folder / "img_0001-img_00030001.tif"));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1) << "the batch file's interpreter was not reaped";
}

}  // namespace
}  // namespace corv::desk::test
