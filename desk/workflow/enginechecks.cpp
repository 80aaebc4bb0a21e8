/*
 * Checks that the configured optimizer and stitcher files are present, helps the user find missing
 * ones, and describes them for a report. The paths live in the shared settings:
 * showInstallationProblems writes accepted finds there, and the check and both report texts read
 * them from there. The Panorama Tools library has no setting; it is looked up afresh at each use,
 * and only when usesPTStitcher() says it matters. Existence is all that is tested: no engine is
 * started here.
 */
#include "desk/workflow/enginechecks.h"

#include <sys/stat.h>

#include "desk/services/cFileChecker.h"
#include "desk/services/cInstallationChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"
#include "desk/workflow/cVersionInfo.h"

namespace corv::desk {

namespace {

const char* const CRLF = "\r\n";

// An empty path, meaning an engine that was not configured, counts as missing without asking the
// file checker.
bool exists(const std::string& path) { return !path.empty() && cFileChecker().FileExists(path); }

std::string title() { return kProgramTitle; }

std::string problemsPrefix() {
  return "Welcome to " + title() + "!  The following installation problems may prevent " + title() +
         " from working correctly:" + CRLF + CRLF;
}

// The version part of a report line: " (version is <v>)", or nothing for "unknown".
std::string versionPart(const std::string& path) {
  // Asking for "FileVersion" gives either a version or "unknown", so testing for "unknown" is
  // enough to avoid empty brackets. A library link leading to libpano13.so.3.0.0 yields " (version
  // is 3.0.0)".
  const std::string v = cVersionInfo().getDataForString(path, "FileVersion");
  if (v == "unknown") return {};
  return " (version is " + v + ")";
}

}  // namespace

// The candidates are tried in order and the first that exists wins, so a copy in a distribution's
// folder is preferred to one in /usr/local/lib. stat follows symbolic links, so a dangling link is
// passed over.
std::string panoToolsLibraryPath() {
  for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/libpano13.so.3", "/usr/lib/aarch64-linux-gnu/libpano13.so.3",
                                "/usr/lib/libpano13.so.3", "/usr/local/lib/libpano13.so.3"}) {
    struct stat st {};
    if (::stat(candidate, &st) == 0) return candidate;
  }
  return {};
}

// Shows no message and changes no setting; showInstallationProblems repeats the same three tests
// to explain what is missing.
bool checkEnginesInstalled() {
  cSettings& s = settings();
  if (!exists(s.PTOptimizerLocation) || !exists(s.PTStitcherLocation)) return false;
  if (usesPTStitcher() && panoToolsLibraryPath().empty()) return false;
  return true;
}

// The empty text covers three outcomes alike: the user declined the search, cancelled it, or ran
// out of folders. Callers can therefore only tell an accepted path from no path.
std::string offerToFindProgramFile(const std::string& fileName, const std::string& problemText) {
  IDialogs& dialogs = app().dialogs();
  const int wanted = dialogs.messageBox(problemText + "Would you like " + title() + " to try and find " + fileName + "?",
                                        vb::YesNo + vb::Question, "Want some help?");
  if (wanted != vb::Yes) return {};
  cInstallationChecker checker;
  // Folder indexes start at 1, and a result of 0 or less means no further hit. Each search resumes
  // one past the last hit: after a No at folder 2 the next search starts at 3, so a refused folder
  // is not offered again.
  std::int16_t start = 1;
  for (;;) {
    const std::int16_t hit = checker.findFileInLocations(fileName, start);
    if (hit <= 0) {
      // Also reached when the user has answered No to every hit, not just when there was none.
      dialogs.messageBox("Sorry!  " + title() + " could not find " + fileName + CRLF + CRLF +
                             "You'll need to locate and/or download this file yourself, and then " +
                             "enter its location using " + title() + "'s preferences screen.",
                         vb::OKOnly + vb::Information, "File Not Found");
      return {};
    }
    // Trailing slashes are cut so the folder reads cleanly in the question and joins with one
    // slash: "/usr/bin/" becomes "/usr/bin" and then "/usr/bin/corvweave". The size test keeps the
    // root folder "/" from becoming empty.
    std::string folder = checker.getLocationForIndex(hit);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const int answer = dialogs.messageBox(
        title() + " found " + fileName + " in this directory: " + CRLF + CRLF + folder + CRLF + CRLF +
            "Click 'Yes' to use this file, 'No' to keep looking in other directories, " +
            "or 'Cancel' to stop looking for this file.",
        vb::YesNoCancel + vb::Question, "File Found");
    if (answer == vb::Yes) return folder + "/" + fileName;
    // Anything other than Yes or No ends the search, so only an explicit No moves on to the next
    // folder.
    if (answer != vb::No) return {};
    start = static_cast<std::int16_t>(hit + 1);
  }
}

