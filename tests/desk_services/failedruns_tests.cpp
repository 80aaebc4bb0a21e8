// The files of a run that ended with its log file, kept where they last: under
// $XDG_STATE_HOME (else ~/.local/state), private to the user, the newest runs
// only; also when the private folder they were written to goes with its owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "platform/stalefolders.h"
#include "desk_fixture.h"

using namespace corv::desk;
using corv::desk::test::DeskTest;
using corv::desk::test::ScopedEnv;
using corv::test::readFile;
using corv::test::writeFile;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The kept run folders, sorted.
std::vector<std::string> keptRuns(const fs::path& root) {
  std::vector<std::string> names;
  if (fs::exists(root))
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FailedRunsTest : public DeskTest {
 protected:
  FailedRunsTest() : state_("XDG_STATE_HOME", (temp / "state").c_str()) { fs::create_directories(run); }

  // A run's files as the batch scripter names them; the log only when failed.
  std::string makeRun(const std::string& name, bool failed) {
    const std::string stem = (run / ("qrv_20240601_120000_" + std::string("%s") + "_" + name)).string();
    auto file = [&](const char* tag, const char* ext) {
      std::string path = stem;
      path.replace(path.find("%s"), 2, tag);
      return path + ext;
    };
    const std::string log = file("logfile", ".txt");
    const std::vector<std::string> files = {file("batch", ".bat"), log, file("stitchcmd", ".txt"),
                                            file("0001ptscript", ".txt"), file("blendcmd", ".txt")};
    for (const std::string& f : files)
      if (f != log && f.find("blendcmd") == std::string::npos) writeFile(f, "of " + name + "\r\n");
    if (failed) writeFile(log, "At least one input file to be used for stitching cannot be found\r\n");
    recordRunFiles(log, files);
    return log;
  }

  ScopedEnv state_;
  const fs::path run = temp / "private";
  const fs::path root = temp / "state" / "Corvanta" / "failed-runs";
};

TEST_F(FailedRunsTest, AFailedRunsFilesMoveToAPrivateFolderThatLasts) {
  EXPECT_EQ(failedRunsFolder(), root.string());
  const std::string log = makeRun("pano", true);

  const std::string kept = keepFailedRun(log);
  ASSERT_FALSE(kept.empty());
  const fs::path folder = fs::path(kept).parent_path();
  EXPECT_EQ(folder.parent_path(), root);
  EXPECT_EQ(keptRunFolder(kept), folder.string());
  EXPECT_EQ(fs::path(kept).filename(), fs::path(log).filename());
  EXPECT_EQ(readFile(kept), "At least one input file to be used for stitching cannot be found\r\n");
  // The batch file, the command file and the script went with it; the command
  // file never written is not made up; nothing is left behind.
  for (const char* tag : {"batch", "stitchcmd", "0001ptscript"}) {
    std::string name = fs::path(log).filename().string();
    name.replace(name.find("logfile"), 7, tag);
    if (std::string(tag) == "batch") name.replace(name.size() - 4, 4, ".bat");
    EXPECT_EQ(readFile(folder / name), "of pano\r\n") << name;
    EXPECT_EQ(modeOf(folder / name), 0600u) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 4);
  EXPECT_TRUE(fs::is_empty(run));
  // Only the user reads them, up to the state folder itself.
  for (const fs::path& f : {folder, root, root.parent_path(), temp / "state"}) EXPECT_EQ(modeOf(f), 0700u) << f;

  // Asked again (the queue after the window): the same answer, nothing more made.
  EXPECT_EQ(keepFailedRun(log), kept);
  EXPECT_EQ(keptRuns(root).size(), 1u);

  // A run that succeeded left no log file: nothing is kept.
  EXPECT_EQ(keepFailedRun(makeRun("good", false)), "");
  EXPECT_EQ(keepFailedRun(""), "");
  EXPECT_EQ(keptRuns(root).size(), 1u);

  // A log file of which nothing was recorded goes alone.
  const fs::path lone = run / "lone log.txt";
  writeFile(lone, "failed\r\n");
  const std::string loneKept = keepFailedRun(lone.string());
  EXPECT_EQ(readFile(loneKept), "failed\r\n");
  EXPECT_FALSE(fs::exists(lone));
}

TEST_F(FailedRunsTest, FilesAreCopiedToAStateFolderOnAnotherFileSystem) {
  // The temporary folder is often in memory and the home folder on a disk.
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(temp.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "needs /dev/shm on another file system";
  std::string other = "/dev/shm/corvstate-XXXXXX";
  ASSERT_NE(::mkdtemp(other.data()), nullptr);
  {
    ScopedEnv elsewhere("XDG_STATE_HOME", other.c_str());
    const std::string log = makeRun("pano", true);
    const std::string kept = keepFailedRun(log);
    EXPECT_EQ(kept.rfind(other + "/Corvanta/failed-runs/", 0), 0u) << kept;
    EXPECT_EQ(readFile(kept), "At least one input file to be used for stitching cannot be found\r\n");
    EXPECT_EQ(modeOf(kept), 0600u);
    EXPECT_EQ(modeOf(fs::path(kept).parent_path()), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(kept).parent_path()), fs::directory_iterator{}), 4);
    EXPECT_TRUE(fs::is_empty(run));
  }
  fs::remove_all(other);
}

