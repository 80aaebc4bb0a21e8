#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "platform/process.h"
#include "tests/companion/child_report.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using corv::platform::quoteArgument;
using corv::test::childProgram;
using corv::test::ChildReport;
using corv::test::programPath;
using corv::test::readChildReport;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// One command line that starts the test child.
std::string childLine(const fs::path& report, const std::string& exit, int sleepMs,
                      const std::vector<std::string>& args = {}) {
  std::string line = quoteArgument(childProgram()) + " " + quoteArgument(report.string()) + " " + exit + " " +
                     std::to_string(sleepMs);
  for (const auto& a : args) line += " " + quoteArgument(a);
  return line;
}

RunResult corvrun(const TempDir& tmp, std::vector<std::string> args) {
  RunOptions options;
  options.workDir = tmp.path();
  return corv::test::runProgram(programPath("corvrun"), args, options);
}

}  // namespace

TEST(Corvrun, SumsExitCodesInBothModes) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> codes;
    int expected;
  };
  const Case cases[] = {
      {{}, {"3", "4"}, 7},
      {{"-s"}, {"3", "4"}, 7},
      {{"-s", "-x"}, {"3", "4"}, 7},  // -x means nothing in serial mode
      {{"-x"}, {"3", "4"}, 0},        // not waited for: 0
      {{}, {"0", "0", "0"}, 0},
      {{"-s"}, {"1", "0", "2"}, 3},
      // A command that crashed failed by itself: 128 + its signal.
      {{}, {"sig:11"}, 128 + SIGSEGV},
      {{"-s"}, {"0", "sig:6", "1"}, 128 + SIGABRT + 1},
      // Only 8 bits reach the parent: sums that would wrap still show a failure.
      {{}, {"128", "128"}, 255},
      {{"-s"}, {"255", "1"}, 255},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    std::string file;
    for (std::size_t i = 0; i < c.codes.size(); ++i)
      file += childLine(tmp / ("r" + std::to_string(i)), c.codes[i], 0) + "\r\n";
    writeFile(tmp / "cmd.txt", file);
    auto args = c.options;
    args.push_back("cmd.txt");
    const RunResult r = corvrun(tmp, args);
    EXPECT_EQ(r.exitCode, c.expected) << testing::PrintToString(c.options) << testing::PrintToString(c.codes);
    EXPECT_EQ(r.out, "");
  }
}

// A command stopped by a signal from outside stops the command file: in serial mode no
// command after it starts, in both modes the ones started have been waited
// for, and corvrun names the command and the signal and ends by the same
// signal (whoever waits for it sees a stopped stage, never an exit code that
// a failing program could give too). The first command so ended is named.
TEST(Corvrun, ACommandEndedByASignalStopsTheFileAndEndsCorvrunByIt) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> codes;  // with the sleep of each in ms after a comma
    int signal;
    std::vector<bool> ran;  // which commands wrote their report
  } cases[] = {
      {{}, {"sig:9,0"}, SIGKILL, {true}},
      {{"-s"}, {"0,0", "sig:15,0", "0,0"}, SIGTERM, {true, true, false}},
      {{"-s"}, {"3,0", "sig:9,0", "sig:15,0"}, SIGKILL, {true, true, false}},
      {{}, {"0,400", "sig:9,0", "2,0"}, SIGKILL, {true, true, true}},
      {{}, {"sig:3,0", "0,0"}, SIGQUIT, {true, true}},
      {{}, {"sig:15,300", "sig:9,0"}, SIGTERM, {true, true}},  // the first in the file is named
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + testing::PrintToString(c.codes));
    TempDir tmp;
    std::string file;
    std::string named;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      const std::string code = c.codes[i].substr(0, c.codes[i].find(','));
      const int sleep = std::stoi(c.codes[i].substr(c.codes[i].find(',') + 1));
      const std::string line = childLine(tmp / ("r" + std::to_string(i)), code, sleep);
      if (named.empty() && code.rfind("sig:", 0) == 0) named = line;
      file += line + "\r\n";
    }
    writeFile(tmp / "cmd.txt", file);
    auto args = c.options;
    args.push_back("cmd.txt");
    const RunResult r = corvrun(tmp, args);
    EXPECT_EQ(r.signal, c.signal) << r.out;
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.out, "corvrun: stopped by " + corv::platform::signalName(c.signal) + ": " + named + "\n");
    for (std::size_t i = 0; i < c.ran.size(); ++i)
      EXPECT_EQ(readChildReport(tmp / ("r" + std::to_string(i))).present, c.ran[i]) << i;
  }
}

