#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/cmdline.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "tests/companion/child_report.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::platform;
using corv::test::childProgram;
using corv::test::readChildReport;
using corv::test::TempDir;

namespace {

ProcessSpec childSpec(const fs::path& report, const std::string& exit, int sleepMs,
                      const std::vector<std::string>& extra = {}) {
  ProcessSpec launch;
  launch.argv = {childProgram(), report.string(), exit, std::to_string(sleepMs)};
  launch.argv.insert(launch.argv.end(), extra.begin(), extra.end());
  return launch;
}

}  // namespace

TEST(Process, ArgumentsFolderAndEnvironmentReachTheChild) {
  TempDir tmp;
  const fs::path folder = tmp / "work dir $x & ;ü";
  fs::create_directories(folder);
  const std::vector<std::string> args = {"a b", R"(q"uote)", "$HOME", "&", ";", "Ölbild.tif", "", "*"};
  ProcessSpec launch = childSpec(tmp / "r", "0", 0, args);
  launch.workDir = folder.string();
  setenv("CORV_PROBE", "parent", 1);
  setenv("TMPDIR", "/parent-tmp", 1);
  launch.envChanges = {{"TEMP", "/t"}, {"CORV_PROBE", std::nullopt}, {"TMPDIR", "/first"}, {"TMPDIR", "/second"}};
  const SpawnResult started = spawnProcess(launch);
  unsetenv("CORV_PROBE");
  unsetenv("TMPDIR");
  ASSERT_TRUE(started.ok()) << started.errorText();
  const ExitStatus status = waitProcess(started.pid);
  EXPECT_TRUE(status.succeeded());

  auto report = readChildReport(tmp / "r");
  ASSERT_TRUE(report.present);
  EXPECT_EQ(report.args, args);
  EXPECT_EQ(report.cwd, folder.string());
  EXPECT_EQ(report.env.count("CORV_PROBE"), 0u);
  EXPECT_EQ(report.env["TEMP"], "/t");
  EXPECT_EQ(report.env["TMPDIR"], "/second");
}

TEST(Process, CommandLineIsSplitNotInterpreted) {
  TempDir tmp;
  const std::string line = corv::platform::quoteArgument(childProgram()) + " " +
                           corv::platform::quoteArgument((tmp / "r").string()) +
                           R"( 0 0 "a b" c\"d $(touch x) `id` >out ;)";
  ProcessSpec launch;
  launch.workDir = tmp.path().string();
  const SpawnResult started = spawnCommandLine(line, launch);
  ASSERT_TRUE(started.ok());
  waitProcess(started.pid);
  EXPECT_EQ(readChildReport(tmp / "r").args,
            (std::vector<std::string>{"a b", R"(c"d)", "$(touch", "x)", "`id`", ">out", ";"}));
  EXPECT_FALSE(fs::exists(tmp / "out"));
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_EQ(spawnCommandLine("   ").error, EINVAL);
}

TEST(Process, IdlePriorityGivesNice19) {
  TempDir tmp;
  ProcessSpec launch = childSpec(tmp / "idle", "0", 0);
  launch.priority = Priority::Idle;
  auto started = spawnProcess(launch);
  ASSERT_TRUE(started.ok());
  waitProcess(started.pid);
  started = spawnProcess(childSpec(tmp / "normal", "0", 0));
  ASSERT_TRUE(started.ok());
  waitProcess(started.pid);

  const auto idle = readChildReport(tmp / "idle");
  const auto normal = readChildReport(tmp / "normal");
  EXPECT_EQ(idle.nice, 19);
  EXPECT_EQ(normal.nice, getpriority(PRIO_PROCESS, 0));
  EXPECT_EQ(normal.policy, sched_getscheduler(0));
  // SCHED_IDLE is used where the system allows it; either way the caller is untouched.
  EXPECT_TRUE(idle.policy == SCHED_IDLE || idle.policy == normal.policy);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), normal.nice);
  // OpenMP programs at idle priority wait passively; a policy the user set stays.
  EXPECT_EQ(idle.env.at("OMP_WAIT_POLICY"), "PASSIVE");
  EXPECT_EQ(normal.env.count("OMP_WAIT_POLICY"), 0u);
  ProcessSpec chosen = childSpec(tmp / "chosen", "0", 0);
  chosen.priority = Priority::Idle;
  chosen.envChanges = {{"OMP_WAIT_POLICY", "ACTIVE"}};
  started = spawnProcess(chosen);
  ASSERT_TRUE(started.ok());
  waitProcess(started.pid);
  EXPECT_EQ(readChildReport(tmp / "chosen").env["OMP_WAIT_POLICY"], "ACTIVE");
}

