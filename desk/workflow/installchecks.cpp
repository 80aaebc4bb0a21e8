/*
 * Answers whether the outside programs a run depends on are present, and words the message for
 * those that are not. The finder checks all pass through finderInstalled, which looks for the file
 * at the path in the settings, while the blender check asks cSettings. The tables kFinders and
 * kBlenders supply name, address and note, and are indexed by the number stored in the settings.
 * programNotInstalledHelpText serves both the message box and the functions that only return text.
 * The suite's own programs are checked separately, by file name in a given folder.
 */
#include "desk/workflow/installchecks.h"

#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"
#include "desk/workflow/finders.h"

namespace corv::desk {
namespace {

const std::string CRLF = "\r\n";
const std::string kFinderPurpose = "find common features (control points) between images";
const std::string kBlenderPurpose = "create seamlessly blended images";

// The fields are passed on as std::string, so a program without a note has "" here; a null pointer
// could not be converted.
struct MissingProgram {
  const char* name;     // as the message names it
  const char* address;  // where to get it
  const char* note;
};

// By the setting autopanoSoftware.
const MissingProgram kFinders[] = {
    {"Autopano", "http://autopano.kolor.com/",
     "Note: this program works on older versions of Windows, but does \r\nnot work on 64 bit operating systems.  "
     "Try QRVPicker, instead."},
    {"CPFind", "https://www.google.com/search?q=cpfind", ""},
    {"Panomatic", "http://aorlinsk2.free.fr/panomatic/", ""},
    {"QRVPicker", "https://www.corvanta.org/qrvpicker/", ""},
};

// By the setting blendingSoftware.
const MissingProgram kBlenders[] = {
    {"Enblend", "https://enblend.sourceforge.net/", ""},
    {"Smartblend", "http://wiki.panotools.org/Smartblend", ""},
    {"Multiblend", "http://horman.net/multiblend/", ""},
};

// The finder number is a parameter, so a finder can be checked whether or not it is the one
// selected in the settings. An unknown number ends at the null check, before kFinders is indexed;
// each number that finderForSetting accepts therefore needs its row at the same position in
// kFinders.
bool finderInstalled(int finder, bool showHelp) {
  const FinderInfo* info = finderForSetting(finder);
  if (!info) return false;
  // info->location is a pointer to a member of cSettings, so each finder reads the path field that
  // its own entry names.
  const std::string& location = settings().*(info->location);
  if (!location.empty() && cFileChecker().FileExists(location)) return true;
  if (showHelp) {
    const MissingProgram& m = kFinders[finder];
    showProgramNotInstalledHelp(m.name, m.address, kFinderPurpose, m.note);
  }
  return false;
}

}  // namespace

// ---- The suite's own programs ---------------------------------------------------------

const std::vector<SuiteProgram>& suiteRunPrograms() {
  static const std::vector<SuiteProgram> programs = {
      {"corvconv", false},  {"Meldara", false},   {"corvshell", false}, {"corvloop", false},
      {"corvtrim", false},  {"corvshape", false}, {"corvcarry", false}, {"corvcmd", true},
      {"corvrun", true},    {"corvprobe", true},  {"corvblendcheck", true},
      {"corvdupe", false},  {"corverase", false}, {"corvbin", false},   {"corvhalt", false},
      {"corvnotice", false}};
  return programs;
}

std::vector<std::string> missingRunPrograms(const std::string& programFolder) {
  std::vector<std::string> missing;
  // "/opt/corv" becomes "/opt/corv/", and a folder already ending in a slash is left alone. An
  // empty folder stays empty, so the names are then looked up relative to the current directory
  // rather than the root.
  const std::string folder = programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/";
  for (const SuiteProgram& program : suiteRunPrograms())
    if (program.everyRun && !isExecutableFile(folder + program.file)) missing.push_back(program.file);
  return missing;
}

// ---- Finders and blenders ---------------------------------------------------------------

std::string programNotInstalledHelpText(const std::string& n, const std::string& address, const std::string& purpose,
                                        const std::string& note) {
  const std::string t = kProgramTitle;
  std::string text = n + " does not appear to be installed/configured correctly." + CRLF + n +
                     " is necessary to perform the action you have requested; " + CRLF + "it is used to " + purpose +
                     "." + CRLF + CRLF + n + " is not distributed with " + t + ", " + CRLF +
                     "but can be freely downloaded from the internet." + CRLF + CRLF + "       " + address + CRLF +
                     CRLF + "After downloading and installing " + n + ", you must tell " + CRLF + t +
                     " where you have installed " + n + ", using " + CRLF + t + "'s preferences screen.";
  if (!note.empty()) text += CRLF + CRLF + note;
  return text;
}

void showProgramNotInstalledHelp(const std::string& programName, const std::string& address, const std::string& purpose,
                                 const std::string& note) {
  app().dialogs().messageBox(programNotInstalledHelpText(programName, address, purpose, note), vb::Information,
                             kProgramTitle);
}

bool isControlPointFinderInstalled(bool showHelp) { return finderInstalled(settings().autopanoSoftware, showHelp); }
bool isAutopanoInstalled(bool showHelp) { return finderInstalled(0, showHelp); }
bool isCPFindInstalled(bool showHelp) { return finderInstalled(1, showHelp); }
bool isPanomaticInstalled(bool showHelp) { return finderInstalled(2, showHelp); }
bool isQRVPickerInstalled(bool showHelp) { return finderInstalled(3, showHelp); }

// Builds the text without testing for the file, so a caller gets it even when the finder is
// installed. The accepted range 0 to 3 matches the four rows of kFinders.
std::string controlPointFinderNotInstalledText() {
  const int finder = settings().autopanoSoftware;
  if (finder < 0 || finder > 3) return {};
  const MissingProgram& m = kFinders[finder];
  return programNotInstalledHelpText(m.name, m.address, kFinderPurpose, m.note);
}

// blendingSoftware is read here only to choose the message. A value outside 0 to 2 has no row in
// kBlenders, so it gives a debug line in place of the message box, and the result is still false.
bool isBlenderInstalled(bool showHelp) {
  if (settings().isInstalled(progtype::Blender)) return true;
  if (showHelp) {
    const int blender = settings().blendingSoftware;
    if (blender < 0 || blender > 2) {
      debugOutput("Unknown blending program");
    } else {
      const MissingProgram& m = kBlenders[blender];
      showProgramNotInstalledHelp(m.name, m.address, kBlenderPurpose, m.note);
    }
  }
  return false;
}

std::string blenderNotInstalledText() {
  const int blender = settings().blendingSoftware;
  if (blender < 0 || blender > 2) return {};
  const MissingProgram& m = kBlenders[blender];
  return programNotInstalledHelpText(m.name, m.address, kBlenderPurpose, m.note);
}

}  // namespace corv::desk
