// Running the optimizer: the script check, the run with its Cancel Optimize
// button and stop file, and the runs that give nothing back.
#include <unistd.h>

#include "desk/project/scripttext.h"
#include "desk/services/fileroutines.h"
#include "desk/services/utilities.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/photometricadjust.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

// Runs the optimizer workflow against a small recording program in place of a real optimizer.
// Script, stop file and results meet in the temporary script's path: the run writes the script
// there, the program puts its output into the same file, and the stop file is that path with
// ".stop" added. The program's name matters, because corvweave is treated as the own optimizer,
// with cancel button and stop file, while PToptimizer is not.
class OptimizerRunTest : public EngineTest {
 protected:
  // Points join image 1 to 2 and 2 to 3, so the generated script has control points linking all
  // three images.
  OptimizerRunTest() {
    addImages(3);
    addPoint(1, 2, 900, 400, 300, 400);
    addPoint(2, 3, 900, 400, 300, 400);
    s().PTOptimizerLocation = fakeProgram("corvweave");
  }
  // A script that could not be created becomes an empty string instead of stopping the test here.
  std::string script() { return project().createOptimizerScript(1, true, false).value_or(""); }
  // Worked out anew at each call, so it follows the temporary script's current name.
  std::string stopFile() { return getTemporaryScriptName() + ".stop"; }
};

// The limit is 180 degrees and includes it: v180 with f0 triggers the switch, v179.9 does not. f6
// is switched too, while f1 passes at v300. With ask false the switch is made without a question;
// a No stops the run and leaves both script and project untouched.
TEST_F(OptimizerRunTest, WideFieldsOfViewInRectilinearAreSwitchedToEquirectangularOnlyWithConsent) {
  struct Case {
    const char* pLine;
    bool ask;
    int answer;       // 0: no question expected
    bool goesOn;
    const char* rewritten;  // "" when unchanged
  } cases[] = {
      {"p f0 w1000 h500 v180 n\"TIFF\"", true, vb::No, false, ""},
      {"p f0 w1000 h500 v180 n\"TIFF\"", true, vb::Yes, true, "p f2 w1000 h500 v180 n\"TIFF\""},
      {"p f0 w1000 h500 v180 n\"TIFF\"", false, 0, true, "p f2 w1000 h500 v180 n\"TIFF\""},
      {"p f6 w1000 h500 v250 n\"TIFF\"", true, vb::Yes, true, "p f2 w1000 h500 v250 n\"TIFF\""},
      {"p f0 w1000 h500 v179.9 n\"TIFF\"", true, 0, true, ""},
      {"p f1 w1000 h500 v300 n\"TIFF\"", true, 0, true, ""},
  };
  for (const Case& c : cases) {
    // An accepted switch stores 2 in the project, so without this reset the next case would start
    // from the wrong projection.
    project().projection = 0;
    dialogs->calls.clear();
    if (c.answer) answer({c.answer});
    // The second line must come through unchanged, which shows that only the p line is rewritten.
    const std::string original = std::string(c.pLine) + "\r\ni w10 h10\r\n";
    std::string text = original;
    EXPECT_EQ(validateOptimizeScript(text, c.ask), c.goesOn) << c.pLine;
    EXPECT_EQ(dialogs->count("messageBox"), c.answer ? 1u : 0u) << c.pLine;
    if (*c.rewritten) {
      EXPECT_EQ(text, std::string(c.rewritten) + "\r\ni w10 h10\r\n");
      EXPECT_EQ(project().projection, 2);
    } else {
      EXPECT_EQ(text, original);
      EXPECT_EQ(project().projection, 0);
    }
  }
}

TEST_F(OptimizerRunTest, RewritingTheProjectionDropsEmptyLinesAndReadsAnyLineEnd) {
  // Both empty lines disappear, the one in the middle and the one at the end, and each remaining
  // line ends in CR LF.
  EXPECT_EQ(modifyOutputProjection("p f0 w10 v180\r\n\r\ni w1\r\n\r\n", 2), "p f2 w10 v180\r\ni w1\r\n");
  // Upper case letters are recognised and kept, bare LF becomes CR LF, and the f0 on the i line
  // stays because only the p line carries the output projection.
  EXPECT_EQ(modifyOutputProjection("P F6 v200\ni f0\n", 2), "P F2 v200\r\ni f0\r\n") << "an edited script box";
}

