// The processing window in the real main window, offscreen: Create pressed on
// a project of generated photographs, the batch file run by the real corvcmd
// with corvweave and enblend, and what the window shows during the run and at
// its end (success, a failed stage, Cancel). Like corvdesk, this program lives
// in the program folder beside corvcmd and the tools the batch file calls.
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/services/QtServices.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/gui/frmProcessing.h"
#include "desk/workflow/processingrun.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/support/qt_offscreen.h"
#include "tests/support/scoped_env.h"

namespace corv::desk::test {
namespace {

using corv::test::writeFile;

class ProcessingWindowTest : public WindowTest {
 protected:
  ProcessingWindowTest() {
    app_.setEventPump(std::make_shared<QtEventPump>());
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    setenv("XDG_STATE_HOME", (temp.path() / "state").c_str(), 1);
    fs::create_directories(temp.path() / "tmp");
  }

  void afterSettingsRead() override {
    settings().temporaryDirectory = (temp.path() / "tmp").string();
    settings().launchFinalImage = 0;
    if (!stitcher.empty()) settings().PTStitcherLocation = stitcher;
  }

  // The photographs' project in their folder: format 11 blends corvweave's
  // layers with enblend into one TIFF, format 7 is one JPEG.
  std::string writeProject(const std::vector<std::string>& photos, const std::vector<int>& yaws, int format) {
    return writePhotographProject(temp / "photos" / "harbour.cvn", photos, yaws, format);
  }

  // Create on the Preview and Create tab, the output name given in the save
  // dialog: the processing window that opened.
  frmProcessing* pressCreate(MainWindow& w, const std::string& output) {
    w.selectStep(4);
    dialogs->textAnswers.push_back(output);
    QTest::mouseClick(w.createPage()->cmdRunPTools(1), Qt::LeftButton);
    const auto windows = w.findChildren<frmProcessing*>();
    return windows.empty() ? nullptr : windows.back();
  }

  static bool waitForEnd(frmProcessing& window, int seconds = 240) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!window.run().ended() && std::chrono::steady_clock::now() < giveUp) QTest::qWait(50);
    QTest::qWait(150);  // the window's own timer shows the end
    return window.run().ended();
  }

  static std::vector<std::string> headers(frmProcessing& window) {
    std::vector<std::string> found;
    for (const QString& line : window.view->txtOutput->toPlainText().split('\n'))
      if (line.startsWith("====== ")) found.push_back(line.toStdString());
    return found;
  }

  // The batch file's interpreter has been reaped and nothing of its process
  // group runs any more.
  static void expectNoChildLeft(int pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1) << "corvcmd was not reaped";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(kill(-pid, 0), 0) << "a program of the run still runs";
  }

  // The run's files were kept in a folder of their own under the state
  // folder, with its log file, and the window's output names the folder.
  void expectKept(frmProcessing& window, const fs::path& log) {
    const fs::path folder = log.parent_path();
    EXPECT_EQ(folder.parent_path(), temp / "state" / "Corvanta" / "failed-runs");
    std::vector<std::string> tags;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      for (const char* tag : {"_batch_", "_stitchcmd_", "ptscript_", "_logfile_"})
        if (name.find(tag) != std::string::npos) tags.push_back(tag);
    }
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<std::string>{"_batch_", "_logfile_", "_stitchcmd_", "ptscript_"}));
    EXPECT_TRUE(window.view->txtOutput->toPlainText().contains(
        QString::fromStdString("The files of this run are kept in " + folder.string())));
    EXPECT_FALSE(fs::exists(lastBatchLogFile()));
  }

  std::string stitcher;
};

