// A desk owner with scripted fakes, default settings whose temporary folder
// is the test's own, a project, and a main window and workflow forms that
// record what the engine runs ask of them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "desk/workflow/workflowhost.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

namespace corv::desk::test {

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::ScopedEnv;
using corv::test::writeFile;

// Hooks that act leave a line in calls, with their arguments where they matter, while questions
// are answered from the public fields a test sets beforehand. Box changes and running states are
// kept in their own fields and do not appear in calls.
class FakeWorkflowWindow : public IWorkflowWindow {
 public:
  std::vector<std::string> calls;  // the hooks called, in order
  // Both arrays are indexed directly by the box constant, for example scriptbox::Optimizer, so a
  // box number must be 0 or 1.
  bool boxVisible[2] = {false, false};
  std::string boxText[2];
  bool shutdownAfterOptimize = false;
  bool shutdownWhenComplete = false;
  std::vector<bool> runningStates;             // showOptimizerRunning, in order
  // Empty until a test sets it; a run that reaches the prompt before that gets no file name.
  std::optional<std::string> outputImageName;  // the save dialog's answer
  std::string selectedSource;
  std::pair<std::string, std::string> editorImages;
  int photometricAnswer = 0;
  bool saveResult = true;
  std::function<void()> onUpdateOptimizerSettings;

  bool scriptBoxVisible(int box) override { return boxVisible[box]; }
  std::string scriptBoxText(int box) override { return boxText[box]; }
  void setScriptBoxVisible(int box, bool visible) override { boxVisible[box] = visible; }
  void setScriptBoxText(int box, const std::string& text) override { boxText[box] = text; }
  void updateFromCurrentScreen() override { calls.push_back("updateFromCurrentScreen"); }
  // The call is recorded before the callback runs, so a callback that looks at calls already finds
  // this one.
  void updateOptimizerSettings() override {
    calls.push_back("updateOptimizerSettings");
    if (onUpdateOptimizerSettings) onUpdateOptimizerSettings();
  }
  void updateProjectFromGUI() override { calls.push_back("updateProjectFromGUI"); }
  void refreshSourceImagesListView() override { calls.push_back("refreshSourceImagesListView"); }
  void updateGUIFromProject() override { calls.push_back("updateGUIFromProject"); }
  void populateOptimizerLists() override { calls.push_back("populateOptimizerLists"); }
  // The suffix keeps the two forms apart: tab 3 gives "showActiveTab 3", or "showActiveTab 3
  // quiet" when the tip is suppressed.
  void showActiveTab(int previousTab, bool suppressTip) override {
    calls.push_back("showActiveTab " + std::to_string(previousTab) + (suppressTip ? " quiet" : ""));
  }
  void selectMainTab(int tab) override { calls.push_back("selectMainTab " + std::to_string(tab)); }
  bool shutdownAfterOptimizeChecked() override { return shutdownAfterOptimize; }
  void showOptimizerRunning(bool running) override { runningStates.push_back(running); }
  bool shutdownWhenCompleteChecked() override { return shutdownWhenComplete; }
  // The field of view is cut to a whole number to keep the text easy to match: -1 with dialogs
  // gives "autoSizePanoramaParameters dialogs -1", and 99.9 would give 99.
  void autoSizePanoramaParameters(bool showDialogs, float fov) override {
    calls.push_back("autoSizePanoramaParameters " + std::string(showDialogs ? "dialogs " : "") +
                    std::to_string(static_cast<int>(fov)));
  }
  std::optional<std::string> promptForOutputImageFileName(cPTObject&) override {
    calls.push_back("promptForOutputImageFileName");
    return outputImageName;
  }
  bool saveProjectWithoutQuestions() override {
    calls.push_back("saveProjectWithoutQuestions");
    return saveResult;
  }
  void runInternalPreviewViewer() override { calls.push_back("runInternalPreviewViewer"); }
  int runPhotometricDialog() override {
    calls.push_back("runPhotometricDialog");
    return photometricAnswer;
  }
  void showControlPointInfo() override { calls.push_back("showControlPointInfo"); }
  std::string selectedSourceImagePath() override { return selectedSource; }
  std::pair<std::string, std::string> controlPointEditorImages() override { return editorImages; }
  void showQRVInterpolateOptionsDialog(const std::string& prefix, int left, int right) override {
    calls.push_back("showQRVInterpolateOptionsDialog " + prefix + " " + std::to_string(left) + " " +
                    std::to_string(right));
  }

