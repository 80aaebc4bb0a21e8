// corvdrive end to end, against a stand-in corvdesk that records its arguments.
// Every run has CORV_SHUTDOWN_CMD pointing at a recorder, and only the
// shutdown test may find anything in that record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cmdline.h"
#include "tests/support/run_program.h"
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
                const fs::path& program = programPath("corvdrive")) {
    RunOptions options;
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
                                                   "#User specified options:\n-n\n\n"
                                                   "#\\[1/2\\] Executing \\(" + kTime + " - NA\\):\n#\"p1.cvn\"\n\n"
                                                   "#\\[2/2\\] Waiting:\n\"p2.cvn\"\n\n--- end\n")))
      << during;
  const std::string log = readFile(tmp / "list.txt");
  EXPECT_TRUE(std::regex_match(log, std::regex("#Corvpilot 1\\.21 Log File, created: " + kTime +
                                               "\n#This file can be used as an input file for Corvpilot\n\n"
                                               "#User specified options:\n-n\n\n"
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
                                std::regex("#User specified options:\n-n\n\n#\\[1/1\\] Complete \\(" + kTime + " - " +
                                           kTime + "\\):\n#\"p2.cvn\"\n\n$")));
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
