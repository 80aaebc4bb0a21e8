// The engine runs' windows on Qt's offscreen platform: the optimizer output
// window, the optimizer configuration, the auto-optimizer presets and the
// shutdown countdown. Each test also leaves a picture of its window in
// $CORV_SHOTS_DIR (when set) for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>

#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "desk/workflow/cShutdown.h"
#include "desk/workflow/gui/QtWorkflowForms.h"
#include "desk/workflow/gui/formPTOutput.h"
#include "desk/workflow/gui/frmAutoOptimizePresets.h"
#include "desk/workflow/gui/frmOptimizerConfig.h"
#include "desk/workflow/optimizerconfig.h"
#include "desk/workflow/gui/frmShutdown.h"
#include "desk/workflow/optimizeroutput.h"
#include "tests/support/qt_forms.h"
#include "tests/support/qt_offscreen.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own DeskApp with default settings, a temporary folder and scripted dialogs,
// which record a message box so that a test can read its text. The members are declared in
// dependency order: use_ refers to app_ and so comes after it, and is destroyed before it.
class FormsTest : public ::testing::Test {
 protected:
  FormsTest() : use_(app_) {
    corv::test::qtApp();
    app_.setDialogs(dialogs);
    app_.settings = std::make_shared<cSettings>();
    app_.settings->setDefaults();
    app_.settings->temporaryDirectory = temp.path().string();
  }

  cSettings& s() { return *app_.settings; }

  // A picture of the window for people to look at, when a folder is named.
  void shoot(QWidget& window, const char* name) {
    // Layout and painting wait in the event queue after show(); without this the picture could be
    // taken before them.
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    corv::test::saveShot(picture, name);
  }

  corv::test::TempDir temp;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  DeskApp app_;
  ScopedDeskApp use_;
};

// Text in the form the window receives: a header in front of 40 control point lines, all with CR
// LF ends, and a summary label. The figures agree: 0.400 / 3600 is 0.000111, or 0.0111%.
OptimizerOutputContent sampleOutput(int focus) {
  OptimizerOutputContent c;
  for (int k = 0; k < 40; ++k)
    c.text += "# CP No " + std::to_string(k) + " (Image 0 & 1, type=0):  0.4000 (0.3000, 0.2000)\r\n";
  c.text = "p f2 w3600 h1800 v360 n\"TIFF_m\"\r\n*\r\n### Optimized output produced by corvweave ###\r\n" + c.text;
  c.label = "Panorama Tools Results:\r\nAfter optimization, the Average Control Point Distance (ACPD) is 0.400 "
            "pixels.  The ratio of ACPD (0.400) to panorama width (3600 pixels) is 0.0111%\r\n\r\n" +
            std::string(80, '*') + "\r\nThis is extremely low.  An excellent panorama can be created.\r\n" +
            std::string(80, '*') +
            "\r\n\r\n\r\nClick OK to update the project with optimized parameters or cancel to ignore optimized "
            "parameters.";
  c.focusButton = focus;
  return c;
}

TEST_F(FormsTest, OptimizerOutputShowsTheOutputAndFocusesTheChosenButton) {
  for (int focus : {outputaction::OK, outputaction::Cancel}) {
    formPTOutput window;
    window.populate(sampleOutput(focus));
    EXPECT_EQ(window.windowTitle(), "Optimizer Output");
    EXPECT_TRUE(window.txtPTOutput->toPlainText().startsWith("p f2 w3600 h1800 v360"));
    EXPECT_FALSE(window.txtPTOutput->toPlainText().contains('\r'));
    EXPECT_TRUE(window.Label1->text().contains("This is extremely low."));
    window.show();
    // Focus arrives with events that follow show(), so the event loop runs for 50 ms before the
    // test asks which widget has it.
    QTest::qWait(50);
    QPushButton* expected = focus == outputaction::OK ? window.cmdOK : window.cmdCancel;
    EXPECT_EQ(QApplication::focusWidget(), expected) << focus;
    // The layout: text on top, the summary under it, the buttons at the
    // bottom right with Cancel left of OK, the check box at the bottom left.
    EXPECT_LT(window.txtPTOutput->geometry().bottom(), window.Label1->geometry().top());
    EXPECT_LT(window.Label1->geometry().bottom(), window.cmdOK->geometry().top());
    EXPECT_LT(window.cmdCancel->geometry().right(), window.cmdOK->geometry().left());
    EXPECT_GT(window.cmdOK->geometry().right(), window.width() - 40);
    EXPECT_LT(window.chkShowAdditionalCPInfo->geometry().left(), 40);
    if (focus == outputaction::Cancel) shoot(window, "optimizer_output");
  }
}

