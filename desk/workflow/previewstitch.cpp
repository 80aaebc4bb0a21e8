/*
 * Produces a panorama image by running the stitching program as a separate process, then shows the
 * result in a viewer. The script comes from the visible script box or is built from the project;
 * validation may rewrite it before it is saved to a temporary file and named on the command line.
 * A preview counts as made only if the output file's stamp differs before and after the run. The
 * preview counter and the path of the last preview are kept for the life of the process and shared
 * by all calls.
 */
#include "desk/workflow/previewstitch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "desk/project/cPTObject.h"
#include "desk/project/scripttext.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/utilities.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/runpanotools.h"
#include "desk/workflow/workflowcommon.h"
#include "desk/workflow/workflowhost.h"
#include "engine/records.h"

namespace corv::desk {

namespace {

namespace fs = std::filesystem;

// A file's identity and age, to tell a new output from one an earlier run left.
struct FileStamp {
  bool exists = false;
  ino_t inode = 0;
  std::int64_t modified = 0;  // nanoseconds
  off_t size = 0;
  // Compares all four fields, so a file rewritten in place shows up by its time or size, and one
  // replaced under the same name can also show up by its inode.
  bool operator==(const FileStamp&) const = default;
};

// A missing path, or one that is no regular file, gives the default stamp with exists false. An
// output created for the first time therefore differs from its earlier stamp without a special
// case.
FileStamp stampOf(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.exists = true;
  s.inode = st.st_ino;
  // The cast comes before the multiplication so that the product is computed in 64 bits. Keeping
  // the nanoseconds lets two writes within the same second differ.
  s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.size = st.st_size;
  return s;
}

// A viewer given by a path exists as a file; one given by a bare name is
// found on PATH, as the system finds it when starting it.
bool viewerExists(const std::string& viewer) {
  // Any slash makes it a path, even a relative one such as "./view", and PATH is then not
  // searched.
  if (viewer.find('/') != std::string::npos) return cFileChecker().FileExists(viewer);
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string folders = path;
  std::size_t begin = 0;
  // The test is <= so that an empty last entry is still visited: for "/usr/bin:" (9 characters)
  // the second pass starts at 9 and yields an empty folder. After the last entry begin becomes
  // size + 1, which ends the loop.
  while (begin <= folders.size()) {
    std::size_t end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(begin, end - begin);
    // An empty PATH entry stands for the current directory.
    if (folder.empty()) folder = ".";
    if (::access((folder + "/" + viewer).c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

void openWithDefaultViewer(const std::string& path) { OpenFileOrLocation(path, ""); }

// Removes the .jpg files in the folder whose names carry this counter digit. The prefix identifies
// one slot only because the counter stays within 0..9; with 10 in use, digit 1 would match its
// files too. A folder that cannot be read ends the loop quietly, and a file that cannot be removed
// is left in place.
void deleteOldPreviews(const std::string& folder, int digit) {
  const std::string prefix = "QRV_TempImage" + std::to_string(digit);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

// Empty until createPreview has made its first image; callers get a reference and can change the
// stored path.
std::string& lastPreviewImage() {
  static std::string path;
  return path;
}

int& previewCounter() {
  static int counter = 0;
  return counter;
}

// Text in a visible script box wins and is returned as it stands, without touching the project or
// the morph data. An empty result means that the user declined to go on or that no script could be
// created.
std::string getStitcherScript(bool preview, bool showDialogs) {
  IWorkflowWindow& window = workflowWindow();
  if (window.scriptBoxVisible(scriptbox::Stitcher)) {
    debugOutput("Using edited stitcher script");
    return window.scriptBoxText(scriptbox::Stitcher);
  }
  window.updateProjectFromGUI();
  cPTObject& project = currentProject();
  // Previews skip the morph step. Mode 1 enters it regardless of the number of points, mode 2 only
  // with at least one.
  if (!preview && (project.morphToFit == 1 || (project.morphToFit == 2 && project.getNumCPsForMorphToFit() > 0))) {
    bool regenerate = true;
    // The question appears only when automatic regeneration is off and dialogs are allowed; in
    // every other case the data is regenerated without asking.
    if (!settings().autoRegenerateMorphToFit && showDialogs) {
      const int answer = app().dialogs().messageBox(
          "You have chosen to morph the final image to fit one or more control points.  " + kCRLF + kCRLF +
              "If you have changed any project parameters (e.g. FOV, width, height, etc.) since the last time " +
              kCRLF + "the optimizer was run, then the current morph-to-fit information may be inaccurate.  Do you " +
              kCRLF + "want to regenerate the morph-to-fit information before creating the image?",
          vb::YesNo | vb::Question, "Update morph-to-fit?");
      regenerate = answer == vb::Yes;
    }
    if (regenerate) runPanoTools(panotools::RegenerateMorphToFit);
    if (project.morphToFit == 2 && !project.continueEvenIfTooFewMorphPoints(showDialogs) && showDialogs) return {};
  }
  const std::optional<std::string> script = project.createStitcherScript(preview);
  debugOutput("Using newly created stitcher script");
  return script.value_or(std::string());
}

bool validateStitchScript(std::string& script, bool ask) { return validateStitchScriptOf(currentProject(), script, ask); }

// The script is passed by reference because the first step may change it, and that step also
// supplies the fov and projection tested next. With ask false, neither the wide-angle test nor a
// missing blender stops the run.
bool validateStitchScriptOf(cPTObject& project, std::string& script, bool ask) {
  IDialogs& dialogs = app().dialogs();
  float fov = 0;
  std::int32_t projection = 0;
  if (!switchWideViewToEquirectangular(project, script, ask, "create an image", fov, projection)) return false;
  // The limit is strict: exactly 120 degrees passes without a question.
  if (fov > 120 && (projection == engine::kProjRectilinear || projection == engine::kProjTransverseMercator) && ask) {
    const int answer = dialogs.messageBox(
        "You have chosen to create an image with a FOV larger than 120 degrees using " +
            std::string("rectlinear or transverse mercator projection.  This will produce an image with severely "
                        "distorted edges. ") +
            "Better results are usually obtained using a projection that isn't limited to less " +
            "than 180 degrees, such as cylindrical or equirectangular projection. " + kCRLF + kCRLF +
            "Do you want to continue anyway?",
        vb::YesNo, "");
    if (answer != vb::Yes) return false;
  }
  if (!project.runBlenderOnOutput || settings().isInstalled(progtype::Blender)) return true;
  if (ask)
    return dialogs.messageBox("Blending plugin does not appear to be installed correctly...Continue anyway?",
                              vb::YesNo, "") == vb::Yes;
  dialogs.messageBox(
      "Blending plugin does not appear to be installed correctly...Stitcher will output unblended multiple TIFF files",
      vb::OKOnly, "");
  return true;
}

// Returns -1 for an unusable temporary folder, a script that cannot be written or an exception.
// Returns 0 otherwise, which includes a busy engine, a refused validation and a run without
// output, so 0 alone does not prove that an image exists. An empty outputName is filled with the
// generated name for the caller.
int createPreview(cPTObject& project, std::string script, std::string& outputName, bool showDialogs) {
  if (EngineRunGuard::busy()) {
    EngineRunGuard::reportBusy();
    return 0;
  }
  try {
    if (!validateStitchScriptOf(project, script, showDialogs)) return 0;
    float fov = 0;
    std::int32_t projection = 0;
    // Read after validation, since the script may have been rewritten there; both values go into
    // the generated file name.
    getFOVAndProjectionFromScript(script, fov, projection);
    if (!temporaryFolderUsable()) return -1;
    const cSettings& s = settings();
    if (outputName.empty()) {
      int& n = previewCounter();
      // Cycles through 0..9: 8 gives 9, and 9 gives 0. The first preview of a process uses 1.
      n = n >= 9 ? 0 : n + 1;
      const DateTime t = app().clock().now();
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
      const std::string folder = app().privateTemporaryFolder();
      // With counter 3, projection 1 and a fov of 89.6, the name starts with QRV_TempImage3_ and
      // ends with _f1_v90.jpg. The folder is joined without a separator, so it must already end in
      // one.
      outputName = folder + "QRV_TempImage" + std::to_string(n) + "_" + stamp + "_f" + std::to_string(projection) +
                   "_v" + std::to_string(static_cast<long long>(vbRound(fov))) + ".jpg";
      // Must run before the stitcher, because the new image carries the same digit and would be
      // deleted as well.
      deleteOldPreviews(folder, n);
    }
    const std::string scriptPath = project.getTemporaryScriptName();
    // A script that cannot be written must not let the stitcher render what
    // an earlier run left in the file.
    if (!writeTextFile(script, scriptPath)) return -1;

    cFileChecker files;
    std::string commandLine = quoteString(s.PTStitcherLocation);
    // A count of 0 or less leaves the option out, as does a stitcher that is not the program's
    // own.
    if (s.processorCount > 0 && usesOwnStitcher()) commandLine += " -t " + std::to_string(s.processorCount);
    commandLine += " -o " + quoteString(outputName) + " " + quoteString(files.ShortName(scriptPath));
    if (project.needsUserDefinedProjectionScript())
      commandLine += " -p " + quoteString(project.writeUserDefinedProjectionScript());

    // Has to be taken before the run; afterwards an old file could not be told from a new one.
    const FileStamp before = stampOf(outputName);
    cMinimalProcessRunner runner;
    runner.threadPriority = s.threadPriority;
    runner.currentDirectory = files.pathName(scriptPath);
    {
      // The inner block ends the guard as soon as the run is over, so it is not held while the
      // viewer or a message box is open.
      EngineRunGuard guard;
      runner.RunProcess(commandLine);
    }
    // Only ever raises the status: a project already beyond 200 keeps its value.
    if (project.projectStatus < 200) project.projectStatus = 200;

    // Only a file this run wrote counts: one left by an earlier run under a
    // given name is no preview of this script.
    const FileStamp after = stampOf(outputName);
    if (after.exists && !(after == before)) {
      debugOutput("Opening : " + outputName);
      lastPreviewImage() = outputName;
      displayImage(outputName, showDialogs);
    } else if (!runner.startFailed) {
      app().dialogs().messageBox("Error creating preview image.  Stitching program failed to produce output file: " +
                                     kCRLF + kCRLF + outputName,
                                 vb::OKOnly, "");
    }
    return 0;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("Error showing preview image: " + e.description());
    if (showDialogs)
      app().dialogs().messageBox("Error showing preview image: " + e.description() + kCRLF + kCRLF +
                                     "Preview viewer: " + settings().previewViewer + kCRLF + kCRLF +
                                     "Preview image: " + outputName,
                                 vb::OKOnly, "Error: " + std::to_string(e.number()));
    return -1;
  }
}

// Falls back to the system's default viewer when the configured one is unset, not found or fails
// to start. With showDialogs false the messages are dropped but the fallback still happens.
// Exceptions are logged and end here, so a display problem does not turn createPreview's result
// into -1.
void displayImage(const std::string& path, bool showDialogs) {
  try {
    const bool exists = cFileChecker().FileExists(path);
    debugOutput("Checking for: " + path + " = " + (exists ? "True" : "False"));
    if (!exists) {
      if (showDialogs) app().dialogs().messageBox("Cannot find file: " + path, vb::OKOnly, "");
      return;
    }
    const cSettings& s = settings();
    // Either setting alone is enough; the configured viewer is considered only when both are zero.
    if (s.useInternalPreviewViewer != 0 || s.useSystemDefaultViewer != 0) {
      openWithDefaultViewer(path);
      return;
    }
    const std::string fallback = "Attempting to display using system default viewer...";
    if (!s.previewViewer.empty() && viewerExists(s.previewViewer)) {
      const std::string commandLine = quoteString(s.previewViewer) + " " + quoteString(path);
      cMinimalProcessRunner runner;
      // A result of -1 is taken as a failed start.
      if (runner.ShellAndReturn(commandLine) == -1) {
        if (showDialogs)
          app().dialogs().messageBox("Error starting process: " + commandLine + fallback, vb::Exclamation, "");
        openWithDefaultViewer(path);
      }
    } else if (!s.previewViewer.empty()) {
      if (showDialogs)
        app().dialogs().messageBox("Warning: Could not find " + s.previewViewer + kCRLF + kCRLF + fallback,
                                   vb::Exclamation, "");
      openWithDefaultViewer(path);
    } else {
      if (showDialogs)
        app().dialogs().messageBox("Warning: No preview viewer configured" + kCRLF + kCRLF + fallback,
                                   vb::Exclamation, "");
      openWithDefaultViewer(path);
    }
  } catch (const std::exception& ex) {
    debugOutput("displayImage: " + toVbError(ex).description());
  }
}

void previewSelectedSourceImage() {
  const std::string path = workflowWindow().selectedSourceImagePath();
  if (path.empty()) {
    app().dialogs().messageBox("An image must be selected before it can be previewed", vb::OKOnly, "");
    return;
  }
  displayImage(path, true);
}

void runInternalPreviewViewer() { workflowWindow().runInternalPreviewViewer(); }

void showPhotometricDialog() {
  // Only a result of 1 starts a preview run; any other leaves things as they are.
  if (workflowWindow().runPhotometricDialog() == 1) runPanoTools(panotools::Preview);
}

}  // namespace corv::desk
