// Meldara loses nothing: its output never overwrites an input, links and
// devices are honoured, and an interrupt or a full disk leaves the old output
// and no temporary folder behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/safe_outputs/support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Fuse : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir temp;

  RunOptions options() const {
    RunOptions o;
    o.workDir = dir.path();
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) o.env[name] = temp.path().string();
    o.env["NUMBER_OF_PROCESSORS"] = "2";
    return o;
  }
  RunResult fuse(const std::vector<std::string>& args, RunOptions o) const {
    return runProgram(programPath("Meldara"), args, o);
  }
  RunResult fuse(const std::vector<std::string>& args) const { return fuse(args, options()); }
  void inputs(int width, int height) {
    ASSERT_TRUE(writePatternTiff(dir / "in0.tif", width, height, 3));
    ASSERT_TRUE(writePatternTiff(dir / "in1.tif", width, height, 3));
  }
};

TEST_F(Fuse, AnOutputThatIsAnInputIsRefused) {
  inputs(64, 48);
  fs::create_symlink("in1.tif", dir / "link.tif");
  const std::string photo = readFile(dir / "in0.tif");
  const std::string other = readFile(dir / "in1.tif");
  for (const char* output : {"in0.tif", "link.tif"}) {
    SCOPED_TRACE(output);
    const RunResult r = fuse({"-o", output, "in0.tif", "in1.tif"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, std::string("Output file ") + output + " is also an input file (")) << r.out;
    EXPECT_TRUE(contains(r.out, "Fatal Error: The output would overwrite an input image")) << r.out;
    EXPECT_FALSE(contains(r.out, "Writing ")) << r.out;
    EXPECT_EQ(readFile(dir / "in0.tif"), photo);
    EXPECT_EQ(readFile(dir / "in1.tif"), other);
    EXPECT_TRUE(folderEntries(temp.path()).empty());
  }
}

