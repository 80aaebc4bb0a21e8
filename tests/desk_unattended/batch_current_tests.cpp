// Tools, "Batch Process", "Add Current" in the real main window, offscreen:
// the queue renders the project file, so a project whose screen holds work
// not in its file is saved first (Yes), added as last saved (No) or not
// added (Cancel); a project with nothing unsaved, and one never saved, are
// not asked about. Then an entry added so is run through the real final
// stitch (corvcmd, corvweave) and its panorama has the width typed on the
// screen. This program lives in the program folder, beside corvcmd and the
// tools the batch file calls, as corvdesk does.
#include <sys/stat.h>

#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/services/QtServices.h"
#include "desk/workflow/gui/formBatch.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/support/scoped_env.h"

namespace corv::desk::test {
namespace {

const std::string kAddOne = "Add 1 projects to list?";

class AddCurrentTest : public WindowTest {
 protected:
  AddCurrentTest() {
    app_.setEventPump(std::make_shared<QtEventPump>());
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    fs::create_directories(temp.path() / "tmp");
    settingsFile = "[General]\r\nShowWizard=0\r\n";
  }

  void afterSettingsRead() override {
    settings().temporaryDirectory = (temp.path() / "tmp").string();
    settings().launchFinalImage = 0;
  }

  const std::vector<int> yaws = {-30, 0, 30};
  std::vector<std::string> photos() {
    if (photos_.empty()) photos_ = photograph(temp.path(), temp.path() / "photos", yaws);
    return photos_;
  }

  // A saved project of the photographs, 900 pixels wide, open in a new window.
  std::unique_ptr<MainWindow> openSavedProject(const std::string& name) {
    const std::string path = writePhotographProject(temp.path() / (name + ".cvn"), photos(), yaws, 7);
    auto w = openWindow();
    EXPECT_EQ(w->form().openProjectFile(path), path);
    dialogs->calls.clear();
    return w;
  }

  // Step 5's final width typed, the tab not left.
  static void typeWidth(MainWindow& w, const char* width) {
    QTest::keyClick(&w, Qt::Key_F6);
    QLineEdit* box = w.createPage()->txtPanoSize(2);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, width);
  }

  // A control point placed on the Control Points tab by two clicks' places.
  void addControlPoint(MainWindow& w) {
    w.selectStep(2);
    auto* step = dynamic_cast<ControlPointsStep*>(w.controlPointsPage());
    ASSERT_NE(step, nullptr);
    cControlPointEditor& editor = step->page()->editor();
    const std::size_t before = project().colControlPoints.count();
    editor.leftClick = {500, 240};
    editor.rightClick = {140, 240};
    editor.addControlPointFromClicks();
    ASSERT_EQ(project().colControlPoints.count(), before + 1);
  }

  // The queue's window, opened from the Tools menu (Ctrl+B).
  static formBatch& batchWindow(MainWindow& w) {
    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier);
    auto* batch = w.findChild<formBatch*>();
    EXPECT_NE(batch, nullptr);
    return *batch;
  }

  // The messages' texts, the output-name dialog shown as "<save dialog>".
  std::vector<std::string> questions() const {
    std::vector<std::string> out;
    for (const auto& c : dialogs->calls)
      if (c.kind == "messageBox") out.push_back(c.text);
      else if (c.kind == "saveFile") out.push_back("<save dialog>");
    return out;
  }

  static std::string unsavedQuestion(const std::string& path) {
    return path + " has unsaved changes.\r\n\r\nSave the project before adding it to the batch list?\r\n"
                  "(No adds the project as it was last saved.)";
  }

  // The final width ("p ... w<width>") and the control points ("c ..." lines) of a project file.
  static int fileWidth(const std::string& path) {
    const auto lines = projectLines(path, "p ");
    return lines.empty() ? -1 : static_cast<int>(wordValue(lines.front(), 'w'));
  }
  static std::size_t fileControlPoints(const std::string& path) { return projectLines(path, "c ").size(); }

  std::vector<std::string> photos_;
};

