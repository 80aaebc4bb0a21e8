#include "desk/mainwindow/commandline.h"

#include <cctype>

#include "desk/project/photographidentity.h"
#include "desk/services/cEnvironment.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

const char* const kSwitches[] = {"/autocreate", "/autoalign", "/stitch", "/gps", "/nodisplay", "/overwrite"};

int actionOf(const std::string& sw) {
  if (equalsNoCase(sw, "/autocreate")) return cmdaction::AutoCreate;
  if (equalsNoCase(sw, "/autoalign")) return cmdaction::AutoAlign;
  if (equalsNoCase(sw, "/stitch")) return cmdaction::Stitch;
  if (equalsNoCase(sw, "/gps")) return cmdaction::Gps;
  return cmdaction::None;
}

bool hasBlanksOnly(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// "/" and letters only: how a switch is written.
bool looksLikeSwitch(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '/') return false;
  for (std::size_t i = 1; i < argument.size(); ++i)
    if (!std::isalpha(static_cast<unsigned char>(argument[i]))) return false;
  return true;
}

// A project file by the last suffix of its file name, in any letter case.
bool isProjectFile(const std::string& path) { return equalsNoCase(cFileChecker().getExtension(path), "cvn"); }

std::string withFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

const char* const kKnownSwitchesText =
    "the actions are /autocreate, /autoalign, /stitch and /gps, the other switches /nodisplay and /overwrite";

const char* const kNothingToDoMessage =
    "Nothing to do: without a display corvdesk carries out one of the actions /autocreate, /autoalign, /stitch "
    "and /gps, and none was given";

bool isDeskSwitch(const std::string& argument) {
  for (const char* sw : kSwitches)
    if (equalsNoCase(argument, sw)) return true;
  return false;
}

void DeskCommandLine::applyTo(cEnvironment& environment) const {
  if (runningFromCommandLine) environment.setRunningFromCommandLine(true);
  if (exitAfterAutocreatePreview) environment.setExitAfterAutocreatePreview(true);
  if (!displayAfterProcessingFromCommandLine) environment.setDisplayAfterProcessingFromCommandLine(false);
  if (overwriteExistingProjectDuringAutocreate) environment.setOverwriteExistingProjectDuringAutocreate(true);
}

