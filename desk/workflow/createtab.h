// The handlers of the main window's Preview and Create tab as plain logic:
// sizing the panorama from the project (Auto Size Parameters) and the "+" /
// "-" buttons of the preview and final sizes. The tab's page copies its boxes
// into PanoramaSizeTexts, calls these, and copies them back.
#pragma once

#include <string>

namespace corv::desk {

class cPTObject;

// The texts of the tab's boxes.
struct PanoramaSizeTexts {
  std::string previewWidth, previewHeight;  // txtPanoSize 0, 1
  std::string fullWidth, fullHeight;        // txtPanoSize 2, 3
  std::string fieldOfView;                  // txtPanoramaParams 0
};

// Auto Size Parameters: the panorama's field of view and full size from the
// project's images, projection and output settings (a requested field of
// view other than -1 scales the size to it), the preview size as the setting
// previewPercent of it. False, with the boxes untouched, for a project
// without images; a failed computation is reported with showDialogs.
bool autoSizePanoramaParameters(cPTObject& project, bool showDialogs, float requestedFOV, PanoramaSizeTexts& boxes);

// The size buttons (cmdChangeSize): 0 "+" and 1 "-" of the preview, 2 "+" and
// 3 "-" of the final panorama. Width and height grow (shrink) by the factor
// (the setting augmentFactor; outside 0.01 .. 10 nothing happens); with shift
// the field of view too, to one decimal.
void changePanoramaSize(int button, PanoramaSizeTexts& boxes, float augmentFactor, bool shift);

}  // namespace corv::desk