// What is in the list, and in the project file, after Add Current.
TEST_F(AddCurrentTest, AddCurrentSavesAddsAsSavedOrAddsNothingAsTheUserSays) {
  struct Case {
    const char* how;
    std::function<void(MainWindow&)> change;  // nothing: the project as saved
    std::vector<int> answers;                                   // "Add 1 ...?", then "Save?"
    bool asked;                                                 // the unsaved-changes question comes
    bool added;
    int widthOnDisk;
    std::size_t pointsOnDisk;
    bool readOnly = false;
  };
  const auto width = [](MainWindow& w) { typeWidth(w, "1200"); };
  const auto point = [this](MainWindow& w) { addControlPoint(w); };
  const Case cases[] = {
      {"unchanged saved project", nullptr, {vb::Yes}, false, true, 900, 0},
      {"width changed, Yes", width, {vb::Yes, vb::Yes}, true, true, 1200, 0},
      {"width changed, No", width, {vb::Yes, vb::No}, true, true, 900, 0},
      {"width changed, Cancel", width, {vb::Yes, vb::Cancel}, true, false, 900, 0},
      {"control point added, Yes", point, {vb::Yes, vb::Yes}, true, true, 900, 1},
      {"width changed, Yes, the file read-only", width, {vb::Yes, vb::Yes}, true, false, 900, 0, true},
      {"width changed, No to adding", width, {vb::No}, false, false, 900, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string name = "case " + std::to_string(++n);
    auto w = openSavedProject(name);
    const std::string path = project().currentProjectName;
    if (c.change) c.change(*w);
    if (c.readOnly) ::chmod(path.c_str(), 0444);
    formBatch& batch = batchWindow(*w);
    dialogs->calls.clear();
    dialogs->answers = {c.answers.begin(), c.answers.end()};
    const std::string output = (temp.path() / (name + ".jpg")).string();
    dialogs->textAnswers = {output};

    batch.pressButton(11);
    ::chmod(path.c_str(), 0644);

    const std::vector<std::string> asked = questions();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], kAddOne);  // first, as for every adding
    if (c.asked) {
      ASSERT_GE(asked.size(), 2u);
      EXPECT_EQ(asked[1], unsavedQuestion(path));
      EXPECT_EQ(dialogs->calls[1].title, "Save?");
      EXPECT_EQ(dialogs->calls[1].buttons, vb::YesNoCancel + vb::Question);
    } else {
      EXPECT_EQ(std::count(asked.begin(), asked.end(), unsavedQuestion(path)), 0);
    }
    if (c.readOnly) {
      EXPECT_EQ(asked.back().rfind("Error writing " + path, 0), 0u) << asked.back();
    }
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "<save dialog>"), c.added ? 1 : 0);
    const auto& rows = batch.queue().rows;
    if (c.added) {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].projectPath, path);
      EXPECT_EQ(rows[0].outputName, output);
      EXPECT_EQ(rows[0].status, "Ready");
    } else {
      EXPECT_TRUE(rows.empty());
    }
    EXPECT_EQ(fileWidth(path), c.widthOnDisk);
    EXPECT_EQ(fileControlPoints(path), c.pointsOnDisk);
    // Once asked, what the screen shows is in the project whatever the
    // answer; after No or Cancel it is still unsaved, and leaving asks.
    if (c.asked) {
      EXPECT_EQ(project().hasChangedSinceLastSave(), c.widthOnDisk == 900 && c.pointsOnDisk == 0);
      if (c.pointsOnDisk == 0) {
        EXPECT_EQ(project().full_width, 1200);
      }
    }
    // The window goes without a question left for the next case.
    dialogs->answers = {vb::No};
    w->close();
  }
}

// A project never saved: the confirmation, then nothing, and no other message.
TEST_F(AddCurrentTest, AnUntitledProjectIsConfirmedAndNotAdded) {
  auto w = openWindow();
  w->form().sourceImages().addImageFiles(photos());
  w->form().showActiveTab(-1, true);
  ASSERT_EQ(project().colImageFiles.count(), 3u);
  ASSERT_TRUE(project().isUntitled());
  typeWidth(*w, "1200");
  formBatch& batch = batchWindow(*w);
  dialogs->calls.clear();
  dialogs->answers = {vb::Yes};
  batch.pressButton(11);
  EXPECT_EQ(questions(), std::vector<std::string>{kAddOne});
  EXPECT_TRUE(batch.queue().rows.empty());
  EXPECT_TRUE(project().isUntitled());
  dialogs->answers = {vb::No};
  w->close();
}

