// Create, the project execution script, the dispatcher's own checks and the
// shutdown after the work.
#include "desk/project/scripttext.h"
#include "desk/workflow/cShutdown.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/runpanotools.h"
#include "desk/workflow/scriptgroups.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

// Both program paths lead to the engine recorder under the name corvweave, so starting the
// stitcher or the optimizer leaves a line that recorded() can read back. The tests check that
// record together with the fixture's lists of messages, window calls and countdowns: an action
// that should be refused must leave them empty or holding exactly the expected report.
class FinalStitchTest : public EngineTest {
 protected:
  FinalStitchTest() {
    addImages(2);
    s().PTStitcherLocation = fakeProgram("corvweave");
    s().PTOptimizerLocation = fakeProgram("corvweave");
    window->outputImageName = path("out/pano.tif");
    fs::create_directories(root / "out");
    // A successful shutdown would go on to end the program, which here is the test run itself. The
    // hook counts those ends instead, so a test can tell one from two or none.
    setProgramEndAfterShutdown([this] { ++programEnds; });
  }
  // The hook holds a pointer to this fixture and is kept outside it. Left in place, a later
  // shutdown would count into a destroyed object.
  ~FinalStitchTest() override { setProgramEndAfterShutdown({}); }

  int programEnds = 0;
};

// Each action has to give exactly this one message. The window list is checked after the loop
// without being cleared in between, so one window call from any of the six actions fails the test.
TEST_F(FinalStitchTest, AnEmptyProjectStartsNothing) {
  app_.project = std::make_shared<cPTObject>();
  for (int action : {panotools::Preview, panotools::Create, panotools::ManualOptimize, panotools::AutoOptimize,
                     panotools::AutoRotate, panotools::RegenerateMorphToFit}) {
    dialogs->calls.clear();
    runPanoTools(action);
    EXPECT_EQ(messages(), std::vector<std::string>{"Project contains no images!"}) << action;
  }
  EXPECT_TRUE(window->calls.empty());
  EXPECT_TRUE(recorded().empty());
}

TEST_F(FinalStitchTest, CreateWithAnUnusableTemporaryFolderIsReportedAndStartsNothing) {
  // The id outlives a single launch and can be assigned through the call, so it is zeroed first. A
  // zero at the end then proves that no batch process was started here.
  lastBatchProcessId() = 0;
  // Two ways of being unusable: a folder that does not exist, and one that exists but in which the
  // kernel lets nobody create files, not even root. A check for existence alone would pass the
  // second.
  for (const std::string& folder : {path("missing"), std::string("/sys")}) {
    dialogs->calls.clear();
    s().temporaryDirectory = folder;
    runPanoTools(panotools::Create);
    ASSERT_EQ(messages().size(), 1u) << folder;
    EXPECT_NE(messages()[0].find("The temporary folder " + folder + " cannot be used"), std::string::npos);
  }
  // The folder is checked before the user is asked for an output name, so nobody picks a name for
  // a run that cannot start.
  EXPECT_FALSE(window->called("promptForOutputImageFileName"));
  EXPECT_EQ(lastBatchProcessId(), 0);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(FinalStitchTest, ABatchFileThatCannotBeWrittenOrStartedIsReported) {
  lastBatchProcessId() = 0;
  const std::vector<std::string> lines = {"@echo off", "echo done"};
  // The two failures have their own codes: -1 when the batch file cannot be written, here because
  // its folder is missing, and -4 when it was written but its interpreter could not be started.
  EXPECT_EQ(launchFinalStitch(lines, path("missing/qrv_batch.bat"), true, false), -1);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("Error writing " + path("missing/qrv_batch.bat"), 0), 0u);
  EXPECT_EQ(lastBatchProcessId(), 0);

  // This test program has no corvcmd beside it, as a broken installation.
  dialogs->calls.clear();
  EXPECT_EQ(launchFinalStitch(lines, path("tmp/qrv_batch.bat"), true, false), -4);
  // Each line ends in a carriage return and a line feed, and one empty line closes the file. The
  // file is still there after the failed start.
  EXPECT_EQ(readFile(path("tmp/qrv_batch.bat")), "@echo off\r\necho done\r\n\r\n");
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[1], "Fatal Error: Could not start Panorama Creation process: corvcmd, which runs the "
                          "processing batch file, cannot be found: " + batchInterpreterPath());
  dialogs->calls.clear();
  // The same failure with the last two arguments swapped: the code has to stay -4 either way.
  EXPECT_EQ(launchFinalStitch(lines, path("tmp/qrv_batch.bat"), false, true), -4)
      << "a batch file that never ran is no success";
}

