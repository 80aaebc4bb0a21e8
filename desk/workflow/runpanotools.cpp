/*
 * Turns one action code into an engine workflow, after refusing a project without images and a
 * start while another engine run is busy. Preview and Create obtain a stitcher script and pass it
 * on. Manual Optimize runs the optimizer, grades its output on a clone, and writes the results
 * into the project only after OK or when shutdown is ticked. A snapshot taken before the optimizer
 * script is written lets its early exits and Cancel put the changed values back.
 */
#include "desk/workflow/runpanotools.h"

#include <array>
#include <memory>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/workflow/autooptimizer.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/levelroll.h"
#include "desk/workflow/optimizeroutput.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {

namespace {

// What a tentative optimization changes in the project before the user has
// accepted its results: the project's status (raised by the run) and the tiny
// starting values the script writer gives distortion parameters that are 0.
// Cancel puts them back, so the project is exactly as it was.
class TentativeValues {
 public:
  // Must be constructed before the script is written, since the values are copied here; a later
  // snapshot would record the changed ones and restore would keep them.
  explicit TentativeValues(cPTObject& project) : project_(project) {
    status_ = project.projectStatus;
    lens_ = {project.lens_a, project.lens_b, project.lens_c};
    for (const auto& image : project.colImageFiles) images_.push_back({image, {image->lens_a, image->lens_b, image->lens_c}});
  }
  void restore() const {
    project_.projectStatus = status_;
    project_.lens_a = lens_[0];
    project_.lens_b = lens_[1];
    project_.lens_c = lens_[2];
    for (const auto& [image, lens] : images_) {
      image->lens_a = lens[0];
      image->lens_b = lens[1];
      image->lens_c = lens[2];
    }
  }

 private:
  cPTObject& project_;
  std::int16_t status_ = 0;
  std::array<float, 3> lens_{};
  // The shared pointers keep the image objects alive and tie the saved values to the object, not
  // to its position, so a reordered collection would not mix them up.
  std::vector<std::pair<std::shared_ptr<cFileData>, std::array<float, 3>>> images_;
};

void refreshFromProject(IWorkflowWindow& window) {
  window.refreshSourceImagesListView();
  window.updateGUIFromProject();
  window.populateOptimizerLists();
}

// Runs script, check, optimizer, grading and acceptance in that order. An empty script, a failed
// check, an empty output path and any answer but OK end in restore; the two paths that take the
// results do not.
void manualOptimize(cPTObject& project) {
  IWorkflowWindow& window = workflowWindow();
  const TentativeValues before(project);
  std::string script;
  {
    cEventHandler relay;
    script = getOptimizerScript();
  }
  if (script.empty() || !validateOptimizeScript(script, true)) {
    before.restore();
    return;
  }
  const std::string path = runOptimizer(script);
  if (path.empty()) {
    before.restore();
    return;
  }
  // Stays without a value when the output could not be read. The project calls then get an empty
  // list, while buildOptimizerOutput receives the optional itself and can tell an unread file from
  // an empty one.
  std::optional<LineList> lines;
  // The output is graded on a copy: the control points' distances and the
  // project's averages change only when the results are taken.
  std::shared_ptr<cPTObject> graded;
  {
    ProgressMessage message("Parsing Optimizer output...please wait");
    lines = readFileLines(path);
    graded = project.clone();
    graded->calculateAvgCPDist(lines.value_or(LineList{}));
  }
  // With shutdown ticked the results go straight into the project, because no one is expected to
  // answer the output window; the project and the window are updated before the shutdown starts.
  if (window.shutdownAfterOptimizeChecked()) {
    project.updateFromOptimizedScript(lines.value_or(LineList{}));
    refreshFromProject(window);
    shutDownAfterOptimizing();
    return;
  }
  const double fov = graded->getOptimizedFOV(lines.value_or(LineList{}));
  const OptimizerOutputContent content = buildOptimizerOutput(*graded, lines, fov);
  const int action = workflowForms().showOptimizerOutput(content);
  if (action != outputaction::OK) {
    before.restore();
    return;
  }
  {
    ProgressMessage message("Updating project from optimizer output...");
    project.updateFromOptimizedScript(lines.value_or(LineList{}));
  }
  refreshFromProject(window);
  if (settings().showAdditionalCPInfo == 1) window.showControlPointInfo();
}

void create(cPTObject& project) {
  if (!temporaryFolderUsable()) return;
  std::string script = getStitcherScript(false, true);
  if (script.empty()) return;
  cBatchScripter scripter;
  configureBatchScripter(scripter);
  std::string batchPath, logPath;
  const auto lines = scripter.getStitcherBatchScript(project, script, true, batchPath, logPath, "");
  // No lines means no batch script was produced, so nothing is launched; batchPath is filled in by
  // the call above and is meaningful only past this point.
  if (!lines) return;
  launchFinalStitch(*lines, batchPath, true, false);
}

}  // namespace

void runPanoTools(int action) {
  try {
    cPTObject& project = currentProject();
    if (project.colImageFiles.count() == 0) {
      app().dialogs().messageBox("Project contains no images!", vb::Exclamation, "");
      return;
    }
    if (EngineRunGuard::busy()) {
      EngineRunGuard::reportBusy();
      return;
    }
    IWorkflowWindow& window = workflowWindow();
    switch (action) {
      case panotools::Preview:
        // Raises the status but never lowers it: 100 becomes 200, while 300 stays 300.
        if (project.projectStatus < 200) project.projectStatus = 200;
        if (settings().useInternalPreviewViewer == 1) {
          runInternalPreviewViewer();
        } else {
          const std::string script = getStitcherScript(true, true);
          if (!script.empty()) {
            std::string outputName;
            createPreview(project, script, outputName, true);
          }
        }
        break;
      case panotools::Create:
        create(project);
        break;
      case panotools::ManualOptimize:
        manualOptimize(project);
        break;
      case panotools::AutoOptimize: {
        window.updateOptimizerSettings();
        // Read once before the run, so the same choice decides both the flag given to autoOptimize
        // and the shutdown after it, even if the box is changed meanwhile.
        const bool shutdown = window.shutdownAfterOptimizeChecked();
        autoOptimize(settings().autoOptimizerInstructions, !shutdown);
        if (shutdown) shutDownAfterOptimizing();
        break;
      }
      case panotools::AutoRotate:
        autoRotate(true);
        window.refreshSourceImagesListView();
        window.updateGUIFromProject();
        window.showActiveTab(maintab::None, false);
        break;
      case panotools::RegenerateMorphToFit: {
        ProgressMessage message("Regenerating Morph-to-fit information...please wait");
        regenerateMorphToFit();
        break;
      }
      // Codes without a case, among them AutoLevel (4) and CancelOptimize (6), do nothing here.
      default:
        break;
    }
  } catch (const std::exception& ex) {
    debugOutput("Error occurred launching process: " + std::to_string(toVbError(ex).number()));
  }
}

}  // namespace corv::desk