// The newest runs stay, older ones go: only folders the program marked as
// kept runs count, and in them only the files it put there go. A folder of
// the user's named like a kept run, and whatever the user put into a kept
// run's folder (a note, a link, a folder), stay with what holds them.
TEST_F(FailedRunsTest, OnlyTheNewestRunsAreKept) {
  // Twelve older runs kept by the program (dated earlier), and what the user
  // keeps there besides.
  // (Made where they are not yet too many to keep, ten at most in one place.)
  fs::create_directories(root);
  for (int k = 0; k < 12; ++k) {
    ScopedEnv elsewhere("XDG_STATE_HOME", (temp / ("earlier" + std::to_string(k / 10))).c_str());
    const fs::path made = fs::path(keepFailedRun(makeRun("old" + std::to_string(k), true))).parent_path();
    ASSERT_FALSE(made.empty());
    fs::rename(made, root / ("2020010" + std::to_string(k / 10) + "_0000" + std::to_string(10 + k) + "_abcdef"));
  }
  const fs::path oldest = root / "20200100_000010_abcdef";
  writeFile(oldest / "notes.txt", "the user's notes on this run");
  fs::create_symlink(root / "readme.txt", root / "20200100_000011_abcdef" / "readme link");
  fs::create_directories(root / "20200100_000012_abcdef" / "my folder");
  const fs::path users = root / "20200100_000001_user01";  // named like a run, the oldest of all
  fs::create_directories(users);
  writeFile(users / "log.txt", "the user's\r\n");
  fs::create_directories(root / "notes");
  writeFile(root / "readme.txt", "mine\r\n");

  ::testing::internal::CaptureStderr();
  const std::string kept = keepFailedRun(makeRun("pano", true));
  const std::string said = ::testing::internal::GetCapturedStderr();
  const auto runs = keptRuns(root);
  EXPECT_TRUE(std::find(runs.begin(), runs.end(), fs::path(kept).parent_path().filename().string()) != runs.end());
  // The three oldest runs went, but for what the user had put into them;
  // the newer old ones stay.
  EXPECT_EQ(readFile(oldest / "notes.txt"), "the user's notes on this run");
  EXPECT_EQ(std::distance(fs::directory_iterator(oldest), fs::directory_iterator{}), 1);
  EXPECT_EQ(fs::read_symlink(root / "20200100_000011_abcdef" / "readme link"), root / "readme.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "20200100_000011_abcdef"), fs::directory_iterator{}), 1);
  EXPECT_TRUE(fs::is_directory(root / "20200100_000012_abcdef" / "my folder"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "20200100_000012_abcdef"), fs::directory_iterator{}), 1);
  for (const char* name : {"notes.txt", "readme link", "my folder"})
    EXPECT_NE(said.find(std::string(name) + " is not a file of a run the program kept: it stays where it is"),
              std::string::npos)
        << said;
  EXPECT_TRUE(std::find(runs.begin(), runs.end(), "20200101_000021_abcdef") != runs.end());
  EXPECT_TRUE(fs::exists(root / "20200100_000013_abcdef" / "qrv_20240601_120000_logfile_old3.txt"));
  // The user's own things beside the runs stay.
  EXPECT_EQ(readFile(users / "log.txt"), "the user's\r\n");
  EXPECT_TRUE(fs::exists(root / "notes"));
  EXPECT_EQ(readFile(root / "readme.txt"), "mine\r\n");
  // Those pruned runs are no kept runs any more: the next run prunes the next oldest.
  keepFailedRun(makeRun("next", true));
  EXPECT_FALSE(fs::exists(root / "20200100_000013_abcdef"));
  EXPECT_EQ(readFile(oldest / "notes.txt"), "the user's notes on this run");
  EXPECT_EQ(readFile(users / "log.txt"), "the user's\r\n");
}