TEST(Process, ExitCodesAndSignals) {
  TempDir tmp;
  struct Case {
    std::string exit;
    bool exited;
    int code, signal, shell;
  };
  const Case cases[] = {{"0", true, 0, 0, 0}, {"3", true, 3, 0, 3}, {"-1", true, 255, 0, 255},
                        {"sig:9", false, 0, SIGKILL, 137}, {"sig:15", false, 0, SIGTERM, 143}};
  for (const auto& c : cases) {
    const auto started = spawnProcess(childSpec(tmp / "r", c.exit, 0));
    ASSERT_TRUE(started.ok());
    const ExitStatus s = waitProcess(started.pid);
    EXPECT_EQ(s.exited, c.exited) << c.exit;
    EXPECT_EQ(s.code, c.code) << c.exit;
    EXPECT_EQ(s.signal, c.signal) << c.exit;
    EXPECT_EQ(s.shellCode(), c.shell) << c.exit;
    EXPECT_EQ(s.succeeded(), c.exit == "0");
  }
  // Waiting twice for one child: the second wait fails instead of inventing a status.
  const auto started = spawnProcess(childSpec(tmp / "r", "0", 0));
  waitProcess(started.pid);
  EXPECT_EQ(waitProcess(started.pid).error, ECHILD);
}

TEST(Process, ProgramsThatCannotStartAreReportedNotRun) {
  TempDir tmp;
  corv::test::writeFile(tmp / "plain.txt", "not a program\n");
  chmod((tmp / "plain.txt").c_str(), 0644);
  corv::test::writeFile(tmp / "garbage", "\x7f\x45\x4c\x46garbage");
  chmod((tmp / "garbage").c_str(), 0755);
  struct Case {
    std::vector<std::string> argv;
    std::string workDir;
    int error;
  };
  const Case cases[] = {
      {{"/no/such/program"}, "", ENOENT},
      {{"no-such-program-in-path-xyz"}, "", ENOENT},
      {{(tmp / "plain.txt").string()}, "", EACCES},
      {{(tmp / "garbage").string()}, "", ENOEXEC},
      {{tmp.path().string()}, "", EACCES},
      {{"/bin/true"}, (tmp / "missing").string(), ENOENT},
      {{"/bin/true"}, (tmp / "plain.txt").string(), ENOTDIR},
      {{}, "", EINVAL},
  };
  for (const auto& c : cases) {
    ProcessSpec launch;
    launch.argv = c.argv;
    launch.workDir = c.workDir;
    const SpawnResult r = spawnProcess(launch);
    EXPECT_FALSE(r.ok()) << (c.argv.empty() ? "" : c.argv[0]);
    EXPECT_EQ(r.error, c.error) << (c.argv.empty() ? "" : c.argv[0]);
    EXPECT_FALSE(r.errorText().empty());
  }
  // Nothing was left behind to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Process, RelativeProgramIsTheCallersEvenWithAnotherFolder) {
  TempDir tmp;
  const fs::path saved = fs::current_path();
  fs::copy_file(childProgram(), tmp / "kid");
  fs::create_directories(tmp / "elsewhere");
  fs::current_path(tmp.path());
  ProcessSpec launch;
  launch.argv = {"./kid", "report", "0", "0"};
  launch.workDir = (tmp / "elsewhere").string();
  const auto started = spawnProcess(launch);
  fs::current_path(saved);
  ASSERT_TRUE(started.ok()) << started.errorText();
  waitProcess(started.pid);
  EXPECT_EQ(readChildReport(tmp / "elsewhere" / "report").cwd, (tmp / "elsewhere").string());
}

TEST(Process, WaitsPumpUntilChildrenEnd) {
  TempDir tmp;
  auto started = spawnProcess(childSpec(tmp / "one", "4", 300));
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(pollProcess(started.pid).has_value());
  int pumps = 0;
  const ExitStatus one = waitProcess(started.pid, [&] { ++pumps; }, std::chrono::milliseconds(20));
  EXPECT_EQ(one.code, 4);
  EXPECT_TRUE(readChildReport(tmp / "one").present);
  EXPECT_GE(pumps, 3);  // the window kept being serviced during the 300 ms

  // A child that already ended still gets the pump called once.
  started = spawnProcess(childSpec(tmp / "quick", "0", 0));
  // Wait until the child has ended (a zombie, not yet collected), however busy the machine.
  auto ended = [](int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  };
  for (int i = 0; i < 1000 && !ended(started.pid); ++i) usleep(10000);
  pumps = 0;
  EXPECT_TRUE(waitProcess(started.pid, [&] { ++pumps; }).succeeded());
  EXPECT_EQ(pumps, 1);

  // Many children (more than one Windows wait could take), ending out of order.
  for (const bool withPump : {false, true}) {
    std::vector<int> pids;
    for (int i = 0; i < 70; ++i) {
      const auto s = spawnProcess(childSpec(tmp / ("m" + std::to_string(i)), std::to_string(i % 7),
                                            (69 - i) * 3));
      ASSERT_TRUE(s.ok());
      pids.push_back(s.pid);
    }
    pumps = 0;
    const auto statuses = withPump ? waitAll(pids, [&] { ++pumps; }, std::chrono::milliseconds(10)) : waitAll(pids);
    ASSERT_EQ(statuses.size(), pids.size());
    for (int i = 0; i < 70; ++i) {
      EXPECT_EQ(statuses[i].code, i % 7);
      EXPECT_TRUE(readChildReport(tmp / ("m" + std::to_string(i))).present);
    }
    if (withPump) {
      EXPECT_GE(pumps, 1);
    }
  }
}