TEST(Corvrun, ParallelCommandsOverlapAndSerialOnesDoNot) {
  for (const bool serial : {false, true}) {
    TempDir tmp;
    std::string file;
    for (int i = 0; i < 3; ++i) file += childLine(tmp / ("r" + std::to_string(i)), "0", 400) + "\n";
    writeFile(tmp / "cmd.txt", file);
    const RunResult r = serial ? corvrun(tmp, {"-s", "cmd.txt"}) : corvrun(tmp, {"cmd.txt"});
    ASSERT_EQ(r.exitCode, 0);
    std::vector<ChildReport> reports;
    for (int i = 0; i < 3; ++i) reports.push_back(readChildReport(tmp / ("r" + std::to_string(i))));
    for (const auto& rep : reports) ASSERT_TRUE(rep.present);
    for (int i = 0; i + 1 < 3; ++i) {
      if (serial) {
        EXPECT_LT(reports[i].start, reports[i + 1].start) << "started in file order";
        EXPECT_GE(reports[i + 1].start, reports[i].end) << "serial command " << i + 1 << " started early";
      } else {
        // The children stamp their start after exec, so on a loaded machine two
        // parallel stamps may come out of order; what matters is that they overlap.
        EXPECT_LT(reports[i + 1].start, reports[i].end) << "parallel command " << i + 1 << " did not overlap";
        EXPECT_LT(reports[i].start, reports[i + 1].end) << "parallel command " << i << " did not overlap";
      }
    }
  }
}

TEST(Corvrun, VerboseReportsInStartOrder) {
  TempDir tmp;
  writeFile(tmp / "cmd.txt", childLine(tmp / "a", "2", 300) + "\n#/\n" + childLine(tmp / "b", "5", 0) + "\n");
  const RunResult r = corvrun(tmp, {"-verbose", "cmd.txt"});
  EXPECT_EQ(r.exitCode, 7);
  const int pidA = readChildReport(tmp / "a").pid, pidB = readChildReport(tmp / "b").pid;
  EXPECT_EQ(r.out, "Running process: " + childLine(tmp / "a", "2", 300) + "\n  Working dir: \n" +
                       "Process 0.  Process ID=" + std::to_string(pidA) + "\n" +
                       "Running process: " + childLine(tmp / "b", "5", 0) + "\n  Working dir: /\n" +
                       "Process 1.  Process ID=" + std::to_string(pidB) + "\n" +
                       "Process 0 returned: 2\nProcess 1 returned: 5\n");

  const RunResult s = corvrun(tmp, {"cmd.txt", "-v", "-s"});
  EXPECT_EQ(s.exitCode, 7);
  EXPECT_NE(s.out.find("Process 0 returned: 2\n\nRunning process: "), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("Process 1 returned: 5\n\n"), std::string::npos) << s.out;
}

