/*
 * Produces the texts of the about box, a plain-text installation report and the settings file as
 * text, and offers to switch the stitcher and optimizer settings to corvweave. The report is one
 * string that grows step by step; each step catches its own exceptions, so a failed check leaves
 * an error text and the later ones still run. Variants without a folder argument pass on the
 * program's own folder. The switch changes only the settings object, while the settings display
 * saves that object first and then reads the file back.
 */
#include "desk/mainwindow/aboutinfo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "desk/services/basRegistry.h"
#include "desk/services/cDebugLogger.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cInstallationChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/utilities.h"
#include "desk/workflow/cVersionInfo.h"
#include "desk/workflow/enginechecks.h"
#include "desk/workflow/installchecks.h"

namespace corv::desk {

namespace {
const char* const CRLF = "\r\n";
std::string title() { return kProgramTitle; }
// The leading line break puts a heading on a line of its own even when the step before it ended in
// the middle of a line, as the error text in installationReport does.
std::string heading(const std::string& text) { return std::string(CRLF) + text + CRLF + CRLF; }
}  // namespace

AboutTexts aboutTexts() {
  const ProgramVersion v = programVersion();
  AboutTexts t;
  const std::string majorMinor = std::to_string(v.major) + "." + std::to_string(v.minor);
  t.caption = "About " + title() + " " + majorMinor;
  t.title = title() + " " + majorMinor;
  // The date shown is that of the program file; when no text comes back for it, the current time
  // stands in, so the brackets are never empty for lack of a file.
  std::string date = fileDateTimeText(programFolder() + "/corvdesk");
  if (date.empty()) date = localeDateTimeText(app().clock().now());
  t.version = "Revision: " + std::to_string(v.revision) + "  (" + date + ")";
  t.description = title() + " is a graphical Panorama Creation and Image Stitching program.";
  t.disclaimer = title() + " is made by Brindlecote (" + std::string(kMakerWebAddress) +
                 ") and comes with no warranty of any kind. You use it at your own risk; "
                 "keep copies of the photographs you stitch.";
  return t;
}

// Asks the environment first, then the registry, and falls back to 1 when neither has a value or
// the value is not a number, so callers need not handle errors.
int getSystemProcessorCount() {
  try {
    std::string text;
    if (const char* env = std::getenv("NUMBER_OF_PROCESSORS")) text = env;
    if (text.empty())
      text = readRegistryValue(RegistryRoot::LocalMachine,
                               "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                               "NUMBER_OF_PROCESSORS");
    if (text.empty()) {
      debugOutput("Cannot determine system processor count...assuming 1");
      return 1;
    }
    std::size_t used = 0;
    const int count = std::stoi(text, &used);
    // std::stoi stops at the first character that does not belong to the number, so the rest must
    // be checked here: "8" followed by spaces is accepted as 8, while "8x" throws and ends as 1.
    if (used != text.size() && text.find_first_not_of(" ", used) != std::string::npos)
      throw VbError(vberr::TypeMismatch);
    debugOutput("System processor count: " + std::to_string(count));
    return count;
  } catch (const std::exception& e) {
    // Exceptions that are not VbError, such as those std::stoi throws for text without digits or a
    // number out of range, are logged as a type mismatch.
    debugOutput(std::string("getSystemProcessorCount error ") +
                (dynamic_cast<const VbError*>(&e) ? static_cast<const VbError&>(e).description()
                                                  : vbErrorDescription(vberr::TypeMismatch)));
    return 1;
  }
}

namespace {

// The shared libraries this program depends on, as loaded (the window
// toolkit, the image libraries and the C++ runtime).
std::vector<std::string> runtimeLibraries() {
  static const char* const wanted[] = {"libQt6Widgets.so", "libQt6Gui.so", "libQt6Core.so", "libtiff.so",
                                       "libjpeg.so",       "libz.so",      "libstdc++.so",  "libgcc_s.so",
                                       "libc.so"};
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::vector<std::string> paths;
  while (std::getline(maps, line)) {
    // The path is taken from the first slash to the end of the line; lines without one, such as
    // those for the heap or the stack, belong to no file.
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    // A library is usually mapped in several segments and so appears on several lines; the set
    // keeps one entry for each path.
    if (seen.insert(path).second) paths.push_back(path);
  }
  // Looping over the wanted names outside gives the result their order instead of the order in
  // memory, with at most one path for each name.
  for (const char* name : wanted) {
    for (const std::string& path : paths) {
      const std::string file = cFileChecker().ShortName(path);
      // Matches the start of the file name only, so a name with a version suffix such as
      // libtiff.so.6 is found under libtiff.so.
      if (file.rfind(name, 0) == 0) {
        out.push_back(path);
        break;
      }
    }
  }
  return out;
}

// Counts in binary units: 1073741824 bytes make 1 GB.
std::string gigabytes(double bytes) { return formatFixed(bytes / (1024.0 * 1024.0 * 1024.0), 2, 2) + " GB"; }

}  // namespace

std::string installationReport() { return installationReport(programFolder()); }

std::string installationReport(const std::string& programFolderPath) {
  cSettings& s = settings();
  const ProgramVersion v = programVersion();
  std::string r;
  // Text that a body appended before it threw stays in the report, and the error text follows it
  // without a line break. An append whose right-hand side throws adds nothing.
  auto step = [&r](auto&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      const VbError v = toVbError(e);
      r += "Error: " + std::to_string(v.number()) + ", " + v.description();
    }
  };
  step([&] {
    r += " ====== " + title() + " " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.revision) + " installation check" + " ====== " + CRLF + CRLF;
  });
  step([&] {
    const bool engines = checkEnginesInstalled();
    if (!engines) showInstallationProblems();
    const std::vector<std::string> missing = missingRunPrograms(programFolderPath);
    // There are three outcomes: missing programs are listed by name, success is reported only when
    // the engine check passed as well, and a failed engine check with no missing program adds
    // nothing here, since showInstallationProblems was called for it above.
    if (!missing.empty())
      r += "Core Panorama Creation Programs are not installed correctly...no panorama can be created without " +
           joinCollection(missing, ", ") + ", which " + (missing.size() == 1 ? "is" : "are") + " missing from " +
           programFolderPath + "." + CRLF + CRLF;
    else if (engines)
      r += std::string("Core Panorama Creation Programs appears to be installed correctly...all required files "
                       "were found.") + CRLF + CRLF;
  });
  // Versions and file dates are separate steps, so a failure while collecting the one does not
  // suppress the other.
  step([&] { r += std::string("   *** Core Panorama Creation Program Versions ***    ") + CRLF + CRLF + engineVersionsText(); });
  step([&] { r += heading("   *** Core Panorama Creation Program File Dates ***    ") + engineFileDatesText(); });
  cInstallationChecker checker;
  step([&] {
    r += heading("   *** Optional Plugins / Helper Programs ***    ");
    // Each pair holds the display name and the configured path; the call below takes them in the
    // opposite order.
    const std::pair<const char*, std::string> programs[] = {
        {"NeatImage", s.neatImageLocation},   {"GreyCStoration", s.greyc_location},
        {"Autopano", s.autopanoLocation},     {"Panomatic", s.panomaticLocation},
        {"CPFind", s.CPFindLocation},         {"Enfuse", s.enfuseLocation},
        {"Enblend", s.enblendLocation},       {"Smartblend", s.smartblendLocation},
        {"Multiblend", s.multiblendLocation}};
    for (const auto& [name, path] : programs) r += checker.getProgramLocationStatus(path, name) + CRLF;
  });
  step([&] {
    r += heading("   *** Corvanta components ***    ");
    const std::string folder = programFolderPath + "/";
    r += checker.getProgramLocationStatus(folder + "corvdesk", title()) + CRLF;
    for (const char* file : {"corvweave", "QRVPicker"}) r += checker.getProgramLocationStatus(folder + file, file) + CRLF;
    for (const SuiteProgram& program : suiteRunPrograms())
      r += checker.getProgramLocationStatus(folder + program.file, program.file) + CRLF;
  });
  // The process's memory map is read once for both steps below.
  std::vector<std::string> libraries;
  step([&] {
    r += heading("   *** Environment Information ***   ");
    libraries = runtimeLibraries();
    cVersionInfo versions;
    for (const std::string& lib : libraries)
      r += lib + ": " + "version " + versions.getDataForString(lib, "FileVersion") + ": " + fileDateTimeText(lib) + CRLF;
  });
  step([&] {
    // The system's library folder: where the C library was loaded from.
    std::string system = "/usr/lib";
    // If the C library is not in the list, for example because the step above failed before
    // filling it, the default folder stays. The prefix includes ".so", so names such as
    // libcrypto.so do not match.
    for (const std::string& lib : libraries)
      if (cFileChecker().ShortName(lib).rfind("libc.so", 0) == 0) system = cFileChecker().pathName(lib);
    r += std::string(CRLF) + "System directory: " + system + "/" + CRLF;
  });
  step([&] { r += "Application data directory: " + getAppDataSubFolder(false) + CRLF; });
  step([&] { r += std::string(CRLF) + "Temporary Directory: " + s.temporaryDirectory + CRLF; });
  step([&] {
    double available = 0, total = 0, freeBytes = 0;
    // Disk space is looked up only for an absolute path longer than the root itself. The length is
    // tested first, so the first character is not read from an empty setting, and the size lines
    // are left out when the lookup fails.
    if (s.temporaryDirectory.size() > 1 && s.temporaryDirectory[0] == '/' &&
        getDiskSpace(s.temporaryDirectory, available, total, freeBytes))
      r += "  Total Space: " + gigabytes(total) + CRLF + "  Available Space: " + gigabytes(available) + CRLF;
  });
  step([&] { r += std::string(CRLF) + "System Processor Count: " + std::to_string(getSystemProcessorCount()) + CRLF; });
  return r;
}