  // Compares whole entries, arguments included: after "selectMainTab 4", asking for
  // "selectMainTab" alone gives false.
  bool called(const std::string& name) const {
    for (const auto& c : calls)
      if (c == name) return true;
    return false;
  }
};

// Stands in for the windows a run opens, so a test gets through them without a user: answers are
// queued beforehand, and what would be shown is kept for checking.
class FakeWorkflowForms : public IWorkflowForms {
 public:
  std::deque<int> answers;  // of the output window; Cancel when empty
  std::vector<OptimizerOutputContent> shown;
  std::vector<std::pair<std::string, int>> countdowns;
  std::function<void(const OptimizerOutputContent&)> onShow;

  // The content is stored first, then onShow runs, and only then is an answer taken. A callback
  // can therefore inspect the stored content, or still queue the answer for this very window.
  int showOptimizerOutput(const OptimizerOutputContent& content) override {
    shown.push_back(content);
    if (onShow) onShow(content);
    if (answers.empty()) return outputaction::Cancel;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  // Only noted down and returned from at once; no time passes and nothing shuts down.
  void startShutdownCountdown(const std::string& caption, int delay) override { countdowns.push_back({caption, delay}); }
};

// Base of the engine run tests. Each test gets a new object, and with it its own temporary folder,
// owner, settings and project, so nothing carries over between tests.
class EngineTest : public ::testing::Test {
 protected:
  // The fakes are members declared before app_, so they exist by the time they are handed over
  // here. Settings must be created before s() is used, and the project before project(), since
  // both accessors dereference the owner's pointer without a check.
  EngineTest() : use_(app_), host_(window, forms) {
    app_.setDialogs(dialogs);
    app_.setPointer(pointer);
    app_.setClock(clock);
    app_.setKeyState(keys);
    app_.setEventPump(pump);
    app_.setStatusWindow(status);
    app_.settings = std::make_shared<cSettings>();
    s().setDefaults();
    fs::create_directories(root / "tmp");
    s().temporaryDirectory = (root / "tmp").string();
    app_.project = std::make_shared<cPTObject>();
    // The folder is asked for through the callback and is the test's root, which is where
    // logText() looks for the log.
    app_.logger().setFolderSource([this] { return root.string(); });
  }

  // Images in/imgN.jpg (written) of the given size as the project's images.
  void addImages(int count, int width = 1200, int height = 800) {
    // The lens field of view is copied from the project at the moment of the call, so set the
    // project's value first. Numbering starts at 1 on every call; a second call would add images
    // under the same names again.
    fs::create_directories(root / "in");
    for (int k = 1; k <= count; ++k) {
      auto image = std::make_shared<cFileData>();
      image->name = path("in/img" + std::to_string(k) + ".jpg");
      // Only a few letters of text, enough for a file that has to exist. A test that renders the
      // images must write real pictures over them.
      writeFile(image->name, "jpeg");
      image->width = width;
      image->height = height;
      image->lens_FOV = project().lens_FOV;
      project().addFileData(image);
    }
  }
  // Counts from 1, like the image numbers in the file names, so image(1) is in/img1.jpg after
  // addImages.
  cFileData& image(int k) { return *project().colImageFiles.item(static_cast<std::size_t>(k)); }

  // A control point between images i and j (from 1).
  void addPoint(int i, int j, int x1, int y1, int x2, int y2) {
    // The point refers to its images by file name, not by number, so both images must have been
    // added before.
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = image(i).name;
    cp->image2 = image(j).name;
    cp->x1 = x1;
    cp->y1 = y1;
    cp->x2 = x2;
    cp->y2 = y2;
    project().colControlPoints.add(cp);
  }

