// Auto-Create and Auto-Align: a project that holds nothing but images becomes
// a finished panorama without further input. The lens and position values are
// reset, the configured finder finds control points, the field of view comes
// from the EXIF data (or is estimated), three auto-optimizer passes separated
// by control-point thinning and panorama sizing place the images, the result
// is checked, the output projection chosen, the project saved and the final
// panorama (or a preview) made. Auto-Align is the variant for images of one
// scene (an exposure series): image 1 and then the image with the smallest
// field of view as reference, one instruction string for all passes, an
// unblended rectilinear output around the reference image.
//
// Every question is a timed question that answers itself, so an unattended
// run never waits; from the command line the run also waits for the batch
// file of the final panorama, so its caller can tell success from failure.
#pragma once

#include <functional>
#include <string>

namespace corv::desk {

class cPTObject;

// How a run ended.
enum class AutoCreateEnd {
  Refused,   // a check stopped it before the project was touched
  Stopped,   // it ended early: no control points, a question answered No or
             // Cancel, an optimizer pass without results, a failed save
  Failed,    // an error ended it ("Error during Autocreate")
  Preview,   // the preview was made (or, from the command line with
             // /nodisplay, deliberately not made)
  Final,     // the final panorama's batch file was started (waited for when asked)
};

struct AutoCreateResult {
  AutoCreateEnd end = AutoCreateEnd::Refused;
  int step = 0;             // the stage reached
  std::string reason;       // why it did not reach its end
  // Final: the batch file, its log file (which exists after the run exactly
  // when a stage failed), launchFinalStitch's code, and whether it was waited for.
  std::string batchPath, logPath;
  int batchResult = 0;
  bool waited = false;
  // Final after a wait: the batch file ran, left no log file and made its
  // final image. Preview: true. Otherwise false.
  bool succeeded = false;
};

struct AutoCreateOptions {
  // Saves the project under its current name without any question; false
  // when it was not saved. None: the main window's (workflowWindow()).
  std::function<bool()> saveProject;
  // Wait for the final panorama's batch file (the command line does).
  bool waitForBatchFile = false;
};

// Runs Auto-Create (align false) or Auto-Align (align true) on the program's
// project. showDialogs shows the messages of the finder, the EXIF look-up and
// the auto-optimizer; from the command line the reasons for stopping are
// written to standard output whatever showDialogs says.
AutoCreateResult autoCreate(bool showDialogs, bool align, const AutoCreateOptions& options = {});

// Why a processing batch file that was waited for did not make the final
// panorama: it could not be run (launchResult, launchFinalStitch's code, not
// 0), it was stopped (kBatchFileStopped), a stage failed (its log file
// exists), or it ended without making finalImage (when one is named). Empty
// when it succeeded.
std::string finalBatchFailure(int launchResult, const std::string& batchPath, const std::string& logPath,
                              const std::string& finalImage);

// The "friendly help message" about the focal length multiplier, asked only
// when the first image carries none and the field of view is to be estimated:
// true when the user cancelled.
bool confirmFocalLengthMultiplierHelp();

// The Preview and Create tab's sizes for aligning around the reference image:
// the reference image's own size and field of view, the preview the setting
// previewPercent of it. Nothing without a valid reference image.
void setPanoramaParametersForAligning(cPTObject& project);

// Sizes the panorama (Auto Size Parameters) straight into the project.
void autoSizePanoramaIntoProject(cPTObject& project, bool showDialogs);

// The projection Auto-Create gives a panorama of this field of view and
// size: above 75 degrees equirectangular (2) when it is more than half as
// high as wide, else cylindrical (1); at 75 or less the setting's default.
int autoCreateOutputProjection(float fieldOfView, int width, int height, int defaultProjection);

// Step 100's choice set into the project: the rule above, and equirectangular
// where the cylinder it picked would be taller than half its width.
int chooseAutoCreateOutputProjection(cPTObject& project, int defaultProjection, bool showDialogs);

}  // namespace corv::desk
