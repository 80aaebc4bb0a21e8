// Programs that start others, told to stop (as kill, timeout or Ctrl-C tell
// them): each stops what it started and all that started in turn, leaves no
// unfinished file, and ends by the signal it was sent.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/safe_outputs/support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::test;

namespace {

// A long-running stage: writes its own process id to <name>.pid and that of
// a sleeping child of its own to <name>.child, then waits.
constexpr const char* kLongStage =
    "sleep 60 &\n"
    "echo $! > \"$1.child\"\n"
    "echo $$ > \"$1.pid\"\n"
    "wait\n";

struct StopCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> stages;  // the long stages that must be running before the signal
  // Files the case writes into the work folder before the run ({name, content}).
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> after;  // the work folder afterwards, besides the files and the stages' records
  int signal = SIGTERM;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::string stageLine(const std::string& name) { return "sh long.sh " + name; }

std::vector<StopCase> stopCases() {
  const std::string corvrun = programPath("corvrun").string();
  return {
      {"corvrun_parallel", "corvrun", {"cmd.txt"}, {"a", "b"},
       {{"cmd.txt", stageLine("a") + "\n" + stageLine("b") + "\n"}}, {}},
      {"corvrun_serial_sigint", "corvrun", {"-s", "cmd.txt"}, {"a"},
       {{"cmd.txt", stageLine("a") + "\n" + stageLine("never") + "\n"}}, {}, SIGINT},
      {"corvrun_sighup", "corvrun", {"cmd.txt"}, {"a"}, {{"cmd.txt", stageLine("a") + "\n"}}, {}, SIGHUP},
      {"corvcmd", "corvcmd", {"run.bat"}, {"a"},
       {{"run.bat", "@echo off\r\n" + stageLine("a") + "\r\necho done>after.txt\r\n"}}, {}},
      {"corvcmd_corvrun", "corvcmd", {"run.bat"}, {"a", "b"},
       {{"run.bat", "@echo off\r\n\"" + corvrun + "\" cmd.txt\r\necho done>after.txt\r\n"},
        {"cmd.txt", stageLine("a") + "\n" + stageLine("b") + "\n"}},
       {}},
      {"corvshell", "corvshell", {"sh", "long.sh", "a"}, {"a"}, {}, {}},
      {"corvdrive", "corvdrive", {"-w", "30", "-p", "./desk.sh", "list.txt"}, {"desk"},
       {{"desk.sh", "#!/bin/sh\nexec sh long.sh desk\n"}, {"p.cvn", "x"}, {"list.txt", "p.cvn\n"}}, {}},
  };
}

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, StopsEverythingItStartedAndEndsByTheSignal) {
  const StopCase& c = GetParam();
  // A signal this test was started to ignore stays ignored for the programs
  // it starts (nohup, background jobs): they may not be stopped by it.
  struct sigaction current {};
  if (::sigaction(c.signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
    GTEST_SKIP() << "signal " << c.signal << " is ignored here";
  TempDir dir;
  writeFile(dir / "long.sh", kLongStage);
  for (const auto& [name, content] : c.files) writeFile(dir / name, content);
  if (fs::exists(dir / "desk.sh")) fs::permissions(dir / "desk.sh", fs::perms::owner_all);

  bool allStarted = false;
  RunOptions options;
  options.workDir = dir.path();
  options.timeoutSeconds = 60;
  options.whileRunning = [&](int pid) {
    for (const std::string& stage : c.stages) {
      const fs::path record = dir / (stage + ".pid");
      if (!waitForFile(dir.path(), [&](const std::string& n) { return n == record.filename(); }, 2,
                       std::chrono::seconds(30)))
        return;
    }
    allStarted = true;
    ::kill(pid, c.signal);
  };
  const RunResult r = runProgram(programPath(c.program), c.args, options);
  ASSERT_TRUE(allStarted) << r.out << r.err;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, c.signal) << "exit code " << r.exitCode << "\n" << r.out << r.err;

  std::vector<std::string> expected = c.after;
  for (const auto& file : c.files) expected.push_back(file.first);
  expected.push_back("long.sh");
  for (const std::string& stage : c.stages) {
    SCOPED_TRACE(stage);
    for (const char* record : {".pid", ".child"}) {
      const int pid = readPidFile(dir / (stage + record));
      ASSERT_GT(pid, 0) << record;
      EXPECT_TRUE(processEnds(pid)) << record << " " << pid << " runs on";
      expected.push_back(stage + record);
    }
  }
  std::sort(expected.begin(), expected.end());
  // Nothing ran after the stopped stage, nothing unfinished is left.
  EXPECT_EQ(folderEntries(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, Stop, ::testing::ValuesIn(stopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