// The private folder of a corvdesk that was killed goes with the next one's
// start; a folder of the same name that the user made (it has no mark of
// corvdesk's) stays with everything in it.
TEST_F(FailedRunsTest, OnlyThePrivateFoldersCorvdeskMarkedAsItsOwnAreCleared) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const fs::path killed = temp / (privateFolderStem(child) + "Kill01");
  const fs::path users = temp / (privateFolderStem(child) + "User01");
  for (const fs::path& folder : {killed, users}) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  writeFile(killed / corv::platform::kFolderMarkName, corv::platform::folderMarkText("qrvdesk_", child, 1));
  writeFile(killed / "PanoTools_Script.txt", "p f0\n");
  writeFile(users / "holiday.jpg", "the user's picture");

  DeskApp owner;
  ScopedDeskApp use(owner);
  ScopedEnv tmp("TMPDIR", temp.path().c_str());
  const std::string own = owner.privateTemporaryFolder();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_EQ(readFile(users / "holiday.jpg"), "the user's picture");
  // Its own folder carries the mark that names it.
  const std::string mark = readFile(own + corv::platform::kFolderMarkName);
  EXPECT_EQ(mark.rfind("qrvdesk_ " + std::to_string(::getpid()) + " ", 0), 0u) << mark;
}

TEST_F(FailedRunsTest, ARunStillInAPrivateFolderIsKeptWhenTheFolderGoes) {
  std::string privateFolder, failedLog, goodLog;
  {
    // Another owner, as the program's: its private folder goes with it.
    DeskApp owner;
    ScopedDeskApp use(owner);
    ScopedEnv tmp("TMPDIR", temp.path().c_str());
    privateFolder = owner.privateTemporaryFolder();
    failedLog = privateFolder + "qrv_20240601_120000_logfile_pano.txt";
    writeFile(failedLog, "Output from blending program cannot be found\r\n");
    writeFile(privateFolder + "qrv_20240601_120000_batch_pano.bat", "@echo off\r\n");
    recordRunFiles(failedLog, {privateFolder + "qrv_20240601_120000_batch_pano.bat", failedLog});
    goodLog = privateFolder + "qrv_20240601_120001_logfile_good.txt";
    recordRunFiles(goodLog, {goodLog});
  }
  EXPECT_FALSE(fs::exists(privateFolder));
  // A run elsewhere (a project execution script's own folder) stays where it is.
  const std::string elsewhere = makeRun("script", true);
  keepFailedRunsIn(privateFolder);
  EXPECT_TRUE(fs::exists(elsewhere));

  const auto runs = keptRuns(root);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(readFile(root / runs[0] / "qrv_20240601_120000_logfile_pano.txt"),
            "Output from blending program cannot be found\r\n");
  EXPECT_TRUE(fs::exists(root / runs[0] / "qrv_20240601_120000_batch_pano.bat"));
  EXPECT_EQ(keepFailedRun(failedLog), (root / runs[0] / "qrv_20240601_120000_logfile_pano.txt").string());
}

// The batch file adds its line to the claim file after every record its
// stages wrote, however many: it is read wherever it stands, as the take-over
// of the claim reads it.
TEST(FailedRunsClaim, ThePanoramaMadeIsReadAfterRecordsOfAnyLength) {
  corv::test::TempDir temp;
  const std::string claim = (temp / "pano.claim").string(), panorama = (temp / "pano.tif").string();
  std::string record = "made: 2049 1234567 98765432 1717243200123456789 " + (temp / "pano0000.tif").string() + "\n";
  for (const std::size_t records : {0, 100, 2000})
    for (const char* end : {"\n", "\r\n"}) {
      std::string text = "corvdesk (process 1) claim\nparts: 00aa11bb22cc\n";
      for (std::size_t k = 0; k < records; ++k) text += record;
      writeFile(claim, text);
      EXPECT_EQ(panoramaMadeUnder(claim), "") << records << " records, none made";
      writeFile(claim, text + kRunMadeMark + panorama + end);
      EXPECT_EQ(panoramaMadeUnder(claim), panorama) << records << " records (" << text.size() << " bytes)";
      EXPECT_EQ(panoramaMadeIn(text + kRunMadeMark + panorama + end), panorama) << records << " records";
    }
  fs::create_symlink(claim, temp / "link.claim");
  EXPECT_EQ(panoramaMadeUnder((temp / "link.claim").string()), "") << "a link is no claim file";
  EXPECT_EQ(panoramaMadeUnder(""), "");
}

TEST(FailedRunsFolder, TheStateFolderOfTheHomeWithoutAnAbsoluteSetting) {
  corv::test::TempDir temp;
  ScopedEnv home("HOME", (temp / "home").c_str());
  for (const char* state : {static_cast<const char*>(nullptr), "", "relative/state"}) {
    ScopedEnv xdg("XDG_STATE_HOME", state);
    EXPECT_EQ(failedRunsFolder(), (temp / "home" / ".local" / "state" / "Corvanta" / "failed-runs").string());
  }
  ScopedEnv xdg("XDG_STATE_HOME", (temp / "st/").c_str());
  EXPECT_EQ(failedRunsFolder(), (temp / "st" / "Corvanta" / "failed-runs").string());
}

}  // namespace
