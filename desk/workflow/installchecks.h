// Before the workflow starts an outside program it makes sure the program's
// configured file exists; when it does not, one standard help message says
// which program is missing, what it is for and where to get it. (The engines'
// own checks, with the offer to search for them, are in enginechecks.h.)
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

// ---- The suite's own programs -----------------------------------------------------------

// The suite's programs that a run of the final panorama starts, from the
// program folder, in the order the installation report lists them.
struct SuiteProgram {
  const char* file;
  bool everyRun;  // every run needs it: corvcmd runs the batch file, corvrun its command
                  // files, corvprobe checks each stage's files, corvblendcheck judges the blends
};
const std::vector<SuiteProgram>& suiteRunPrograms();
// The programs every run needs that are missing from the folder.
std::vector<std::string> missingRunPrograms(const std::string& programFolder);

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

}  // namespace corv::desk