// The three problems are handled one after another, each with its own message, so one call can
// show several. A setting is replaced only by a path the user accepted; otherwise it keeps its old
// value.
void showInstallationProblems() {
  cSettings& s = settings();
  const std::string P = problemsPrefix();
  if (!exists(s.PTOptimizerLocation)) {
    const std::string explanation =
        std::string("(Corvanta needs an optimizer program.  The two following programs can be used ") +
        "by Corvanta:" + CRLF + CRLF + "1. PTOptimizer.  The original optimizer program packaged with Panorama Tools." +
        CRLF + "2. corvweave.  Newer, faster optimizing program created by Brindlecote, and distributed with Corvanta." +
        CRLF + CRLF + "One of these two programs is needed to to determine the best alignment of images in a panorama.)";
    const std::string text = P + title() + " cannot locate a valid optimizer program.  This should be set " +
                             "using the preferences screen." + CRLF + explanation + CRLF;
    // Only corvweave is searched for, although the message names PTOptimizer too; that one has to
    // be entered in the preferences.
    const std::string found = offerToFindProgramFile("corvweave", text);
    if (!found.empty()) s.PTOptimizerLocation = found;
  }
  if (!exists(s.PTStitcherLocation)) {
    const std::string explanation =
        std::string("(Corvanta needs a stitching program.  The three following programs can be used ") + "by Corvanta:" +
        CRLF + CRLF + "1. PTStitcher.  The original stitching program packaged with Panorama Tools." + CRLF +
        "2. PTMender. An updated, faster replacement for PTStitcher distributed with Panorama Tools." + CRLF +
        "3. corvweave.  Newest, fastest stitching program created by Brindlecote, and distributed with Corvanta." +
        CRLF + CRLF + "One of these three programs is needed to perform stitching.)";
    const std::string text = P + title() + " cannot locate a valid stitcher program (corvweave, PTStitcher or PTmender).  " +
                             "This should be set using the preferences screen." + CRLF + explanation + CRLF;
    // The three stitchers are offered in order until one is accepted. Declining or cancelling one
    // search leads to the next offer just as a failed search does.
    std::string found = offerToFindProgramFile("corvweave", text);
    if (found.empty()) found = offerToFindProgramFile("PTmender", std::string("corvweave couldn't be located") + CRLF);
    if (found.empty()) found = offerToFindProgramFile("PTStitcher", std::string("PTmender couldn't be located") + CRLF);
    if (!found.empty()) s.PTStitcherLocation = found;
  }
  // Tested last, after the stitcher setting may have been filled in above. The library is only
  // reported, with no offer to search for it.
  if (usesPTStitcher() && panoToolsLibraryPath().empty()) {
    app().dialogs().messageBox(P + title() + " cannot locate " + "libpano13" + ".  This file is " +
                                   "distributed with Panorama Tools, and should reside in your system library " +
                                   "directory.",
                               vb::OKOnly + vb::Exclamation, "File not found");
  }
}

std::string engineVersionsText() {
  // Declared outside the try block so that an exception loses only the section being built: each
  // section is appended in one step, and those already finished are still returned.
  std::string out;
  try {
    cSettings& s = settings();
    // A missing file keeps its configured path in the text, showing the user which setting is
    // wrong.
    auto line = [&](const std::string& path) {
      if (exists(path)) return path + binaryTypeLabel(path) + versionPart(path);
      return path + " could not be found.";
    };
    out += std::string("1. Optimizer Program: ") + CRLF + line(s.PTOptimizerLocation) + CRLF + CRLF;
    out += std::string("2. Stitcher Program: ") + CRLF + line(s.PTStitcherLocation) + CRLF + CRLF;
    if (usesPTStitcher()) {
      const std::string lib = panoToolsLibraryPath();
      out += std::string("3. Panorama Tools Library: ") + CRLF +
             (lib.empty() ? std::string("libpano13 could not be found.") : lib + versionPart(lib)) + CRLF + CRLF;
    }
  } catch (const std::exception&) {
  }
  return out;
}

// Unlike the versions text, a missing engine or library gets no line here, so the result can be
// empty. The dates are modification times, taken from the file a symbolic link leads to.
std::string engineFileDatesText() {
  std::string out;
  cSettings& s = settings();
  cFileChecker files;
  if (exists(s.PTOptimizerLocation))
    out += "Optimizer: " + files.ShortName(s.PTOptimizerLocation) + " created on " +
           fileDateTimeText(s.PTOptimizerLocation) + CRLF;
  if (exists(s.PTStitcherLocation))
    out += "Stitcher: " + files.ShortName(s.PTStitcherLocation) + " created on " +
           fileDateTimeText(s.PTStitcherLocation) + CRLF;
  if (usesPTStitcher()) {
    const std::string lib = panoToolsLibraryPath();
    if (!lib.empty()) out += files.ShortName(lib) + " created on " + fileDateTimeText(lib) + CRLF;
  }
  return out;
}

}  // namespace corv::desk
