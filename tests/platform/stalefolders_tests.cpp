// Folders of ended processes: only a private folder of this user's, named by
// the stem and the id of a process that has ended, and that nothing running
// works in or holds open, counts; a run still going on in it, a live
// process's, a link, a folder others may enter or another name never does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/stalefolders.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended (a child, reaped).
int endedPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::vector<std::string> names(const std::vector<corv::platform::EndedFolder>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(fs::path(f.path).filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StaleFolders, OnlyPrivateFoldersOfEndedProcessesThatNothingUsesAreFound) {
  corv::test::TempDir temp;
  const fs::path parent = temp.path();
  const int gone = endedPid();
  const std::string goneStem = corv::platform::processFolderStem("qrvdesk_", gone);
  // The mark a folder holds: the program's own naming the folder's process,
  // none (the user made the folder), or one that proves nothing.
  enum class Mark { own, none, otherProcess, otherProgram, link, folder, empty, restored, startedLater };
  const struct {
    std::string name;
    bool found;
    const char* what;
    Mark mark = Mark::own;
  } cases[] = {
      {goneStem + "Ab3xYz", true, "the folder of a process that has ended"},
      {goneStem + "Ab3xY", false, "five characters after the id"},
      {"qrvdesk_0" + std::to_string(gone) + "_Ab3xYz", false, "an id with a leading zero"},
      {"meldara_" + std::to_string(gone) + "_Ab3xYz", false, "another program's stem"},
      {corv::platform::processFolderStem("qrvdesk_", ::getpid()) + "Ab3xYz", false, "this process's own"},
      {corv::platform::processFolderStem("qrvdesk_", ::getppid()) + "Ab3xYz", false, "a process that runs"},
      {goneStem + "Open12", false, "a file in it held open"},
      {goneStem + "InUse1", false, "a running process works in it"},
      {goneStem + "Shared", false, "others may enter it"},
      {goneStem + "Linked", false, "a link to a folder"},
      {goneStem + "User01", false, "no mark: the user made it", Mark::none},
      {goneStem + "User02", false, "a mark naming another process", Mark::otherProcess},
      {goneStem + "User03", false, "a mark of another program", Mark::otherProgram},
      {goneStem + "User04", false, "the mark is a link to a proper mark", Mark::link},
      {goneStem + "User05", false, "the mark is a folder", Mark::folder},
      {goneStem + "User06", false, "an empty mark", Mark::empty},
      {goneStem + "User07", false, "a mark restored from a backup with its old time", Mark::restored},
      {goneStem + "User08", false, "a mark naming a start after it was written", Mark::startedLater},
  };
  for (const auto& c : cases) {
    if (c.name == goneStem + "Linked") {
      fs::create_directories(parent / "elsewhere");
      corv::test::writeFile(parent / "elsewhere" / corv::platform::kFolderMarkName,
                            corv::platform::folderMarkText("qrvdesk_", gone, 0));
      fs::create_directory_symlink(parent / "elsewhere", parent / c.name);
      continue;
    }
    ASSERT_EQ(::mkdir((parent / c.name).c_str(), c.name == goneStem + "Shared" ? 0755 : 0700), 0) << c.name;
    ::chmod((parent / c.name).c_str(), c.name == goneStem + "Shared" ? 0755 : 0700);
    corv::test::writeFile(parent / c.name / "PanoTools_Script.txt", "x");
    const fs::path mark = parent / c.name / corv::platform::kFolderMarkName;
    const std::string stem = c.name.substr(0, c.name.find('_') + 1);
    const int pid = std::stoi(c.name.substr(stem.size()));
    switch (c.mark) {
      case Mark::own: corv::test::writeFile(mark, corv::platform::folderMarkText(stem, pid, 4711)); break;
      case Mark::none: break;
      case Mark::otherProcess: corv::test::writeFile(mark, corv::platform::folderMarkText(stem, pid + 1, 4711)); break;
      case Mark::otherProgram:
        corv::test::writeFile(mark, corv::platform::folderMarkText("meldara_", pid, 4711));
        break;
      case Mark::link:
        corv::test::writeFile(parent / "proper-mark", corv::platform::folderMarkText(stem, pid, 4711));
        fs::create_symlink(parent / "proper-mark", mark);
        break;
      case Mark::folder: fs::create_directory(mark); break;
      case Mark::empty: corv::test::writeFile(mark, ""); break;
      case Mark::restored: {
        // As a backup tool restores it: the text and the time it was written
        // with a day ago (the inode's change time is now).
        corv::test::writeFile(mark, corv::platform::folderMarkText(stem, pid, 4711));
        const struct timespec times[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, mark.c_str(), times, 0), 0);
        break;
      }
      case Mark::startedLater:
        corv::test::writeFile(mark, corv::platform::folderMarkText(stem, pid, 1LL << 50));
        break;
    }
  }
  // A process that goes on in a folder of a gone one.
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    if (::chdir((parent / (goneStem + "InUse1")).c_str()) != 0) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  const int held = ::open((parent / (goneStem + "Open12") / "PanoTools_Script.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The sleeper has entered its folder.
  for (int i = 0; i < 500; ++i) {
    if (fs::read_symlink("/proc/" + std::to_string(sleeper) + "/cwd") == fs::canonical(parent / (goneStem + "InUse1")))
      break;
    ::usleep(10000);
  }

  const auto found = names(corv::platform::foldersOfEndedProcesses(parent.string(), "qrvdesk_"));
  for (const auto& c : cases)
    EXPECT_EQ(std::count(found.begin(), found.end(), c.name), c.found ? 1 : 0) << c.what << ": " << c.name;

  // Once the sleeper has ended and the file is closed, both count too; the
  // folder found goes whole, and the link goes without its target.
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  ::close(held);
  const auto later = names(corv::platform::foldersOfEndedProcesses(parent.string() + "/", "qrvdesk_"));
  EXPECT_EQ(later, (std::vector<std::string>{goneStem + "Ab3xYz", goneStem + "InUse1", goneStem + "Open12"}));
  EXPECT_TRUE(corv::platform::removeFolderTree((parent / (goneStem + "Ab3xYz")).string()));
  EXPECT_FALSE(fs::exists(parent / (goneStem + "Ab3xYz")));
}

// A folder a program marks as it makes it is found once its process has
// ended, for either program's stem; the mark names this process.
TEST(StaleFolders, AMarkedFolderIsFoundOnceItsProcessHasEnded) {
  for (const std::string stem : {"qrvdesk_", "meldara_"}) {
    SCOPED_TRACE(stem);
    corv::test::TempDir temp;
    int fromChild[2];
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char name[4096];
      const std::string pattern = temp.path().string() + "/" + corv::platform::processFolderStem(stem, ::getpid()) + "XXXXXX";
      std::snprintf(name, sizeof name, "%s", pattern.c_str());
      const bool ok = ::mkdtemp(name) && corv::platform::markFolder(name, stem);
      if (::write(fromChild[1], ok ? "y" : "n", 1) != 1) ::_exit(1);
      ::_exit(0);
    }
    ::close(fromChild[1]);
    char answer = 0;
    ASSERT_EQ(::read(fromChild[0], &answer, 1), 1);
    ::close(fromChild[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(answer, 'y');
    const auto found = corv::platform::foldersOfEndedProcesses(temp.path().string(), stem);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().pid, child);
    const std::string mark = corv::test::readFile(fs::path(found.front().path) / corv::platform::kFolderMarkName);
    EXPECT_EQ(mark.rfind(stem + " " + std::to_string(child) + " ", 0), 0u) << mark;
  }
}

// A folder found goes whole, the program's mark last: a removal cut short
// leaves a folder that is still marked, and the next run clears the rest.
TEST(StaleFolders, TheMarkGoesLastWhenAFolderIsRemoved) {
  corv::test::TempDir temp;
  const fs::path folder = temp / (corv::platform::processFolderStem("qrvdesk_", endedPid()) + "Ab3xYz");
  fs::create_directories(folder / "zz" / "deeper");
  for (const char* name : {"a.txt", "zz/b.txt", "zz/deeper/c.txt", "~last.txt"})
    corv::test::writeFile(folder / name, "x");
  corv::test::writeFile(folder / corv::platform::kFolderMarkName, "qrvdesk_ 1 1\n");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_DELETE), 0);
  EXPECT_TRUE(corv::platform::removeFolderTree(folder.string()));
  EXPECT_FALSE(fs::exists(folder));
  std::vector<std::string> gone;  // in the order they went
  alignas(struct inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(at);
      if (event->len > 0) gone.emplace_back(event->name);
      at += sizeof(struct inotify_event) + event->len;
    }
  ::close(watch);
  ASSERT_EQ(gone.size(), 4u) << ::testing::PrintToString(gone);
  EXPECT_EQ(gone.back(), corv::platform::kFolderMarkName) << ::testing::PrintToString(gone);
}

// The programs that hold a file open are found, this process never.
TEST(StaleFolders, ProcessesHoldingAFileAreFound) {
  corv::test::TempDir temp;
  const fs::path file = temp.path() / "trip0001.claim";
  corv::test::writeFile(file, "claim");
  const int fd = ::open(file.c_str(), O_RDONLY);  // inherited by the child
  ASSERT_GE(fd, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ::close(fd);
  EXPECT_EQ(corv::platform::processesHoldingFile(file.string()), std::vector<int>{child});
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(corv::platform::processesHoldingFile(file.string()).empty());
}

}  // namespace
