/*
 * Changes the orientation of the current project and runs outside programs on scripts made from
 * it. Levelling and rolling first ask for a suggested angle and then apply it with
 * numericalTransform, whose arguments are yaw, pitch and roll. The morph-to-fit and triangulation
 * functions go through a file: a script is written, the program runs, and the lines of the
 * resulting file are read back into the project. runQRVInterpolate waits for its program because
 * its caller needs that file, while startQRVInterpolate returns at once.
 */
#include "desk/workflow/levelroll.h"

#include "desk/project/cImageMath.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {

namespace {

const char* const kDummyImageName = "dummy image for morph to fit regeneration";

void appendToOutputBox(const std::string& text) { appendToScriptBox(scriptbox::Optimizer, text); }

std::string levelFailureReason(std::int32_t code) {
  switch (code) {
    case -10: return "Images are not sufficiently distributed along x axis";
    case -20: return "Project already appears to have a level horizon";
    case -30: return "Roll parameter does not respond in expected fashion";
    default: return "Unkown error: Could not level horizon successfully.";
  }
}

}  // namespace

// levelHorizon only works out the pitch change; the project is altered here, and only when the
// result code is 0. The output box is hidden again on success and on failure, so with showDialogs
// false the return value is what tells the caller.
bool autoLevel(bool clearText, bool showDialogs) {
  IWorkflowWindow& window = workflowWindow();
  cPTObject& project = currentProject();
  window.setScriptBoxVisible(scriptbox::Optimizer, true);
  if (clearText) window.setScriptBoxText(scriptbox::Optimizer, "");
  appendToOutputBox("Attempting to level horizon by reducing roll difference");
  float pitchChange = 0;
  const std::int32_t result = project.levelHorizon(pitchChange);
  bool levelled = false;
  if (result != 0) {
    if (showDialogs)
      app().dialogs().messageBox("Could not level horizon" + kCRLF + kCRLF + levelFailureReason(result),
                                 vb::Information, "");
  } else {
    project.numericalTransform(0, pitchChange, 0);
    if (showDialogs) app().dialogs().messageBox("Updated project with new values. ", vb::OKOnly, "");
    levelled = true;
  }
  window.setScriptBoxVisible(scriptbox::Optimizer, false);
  return levelled;
}

// A valid reference image is needed first, since its yaw and pitch define the axis of the roll. If
// the user declines the automatic choice, the function returns with the project unchanged.
void autoRotate(bool showDialogs) {
  cPTObject& project = currentProject();
  if (!project.isReferenceImageValid()) {
    if (showDialogs) {
      const std::string title = kProgramTitle;
      const int answer = app().dialogs().messageBox(
          title + " cannot perform this action without assiging " + "Do you want " + title +
              " to automatically assign a reference image now?",
          vb::YesNo | vb::Question, "");
      if (answer != vb::Yes) return;
      project.assignReferenceImage(true);
    } else {
      project.assignReferenceImage(false);
    }
  }
  // If there is still no reference image, both angles are 0 and the roll is about the
  // straight-ahead axis itself.
  const std::shared_ptr<cFileData> reference = project.getReferenceImage();
  const double yaw = reference ? reference->yaw : 0.0;
  const double pitch = reference ? reference->pitch : 0.0;
  // The roll is applied about the reference image's axis, so it is searched
  // about that axis too: on a copy turned so the reference image looks
  // straight ahead (the calculator rolls about the straight-ahead axis).
  const std::shared_ptr<cPTObject> copy = project.clone();
  copy->numericalTransform(-yaw, -pitch, 0);
  const float roll = cRollCalculator().getBestRotation(*copy, showDialogs);
  debugOutput("Suggested roll change is " + formatFixed(roll, 2, 2));
  // With the reference image at yaw 30 and pitch 10 and a suggested roll of 2, the project gets
  // (-30, -10, 0), (0, 0, 2) and (30, 10, 0) in turn. The roll has to stand between the other two
  // to act about the reference image's axis. A roll of 0 skips all three.
  if (roll != 0) {
    project.numericalTransform(-yaw, -pitch, 0);
    project.numericalTransform(0, 0, roll);
    project.numericalTransform(yaw, pitch, 0);
  }
  if (showDialogs)
    app().dialogs().messageBox("Roll adjusted by " + formatFixed(roll, 2, 2) + " degrees", vb::Information, "");
}