TEST_F(Fuse, ALinkedOutputReplacesTheLinksTargetAndADeviceStaysADevice) {
  inputs(64, 48);
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "out.tif", "old");
  fs::create_symlink("real/out.tif", dir / "out.tif");
  writeFile(dir / "real" / "out.jpg", "old");
  fs::create_symlink("real/out.jpg", dir / "out.jpg");
  for (const char* output : {"out.tif", "out.jpg"}) {
    SCOPED_TRACE(output);
    const RunResult r = fuse({"-o", output, "in0.tif", "in1.tif"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / output));
    EXPECT_NE(readFile(dir / "real" / output), "old");
  }
  EXPECT_EQ(readFile(dir / "real" / "out.tif").substr(0, 2), "II");
  EXPECT_EQ(readFile(dir / "real" / "out.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(folderEntries(dir / "real"), (std::vector<std::string>{"out.jpg", "out.tif"}));

  // A private copy of /dev/full where we may make one, else /dev/full itself,
  // which only root could replace.
  fs::path device = "/dev/full";
  if (::geteuid() == 0 && ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) device = dir / "full";
  if (!fs::is_character_file(device)) GTEST_SKIP() << "no full device";
  const RunResult r = fuse({"-o", device.string(), "in0.tif", "in1.tif"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Fatal Error: Could not write the output file")) << r.out;
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_TRUE(folderEntries(temp.path()).empty());
}

TEST_F(Fuse, AnInterruptRemovesTheTemporaryFolderAndKeepsTheOldOutput) {
  inputs(2400, 1600);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    writeFile(dir / "out.tif", "old output");
    RunOptions o = options();
    bool sent = false;
    const fs::path tempFolder = temp.path();
    // Once the run's folder holds a pyramid level of some size, the run is well under way.
    o.whileRunning = [tempFolder, sig, &sent](int pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
      while (!sent && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& folder : fs::directory_iterator(tempFolder, ec)) {
          if (folder.path().filename().string().rfind("meldara_", 0) != 0) continue;
          if (waitForFile(folder.path(), [](const std::string&) { return true; }, 1 << 20,
                          std::chrono::milliseconds(1))) {
            sent = ::kill(pid, sig) == 0;
            break;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    const RunResult r = fuse({"-o", "out.tif", "-p", "1", "in0.tif", "in1.tif"}, o);
    ASSERT_TRUE(sent) << r.out;
    EXPECT_EQ(r.signal, sig) << r.out;
    EXPECT_EQ(readFile(dir / "out.tif"), "old output");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"in0.tif", "in1.tif", "out.tif"}));
    EXPECT_TRUE(folderEntries(temp.path()).empty()) << folderEntries(temp.path()).front();
  }
}

// Killed with SIGKILL (as the out-of-memory killer kills), a run cannot
// remove its folder: the next run does, once the process is gone. A folder
// of a process that runs, one kept on request (no process id in its name) and
// the preview cache stay.
TEST_F(Fuse, TheFolderOfAKilledRunIsClearedByTheNextRun) {
  inputs(2400, 1600);
  writeFile(dir / "out.tif", "old output");
  RunOptions o = options();
  bool sent = false;
  int killedPid = 0;
  const fs::path tempFolder = temp.path();
  o.whileRunning = [tempFolder, &sent, &killedPid](int pid) {
    killedPid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (!sent && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& folder : fs::directory_iterator(tempFolder, ec)) {
        if (folder.path().filename().string().rfind("meldara_", 0) != 0) continue;
        if (waitForFile(folder.path(), [](const std::string&) { return true; }, 1 << 20,
                        std::chrono::milliseconds(1))) {
          sent = ::kill(pid, SIGKILL) == 0;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  const RunResult killed = fuse({"-o", "out.tif", "-p", "1", "in0.tif", "in1.tif"}, o);
  ASSERT_TRUE(sent) << killed.out;
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
  const std::vector<std::string> left = folderEntries(temp.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().rfind("meldara_" + std::to_string(killedPid) + "_", 0), 0u) << left.front();
  EXPECT_EQ(readFile(dir / "out.tif"), "old output");

  // A folder the user made under the name of a run folder of a process that
  // has ended carries no mark of Meldara's: it stays, with what it holds.
  const std::vector<std::string> others = {"meldara_" + std::to_string(::getpid()) + "_Ab3xYz", "meldara_Ab3xYz",
                                           "meldara_" + std::to_string(killedPid) + "_Mine12"};
  for (const std::string& name : others) {
    fs::create_directory(temp.path() / name);
    fs::permissions(temp.path() / name, fs::perms::owner_all);
    writeFile(temp.path() / name / "level00.tif", "kept");
  }
  inputs(64, 48);
  const RunResult next = fuse({"-o", "out.tif", "in0.tif", "in1.tif"});
  ASSERT_EQ(next.exitCode, 0) << next.out;
  std::vector<std::string> now = folderEntries(temp.path());
  std::erase_if(now, [](const std::string& n) { return n.rfind("meldara_cache_", 0) == 0; });
  std::vector<std::string> expected = others;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(now, expected);
  EXPECT_EQ(readFile(temp.path() / others.back() / "level00.tif"), "kept");
}

bool isPartFileOf(const std::string& name, const std::string& output) {
  return name.rfind("." + output + ".", 0) == 0 && name.size() > output.size() + 5 &&
         name.compare(name.size() - 4, 4, ".tmp") == 0;
}

std::string writerMarkOf(const fs::path& file) {
  char value[256];
  const ssize_t n = ::lgetxattr(file.c_str(), "user.corv.writer", value, sizeof value);
  return n > 0 ? std::string(value, static_cast<std::size_t>(n)) : std::string();
}

// Killed with SIGKILL while it writes its output, a run leaves the hidden part
// file beside it (the old output stays whole). The next run that writes the
// same output takes it away: Meldara marked it as its own when it made it,
// and nobody holds it any more. A file of such a name without Meldara's mark,
// one whose writer still holds it, and the part files of another output stay.
TEST_F(Fuse, APartFileOfAKilledRunGoesWithTheNextRunOfThatOutput) {
  writeFile(dir / "probe", "");
  if (::setxattr((dir / "probe").c_str(), "user.corv.writer", "x", 1, 0) != 0)
    GTEST_SKIP() << "the file system keeps no extended attributes";
  fs::remove(dir / "probe");
  inputs(3000, 2000);
  writeFile(dir / "out.tif", "old output");
  RunOptions o = options();
  bool sent = false;
  int killedPid = 0;
  const fs::path folder = dir.path();
  o.whileRunning = [folder, &sent, &killedPid](int pid) {
    killedPid = pid;
    sent = waitForFile(folder, [](const std::string& n) { return isPartFileOf(n, "out.tif"); }, 4096,
                       std::chrono::seconds(100)) &&
           ::kill(pid, SIGKILL) == 0;
  };
  const RunResult killed = fuse({"-o", "out.tif", "-p", "1", "-a", "16", "in0.tif", "in1.tif"}, o);
  ASSERT_TRUE(sent) << killed.out;
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
  EXPECT_EQ(readFile(dir / "out.tif"), "old output");
  std::vector<std::string> left;
  for (const std::string& n : folderEntries(dir.path()))
    if (isPartFileOf(n, "out.tif")) left.push_back(n);
  ASSERT_EQ(left.size(), 1u);
  const std::string leftMark = writerMarkOf(dir / left.front());
  EXPECT_EQ(leftMark.rfind("Meldara " + std::to_string(killedPid) + " ", 0), 0u) << leftMark;

  // Beside it: files of the same names and of others, as the table says.
  struct Planted {
    std::string name;
    std::string mark;  // empty: none
    bool held;         // a live process holds it locked
    bool stays;
    const char* what;
  };
  const std::vector<Planted> planted = {
      {".out.tif.0100.tmp", "", false, true, "the user's file of such a name"},
      {".out.tif.0101.tmp", "Meldara 1 0", true, true, "a live writer holds it"},
      {".out.tif.0102.tmp", "corvweave 1 0", false, true, "another program's mark"},
      {".out.tif.0103.tmp", "Meldara 1 0", false, false, "a second part file whose writer is gone"},
      {".other.tif.0000.tmp", "Meldara 1 0", false, true, "the part file of another output"},
      {".out.tif.tmp", "Meldara 1 0", false, true, "no counter in its name"},
      {"out.tif.0104.tmp", "Meldara 1 0", false, true, "not hidden"},
  };
  for (const Planted& p : planted) {
    writeFile(dir / p.name, "part of " + p.name);
    if (!p.mark.empty())
      ASSERT_EQ(::setxattr((dir / p.name).c_str(), "user.corv.writer", p.mark.data(), p.mark.size(), 0), 0);
  }
  // A link of such a name leads to a marked file elsewhere: neither goes.
  fs::create_directory(dir / "elsewhere");
  writeFile(dir / "elsewhere" / "target", "target");
  ASSERT_EQ(::setxattr((dir / "elsewhere" / "target").c_str(), "user.corv.writer", "Meldara 1 0", 11, 0), 0);
  fs::create_symlink(dir / "elsewhere" / "target", dir / ".out.tif.0105.tmp");
  int holder = -1;
  for (const Planted& p : planted)
    if (p.held) {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      holder = ::fork();
      ASSERT_GE(holder, 0);
      if (holder == 0) {
        const int fd = ::open((dir / p.name).c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        if (::write(ready[1], "x", 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
      }
      ::close(ready[1]);
      char c = 0;
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ::close(ready[0]);
    }

  inputs(64, 48);
  const RunResult next = fuse({"-o", "out.tif", "in0.tif", "in1.tif"});
  if (holder > 0) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
  ASSERT_EQ(next.exitCode, 0) << next.out;
  EXPECT_EQ(readFile(dir / "out.tif").substr(0, 2), "II");
  EXPECT_TRUE(writerMarkOf(dir / "out.tif").empty()) << "the finished output carries no mark";
  EXPECT_FALSE(fs::exists(dir / left.front())) << left.front();
  for (const Planted& p : planted) {
    EXPECT_EQ(fs::exists(dir / p.name), p.stays) << p.what << ": " << p.name;
    if (p.stays) {
      EXPECT_EQ(readFile(dir / p.name), "part of " + p.name) << p.what;
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir / ".out.tif.0105.tmp"));
  EXPECT_EQ(readFile(dir / "elsewhere" / "target"), "target");
}

TEST_F(Fuse, InterruptsAtAnyMomentLeaveNoTemporaryFolder) {
  // Long enough that most signals land while level files are being written.
  inputs(400, 300);
  // The signals fall anywhere within the shorter of two whole runs.
  long long runMicros = 0;
  for (int run = 0; run < 2; ++run) {
    const auto started = std::chrono::steady_clock::now();
    const RunResult whole = fuse({"-o", "out.tif", "in0.tif", "in1.tif"});
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - started).count();
    runMicros = run == 0 ? micros : std::min(runMicros, micros);
  }
  std::mt19937 random(12345);
  std::uniform_int_distribution<long long> moment(0, std::max<long long>(1000, runMicros * 9 / 10));
  int interrupted = 0;
  for (int run = 0; run < 30; ++run) {
    const int sig = run % 2 == 0 ? SIGTERM : SIGHUP;
    SCOPED_TRACE(::testing::Message() << "run " << run << ", signal " << sig);
    RunOptions o = options();
    const long long delay = moment(random);
    o.whileRunning = [sig, delay](int pid) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      ::kill(pid, sig);
    };
    const RunResult r = fuse({"-o", "out.tif", "in0.tif", "in1.tif"}, o);
    // Either the signal ended the run or the run had already ended.
    if (r.signal != 0) {
      EXPECT_EQ(r.signal, sig);
      ++interrupted;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    ASSERT_TRUE(folderEntries(temp.path()).empty()) << folderEntries(temp.path()).front();
  }
  EXPECT_GE(interrupted, 5);  // most runs, unless the machine's speed changed a lot
}

TEST_F(Fuse, RunningOutOfMemoryIsReportedAndLeavesNothing) {
  // Three frames of 2560 x 1600: the work buffers alone need about 50 MB.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(writePatternTiff(dir / ("b" + std::to_string(i) + ".tif"), 2560, 1600, 3, 255));
  struct Case {
    const char* threads;
    int limitKiB;  // address space
  };
  // Where the limit bites differs: the page buffers, a worker's allocation or
  // a library's; every way ends alike. (Well below what a run needs: near
  // the edge, whether a run fails depends on its threads' timing.)
  const Case cases[] = {{"1", 60000}, {"8", 80000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.limitKiB << " KiB");
    RunOptions o = options();
    o.env["NUMBER_OF_PROCESSORS"] = c.threads;
    const RunResult r = runProgram("/bin/sh",
                                   {"-c", "ulimit -v " + std::to_string(c.limitKiB) + " && exec \"$0\" \"$@\"",
                                    programPath("Meldara").string(), "-o", "out.tif", "b0.tif", "b1.tif", "b2.tif"},
                                   o);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, parentExitCode(-100)) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Insufficient memory available to continue")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.tif"));
    EXPECT_TRUE(folderEntries(temp.path()).empty()) << folderEntries(temp.path()).front();
  }
}

TEST_F(Fuse, AFullDiskKeepsTheOldOutputAndFails) {
  inputs(600, 400);
  for (const char* output : {"out.tif", "out.jpg"}) {
    SCOPED_TRACE(output);
    TempDir seed, after;
    writeFile(seed / output, "old output");
    const fs::path disk = dir / ("disk_" + std::string(output));
    fs::create_directory(disk);
    const SmallDiskRun run = runOnSmallDisk(disk, 8, seed.path(), after.path(), programPath("Meldara"),
                                            {"-o", (disk / output).string(), "in0.tif", "in1.tif"}, options());
    if (!run.available) GTEST_SKIP() << run.reason;
    EXPECT_EQ(run.result.exitCode, 1) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "Fatal Error: Could not write the output file")) << run.result.out;
    EXPECT_EQ(folderEntries(after.path()), std::vector<std::string>{output});
    EXPECT_EQ(readFile(after / output), "old output");
    EXPECT_TRUE(folderEntries(temp.path()).empty());
  }
}

TEST_F(Fuse, ASixteenBitGroupResultBecomesTheJpegOutput) {
  // One exposure: the group result of iteration 1 is the output, 16 bits deep.
  inputs(200, 150);
  if (!magick({(dir / "in0.tif").string(), "-depth", "16", (dir / "a16.tif").string()}) ||
      !magick({(dir / "in1.tif").string(), "-depth", "16", (dir / "b16.tif").string()}))
    GTEST_SKIP() << "no convert";
  const RunResult r = fuse({"-o", "out.jpg", "a16.tif", "b16.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Iteration 2: No images remain to be fused\n")) << r.out;
  EXPECT_EQ(readFile(dir / "out.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_TRUE(folderEntries(temp.path()).empty());
}

}  // namespace