TEST_F(OptimizerRunTest, TheScriptIsTheEditedBoxOrTheProjectsOwnAfterTakingTheLists) {
  window->boxVisible[scriptbox::Optimizer] = true;
  window->boxText[scriptbox::Optimizer] = "edited";
  EXPECT_EQ(getOptimizerScript(), "edited");
  // The edited text wins as it stands; the lists are not read, since they have no part in it.
  EXPECT_FALSE(window->called("updateOptimizerSettings"));
  window->boxVisible[scriptbox::Optimizer] = false;
  const std::string own = getOptimizerScript();
  EXPECT_TRUE(window->called("updateOptimizerSettings"));
  // rfind with position 0 only matches at the start, so this asks whether the script begins with
  // "p w".
  EXPECT_EQ(own.rfind("p w", 0), 0u) << own;
  // The fixture's points count images from 1, the script from 0: images 1 and 2 become n0 and N1.
  EXPECT_NE(own.find("c n0 N1 x900 y400 X300 Y400"), std::string::npos) << own;
}

TEST_F(OptimizerRunTest, TheOwnOptimizerRunsWithCancelOptimizeShownAndAStaleStopFileGone) {
  // Asking for the private folder first lets the stale stop file be planted there before the run
  // starts.
  app_.privateTemporaryFolder();
  writeFile(stopFile(), "left from an earlier run");
  const std::string path = runOptimizer(script());
  ASSERT_EQ(path, getTemporaryScriptName());
  // The script lies two levels below: tmp, then the private folder, then the file, hence
  // parent_path twice.
  EXPECT_EQ(fs::path(path).parent_path().parent_path(), root / "tmp") << "in the private folder";
  EXPECT_EQ(window->runningStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(recorded("corvweave"), std::vector<std::string>{"corvweave [" + path + "]"});
  // The program leaves this record when it finds a stop file as it starts. Had the old file
  // survived, the run would have been told to stop at once.
  EXPECT_TRUE(recorded("stop file present").empty()) << "the stale stop file was deleted before the run";
  EXPECT_FALSE(fs::exists(stopFile()));
  EXPECT_NE(readFile(path).find("### Optimized output produced by corvweave ###"), std::string::npos);
  EXPECT_EQ(project().projectStatus, 100);
  EXPECT_TRUE(messages().empty());
}

TEST_F(OptimizerRunTest, PanoramaToolsOptimizerNeverShowsCancelAndLeavesTheStopFileAlone) {
  s().PTOptimizerLocation = fakeProgram("PToptimizer");
  app_.privateTemporaryFolder();
  writeFile(stopFile(), "");
  EXPECT_FALSE(runOptimizer(script()).empty());
  // An empty history means the running state was never switched on, so the cancel button was not
  // offered.
  EXPECT_TRUE(window->runningStates.empty());
  EXPECT_EQ(recorded("stop file present").size(), 1u);
  EXPECT_TRUE(fs::exists(stopFile()));
  cancelOwnOptimizer();
  // The clock starts at 1000 and a real cancel waits until 2000, so an unmoved clock shows that
  // the call returned early.
  EXPECT_EQ(clock->tick, 1000u) << "Cancel Optimize does nothing for another optimizer";
}

TEST_F(OptimizerRunTest, RunsThatGiveNothingBackAreReportedAndChangeNothing) {
  const std::string text = script();
  // An optimizer that writes no results.
  {
    // Makes the program leave the script without results. The variable lasts only to the end of
    // this block, so the second half runs without it.
    ScopedEnv nothing("CORV_WRITE_NOTHING", "1");
    EXPECT_EQ(runOptimizer(text), "");
    EXPECT_EQ(project().projectStatus, 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("The optimizer did not write any results into " + getTemporaryScriptName()),
              std::string::npos);
  }
  // An optimizer that cannot be started: the runner's own report only.
  dialogs->calls.clear();
  s().PTOptimizerLocation = path("nowhere/corvweave");
  EXPECT_EQ(runOptimizer(text), "");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("Create Process failed"), std::string::npos);
  // Two runs, each switching the state on and off again. The second program never started, yet its
  // run must still end with false, or the window would stay in its running state.
  EXPECT_EQ(window->runningStates, (std::vector<bool>{true, false, true, false})) << "the buttons come back";
  EXPECT_EQ(project().projectStatus, 0);
}

