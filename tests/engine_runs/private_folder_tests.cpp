// corvdesk's private temporary folder: where the files with fixed names live.
#include <sys/stat.h>
#include <unistd.h>

#include "desk/metadata/metadatasettings.h"
#include "desk/project/scripttext.h"
#include "tests/engine_runs/engine_fixture.h"

namespace corv::desk::test {
namespace {

class PrivateFolderTest : public EngineTest {};

TEST_F(PrivateFolderTest, MadeOnceInsideTheTemporaryFolderForTheUserAloneAndRemovedAtTheEnd) {
  std::string folder;
  {
    // A second owner on the same settings object, in a scope of its own: the closing brace ends
    // the owner, and only after that can the check for the removed folder run.
    DeskApp other;
    other.settings = app_.settings;
    folder = other.privateTemporaryFolder();
    ASSERT_EQ(folder.back(), '/');
    // The path ends in a slash, so the first parent_path() only strips that slash and the second
    // one climbs: tmp/x/ gives tmp/x, then tmp.
    EXPECT_EQ(fs::path(folder).parent_path().parent_path(), root / "tmp");
    EXPECT_EQ(fs::path(folder).parent_path().filename().string().rfind("qrvdesk_", 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(other.privateTemporaryFolder(), folder) << "one folder for the owner's life";
    // Two corvdesk processes (owners) never share it.
    EXPECT_NE(app_.privateTemporaryFolder(), folder);
    // Leaves a file inside, so that removing the folder has to take its content along; a plain
    // rmdir fails on a folder that is not empty.
    writeFile(fs::path(folder) / "PanoTools_Script.txt", "left over");
  }
  EXPECT_FALSE(fs::exists(folder)) << "removed with its content when the owner ends";
}

TEST_F(PrivateFolderTest, FollowsTheSettingAndComesBackWhenDeleted) {
  const std::string first = app_.privateTemporaryFolder();
  // Deleted behind the owner's back: a remembered path is not enough, the next call has to make
  // the folder exist again.
  fs::remove_all(first);
  const std::string second = app_.privateTemporaryFolder();
  EXPECT_TRUE(fs::is_directory(second));

  fs::create_directories(root / "elsewhere");
  s().temporaryDirectory = (root / "elsewhere").string() + "/";
  const std::string third = app_.privateTemporaryFolder();
  EXPECT_EQ(fs::path(third).parent_path().parent_path(), root / "elsewhere");
  EXPECT_TRUE(fs::is_directory(second)) << "the earlier one stays until the end: a viewer may still show its files";
}

TEST_F(PrivateFolderTest, AMissingOrUnwritableTemporaryFolderRaisesError75WithTheFolder) {
  writeFile(root / "plainfile", "x");
  std::vector<std::string> unusable = {path("missing/deeper"), path("plainfile")};
  // Root passes permission checks, so a read-only folder would still take files there and the case
  // would not raise the error.
  if (::geteuid() != 0) {
    fs::create_directories(root / "readonly");
    fs::permissions(root / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    unusable.push_back(path("readonly"));
  } else {
    unusable.push_back("/sys");  // not writable, even for root
  }
  for (const std::string& folder : unusable) {
    s().temporaryDirectory = folder;
    // Caught by hand because number and description are both checked; reaching ADD_FAILURE means
    // that nothing was thrown for this folder.
    try {
      app_.privateTemporaryFolder();
      ADD_FAILURE() << folder;
    } catch (const VbError& e) {
      EXPECT_EQ(e.number(), 75) << folder;
      EXPECT_NE(e.description().find("The temporary folder " + folder + " cannot be used: "), std::string::npos)
          << e.description();
    }
  }
}

TEST_F(PrivateFolderTest, FixedNamesLiveThere) {
  const std::string folder = app_.privateTemporaryFolder();
  EXPECT_EQ(getTemporaryScriptName(), folder + "PanoTools_Script.txt");
  EXPECT_EQ(project().getOptimizerTemporaryScriptName(), folder + "PanoTools_Script.txt");
  EXPECT_EQ(currentConversionSettings().temporaryDirectory, folder) << "the converted picture QRV_TempImage.bmp";
}

}  // namespace
}  // namespace corv::desk::test