TEST_F(FormsTest, OptimizerOutputAnswersOkCancelAndEscape) {
  {
    formPTOutput window;
    window.populate(sampleOutput(outputaction::OK));
    window.show();
    EXPECT_EQ(window.actionIndex(), outputaction::None);
    QTest::mouseClick(window.cmdOK, Qt::LeftButton);
    EXPECT_EQ(window.actionIndex(), outputaction::OK);
    EXPECT_FALSE(window.isVisible());
  }
  {
    formPTOutput window;
    window.show();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(window.actionIndex(), outputaction::Cancel);
  }
  // Modally, through the forms the program installs.
  QTimer::singleShot(100, [] {
    // showOptimizerOutput blocks in its own event loop, so the timer is set beforehand and fires
    // inside that loop. The cast leaves other modal windows alone.
    if (auto* w = qobject_cast<formPTOutput*>(QApplication::activeModalWidget())) QTest::mouseClick(w->cmdOK, Qt::LeftButton);
  });
  // The content puts the focus on Cancel while the timer clicks OK, so the answer must come from
  // the click and not from the focus; the next call turns this round.
  EXPECT_EQ(QtWorkflowForms().showOptimizerOutput(sampleOutput(outputaction::Cancel)), outputaction::OK);
  QTimer::singleShot(100, [] {
    if (auto* w = QApplication::activeModalWidget()) w->close();
  });
  EXPECT_EQ(QtWorkflowForms().showOptimizerOutput(sampleOutput(outputaction::OK)), outputaction::Cancel)
      << "closing the window is Cancel";
}

TEST_F(FormsTest, TheCheckBoxFollowsAndSetsTheSettingAtOnce) {
  // Set before the window is made, because the box takes its state in the constructor. Later
  // clicks write straight to the setting, 1 to 0 and back, with no OK in between.
  s().showAdditionalCPInfo = 1;
  formPTOutput window;
  EXPECT_TRUE(window.chkShowAdditionalCPInfo->isChecked());
  window.show();
  QTest::mouseClick(window.chkShowAdditionalCPInfo, Qt::LeftButton);
  EXPECT_EQ(s().showAdditionalCPInfo, 0);
  QTest::mouseClick(window.chkShowAdditionalCPInfo, Qt::LeftButton);
  EXPECT_EQ(s().showAdditionalCPInfo, 1);
}

