// The stitcher script of a preview or final panorama, the checks every
// stitcher script passes, the JPEG preview rendered by the configured
// stitcher, and showing an image file in a viewer.
#pragma once

#include <string>

namespace corv::desk {

class cPTObject;

// The Preview and Create tab's script box when it is shown, else the
// project's own script (after taking in the tab's values; for a final
// panorama the morph-to-fit information is regenerated first when asked
// for). Empty when the user stopped at the morph-to-fit check or the
// project could not write a script (reported).
std::string getStitcherScript(bool preview, bool showDialogs);

// 180 degrees or more in rectilinear or transverse Mercator: switched to
// equirectangular (with ask, only when the user agrees); above 120 degrees in
// those projections, with ask, the user may stop; a blended output without
// an installed blender: with ask the user may stop, without a message says
// the layers stay unblended. False: stop. Without a project: the current one.
bool validateStitchScriptOf(cPTObject& project, std::string& script, bool ask);
bool validateStitchScript(std::string& script, bool ask);

// Renders the script to a JPEG with the configured stitcher and shows it.
// With an empty outputName the name is made in corvdesk's private temporary
// folder ("QRV_TempImage" + a digit used in turn + time + projection + FOV +
// ".jpg"; the older previews of that digit are deleted) and given back. A
// stitcher that leaves no new output file is reported. 0 when done or
// declined by the checks, -1 after an error.
int createPreview(cPTObject& project, std::string script, std::string& outputName, bool showDialogs);

// Shows an image file: with the system's default viewer (xdg-open) when the
// settings ask for it, else with the configured viewer program (falling back
// to the default viewer when it is missing or fails).
void displayImage(const std::string& path, bool showDialogs);

// The source list's Preview command: the selected image in a viewer.
void previewSelectedSourceImage();

// The interactive preview viewer (the main window hands the project over).
void runInternalPreviewViewer();

// The photometric dialog; a confirmed dialog renders a new preview.
void showPhotometricDialog();

// The last preview JPEG that was opened ("__LAST_PREVIEW_IMAGE__" of the user tools).
std::string& lastPreviewImage();
// The preview counter: the digit of the last preview name (0 before the first).
int& previewCounter();

}  // namespace corv::desk