void regenerateMorphToFit() {
  cPTObject& project = currentProject();
  auto dummy = std::make_shared<cFileData>();
  // The name is also the key by which removeFile finds the dummy again, on the normal path and
  // after an error.
  dummy->name = kDummyImageName;
  dummy->width = 1;
  dummy->height = 1;
  dummy->lens_FOV = project.lens_FOV;
  project.addFileData(dummy);
  try {
    // Only a morphToFit of 2 keeps its value; any other, such as 0 or 1, runs as mode 3.
    const std::int32_t mode = project.morphToFit == 2 ? 2 : 3;
    const std::optional<std::string> script = project.createOptimizerScript(mode, true, false);
    // Thrown so that a script that could not be made takes the same way out as other errors: the
    // dummy is removed and the message shown.
    if (!script) throw VbError(vberr::InvalidCall, "the optimizer script could not be written");
    const std::string path = runOptimizer(*script);
    // An empty path means there is no result to take back; the project keeps its values and only
    // the dummy is removed.
    if (!path.empty()) {
      const std::optional<LineList> lines = readFileLines(path);
      project.updateFromOptimizedScript(lines.value_or(LineList{}));
    }
    project.removeFile(std::string(kDummyImageName));
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    // The dummy must not stay in the project after a failure, so it goes before the message box
    // opens.
    project.removeFile(std::string(kDummyImageName));
    app().dialogs().messageBox("Error regenerating morph-to-fit information..." + e.description(), vb::OKOnly,
                               "Error " + std::to_string(e.number()));
  }
}

void showQRVInterpolateOptions() {
  cHourGlass wait;
  IWorkflowWindow& window = workflowWindow();
  const auto [left, right] = window.controlPointEditorImages();
  if (left.empty() || right.empty()) {
    debugOutput("Cannot determine input filenames");
    return;
  }
  cFileChecker files;
  // For a.jpg and b.jpg the prefix is the left image's folder followed by "a_b"; the folder of the
  // right image is not used.
  const std::string prefix = folderWithBackslash(left) + files.removeExtension(files.ShortName(left)) + "_" +
                             files.removeExtension(files.ShortName(right));
  cPTObject& project = currentProject();
  window.showQRVInterpolateOptionsDialog(prefix, project.indexForFilename(left, false),
                                         project.indexForFilename(right, false));
}

void startQRVInterpolate(const std::string& script, const std::string& outputName) {
  if (!temporaryFolderUsable()) return;
  const std::string path = currentProject().getTemporaryScriptName();
  if (!writeTextFile(script, path)) return;
  cFileChecker files;
  // Only the short file name is passed, so the program finds the script through currentDirectory,
  // set below to the script's folder. The two have to change together.
  std::string commandLine = quoteString(settings().QRVInterpolateLocation) + " " + quoteString(files.ShortName(path));
  if (!outputName.empty()) commandLine += " " + quoteString(outputName);
  debugOutput("Launching with: " + commandLine);
  cMinimalProcessRunner runner;
  runner.currentDirectory = files.pathName(path);
  runner.threadPriority = settings().threadPriority;
  runner.ShellAndReturn(commandLine);
}

// An empty result means that nothing was run: another engine run was busy, the temporary folder
// was unusable or the script could not be written. The busy test comes first, before a script file
// is written, and the guard is held just for the run itself.
std::string runQRVInterpolate(const std::string& script, int imageIndex) {
  cHourGlass wait;
  if (EngineRunGuard::busy()) {
    EngineRunGuard::reportBusy();
    return {};
  }
  if (!temporaryFolderUsable()) return {};
  cPTObject& project = currentProject();
  const std::string path = project.getTemporaryScriptName();
  if (!writeTextFile(script, path)) return {};
  const std::string commandLine = quoteString(settings().QRVInterpolateLocation) + " " + quoteString(path) + " " +
                                  std::to_string(imageIndex);
  debugOutput("Launching with: " + commandLine);
  cMinimalProcessRunner runner;
  runner.threadPriority = settings().threadPriority;
  {
    EngineRunGuard guard;
    runner.RunProcess(commandLine);
  }
  // The status is only ever raised here: 40 becomes 100, while 250 stays as it is.
  if (project.projectStatus < 100) project.projectStatus = 100;
  return path;
}

// The c lines and the triangles are made from the same controlPoints collection. The result is 0
// both when the run did not take place and when triangles were created, so it does not tell the
// two apart.
int triangulateControlPoints(const CPCollection& controlPoints, int imageIndex) {
  cPTObject& project = currentProject();
  const std::string path = runQRVInterpolate(createCLines(controlPoints), imageIndex);
  if (path.empty()) return 0;
  std::vector<std::string> tLines;
  // A line counts when t or T is followed directly by a space: "t 0 1 2" is kept, "t" alone and
  // "tx 0" are not. A file that cannot be read gives no lines, and createTrianglesFromTLines then
  // gets an empty list.
  for (const std::string& line : readFileLines(path).value_or(LineList{}))
    if (line.size() >= 2 && (line[0] == 't' || line[0] == 'T') && line[1] == ' ') tLines.push_back(line);
  project.createTrianglesFromTLines(tLines, controlPoints);
  return 0;
}

std::string createCLines(const CPCollection& controlPoints) { return currentProject().create_c_lines(controlPoints); }

}  // namespace corv::desk
