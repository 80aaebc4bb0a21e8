// The Temporary Script Name as a settings file may hold it (one written by
// hand, or by an older version that took any text): an optimizer run writes
// and deletes its script only inside corvdesk's private temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

// Every file under folder (relative path -> its size and a hash of its
// content), the folders aside left out.
std::map<std::string, std::string> filesUnder(const fs::path& folder, const std::vector<fs::path>& aside) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (std::find(aside.begin(), aside.end(), it->path()) != aside.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    const std::string content = readFile(it->path());
    files[fs::relative(it->path(), folder).string()] =
        std::to_string(content.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(content));
  }
  return files;
}

TEST_F(DeskRunTest, AnOptimizerRunKeepsItsScriptInsideThePrivateFolderWhateverTheSettingsFileNames) {
  if (!fs::exists("/usr/bin/cpfind")) GTEST_SKIP() << "needs cpfind";
  const auto photos = photograph(dir / "photos", {0, 30});
  // The private folder is <temporary folder>/qrvdesk_<pid>_<random>/: two
  // steps up and into x is the user's own folder beside the temporary one.
  const fs::path notes = dir / "x" / "notes.txt";
  fs::create_directories(notes.parent_path());
  struct Spelling {
    const char* what;
    std::string ini;
    bool refused;
  };
  const Spelling table[] = {
      {"as a settings file is written", "[General]\r\nTempScriptName=../../x/notes.txt\r\n", true},
      {"edited by hand", "; my settings\n[general]\n  tempscriptname = \"../../x/notes.txt\"  \n", true},
      {"with Windows separators", "[General]\r\nTempScriptName=..\\..\\x\\notes.txt\r\n", true},
      {"the parent folder", "[General]\r\nTempScriptName=..\r\n", true},
      {"a file name alone", "[General]\r\nTempScriptName=my script.txt\r\n", false},
  };
  for (const Spelling& row : table) {
    SCOPED_TRACE(row.what);
    writeFile(notes, "the user's notes\n");
    fs::remove_all(dir / "config");
    fs::create_directories(dir / "config" / "Corvanta");
    writeFile(dir / "config" / "Corvanta" / "corvdesk.ini", row.ini);
    // What the run may change: its project and its outputs beside the
    // photographs, its settings, its state and its private folder.
    const std::vector<fs::path> aside = {dir / "photos", dir / "config", dir / "state", dir / "tmp", dir / "runtime"};
    const auto before = filesUnder(dir, aside);

    const auto r = desk({"/nodisplay", "/autoalign", photos.front(), "-", photos.back()});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(filesUnder(dir, aside), before) << "a file outside the private folder was written or deleted\n" << r.out;
    EXPECT_EQ(fs::exists(notes) ? readFile(notes) : "(deleted)", "the user's notes\n");
    EXPECT_TRUE(listing(dir / "tmp").empty()) << ::testing::PrintToString(listing(dir / "tmp"));
    if (row.refused) {
      EXPECT_NE(r.exitCode, 0) << r.out;
      EXPECT_TRUE(contains(r.out, "Temporary Script Name") && contains(r.out, "TempScriptName")) << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
  }
}

}  // namespace
}  // namespace corv::desk::test
