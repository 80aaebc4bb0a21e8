// What the processing window reads from a batch file's output: lines however
// the bytes arrive, the stages from the batch file's headers with their times,
// the engine's per-image progress, the error line, and the end line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desk/workflow/processingrun.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {
namespace {

// A stitch that fails its output check, as corvcmd and corvweave print it.
const std::string kFailingRun =
    "*******\r\n"
    "Processing Steps:\r\n"
    "  [X] Stitching/Remapping\r\n"
    "\r\n"
    "====== Starting Stitching/Remapping ======\r\n"
    "\r\n"
    "[1/3] Remapping img_0001.jpg (3:8)\n"
    "[2/3] Remapping img_0002.jpg (3:8)\n"
    "....\n"
    "[3/3] Remapping img_0003.jpg (3:8)\n"
    "Process returned: 0\r\n"
    "*** Error: At least one output file from the stitching program cannot be found\r\n"
    "*** If you would like to file a bug report please\r\n";

std::vector<std::string> stageNames(const ProcessingLog& log) {
  std::vector<std::string> names;
  for (const auto& s : log.stages()) names.push_back(s.name);
  return names;
}

TEST(ProcessingLog, LinesAreTheSameHoweverTheBytesArrive) {
  // Whole, byte by byte, and in chunks that split CR LF pairs and lines.
  for (const std::size_t chunk : {kFailingRun.size(), std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
    ProcessingLog log;
    for (std::size_t at = 0; at < kFailingRun.size(); at += chunk) log.feed(kFailingRun.substr(at, chunk), 1.0);
    // The closing lines for a bug report wait for the end of the run.
    ASSERT_EQ(log.lines().size(), 12u) << "chunk " << chunk;
    EXPECT_EQ(log.lines()[3], "");
    EXPECT_EQ(log.lines()[4], "====== Starting Stitching/Remapping ======");
    EXPECT_EQ(log.lines()[8], "....");
    EXPECT_TRUE(log.partialLine().empty());
    EXPECT_EQ(stageNames(log), (std::vector<std::string>{kFirstStageName, "Stitching/Remapping"}));
    ASSERT_TRUE(log.progress());
    EXPECT_EQ(log.progress()->current, 3);
    EXPECT_EQ(log.progress()->total, 3);
    EXPECT_EQ(log.errorMessage(), "At least one output file from the stitching program cannot be found");
    EXPECT_EQ(log.failedStage(), "Stitching/Remapping");
  }
  // A lone CR ends a line too; what has no line end yet waits.
  ProcessingLog log;
  log.feed("a\rb\n\nc", 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(log.partialLine(), "c");
}

TEST(ProcessingLog, StagesTakeTheirTimeAndProgressBelongsToItsStage) {
  ProcessingLog log;
  log.feed("checking\n", 0.5);
  log.feed("====== Starting Stitching/Remapping ======\n", 2);
  log.feed("[2/4] Remapping a.tif (4:16)\n", 3);
  EXPECT_EQ(log.progress()->current, 2);
  log.feed("   ======   Starting Blending   ======  \r\n", 12.5);
  EXPECT_FALSE(log.progress()) << "the engine's count does not carry into the blender's stage";
  // Lines that only look like headers or progress are plain lines.
  log.feed("====== ======\n======Starting X======\n[5/4] Remapping x\n[1/0] Remapping y\n[a/b] Remapping\n", 13);
  EXPECT_FALSE(log.progress());
  log.feed("====== Cleanup ======\n", 20);
  ASSERT_EQ(stageNames(log),
            (std::vector<std::string>{kFirstStageName, "Stitching/Remapping", "Blending", "Cleanup"}));
  const auto& s = log.stages();
  EXPECT_DOUBLE_EQ(s[0].seconds(99), 2);
  EXPECT_DOUBLE_EQ(s[1].seconds(99), 10.5);
  EXPECT_DOUBLE_EQ(s[2].seconds(99), 7.5);
  EXPECT_DOUBLE_EQ(s[3].seconds(25), 5) << "the running stage counts up to now";
  log.finish(ProcessingState::Succeeded, 26, "/out/pano.tif", "/tmp/log.txt");
  EXPECT_DOUBLE_EQ(log.currentStage().seconds(99), 6) << "an ended run stops the clock";
}

TEST(ProcessingLog, TheEndLineSaysWhatBecameOfTheRun) {
  corv::test::TempDir dir;
  const std::string logFile = (dir / "qrv_logfile.txt").string();
  corv::test::writeFile(logFile, "At least one output file from the stitching program cannot be found\r\n");
  struct Case {
    ProcessingState state;
    std::string output;
    std::string reason;
    std::string log;
    std::string endLine;
  } cases[] = {
      {ProcessingState::Succeeded, "====== Cleanup ======\n", "", logFile, "Finished: /out/pano.tif"},
      {ProcessingState::Failed, kFailingRun, "", logFile,
       "Failed in stage Stitching/Remapping: At least one output file from the stitching program cannot be found "
       "(log file: " + logFile + ")"},
      // No error line, no log file: the reason given, in the stage the run was in.
      {ProcessingState::Failed, "====== Starting Blending ======\n", "the batch file ended with exit code 3",
       (dir / "none.txt").string(), "Failed in stage Blending: the batch file ended with exit code 3"},
      {ProcessingState::Cancelled, "====== Starting Blending ======\n", "1 unfinished output file(s) removed", "",
       "Cancelled in stage Blending: 1 unfinished output file(s) removed"},
  };
  for (const Case& c : cases) {
    ProcessingLog log;
    log.feed(c.output, 1);
    log.feed("no line end", 2);
    log.finish(c.state, 3, "/out/pano.tif", c.log, c.reason);
    EXPECT_EQ(log.state(), c.state);
    EXPECT_EQ(log.endLine(), c.endLine);
    ASSERT_GE(log.lines().size(), 2u);
    EXPECT_EQ(log.lines().back(), c.endLine) << "the end line closes the text";
    EXPECT_EQ(log.lines()[log.lines().size() - 2], "no line end");
    // Only the first end counts.
    log.finish(ProcessingState::Succeeded, 9, "/other.tif", "");
    EXPECT_EQ(log.endLine(), c.endLine);
  }
}

// A failed run's closing lines for a bug report name its files where they
// were kept, after the lines that say what became of them; without a place
// for them they come as the batch file wrote them.
TEST(ProcessingLog, TheFilesForABugReportAreNamedWhereTheyAreKept) {
  const std::string closing =
      "*** Error: The blending program ended with an error\r\n"
      "\r\n"
      "*** If you would like to file a bug report please\r\n"
      "*** include the following files with your report:\r\n"
      "***    \"/tmp/own/qrv_batch_p.bat\"\r\n"
      "***    /tmp/own/qrv_logfile_p.txt\r\n"
      "***    /tmp/own/qrv_blendcmd_p.txt\r\n";
  const auto kept = [](const std::string& path) -> std::string {
    if (path == "/tmp/own/qrv_batch_p.bat") return "/state/run/qrv_batch_p.bat";
    if (path == "/tmp/own/qrv_logfile_p.txt") return "/state/run/qrv_logfile_p.txt";
    return {};  // not kept
  };
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "kept" : "not kept");
    ProcessingLog log;
    std::vector<std::string> written;
    std::size_t shown = 0;
    const auto out = [&](const std::string& line) { written.push_back(line); };
    log.feed(closing, 1);
    forwardNewLines(log, shown, out);
    EXPECT_EQ(written, (std::vector<std::string>{"*** Error: The blending program ended with an error", ""}));
    if (released) {
      log.addLine("The files of this run are kept in /state/run", 2);
      log.releaseReport(kept, 2);
      log.feed("more\n", 2);  // after the release, lines come as they are read
    }
    log.finish(ProcessingState::Failed, 3, "/out/pano.tif", "/state/run/qrv_logfile_p.txt");
    forwardNewLines(log, shown, out);
    std::vector<std::string> expected = {"*** Error: The blending program ended with an error", ""};
    if (released) {
      expected.insert(expected.end(),
                      {"The files of this run are kept in /state/run", "*** If you would like to file a bug report please",
                       "*** include the following files with your report:", "***    /state/run/qrv_batch_p.bat",
                       "***    /state/run/qrv_logfile_p.txt", "***    /tmp/own/qrv_blendcmd_p.txt", "more"});
    } else {
      expected.insert(expected.end(),
                      {"*** If you would like to file a bug report please",
                       "*** include the following files with your report:", "***    \"/tmp/own/qrv_batch_p.bat\"",
                       "***    /tmp/own/qrv_logfile_p.txt", "***    /tmp/own/qrv_blendcmd_p.txt"});
    }
    expected.push_back(log.endLine());
    EXPECT_EQ(written, expected);
  }
}

TEST(ProcessingLog, FloodedOutputStaysBounded) {
  ProcessingLog log;
  log.feed(std::string(ProcessingLog::kMaxLineBytes * 2 + 5, '.'), 0);
  EXPECT_EQ(log.lines().size(), 2u) << "an endless line is broken";
  EXPECT_EQ(log.partialLine().size(), 5u);
  const std::string many(ProcessingLog::kMaxLines + 10, '\n');
  log.feed(many, 1);
  EXPECT_LE(log.lines().size(), ProcessingLog::kMaxLines);
  EXPECT_GT(log.lines().size(), ProcessingLog::kMaxLines / 2);
}

// An unattended run writes each line once, in order, as it comes; lines that
// gave way before they were written are passed over, never written twice.
TEST(ProcessingLog, ForwardedLinesAreEachWrittenOnce) {
  ProcessingLog log("Finding control points");
  std::vector<std::string> written;
  const auto out = [&](const std::string& line) { written.push_back(line); };
  std::size_t shown = 0;
  log.feed("one\ntwo\npart", 0);
  forwardNewLines(log, shown, out);
  EXPECT_EQ(written, (std::vector<std::string>{"one", "two"})) << "a line not ended yet waits";
  forwardNewLines(log, shown, out);
  EXPECT_EQ(written.size(), 2u);
  log.feed("ial\n", 1);
  log.finish(ProcessingState::Succeeded, 2, "CPFind wrote /w/qrv_ctrl_pts", "");
  forwardNewLines(log, shown, out);
  EXPECT_EQ(written, (std::vector<std::string>{"one", "two", "partial", "Finished: CPFind wrote /w/qrv_ctrl_pts"}));
  EXPECT_EQ(log.stages().front().name, "Finding control points");

  // A flood: the lines kept are written after those written before, once each.
  ProcessingLog flooded;
  std::size_t at = 0;
  std::size_t count = 0;
  std::string last;
  const auto counter = [&](const std::string& line) {
    ++count;
    last = line;
  };
  flooded.feed("first\n", 0);
  forwardNewLines(flooded, at, counter);
  for (std::size_t k = 0; k < ProcessingLog::kMaxLines + 10; ++k) flooded.feed(std::to_string(k) + "\n", 1);
  forwardNewLines(flooded, at, counter);
  EXPECT_EQ(count, 1 + flooded.lines().size());
  EXPECT_EQ(last, std::to_string(ProcessingLog::kMaxLines + 9));
  EXPECT_EQ(at, flooded.linesTaken());
}

TEST(ProcessingLog, ElapsedText) {
  EXPECT_EQ(elapsedText(0), "0:00");
  EXPECT_EQ(elapsedText(59.9), "0:59");
  EXPECT_EQ(elapsedText(61), "1:01");
  EXPECT_EQ(elapsedText(3600 + 62), "1:01:02");
  EXPECT_EQ(elapsedText(-4), "0:00");
}

TEST(ProcessingRun, CancellingAProgramRunOnItsOwnNamesThatProgram) {
  // A control-point finder runs without any batch file.
  ProcessingRequest request;
  request.program = {"/bin/sleep", "30"};
  request.programName = "CPFind";
  request.finalImage = "/nonexistent/qrv_ctrl_pts";
  std::string error;
  const auto run = ProcessingRun::start(request, error);
  ASSERT_NE(run, nullptr) << error;
  run->cancel();
  run->waitUntilEnded([] {});
  EXPECT_EQ(run->log().state(), ProcessingState::Cancelled);
  const auto& lines = run->log().lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Cancelling: stopping CPFind and every program it started..."),
            lines.end())
      << ::testing::PrintToString(lines);
  for (const std::string& line : lines) EXPECT_EQ(line.find("batch file"), std::string::npos) << line;
}

}  // namespace
}  // namespace corv::desk::test