TEST(Corvrun, WorkingFolderLinesAndTempFolderReachTheChildren) {
  TempDir tmp;
  const fs::path folder = tmp / "work $x & y; \"q\" ü";
  fs::create_directories(folder);
  const fs::path tempFolder = tmp / "-temp folder";
  writeFile(tmp / "cmd.txt", "#" + folder.string() + "\r\n" + childLine(tmp / "a", "0", 0) + "\r\n" +
                                 childLine(tmp / "b", "0", 0) + "\r\n#\r\n" + childLine(tmp / "c", "0", 0) + "\r\n");
  // -t takes the next argument even when it begins with "-".
  const RunResult r = corvrun(tmp, {"-t", tempFolder.string(), "cmd.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const char* name : {"a", "b", "c"}) {
    auto rep = readChildReport(tmp / name);
    ASSERT_TRUE(rep.present) << name;
    EXPECT_EQ(rep.cwd, std::string(name) == "c" ? tmp.path().string() : folder.string()) << name;
    EXPECT_EQ(rep.env["TEMP"], tempFolder.string());
    EXPECT_EQ(rep.env["TMP"], tempFolder.string());
    EXPECT_EQ(rep.env["TMPDIR"], tempFolder.string());
  }
  // Without -t the environment is left alone.
  RunOptions options;
  options.workDir = tmp.path();
  options.env = {{"TEMP", "/inherited"}};
  options.unsetEnv = {"TMP"};
  corv::test::runProgram(programPath("corvrun"), {"cmd.txt"}, options);
  const auto rep = readChildReport(tmp / "a");
  EXPECT_EQ(rep.env.at("TEMP"), "/inherited");
  EXPECT_EQ(rep.env.count("TMP"), 0u);
}

TEST(Corvrun, IdlePriorityIsVisibleInTheChildsNiceValue) {
  TempDir tmp;
  writeFile(tmp / "cmd.txt", childLine(tmp / "r", "0", 0) + "\n");
  corvrun(tmp, {"cmd.txt"});
  EXPECT_EQ(readChildReport(tmp / "r").nice, getpriority(PRIO_PROCESS, 0));
  for (const auto& mode : {std::vector<std::string>{"-i", "cmd.txt"}, {"-s", "-i", "-h", "cmd.txt"}}) {
    fs::remove(tmp / "r");
    ASSERT_EQ(corvrun(tmp, mode).exitCode, 0);
    const auto rep = readChildReport(tmp / "r");
    EXPECT_EQ(rep.nice, 19);
    EXPECT_TRUE(rep.policy == SCHED_IDLE || rep.policy == sched_getscheduler(0));
  }
}

TEST(Corvrun, CommandThatCannotStartEndsTheRun) {
  TempDir tmp;
  // A remark line of the command interpreter is just a program that does not exist.
  for (const std::string& bad : {std::string("rem clean up"), std::string("\"/no/such dir/prog\" a b")}) {
    for (const bool serial : {false, true}) {
      fs::remove(tmp / "early");
      fs::remove(tmp / "late");
      writeFile(tmp / "cmd.txt", "#" + tmp.path().string() + "\n" + childLine(tmp / "early", "0", 600) + "\n" + bad +
                                     "\n" + childLine(tmp / "late", "0", 0) + "\n");
      const RunResult r = serial ? corvrun(tmp, {"-s", "cmd.txt"}) : corvrun(tmp, {"cmd.txt"});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, bad + "\n" + tmp.path().string() + "\nCreateProcess failed (returned: 0, LastError: 2).\n");
      // The command before it has been waited for; none after it started.
      EXPECT_TRUE(readChildReport(tmp / "early").present);
      EXPECT_FALSE(fs::exists(tmp / "late"));
    }
  }
}

