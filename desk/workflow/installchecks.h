// Before the workflow starts an outside program it makes sure the program's
// configured file exists; when it does not, one standard help message says
// which program is missing, what it is for and where to get it. The engines
// (optimizer and stitcher) are checked at start-up and by Auto-Create, with an
// offer to search the usual folders for them. Two texts for the installation
// report list the engines and their file dates.
#pragma once

#include <string>

namespace corv::desk {

// ---- Control-point finders and blenders ------------------------------------------------

// True when the configured finder's file exists; otherwise, with showHelp, the
// help message for it. A setting that names no finder counts as not installed
// and shows nothing.
bool isControlPointFinderInstalled(bool showHelp);
bool isAutopanoInstalled(bool showHelp);
bool isCPFindInstalled(bool showHelp);
bool isPanomaticInstalled(bool showHelp);
bool isQRVPickerInstalled(bool showHelp);
// The help text for the configured finder ("" when the setting names none).
std::string controlPointFinderNotInstalledText();

// True when the configured blender exists; otherwise, with showHelp, its help message.
bool isBlenderInstalled(bool showHelp);
// The help text for the configured blender ("" when the setting names none).
std::string blenderNotInstalledText();

// "<N> does not appear to be installed/configured correctly." ... with the
// purpose, the download address and, when not empty, the note.
std::string programNotInstalledHelpText(const std::string& programName, const std::string& address,
                                        const std::string& purpose, const std::string& note);
// The same as an information message.
void showProgramNotInstalledHelp(const std::string& programName, const std::string& address,
                                 const std::string& purpose, const std::string& note);

// ---- Engines --------------------------------------------------------------------------

// The folder where the system keeps its shared libraries, with a trailing
// separator (the Windows system folder of PTStitcher's "pano12.dll").
std::string systemFolderPath();

// True when optimizer and stitcher exist and, with PTStitcher, its library too.
bool checkEnginesInstalled();
// Explains what is missing and offers to search for it; a program found and
// accepted becomes the optimizer or stitcher setting.
void showInstallationProblems();
// Asks whether to search for the file, then offers each folder that holds it
// in turn: the path accepted, or "" (declined, cancelled or not found).
std::string offerToFindProgramFile(const std::string& fileName, const std::string& problemText);

// The engines for the installation report.
std::string engineVersionsText();
std::string engineFileDatesText();
// The same for given files (the library only when usesPTStitcher).
std::string engineFileDatesTextFor(const std::string& optimizer, const std::string& stitcher, bool usesPTStitcher,
                                   const std::string& libraryPath);

}  // namespace corv::desk