TEST_F(ProcessingWindowTest, CreateShowsTheStagesAndTheFinalImage) {
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  auto w = openWindow({writeProject(photos, yaws, 11)});
  const std::string output = (temp / "photos" / "harbour pano.tif").string();
  frmProcessing* window = pressCreate(*w, output);
  ASSERT_NE(window, nullptr) << "no processing window";

  // During the run: not modal, the main window usable, Cancel offered.
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(window->view->cmdCancel->isEnabled());
  EXPECT_FALSE(window->cmdClose->isEnabled());
  EXPECT_TRUE(window->view->lblStage->text().startsWith("Stage: ")) << window->view->lblStage->text().toStdString();

  ASSERT_TRUE(waitForEnd(*window)) << window->view->txtOutput->toPlainText().toStdString();
  EXPECT_EQ(headers(*window), (std::vector<std::string>{"====== Starting Stitching/Remapping ======",
                                                        "====== Starting Blending ======",
                                                        "====== Starting Cropping ======",
                                                        "====== Starting Renaming ======", "====== Cleanup ======"}));
  const QString text = window->view->txtOutput->toPlainText();
  EXPECT_TRUE(text.contains("[3/3] Remapping img_0003.jpg")) << "the engine's lines reach the window";
  EXPECT_EQ(window->run().log().state(), ProcessingState::Succeeded) << text.toStdString();
  EXPECT_EQ(window->view->lblEnd->text().toStdString(), "Finished: " + output);
  EXPECT_TRUE(window->view->lblEnd->isVisible());
  EXPECT_TRUE(fs::exists(output));
  EXPECT_TRUE(window->view->lblStages->text().contains("Stitching/Remapping"))
      << window->view->lblStages->text().toStdString();
  // The end state: the window stays until closed; nothing more to cancel.
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->view->cmdCancel->isEnabled());
  EXPECT_TRUE(window->cmdClose->isEnabled());
  EXPECT_TRUE(window->view->cmdOpenImage->isEnabled());
  expectNoChildLeft(window->run().pid());

  // Copy Text puts the whole output on the clipboard.
  QTest::mouseClick(window->view->cmdCopy, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), text);

  // Open Final Image with no viewer to be found: the window says so.
  {
    corv::test::ScopedEnv noPath("PATH", (temp / "nothing here").c_str());
    QTest::mouseClick(window->view->cmdOpenImage, Qt::LeftButton);
  }
  QTest::qWait(200);
  EXPECT_TRUE(window->view->lblNote->isVisible());
  EXPECT_TRUE(window->view->lblNote->text().startsWith("Could not start xdg-open: "))
      << window->view->lblNote->text().toStdString();

  QTest::mouseClick(window->cmdClose, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_TRUE(w->findChildren<frmProcessing*>().empty()) << "Close closes the window";
}

TEST_F(ProcessingWindowTest, AFailedStageIsNamedWithItsLogFile) {
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  auto w = openWindow({writeProject(photos, yaws, 11)});
  // The second photograph is no image any more: corvweave cannot read it and
  // the batch file's check after stitching fails.
  writeFile(photos[1], "not a photograph");
  frmProcessing* window = pressCreate(*w, (temp / "photos" / "harbour pano.tif").string());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitForEnd(*window));
  // The log file is named where the run's files were kept: they outlast the
  // private folder the batch file ran in.
  const std::string log = window->run().request().logPath;
  ASSERT_TRUE(fs::exists(log)) << window->view->txtOutput->toPlainText().toStdString();
  EXPECT_EQ(fs::path(log).parent_path().parent_path(), temp / "state" / "Corvanta" / "failed-runs");
  EXPECT_FALSE(fs::exists(lastBatchLogFile()));
  EXPECT_TRUE(window->view->txtOutput->toPlainText().contains(
      QString::fromStdString("The files of this run are kept in " + fs::path(log).parent_path().string())));
  // The files to include with a bug report are named there too, none where it was.
  const std::string text = window->view->txtOutput->toPlainText().toStdString();
  EXPECT_NE(text.find("*** include the following files with your report:\n***    " +
                      fs::path(log).parent_path().string() + "/"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("***    " + log + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("***    " + fs::path(lastBatchLogFile()).parent_path().string()), std::string::npos) << text;
  EXPECT_EQ(window->run().log().state(), ProcessingState::Failed);
  EXPECT_EQ(window->view->lblEnd->text().toStdString(),
            "Failed in stage Stitching/Remapping: The stitching program ended with an error (log file: " + log + ")");
  EXPECT_FALSE(window->view->cmdOpenImage->isEnabled());
  EXPECT_TRUE(window->cmdClose->isEnabled());
  expectNoChildLeft(window->run().pid());
}

TEST_F(ProcessingWindowTest, CancelStopsEveryProgramAndLeavesNoOutputUnderAFinalName) {
  // A stitcher that writes half its output (under the part name the run
  // gives it), starts a program of its own and then takes its time; both
  // ignore SIGTERM, so only the SIGKILL after the grace ends them.
  const fs::path pidFile = temp / "helper.pid";
  stitcher = (temp / "slow stitcher").string();
  writeFile(stitcher, "#!/bin/sh\n"
                      "trap '' TERM\n"
                      "echo \"slow stitcher writing $2\"\n"
                      "printf 'half a panorama' > \"$2\"\n"
                      "sleep 120 &\n"
                      "echo $! > '" + pidFile.string() + "'\n"
                      "wait\n");
  fs::permissions(stitcher, fs::perms::owner_all);
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  auto w = openWindow({writeProject(photos, yaws, 7)});
  const std::string output = (temp / "photos" / "harbour pano.jpg").string();
  frmProcessing* window = pressCreate(*w, output);
  ASSERT_NE(window, nullptr);

  // Where the stitcher writes: the output's name in the run's part folder beside it.
  const auto partFile = [&] {
    for (const auto& e : fs::directory_iterator(temp / "photos"))
      if (e.is_directory() && e.path().filename().string().rfind(".part-", 0) == 0 &&
          fs::exists(e.path() / "harbour pano.jpg"))
        return e.path() / "harbour pano.jpg";
    return fs::path();
  };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(!partFile().empty() && fs::exists(pidFile) && fs::file_size(pidFile) > 0) &&
         std::chrono::steady_clock::now() < giveUp)
    QTest::qWait(50);
  const fs::path part = partFile();
  ASSERT_FALSE(part.empty()) << window->view->txtOutput->toPlainText().toStdString();
  EXPECT_FALSE(fs::exists(output)) << "nothing under the final name before the run has recorded it";
  QTest::qWait(300);
  EXPECT_EQ(window->run().log().currentStage().name, "Stitching/Remapping");
  EXPECT_TRUE(window->view->txtOutput->toPlainText().contains("slow stitcher writing " +
                                                               QString::fromStdString(part.string())));
  int helper = 0;
  std::ifstream(pidFile) >> helper;
  ASSERT_GT(helper, 0);

  QTest::mouseClick(window->view->cmdCancel, Qt::LeftButton);
  ASSERT_TRUE(waitForEnd(*window, 30));
  EXPECT_EQ(window->run().log().state(), ProcessingState::Cancelled);
  EXPECT_FALSE(fs::exists(output)) << "the half-written output is left under its final name";
  EXPECT_FALSE(fs::exists(part.parent_path())) << "the half-written output is left in the part folder";
  EXPECT_EQ(window->view->lblEnd->text().toStdString(),
            "Cancelled in stage Stitching/Remapping: 1 unfinished output file(s) removed");
  EXPECT_TRUE(corv::test::processEnds(helper)) << "the stitcher's own program still runs";
  // Whoever judges the run by its log file sees no success; the run's files
  // are kept with it, where the window says.
  const fs::path log = window->run().request().logPath;
  EXPECT_EQ(corv::test::readFile(log), "Cancelled by the user\r\n");
  expectKept(*window, log);
  expectNoChildLeft(window->run().pid());
  EXPECT_TRUE(window->cmdClose->isEnabled());
}

