// Are the engines in place? The start-up check of the configured optimizer and
// stitcher, the message that explains what is missing and offers to search
// the usual folders, and the two texts of the installation report.
#pragma once

#include <string>

namespace corv::desk {

// True when the optimizer and the stitcher files exist and, with PTStitcher,
// the Panorama Tools library exists.
bool checkEnginesInstalled();
// Explains the missing engines and offers to find them; what the user accepts
// becomes the optimizer or stitcher setting.
void showInstallationProblems();
// Searches the installation checker's folders for the file, asking at each hit;
// the accepted path, or the empty text.
std::string offerToFindProgramFile(const std::string& fileName, const std::string& problemText);
// The report's "Core Panorama Creation Program Versions" and "File Dates" texts.
std::string engineVersionsText();
std::string engineFileDatesText();
// The Panorama Tools library PTStitcher needs (pano12 on Windows; libpano13
// here), empty when it is not installed.
std::string panoToolsLibraryPath();

}  // namespace corv::desk
