// What the engine runs of the workflow ask of the main window and of their own
// windows. The workflow's logic is plain C++; the Qt program installs its main
// window (IWorkflowWindow) and the workflow's forms (IWorkflowForms) at
// start-up. Without them (unattended runs, tests of the logic) the windowless
// implementations below stand in: nothing on a screen to refresh, no script
// box shown, every hand-over to a window answered as cancelled.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corv::desk {

class cPTObject;
class ProcessingRun;

// The script boxes of the main window (txtScript).
namespace scriptbox {
inline constexpr int Stitcher = 0;   // Preview and Create tab: the stitcher script, when the user shows it
inline constexpr int Optimizer = 1;  // Optimizer tab: the optimizer script, or the auto-optimizer's progress
}  // namespace scriptbox

// Tabs of the main window's step tab strip.
namespace maintab {
inline constexpr int SourceImages = 0;
inline constexpr int Lens = 1;
inline constexpr int ControlPoints = 2;
inline constexpr int Optimizer = 3;
inline constexpr int PreviewAndCreate = 4;
inline constexpr int None = -1;  // showActiveTab: no tab was left
}  // namespace maintab

// The main window as the workflow sees it.
class IWorkflowWindow {
 public:
  virtual ~IWorkflowWindow() = default;

  // ---- Script boxes ---------------------------------------------------------
  virtual bool scriptBoxVisible(int box) = 0;
  virtual std::string scriptBoxText(int box) = 0;
  virtual void setScriptBoxVisible(int box, bool visible) = 0;
  virtual void setScriptBoxText(int box, const std::string& text) = 0;

  // ---- Screen to project -----------------------------------------------------
  // The visible tab's values (updateFromCurrentScreen).
  virtual void updateFromCurrentScreen() = 0;
  // The Optimizer tab's check lists and reference image.
  virtual void updateOptimizerSettings() = 0;
  // The Preview and Create tab's sizes, field of view, feather and output format.
  virtual void updateProjectFromGUI() = 0;

  // ---- Project to screen -----------------------------------------------------
  virtual void refreshSourceImagesListView() = 0;
  virtual void updateGUIFromProject() = 0;
  virtual void populateOptimizerLists() = 0;
  // Takes the tab that was left (maintab::None: none) into the project and
  // fills the visible one; suppressTip keeps the tips window away.
  virtual void showActiveTab(int previousTab, bool suppressTip) = 0;
  virtual void selectMainTab(int tab) = 0;

  // ---- Optimizer tab -----------------------------------------------------------
  // The check box "Shutdown computer after optimizer finishes".
  virtual bool shutdownAfterOptimizeChecked() = 0;
  // True: Cancel Optimize takes the place of Manual Optimize; false: back again.
  virtual void showOptimizerRunning(bool running) = 0;

  // ---- Preview and Create tab ----------------------------------------------------
  // The check box "Shutdown when complete" (the batch file switches the machine off).
  virtual bool shutdownWhenCompleteChecked() = 0;
  // Sizes the panorama into the tab's boxes (autoSizePanoramaParameters).
  virtual void autoSizePanoramaParameters(bool showDialogs, float requestedFOV) = 0;

  // ---- Other windows ------------------------------------------------------------
  // The save dialog for the final panorama's name; nothing when cancelled.
  virtual std::optional<std::string> promptForOutputImageFileName(cPTObject& project) = 0;
  // Saves the project under its current name without any question; false when it failed.
  virtual bool saveProjectWithoutQuestions() = 0;
  // The interactive preview viewer on a copy of the project, and the taking
  // back of what the user changed there.
  virtual void runInternalPreviewViewer() = 0;
  // The photometric adjustment dialog, modal: its exit code (1 = confirmed).
  virtual int runPhotometricDialog() = 0;
  // The control-point list window after an accepted optimization.
  virtual void showControlPointInfo() = 0;
  // The path of the selected row of the source list; empty when none is selected.
  virtual std::string selectedSourceImagePath() = 0;
  // The images of the control-point editor's left and right viewers (empty when none).
  virtual std::pair<std::string, std::string> controlPointEditorImages() = 0;
  // The options dialog of the interpolation program, modal.
  virtual void showQRVInterpolateOptionsDialog(const std::string& outputPrefix, int leftImage, int rightImage) = 0;
};