void promptToUpgradeToCorvweave() { promptToUpgradeToCorvweave(programFolder()); }

void promptToUpgradeToCorvweave(const std::string& folder) {
  cSettings& s = settings();
  // The question is skipped only when both programs are already the own ones; if just one of them
  // differs, it is still asked.
  if (usesOwnStitcher() && usesOwnOptimizer()) return;
  const std::string corvweave = folder + "/corvweave";
  // Without this check a Yes could point both settings at a program that is not in the folder.
  if (!cFileChecker().FileExists(corvweave)) return;
  const std::string text =
      "Good news!  " + title() + " now comes with its own stitching and optimizing program: corvweave" + CRLF + CRLF +
      "corvweave is a replacement for the Panorama Tools stitchers (PTStitcher/PTMender) and optimizer "
      "(PTOptimizer). " + CRLF + CRLF +
      "corvweave operates more quickly, handles large files better, and offers a number of new projection formats." +
      CRLF + CRLF + "Would you like to use corvweave instead of the currently configured program(s)?" + CRLF + CRLF +
      "Note: This choice can be changed at any time using " + title() + "'s preferences screen.";
  // Yes replaces both locations, even if only one differed before; with another answer the
  // settings stay as they are.
  if (app().dialogs().messageBox(text, vb::YesNo + vb::Information, "") == vb::Yes) {
    s.PTStitcherLocation = corvweave;
    s.PTOptimizerLocation = corvweave;
  }
}

std::string settingsFileDisplayText() {
  cSettings& s = settings();
  // Saving comes before reading so that the text shows the settings now in use and not an older
  // state of the file.
  s.saveToDisk();
  const std::string path = s.m_inifile;
  if (!cFileChecker().FileExists(path)) return "Cannot find ini file at " + path;
  cFileReader reader;
  reader.setShowError(false);
  const auto lines = reader.ReadFile(path);
  std::string text = " ====== " + path + " ====== " + CRLF + CRLF;
  // When the file exists but its lines cannot be read, the text consists of the heading alone.
  if (lines) text += joinCollection(*lines, CRLF);
  return text;
}

}  // namespace corv::desk
