// The installation checker, the registry values and the process runner.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "desk/services/basRegistry.h"
#include "desk/services/cInstallationChecker.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/utilities.h"
#include "tests/companion/child_report.h"
#include "tests/desk_services/desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::test::readChildReport;
using corv::test::writeFile;
namespace fs = std::filesystem;

namespace {

// ---- Installation checker ----------------------------------------------------------------

TEST(InstallationChecker, SearchesTheCandidateFoldersInOrder) {
  const cInstallationChecker checker;
  // Positions count from 1. One past the last gives an empty string, while 0 throws, so a caller
  // may run off the end but not start below it.
  ASSERT_EQ(checker.locationCount(), 4u);
  EXPECT_EQ(checker.getLocationForIndex(1), programFolder() + "/PanoTools");
  EXPECT_EQ(checker.getLocationForIndex(2), programFolder() + "/");
  EXPECT_EQ(checker.getLocationForIndex(3), "/usr/local/bin");
  EXPECT_EQ(checker.getLocationForIndex(4), "/usr/bin");
  EXPECT_EQ(checker.getLocationForIndex(25), "");
  EXPECT_THROW(checker.getLocationForIndex(0), VbError);

  // This test program lies in the program folder (position 2).
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  // The start position is passed by reference and written back: 0 comes back as 1, the first valid
  // position, and the search then hits at 2.
  std::int16_t start = 0;
  EXPECT_EQ(checker.findFileInLocations(self, start), 2);
  EXPECT_EQ(start, 1);
  // Starting at 3 skips the program folder, so only the two system folders are left, and this
  // program is in neither.
  start = 3;
  EXPECT_EQ(checker.findFileInLocations(self, start), -1);
  start = 20;
  EXPECT_EQ(checker.findFileInLocations(self, start), -1);

  // A system program is found in /usr/bin, searching on from a hit.
  start = 1;
  ASSERT_TRUE(fs::exists("/usr/bin/env"));
  const std::int16_t hit = checker.findFileInLocations("env", start);
  EXPECT_TRUE(hit == 3 || hit == 4);
  // Searching on means passing the last hit plus one. A hit at 3 goes on from 4 and finds
  // /usr/bin/env, asserted above; a hit at 4 goes on from 5, past the last folder, and gives -1.
  start = static_cast<std::int16_t>(hit + 1);
  EXPECT_EQ(checker.findFileInLocations("env", start), hit == 3 ? 4 : -1);
}

TEST(InstallationChecker, ProgramStatusLine) {
  const cInstallationChecker checker;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string line = checker.getProgramLocationStatus(self, "Stitcher");
  // The running program has the test's own pointer size, so the expected mark follows
  // sizeof(void*): 8 bytes give "Stitcher (x64) found at ...".
  const std::string head = "Stitcher" + std::string(sizeof(void*) == 8 ? " (x64)" : " (x86)") + " found at " + self + ". (";
  EXPECT_EQ(line.substr(0, head.size()), head);
  EXPECT_EQ(line.back(), ')');
  EXPECT_GT(line.size(), head.size() + 5);  // the date and time

  corv::test::TempDir temp;
  writeFile(temp / "script.sh", "#!/bin/sh\n");
  // rfind with position 0 tests only the beginning. A script has no word size to report, so "found
  // at" follows the name with no mark between.
  EXPECT_EQ(checker.getProgramLocationStatus((temp / "script.sh").string(), "Tool").rfind("Tool found at ", 0), 0u);
  EXPECT_EQ(checker.getProgramLocationStatus((temp / "none").string(), "Stitcher"), "Stitcher not installed");
}

// The value name is matched without regard to letter case. The last query asks for the same key
// and value under the other root and must come back empty, so the root counts too.
TEST(Registry, ProcessorCountAndNothingElse) {
  const std::string count = readRegistryValue(
      RegistryRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
      "number_of_processors");
  EXPECT_EQ(count, std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(readRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH"), "");
  EXPECT_EQ(readRegistryValue(RegistryRoot::CurrentUser,
                              "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                              "NUMBER_OF_PROCESSORS"),
            "");
}

// ---- Process runner ---------------------------------------------------------------------------

class RunnerTest : public DeskTest {
 protected:
  // The pump member has its initializer below, and members are built before this body runs, so the
  // pointer is already set here.
  RunnerTest() { app_.setEventPump(pump); }

  // Builds the child's command line: quoted program, quoted report path, exit, sleep in
  // milliseconds. The exit is a number or "sig:15" for an end by signal. The extra text is
  // appended as it stands, so the caller does its own quoting.
  std::string childLine(const std::string& report, const std::string& exit, int sleepMs,
                        const std::string& extra = {}) {
    return "\"" + std::string(corv::test::childProgram()) + "\" \"" + report + "\" " + exit + " " +
           std::to_string(sleepMs) + (extra.empty() ? "" : " " + extra);
  }

  std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
};

TEST_F(RunnerTest, RunProcessReturnsTheExitCodeInTheWorkingFolderAtThePriority) {
  const fs::path work = temp / "work folder";
  fs::create_directory(work);
  struct Case {
    std::int32_t priority;
    const char* exit;
    int code;
    // Idle priority must give nice 19. Normal priority must leave the child at this process's own
    // value, read at run time so that the test also holds when started under nice.
    int nice;
  } cases[] = {{kIdlePriorityClass, "7", 7, 19}, {kNormalPriorityClass, "0", 0, getpriority(PRIO_PROCESS, 0)},
               {kNormalPriorityClass, "sig:15", 128 + 15, getpriority(PRIO_PROCESS, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    // Without this, a child that wrote nothing would pass on the report of the round before.
    fs::remove(work / "report.txt");
    cMinimalProcessRunner runner;
    runner.threadPriority = c.priority;
    runner.showProcess = false;
    runner.currentDirectory = work.string();
    // The report is named relative to the working folder; $HOME and ; are plain data.
    const int code = runner.RunProcess(childLine("report.txt", c.exit, 0, "\"a b\" $HOME;x"));
    EXPECT_EQ(code, c.code);
    const auto report = readChildReport(work / "report.txt");
    // The case ended by signal 15 returns 128 + 15 = 143, and its report is not examined.
    if (c.code < 128) {
      ASSERT_TRUE(report.present);
      EXPECT_EQ(report.cwd, fs::canonical(work).string());
      EXPECT_EQ(report.nice, c.nice);
      EXPECT_EQ(report.args, (std::vector<std::string>{"a b", "$HOME;x"}));
    }
  }
  // An exit code other than 0 is a result, not a failed start, so it brings up no message.
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
}

TEST_F(RunnerTest, RunProcessPumpsEventsWhileItWaits) {
  int pumpsWhileRunning = 0;
  const fs::path report = temp / "r.txt";
  pump->onPump = [&] {
    // Only pumps made before the report exists count, so later ones cannot help to reach the bound
    // below.
    if (!fs::exists(report)) ++pumpsWhileRunning;
  };
  logToFile();
  cMinimalProcessRunner runner;
  const auto before = std::chrono::steady_clock::now();
  const std::string line = childLine(report.string(), "3", 450);
  EXPECT_EQ(runner.RunProcess(line), 3);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(450));
  EXPECT_GE(pumpsWhileRunning, 4);  // twice at the start, then about every 100 ms
  const std::string log = logText();
  EXPECT_NE(log.find("Running process: " + line), std::string::npos);
  EXPECT_NE(log.find("Create process success. ProcessID: "), std::string::npos);
  EXPECT_NE(log.find("Shelled process: " + line + " ended.  Exit code: 3"), std::string::npos);
}

TEST_F(RunnerTest, ProgramsThatCannotStart) {
  cMinimalProcessRunner runner;
  const std::string missing = (temp / "no such program").string();
  // A failed start returns the system's error number from RunProcess, but -1 from ShellAndReturn,
  // and each words its message differently.
  EXPECT_EQ(runner.RunProcess("\"" + missing + "\" arg"), ENOENT);
  ASSERT_EQ(dialogs->count("messageBox"), 1u);
  EXPECT_EQ(dialogs->calls[0].text, "Create Process failed, and returned code: 0\r\nLastDLLError: 2 :No such file or "
                                    "directory\r\nGetLastError: 2 :No such file or directory\r\n\r\n\"" +
                                        missing + "\" arg");
  EXPECT_EQ(runner.ShellAndReturn("\"" + missing + "\""), -1);
  ASSERT_EQ(dialogs->count("messageBox"), 2u);
  EXPECT_EQ(dialogs->calls[1].text, "Create Process failed...Return code: 0\r\nLastDLLError: 2 (No such file or directory)");
  EXPECT_NE(runner.RunProcess("   "), 0);  // an empty command line starts nothing
  // None of the three failed starts may reach the waiting loop, where events are pumped.
  EXPECT_EQ(pump->pumps, 0);
}

TEST_F(RunnerTest, ShellAndReturnGivesTheProcessIdAtOnce) {
  cMinimalProcessRunner runner;
  const fs::path report = temp / "shell.txt";
  const auto before = std::chrono::steady_clock::now();
  const std::int32_t pid = runner.ShellAndReturn(childLine(report.string(), "0", 300));
  ASSERT_GT(pid, 0);
  // The bound lies below the child's 300 ms sleep, so a call that waited for the child would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
  EXPECT_TRUE(shelledProcessRunning(pid));
  while (shelledProcessRunning(pid)) usleep(20000);
  // Equal ids show that the id returned is that of the program itself, not of a shell in between.
  // The report is read only after the child has ended.
  EXPECT_EQ(readChildReport(report).pid, pid);
  EXPECT_FALSE(shelledProcessRunning(pid));
  EXPECT_EQ(pump->pumps, 0);
}

TEST(ErrorTranslator, SystemTexts) {
  cWin32ErrorTranslator t;
  std::int32_t code = ENOENT;
  EXPECT_EQ(t.GetWin32ErrorDescription(code), "No such file or directory");
  // A code of -1 stands for the current errno, and the caller's variable is overwritten with the
  // number used. Nothing that could change errno may come between this line and the call.
  errno = EACCES;
  code = -1;
  EXPECT_EQ(t.GetWin32ErrorDescription(code), "Permission denied");
  EXPECT_EQ(code, EACCES);
}

}  // namespace
