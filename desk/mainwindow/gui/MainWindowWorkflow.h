// The main window as the workflow's engine runs see it (IWorkflowWindow): its
// script boxes, the tabs taken into the project and filled from it, the
// Optimizer tab's running state and shutdown box, the Preview and Create tab's
// sizes, the output-name dialog and saving, the preview viewer and its
// take-back, the photometric dialog, the source list's selection, and the
// control-point editor's images, list window and interpolation options.
#pragma once

#include <QPointer>

#include "desk/workflow/workflowhost.h"

namespace corv::desk {

class MainWindow;

class MainWindowWorkflow : public IWorkflowWindow {
 public:
  explicit MainWindowWorkflow(MainWindow& window);

  bool scriptBoxVisible(int box) override;
  std::string scriptBoxText(int box) override;
  void setScriptBoxVisible(int box, bool visible) override;
  void setScriptBoxText(int box, const std::string& text) override;

  void updateFromCurrentScreen() override;
  void updateOptimizerSettings() override;
  void updateProjectFromGUI() override;

  void refreshSourceImagesListView() override;
  void updateGUIFromProject() override;
  void populateOptimizerLists() override;
  void showActiveTab(int previousTab, bool suppressTip) override;
  void selectMainTab(int tab) override;

  bool shutdownAfterOptimizeChecked() override;
  void showOptimizerRunning(bool running) override;
  // The main window has no "Shutdown when complete" box: never checked.
  bool shutdownWhenCompleteChecked() override { return false; }
  void autoSizePanoramaParameters(bool showDialogs, float requestedFOV) override;

  std::optional<std::string> promptForOutputImageFileName(cPTObject& project) override;
  bool saveProjectWithoutQuestions() override;
  void runInternalPreviewViewer() override;
  int runPhotometricDialog() override;
  std::string selectedSourceImagePath() override;
  std::pair<std::string, std::string> controlPointEditorImages() override;
  void showControlPointInfo() override;
  void showQRVInterpolateOptionsDialog(const std::string& outputPrefix, int leftImage, int rightImage) override;

 private:
  MainWindow* window() const;
  QPointer<MainWindow> window_;
};

}  // namespace corv::desk