// A program asked only for its exit code writes nothing into the caller's output.
TEST(Process, DiscardedOutputReachesNeitherStream) {
  TempDir tmp;
  const auto runWith = [&](bool discard) {
    const std::string file = (tmp / (discard ? "quiet" : "loud")).string();
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    ::close(fd);
    ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"};
    launch.discardOutput = discard;
    const SpawnResult started = spawnProcess(launch);
    const ExitStatus status = started.ok() ? waitProcess(started.pid) : ExitStatus{};
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    EXPECT_EQ(status.code, 3);
    return corv::test::readFile(file);
  };
  EXPECT_EQ(runWith(true), "");
  EXPECT_EQ(runWith(false), "out\nerr\n");
}

// A descriptor the child inherits (close-on-exec in the caller) goes on to
// what the child starts: a lock held through it outlives the caller's copy
// until the last of them has ended. Other close-on-exec descriptors stay behind.
TEST(Process, InheritedDescriptorsReachTheChildAndWhatItStarts) {
  TempDir tmp;
  const std::string lockFile = (tmp / "lock").string(), ready = (tmp / "ready").string();
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int other = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessSpec launch;
  const std::string grandchild = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && [ ! -e /proc/self/fd/" +
                                 std::to_string(other) + " ] && touch '" + ready + "' && sleep 0.5";
  launch.argv = {"/bin/sh", "-c", "/bin/sh -c \"" + grandchild + "\" & wait"};
  launch.inheritFds = {fd};
  const SpawnResult started = spawnProcess(launch);
  ASSERT_TRUE(started.ok());
  ::close(fd);
  ::close(other);
  const auto held = [&] {
    const int probe = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = ::flock(probe, LOCK_SH | LOCK_NB) != 0;
    ::close(probe);
    return locked;
  };
  for (int i = 0; i < 200 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(ready)) << "the grandchild has the descriptor, and only that one";
  EXPECT_TRUE(held());
  EXPECT_TRUE(waitProcess(started.pid).succeeded());
  EXPECT_FALSE(held());
}

namespace {

bool endsSoon(int pid) { return corv::test::processEnds(pid, std::chrono::seconds(2)); }

}  // namespace

// A child in a group of its own takes what it started with it, whether one
// group is stopped or all that were started.
TEST(Process, StoppingAGroupStopsWhatTheChildStarted) {
  TempDir tmp;
  for (const bool all : {false, true}) {
    const fs::path pidFile = tmp / (all ? "all" : "one");
    ProcessSpec launch;
    launch.argv = {"sh", "-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile.string()};
    launch.ownProcessGroup = true;
    const auto started = spawnProcess(launch);
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(getpgid(started.pid), started.pid);
    int grandchild = 0;
    for (int i = 0; i < 500 && grandchild == 0; ++i) {
      std::ifstream in(pidFile);
      in >> grandchild;
      if (!grandchild) usleep(10'000);
    }
    ASSERT_GT(grandchild, 0);
    if (all)
      stopStartedGroups(SIGTERM);
    else
      EXPECT_TRUE(stopProcessGroup(started.pid, SIGTERM));
    const ExitStatus s = waitProcess(started.pid);
    EXPECT_FALSE(s.succeeded());
    EXPECT_TRUE(endsSoon(grandchild)) << (all ? "all groups" : "one group");
  }
}

// The end of a program that was told to stop: every group gets SIGTERM, one
// that ignores it SIGKILL after the grace with all it started (here a program
// in a session of its own, which the child would have stopped had it had the
// time), and each child's status is left for the thread that waits for it.
TEST(Process, StoppingAndWaitingEndsEveryGroupAndLeavesTheStatusToItsWaiter) {
  struct Child {
    std::vector<std::string> argv;
    int endedBy;
  };
  TempDir tmp;
  const fs::path ready = tmp / "ready", grandchildPid = tmp / "grandchild";
  const Child children[] = {
      {{"sleep", "60"}, SIGTERM},
      {{"sh", "-c", "trap '' TERM; setsid sleep 60 & echo $! > \"$1\"; echo > \"$0\"; sleep 60; echo never",
        ready.string(), grandchildPid.string()},
       SIGKILL},
  };
  std::vector<int> pids;
  for (const Child& child : children) {
    ProcessSpec launch;
    launch.argv = child.argv;
    launch.ownProcessGroup = true;
    const auto started = spawnProcess(launch);
    ASSERT_TRUE(started.ok());
    pids.push_back(started.pid);
  }
  for (int i = 0; i < 3000 && !fs::exists(ready); ++i) usleep(10'000);  // the shell has set its trap
  ASSERT_TRUE(fs::exists(ready));
  const int grandchild = corv::test::readPidFile(grandchildPid);
  ASSERT_GT(grandchild, 0);
  corv::platform::stopStartedGroupsAndWait(std::chrono::milliseconds(300));
  EXPECT_TRUE(endsSoon(grandchild)) << "the program its child started in a group of its own";
  for (std::size_t k = 0; k < pids.size(); ++k) {
    SCOPED_TRACE(children[k].argv.front());
    EXPECT_FALSE(corv::test::processRuns(pids[k]));
    const ExitStatus s = waitProcess(pids[k]);
    EXPECT_EQ(s.error, 0);
    EXPECT_FALSE(s.exited);
    EXPECT_EQ(s.signal, children[k].endedBy);
  }
}

namespace {

// Reads a captured output until its writers are gone (or about five seconds pass).
OutputChunk readToEnd(int fd) {
  OutputChunk all;
  for (int i = 0; i < 500 && !all.ended; ++i) {
    OutputChunk chunk = readAvailable(fd);
    all.bytes += chunk.bytes;
    all.ended = chunk.ended;
    if (!all.ended && chunk.bytes.empty()) usleep(10'000);
  }
  return all;
}

}  // namespace

// Captured output: both streams in the order written, nothing to read on the
// standard input, and a pipe that ends with its own child even while another
// capturing child still runs (no sibling inherits its writing end).
TEST(Process, CapturedOutputCarriesBothStreamsAndEndsWithItsChild) {
  ProcessSpec slow;
  slow.argv = {"/bin/sh", "-c", "exec sleep 30"};
  slow.captureOutput = true;
  ProcessSpec quick;
  quick.argv = {"/bin/sh", "-c", "echo out; echo err >&2; read line && echo \"typed $line\"; printf tail; exit 4"};
  quick.captureOutput = true;
  const SpawnResult first = spawnProcess(quick);
  const SpawnResult second = spawnProcess(slow);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  ASSERT_GE(first.outputFd, 0);
  EXPECT_NE(first.outputFd, second.outputFd);
  EXPECT_TRUE(fcntl(first.outputFd, F_GETFD) & FD_CLOEXEC);

  const OutputChunk got = readToEnd(first.outputFd);
  EXPECT_TRUE(got.ended) << "the pipe stays open while the other child runs";
  EXPECT_EQ(got.bytes, "out\nerr\ntail");
  EXPECT_EQ(waitProcess(first.pid).code, 4);
  ::close(first.outputFd);

  kill(second.pid, SIGTERM);
  waitProcess(second.pid);
  ::close(second.outputFd);

  ProcessSpec missing;
  missing.argv = {"/no/such/program"};
  missing.captureOutput = true;
  const int before = ::open("/dev/null", O_RDONLY);
  ::close(before);
  const SpawnResult failed = spawnProcess(missing);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.outputFd, -1);
  const int after = ::open("/dev/null", O_RDONLY);
  ::close(after);
  EXPECT_EQ(after, before) << "a failed start leaves a descriptor open";
}

namespace {
// Taken as this test program was loaded, after its process was created.
const auto kLoaded = std::chrono::system_clock::now();
}  // namespace

TEST(ProcessStartTime, IsWhenThisProcessWasCreated) {
  std::chrono::system_clock::time_point start;
  ASSERT_TRUE(corv::platform::processStartTime(start));
  // Created before it was loaded (the clock tick allows 10 ms), and not long before.
  EXPECT_LE(start, kLoaded + std::chrono::milliseconds(20));
  EXPECT_GT(start, kLoaded - std::chrono::seconds(30));
  // The same answer later: the creation time does not move.
  usleep(200 * 1000);
  std::chrono::system_clock::time_point again;
  ASSERT_TRUE(corv::platform::processStartTime(again));
  EXPECT_LT(std::chrono::abs(again - start), std::chrono::milliseconds(30));
}
