// corvdrive end to end, against a stand-in corvdesk that records its arguments.
// Every run has CORV_SHUTDOWN_CMD pointing at a recorder, and only the
// shutdown test may find anything in that record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cmdline.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"
#include "tools/corvdrive/drive.h"

namespace fs = std::filesystem;
using corv::drive::readList;
using corv::drive::Settings;
using corv::platform::quoteArgument;
using corv::test::programPath;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

const std::string kFake = FAKE_CORVDESK_PATH;
const std::string kTime = "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]";

class Drive : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path record = tmp / "desk record.txt";
  fs::path shutdownRecord = tmp / "shutdown record.txt";
  bool shutdownExpected = false;

  void TearDown() override {
    if (!shutdownExpected) {
      EXPECT_FALSE(fs::exists(shutdownRecord)) << "a run asked for a shutdown";
    }
  }

  RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                const fs::path& program = programPath("corvdrive"),
                const std::function<void(int pid)>& whileRunning = {}) {
    RunOptions options;
    options.whileRunning = whileRunning;
    options.workDir = tmp.path();
    options.env = env;
    options.env["FAKE_DESK_RECORD"] = record.string();
    options.env["CORV_SHUTDOWN_CMD"] =
        quoteArgument(SHUTDOWN_RECORDER_PATH) + " " + quoteArgument(shutdownRecord.string()) + " 0 poweroff";
    options.timeoutSeconds = 90;
    return corv::test::runProgram(program, args, options);
  }

  // The argument lists the stand-in was started with, in order.
  std::vector<std::vector<std::string>> deskRuns() const {
    std::vector<std::vector<std::string>> runs;
    if (!fs::exists(record)) return runs;
    const std::string text = readFile(record);
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.rfind("args: <", 0) != 0) continue;
      line = line.substr(7, line.size() - 8);  // between the first '<' and the last '>'
      std::vector<std::string> args;
      std::size_t start = 0;
      for (std::size_t sep; (sep = line.find("> <", start)) != std::string::npos; start = sep + 3)
        args.push_back(line.substr(start, sep - start));
      args.push_back(line.substr(start));
      runs.push_back(args);
    }
    return runs;
  }

  void touch(const std::string& name) { writeFile(tmp / name, "x\n"); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct SwitchCase {
  const char* name;
  std::vector<std::string> options;  // on the command line
  std::string optionLine;            // in the list file
  std::vector<std::string> switches;
  std::string action;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class DriveSwitches : public Drive, public ::testing::WithParamInterface<SwitchCase> {};

const SwitchCase kSwitchCases[] = {
    {"defaults", {}, "", {}, "autocreate"},
    {"nodisplay", {"-n"}, "", {"/nodisplay"}, "autocreate"},
    {"overwrite", {"-o"}, "", {"/overwrite"}, "autocreate"},
    {"both", {"-o", "-n"}, "", {"/nodisplay", "/overwrite"}, "autocreate"},
    {"align", {"-a"}, "", {}, "autoalign"},
    {"align_all", {"-a", "-n", "-o"}, "", {"/nodisplay", "/overwrite"}, "autoalign"},
    {"stitch", {"-s"}, "", {}, "stitch"},
    {"stitch_all", {"-s", "-o", "-n"}, "", {"/nodisplay", "/overwrite"}, "stitch"},
    {"slash_forms", {"/a", "/n"}, "", {"/nodisplay"}, "autoalign"},
    {"from_option_line", {}, "-o -a", {"/overwrite"}, "autoalign"},
    {"line_adds_to_command_line", {"-n"}, "-s", {"/nodisplay"}, "stitch"},
};

}  // namespace

TEST_P(DriveSwitches, CommandForProjectAndPair) {
  const SwitchCase& c = GetParam();
  touch("p1.cvn");
  touch("IMG_1.tif");
  touch("IMG_2.tif");
  writeFile(tmp / "list.txt", (c.optionLine.empty() ? "" : c.optionLine + "\n") + "p1.cvn\n1 - 2\n");
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-p", kFake, "list.txt"});
  const RunResult r = run(args);
  ASSERT_EQ(r.exitCode, 0) << r.out;

  std::string switchText;
  for (const auto& s : c.switches) switchText += s + " ";
  std::vector<std::string> projectArgs = c.switches;
  projectArgs.insert(projectArgs.end(), {"/" + c.action, "p1.cvn"});
  std::vector<std::vector<std::string>> expected = {projectArgs};
  EXPECT_TRUE(contains(r.out, "Executing:\n\"\"" + kFake + "\" " + switchText + " /" + c.action + " \"p1.cvn\"\"\n"))
      << r.out;
  if (c.action == "stitch") {
    EXPECT_TRUE(contains(r.out, "Cannot stitch image pairs, only Corvanta projects\n"));
  } else {
    std::vector<std::string> pairArgs = c.switches;
    pairArgs.insert(pairArgs.end(), {"/" + c.action, "IMG_1.tif", "-", "IMG_2.tif"});
    expected.push_back(pairArgs);
    EXPECT_TRUE(contains(r.out, "Executing:\n\"\"" + kFake + "\" " + switchText + " /" + c.action +
                                    " \"IMG_1.tif\" - \"IMG_2.tif\"\"\n"))
        << r.out;
  }
  EXPECT_EQ(deskRuns(), expected);
}

INSTANTIATE_TEST_SUITE_P(All, DriveSwitches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Drive, LogIsWrittenAroundEachRunAndServesAsTheNextList) {
  touch("p1.cvn");
  writeFile(tmp / "list.txt", "# my list\n-n\np1.cvn\n\"p2.cvn\"\n");
  const RunResult first =
      run({"-w", "1", "-p", kFake, "list.txt"}, {{"FAKE_DESK_SNAPSHOT", (tmp / "list.txt").string()}});
  // p2.cvn never appeared within the wait time: the run did not do all it was asked.
  ASSERT_EQ(first.exitCode, 1) << first.out;
  ASSERT_EQ(deskRuns(), (std::vector<std::vector<std::string>>{{"/nodisplay", "/autocreate", "p1.cvn"}}));

  // While corvdesk ran, the log already showed the entry as executing.
  const std::string during = readFile(record);
  EXPECT_TRUE(std::regex_search(during, std::regex("--- snapshot\n#Corvpilot 1\\.21 Log File, created: " + kTime +
                                                   "\n#This file can be used as an input file for Corvpilot\n\n"
                                                   "#User specified options:\n-n\n\n# my list\n\n"
                                                   "#\\[1/2\\] Executing \\(" + kTime + " - NA\\):\n#\"p1.cvn\"\n\n"
                                                   "#\\[2/2\\] Waiting:\n\"p2.cvn\"\n\n--- end\n")))
      << during;
  const std::string log = readFile(tmp / "list.txt");
  EXPECT_TRUE(std::regex_match(log, std::regex("#Corvpilot 1\\.21 Log File, created: " + kTime +
                                               "\n#This file can be used as an input file for Corvpilot\n\n"
                                               "#User specified options:\n-n\n\n# my list\n\n"
                                               "#\\[1/2\\] Complete \\(" + kTime + " - " + kTime +
                                               "\\):\n#\"p1.cvn\"\n\n"
                                               "#\\[2/2\\] Timed Out:\n\"p2.cvn\"\n\n")))
      << log;
  EXPECT_TRUE(contains(first.out, "p1.cvn\np2.cvn\nFound 2 entries in input file\n"
                                  "Waiting: 2/2, Complete: 0/2, Remaining Wait Time=0 minutes\n"
                                  "Executing:\n"))
      << first.out;
  EXPECT_TRUE(contains(first.out, "Waiting: 1/2, Complete: 1/2, Remaining Wait Time=0 minutes\n")) << first.out;

  // Second run on the log: only the entry that timed out, with the first run's options.
  touch("p2.cvn");
  const RunResult second = run({"-p", kFake, "list.txt"});
  ASSERT_EQ(second.exitCode, 0) << second.out;
  EXPECT_TRUE(contains(second.out, "Found 1 entry in input file\n")) << second.out;
  EXPECT_EQ(deskRuns(), (std::vector<std::vector<std::string>>{{"/nodisplay", "/autocreate", "p1.cvn"},
                                                                {"/nodisplay", "/autocreate", "p2.cvn"}}));
  EXPECT_TRUE(std::regex_search(readFile(tmp / "list.txt"),
                                std::regex("#User specified options:\n-n\n\n# my list\n\n#\\[1/1\\] Complete \\(" + kTime +
                                           " - " + kTime + "\\):\n#\"p2.cvn\"\n\n$")));
  EXPECT_FALSE(fs::exists(tmp / "list.txt.tmp"));
}

// A list saved with a byte-order mark reads as written, and a line that did
// not run (an image pair with -s) stays in the user's list for a later run.
TEST_F(Drive, AByteOrderMarkAndRefusedLinesKeepTheUsersList) {
  touch("p1.cvn");
  touch("IMG_74.tif");
  touch("IMG_78.tif");
  writeFile(tmp / "marked.txt", "\xEF\xBB\xBF-n\r\np1.cvn\r\n");
  writeFile(tmp / "project.txt", "\xEF\xBB\xBFp1.cvn\r\n");
  for (const char* list : {"marked.txt", "project.txt"}) {
    SCOPED_TRACE(list);
    const RunResult r = run({"-w", "5", "-p", kFake, list});
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
  EXPECT_EQ(deskRuns(), (std::vector<std::vector<std::string>>{{"/nodisplay", "/autocreate", "p1.cvn"},
                                                                {"/autocreate", "p1.cvn"}}));
  EXPECT_TRUE(contains(readFile(tmp / "marked.txt"), "#User specified options:\n-n\n\n#[1/1] Complete"))
      << readFile(tmp / "marked.txt");

  writeFile(tmp / "mixed.txt", "p1.cvn\n74 - 78\n");
  const RunResult stitched = run({"-s", "-p", kFake, "mixed.txt"});
  EXPECT_EQ(stitched.exitCode, 0) << stitched.out;
  EXPECT_TRUE(contains(stitched.out, "Cannot stitch image pairs, only Corvanta projects\n")) << stitched.out;
  EXPECT_TRUE(contains(readFile(tmp / "mixed.txt"), "#Refused:\n74 - 78\n")) << readFile(tmp / "mixed.txt");
  // The log as the next list, without -s: the pair runs now.
  const RunResult later = run({"-p", kFake, "mixed.txt"});
  EXPECT_EQ(later.exitCode, 0) << later.out;
  const auto runs = deskRuns();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[2], (std::vector<std::string>{"/stitch", "p1.cvn"}));
  EXPECT_EQ(runs[3], (std::vector<std::string>{"/autocreate", "IMG_74.tif", "-", "IMG_78.tif"}));
}

TEST_F(Drive, FailedCorvdeskMarksItsEntryFailed) {
  touch("bad.cvn");
  touch("good.cvn");
  writeFile(tmp / "list.txt", "bad.cvn\ngood.cvn\n");
  const RunResult r =
      run({"-v", "-p", kFake, "list.txt"}, {{"FAKE_DESK_FAIL_ON", "bad"}, {"FAKE_DESK_EXIT", "3"}});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Command returned 3\nWaiting: 1/2, Complete: 0/2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"good.cvn\"\"\nCommand returned 0\n")) << r.out;
  const std::string log = readFile(tmp / "list.txt");
  EXPECT_TRUE(std::regex_search(log, std::regex("#\\[1/2\\] Failed \\(" + kTime + " - " + kTime + "\\):\n#\"bad.cvn\"")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("#\\[2/2\\] Complete \\(" + kTime + " - " + kTime + "\\):\n#\"good.cvn\"")))
      << log;

  // A corvdesk that cannot be started fails its entries too.
  writeFile(tmp / "list.txt", "good.cvn\n");
  const RunResult missing = run({"-p", (tmp / "no corvdesk here").string(), "list.txt"});
  EXPECT_EQ(missing.exitCode, 1) << missing.out;
  EXPECT_TRUE(contains(missing.out, "Error: Cannot start " + (tmp / "no corvdesk here").string() + ": ")) << missing.out;
  EXPECT_TRUE(contains(readFile(tmp / "list.txt"), "#[1/1] Failed (")) << readFile(tmp / "list.txt");
}

