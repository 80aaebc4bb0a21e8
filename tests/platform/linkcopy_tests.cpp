// Names as they stand (lstat) and a link replaced by a copy of what it leads
// to: the link goes, the file behind it stays untouched, no temporary file is
// left, and anything but a link to a regular file is left as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/atomicfile.h"

namespace {

namespace fs = std::filesystem;
using namespace corv::platform;

// Binary mode keeps "\r\n" as it was written, so the tests compare exact bytes. The stream follows
// a link, and a file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Opening follows a link and truncates what it leads to. The temporary stream is closed at the end
// of the statement, so the text can be read back on the next line.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The process id and the test name go into the folder's name, so tests running at the same time do
// not share one.
class LinkCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corv_linkcopy_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // The names in the folder besides those given.
  int othersThan(std::initializer_list<std::string> names) const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      // A link is listed under its own name, and a given name that is absent does not matter: only
      // surplus entries count.
      if (std::find(names.begin(), names.end(), name) == names.end()) ++n;
    }
    return n;
  }
  fs::path folder_;
};

enum class Thing { Nothing, File, LinkToFile, DanglingLink, LinkToFolder, Folder };

// The first three flags judge the name itself, the last one what it leads to: a dangling link is
// something and a link, yet does not exist.
struct NameCase {
  const char* what;
  Thing thing;
  bool something, nothing, link, exists;
};

// The name must still be free, since creating a link over an existing entry throws. Targets go
// into the folder under fixed names.
void make(const fs::path& name, const fs::path& folder, Thing thing) {
  switch (thing) {
    case Thing::Nothing: break;
    case Thing::File: write(name, "x"); break;
    case Thing::LinkToFile:
      write(folder / "target.pts", "x");
      fs::create_symlink(folder / "target.pts", name);
      break;
    // Creating a link does not check its target, so this one can lead nowhere.
    case Thing::DanglingLink: fs::create_symlink(folder / "nowhere.pts", name); break;
    case Thing::LinkToFolder:
      fs::create_directories(folder / "sub");
      fs::create_symlink(folder / "sub", name);
      break;
    case Thing::Folder: fs::create_directories(name); break;
  }
}

TEST_F(LinkCopyTest, NamesAreJudgedAsTheyStandNotWhereTheyLead) {
  const NameCase cases[] = {
      {"nothing", Thing::Nothing, false, true, false, false},
      {"a file", Thing::File, true, false, false, true},
      {"a link to a file", Thing::LinkToFile, true, false, true, true},
      {"a dangling link", Thing::DanglingLink, true, false, true, false},
      {"a folder", Thing::Folder, true, false, false, true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is not cleared between cases, so each gets a name from its enum value: n_0 for
    // nothing, n_5 for a folder.
    const fs::path name = folder_ / (std::string("n_") + std::to_string(static_cast<int>(c.thing)));
    make(name, folder_, c.thing);
    EXPECT_EQ(somethingAt(name.string()), c.something);
    EXPECT_EQ(nothingAt(name.string()), c.nothing);
    EXPECT_EQ(isSymbolicLink(name.string()), c.link);
    EXPECT_EQ(existsFollowingLinks(name.string()), c.exists);
  }
  EXPECT_FALSE(somethingAt(""));
  EXPECT_FALSE(existsFollowingLinks(""));
}

TEST_F(LinkCopyTest, ALinkToAFileIsReplacedByACopyAndTheFileBehindItStays) {
  const fs::path target = folder_ / "target.pts", name = folder_ / "project.pts";
  write(target, "# project\r\np w100 h50\r\n");
  fs::create_symlink(target, name);
  ASSERT_EQ(replaceLinkWithCopy(name.string()), 0);
  EXPECT_FALSE(fs::is_symlink(name));
  EXPECT_EQ(readAll(name), "# project\r\np w100 h50\r\n");
  // A write to the name now reaches the copy only.
  write(name, "changed");
  // Had the link survived, the write would have gone through it and the target would read
  // "changed".
  EXPECT_EQ(readAll(target), "# project\r\np w100 h50\r\n");
  EXPECT_EQ(othersThan({"target.pts", "project.pts"}), 0);
}

TEST_F(LinkCopyTest, AnythingButALinkToARegularFileIsLeftAsItIs) {
  struct Case {
    const char* what;
    Thing thing;
    bool fails;  // a link that cannot be copied reports an error
  };
  const Case cases[] = {
      {"nothing", Thing::Nothing, false},
      {"a file", Thing::File, false},
      {"a dangling link", Thing::DanglingLink, true},
      {"a link to a folder", Thing::LinkToFolder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the name project.pts, so the previous one has to go first.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path name = folder_ / "project.pts";
    make(name, folder_, c.thing);
    const bool wasLink = fs::is_symlink(name);
    const int error = replaceLinkWithCopy(name.string());
    EXPECT_EQ(error != 0, c.fails) << std::strerror(error);
    EXPECT_EQ(fs::is_symlink(name), wasLink);
    if (c.thing == Thing::File) {
      EXPECT_EQ(readAll(name), "x");
    }
    // These are all the names make can create here, so anything further comes from the call under
    // test.
    EXPECT_EQ(othersThan({"project.pts", "target.pts", "sub"}), 0) << "a temporary file was left";
  }
}

}  // namespace
