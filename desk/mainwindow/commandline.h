// corvdesk's command line as a request: one project file or a list of images
// (with numbered ranges "first - last" filled in), the pending one-shot action
// and the run-mode switches. Reading it asks nothing and changes nothing, so
// the program can know that a run is unattended before anything could ask a
// question; the start-up then opens the project or adds the images and
// performs the action.
//
// A "/" argument is a switch only when it is one of the six switch names (any
// letter case); any other "/" argument is an absolute path.
#pragma once

#include <string>
#include <vector>

namespace corv::desk {

class cEnvironment;

// actionOnActivate of the main window.
namespace cmdaction {
inline constexpr int None = 0;
inline constexpr int AutoCreate = 1;
inline constexpr int Stitch = 2;
inline constexpr int Gps = 6;
inline constexpr int AutoAlign = 7;
}  // namespace cmdaction

struct DeskCommandLine {
  // Texts for standard output, in order, each written as it is (no line break).
  std::vector<std::string> consoleMessages;
  // "Error <n> parsing command line: <description>" (shown and written) when
  // the arguments could not be read; nothing else of them is then handled.
  std::string error;

  // The project to open ("" for none), or the images to add (empty for none).
  std::string projectFile;
  std::vector<std::string> imageFiles;

  // The action the switches ask for (the last action switch), even when the
  // rest of the command line was refused: it tells the program that the run
  // is unattended. actionOnActivate is the action that is pending after the
  // command line was handled: 0 when handling ended early.
  int requestedAction = cmdaction::None;
  int actionOnActivate = cmdaction::None;

  // The run-mode flags the switches set (applyTo copies them).
  bool runningFromCommandLine = false;
  bool exitAfterAutocreatePreview = false;
  bool displayAfterProcessingFromCommandLine = true;
  bool overwriteExistingProjectDuringAutocreate = false;
  // "/stitch": the Preview and Create tab is shown once the project is loaded.
  bool showPreviewAndCreateTab = false;

  // "/nodisplay" was given.
  bool noDisplay = false;

  // True when an action switch was given: no window may wait for a user.
  bool unattended() const { return requestedAction != cmdaction::None; }
  // True for "/nodisplay" without an action switch: nothing would run, and
  // nobody could end a program without a window. Such a run says so and ends
  // at once with exit code 1, asking nothing.
  bool nothingToDo() const { return noDisplay && !unattended(); }
  // True when an action was asked for but cannot run (the command line was
  // refused, or named no project or images fit for it): such a run ends at
  // once with exit code 1.
  bool actionRefused() const { return unattended() && actionOnActivate == cmdaction::None; }
  // The run-mode flags into the run-mode object.
  void applyTo(cEnvironment& environment) const;
};

// True for the six switch names (with their "/", any letter case).
bool isDeskSwitch(const std::string& argument);

// What a run with "/nodisplay" and no action says before it ends.
extern const char* const kNothingToDoMessage;

// Reads the arguments (the program name left out; one empty argument for an
// empty command line). Relative paths are made absolute with currentFolder.
// Numbered ranges are filled in with the files that exist between their ends.
// A named photograph that does not exist is said to be missing (it is still
// handed on, so that an action refuses it).
DeskCommandLine parseDeskCommandLine(const std::vector<std::string>& arguments, const std::string& currentFolder);

}  // namespace corv::desk