TEST_F(OptimizerRunTest, AnUnusableTemporaryFolderIsReportedAndStartsNothing) {
  // Two ways to fail: a folder that does not exist, and /sys, which exists but does not let
  // ordinary files be created.
  for (const std::string& folder : {path("missing"), std::string("/sys")}) {
    dialogs->calls.clear();
    s().temporaryDirectory = folder;
    EXPECT_EQ(runOptimizer(script()), "");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("The temporary folder " + folder + " cannot be used"), std::string::npos);
    EXPECT_EQ(dialogs->calls[0].title, "Error 75");
  }
  // Checked after both folders: the failure comes before the program is started and before the
  // running state changes.
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(window->runningStates.empty());
}

TEST_F(OptimizerRunTest, CancelOptimizeWritesTheStopFileAndWaitsASecondEachTime) {
  cancelOwnOptimizer();
  EXPECT_TRUE(fs::exists(stopFile()));
  // From 1000 to 2000, one second of waiting in milliseconds; the second cancel adds another.
  EXPECT_EQ(clock->tick, 2000u);
  // Removed by hand so that the next cancel has to write the file again and cannot pass on the old
  // one.
  fs::remove(stopFile());
  cancelOwnOptimizer();
  EXPECT_TRUE(fs::exists(stopFile()));
  EXPECT_EQ(clock->tick, 3000u);
  EXPECT_EQ(pointer->history, (std::vector<bool>{true, false, true, false})) << "the wait cursor meanwhile";
  removeStopFile();
  EXPECT_FALSE(fs::exists(stopFile()));
  removeStopFile();  // none there: nothing to report
  EXPECT_TRUE(messages().empty());
}

TEST_F(OptimizerRunTest, AnotherEngineRunIsRefusedWhileTheOptimizerWaits) {
  const std::string text = script();
  std::string nested = "not called";
  bool runningSeen = false;
  // The wait for the optimizer pumps events, and a click handled there could start another run.
  // The hook imitates that by calling runOptimizer from inside the first run's wait.
  pump->onPump = [&] {
    // The wait may pump many times; once the nested attempt has returned, later rounds do nothing.
    if (nested != "not called") return;
    runningSeen = optimizerRunning();
    nested = runOptimizer(text);
  };
  EXPECT_FALSE(runOptimizer(text).empty());
  EXPECT_TRUE(runningSeen);
  // A refused run returns an empty path, as a failed one does. The change from "not called" also
  // proves that the attempt was made.
  EXPECT_EQ(nested, "");
  EXPECT_EQ(recorded("corvweave").size(), 1u) << "the nested run started nothing";
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("still running"), std::string::npos);
  // The mark must be cleared when the outer run ends, or later runs would be refused as well.
  EXPECT_FALSE(optimizerRunning());
}

}  // namespace
}  // namespace corv::desk::test

namespace corv::desk::test {
namespace {

// The photometric dialog runs the optimizer on its own script with the same
// wait and stop file.
TEST_F(OptimizerRunTest, ThePhotometricDialogBorrowsTheRunAndTheCancel) {
  PhotometricAdjustModel model;
  // Hands the model its run and cancel functions. The check on the next line uses ASSERT because
  // the later calls depend on them.
  lendOptimizerRuns(model);
  ASSERT_TRUE(model.optimizeAvailable());
  const std::string path = project().getOptimizerTemporaryScriptName();
  // Here the caller writes the script itself; the run gets only the path and the finished command
  // line.
  ASSERT_TRUE(writeTextFile(script(), path));
  writeFile(path + ".stop", "stale");
  PhotometricAdjustModel::OptimizationRun run;
  run.scriptPath = path;
  run.commandLine = quoteString(s().PTOptimizerLocation) + " " + quoteString(path);
  // The caller states whether this is the own optimizer; for such a run the stale stop file
  // planted above has to be gone before the program starts.
  run.ownOptimizer = true;
  model.runOptimizer(run);
  EXPECT_EQ(recorded("corvweave"), std::vector<std::string>{"corvweave [" + path + "]"});
  EXPECT_TRUE(recorded("stop file present").empty());
  EXPECT_NE(readFile(path).find("### Optimized output produced by corvweave ###"), std::string::npos);
  EXPECT_FALSE(fs::exists(path + ".stop"));

  // Cancelling takes the script's path, since the stop file belongs to that script: the path plus
  // ".stop", with the same one second wait.
  model.cancelOptimizer(path);
  EXPECT_TRUE(fs::exists(path + ".stop"));
  EXPECT_EQ(clock->tick, 2000u);
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace corv::desk::test