TEST_F(Drive, WaitsForEntriesWhoseFilesAppearLater) {
  // The pair's second image appears while corvdrive pauses; the project file
  // is made by corvdesk's run of the first entry and is taken in the same pass.
  touch("first.cvn");
  touch("IMG_7.tif");
  writeFile(tmp / "list.txt", "first.cvn\nmade.cvn\n7 - 9\n");
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    writeFile(tmp / "arriving", "arrived\n");
    fs::rename(tmp / "arriving", tmp / "IMG_9.tif");  // appears whole
  });
  const RunResult r = run({"-w", "120", "-p", kFake, "list.txt"},
                          {{"FAKE_DESK_TOUCH", (tmp / "made.cvn").string()},
                           {"FAKE_DESK_SNAPSHOT", (tmp / "IMG_9.tif").string()}});
  later.join();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(deskRuns(), (std::vector<std::vector<std::string>>{{"/autocreate", "first.cvn"},
                                                                {"/autocreate", "made.cvn"},
                                                                {"/autocreate", "IMG_7.tif", "-", "IMG_9.tif"}}));
  // The pair ran only once both images were there.
  EXPECT_TRUE(contains(readFile(record), "IMG_9.tif>\n--- snapshot\narrived\n--- end\n")) << readFile(record);
  EXPECT_TRUE(contains(r.out, "Waiting: 3/3, Complete: 0/3, Remaining Wait Time=2 minutes\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Waiting: 1/3, Complete: 2/3, Remaining Wait Time=")) << r.out;
}

