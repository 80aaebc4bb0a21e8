/*
 * Checks moving files to the trash on a real filesystem: the names and info records it leaves,
 * what happens to links and failed moves, and which trash folder a volume gets. Tests that use the
 * home trash first point XDG_DATA_HOME into a temporary folder, then call moveToTrash and inspect
 * the returned paths on disk. The choice of a volume's folder is tested directly through
 * topDirTrashFolder on made-up top directories. The last test works in the real /dev/shm and so
 * has to clean up after itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "platform/trash.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;
using namespace corv::platform;
using corv::test::readFile;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// Points the home trash into a temporary folder for one test.
struct ScopedDataHome : corv::test::ScopedEnv {
  explicit ScopedDataHome(const fs::path& folder) : ScopedEnv("XDG_DATA_HOME", folder.c_str()) {}
};

// The per-user part of a volume's trash name: user 1000 gets ".Trash-1000" or ".Trash/1000".
std::string uid() { return std::to_string(getuid()); }

}  // namespace

TEST(Trash, PercentEncoding) {
  EXPECT_EQ(percentEncodePath("/home/a-b_c.d~e/F1.tif"), "/home/a-b_c.d~e/F1.tif");
  // Encoding goes byte by byte: ü is two bytes in UTF-8 and becomes %C3%BC, while slashes stay as
  // separators.
  EXPECT_EQ(percentEncodePath("/x/a b%\"'$&;#?=+ü"), "/x/a%20b%25%22%27%24%26%3B%23%3F%3D%2B%C3%BC");
}

TEST(Trash, HomeTrashRecordsPathAndDateAndKeepsNamesApart) {
  TempDir tmp;
  ScopedDataHome home(tmp / "data");
  EXPECT_EQ(homeTrashFolder(), (tmp / "data" / "Trash").string());
  fs::create_directories(tmp / "one");
  fs::create_directories(tmp / "two");
  writeFile(tmp / "one" / "shot 1.tif", "first");
  writeFile(tmp / "two" / "shot 1.tif", "second");

  // The order matters: the first file keeps its name, the second finds it taken and gets "_2"
  // before the extension.
  const auto a = moveToTrash((tmp / "one" / "shot 1.tif").string());
  const auto b = moveToTrash((tmp / "two" / "shot 1.tif").string());
  ASSERT_TRUE(a.ok()) << a.message;
  ASSERT_TRUE(b.ok()) << b.message;
  EXPECT_NE(a.trashedFile, b.trashedFile);
  EXPECT_EQ(fs::path(a.trashedFile).parent_path(), tmp / "data" / "Trash" / "files");
  EXPECT_EQ(fs::path(a.trashedFile).filename(), "shot 1.tif");
  EXPECT_EQ(fs::path(b.trashedFile).filename(), "shot 1_2.tif");
  EXPECT_EQ(readFile(a.trashedFile), "first");
  EXPECT_EQ(readFile(b.trashedFile), "second");
  EXPECT_FALSE(fs::exists(tmp / "one" / "shot 1.tif"));
  EXPECT_EQ(fs::path(b.infoFile).filename(), "shot 1_2.tif.trashinfo");
  // The date is checked for its form only, as its value is the moment of the move.
  const std::regex info("\\[Trash Info\\]\nPath=" + percentEncodePath((tmp / "two").string()) +
                        "/shot%201\\.tif\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  EXPECT_TRUE(std::regex_match(readFile(b.infoFile), info)) << readFile(b.infoFile);
  struct stat st {};
  ASSERT_EQ(stat((tmp / "data" / "Trash").c_str(), &st), 0);
  // The test never creates this folder, so the mode is the one the trash code gave it: closed to
  // other users.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Trash, LinksAreTrashedNotTheirTargets) {
  TempDir tmp;
  ScopedDataHome home(tmp / "data");
  writeFile(tmp / "target.tif", "keep");
  fs::create_symlink(tmp / "target.tif", tmp / "link.tif");
  const auto r = moveToTrash((tmp / "link.tif").string());
  ASSERT_TRUE(r.ok()) << r.message;
  // is_symlink looks at the entry itself, so this fails if the target's content was moved or
  // copied instead.
  EXPECT_TRUE(fs::is_symlink(r.trashedFile));
  EXPECT_EQ(readFile(tmp / "target.tif"), "keep");
}

TEST(Trash, FailuresLeaveTheFileInPlace) {
  TempDir tmp;
  writeFile(tmp / "blocker", "a file where the data folder should be");
  writeFile(tmp / "precious.tif", "data");
  {
    // A regular file stands where the data folder should be, so no Trash folder can be made below
    // it. The block ends this setting before the next one begins.
    ScopedDataHome home(tmp / "blocker");
    const auto r = moveToTrash((tmp / "precious.tif").string());
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.message.empty());
  }
  EXPECT_EQ(readFile(tmp / "precious.tif"), "data");
  // With a usable data folder, ENOENT can only come from the missing source or its missing parent.
  ScopedDataHome home(tmp / "data");
  EXPECT_EQ(moveToTrash((tmp / "missing.tif").string()).error, ENOENT);
  EXPECT_EQ(moveToTrash((tmp / "nofolder" / "x.tif").string()).error, ENOENT);
}

TEST(Trash, TopDirectoryTrashChoice) {
  struct Case {
    const char* name;
    bool makeShared;
    mode_t sharedMode;
    bool sharedIsLink;
    bool ownIsLink;
    const char* expected;  // relative to the top directory, empty: refused
  };
  const Case cases[] = {
      {"sticky shared", true, 01777, false, false, ".Trash/UID"},
      {"shared without sticky bit", true, 0777, false, false, ".Trash-UID"},
      {"shared is a link", true, 01777, true, false, ".Trash-UID"},
      {"none", false, 0, false, false, ".Trash-UID"},
      {"own is a planted link", false, 0, false, true, ""},
  };
  for (const auto& c : cases) {
    TempDir top;
    fs::create_directories(top / "elsewhere");
    if (c.makeShared) {
      // The linked case keeps mode 01777 on the real folder, so being a link is the only reason
      // left to pass it over.
      const fs::path real = c.sharedIsLink ? top / "elsewhere" / "real" : top / ".Trash";
      fs::create_directories(real);
      // Set explicitly because the umask may strip bits at creation.
      chmod(real.c_str(), c.sharedMode);
      if (c.sharedIsLink) fs::create_directory_symlink(real, top / ".Trash");
    }
    if (c.ownIsLink) fs::create_directory_symlink(top / "elsewhere", top / (".Trash-" + uid()));
    std::string why;
    const auto folder = topDirTrashFolder(top.path().string(), &why);
    std::string expected = c.expected;
    // For user 1000, ".Trash/UID" becomes ".Trash/1000"; the empty expectation has no UID and
    // stays empty.
    if (auto p = expected.find("UID"); p != std::string::npos) expected.replace(p, 3, uid());
    if (expected.empty()) {
      EXPECT_FALSE(folder.has_value()) << c.name;
      EXPECT_FALSE(why.empty()) << c.name;
      // A refusal must also leave nothing behind the link.
      EXPECT_TRUE(fs::is_empty(top / "elsewhere")) << c.name;
    } else {
      ASSERT_TRUE(folder.has_value()) << c.name << ": " << why;
      EXPECT_EQ(*folder, (top / expected).string()) << c.name;
      EXPECT_TRUE(fs::is_directory(top / expected / "files")) << c.name;
      EXPECT_TRUE(fs::is_directory(top / expected / "info")) << c.name;
    }
  }
}

// A file on another filesystem goes to that filesystem's own trash, with a
// path relative to its top directory. /dev/shm serves as the other filesystem.
TEST(Trash, OtherFilesystemUsesItsTopDirectory) {
  TempDir tmp;
  ScopedDataHome home(tmp / "data");
  struct stat shm {}, mine {};
  if (stat("/dev/shm", &shm) != 0 || stat(tmp.path().c_str(), &mine) != 0 || shm.st_dev == mine.st_dev ||
      access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable filesystem at /dev/shm";
  // Noted before the move, which may create the folder; a trash that was already there must
  // survive the cleanup.
  const bool hadTrash = fs::exists("/dev/shm/.Trash-" + uid());
  // The process id keeps concurrent runs apart; the space and ü make the recorded path need
  // encoding.
  const fs::path file = "/dev/shm/corv-trash-test-" + std::to_string(getpid()) + " ü.tif";
  writeFile(file, "volume");
  const auto r = moveToTrash(file.string());
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(fs::path(r.trashedFile).parent_path().parent_path(), fs::path("/dev/shm/.Trash-" + uid()));
  EXPECT_EQ(readFile(r.trashedFile), "volume");
  // The file lies directly in the top directory, so its relative path is the bare name. The
  // newlines on both sides rule out an absolute path.
  EXPECT_NE(readFile(r.infoFile).find("\nPath=" + percentEncodePath(file.filename().string()) + "\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(file));
  fs::remove(r.trashedFile);
  fs::remove(r.infoFile);
  if (!hadTrash) fs::remove_all("/dev/shm/.Trash-" + uid());
}