TEST_F(FormsTest, OptimizerConfigurationShowsCorrectsAndStores) {
  s().optimizerStrategy = 2;
  frmOptimizerConfig dialog;
  EXPECT_EQ(dialog.windowTitle(), "Optimizer Configuration");
  EXPECT_TRUE(dialog.optStrategy[2]->isChecked());
  EXPECT_TRUE(dialog.optDistMetric[1]->isChecked());
  EXPECT_EQ(dialog.txtStrategyTolerance[0]->text(), "0.05");
  EXPECT_EQ(dialog.txtOptimizerScaleFactor[1]->text(), "100.0");
  EXPECT_EQ(dialog.txtPhotometricRegionCount->text(), "16");
  dialog.show();
  shoot(dialog, "optimizer_configuration");

  // Reset, then Cancel: the settings stay.
  s().optimizerFTol1 = 0.5;
  // Brings the 0.5 into the box, so that Reset has something to undo: button 2 puts the default
  // 0.05 back in the box only, and Cancel, button 1, then leaves 0.5 in the settings.
  dialog.updateGUIFromSettings();
  QTest::mouseClick(dialog.cmdAction[2], Qt::LeftButton);
  EXPECT_EQ(dialog.txtStrategyTolerance[0]->text(), "0.05");
  EXPECT_TRUE(dialog.optStrategy[0]->isChecked());
  QTest::mouseClick(dialog.cmdAction[1], Qt::LeftButton);
  EXPECT_EQ(s().optimizerFTol1, 0.5);
  EXPECT_EQ(s().optimizerStrategy, 2);
  EXPECT_FALSE(dialog.isVisible());

  // OK takes the boxes as they show.
  frmOptimizerConfig again;
  again.show();
  again.txtStrategyTolerance[0]->setText("0,5");
  again.txtOptimizerPause->setText("30");
  again.txtOptimizerScaleFactor[2]->setText("0.25");
  QTest::mouseClick(again.optDistMetric[0], Qt::LeftButton);
  QTest::mouseClick(again.cmdAction[0], Qt::LeftButton);
  EXPECT_EQ(s().optimizerFTol1, 0.5);
  EXPECT_EQ(s().optimizerPause, 30);
  EXPECT_EQ(s().optimizerLensabcScaleFactor, 0.25);
  EXPECT_EQ(s().optimizerMetric, 0);
  EXPECT_FALSE(again.isVisible());
  frmOptimizerConfig shown;
  EXPECT_EQ(shown.txtOptimizerScaleFactor[2]->text(), "0.25");
  s().optimizerPause = 0;

  // A field that cannot be taken: named, the dialog stays open with what was
  // typed, and no field of that OK is taken (neither before nor after it).
  struct Case {
    // Pointer to member: each row names a box without a dialog to take it from, and third.*c.box
    // picks that box in the dialog of the current round.
    QLineEdit* frmOptimizerConfig::*box;
    const char* typed;
    const char* message;
  };
  // The rows cover several ways to fail: out of range on either side, a fraction, plain words, and
  // exponents. "1e400" is beyond what a double can hold; "1e9" is a whole number but far above 8.
  const Case cases[] = {
      {&frmOptimizerConfig::txtMaxFev, "1e400",
       "The maximum number of evaluations must be a whole number from 0 to 2147483647, not \"1e400\"."},
      {&frmOptimizerConfig::txtOptimizerPause, "45",
       "The pause after completion (seconds) must be a whole number from 0 to 30, not \"45\"."},
      {&frmOptimizerConfig::txtPhotometricEvalPoints, "0",
       "The number of data points to collect must be a whole number from 16 to 8192, not \"0\"."},
      {&frmOptimizerConfig::txtPhotometricKeepPoints, "-3",
       "The number of data points to analyze must be a whole number from 16 to 512, not \"-3\"."},
      {&frmOptimizerConfig::txtPhotometricRegionCount, "0",
       "The region count must be a whole number from 1 to 144, not \"0\"."},
      {&frmOptimizerConfig::txtPhotometricRegionCount, "2.5",
       "The region count must be a whole number from 1 to 144, not \"2.5\"."},
      {&frmOptimizerConfig::txtPhotometricRegionCount, "lots",
       "The region count must be a whole number from 1 to 144, not \"lots\"."},
      {&frmOptimizerConfig::txtPhotometricDownsampleInterations, "1e9",
       "The number of downsample iterations must be a whole number from 0 to 8, not \"1e9\"."},
      {&frmOptimizerConfig::txtPhotometricOverexposureThreshold, "300",
       "The overexposure threshold must be a whole number from 0 to 255, not \"300\"."},
      {&frmOptimizerConfig::txtPhotometricUnderexposureThreshold, "-1",
       "The underexposure threshold must be a whole number from 0 to 255, not \"-1\"."},
  };
  // A copy by value, taken before the loop: every round compares with it, and the last step of a
  // round puts back the first tolerance that its successful OK has changed.
  const cSettings kept = s();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    dialogs->calls.clear();
    frmOptimizerConfig third;
    third.show();
    // Two good values next to the bad one: if OK stored fields one by one as it read them, one of
    // these could slip into the settings before the refusal.
    third.txtStrategyTolerance[0]->setText("0");
    third.txtStrategyTolerance[1]->setText("0.001");
    (third.*c.box)->setText(c.typed);
    QTest::mouseClick(third.cmdAction[0], Qt::LeftButton);
    EXPECT_EQ(dialogs->texts("messageBox"), std::vector<std::string>{c.message});
    EXPECT_TRUE(third.isVisible());
    EXPECT_EQ((third.*c.box)->text(), c.typed);
    EXPECT_EQ(s().optimizerFTol1, kept.optimizerFTol1);
    EXPECT_EQ(s().optimizerFTol2, kept.optimizerFTol2);
    EXPECT_EQ(optimizerConfigFromSettings(s()).photometric, optimizerConfigFromSettings(kept).photometric);
    // With the field as the settings hold it, OK takes every field.
    third.updateGUIFromSettings();
    // The refusal leaves nothing behind: after the reload the same dialog takes a new tolerance
    // and closes.
    third.txtStrategyTolerance[0]->setText("0");
    QTest::mouseClick(third.cmdAction[0], Qt::LeftButton);
    EXPECT_FALSE(third.isVisible());
    EXPECT_EQ(s().optimizerFTol1, 0);
    s().optimizerFTol1 = kept.optimizerFTol1;
  }
}

