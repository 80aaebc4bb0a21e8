// The one implementation of replacing a file: new versions beside the target,
// links followed, devices written directly, unfinished files removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/atomicfile.h"
#include "tests/safe_outputs/support.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using corv::platform::FileReplacement;
using corv::test::folderEntries;
using corv::test::readFile;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

int writeText(FileReplacement& r, const std::string& text) {
  return corv::platform::writeAllToFd(r.fd(), text) ? 0 : errno;
}

TEST(FileReplacement, OldFileStaysWholeUntilTheNewOneIsCommitted) {
  TempDir dir;
  const fs::path target = dir / "pano.tif";
  writeFile(target, "old panorama");
  ::chmod(target.c_str(), 0640);
  FileReplacement r;
  ASSERT_EQ(r.begin(target.string()), 0);
  EXPECT_FALSE(r.direct());
  EXPECT_NE(r.writePath(), target.string());
  EXPECT_EQ(fs::path(r.writePath()).parent_path(), dir.path());  // beside it: one file system
  ASSERT_EQ(writeText(r, "new panorama"), 0);
  EXPECT_EQ(readFile(target), "old panorama");
  ASSERT_EQ(r.finish(), 0);
  EXPECT_EQ(readFile(target), "old panorama");
  ASSERT_EQ(r.commit(), 0);
  EXPECT_EQ(readFile(target), "new panorama");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"pano.tif"});
}

TEST(FileReplacement, DiscardedOrDestroyedUnfinishedLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "pano.jpg";
  writeFile(target, "old");
  {
    FileReplacement r;
    ASSERT_EQ(r.begin(target.string()), 0);
    ASSERT_EQ(writeText(r, "half"), 0);
    r.discard();
  }
  {
    FileReplacement r;  // never committed: the destructor discards it
    ASSERT_EQ(r.begin(target.string()), 0);
    ASSERT_EQ(writeText(r, "half"), 0);
    ASSERT_EQ(r.finish(), 0);
  }
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"pano.jpg"});
}

TEST(FileReplacement, LinksLeadToTheFileThatIsReplaced) {
  TempDir dir;
  fs::create_directory(dir / "real");
  writeFile(dir / "real" / "list.txt", "old");
  fs::create_symlink("real/list.txt", dir / "link.txt");         // relative link
  fs::create_symlink(dir / "link.txt", dir / "chain.txt");       // link to a link
  fs::create_symlink(dir / "real" / "new.txt", dir / "dangling");  // target not there yet
  for (const char* name : {"link.txt", "chain.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(corv::platform::replaceFileContent((dir / name).string(), std::string("via ") + name), 0);
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_EQ(readFile(dir / "real" / "list.txt"), std::string("via ") + name);
  }
  EXPECT_EQ(corv::platform::replaceFileContent((dir / "dangling").string(), "created"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(readFile(dir / "real" / "new.txt"), "created");
  EXPECT_EQ(folderEntries(dir / "real"), (std::vector<std::string>{"list.txt", "new.txt"}));
}

TEST(FileReplacement, DevicesAndPipesAreWrittenDirectlyAndStayWhatTheyAre) {
  TempDir dir;
  // A pipe: the content goes through it, the pipe is not renamed over.
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  FileReplacement r;
  ASSERT_EQ(r.begin(fifo.string()), 0);
  EXPECT_TRUE(r.direct());
  EXPECT_EQ(r.writePath(), fifo.string());
  ASSERT_EQ(writeText(r, "through"), 0);
  ASSERT_EQ(r.commit(), 0);
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer), "through");
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"pipe"});

  // A full device: the write failure is reported, the device stays a device.
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(corv::platform::replaceFileContent("/dev/full", "x"), ENOSPC);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  // A folder cannot be replaced by a file.
  EXPECT_EQ(corv::platform::replaceFileContent(dir.path().string(), "x"), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(FileReplacement, TemporaryNamesNeverReuseATakenName) {
  TempDir dir;
  const fs::path log = dir / "list.txt";
  writeFile(log, "old");
  writeFile(dir / "list.txt.tmp", "stale");
  fs::create_symlink(dir / "victim", dir / "list.txt.tmp1");
  FileReplacement r;
  ASSERT_EQ(r.beginWithSuffix(log.string(), ".tmp"), 0);
  EXPECT_EQ(r.writePath(), (dir / "list.txt.tmp2").string());
  ASSERT_EQ(writeText(r, "new"), 0);
  ASSERT_EQ(r.commit(), 0);
  EXPECT_EQ(readFile(log), "new");
  EXPECT_EQ(readFile(dir / "list.txt.tmp"), "stale");
  EXPECT_FALSE(fs::exists(dir / "victim"));
}

// A claimed part file is held locked by its writer until it has become the
// target or is gone; the next writer removes the part files of writers that
// are gone and steps around those of live ones.
TEST(FileReplacement, ClaimedPartFilesOfWritersThatAreGoneAreTakenOver) {
  TempDir dir;
  const fs::path target = dir / "a.tif", part = dir / "a.tif.part";
  writeFile(target, "old");
  const auto heldByAnother = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
  };

  // Left by a killed writer: nobody holds them.
  writeFile(part, "killed");
  writeFile(dir / "a.tif.part1", "killed too");
  FileReplacement live;
  ASSERT_EQ(live.beginClaimedWithSuffix(target.string(), ".part"), 0);
  EXPECT_EQ(live.writePath(), part.string());
  EXPECT_FALSE(fs::exists(dir / "a.tif.part1"));
  ASSERT_EQ(writeText(live, "first"), 0);
  ASSERT_EQ(live.finish(), 0);
  EXPECT_TRUE(heldByAnother(part));  // still held after its descriptor closed

  // A live writer's part file is stepped around, never removed.
  FileReplacement second;
  ASSERT_EQ(second.beginClaimedWithSuffix(target.string(), ".part"), 0);
  EXPECT_EQ(second.writePath(), (dir / "a.tif.part1").string());
  EXPECT_EQ(readFile(part), "first");
  ASSERT_EQ(live.commit(), 0);
  EXPECT_EQ(readFile(target), "first");
  EXPECT_FALSE(heldByAnother(target));  // the claim ends with the rename
  second.discard();

  // Not taken: a link, and a file another writer holds.
  fs::create_symlink(dir / "victim", part);
  writeFile(dir / "a.tif.part1", "held");
  const int holder = ::open((dir / "a.tif.part1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  FileReplacement third;
  ASSERT_EQ(third.beginClaimedWithSuffix(target.string(), ".part"), 0);
  EXPECT_EQ(third.writePath(), (dir / "a.tif.part2").string());
  EXPECT_EQ(readFile(dir / "a.tif.part1"), "held");
  EXPECT_TRUE(fs::is_symlink(part));
  third.discard();
  ::close(holder);
}

TEST(FileReplacement, InstallingAFileFromAnotherFileSystemCopiesBesideTheTarget) {
  TempDir dir;
  const fs::path target = dir / "out.tif";
  writeFile(target, "old");
  // /dev/shm is a tmpfs on most machines; else both lie on one file system and
  // the file is simply renamed.
  const fs::path shm = "/dev/shm";
  const fs::path source = (fs::is_directory(shm) ? shm : dir.path()) / ("corvtest-" + std::to_string(::getpid()));
  writeFile(source, "fused result");
  ASSERT_EQ(corv::platform::installFile(source.string(), target.string()), 0);
  EXPECT_EQ(readFile(target), "fused result");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"out.tif"});
}