TEST_F(Drive, WaitTimeEndsARunWithEntriesStillWaiting) {
  touch("IMG_1.tif");
  writeFile(tmp / "list.txt", "never.cvn\n1 - 2\n");
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = run({"-w", "3", "-p", kFake, "list.txt"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Entries that never ran are a failed run: "Timed Out" in the log (still
  // uncommented, so the log as the next list tries them again), exit code 1.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // Two 2.5-second pauses: after the first only 2 whole seconds have passed.
  EXPECT_GE(seconds, 4.9);
  EXPECT_LT(seconds, 15.0);
  EXPECT_TRUE(deskRuns().empty());
  EXPECT_TRUE(contains(readFile(tmp / "list.txt"),
                       "#[1/2] Timed Out:\n\"never.cvn\"\n\n#[2/2] Timed Out:\n\"IMG_1.tif\" - \"IMG_2.tif\"\n\n"));
  EXPECT_TRUE(contains(r.out, "entries still waiting are marked Timed Out\n")) << r.out;
  Settings again;
  EXPECT_EQ(readList(readFile(tmp / "list.txt"), again, [](std::string_view) {}).entries.size(), 2u);
}

TEST_F(Drive, LogGoesWhereItIsToldOrNowhere) {
  touch("p.cvn");
  const std::string list = "p.cvn\n";
  struct Case {
    std::vector<std::string> args;
    std::string logName;  // empty: no log written at all
  };
  const Case cases[] = {
      {{"-m", "done log.txt", "list.txt"}, "done log.txt"},
      {{"list.txt", "-m"}, "list.txt"},  // "-m" with nothing after it
      {{"-l", "list.txt"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    fs::remove(tmp / "done log.txt");
    writeFile(tmp / "list.txt", list);
    std::vector<std::string> args = {"-p", kFake};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    if (c.logName != "list.txt") {
      EXPECT_EQ(readFile(tmp / "list.txt"), list);
    }
    if (c.logName.empty()) {
      for (const auto& name : r.filesWritten) EXPECT_TRUE(name == record.filename().string()) << name;
    } else {
      EXPECT_TRUE(contains(readFile(tmp / c.logName), "#[1/1] Complete (")) << readFile(tmp / c.logName);
    }
  }
}

TEST_F(Drive, FindsCorvdeskBesideItselfElseOnThePath) {
  touch("p.cvn");
  writeFile(tmp / "list.txt", "p.cvn\n");
  // Beside the program.
  fs::create_directory(tmp / "suite");
  fs::copy_file(programPath("corvdrive"), tmp / "suite" / "corvdrive");
  fs::copy_file(kFake, tmp / "suite" / "corvdesk");
  const RunResult beside = run({"list.txt"}, {}, tmp / "suite" / "corvdrive");
  ASSERT_EQ(beside.exitCode, 0) << beside.out;
  EXPECT_TRUE(contains(beside.out, "Executing:\n\"\"" + (tmp / "suite" / "corvdesk").string() + "\"  /autocreate \"p.cvn\"\"\n"))
      << beside.out;
  EXPECT_EQ(deskRuns().size(), 1u);

  // Not beside it: the bare name, looked up on the path.
  writeFile(tmp / "list.txt", "p.cvn\n");
  fs::create_directory(tmp / "alone");
  fs::create_directory(tmp / "onpath");
  fs::copy_file(programPath("corvdrive"), tmp / "alone" / "corvdrive");
  fs::copy_file(kFake, tmp / "onpath" / "corvdesk");
  const RunResult onPath = run({"list.txt"}, {{"PATH", (tmp / "onpath").string()}}, tmp / "alone" / "corvdrive");
  ASSERT_EQ(onPath.exitCode, 0) << onPath.out;
  EXPECT_TRUE(contains(onPath.out, "Executing:\n\"\"corvdesk\"  /autocreate \"p.cvn\"\"\n")) << onPath.out;
  EXPECT_EQ(deskRuns().size(), 2u);
}

TEST_F(Drive, OptionErrorsHelpAndMissingLists) {
  struct Case {
    std::vector<std::string> args;
    std::string listText;  // written to list.txt when not empty
    int exitCode;
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {{"-q", "list.txt"}, "", 1, {"Argument not understood: -q\nSyntax: corvdrive [options] file.txt\n"}},
      {{"-h"}, "", 0, {"                                 Corvpilot 1.21\n", "Syntax: corvdrive [options] file.txt\n"}},
      {{"missing.txt"}, "", 1, {"Cannot find project file: missing.txt\nSyntax: corvdrive"}},
      {{},
       "",
       1,
       {"No input file specified...Processing default file: \"list.txt\".\n\nFor help, type: corvdrive -h\n\n"
        "Cannot find project file: list.txt\n"}},
      {{"list.txt"}, "-x -h\np.cvn\n", 0, {"Syntax: corvdrive [options] file.txt\n"}},
      {{"list.txt"}, "-n -z\np.cvn\n", 1, {"Argument not understood: -z\n"}},
      // A wait time that is no number of seconds would mean waiting for ever.
      {{"-w", "abc", "list.txt"}, "p.cvn\n", 1, {"Argument not understood: -w abc\nSyntax: corvdrive"}},
      {{"list.txt", "-w"}, "p.cvn\n", 1, {"Argument not understood: -w\nSyntax: corvdrive"}},
      {{"-w", "-5", "list.txt"}, "p.cvn\n", 1, {"Argument not understood: -w -5\n"}},
      {{"-w", "", "list.txt"}, "p.cvn\n", 1, {"Argument not understood: -w \n"}},
      {{"list.txt"}, "-w abc\np.cvn\n", 1, {"Argument not understood: -w abc\n"}},
  };
  touch("p.cvn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    fs::remove(tmp / "list.txt");
    if (!c.listText.empty()) writeFile(tmp / "list.txt", c.listText);
    std::vector<std::string> args = {"-p", kFake};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    for (const auto& text : c.printed) EXPECT_TRUE(contains(r.out, text)) << r.out;
    if (!c.listText.empty()) {
      EXPECT_EQ(readFile(tmp / "list.txt"), c.listText);
    }
  }
  EXPECT_TRUE(deskRuns().empty());

  // Without arguments the default list is processed.
  writeFile(tmp / "list.txt", "p.cvn\n");
  const RunResult r = run({"-p", kFake});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(deskRuns().size(), 1u);
}

// A list that is no regular file, and a list with nothing it can run: exit
// code 1 at once, nothing run, the list left as it was.
TEST_F(Drive, ListsThatCannotRunEndWithExitCode1) {
  touch("p.cvn");
  touch("IMG_1.tif");
  touch("IMG_5.tif");
  fs::create_directory(tmp / "folder.txt");
  ASSERT_EQ(::mkfifo((tmp / "fifo.txt").c_str(), 0600), 0);
  writeFile(tmp / "pairs.txt", "1 - 5\n\"IMG_1.tif\" - \"IMG_5.tif\"\n");
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  };
  const Case cases[] = {
      {{"folder.txt"}, "Error: Cannot open folder.txt\nfolder.txt is not a list file\n"},
      {{"fifo.txt"}, "Error: Cannot open fifo.txt\nfifo.txt is not a list file\n"},
      {{"-s", "pairs.txt"}, "Cannot stitch image pairs, only Corvanta projects\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"-p", kFake, "-w", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.printed)) << r.out;
  }
  EXPECT_TRUE(deskRuns().empty());
  EXPECT_EQ(readFile(tmp / "pairs.txt"), "1 - 5\n\"IMG_1.tif\" - \"IMG_5.tif\"\n");
  EXPECT_TRUE(fs::is_directory(tmp / "folder.txt"));
  EXPECT_TRUE(fs::is_fifo(tmp / "fifo.txt"));
}

TEST_F(Drive, ShutsDownThroughTheShutdownCommandWhenAsked) {
  shutdownExpected = true;
  touch("p.cvn");
  writeFile(tmp / "list.txt", "-x\np.cvn\n");
  const RunResult r = run({"-p", kFake, "list.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(deskRuns().size(), 1u);
  EXPECT_TRUE(contains(r.out, "Shutting down system in 30 seconds" + std::string(30, '.') +
                                  "\n\nShutting down system now!\n"))
      << r.out;
  EXPECT_EQ(readFile(shutdownRecord), "shutdown poweroff\n");
}

namespace {

// A project file as corvdesk writes it; one photograph's name holds " - ",
// which a list would read as an image pair.
const std::string kProjectText =
    "# Script file for corvweave\r\n# Created 2024-05-01 10:00:00 by Corvanta\r\n# ProjectFileVersion 1.0.0\r\n"
    "# ProjectStatusCode: 0\r\n#\r\n# Global Project Parameters: \r\n#-jpegquality 90\r\n#-ReferenceImage 1\r\n#\r\n\r\n"
    "# Panorama Output Settings: \r\np f2 w3000 h1500 v360 n\"TIFF_m c:LZW\"\r\n\r\n"
    "# Stitcher mode settings: (modify as needed)\r\nm g1 i0\r\n\r\n# Source Image File Data:\r\n"
    "#-imgfile 8 6 \"/photos/pier - 1.tif\"\r\no f0 y0 r0 p0 v62 a0 b0 c0 d0 e0 g0 t0\r\n\r\n"
    "#-imgfile 8 6 \"/photos/pier - 2.tif\"\r\no f0 y40 r0 p0 v=0 a=0 b=0 c=0 d=0 e=0 g=0 t=0\r\n\r\n"
    "# Control Point Information:\r\nc n0 N1 x4 y3 X1 Y3 t0\r\n\r\n# Optimizer Settings Information:\r\nv y1\r\n#\r\n"
    "# End of script\r\n";

// The user's files: a project, photographs as TIFF and JPEG, a list naming
// some of them, an old log and a text that is no list.
class DriveFiles : public Drive {
 protected:
  void SetUp() override {
    writeFile(tmp / "p.cvn", kProjectText);
    writeFile(tmp / "other.cvn", kProjectText);
    ASSERT_TRUE(corv::test::writeTiff8(tmp / "IMG_0001.tif", 8, 6, 3, [](int y, std::uint8_t* row) {
      for (int i = 0; i < 24; ++i) row[i] = static_cast<std::uint8_t>(y * 40 + i);
    }));
    ASSERT_EQ(corv::test::runProgram(programPath("corvconv"),
                                     {(tmp / "IMG_0001.tif").string(), (tmp / "IMG_0001.jpg").string()})
                  .exitCode,
              0);
    fs::create_directory(tmp / "sub");
    fs::create_symlink("p.cvn", tmp / "link.cvn");
    writeFile(tmp / "list.txt", "p.cvn\nlater.cvn\nIMG_0001.tif - IMG_0009.tif\n");
    writeFile(tmp / "done.txt", "#Corvpilot 1.21 Log File, created: 09:00:00\n");
    writeFile(tmp / "notes.txt", "buy film\ncall Anna\n");
    writeFile(tmp / "walk.gpx", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>\n"
                                "<trkpt lat=\"47.5\" lon=\"8.5\"><time>2010-05-12T10:31:04Z</time></trkpt>\n"
                                "</trkseg></trk></gpx>\n");
    writeFile(tmp / "empty.txt", "");
    for (const auto& e : fs::directory_iterator(tmp.path()))
      if (e.is_regular_file() && !e.is_symlink()) before[e.path().filename().string()] = readFile(e.path());
  }

  // Every file of the user's as it was before the run.
  void expectUntouched() const {
    for (const auto& [name, content] : before) EXPECT_EQ(readFile(tmp / name), content) << name;
  }

  std::map<std::string, std::string> before;
};

}  // namespace

// A project or a photograph named where the list belongs, or a file of which
// no line is an entry or an option, is refused and stays as it was.
TEST_F(DriveFiles, TheListMustBeAList) {
  struct Case {
    std::string list;
    int exitCode;
    std::string printed;
  };
  const Case cases[] = {
      {"p.cvn", 1, "Error: p.cvn is a project file, not a list file; it was left as it is\n"},
      {"IMG_0001.jpg", 1, "Error: IMG_0001.jpg is an image (JPEG), not a list file; it was left as it is\n"},
      {"IMG_0001.tif", 1, "Error: IMG_0001.tif is an image (TIFF), not a list file; it was left as it is\n"},
      {"notes.txt", 1, "Error: no line of notes.txt is an entry or an option: it is not a list file; it was left as"},
      // Only comments: nothing to do, and nothing the log would replace it with.
      {"done.txt", 0, "No entries or options in done.txt: it is not rewritten as the log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const RunResult r = run({"-n", "-w", "2", "-p", kFake, c.list});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(contains(r.out, c.printed)) << r.out;
    EXPECT_TRUE(r.filesWritten.empty()) << r.filesWritten.front();
  }
  EXPECT_TRUE(deskRuns().empty());
  expectUntouched();
}

// The log given with -m replaces only a free name, the list itself, an empty
// file or an earlier log of corvdrive: never one of the list's entries (under
// any spelling of its path, also one that does not exist yet), a project, a
// photograph or another text (a GPS track, notes). The check comes before
// anything is written.
TEST_F(DriveFiles, TheLogReplacesOnlyAFreeNameTheListOrAnEarlierLog) {
  struct Case {
    std::string log;
    std::string why;  // empty: accepted
  };
  const Case cases[] = {
      {"p.cvn", "it is an entry of the list (p.cvn)"},
      {"./sub/../p.cvn", "it is an entry of the list (p.cvn)"},
      {"link.cvn", "it is an entry of the list (p.cvn)"},
      {(tmp / "p.cvn").string(), "it is an entry of the list (p.cvn)"},
      {"sub//../later.cvn", "it is an entry of the list (later.cvn)"},  // not there yet
      {"IMG_0009.tif", "it is an entry of the list (IMG_0009.tif)"},
      {"other.cvn", "it is a project file"},
      {"IMG_0001.jpg", "it is an image (JPEG)"},
      {"walk.gpx", "it holds text that is not a log of corvdrive"},
      {"notes.txt", "it holds text that is not a log of corvdrive"},
      {"done.txt", ""},
      {"empty.txt", ""},
      {"new log.txt", ""},
      {"./list.txt", ""},  // the list itself, as without -m; last, as it becomes a log
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const RunResult r = run({"-s", "-n", "-w", "2", "-m", c.log, "-p", kFake, "list.txt"});
    if (c.why.empty()) {
      EXPECT_EQ(r.exitCode, 1) << r.out;  // later.cvn never appears
      EXPECT_TRUE(contains(readFile(tmp / c.log), "#[1/2] Complete (")) << readFile(tmp / c.log);
      if (c.log != "./list.txt") {
        EXPECT_EQ(readFile(tmp / "list.txt"), before.at("list.txt"));
      }
      before.erase(fs::path(c.log).filename().string());
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_TRUE(contains(r.out, "Error: Cannot write the log to " + c.log + ": " + c.why +
                                      "\nNothing was run or written\n"))
          << r.out;
      EXPECT_TRUE(r.filesWritten.empty()) << r.filesWritten.front();
    }
  }
  EXPECT_EQ(deskRuns().size(), 4u);
  EXPECT_FALSE(fs::exists(tmp / "later.cvn"));
  EXPECT_FALSE(fs::exists(tmp / "IMG_0009.tif"));
  expectUntouched();
}

namespace {

// Waits (up to 30 s) until the file holds the text.
bool waitForText(const fs::path& file, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(file) && readFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// Stopped by a signal while an entry runs, corvdrive stops that corvdesk and
// leaves the entry waiting in the log, not done, with the user's comments
// where they were, and says so; the log as the next list runs it. Stopped
// while it waits for an entry's files, it says so too and the list stays.
TEST_F(Drive, AnEntryStoppedByASignalStaysToBeRunAgain) {
  struct Case {
    int signal;
    bool whileRunning;  // else while waiting for later.cvn
    std::string said;
  };
  const Case cases[] = {
      {SIGTERM, true,
       "\nStopped by SIGTERM while p1.cvn ran: it did not finish and 2 entries left waiting in list.txt, to be "
       "run with it as the list\n"},
      {SIGINT, true,
       "\nStopped by SIGINT while p1.cvn ran: it did not finish and 2 entries left waiting in list.txt, to be "
       "run with it as the list\n"},
      {SIGHUP, false,
       "\nStopped by SIGHUP; 1 entry left waiting in list.txt, to be run with it as the list\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    fs::remove(record);
    fs::remove(tmp / "later.cvn");
    touch("p1.cvn");
    touch("p2.cvn");
    const std::string list = c.whileRunning ? "# weekend\n-n\np1.cvn\n# the pier\np2.cvn\n"
                                            : "# weekend\n-n\nlater.cvn\n# the pier\n";
    writeFile(tmp / "list.txt", list);
    const RunResult r = run({"-p", kFake, "list.txt"}, {{"FAKE_DESK_SLEEP_MS", "60000"}}, programPath("corvdrive"),
                            [&](int pid) {
                              // The stand-in has started p1.cvn, or the log stands and nothing is ready.
                              const bool ready = c.whileRunning ? waitForText(record, "<p1.cvn>")
                                                                : waitForText(tmp / "list.txt", "#[1/1] Waiting:");
                              EXPECT_TRUE(ready);
                              if (!c.whileRunning) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                              ::kill(pid, c.signal);
                            });
    EXPECT_EQ(r.signal, c.signal) << r.out;
    EXPECT_TRUE(contains(r.out, c.said)) << r.out;
    const std::string log = readFile(tmp / "list.txt");
    const std::string entries =
        c.whileRunning ? "#\\[1/2\\] Waiting:\n\"p1.cvn\"\n\n# the pier\n\n#\\[2/2\\] Waiting:\n\"p2.cvn\"\n\n"
                       : "#\\[1/1\\] Waiting:\n\"later.cvn\"\n\n# the pier\n\n";
    EXPECT_TRUE(std::regex_match(log, std::regex("#Corvpilot 1\\.21 Log File, created: " + kTime +
                                                 "\n#This file can be used as an input file for Corvpilot\n\n"
                                                 "#User specified options:\n-n\n\n# weekend\n\n" + entries)))
        << log;
    // No temporary file of a log write stays.
    for (const auto& e : fs::directory_iterator(tmp.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    // The log as the next list: what did not run runs now.
    if (!c.whileRunning) touch("later.cvn");
    const RunResult again = run({"-p", kFake, "list.txt"});
    EXPECT_EQ(again.exitCode, 0) << again.out;
    const auto runs = deskRuns();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back(),
              (std::vector<std::string>{"/nodisplay", "/autocreate", c.whileRunning ? "p2.cvn" : "later.cvn"}));
    if (c.whileRunning) {
      ASSERT_EQ(runs.size(), 3u);
      EXPECT_EQ(runs[1], (std::vector<std::string>{"/nodisplay", "/autocreate", "p1.cvn"}));
    }
    const std::string done = readFile(tmp / "list.txt");
    EXPECT_TRUE(contains(done, "# weekend\n\n#[1/")) << done;
    EXPECT_TRUE(contains(done, "# the pier\n\n")) << done;
    EXPECT_FALSE(contains(done, "Waiting")) << done;
  }
}
