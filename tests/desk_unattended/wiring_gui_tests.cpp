// Auto-Create, the finders and the batch queue in the real main window,
// offscreen, with cpfind, corvweave, corvcmd and enblend: the Source Images
// tab's "Generate Controlpoints" (with Shift the batch options) and
// "Auto-Create", the Control Points tab's finder for the displayed pair, and
// Tools, "Batch Process". This program lives in the program folder, beside
// corvcmd and the tools the batch file calls, as corvdesk does.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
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
#include "desk/workflow/finders.h"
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

// "Generate Controlpoints" with a stand-in finder (as CPFind) that reports as
// it goes, starts a program of its own and takes its time; both ignore
// SIGTERM. While it runs its window shows its output, stage and time; Cancel
// stops it and what it started (SIGKILL after the grace), and nothing is
// imported or asked about.
TEST_F(UnattendedWiringTest, TheFindersRunShowsItsProgressAndCancelStopsItWithAllItStarted) {
  auto w = openWindow();
  addPhotographs(*w, {-30, 0});
  const fs::path pidFile = temp.path() / "helper.pid";
  const std::string finder = (temp.path() / "slow finder").string();
  writeFile(finder, "#!/bin/sh\n"
                    "trap '' TERM\n"
                    "echo \"stand-in finder, output $2\"\n"
                    "sleep 120 &\n"
                    "echo $! > '" + pidFile.string() + "'\n"
                    "echo 'matching pair 1 of 1'\n"
                    "wait\n");
  fs::permissions(finder, fs::perms::owner_all);
  settings().autopanoSoftware = 1;
  settings().CPFindLocation = finder;
  selectRows(*w, {1, 2});

  // While the button's run waits for the finder, the window is looked at
  // and Cancel pressed once the finder has started its own program.
  frmProcessing* window = nullptr;
  QString title, stage, output;
  bool cancelEnabled = false, closeEnabled = true, openImageVisible = true;
  int helper = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  QTimer look;
  look.setInterval(50);
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (!window && !w->findChildren<frmProcessing*>().empty()) window = w->findChildren<frmProcessing*>().back();
    if (!window) return;
    const bool started = fs::exists(pidFile) && fs::file_size(pidFile) > 0 &&
                         window->view->txtOutput->toPlainText().contains("matching pair 1 of 1");
    if (!started && std::chrono::steady_clock::now() < giveUp) return;
    look.stop();
    title = window->windowTitle();
    stage = window->view->lblStage->text();
    output = window->view->txtOutput->toPlainText();
    cancelEnabled = window->view->cmdCancel->isEnabled();
    closeEnabled = window->cmdClose->isEnabled();
    openImageVisible = window->view->cmdOpenImage->isVisible();
    std::ifstream(pidFile) >> helper;
    QTest::mouseClick(window->view->cmdCancel, Qt::LeftButton);
  });
  look.start();
  QTest::mouseClick(w->sourceImagesPage()->cmdAutopanoSelected(), Qt::LeftButton);  // back when the run has ended
  look.stop();

  ASSERT_NE(window, nullptr) << "no window showed the finder's run";
  EXPECT_EQ(title.toStdString(), "Finding control points - CPFind");
  EXPECT_TRUE(stage.startsWith("Stage: Finding control points (")) << stage.toStdString();
  EXPECT_TRUE(stage.contains("Elapsed: ")) << stage.toStdString();
  EXPECT_TRUE(output.contains("Running CPFind: ")) << output.toStdString();
  EXPECT_TRUE(output.contains("stand-in finder, output qrv_ctrl_pts")) << output.toStdString();
  EXPECT_TRUE(cancelEnabled);
  EXPECT_FALSE(closeEnabled) << "the window stays while the finder runs";
  EXPECT_FALSE(openImageVisible) << "a finder makes no image to open";

  ASSERT_TRUE(window->run().ended());
  QTest::qWait(150);  // the window's own timer shows the end
  EXPECT_EQ(window->run().log().state(), ProcessingState::Cancelled);
  EXPECT_EQ(window->view->lblEnd->text().toStdString(), "Cancelled in stage Finding control points");
  EXPECT_TRUE(window->cmdClose->isEnabled());
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(corv::test::processEnds(helper)) << "the finder's own program still runs";
  int status = 0;
  EXPECT_EQ(waitpid(window->run().pid(), &status, WNOHANG), -1) << "the finder was not reaped";
  EXPECT_NE(kill(-window->run().pid(), 0), 0) << "a program of the finder's group still runs";
  EXPECT_EQ(project().colControlPoints.count(), 0u);
  EXPECT_TRUE(dialogs->texts("messageBox").empty()) << "a cancelled run asks nothing";
}