// What the optimizer output window shows.
struct OptimizerOutputContent {
  std::string text;             // the optimizer's output script
  std::string label;            // the graded summary under it
  int focusButton = 1;          // 1 OK, 2 Cancel takes the focus
};

// Answers of the optimizer output window.
namespace outputaction {
inline constexpr int None = -1;
inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
}  // namespace outputaction

// The workflow's own windows.
class IWorkflowForms {
 public:
  virtual ~IWorkflowForms() = default;
  // The optimizer output window, modal: outputaction::OK, Cancel (also for
  // Escape or closing the window). The check box's changes go straight into
  // the setting showAdditionalCPInfo.
  virtual int showOptimizerOutput(const OptimizerOutputContent& content) = 0;
  // The shutdown countdown (not modal): shows the window and starts counting
  // down from delaySeconds; at 0 the machine is switched off, unless the user
  // pressed Cancel.
  virtual void startShutdownCountdown(const std::string& caption, int delaySeconds) = 0;
  // True when a running batch file gets a processing window (the window
  // program); false: its output goes to standard output as it comes.
  virtual bool showsProcessingRuns() { return false; }
  // The processing window of a batch file that has been started (not modal;
  // one per run): its output, stage and elapsed time, Cancel, and the end
  // line. It stays until the user closes it.
  virtual void showProcessingRun(std::shared_ptr<ProcessingRun> run) { (void)run; }
};

// No main window: the boxes are hidden and hold nothing, refreshing does
// nothing, questions are answered as cancelled (and logged).
class WindowlessWorkflowWindow : public IWorkflowWindow {
 public:
  bool scriptBoxVisible(int) override { return false; }
  std::string scriptBoxText(int) override { return {}; }
  void setScriptBoxVisible(int, bool) override {}
  void setScriptBoxText(int, const std::string&) override {}
  void updateFromCurrentScreen() override {}
  void updateOptimizerSettings() override {}
  void updateProjectFromGUI() override {}
  void refreshSourceImagesListView() override {}
  void updateGUIFromProject() override {}
  void populateOptimizerLists() override {}
  void showActiveTab(int, bool) override {}
  void selectMainTab(int) override {}
  bool shutdownAfterOptimizeChecked() override { return false; }
  void showOptimizerRunning(bool) override {}
  bool shutdownWhenCompleteChecked() override { return false; }
  void autoSizePanoramaParameters(bool, float) override {}
  std::optional<std::string> promptForOutputImageFileName(cPTObject&) override;
  bool saveProjectWithoutQuestions() override;
  void runInternalPreviewViewer() override;
  int runPhotometricDialog() override;
  void showControlPointInfo() override {}
  std::string selectedSourceImagePath() override { return {}; }
  std::pair<std::string, std::string> controlPointEditorImages() override { return {}; }
  void showQRVInterpolateOptionsDialog(const std::string&, int, int) override;
};

// No windows: the output window's text goes to the debug log and the answer
// is Cancel (the project keeps its values); the countdown waits on the clock,
// letting events run, and then switches the machine off.
class ConsoleWorkflowForms : public IWorkflowForms {
 public:
  int showOptimizerOutput(const OptimizerOutputContent& content) override;
  void startShutdownCountdown(const std::string& caption, int delaySeconds) override;
};

// The installed implementations (the windowless ones when none is installed).
IWorkflowWindow& workflowWindow();
IWorkflowForms& workflowForms();
void installWorkflowWindow(std::shared_ptr<IWorkflowWindow> window);
void installWorkflowForms(std::shared_ptr<IWorkflowForms> forms);

// The text added at the end of a script box of the installed window (the
// auto-optimizer's and the levelling runs' progress in the Optimizer tab's box).
void appendToScriptBox(int box, const std::string& text);

// Installs both for one scope and puts the previous ones back at its end (tests).
class ScopedWorkflowHost {
 public:
  ScopedWorkflowHost(std::shared_ptr<IWorkflowWindow> window, std::shared_ptr<IWorkflowForms> forms);
  ~ScopedWorkflowHost();
  ScopedWorkflowHost(const ScopedWorkflowHost&) = delete;
  ScopedWorkflowHost& operator=(const ScopedWorkflowHost&) = delete;

 private:
  std::shared_ptr<IWorkflowWindow> window_;
  std::shared_ptr<IWorkflowForms> forms_;
};

}  // namespace corv::desk