TEST(Corvrun, ArgumentsAndCommandFileErrors) {
  TempDir tmp;
  RunResult r = corvrun(tmp, {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "No command file\n");
  r = corvrun(tmp, {"-s", "-", "-q"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "No command file\n");
  r = corvrun(tmp, {"missing file.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Cannot open: missing file.txt\n");
  // A folder opens, but holds no commands.
  fs::create_directory(tmp / "commands");
  for (const char* mode : {"-s", "-v"}) {
    r = corvrun(tmp, {mode, "commands"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Cannot open: commands\n");
  }

  // Only empty lines, folder lines and a last line of one character: nothing starts.
  writeFile(tmp / "empty.txt", "\n\r\n#/\n\n#\nx");
  for (const char* mode : {"-s", "-v"}) {
    r = corvrun(tmp, {mode, "empty.txt"});
    EXPECT_EQ(r.exitCode, 0);
  }
  EXPECT_EQ(r.out, "");

  // Two command files: the last one counts; an unknown option is ignored.
  writeFile(tmp / "first.txt", childLine(tmp / "first", "0", 0) + "\n");
  writeFile(tmp / "second.txt", childLine(tmp / "second", "6", 0));  // no final line break
  r = corvrun(tmp, {"first.txt", "-q", "second.txt"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_FALSE(fs::exists(tmp / "first"));
  EXPECT_TRUE(fs::exists(tmp / "second"));
}

TEST(Corvrun, LongLinesAreReadWhole) {
  TempDir tmp;
  // A line longer than 65,529 characters is one command: what follows the
  // blanks are more arguments of the first program, never a second command.
  std::string first = childLine(tmp / "one", "1", 0, {"x"});
  first.append(65529 - first.size(), ' ');
  const std::string tail = childLine(tmp / "two", "2", 0);
  writeFile(tmp / "cmd.txt", first + tail + " end\n");
  for (const char* mode : {"-s", "-v"}) {
    SCOPED_TRACE(mode);
    fs::remove(tmp / "one");
    const RunResult r = corvrun(tmp, {mode, "cmd.txt"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const ChildReport one = readChildReport(tmp / "one");
    ASSERT_TRUE(one.present);
    ASSERT_EQ(one.args.size(), 6u);
    EXPECT_EQ(one.args.front(), "x");
    EXPECT_EQ(one.args.back(), "end");
    EXPECT_FALSE(fs::exists(tmp / "two"));
  }
}

TEST(Corvrun, LinesOfBlanksStartNothingAndTheRunGoesOn) {
  TempDir tmp;
  writeFile(tmp / "cmd.txt", childLine(tmp / "a", "3", 0) + "\n   \n\t \t\r\n" + childLine(tmp / "b", "4", 0) + "\n");
  for (const char* mode : {"-s", "-v"}) {
    SCOPED_TRACE(mode);
    fs::remove(tmp / "a");
    fs::remove(tmp / "b");
    const RunResult r = corvrun(tmp, {mode, "cmd.txt"});
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_TRUE(readChildReport(tmp / "a").present);
    EXPECT_TRUE(readChildReport(tmp / "b").present);
    EXPECT_EQ(r.out.find("CreateProcess failed"), std::string::npos) << r.out;
  }
}

TEST(Corvrun, HundredParallelCommandsAllEndBeforeItReturns) {
  TempDir tmp;
  std::string file;
  for (int i = 0; i < 100; ++i)
    file += childLine(tmp / ("r" + std::to_string(i)), i == 99 ? "1" : "0", i >= 90 ? 800 : 200) + "\n";
  writeFile(tmp / "cmd.txt", file);
  const RunResult r = corvrun(tmp, {"-v", "cmd.txt"});
  const long long returned = corv::test::monotonicNs();
  EXPECT_EQ(r.exitCode, 1);
  for (int i = 0; i < 100; ++i) {
    const auto rep = readChildReport(tmp / ("r" + std::to_string(i)));
    ASSERT_TRUE(rep.present) << i;
    EXPECT_LT(rep.end, returned) << i;
    EXPECT_NE(r.out.find("Process " + std::to_string(i) + " returned: " + (i == 99 ? "1" : "0") + "\n"),
              std::string::npos);
  }
  EXPECT_LT(r.out.find("Process 98 returned"), r.out.find("Process 99 returned"));
}

TEST(Corvrun, FileNamesAreDataNeverSyntax) {
  TempDir tmp;
  const std::vector<std::string> names = {"a b.tif", "q\"uote.tif", "$HOME.tif", "a&b.tif", "x; rm -rf y",
                                          "Größe ñ 写真.tif", "trailing\\", "%PATH%", "`id`", "'single'"};
  std::vector<std::string> paths;
  for (const auto& n : names) paths.push_back((tmp / n).string());
  writeFile(tmp / "cmd.txt", childLine(tmp / "r", "0", 0, paths) + "\r\n");
  const RunResult r = corvrun(tmp, {"cmd.txt"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(readChildReport(tmp / "r").args, paths);
  EXPECT_FALSE(fs::exists(tmp / "y"));
}