TEST_F(FormsTest, PresetsChooseTheSetting) {
  s().autoOptimizerInstructions = "opyaw";
  frmAutoOptimizePresets dialog;
  EXPECT_EQ(dialog.windowTitle(), "Auto-optimizer settings");
  // Asserted, since topLevelItem returns null for an index beyond the last row and the lines below
  // use the result at once.
  ASSERT_EQ(dialog.lvAutoOptimizerPresets->topLevelItemCount(), 5);
  EXPECT_EQ(dialog.lvAutoOptimizerPresets->topLevelItem(0)->text(1), "opyaw");
  EXPECT_EQ(dialog.lvAutoOptimizerPresets->topLevelItem(3)->text(0), "Optimize / autolevel");
  dialog.show();
  shoot(dialog, "auto_optimizer_presets");
  QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
  EXPECT_EQ(s().autoOptimizerInstructions, "opyaw") << "OK with no row selected changes nothing";

  frmAutoOptimizePresets second;
  second.show();
  second.lvAutoOptimizerPresets->setCurrentItem(second.lvAutoOptimizerPresets->topLevelItem(2));
  QTest::mouseClick(second.cmdCancel, Qt::LeftButton);
  EXPECT_EQ(s().autoOptimizerInstructions, "opyaw");

  frmAutoOptimizePresets third;
  third.show();
  QTreeWidgetItem* row = third.lvAutoOptimizerPresets->topLevelItem(4);
  third.lvAutoOptimizerPresets->setCurrentItem(row);
  // Sends the list's signal directly, so no screen position of the row is needed. Double-clicking
  // chooses and accepts in one step: column 1 of the row goes into the setting and the window
  // closes.
  emit third.lvAutoOptimizerPresets->itemDoubleClicked(row, 0);
  EXPECT_EQ(s().autoOptimizerInstructions, row->text(1).toStdString());
  EXPECT_FALSE(third.isVisible());
}

// Keeps the countdown from ending the machine or the test run: the shutdown command is a link to a
// recording program, and the end of the program only raises a counter. Each run of the recorder
// adds a line to record.txt, so shutdowns() counts its line ends.
class ShutdownWindowTest : public FormsTest {
 protected:
  ShutdownWindowTest() {
    fs::create_symlink(ENGINE_RECORDER_PATH, temp.path() / "shutdown");
    setProgramEndAfterShutdown([this] { ++ends; });
  }
  // The callback holds this, so it is taken out before the fixture goes; called later, it would
  // write to a dead object.
  ~ShutdownWindowTest() override { setProgramEndAfterShutdown({}); }
  int shutdowns() {
    const fs::path record = temp.path() / "record.txt";
    if (!fs::exists(record)) return 0;
    const std::string text = corv::test::readFile(record);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  std::string recordPath() const { return (temp.path() / "record.txt").string(); }
  std::string commandPath() const { return (temp.path() / "shutdown").string(); }

  int ends = 0;
};

TEST_F(ShutdownWindowTest, CountsDownAndFiresTheShutdownCommandOnce) {
  // Both variables must be set before a countdown can reach its end; they apply to the whole
  // process, so the test unsets them when it finishes.
  setenv("CORV_RECORD", recordPath().c_str(), 1);
  setenv("CORV_SHUTDOWN_CMD", commandPath().c_str(), 1);
  {
    frmShutdown window;
    window.setWindowTitle("Shutting down...");
    EXPECT_EQ(window.delay(), 10);
    window.setDelay(3);
    // The first step is taken at once, so a delay of 3 shows 2 immediately, 1 after one second,
    // and fires after two. The waits of 1200 ms check at about 1.2 and 2.4 seconds, a little after
    // each step.
    window.shutdownWindows();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.lblMessage->text(), "The computer will shut down in 2 seconds...\nPress cancel to abort shutdown");
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    shoot(window, "shutdown_countdown");
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible()) << "Escape does not stop it";
    QTest::qWait(1200);
    EXPECT_EQ(window.lblMessage->text(), "The computer will shut down in 1 seconds...\nPress cancel to abort shutdown");
    EXPECT_EQ(shutdowns(), 0);
    QTest::qWait(1200);
    EXPECT_EQ(shutdowns(), 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(window.isVisible());
    QTest::qWait(1200);
    EXPECT_EQ(shutdowns(), 1) << "once";
  }
  // Cancel while it shows 1 second: never.
  {
    frmShutdown window;
    window.setDelay(2);
    window.shutdownWindows();
    QTest::qWait(300);
    QTest::mouseClick(window.cmdCancel, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    // From 2 the window shows 1 and would fire at one second. Cancel comes at about 0.3 seconds,
    // and the wait runs past that moment; the count stays at the 1 of the first block.
    QTest::qWait(2200);
    EXPECT_EQ(shutdowns(), 1);
  }
  // A delay of 1: at once; and the forms the program installs make the window.
  QtWorkflowForms().startShutdownCountdown("Batch Processing Complete", 1);
  // The first step alone brings 1 to 0, so the command has run by the time the call returns. The
  // counters go on from the first block, which left both at 1.
  EXPECT_EQ(shutdowns(), 2);
  EXPECT_EQ(ends, 2);
  unsetenv("CORV_SHUTDOWN_CMD");
  unsetenv("CORV_RECORD");
}

}  // namespace
}  // namespace corv::desk::test