TEST_F(FinalStitchTest, TheProjectExecutionScriptIsWrittenForLater) {
  EXPECT_TRUE(writeProjectExecutionScript());
  EXPECT_EQ(window->calls.front(), "updateFromCurrentScreen");
  ASSERT_EQ(messages().size(), 1u);
  const std::string prefix = "Project Execution Script saved as: \r\n\r\n";
  ASSERT_EQ(messages()[0].rfind(prefix, 0), 0u);
  // The path stands between the prefix and the blank line before "This". find counts from the
  // start of the message, so the prefix length is taken off to get the length of the path: with
  // the prefix of 39 characters and the blank line found at 89, the path has 50.
  const std::string batch = messages()[0].substr(prefix.size(), messages()[0].find("\r\n\r\nThis") - prefix.size());
  // In a folder of its own in the temporary folder, which outlives the program.
  EXPECT_EQ(fs::path(batch).parent_path().parent_path(), root / "tmp");
  EXPECT_EQ(fs::path(batch).parent_path().filename().string().rfind("qrv_project_script_", 0), 0u);
  // Exactly read, write and search for the owner and nothing for group or others. The mask keeps
  // the comparison to the permission bits proper, leaving out set-id and sticky bits.
  EXPECT_EQ(fs::status(fs::path(batch).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(readFile(batch).find("\r\n"), std::string::npos);
  EXPECT_NE(messages()[0].find("This script can be used to execute this project independently of Corvanta, with "
                               "the suite's batch interpreter corvcmd:\r\n\r\n" + batchFileCommandLine(batch)),
            std::string::npos)
      << messages()[0];
  EXPECT_TRUE(recorded().empty()) << "written, not run";

  window->outputImageName.reset();  // the save dialog cancelled
  dialogs->calls.clear();
  // Without an output name the call returns false and stays silent, since the user has just
  // cancelled and needs no report.
  EXPECT_FALSE(writeProjectExecutionScript());
  EXPECT_TRUE(messages().empty());
}

TEST_F(FinalStitchTest, TheCountdownSwitchesOffOnceAtZeroAndNeverAfterCancel) {
  const std::string shutdown = fakeProgram("shutdown");
  // The command may carry arguments of its own: "now" has to arrive as a separate argument, which
  // the recorder shows in brackets as "shutdown [now]".
  ScopedEnv command("CORV_SHUTDOWN_CMD", (shutdown + " now").c_str());
  cShutdownCountdown countdown;
  // Ten ticks lead to the shutdown: this one shows 9, the loop makes eight more, and the tenth
  // reaches 0, switches off and returns true. A tick after that returns false and must not start
  // the command again.
  EXPECT_FALSE(countdown.tick());
  EXPECT_EQ(countdown.message(), "The computer will shut down in 9 seconds...\r\nPress cancel to abort shutdown");
  for (int k = 8; k >= 1; --k) {
    EXPECT_FALSE(countdown.tick());
    EXPECT_EQ(recorded("shutdown").size(), 0u);
  }
  EXPECT_TRUE(countdown.tick()) << "nine seconds after the window showed 9";
  EXPECT_EQ(countdown.message(), "The computer will shut down in 0 seconds...\r\nPress cancel to abort shutdown");
  EXPECT_FALSE(countdown.tick());
  EXPECT_EQ(recorded("shutdown"), std::vector<std::string>{"shutdown [now]"});
  EXPECT_EQ(programEnds, 1);

  cShutdownCountdown cancelled;
  for (int k = 0; k < 8; ++k) cancelled.tick();
  cancelled.cancel();  // at "1 second"
  // Eight ticks before the cancel and five after it make thirteen, more than the ten that switched
  // off above. A countdown that kept counting after the cancel would therefore be caught by a
  // second record.
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(cancelled.tick());
  EXPECT_EQ(recorded("shutdown").size(), 1u);

  cShutdownCountdown quick;
  quick.delay = 1;
  EXPECT_TRUE(quick.tick()) << "a delay of 1 shuts down at the first tick";
  EXPECT_EQ(recorded("shutdown").size(), 2u);
  EXPECT_EQ(programEnds, 2);
}

TEST_F(FinalStitchTest, AShutdownThatFailsLeavesTheProgramRunning) {
  const std::string shutdown = fakeProgram("shutdown");
  // The recorder ends with this exit code, so the shutdown command does start but reports failure.
  // The program must then not be ended, and the reason goes to the log.
  ScopedEnv exitCode("CORV_EXIT", "1");
  ScopedEnv command("CORV_SHUTDOWN_CMD", shutdown.c_str());
  logToFile();
  EXPECT_FALSE(cShutdown().ExitWindows());
  EXPECT_EQ(programEnds, 0);
  EXPECT_NE(logText().find("Could not shutdown system!"), std::string::npos);
}

TEST_F(FinalStitchTest, UnattendedTheCountdownWaitsOnTheClockAndSwitchesOffOnce) {
  const std::string shutdown = fakeProgram("shutdown");
  ScopedEnv command("CORV_SHUTDOWN_CMD", shutdown.c_str());
  ConsoleWorkflowForms console;
  console.startShutdownCountdown("Batch Processing Complete", 3);
  EXPECT_EQ(recorded("shutdown").size(), 1u);
  EXPECT_EQ(programEnds, 1);
  // The clock reads 1000 at the start and each wait adds 1000 milliseconds. A delay of 3 takes
  // three ticks with a wait between neighbours, so 3000 also shows that nothing is waited after
  // the last one.
  EXPECT_EQ(clock->tick, 1000u + 2000u) << "two seconds waited between the three ticks";
  EXPECT_GT(pump->pumps, 0) << "events ran while it waited";
}

TEST_F(FinalStitchTest, ShutdownAfterAnOptimizationSavesAndCountsDown) {
  window->shutdownAfterOptimize = true;
  // The optimizer needs a control point to work on. The recorder answers with a results block
  // giving it a distance of 0.5, so the run ends with results that can be taken over.
  addPoint(1, 2, 900, 400, 300, 400);
  project().updateOptimizerSettingsFromInstructionSet("opyaw");
  runPanoTools(panotools::ManualOptimize);
  EXPECT_TRUE(forms->shown.empty()) << "the results are taken without asking";
  EXPECT_EQ(project().projectStatus, 100);
  EXPECT_NE(project().currentProjectName, "Untitled Project.cvn") << "an untitled project gets a name";
  EXPECT_TRUE(window->called("saveProjectWithoutQuestions"));
  EXPECT_EQ(forms->countdowns, (std::vector<std::pair<std::string, int>>{{"Shutting down...", 10}}));

  // Auto-Optimize with the box checked: no questions, then the countdown.
  dialogs->calls.clear();
  // -1 means that no reference image is set. That gives the unattended run a gap it has to deal
  // with without putting a question to anyone.
  project().referenceImage = -1;
  runPanoTools(panotools::AutoOptimize);
  EXPECT_TRUE(messages().empty()) << messages()[0];
  // The list was not cleared, so this is the countdown of the first run plus one more.
  EXPECT_EQ(forms->countdowns.size(), 2u);
}

// Shutting down after an optimization saves an untitled project without a
// question: under its photographs' name, numbered past a name that is taken,
// and not at all when every numbered name is; the countdown comes either way.
TEST_F(FinalStitchTest, ShutdownAfterOptimizingNeverSavesOverAProject) {
  const std::string plain = path("in/img1-img2.cvn");
  const struct {
    const char* name;
    // With 1000 taken, the plain name and _0001 to _0999 are all in use, and the search has to
    // give up.
    int taken;  // names taken: the plain one, then the numbered ones in order
    std::string saved;  // empty: not saved
  } cases[] = {
      {"a free name", 0, plain},
      {"the photographs' project there", 1, path("in/img1-img2_0001.cvn")},
      {"every numbered name taken", 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Project files left by the case before would count as taken names and shift the expected
    // number.
    for (const auto& e : fs::directory_iterator(root / "in"))
      if (e.path().extension() == ".cvn") fs::remove(e.path());
    for (int n = 0; n < c.taken; ++n) {
      char suffix[16] = "";
      // For n = 0 the suffix stays empty and gives the plain name; n = 1 gives _0001 and n = 999
      // gives _0999.
      if (n > 0) std::snprintf(suffix, sizeof suffix, "_%04d", n);
      writeFile(path(std::string("in/img1-img2") + suffix + ".cvn"), "another project");
    }
    // The save gives the project a name, so it is made untitled again for each case; otherwise no
    // name would be looked for.
    project().currentProjectName = "Untitled Project.cvn";
    window->calls.clear();
    forms->countdowns.clear();
    shutDownAfterOptimizing();
    EXPECT_EQ(window->called("saveProjectWithoutQuestions"), !c.saved.empty());
    EXPECT_EQ(project().currentProjectName, c.saved.empty() ? "Untitled Project.cvn" : c.saved);
    EXPECT_EQ(forms->countdowns.size(), 1u);
    if (c.taken > 0) {
      EXPECT_EQ(readFile(plain), "another project");
    }
  }
}

}  // namespace
}  // namespace corv::desk::test
