// "Save Mask(s) from Image to File..." from the viewer's pop-up menu: the
// project's photographs and its project file are refused under any spelling
// before anything is asked or written; other names are saved as before.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

// Directory iteration has no fixed order, so the names are sorted to make two listings comparable.
// Subfolders are not entered; they count as one name each.
std::vector<std::string> folderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MaskSaveTest : public PageTest {
 protected:
  // Right-clicks viewer 1 beside any point and chooses "Save Mask(s) from
  // Image to File...", answering the save dialog with name.
  void saveMasksThroughTheMenu(ControlPointsPage& page, const std::string& name) {
    // The answer must be in place before the click, because the menu and the save dialog both run
    // inside it.
    dialogs->textAnswers = {name};
    // Replaces the real pop-up, which would wait for a user. A missing or disabled entry gives
    // nullptr, so nothing is chosen and no save dialog opens; the callers notice that from the
    // dialog counts or the file.
    page.runMenu = [](QMenu& menu, const QPoint&) -> QAction* {
      for (QAction* a : menu.findChildren<QAction*>())
        if (a->objectName() == "mnuPolygon_23" && a->isEnabled()) return a;
      return nullptr;
    };
    QTest::mouseClick(page.viewer(1)->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
  }

  bool asked(const std::string& part) const {
    for (const std::string& text : dialogs->texts("messageBox"))
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(MaskSaveTest, TheProjectsPhotographsAndItsFileAreRefusedUnderAnySpellingBeforeAnyQuestion) {
  const std::string a = addPicture("a.png", 400, 300);
  addPicture("b.png", 400, 300);
  auto mask = std::make_shared<cPolygon>();
  mask->addCoord(10, 10);
  mask->addCoord(100, 10);
  mask->addCoord(100, 100);
  project->fileDataForIndex(1)->addPolygon(mask);
  const fs::path projectFile = temp / "holiday.cvn";
  std::ofstream(projectFile, std::ios::binary) << "# Script file for corvweave\r\np w400 h300 v100\r\n";
  project->currentProjectName = projectFile.string();
  // The folder has to exist for names such as sub/../a.png to lead anywhere.
  fs::create_directory(temp / "sub");
  fs::create_symlink(a, temp / "sub" / "link.png");
  // A hard link shares neither name nor link target with a.png, so comparing path texts can't
  // reveal it; only the identity of the file itself can.
  fs::create_hard_link(a, temp / "second.png");
  fs::create_symlink(projectFile, temp / "project-link.txt");
  settings().autoScrollSet = 0;
  auto page = makePage(1000, 700);
  page->refreshControlPointsTab();

  struct Case {
    std::string name;      // as typed in the save dialog
    std::string says;      // the refusal names the input so
  };
  const std::string dir = temp.path().string();
  const Case cases[] = {
      {a, "is one of the photographs of this project. A mask file is never saved over a photograph"},
      {dir + "/./sub/../a.png", "is one of the photographs of this project (" + a + ")"},
      {dir + "//A.PNG", "is one of the photographs of this project (" + a + ")"},
      {dir + "/sub/link.png", "is one of the photographs of this project (" + a + ")"},
      {dir + "/second.png", "is one of the photographs of this project (" + a + ")"},
      {projectFile.string(), "is the project file. A mask file is never saved over the project file"},
      {dir + "/sub/../holiday.cvn", "is the project file (" + projectFile.string() + ")"},
      {dir + "/project-link.txt", "is the project file (" + projectFile.string() + ")"},
  };
  const std::string photograph = corv::test::readFile(a);
  const std::string projectText = corv::test::readFile(projectFile);
  // Taken after the links and the project file are made, so a later difference can only come from
  // a save.
  const std::vector<std::string> entries = folderEntries(temp.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the counts of exactly one below belong to this name alone.
    dialogs->calls.clear();
    dialogs->answers = {vb::Yes, vb::Yes};  // were anything asked, the answer would be Yes
    saveMasksThroughTheMenu(*page, c.name);
    EXPECT_EQ(dialogs->count("saveFile"), 1u);
    // This has to be an ASSERT, since the lines below read the first message box text.
    ASSERT_EQ(dialogs->count("messageBox"), 1u) << "a question was asked before the refusal";
    EXPECT_TRUE(asked("The mask file name " + c.name + " ")) << dialogs->texts("messageBox")[0];
    EXPECT_TRUE(asked(c.says)) << dialogs->texts("messageBox")[0];
    EXPECT_FALSE(asked("Overwrite?"));
    EXPECT_TRUE(corv::test::readFile(a) == photograph) << "the photograph was changed";
    EXPECT_EQ(corv::test::readFile(projectFile), projectText);
    // Where the disk tells upper from lower case, saving to A.PNG would leave a.png intact and add
    // a new file. The content check would miss that; the folder listing would not.
    EXPECT_EQ(folderEntries(temp.path()), entries);
    // A refused name must not be remembered as the last mask file used.
    EXPECT_NE(settings().lastUsed_PolygonFile, c.name);
  }

  // Any other name: saved, and a file there is replaced only after Yes.
  const std::string masks = dir + "/masks.txt";
  // The line carries the image number i0 and the three corners of the mask in the order they were
  // added, ending in CR LF.
  const std::string line = "r i0 m0 x10 y10 x100 y10 x100 y100\r\n";
  dialogs->calls.clear();
  saveMasksThroughTheMenu(*page, masks);
  EXPECT_EQ(dialogs->count("messageBox"), 0u);
  EXPECT_EQ(corv::test::readFile(masks), line);
  // Foreign content replaces the saved masks, so the No answer can be told from a rewrite of the
  // same line.
  std::ofstream(masks, std::ios::binary) << "the user's own masks";
  dialogs->answers = {vb::No};
  saveMasksThroughTheMenu(*page, masks);
  EXPECT_TRUE(asked(masks + " exists.  Overwrite?"));
  EXPECT_EQ(corv::test::readFile(masks), "the user's own masks");
  dialogs->answers = {vb::Yes};
  saveMasksThroughTheMenu(*page, masks);
  EXPECT_EQ(corv::test::readFile(masks), line);
}

}  // namespace
}  // namespace corv::desk::test