  cSettings& s() { return *app_.settings; }

  // The debug log, written to the test's folder.
  void logToFile() { app_.logger().setOutputTarget(2); }
  std::string logText() const { return fs::exists(root / "qrv_log.txt") ? readFile(root / "qrv_log.txt") : ""; }

  // Puts the folder "fake" first on PATH for the test (xdg-open and the like).
  void fakeFolderFirstOnPath() {
    fs::create_directories(root / "fake");
    // PATH may be unset, and a null pointer must not be joined to a string, hence the empty text
    // in its place.
    const char* old = std::getenv("PATH");
    searchPath_ = std::make_unique<ScopedEnv>("PATH", ((root / "fake").string() + ":" + (old ? old : "")).c_str());
  }

  // The recorder (engine_recorder) under that name in the folder "fake"; its
  // records go to the file "record.txt".
  std::string fakeProgram(const std::string& name) {
    // A link lets one recorder program appear under any name, and an existing link is used again,
    // so repeated calls are harmless. The returned path can go straight into a setting such as
    // PTOptimizerLocation.
    fs::create_directories(root / "fake");
    const fs::path link = root / "fake" / name;
    if (!fs::exists(link)) fs::create_symlink(ENGINE_RECORDER_PATH, link);
    return link.string();
  }
  // The recorder's lines so far.
  std::vector<std::string> recorded() const {
    // A missing file means that nothing was recorded yet. Only lines ended by a newline count, so
    // a record still being written is left out: "a\nb" gives just "a".
    std::vector<std::string> out;
    if (!fs::exists(root / "record.txt")) return out;
    std::string text = readFile(root / "record.txt");
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
      out.push_back(text.substr(begin, end - begin));
    return out;
  }
  // The recorded lines that begin with the prefix, once there are `count` of
  // them (programs started without waiting write theirs a little later).
  std::vector<std::string> waitForRecords(const std::string& prefix, std::size_t count) const {
    // Waits at most 200 times 25 ms, about 5 seconds, and not at all if the records are already
    // there. After that it returns what it has, so the caller must still check the number.
    for (int i = 0; i < 200 && recorded(prefix).size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return recorded(prefix);
  }
  // The recorded lines that begin with the prefix.
  std::vector<std::string> recorded(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : recorded())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  cPTObject& project() { return *app_.project; }
  std::string path(const std::string& relative) const { return (root / relative).string(); }

  // Answers of message boxes, in order.
  void answer(std::initializer_list<int> codes) {
    // Added behind answers not yet used, so a leftover from an earlier step would be given first.
    for (int c : codes) dialogs->answers.push_back(c);
  }
  // The texts of the message boxes shown.
  std::vector<std::string> messages() const { return dialogs->texts("messageBox"); }
  bool messageContains(const std::string& part) const {
    for (const auto& m : messages())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

  // Members are built from top to bottom and destroyed in reverse, so their order matters: root
  // and record_ both read temp while they are being set up.
  corv::test::TempDir temp;  // first: outlives the owner, which removes its private folder
  fs::path root = temp.path();
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
  std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
  std::shared_ptr<FakeStatusWindow> status = std::make_shared<FakeStatusWindow>();
  std::shared_ptr<FakeWorkflowWindow> window = std::make_shared<FakeWorkflowWindow>();
  std::shared_ptr<FakeWorkflowForms> forms = std::make_shared<FakeWorkflowForms>();
  // Tells the recorder where to write, the same file recorded() reads. It is set before any test
  // body runs, so programs started by the test inherit it.
  ScopedEnv record_{"CORV_RECORD", (temp.path() / "record.txt").c_str()};
  // Stays empty unless fakeFolderFirstOnPath() is called; otherwise it holds the changed PATH
  // until the test object goes.
  std::unique_ptr<ScopedEnv> searchPath_;
  // The owner comes before the two scoped members below, so they are ended first and never outlast
  // it.
  DeskApp app_;
  ScopedDeskApp use_;
  ScopedWorkflowHost host_;
};

}  // namespace corv::desk::test