TEST(UnfinishedFiles, TrackedFilesAndFoldersGoUntrackedOnesStay) {
  TempDir dir;
  writeFile(dir / "partial.tif", "x");
  fs::create_directory(dir / "run");
  writeFile(dir / "run" / "a01_l_471.tif", "x");
  writeFile(dir / "done.tif", "x");
  corv::platform::trackUnfinished((dir / "partial.tif").string());
  corv::platform::trackUnfinished((dir / "run").string(), true);
  corv::platform::trackUnfinished((dir / "done.tif").string());
  corv::platform::untrackUnfinished((dir / "done.tif").string());
  corv::platform::removeUnfinished();
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"done.tif"});
}

// The watcher in a process of its own (a death test): the signal ends the
// process as it would have, after the unfinished files are gone.
TEST(UnfinishedFiles, AnInterruptRemovesThemAndEndsTheProcessByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    const fs::path target = dir / "pano.psd";
    writeFile(target, "old");
    EXPECT_EXIT(
        {
          corv::platform::removeUnfinishedOnInterrupt();
          FileReplacement r;
          if (r.begin(target.string()) != 0) std::_Exit(3);
          writeText(r, "partial");
          corv::platform::trackUnfinished((dir / "work.qrv").string());
          writeFile(dir / "work.qrv", "canvas");
          ::kill(::getpid(), sig);
          ::pause();
          std::_Exit(4);
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"pano.psd"});
  }
}

TEST(UnfinishedFiles, ExitRemovesThemButAnIgnoredSignalStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  TempDir dir;
  EXPECT_EXIT(
      {
        ::signal(SIGINT, SIG_IGN);  // as for a background job or under nohup
        corv::platform::removeUnfinishedOnInterrupt();
        corv::platform::trackUnfinished((dir / "partial").string());
        writeFile(dir / "partial", "x");
        ::kill(::getpid(), SIGINT);
        ::usleep(200000);
        std::exit(7);  // as a fatal error ends the program
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_TRUE(folderEntries(dir.path()).empty());
}

}  // namespace