namespace {

DeskCommandLine parseArguments(const std::vector<std::string>& arguments, const std::string& currentFolder) {
  DeskCommandLine r;
  for (const std::string& a : arguments) {
    if (const int action = actionOf(a)) r.requestedAction = action;
    if (equalsNoCase(a, "/nodisplay")) r.noDisplay = true;
  }

  // 1-2. Switches and files, each list keyed by its text in any letter case.
  std::vector<std::string> switches, files;
  auto contains = [](const std::vector<std::string>& list, const std::string& key) {
    for (const std::string& k : list)
      if (equalsNoCase(k, key)) return true;
    return false;
  };
  cFileChecker fc;
  bool unknownSwitch = false;
  for (const std::string& a : arguments) {
    r.consoleMessages.push_back("Parsing arg: " + a);
    // A "/" word that is no switch and names nothing ("/autocreat") is a
    // mistyped switch, not a photograph.
    if (looksLikeSwitch(a) && !isDeskSwitch(a) && !fc.FileExists(a)) {
      r.consoleMessages.push_back(a + " is not a known switch: " + kKnownSwitchesText);
      unknownSwitch = true;
      continue;
    }
    std::vector<std::string>* list = nullptr;
    if (isDeskSwitch(a)) list = &switches;
    else if (!hasBlanksOnly(a)) list = &files;
    if (!list) continue;
    if (contains(*list, a)) {
      r.error = "Error " + std::to_string(vberr::DuplicateKey) + " parsing command line: " +
                vbErrorDescription(vberr::DuplicateKey);
      r.consoleMessages.push_back(r.error);
      return r;
    }
    list->push_back(a);
  }
  // No action is carried out on a guess of what a mistyped switch meant: nothing more is handled.
  if (unknownSwitch && r.unattended()) return r;

  const std::string title = kProgramTitle;
  if (files.size() == 1) {
    // 3. One file: a project.
    std::string path = files.front();
    if (!isProjectFile(path)) {
      r.consoleMessages.push_back("If only one file is specified, it must be a " + title + " project file");
      return r;
    }
    if (!fc.isAbsolute(path)) path = withFolder(currentFolder, path);
    r.consoleMessages.push_back("Loading project file: " + path);
    r.projectFile = path;
  } else {
    // 4. None, or several: images, numbered ranges filled in.
    // Every image path is made absolute first (the ends of a numbered range
    // too, so the range is filled in from the right folder): the finder and
    // the stages run in folders of their own.
    std::vector<std::string> named;
    for (const std::string& entry : files) {
      std::string path = unquoteString(entry);
      if (path != "-" && !fc.isAbsolute(path)) path = withFolder(currentFolder, path);
      named.push_back(path);
    }
    std::vector<std::string> collected;
    for (const std::string& entry : interpolateFileList(named)) {
      std::string path = entry;
      if (!fc.isAbsolute(path)) path = withFolder(currentFolder, path);  // a "-" that is no range
      if (isProjectFile(path)) {
        r.consoleMessages.push_back("Found " + title + " project file...expecting image file");
        return r;
      }
      if (fc.FileExists(path)) r.consoleMessages.push_back("Adding: " + path);
      else r.consoleMessages.push_back("The photograph " + path + " does not exist");
      collected.push_back(path);
    }
    // One photograph under two spellings of its path is a repeated argument too.
    if (const SamePhotographPair twice = findSamePhotographTwice(collected); twice.second != 0) {
      r.error = collected[twice.first - 1] + " and " + collected[twice.second - 1] + " are one photograph";
      r.consoleMessages.push_back(r.error);
      return r;
    }
    r.imageFiles = std::move(collected);
  }

  // 5. The switches in the order given; the last action stays.
  std::string actionSwitch;
  for (const std::string& sw : switches) {
    if (actionOf(sw) != cmdaction::None) actionSwitch = toLowerAscii(sw);
    if (equalsNoCase(sw, "/autocreate")) {
      r.actionOnActivate = cmdaction::AutoCreate;
      r.exitAfterAutocreatePreview = r.runningFromCommandLine = true;
    } else if (equalsNoCase(sw, "/autoalign")) {
      r.actionOnActivate = cmdaction::AutoAlign;
      r.exitAfterAutocreatePreview = r.runningFromCommandLine = true;
    } else if (equalsNoCase(sw, "/stitch")) {
      r.actionOnActivate = cmdaction::Stitch;
      r.showPreviewAndCreateTab = true;
      r.runningFromCommandLine = true;
    } else if (equalsNoCase(sw, "/gps")) {
      r.actionOnActivate = cmdaction::Gps;
      r.runningFromCommandLine = true;
    } else if (equalsNoCase(sw, "/nodisplay")) {
      r.displayAfterProcessingFromCommandLine = false;
    } else if (equalsNoCase(sw, "/overwrite")) {
      r.overwriteExistingProjectDuringAutocreate = true;
    }
  }
  // "/stitch" and "/gps" do not work on the empty project of a start without one.
  if (r.projectFile.empty() &&
      ((r.actionOnActivate == cmdaction::Stitch && r.imageFiles.empty()) || r.actionOnActivate == cmdaction::Gps)) {
    r.consoleMessages.push_back("No project was given: " + actionSwitch + " works on a " + title +
                                " project file (.cvn) named on the command line");
    r.actionOnActivate = cmdaction::None;
  }
  return r;
}

}  // namespace

DeskCommandLine parseDeskCommandLine(const std::vector<std::string>& arguments, const std::string& currentFolder) {
  DeskCommandLine r = parseArguments(arguments, currentFolder);
  if (r.nothingToDo()) r.consoleMessages.push_back(kNothingToDoMessage);
  return r;
}

}  // namespace corv::desk
