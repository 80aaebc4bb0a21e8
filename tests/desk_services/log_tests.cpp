/*
 * Checks how the desk services report to the user and to the debug log, along with the wait
 * cursor, run mode flags and marker colours. Tests on the DeskTest fixture drive app_ and then
 * look at what the recording dialogs and pointer saw; the plain tests build their own DeskApp and
 * make it current through ScopedDeskApp before they use it. Output target 1 leaves no log file and
 * target 2 writes one, so a test that reads the log switches to the file first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "desk/services/cHourGlass.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/cSettings.h"
#include "desk/services/consoleservices.h"
#include "desk/services/markercolor.h"
#include "desk/services/miscellaneous.h"
#include "desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::desk::test::ScopedEnv;
using corv::test::readFile;
using corv::test::writeFile;
namespace fs = std::filesystem;

namespace {

TEST_F(DeskTest, DebugLogStaysOffWithoutQrvDebug) {
  {
    ScopedEnv env("QRV_DEBUG", nullptr);
    app_.logger().switchOnFromEnvironment();
  }
  {
    ScopedEnv env("QRV_DEBUG", "");
    app_.logger().switchOnFromEnvironment();
  }
  for (int i = 0; i < 5; ++i) app_.logger().output("line");
  EXPECT_EQ(app_.logger().outputTarget(), 1);
  EXPECT_FALSE(fs::exists(temp / "qrv_log.txt"));
  // The line is still built (and the elapsed time still measured).
  EXPECT_NE(app_.logger().lastLine().find("): line"), std::string::npos);
}

TEST_F(DeskTest, DebugLogLinesReplaceTheOldFileAndCarryTheElapsedTime) {
  writeFile(temp / "qrv_log.txt", "old run\r\n");
  ScopedEnv env("QRV_DEBUG", "1");
  app_.logger().switchOnFromEnvironment();
  ASSERT_EQ(app_.logger().outputTarget(), 2);
  // The first line reports the whole tick count, 5000, since no line came before it; the second
  // reports 250, the time since the first and not since the start.
  clock->tick = 5000;
  app_.logger().output("first");
  clock->advance(250);
  app_.logger().output("two\r\nlines");
  const std::string log = logText();
  EXPECT_EQ(log.find("old run"), std::string::npos);
  // The expression must match the whole file. The line break inside the second text passes through
  // unchanged and gets no prefix of its own; only the CRLF at the end is added.
  const std::regex shape(R"(^\S+ \S+ \(5000\): first\r\n\S+ \S+ \(250\): two\r\nlines\r\n$)");
  EXPECT_TRUE(std::regex_match(log, shape)) << log;
}

TEST_F(DeskTest, DebugLogNeverWritesThroughALinkInTheFolder) {
  const fs::path victim = temp / "victim.txt";
  writeFile(victim, "precious");
  // The link sits at the log's own name, so opening that path in the usual way would overwrite
  // victim.txt. The target must keep its text while the line still reaches the log that logText
  // reads.
  fs::create_symlink(victim, temp / "qrv_log.txt");
  logToFile();
  app_.logger().output("hello");
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_NE(logText().find("hello"), std::string::npos);
}

TEST_F(DeskTest, DebugLogThatCannotOpenSaysSoAtEveryLine) {
  app_.logger().setFolderSource([this] { return (temp / "missing").string(); });
  logToFile();
  app_.logger().output("a");
  app_.logger().output("b");
  // Two lines give two message boxes: the failure is not remembered, so each output reports it
  // anew.
  ASSERT_EQ(dialogs->count("messageBox"), 2u);
  EXPECT_EQ(dialogs->calls[0].text, "Cannot open log file: qrv_log.txt");
}

TEST(DebugLogFolder, IsTheConfiguredTemporaryFolder) {
  corv::test::TempDir system, configured;
  // TMPDIR names one folder and the setting another. The line must land in the configured one,
  // which shows that the setting wins over the environment.
  ScopedEnv tmp("TMPDIR", system.path().c_str());
  ScopedEnv tmp2("TMP", nullptr);
  ScopedEnv tmp3("TEMP", nullptr);
  DeskApp owner;
  ScopedDeskApp use(owner);
  owner.settings = std::make_shared<cSettings>();
  owner.settings->temporaryDirectory = configured.path().string();
  owner.logger().setOutputTarget(2);
  owner.logger().output("where am I");
  EXPECT_NE(readFile(configured / "qrv_log.txt").find("where am I"), std::string::npos);
  EXPECT_FALSE(fs::exists(system / "qrv_log.txt"));
}

TEST(ConsoleDialogs, AnswerWithTheDefaultButtonAndLogTheText) {
  DeskApp owner;  // console implementations
  ScopedDeskApp use(owner);
  owner.logger().setFolderSource([] { return std::string("/nonexistent-folder-for-log"); });
  owner.logger().setOutputTarget(2);  // cannot open: the failure report must not recurse
  // The default button flag picks the answer by position: OKCancel with the second button gives
  // Cancel, YesNoCancel with the third gives Cancel. RetryCancel has only two buttons, so a third
  // as default falls back to the first, Retry.
  const std::pair<int, int> cases[] = {
      {vb::OKOnly, vb::OK},
      {vb::OKCancel, vb::OK},
      {vb::OKCancel | vb::DefaultButton2, vb::Cancel},
      {vb::YesNo | vb::Question, vb::Yes},
      {vb::YesNo | vb::DefaultButton2, vb::No},
      {vb::YesNoCancel | vb::DefaultButton3, vb::Cancel},
      {vb::RetryCancel | vb::DefaultButton3, vb::Retry},
  };
  testing::internal::CaptureStdout();
  for (const auto& [buttons, answer] : cases) EXPECT_EQ(owner.dialogs().messageBox("Go?", buttons, "T"), answer);
  EXPECT_EQ(owner.dialogs().timedQuestion("Stitch?", 3, vb::No, 10), vb::No);
  EXPECT_EQ(owner.dialogs().inputBox("Name?", "T", "pano"), "pano");
  EXPECT_TRUE(owner.dialogs().openFileDialog({}).empty());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("MsgBox: T: Go?\n"), std::string::npos);
  EXPECT_NE(out.find("MsgBox: Corvanta: Stitch?\n"), std::string::npos);
  EXPECT_NE(owner.logger().lastLine().find("MsgBox: "), std::string::npos);
}

// A timed question, answered by its default, is one line of the run's
// output: the line breaks of a question written for a window (paragraphs, a
// list set apart) become single blanks, whatever ends the lines; blanks
// within a line stay.
TEST(ConsoleDialogs, WriteTimedQuestionsOnOneLine) {
  DeskApp owner;
  ScopedDeskApp use(owner);
  // Each run of line breaks, with the blank before it, shrinks to one blank: the blank after "5 7"
  // and the two CRLF pairs behind it become a single one. A run at the very start or end leaves
  // nothing, and lone CR, lone LF and CRLF count alike.
  const std::pair<const char*, const char*> cases[] = {
      {"No control points could be found for image numbers: \r\n\r\n5 7 \r\n\r\nThese images will probably not "
       "be positioned correctly.  Do you want to continue anyway?",
       "No control points could be found for image numbers: 5 7 These images will probably not be positioned "
       "correctly.  Do you want to continue anyway?"},
      {"Click Final.\r\n\r\n(Average Control Point Distance = 0.52 pixels)",
       "Click Final. (Average Control Point Distance = 0.52 pixels)"},
      {"is higher than \r\nthreshold (5.00 pixels)", "is higher than threshold (5.00 pixels)"},
      {"one\ntwo\rthree\r\n", "one two three"},
      {"\r\nstarts on a new line", "starts on a new line"},
      {"  indented,  twice  ", "  indented,  twice  "},
  };
  for (const auto& [text, line] : cases) {
    testing::internal::CaptureStdout();
    owner.dialogs().timedQuestion(text, 3, vb::No, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("MsgBox: Corvanta: ") + line + "\n");
  }
}

TEST_F(DeskTest, GuardedMsgBoxObeysTheSuppressors) {
  logToFile();
  guardedMsgBox("shown", vb::OKOnly, "");
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Corvanta");
  {
    cMsgBoxSuppressor outer;
    EXPECT_FALSE(app_.environment().showDialogs());
    {
      cMsgBoxSuppressor inner;
      guardedMsgBox("hidden", vb::OKOnly, "");
    }
    EXPECT_FALSE(app_.environment().showDialogs());  // the inner one restored false
    guardedMsgBox("also hidden", vb::OKOnly, "GPS");
  }
  EXPECT_TRUE(app_.environment().showDialogs());
  // The count is still 1 from the box shown before the suppressors: the hidden ones never reached
  // the dialogs, and the log is where their title and text remain.
  EXPECT_EQ(dialogs->calls.size(), 1u);
  const std::string log = logText();
  EXPECT_NE(log.find("): MsgBox: Corvanta: hidden\r\n"), std::string::npos);
  EXPECT_NE(log.find("): MsgBox: GPS: also hidden\r\n"), std::string::npos);
}

TEST_F(DeskTest, HourGlassesDoNotCount) {
  {
    cHourGlass outer;
    EXPECT_TRUE(pointer->waitCursor);
    {
      cHourGlass inner;
    }
    EXPECT_FALSE(pointer->waitCursor);  // the first to end restores the pointer
    outer.restore();
  }
  // Five entries, in order: outer sets the cursor, inner sets it again, inner's end clears it,
  // restore clears it, and outer's destructor clears it once more because restore does not disarm
  // it.
  EXPECT_EQ(pointer->history, (std::vector<bool>{true, true, false, false, false}));
}

TEST_F(DeskTest, RunModeFlagsStartAsTheProgramNeedsThem) {
  const cEnvironment& env = app_.environment();
  EXPECT_FALSE(env.runningFromCommandLine());
  EXPECT_FALSE(env.exitAfterAutocreatePreview());
  EXPECT_TRUE(env.showDialogs());
  EXPECT_TRUE(env.displayAfterProcessingFromCommandLine());
  EXPECT_FALSE(env.overwriteExistingProjectDuringAutocreate());
}

TEST_F(DeskTest, TrappedErrorsShowContextAndNumber) {
  logToFile();
  // The box text is the context followed by the error's own description, and the number goes into
  // the title.
  reportTrappedError("Cannot load project: ", VbError(53));
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Error 53");
  EXPECT_EQ(dialogs->calls[0].text, "Cannot load project: File not found");
  EXPECT_NE(logText().find("Cannot load project: File not found"), std::string::npos);
  EXPECT_EQ(toVbError(std::bad_alloc()).number(), 7);
  EXPECT_EQ(toVbError(VbError(457)).description(),
            "This key is already associated with an element of this collection");
}

TEST_F(DeskTest, MarkerColoursCycleThroughThePalette) {
  EXPECT_EQ(nextMarkerColor(), (RgbColor{0, 0, 0}));
  EXPECT_EQ(nextMarkerColor(), (RgbColor{0, 0, 0x80}));
  // Indexes 0 and 1 are used up above; these 13 calls take 2 to 14, so the next one returns the
  // last entry, 15.
  for (int i = 2; i < 15; ++i) nextMarkerColor();
  EXPECT_EQ(nextMarkerColor(), (RgbColor{0xFF, 0xFF, 0xFF}));  // 15
  EXPECT_EQ(nextMarkerColor(), (RgbColor{0, 0, 0}));           // wrapped to 0
  EXPECT_EQ(paletteColor(12), (RgbColor{0xFF, 0, 0}));
  // By now the fixture's own counter stands at 1 and would give dark blue next; black here shows
  // that the new owner is in use and began at 0.
  DeskApp other;
  ScopedDeskApp use(other);
  EXPECT_EQ(nextMarkerColor(), (RgbColor{0, 0, 0}));  // each owner has its own counter
}

}  // namespace