// Add Current on a project the queue has no file of: one never saved adds
// nothing and says nothing more, though a project named "Untitled
// Project.cvn" lies in the program's working folder (that file is another
// project); one saved whose folder, or whose file, has gone since is named in
// a message, and nothing is added.
TEST_F(AddCurrentTest, AProjectWithoutAFileAddsNothingAndAFileGoneIsNamed) {
  struct Case {
    const char* how;
    const char* folder;  // of the saved project; nullptr: never saved
    bool removeFolder;
    const char* why;     // in the message, after the path
  };
  const Case cases[] = {
      {"never saved, another Untitled Project.cvn in the working folder", nullptr, false, nullptr},
      {"saved, its folder removed", "trip", true, "its folder "},
      {"saved, its file removed", "walk", false, "the file no longer exists"},
  };
  const fs::path working = temp.path() / "working folder";
  fs::create_directories(working);
  const std::string other = writePhotographProject(working / "Untitled Project.cvn", photos(), yaws, 7);
  struct BackAtTheEnd {
    fs::path folder = fs::current_path();
    ~BackAtTheEnd() {
      std::error_code ignored;
      fs::current_path(folder, ignored);
    }
  } back;
  fs::current_path(working);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::unique_ptr<MainWindow> w;
    std::string path;
    if (c.folder) {
      fs::create_directories(temp.path() / c.folder);
      path = writePhotographProject(temp.path() / c.folder / "project.cvn", photos(), yaws, 7);
      w = openWindow();
      ASSERT_EQ(w->form().openProjectFile(path), path);
      if (c.removeFolder) fs::remove_all(temp.path() / c.folder);
      else fs::remove(path);
    } else {
      w = openWindow();
      w->form().sourceImages().addImageFiles(photos());
      w->form().showActiveTab(-1, true);
      ASSERT_TRUE(project().isUntitled());
    }
    formBatch& batch = batchWindow(*w);
    dialogs->calls.clear();
    dialogs->answers = {vb::Yes, vb::No};
    dialogs->textAnswers = {(temp.path() / "panorama.jpg").string()};

    batch.pressButton(11);

    std::vector<std::string> expected = {kAddOne};
    if (c.folder) {
      const std::string why = c.removeFolder ? c.why + (temp.path() / c.folder).string() + " no longer exists"
                                             : std::string(c.why);
      expected.push_back("The current project cannot be added to the batch list: " + path + " cannot be read (" +
                         why + ").\r\n\r\nSave the project again (File, Save As) to add it.");
    }
    EXPECT_EQ(questions(), expected);
    EXPECT_TRUE(batch.queue().rows.empty());
    EXPECT_TRUE(fs::exists(other));
    dialogs->answers = {vb::No};
    w->close();
  }
}

// The entry added after Yes is run for real: the panorama has the width that
// was on the screen, not the one the file had before.
TEST_F(AddCurrentTest, ThePanoramaOfAnEntryAddedAfterSavingHasTheWidthOnTheScreen) {
  const fs::path state = temp.path() / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  auto w = openSavedProject("wide");
  const std::string path = project().currentProjectName;
  typeWidth(*w, "1200");
  formBatch& batch = batchWindow(*w);
  const std::string output = (temp.path() / "wide panorama.jpg").string();
  dialogs->calls.clear();
  dialogs->answers = {vb::Yes, vb::Yes};
  dialogs->textAnswers = {output};
  batch.pressButton(11);
  ASSERT_EQ(batch.queue().rows.size(), 1u);
  ASSERT_EQ(fileWidth(path), 1200);

  QTest::mouseClick(batch.findChild<QPushButton*>("cmdAction_40"), Qt::LeftButton);

  ASSERT_EQ(batch.queue().rows.size(), 1u);
  EXPECT_EQ(batch.queue().rows[0].status, "Complete") << batch.queue().rows[0].tag;
  const QSize made = QImageReader(QString::fromStdString(output)).size();
  EXPECT_EQ(made.width(), 1200);
  EXPECT_FALSE(project().hasChangedSinceLastSave());
  w->close();
}

}  // namespace
}  // namespace corv::desk::test