// A finder that writes its points, and one that writes nothing: the end line
// says which, the output shows what was imported, and the result or the
// failure is reported as before.
TEST_F(UnattendedWiringTest, TheFindersWindowEndsWithWhatItWroteAndWhatWasImported) {
  auto w = openWindow();
  addPhotographs(*w, {-30, 0});
  // The finder's project: the same two images, two points between them.
  cPTObject found;
  for (const auto& image : project().colImageFiles) {
    auto copy = std::make_shared<cFileData>();
    copy->name = image->name;
    copy->width = image->width;
    copy->height = image->height;
    found.addFileData(copy);
  }
  for (int k = 0; k < 2; ++k) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = project().filenameForIndex(1);
    cp->image2 = project().filenameForIndex(2);
    cp->x1 = 500 + 10 * k;
    cp->y1 = 100;
    cp->x2 = 100 + 10 * k;
    cp->y2 = 100;
    found.colControlPoints.add(cp);
  }
  const fs::path foundFile = temp.path() / "found.cvn";
  found.currentProjectName = foundFile.string();
  writeFile(foundFile, found.createProjectFile() + "\r\n");
  settings().autopanoSoftware = 1;
  const std::string output = finderWorkFolder() + "qrv_ctrl_pts";

  struct Case {
    std::string script;
    ProcessingState state;
    std::string endLine;
    std::vector<std::string> messages;
  } cases[] = {
      {"echo 'two points found'\ncp '" + foundFile.string() + "' \"$2\"\n", ProcessingState::Succeeded,
       "Finished: CPFind wrote " + output, {"Imported 2 control point(s) from 1 project(s)"}},
      {"echo 'no luck'\nexit 3\n", ProcessingState::Failed,
       "Failed in stage Finding control points: CPFind wrote nothing to " + output + " (exit code 3)",
       {"Could not find output from CPFind at: \r\n" + output, "Imported 0 control point(s) from 0 project(s)"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string finder = (temp.path() / ("finder " + std::to_string(++n))).string();
    writeFile(finder, "#!/bin/sh\n" + c.script);
    fs::permissions(finder, fs::perms::owner_all);
    settings().CPFindLocation = finder;
    project().colControlPoints = CPCollection();
    dialogs->calls.clear();
    selectRows(*w, {1, 2});
    QTest::mouseClick(w->sourceImagesPage()->cmdAutopanoSelected(), Qt::LeftButton);

    const auto windows = w->findChildren<frmProcessing*>();
    ASSERT_EQ(windows.size(), static_cast<std::size_t>(n)) << "one window per run, each until closed";
    frmProcessing& window = *windows.back();
    ASSERT_TRUE(window.run().ended());
    QTest::qWait(150);
    EXPECT_EQ(window.run().log().state(), c.state) << finder;
    EXPECT_EQ(window.view->lblEnd->text().toStdString(), c.endLine);
    EXPECT_TRUE(window.view->lblStage->text().startsWith("Ended after 0:0")) << window.view->lblStage->text().toStdString();
    EXPECT_TRUE(window.cmdClose->isEnabled());
    EXPECT_EQ(dialogs->texts("messageBox"), c.messages);
    // The output ends with what was imported.
    window.view->refresh();
    EXPECT_TRUE(window.view->txtOutput->toPlainText().endsWith(QString::fromStdString(c.messages.back())))
        << window.view->txtOutput->toPlainText().toStdString();
    if (c.state == ProcessingState::Succeeded) {
      EXPECT_EQ(pointsBetween(1, 2), 2);
    } else {
      EXPECT_EQ(project().colControlPoints.count(), 0u);
    }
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
  // Two windows: the finder's, ended, and the batch file's.
  const auto windows = w->findChildren<frmProcessing*>();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_FALSE(windows.front()->run().isBatchFile());
  EXPECT_EQ(windows.front()->run().log().state(), ProcessingState::Succeeded);
  frmProcessing& window = *windows.back();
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