TEST_F(ProcessingWindowTest, ABatchFileWhoseInterpreterIsStoppedIsKeptAsAStoppedRun) {
  // A stitcher that takes its time; its batch file's interpreter is then told
  // to stop from outside (kill, a session that ends).
  const fs::path pidFile = temp / "stitcher.pid";
  stitcher = (temp / "slow stitcher").string();
  writeFile(stitcher, "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nsleep 120 &\nwait\n");
  fs::permissions(stitcher, fs::perms::owner_all);
  const std::vector<int> yaws = {-30, 0};
  const auto photos = photograph(temp.path(), temp / "photos", yaws);
  auto w = openWindow({writeProject(photos, yaws, 7)});
  frmProcessing* window = pressCreate(*w, (temp / "photos" / "harbour pano.jpg").string());
  ASSERT_NE(window, nullptr);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (corv::test::readPidFile(pidFile) == 0 && std::chrono::steady_clock::now() < giveUp) QTest::qWait(50);
  ASSERT_NE(corv::test::readPidFile(pidFile), 0) << window->view->txtOutput->toPlainText().toStdString();

  ::kill(window->run().pid(), SIGTERM);
  ASSERT_TRUE(waitForEnd(*window, 30));
  EXPECT_EQ(window->run().log().state(), ProcessingState::Failed);
  const fs::path log = window->run().request().logPath;
  EXPECT_EQ(corv::test::readFile(log), "Stopped: the batch file was ended by SIGTERM in stage Stitching/Remapping\r\n");
  EXPECT_EQ(window->view->lblEnd->text().toStdString(),
            "Failed in stage Stitching/Remapping: the batch file was stopped by SIGTERM (log file: " + log.string() + ")");
  expectKept(*window, log);
  EXPECT_TRUE(corv::test::processEnds(corv::test::readPidFile(pidFile)));
  expectNoChildLeft(window->run().pid());
}

}  // namespace
}  // namespace corv::desk::test
