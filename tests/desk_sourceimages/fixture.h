// A desk owner with scripted window services, an installed project, the
// Source Images tab's state and operations, and a main window stand-in that
// records what the operations ask of it (a refresh refills the list).
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/mainwindow/imageoperations.h"
#include "desk/mainwindow/sourceimages.h"
#include "desk/metadata/cLensData.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "tests/desk_project/project_fixture.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {

class RecordingHost : public ITabsHost {
 public:
  // Null until SourceTabTest's constructor body links it; while it is null, showActiveTab records
  // the call and refills nothing.
  cSourceImages* tab = nullptr;
  std::vector<int> refreshes;  // previous tab of every showActiveTab
  std::vector<std::string> opened;
  std::deque<std::string> projectDialogAnswers;
  int lensTabTaken = 0, lensTabFilled = 0, columnFits = 0;

  void showActiveTab(int previousTab, bool) override {
    refreshes.push_back(previousTab);
    if (tab) tab->refreshFileList();
  }
  void openProject(const std::string& path) override { opened.push_back(path); }
  std::string openProjectDialog() override {
    if (projectDialogAnswers.empty()) return {};
    std::string a = projectDialogAnswers.front();
    projectDialogAnswers.pop_front();
    return a;
  }
  void resizeSourceImagesColumnWidths() override { ++columnFits; }
  void updateProjectFromLensTab() override { ++lensTabTaken; }
  void updateGUIFromProject() override { ++lensTabFilled; }
};

class ScriptedEditorDialogs : public IEditorDialogs {
 public:
  std::deque<int> imageAnswers;   // selectImage
  std::deque<int> layerAnswers;   // chooseLayerID
  // editLensPreset: the preset as the user leaves it, or none for Cancel.
  std::deque<std::optional<cLensData>> presetAnswers;
  std::vector<std::string> instructions, likelyFiles;
  std::vector<int> layerPresets;
  std::vector<cLensData> presetsShown;
  std::vector<std::optional<cFileData>> calculatorImages;
  std::vector<bool> presetDialogs;

  int selectImage(const std::string& instruction, const std::string& likelyFile) override {
    instructions.push_back(instruction);
    likelyFiles.push_back(likelyFile);
    // Image numbers start at 1, so 0 can stand for a cancelled choice.
    return next(imageAnswers, 0);
  }
  int chooseLayerID(int preset) override {
    layerPresets.push_back(preset);
    // -1 is the cancelled dialog's answer, the same value frmStackLayersLogic gives after cancel.
    return next(layerAnswers, -1);
  }
  bool editLensPreset(cLensData& preset) override {
    // Copied before the answer overwrites the argument, so presetsShown holds what the caller
    // offered, not what the user made of it.
    presetsShown.push_back(preset);
    if (presetAnswers.empty()) return false;
    auto answer = presetAnswers.front();
    presetAnswers.pop_front();
    if (!answer) return false;
    preset = *answer;
    return true;
  }
  void showLensCalculator(const cFileData* image) override {
    // Stores a copy because the pointer need not outlive the call; an empty optional still records
    // that the calculator was opened without an image.
    calculatorImages.push_back(image ? std::optional<cFileData>(*image) : std::nullopt);
  }
  void showLensPresets(bool addNew) override { presetDialogs.push_back(addNew); }

 private:
  static int next(std::deque<int>& q, int fallback) {
    if (q.empty()) return fallback;
    const int v = q.front();
    q.pop_front();
    return v;
  }
};

class SourceTabTest : public DeskTest {
 protected:
  SourceTabTest() {
    installProject(project);
    app_.setStatusWindow(status);
    app_.setEventPump(pump);
    host.tab = &tab;
  }

  // An image made by ImageMagick in the test's folder.
  std::string magick(const std::string& name, int w, int h, const std::vector<std::string>& extra = {}) {
    const std::string path = (temp / name).string();
    std::vector<std::string> args = {"-size", std::to_string(w) + "x" + std::to_string(h), "gradient:red-blue"};
    // ImageMagick works through its arguments in order, so extra operators must follow the
    // gradient they act on and precede the output path.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    const auto r = corv::test::runProgram("/usr/bin/convert", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }

  std::shared_ptr<cFileData> addImage(const std::string& name, std::int32_t w = 4000, std::int32_t h = 3000) {
    return addTestImage(*project, name, w, h);
  }

  std::vector<std::string> imageNames() const {
    std::vector<std::string> out;
    for (const auto& fd : project->colImageFiles) out.push_back(fd->name);
    return out;
  }
  std::vector<std::string> messages() const { return dialogs->texts("messageBox"); }
  void select(std::initializer_list<int> rows) {
    // Clears the earlier selection first, so the given rows are the whole selection. Rows count
    // from 1, like image numbers.
    list.deselectAll();
    for (int r : rows) list.row(r).selected = true;
  }

  std::shared_ptr<cPTObject> project = std::make_shared<cPTObject>();
  std::shared_ptr<FakeStatusWindow> status = std::make_shared<FakeStatusWindow>();
  std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
  RecordingHost host;
  ScriptedEditorDialogs editor;
  // Members are built in declaration order: list, host and editor must stay above tab, which is
  // constructed from them, and tab above ops.
  cSourceList list;
  cSourceImages tab{list, host, editor};
  cImageOperations ops{tab};
};

}  // namespace corv::desk::test
