#include "desk/workflow/installchecks.h"

#include <sys/stat.h>
#include <time.h>

#include "desk/services/cDebugLogger.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cInstallationChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"

namespace corv::desk {
namespace {

const std::string CRLF = "\r\n";
const std::string kFinderPurpose = "find common features (control points) between images";
const std::string kBlenderPurpose = "create seamlessly blended images";
const char* const kPanoLibrary = "pano12.dll";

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

std::string finderLocation(const cSettings& s, int finder) {
  switch (finder) {
    case 0: return s.autopanoLocation;
    case 1: return s.CPFindLocation;
    case 2: return s.panomaticLocation;
    case 3: return s.QRVPickerLocation;
    default: return {};
  }
}

bool finderInstalled(int finder, bool showHelp) {
  if (finder < 0 || finder > 3) return false;
  const std::string location = finderLocation(settings(), finder);
  if (!location.empty() && cFileChecker().FileExists(location)) return true;
  if (showHelp) {
    const MissingProgram& m = kFinders[finder];
    showProgramNotInstalledHelp(m.name, m.address, kFinderPurpose, m.note);
  }
  return false;
}

std::string withSeparator(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

// The file's modification date and time in the user's form; false when it cannot be read.
bool fileDate(const std::string& path, DateTime& date) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  struct tm local {};
  if (!localtime_r(&st.st_mtime, &local)) return false;
  date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return true;
}

const std::string kOptimizerExplanation =
    "(Corvanta needs an optimizer program.  The two following programs can be used by Corvanta:" + CRLF + CRLF +
    "1. PTOptimizer.  The original optimizer program packaged with Panorama Tools." + CRLF +
    "2. corvweave.  Newer, faster optimizing program created by Brindlecote, and distributed with Corvanta." + CRLF +
    CRLF + "One of these two programs is needed to to determine the best alignment of images in a panorama.)";

const std::string kStitcherExplanation =
    "(Corvanta needs a stitching program.  The three following programs can be used by Corvanta:" + CRLF + CRLF +
    "1. PTStitcher.  The original stitching program packaged with Panorama Tools." + CRLF +
    "2. PTMender. An updated, faster replacement for PTStitcher distributed with Panorama Tools." + CRLF +
    "3. corvweave.  Newest, fastest stitching program created by Brindlecote, and distributed with Corvanta." + CRLF +
    CRLF + "One of these three programs is needed to perform stitching.)";

}  // namespace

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

std::string controlPointFinderNotInstalledText() {
  const int finder = settings().autopanoSoftware;
  if (finder < 0 || finder > 3) return {};
  const MissingProgram& m = kFinders[finder];
  return programNotInstalledHelpText(m.name, m.address, kFinderPurpose, m.note);
}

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

// ---- Engines ------------------------------------------------------------------------------

std::string systemFolderPath() {
  const std::string folder = "/usr/lib/";
  debugOutput("System directory: " + folder);
  return folder;
}

bool checkEnginesInstalled() {
  const cSettings& s = settings();
  cFileChecker files;
  if (!files.FileExists(s.PTOptimizerLocation) || !files.FileExists(s.PTStitcherLocation)) return false;
  if (usesPTStitcher(s.PTStitcherLocation) && !files.FileExists(systemFolderPath() + kPanoLibrary)) return false;
  return true;
}

std::string offerToFindProgramFile(const std::string& fileName, const std::string& problemText) {
  const std::string t = kProgramTitle;
  IDialogs& dialogs = app().dialogs();
  if (dialogs.messageBox(problemText + "Would you like " + t + " to try and find " + fileName + "?",
                         vb::YesNo + vb::Question, "Want some help?") != vb::Yes)
    return {};
  cInstallationChecker checker;
  std::int16_t start = 1;
  for (;;) {
    const std::int16_t hit = checker.findFileInLocations(fileName, start);
    if (hit <= 0) {
      dialogs.messageBox("Sorry!  " + t + " could not find " + fileName + CRLF + CRLF +
                             "You'll need to locate and/or download this file yourself, and then enter its location "
                             "using " + t + "'s preferences screen.",
                         vb::OKOnly + vb::Exclamation, "File Not Found");
      return {};
    }
    const std::string folder = checker.getLocationForIndex(hit);
    const int answer = dialogs.messageBox(
        t + " found " + fileName + " in this directory: " + CRLF + CRLF + folder + CRLF + CRLF +
            "Click 'Yes' to use this file, 'No' to keep looking in other directories, or 'Cancel' to stop looking "
            "for this file.",
        vb::YesNoCancel + vb::Question, "File Found");
    if (answer == vb::Yes) return withSeparator(folder) + fileName;
    if (answer != vb::No) return {};
    start = static_cast<std::int16_t>(hit + 1);
  }
}

void showInstallationProblems() {
  cSettings& s = settings();
  cFileChecker files;
  const std::string t = kProgramTitle;
  const std::string p = "Welcome to " + t + "!  The following installation problems may prevent " + t +
                        " from working correctly:" + CRLF + CRLF;
  if (!files.FileExists(s.PTOptimizerLocation)) {
    const std::string problem = p + t + " cannot locate a valid optimizer program.  This should be set using the "
                                        "preferences screen." + CRLF + kOptimizerExplanation + CRLF;
    const std::string found = offerToFindProgramFile("corvweave", problem);
    if (!found.empty()) s.PTOptimizerLocation = found;
  }
  if (!files.FileExists(s.PTStitcherLocation)) {
    const std::string problem = p + t +
                                " cannot locate a valid stitcher program (corvweave, PTStitcher or PTmender).  This "
                                "should be set using the preferences screen." + CRLF + kStitcherExplanation + CRLF;
    std::string found = offerToFindProgramFile("corvweave", problem);
    if (found.empty()) found = offerToFindProgramFile("PTmender", "corvweave couldn't be located" + CRLF);
    if (found.empty()) found = offerToFindProgramFile("PTStitcher", "PTmender couldn't be located" + CRLF);
    if (!found.empty()) s.PTStitcherLocation = found;
  }
  if (usesPTStitcher(s.PTStitcherLocation)) {
    const std::string system = systemFolderPath();
    if (!files.FileExists(system + kPanoLibrary))
      app().dialogs().messageBox(p + t + " cannot locate " + kPanoLibrary + ".  This file is distributed with "
                                         "Panorama Tools, and should reside in your system (" + system + ") directory.",
                                 vb::OKOnly + vb::Exclamation, "File not found");
  }
}

std::string engineVersionsText() {
  const cSettings& s = settings();
  cFileChecker files;
  // Linux programs carry no version resource, so the "(version is ...)" part
  // that a version would add is always left out.
  auto program = [&](const std::string& path) {
    return files.FileExists(path) ? path + binaryTypeLabel(path) : path + " could not be found.";
  };
  std::string text = "1. Optimizer Program: " + CRLF + program(s.PTOptimizerLocation) + CRLF + CRLF +
                     "2. Stitcher Program: " + CRLF + program(s.PTStitcherLocation) + CRLF + CRLF;
  if (usesPTStitcher(s.PTStitcherLocation)) {
    const std::string library = systemFolderPath() + kPanoLibrary;
    text += "3. Panorama Tools Library: " + CRLF + (files.FileExists(library) ? library : library + " could not be found.") +
            CRLF + CRLF;
  }
  return text;
}

std::string engineFileDatesTextFor(const std::string& optimizer, const std::string& stitcher, bool ptStitcher,
                                   const std::string& libraryPath) {
  cFileChecker files;
  std::string text;
  DateTime date;
  if (files.FileExists(optimizer) && fileDate(optimizer, date))
    text += "Optimizer: " + files.ShortName(optimizer) + " created on " + localeDateTimeText(date) + CRLF;
  if (files.FileExists(stitcher) && fileDate(stitcher, date))
    text += "Stitcher: " + files.ShortName(stitcher) + " created on " + localeDateTimeText(date) + CRLF;
  if (ptStitcher && files.FileExists(libraryPath) && fileDate(libraryPath, date)) {
    text += std::string(kPanoLibrary) + " created on " + localeDateTimeText(date);
    if (date < DateTime{2002, 3, 17, 0, 0, 0})
      text += "(Some features in Corvanta may not work until you update this file)";
    text += CRLF;
  }
  return text;
}

std::string engineFileDatesText() {
  const cSettings& s = settings();
  return engineFileDatesTextFor(s.PTOptimizerLocation, s.PTStitcherLocation, usesPTStitcher(s.PTStitcherLocation),
                                systemFolderPath() + kPanoLibrary);
}

}  // namespace corv::desk
