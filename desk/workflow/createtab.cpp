/*
 * Works out the numbers behind the panorama size boxes and writes them back as text. One function
 * fills all five boxes from the project; the other rescales one width and height pair from
 * whatever text the boxes hold. Both keep their results only in the PanoramaSizeTexts passed in,
 * so repeated button presses build on already rounded values.
 */
#include "desk/workflow/createtab.h"

#include <cmath>

#include "desk/project/cPTObject.h"
#include "desk/project/panosizing.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/workflow/workflowcommon.h"

namespace corv::desk {

namespace {

// The cast to an integer keeps decimals out of the box: to_string of a double would give
// "2000.000000".
std::string wholeText(double value) { return std::to_string(static_cast<long long>(vbRound(value))); }

}  // namespace

bool autoSizePanoramaParameters(cPTObject& project, bool showDialogs, float requestedFOV, PanoramaSizeTexts& boxes) {
  if (project.colImageFiles.count() == 0) return false;
  float fov = 90, fovUnadjusted = 0, verticalUnadjusted = 0;
  std::int32_t width = 4000, height = 2000;
  const bool sized = project.determinePanoDimensions(fov, fovUnadjusted, verticalUnadjusted, width, height);
  double fullWidth = width, fullHeight = height;
  // Both sides scale by the same ratio, which keeps the proportions: 4000 x 2000 at 90 degrees
  // with 45 requested becomes 2000 x 1000. The test for 0 guards the division.
  if (requestedFOV != -1 && fov != 0) {
    fullWidth = vbRound(fullWidth * requestedFOV / fov);
    fullHeight = vbRound(fullHeight * requestedFOV / fov);
  }
  // Taken after the scaling above, so the preview follows the requested size: 25 percent of 2000
  // is 500.
  const double percent = settings().previewPercent / 100.0;
  boxes.previewWidth = wholeText(fullWidth * percent);
  boxes.previewHeight = wholeText(fullHeight * percent);
  boxes.fullWidth = wholeText(fullWidth);
  boxes.fullHeight = wholeText(fullHeight);
  // Rounded up to a whole degree, unless the projection cannot show that much
  // (a rectilinear or transverse Mercator panorama at its 179-degree limit
  // would become one of 180 degrees, which it cannot render).
  double wholeFOV = vbRound(static_cast<double>(fov) + 0.5);
  float shownFOV = 360, shownVFOV = 180;
  limitFOVToProjection(project.projection, shownFOV, shownVFOV);
  // With a limit of 179, a field of view of 178.4 is shown as 179, while 179.0 would round to 180
  // and falls back to 179.
  if (wholeFOV > shownFOV) wholeFOV = std::floor(static_cast<double>(fov));
  boxes.fieldOfView = wholeText(wholeFOV);
  if (!sized && showDialogs)
    app().dialogs().messageBox(
        "There was a problem auto-sizing the parameters for this project. " + kCRLF +
            "This usually results from using a panorama projection that is " + kCRLF +
            "inappropriate for the image arrangment. Try using Equirectangular " + kCRLF + "projection and trying again.",
        vb::Information, "");
  app().eventPump().pump();
  return true;
}

void changePanoramaSize(int button, PanoramaSizeTexts& boxes, float augmentFactor, bool shift) {
  try {
    if (button < 0 || button > 3) return;
    // The bounds are float literals because 0.01 held as a float lies slightly below the double
    // 0.01 and would otherwise be refused. The lower bound also keeps the division below away from
    // zero.
    if (augmentFactor < 0.01f || augmentFactor > 10.0f) return;
    // Even buttons enlarge and odd ones shrink by the reciprocal: with 1.25, 1000 becomes 1250,
    // and 1250 times 0.8 is 1000 again.
    const double factor = button % 2 == 0 ? augmentFactor : 1.0 / augmentFactor;
    std::string& width = button < 2 ? boxes.previewWidth : boxes.fullWidth;
    std::string& height = button < 2 ? boxes.previewHeight : boxes.fullHeight;
    width = wholeText(vbRound(mCDbl(width)) * factor);
    height = wholeText(vbRound(mCDbl(height)) * factor);
    if (shift) boxes.fieldOfView = vbText(vbRound(mCDbl(boxes.fieldOfView) * factor, 1));
  } catch (const std::exception& ex) {
    debugOutput("Error changing size: " + toVbError(ex).description());
  }
}

}  // namespace corv::desk
