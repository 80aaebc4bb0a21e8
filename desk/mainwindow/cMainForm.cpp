/*
 * Runs the main window: it moves values between the step tabs, the current project, the settings
 * and the dialogs, and starts the actions asked for by menus and the command line. At start-up the
 * settings are read, the tabs filled from a fresh project and the command line parsed into a
 * pending action, which a later activation carries out. Changing tabs reads the tab being left
 * into the project before the new one is filled from it. Saving and opening report failure with an
 * empty name, so callers can stop before unsaved work is lost. The last part builds the layout
 * preview, converting RAW files to temporary TIFFs where needed.
 */
#include "desk/mainwindow/cMainForm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "desk/mainwindow/aboutinfo.h"
#include "desk/mainwindow/commandlineactions.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cMinimalProcessRunner.h"
#include "desk/services/cSettings.h"
#include "desk/services/consoleservices.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/workflow/batchqueue.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/enginechecks.h"
#include "desk/workflow/photographguard.h"
#include "desk/workflow/scriptgroups.h"
#include "desk/workflow/workflowhost.h"

namespace corv::desk {

namespace {

// A plain pointer cannot be added to a string literal, so some messages wrap it as
// std::string(CRLF) to begin the concatenation.
const char* const CRLF = "\r\n";

// Falls back to "." when getcwd fails, which includes a path too long for the buffer.
std::string currentFolder() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer)) return buffer;
  return ".";
}

// An existing file without any write permission, or one this process may
// not write.
bool isReadOnlyFile(const std::string& path) {
  // A name that does not exist yet, or a folder, gives false, so saving under a new name goes on.
  // Mode 0444 gives true even for a superuser, whom access() would let write; mode 0644 on someone
  // else's file gives true through access().
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// The file name has a dot (a dot in a folder's name does not count).
bool fileNameHasDot(const std::string& path) {
  return cFileChecker().ShortName(path).find('.') != std::string::npos;
}

// Asked before anything else while the batch queue runs: ending the program
// stops it. False when the user keeps the program running.
bool agreeToStopBatchQueue() {
  // No running queue counts as agreement, without a question. With one running, No is the default
  // button, so a stray Enter keeps it going.
  const cBatchQueue* queue = runningBatchQueue();
  if (!queue) return true;
  const std::string& entry = queue->runningEntry();
  const int answer = app().dialogs().messageBox(
      "The batch queue is running" + (entry.empty() ? std::string(".") : ": " + entry) + CRLF + CRLF +
          "Stop it and exit?" + CRLF +
          "(The project being made is stopped and shown as interrupted; the projects not yet started stay in the "
          "queue.)",
      vb::YesNo + vb::Question + vb::DefaultButton2, "Batch Process");
  return answer == vb::Yes;
}

// The program ends: a batch queue still running stops its entry being made
// and returns once that batch file has ended, so that nothing runs on
// without the window.
void stopBatchQueueForExit() {
  // The queue is looked up again here because the save question comes between the agreement and
  // this call; nothing happens when none is running.
  if (cBatchQueue* queue = runningBatchQueue()) queue->stopForExit();
}

}  // namespace

cMainForm::cMainForm(IMainView& view, cTipWindow& tips, IEditorDialogs& editorDialogs)
    : view_(view), tips_(tips), sourceImages_(sourceList_, *this, editorDialogs) {}

// Creates the project on first use, so callers never test for null. A reference taken from here
// belongs to the project installed at that moment; fetch it again after openProjectFile, which
// installs another one.
cPTObject& cMainForm::project() {
  if (!app().project) installProject(std::make_shared<cPTObject>());
  return *app().project;
}

// ---- Start-up ------------------------------------------------------------------

void cMainForm::load(const std::vector<std::string>& commandLine) {
  // The switches before anything that could ask a question: a run with an
  // action answers every question itself and writes its messages out.
  const DeskCommandLine request = parseDeskCommandLine(commandLine, currentFolder());
  request.applyTo(app().environment());
  // A run with nothing to do gets the console services too, because no one can answer a window
  // there. They must be in place before the settings are read and the command line is handled,
  // both of which come further down.
  if (request.unattended() || request.nothingToDo()) {
    auto log = [](const std::string& line) { debugOutput(line); };
    app().setDialogs(std::make_shared<ConsoleDialogs>(log));
    app().setStatusWindow(std::make_shared<ConsoleStatusWindow>(log));
    app().setKeyState(std::make_shared<ConsoleKeyState>());
    installWorkflowForms(std::make_shared<ConsoleWorkflowForms>());
  }

  cSettings& s = settings();
  // Settings and project defaults, the data folder, the settings file.
  s.setDefaults();
  project().setDefaults();
  getAppDataSubFolder(true);
  // Has to follow setDefaults, which would otherwise put the defaults back over what the file
  // gave.
  s.readFromDisk();

  view_.setCaption(project().currentProjectName);
  // The combo lists must be filled before the tabs are cycled below, since the tabs select entries
  // in them.
  populateGlobalComboBoxes();
  if (s.showWizard == 0) view_.hideTipWindow();

  // A location shorter than two characters counts as not set, and the disk is not asked about it.
  view_.setMenuVisible("mnuQRVInterpolate",
                       s.QRVInterpolateLocation.size() >= 2 && cFileChecker().FileExists(s.QRVInterpolateLocation));

  cDynamicMenuHelper menus;
  helpLinks_ = menus.populateMenuWithLinks(findMenuFile("links.txt"));
  userTools_ = menus.populateMenuWithLinks(findMenuFile("usertools.txt"));
  view_.setHelpLinks(helpLinks_);
  view_.setUserTools(userTools_);

  // Every screen filled from the fresh project; the program opens on Source
  // Images with the welcome tip.
  cycleTabsForFreshProject();

  refreshRecentlyUsedProjectMenu();
  if (s.maximizeAtStartup != 0) view_.maximize();

  if (!checkEnginesInstalled()) showInstallationProblems();

  actionOnActivate = pendingaction::None;
  handleCommandLine(request);

  // The upgrade prompt is held back while an action is pending, because the next activation is
  // going to carry that action out.
  if (!request.unattended() && !request.nothingToDo() && actionOnActivate == pendingaction::None &&
      s.checkForCorvweave != 0)
    promptToUpgradeToCorvweave();

  if (app().wizard) app().wizard->resetAlreadySeen();
  app().logger().switchOnFromEnvironment();
}

// Fills the tabs from the project in this order so that Source Images, the last, stays open.
// Passing -1 as the previous tab keeps old screen contents from being read back over the project's
// values.
void cMainForm::cycleTabsForFreshProject() {
  for (int tab : {steptab::Lens, steptab::Create, steptab::SourceImages}) {
    view_.setCurrentTab(tab);
    showActiveTab(-1, false);
  }
}

void cMainForm::handleCommandLine(const std::vector<std::string>& args) {
  handleCommandLine(parseDeskCommandLine(args, currentFolder()));
}

// Opens what the request names and records the action, but does not run it: activate() does that.
// The action and both refusal flags are set anew first, so a second command line inherits nothing
// from an earlier one.
void cMainForm::handleCommandLine(const DeskCommandLine& request) {
  actionOnActivate = pendingaction::None;
  // Makes the next activate() end the program with exit code 1 instead of running an action.
  commandLineRefused_ = request.actionRefused() || request.nothingToDo();
  commandLineImagesRefused_ = false;
  try {
    for (const std::string& text : request.consoleMessages) writeToConsole(text);
    // Without a display and without an action nothing is opened: the run ends.
    if (request.nothingToDo()) return;
    if (!request.error.empty()) {
      // Written out above; shown as well when someone is at the screen.
      if (!request.unattended()) app().dialogs().messageBox(request.error, vb::Critical, "");
      return;
    }
    if (!request.projectFile.empty()) {
      // openProjectFile returns an empty name on failure, after which the project on screen is
      // still the earlier one.
      const bool opened = !openProjectFile(request.projectFile).empty();
      if (opened) cycleTabsForFreshProject();
      // An action on a project that could not be read (or that holds no
      // image: any text file reads as an empty project) would work on, and
      // save over the file, an empty one: the run ends instead, having
      // written nothing.
      if (request.unattended() && (!opened || project().colImageFiles.count() == 0)) {
        app().dialogs().messageBox("Could not read a project from " + request.projectFile, vb::Exclamation, "");
        commandLineRefused_ = true;
        return;
      }
    } else if (!request.imageFiles.empty()) {
      view_.setCurrentTab(steptab::SourceImages);
      bool allAdded = true;
      // When the addImageFiles hook is set it replaces the built-in path and reports by its result
      // whether all images were taken; otherwise the list of refused images decides.
      if (addImageFiles) {
        allAdded = addImageFiles(request.imageFiles);
      } else {
        sourceImages_.addImageFiles(request.imageFiles);
        allAdded = sourceImages_.refusedImages().empty();
        // Said where "Adding: " was said: an unattended run has no status window.
        for (const std::string& path : sourceImages_.refusedImages()) writeToConsole("Ignoring: " + path);
      }
      // Refused images change the exit code of an unattended run only; the run still makes its
      // result from the images that were read.
      commandLineImagesRefused_ = request.unattended() && !allAdded;
      showActiveTab(-1, false);
    }
    // Comes after the project or images are in, so the Create tab is filled from them.
    if (request.showPreviewAndCreateTab) {
      view_.setCurrentTab(steptab::Create);
      showActiveTab(-1, false);
    }
    // Set last on purpose: each early return above, and any exception, leaves the action at None,
    // so nothing runs on input that failed to load.
    actionOnActivate = request.actionOnActivate;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    const std::string text = "Error " + std::to_string(v.number()) + " parsing command line: " + v.description();
    // Without anyone at the screen the message box is standard output already.
    app().dialogs().messageBox(text, vb::Critical, "");
    if (!request.unattended() && !request.nothingToDo()) writeToConsole(text);
    actionOnActivate = pendingaction::None;
    // With someone at the screen the program stays open after the error; an unattended run is
    // ended by activate() with exit code 1.
    commandLineRefused_ = request.unattended();
  }
}

// Carries out, once, what handleCommandLine left behind. The action is copied and cleared before
// it runs, so another activation arriving while it works finds None and does not start it again.
void cMainForm::activate() {
  const int action = actionOnActivate;
  actionOnActivate = pendingaction::None;
  if (commandLineRefused_) {
    // Cleared before quit is called, so that a further activation does not quit a second time.
    commandLineRefused_ = false;
    if (quit) quit(1);
    return;
  }
  if (action == pendingaction::None) return;
  // A performAction hook takes over the whole action; the exit code and the quit below belong to
  // the built-in path.
  if (performAction) {
    performAction(action);
    return;
  }
  int code = performCommandLineAction(action, *this);
  // Only a successful code is changed. If the action returns 0 and an image was refused, the run
  // ends with 1; if the action returns 3, the run ends with 3 and this message is not shown.
  if (commandLineImagesRefused_ && code == 0) {
    app().dialogs().messageBox("Not every image given on the command line could be read: the run made its result "
                               "without them and ends with exit code 1",
                               vb::Exclamation, "");
    code = 1;
  }
  commandLineImagesRefused_ = false;
  // An action started with the window in normal use leaves the program open; its code is then
  // dropped.
  if (app().environment().runningFromCommandLine() && quit) quit(code);
}

// Returns -1 to keep the program running and 0 to let it end; the caller does the quitting. The
// batch queue is asked about first but stopped last, so a Cancel at the save question leaves it
// running.
int cMainForm::exitApplication() {
  try {
    if (!agreeToStopBatchQueue()) return -1;
    // Values still only on the current tab must reach the project before it is compared with its
    // last save, or they would be lost without a question.
    updateFromCurrentScreen();
    settings().saveToDisk();
    bool changed = false;
    {
      cEventHandler relay;
      // With Shift held the comparison is skipped, so changed stays false and the program closes
      // without offering to save.
      if (!app().keyState().modifiers().shift) {
        relayStatus("Checking for changes to project...");
        changed = project().hasChangedSinceLastSave();
        app().statusWindow().hideMessage();
      }
    }
    if (changed) {
      const std::string name = project().currentProjectName;
      const int answer = app().dialogs().messageBox("Save project before closing? " + std::string(CRLF) + name,
                                                    vb::YesNoCancel + vb::Question, "Save?");
      // Cancel stops the exit, while No falls through and gives up the changes.
      if (answer == vb::Cancel) return -1;
      // A save that did not happen (failed, overwrite refused, dialog
      // cancelled) keeps the program running with the work unsaved.
      if (answer == vb::Yes && !saveAndUpdateRecentlyUsed(name, true)) return -1;
    }
    project().clearUpTempFiles();
    stopBatchQueueForExit();
    return 0;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    app().dialogs().messageBox(
        "Error " + std::to_string(v.number()) + " exiting application: " + v.description(), vb::OKOnly, "");
    // An error on the way out does not keep the program open: it is shown, the queue is stopped as
    // on the normal path, and 0 is returned.
    stopBatchQueueForExit();
    return 0;
  }
}

// ---- Step tabs --------------------------------------------------------------------

void cMainForm::populateGlobalComboBoxes() {
  sync_.populateGlobalComboBoxes();
  for (int which = 0; which < 4; ++which) view_.setComboItems(which, sync_.comboItems(which));
  // Each box selects the project's value.
  LensScreen lens = view_.lensScreen();
  // The screen is read, its three combo codes replaced, and the whole put back, so the other
  // fields shown on the tab are kept.
  const cPTObject& p = project();
  auto code = [&](int which, int wanted, int fallback) {
    return comboCodeToShow(sync_.comboItems(which), wanted, fallback);
  };
  lens.lensType = code(combo::LensType, p.LENS_TYPE, 0);
  lens.projection = code(combo::Projection, p.projection, 1);
  lens.interpolator = code(combo::Interpolator, p.interpolatorSetting, 0);
  view_.setLensScreen(lens);
  CreateScreen create = view_.createScreen();
  // Blended TIFF is an entry of its own in the list, but the project holds it as a flag beside the
  // file format. The flag is looked at first; the plain format counts only when blending is off.
  create.outputFormat = code(combo::OutputFormat, p.runBlenderOnOutput ? kOutputBlendedTiff : p.output_file_format, 1);
  view_.setCreateScreen(create);
}

void cMainForm::refreshScreensAfterPreferencesChange() {
  populateGlobalComboBoxes();
  const int tab = view_.currentTab();
  // The Control Points tab has its own refresh, because showActiveTab would first run the steps
  // for leaving it. For other tabs the same tab is passed as the previous one, so its screen is
  // read into the project before being refilled.
  if (tab == steptab::ControlPoints) view_.refreshControlPointsAfterPreferencesChange();
  else showActiveTab(tab, false);
}

// Carries a tab's values from screen to project, the opposite way to refreshTab. Any number that
// is not a step, such as the -1 passed after a project is replaced, reads nothing.
void cMainForm::updateFromScreen(int tab) {
  cPTObject& p = project();
  switch (tab) {
    case steptab::SourceImages:
      // The view writes its rows into sourceList_, which the next call then applies to the
      // project; the order cannot be turned round.
      view_.readSourceList(sourceList_);
      sourceImages_.updateProjectFromSourceList();
      break;
    case steptab::Lens: updateProjectFromLensTab(); break;
    case steptab::ControlPoints: view_.leaveControlPointsTab(); break;
    case steptab::Optimizer: sync_.updateOptimizerSettings(view_.optimizerScreen(), p); break;
    case steptab::Create: {
      // A refused value is not left on the screen: the tab shows the
      // project's. A size typed with a fraction shows the whole number kept.
      const CreateScreen typed = view_.createScreen();
      const bool taken = sync_.updateProjectFromGUI(typed, p);
      const CreateScreen held = sync_.updateCreateTabFromProject(p);
      // The tab is written back only when something was refused or a size changed in the taking,
      // so an accepted entry is not disturbed.
      if (!taken || held.sizes != typed.sizes) view_.setCreateScreen(held);
      break;
    }
    default: break;
  }
}

void cMainForm::updateFromCurrentScreen() { updateFromScreen(view_.currentTab()); }

// For use while the tab stays open: reading the Control Points tab the usual way would run
// leaveControlPointsTab, so here only the edit in progress is finished.
void cMainForm::updateFromCurrentScreenUnlessControlPoints() {
  if (view_.currentTab() != steptab::ControlPoints) updateFromCurrentScreen();
  else view_.finishControlPointsEdit();
}

void cMainForm::refreshTab(int tab, bool suppressWizard) {
  cPTObject& p = project();
  std::string context;
  switch (tab) {
    case steptab::SourceImages:
      sourceImages_.refreshFileList();
      view_.showSourceList(sourceList_);
      // The first visit shows the Welcome tip and later ones the tip for this tab. If Welcome
      // cannot be loaded, context stays empty and no tip appears.
      if (tips_.loadTip("Welcome")) context = tips_.theTip()->alreadySeen ? "SourceImages" : "Welcome";
      break;
    case steptab::Lens:
      view_.setLensScreen(sync_.updateGUIFromProject(p));
      context = "Settings";
      break;
    case steptab::ControlPoints:
      view_.refreshControlPointsTab();
      context = "ControlPoints";
      break;
    case steptab::Optimizer:
      view_.setOptimizerScreen(sync_.populateOptimizerLists(p));
      context = "Optimizer";
      break;
    case steptab::Create:
      view_.setCreateScreen(sync_.updateCreateTabFromProject(p));
      context = "Create";
      break;
    default: break;
  }
  if (!suppressWizard && !context.empty()) tips_.showTip(context);
}

// The order matters: the old tab is read into the project before the new one is filled from it, so
// a value just typed already shows on the new tab. Callers set the view's current tab first,
// because the tab to show is taken from there. An exception is reported and goes no further.
void cMainForm::showActiveTab(int previousTab, bool suppressWizard) {
  try {
    const int tab = view_.currentTab();
    view_.setDefaultPointer();
    view_.showFrame(tab);
    updateFromScreen(previousTab);
    refreshTab(tab, suppressWizard);
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    app().dialogs().messageBox("Unhandled exception switching tab: " + std::string(CRLF) + v.description(),
                               vb::OKOnly, "Error #" + std::to_string(v.number()));
  }
}

void cMainForm::selectStep(int tab) {
  const int previous = view_.currentTab();
  // Valid steps are 0 to 4. Choosing the tab already open does nothing, so its screen is neither
  // read nor refilled.
  if (tab < 0 || tab > 4 || tab == previous) return;
  view_.setCurrentTab(tab);
  // A previous tab outside 0 to 4 becomes -1, which means there is no screen to read.
  showActiveTab(previous >= 0 && previous <= 4 ? previous : -1, false);
}

// ---- Project lifecycle -------------------------------------------------------------

void cMainForm::newProject() {
  // Empties the project without asking, so the save question must come before, as in fileNew. The
  // tab is then shown with -1, because reading the old screen would put its values into the
  // emptied project.
  project().resetAll();
  sync_.forgetShownValues();
  view_.clearGUI();
  view_.setCaption(project().currentProjectName);
  view_.setCurrentTab(steptab::SourceImages);
  showActiveTab(-1, false);
}

std::string cMainForm::openProjectDialog() {
  const auto& recent = settings().colRecentlyUsedProjects;
  FileDialogRequest request;
  request.title = "Open Project File";
  // The recent list grows at its end, so back() is the project used last; with no history the
  // current name is proposed.
  request.initialName = recent.empty() ? project().currentProjectName : recent.back();
  request.filter = "Pano Tools Project Files (*.cv*)|*.cv*";
  const auto chosen = app().dialogs().openFileDialog(request);
  if (chosen.empty()) return {};
  app().pointer().setWaitCursor(true);
  for (int i = 0; i < 3; ++i) app().eventPump().pump();
  app().pointer().setWaitCursor(false);
  return unquoteString(chosen.front());
}

// Returns the name of the opened project, or an empty string when the old one stays. An exception
// is shown to the user here, while a plain false from the reader is passed on without a message.
// Unsaved work is not asked about: openProject does that first.
std::string cMainForm::openProjectFile(const std::string& quotedPath) {
  const std::string path = unquoteString(quotedPath);
  try {
    // The file is read into a fresh project; only a project read whole
    // replaces the one on screen.
    auto fresh = std::make_shared<cPTObject>();
    bool ok = false;
    {
      cEventHandler relay;
      ok = fresh->populateFromProjectFile(path, true, true);
    }
    if (!ok) return {};
    // From here on project() gives the new project, so the calls below that go through it and
    // those using fresh directly agree.
    installProject(fresh);
    sync_.forgetShownValues();
    view_.clearGUI();
    view_.setCaption(fresh->currentProjectName);
    view_.projectReplaced();
    sourceImages_.refreshFileList();
    view_.showSourceList(sourceList_);
    view_.setLensScreen(sync_.updateGUIFromProject(*fresh));
    view_.setCreateScreen(sync_.updateCreateTabFromProject(*fresh));
    showActiveTab(-1, false);
    // Reached only by a project that opened, so a failed path does not enter the menu.
    addToRecentProjects(path);
    return fresh->currentProjectName;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    app().dialogs().messageBox("Error opening project file: " + path + CRLF + v.description(),
                               vb::Exclamation, "Error: " + std::to_string(v.number()));
    return {};
  }
}

std::string cMainForm::promptForProjectSaveName() {
  FileDialogRequest request;
  request.title = "Save Project File";
  request.initialName = project().currentProjectName;
  request.filter = "Pano Tools Project Files (*.cvn)|*.cvn";
  const auto chosen = app().dialogs().saveFileDialog(request);
  if (!chosen || chosen->empty()) return {};
  std::string name = *chosen;
  // "/scans.2/pano" becomes "/scans.2/pano.cvn", since the dot is in the folder's name, while
  // "pano.v2" is kept as typed.
  if (!fileNameHasDot(name)) name += ".cvn";
  return name;
}

// Returns the name written, or an empty string if nothing was saved, whether through a refusal, a
// cancel or an error. The screen is not read here; saveAndUpdateRecentlyUsed does that first. The
// project takes its new name only after the write succeeded, so a failed save leaves name and
// caption as they were.
std::string cMainForm::saveProject(const std::string& fileName, bool promptToOverwrite) {
  try {
    std::string name = fileName;
    cFileChecker fc;
    // A name without a folder (the untitled project) would land in whatever
    // the current folder is: ask where instead.
    if (!name.empty() && !fc.isAbsolute(name)) name.clear();
    if (name.empty()) name = promptForProjectSaveName();
    if (name.empty()) return {};
    // The project's photographs are never written over, whatever the answers.
    if (const std::string refusal = projectNameRefusal(project(), name); !refusal.empty()) {
      app().dialogs().messageBox(refusal, vb::Exclamation, "");
      return {};
    }

    app().pointer().setWaitCursor(true);
    for (int i = 0; i < 3; ++i) app().eventPump().pump();
    std::string text;
    {
      cEventHandler relay;
      text = project().createProjectFile();
    }
    app().pointer().setWaitCursor(false);
    // A text of at most one character counts as a failure to create the project, and stopping here
    // keeps it from replacing a good file.
    if (text.size() <= 1) return {};

    cPTObject& p = project();
    // The count is tested first because item(1), the first image, must exist. Its folder alone is
    // compared with the folder of the new file, ignoring letter case.
    if (settings().useShortFileNames && p.colImageFiles.count() > 0 &&
        !equalsNoCase(fc.pathName(p.colImageFiles.item(1)->name), fc.pathName(name))) {
      const int answer = app().dialogs().messageBox(
          "Warning: You have chosen to save the project file without including file-path information about the " +
              std::string(CRLF) +
              "images in this file.  This means that if the project file is not saved in the same directory as the "
              "images, " +
              CRLF + "Corvanta will not be able to find the images next time this project is opened." + CRLF + CRLF +
              "Do you want to save this project anyway?",
          vb::YesNo + vb::Question, "");
      if (answer != vb::Yes) return {};
    }
    // Asked only of callers that pass true; plain Save passes false.
    if (promptToOverwrite && fc.FileExists(name)) {
      if (app().dialogs().messageBox(name + " exists.  Overwrite?", vb::YesNo + vb::Question, "Overwrite?") != vb::Yes)
        return {};
    }
    // A file the user made read-only is not replaced behind its back.
    if (isReadOnlyFile(name)) {
      // No write has been tried at this point, so the message is made from EACCES directly, the
      // error such a write would be expected to give.
      app().dialogs().messageBox("Error writing " + name + CRLF + CRLF + std::strerror(EACCES) + CRLF + CRLF +
                                     "Note: Files cannot be written to a read-only disk (e.g. CD or DVD)",
                                 vb::OKOnly, "Error " + std::to_string(vbErrorFromErrno(EACCES)));
      return {};
    }
    // A failed write keeps the project's previous name; the writer reported why.
    if (!writeTextFile(text, name)) return {};
    p.currentProjectName = name;
    view_.setCaption(name);
    return name;
  } catch (const std::exception& e) {
    // The exception may have come while the project text was being made, with the wait cursor
    // still on.
    app().pointer().setWaitCursor(false);
    const VbError v = toVbError(e);
    debugOutput("Save project file: " + v.description());
    return {};
  }
}

// Typed values are taken into the project before it is written, and the recent list changes only
// after a real save. False tells callers such as exitApplication to stop, so the work is kept.
bool cMainForm::saveAndUpdateRecentlyUsed(const std::string& defaultFilename, bool promptToOverwrite) {
  updateFromCurrentScreen();
  const std::string saved = saveProject(defaultFilename, promptToOverwrite);
  if (saved.empty()) return false;
  addToRecentProjects(saved);
  return true;
}

void cMainForm::refreshRecentlyUsedProjectMenu() {
  try {
    const auto& list = settings().colRecentlyUsedProjects;
    std::vector<MenuLink> entries;
    cFileChecker fc;
    // The list runs from oldest to newest, so it is walked backwards to put the latest project on
    // top. Each entry shows the short name and carries the full path for opening.
    for (auto it = list.rbegin(); it != list.rend(); ++it) entries.push_back({fc.ShortName(*it), *it});
    view_.setRecentProjects(entries);
  } catch (const VbError& e) {
    debugOutput("refreshRecentlyUsedProjectMenu error: " + std::to_string(e.number()));
  }
}

void cMainForm::addToRecentProjects(const std::string& path) {
  settings().addToRecentlyUsedProjects(path);
  refreshRecentlyUsedProjectMenu();
}

// True means the name may be used, and only then is fileName assigned; on a cancel, a refusal or
// an error the caller's string is untouched.
bool cMainForm::promptForOutputImageFileName(std::string& fileName) {
  try {
    cPTObject& p = project();
    const std::string ext = cPanoConstantConverter().panoFileFormatsExtensionsForIndex(p.output_file_format);
    FileDialogRequest request;
    request.title = "Select Image File Name";
    // With the extension "jpg" the filter reads "jpg files (*.jpg)|*.jpg|All Files (*.*)|*.*"; an
    // unknown format leaves only the entry for all files.
    request.filter =
        ext.empty() ? "All Files (*.*)|*.*" : ext + " files (*." + ext + ")|*." + ext + "|All Files (*.*)|*.*";
    // The project's name, or the next free number when a run under that
    // would write one of the project's photographs.
    request.initialName = suggestedOutputName(p);
    const auto chosen = app().dialogs().saveFileDialog(request);
    if (!chosen || chosen->empty()) return false;
    // One of the project's photographs is refused before anything is asked about it.
    if (refusePhotographAsOutput(p, *chosen)) return false;
    // So is a folder at any name the run would write: every name is looked at
    // before any question, and no answer could give up a folder.
    if (const std::string folder = folderAtOutputNamesMessage(p, *chosen); !folder.empty()) {
      app().dialogs().messageBox(folder, vb::Exclamation, "");
      return false;
    }
    if (cFileChecker().FileExists(*chosen) &&
        app().dialogs().messageBox(*chosen + " exists.  Overwrite?", vb::YesNo + vb::Question, "Overwrite?") != vb::Yes)
      return false;
    fileName = *chosen;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// True means the caller may drop the current project: it is unchanged, the user answered No, or it
// was saved. Answering Yes is not enough if the save then fails or is cancelled.
bool cMainForm::okToReplaceProject(const std::string& question) {
  updateFromCurrentScreen();
  if (!project().hasChangedSinceLastSave()) return true;
  const int answer = app().dialogs().messageBox(question, vb::YesNoCancel + vb::Question, "Save?");
  if (answer == vb::Cancel) return false;
  if (answer == vb::Yes) return saveAndUpdateRecentlyUsed(project().currentProjectName, true);
  return true;
}

// ---- Menu entries ---------------------------------------------------------------------

void cMainForm::fileNew() {
  // The current tab is read first so that the comparison sees what was just typed.
  updateFromCurrentScreen();
  if (project().hasChangedSinceLastSave()) {
    const int answer = app().dialogs().messageBox(
        "Do you want to save the current project before creating a new one?", vb::YesNo + vb::Question, "");
    // There is no Cancel button here, so a save that did not happen is what keeps the old project;
    // No goes straight on to the new one.
    if (answer == vb::Yes && !saveAndUpdateRecentlyUsed(project().currentProjectName, true)) return;
  }
  newProject();
}

void cMainForm::fileOpen() {
  // The file is chosen before unsaved work is asked about, so cancelling the file dialog leads to
  // no save question.
  const std::string path = openProjectDialog();
  if (!path.empty()) openProject(path);
}

void cMainForm::fileSave() {
  // Saved without a question: the name it takes is free.
  if (!project().generateUnusedNameIfUntitled()) {
    app().dialogs().messageBox("The project was not saved: every numbered name beside its photographs is taken, and "
                               "a project is never saved over another file. Choose a name with Save As.",
                               vb::Exclamation, "");
    return;
  }
  // The false goes through to saveProject, which then writes over a file of this name without
  // asking.
  saveAndUpdateRecentlyUsed(project().currentProjectName, false);
}

void cMainForm::fileSaveAs() {
  if (app().keyState().modifiers().shift) project().generateProjectName("");
  else project().generateNewNameIfUntitled();
  // The empty name makes saveProject open its dialog, and the name generated just above is what
  // that dialog proposes.
  saveAndUpdateRecentlyUsed("", true);
}

void cMainForm::fileExit() {
  // Only -1 keeps the program open; an exit that met an error returns 0 and still quits.
  if (exitApplication() == -1) return;
  if (quit) quit(0);
}

void cMainForm::openRecentProject(const std::string& path) { openProject(path); }

// ---- ITabsHost ---------------------------------------------------------------------------

void cMainForm::openProject(const std::string& path) {
  if (!okToReplaceProject("Do you want to save the current project before opening another one?")) return;
  openProjectFile(path);
}

void cMainForm::resizeSourceImagesColumnWidths() {
  // The rows are put up first, so the widths are worked out with the current list on show.
  view_.showSourceList(sourceList_);
  view_.resizeSourceImagesColumnWidths();
}

void cMainForm::updateProjectFromLensTab() {
  // A box still being typed in is finished first, as if the user left it:
  // what the other boxes show comes from the whole text.
  view_.finishLensEdit();
  // A refused value is not left on the screen: the tab shows the project's.
  // What was taken shows as the project holds it.
  const LensScreen typed = view_.lensScreen();
  // There are three outcomes: a refused value puts the project's values back on the tab, a value
  // altered in the taking shows as kept, and one taken as typed leaves the screen alone.
  LensScreen kept;
  if (!sync_.updateProjectFromLensTab(typed, project(), &kept)) updateGUIFromProject();
  else if (kept.lensParams != typed.lensParams) view_.setLensScreen(kept);
}

void cMainForm::updateGUIFromProject() { view_.setLensScreen(sync_.updateGUIFromProject(project())); }

void cMainForm::showHelpPage() {
  const std::string page = programFolder() + "/help/corvdesk_help.htm";
  if (cFileChecker().FileExists(page)) {
    OpenFileOrLocation(page, "");
    return;
  }
  app().dialogs().messageBox(
      std::string("Cannot find the help document that should be distributed with Corvanta!") + CRLF + CRLF +
          "Corvanta has two types of help: " + CRLF + CRLF +
          "1. Tool-tip help.  Rest the mouse cursor over a control for help and descriptions." + CRLF +
          "2. Wizard.  Check the Show Wizard box on the preferences screen for detailed assistance.",
      vb::Information, "Help");
}

void cMainForm::showWizardNow() {
  settings().showWizard = 1;
  std::string context;
  switch (view_.currentTab()) {
    case steptab::SourceImages: context = "SourceImages"; break;
    case steptab::Lens: context = "Settings"; break;
    case steptab::ControlPoints: context = "ControlPoints"; break;
    case steptab::Optimizer: context = "Optimizer"; break;
    case steptab::Create: context = "Create"; break;
    default: break;
  }
  // Falls back to the Welcome tip when the tab's own tip cannot be shown, which covers an empty
  // context from an unknown tab.
  if (!tips_.showTip(context)) tips_.showTip("Welcome");
}

void cMainForm::checkInstallation() { app().dialogs().longText(installationReport(), "", 600, 300); }

void cMainForm::showIniFile() {
  try {
    app().dialogs().longText(settingsFileDisplayText(), "", 600, 300);
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    app().dialogs().messageBox("Error " + std::to_string(v.number()) + " when displaying corvdesk.ini file: " +
                                   v.description(),
                               vb::Exclamation, "");
  }
}

void cMainForm::viewReadme() {
  const std::string path = programFolder() + "/readme.txt";
  if (cFileChecker().FileExists(path)) OpenFileOrLocation(path, "");
  else app().dialogs().messageBox("Cannot find " + path, vb::OKOnly, "");
}

void cMainForm::openHelpLink(const std::string& tag) { OpenFileOrLocation(vbTrim(tag), ""); }

void cMainForm::runUserTool(const std::string& tag) {
  cPTObject& p = project();
  UserToolContext context;
  context.currentProject = p.currentProjectName;
  context.currentProjectDirectory = p.currentProjectDirectory();
  context.previewViewer = settings().previewViewer;
  // The two image hooks may be unset; the tool then gets empty names for them.
  context.lastPreviewImage = lastPreviewImage ? lastPreviewImage() : std::string();
  context.lastFinalImage = lastFinalImage ? lastFinalImage() : std::string();
  context.applicationDirectory = programFolder() + "/";
  const int error = startUserTool(userToolArguments(tag, context));
  // Zero means the tool was started; any other value is an error code, turned into text for the
  // message.
  if (error != 0) {
    int code = error;
    const std::string description = cWin32ErrorTranslator().GetWin32ErrorDescription(code);
    app().dialogs().messageBox("Error Launching UserTool: " + description + CRLF + CRLF + vbTrim(tag),
                               vb::Exclamation, "");
  }
}

// ---- Layout image -----------------------------------------------------------------------

std::string getTIFFCreationCommand(const std::string& tiffPath, const std::string& rawPath, bool overwrite,
                                   bool halfSize) {
  try {
    cFileChecker fc;
    // The converter names its output after the RAW file: "/p/IMG_1.CR2" gives "/p/IMG_1.tiff",
    // which may differ from the name the caller wants.
    const std::string converted = fc.removeExtension(rawPath) + ".tiff";
    // Both names are checked, because the conversion writes one and the rename takes the other. An
    // empty result tells the caller there is nothing to run.
    if ((fc.FileExists(tiffPath) || fc.FileExists(converted)) && !overwrite) return {};
    if (overwrite) {
      // Both names are freed beforehand, since "ren" fails when its target already exists.
      killQuietly(tiffPath);
      killQuietly(converted);
    }
    cBatchScripter scripter;
    const std::string command =
        "dcraw -v -T -w -W " + std::string(halfSize ? "-h " : "") + batchQuote(rawPath);
    // The converter writes beside the RAW file; the TIFF takes its name in the
    // same folder, unless it is already the converter's own name (IMG_1.tiff).
    const std::string convert = scripter.makeXPlatform(command, 1, true);
    if (fc.ShortName(converted) == fc.ShortName(tiffPath)) return convert;
    // For a wanted "IMG_1.tif" a second line renames "IMG_1.tiff" to it. The target is a bare name
    // because "ren" accepts no folder there. The result is one string holding two batch lines.
    return convert + CRLF + "ren " + batchQuote(converted) + " " + batchQuote(fc.ShortName(tiffPath));
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    debugOutput("getTIFFCreationCommand error: " + std::to_string(v.number()) + ", " + v.description());
    return {};
  }
}

// Lists the conversions for TIFFs that a script names but the disk lacks. The tiffs part holds
// just the files these conversions would create, and createLayoutImage deletes them afterwards.
RawConversions rawConversionsFor(const std::vector<std::string>& images) {
  RawConversions result;
  cFileChecker fc;
  for (const std::string& image : images) {
    // A TIFF by the last suffix of its file name, in any letter case.
    const std::string extension = fc.getExtension(image);
    if (!equalsNoCase(extension, "tif") && !equalsNoCase(extension, "tiff")) continue;
    // A TIFF already on disk must stay out of result.tiffs, or the clean-up would delete the
    // user's own file.
    if (fc.FileExists(image)) continue;
    // The RAW file beside it: a ".CR2", else an ".ARW" file, each suffix in any
    // letter case (of several spellings, the capitals first).
    const std::string raw = findFileWithExtensionNoCase(fc.removeExtension(image), {"CR2", "ARW"});
    if (raw.empty()) continue;
    // Half-size conversion, without overwriting. If "x.tif" is missing but "x.tiff" exists, the
    // command is empty and the image is passed over, so the existing file is neither replaced nor
    // deleted later.
    const std::string command = getTIFFCreationCommand(image, raw, false, true);
    if (command.empty()) continue;
    result.lines.push_back("@echo Converting " + fc.ShortName(raw));
    result.lines.push_back(command);
    result.tiffs.push_back(image);
  }
  return result;
}

void cMainForm::createLayoutImage() {
  // Declared outside the try block so that the clean-up at the end also runs after an exception.
  std::vector<std::string> converted;
  try {
    // Failures in this method are thrown and caught below, where they go to the debug output; the
    // user sees no message box.
    if (!createPreview) throw VbError(vberr::InvalidCall, "The preview stitcher is not available", "createLayoutImage");
    const auto layout = project().getComponentMosaicProject();
    if (!layout || layout->colImageFiles.count() == 0) throw VbError(vberr::InvalidCall, "Error determing project layout", "createLayoutImage");
    const auto script = layout->createStitcherScriptEx(false, false, false, true, false);
    if (!script || script->empty())
      throw VbError(vberr::InvalidCall, "Error creating project layout script", "createLayoutImage");
    debugOutput("Component Layout Script:" + std::string(CRLF) + *script);
    const auto images = layout->getImagesInScript(*script);
    // A missing image list is treated as an empty one, which leads to no conversions.
    const RawConversions conversions = rawConversionsFor(images ? *images : std::vector<std::string>{});
    // Noted before the batch runs, so that TIFFs from a run that stopped halfway are removed as
    // well.
    converted = conversions.tiffs;
    if (!conversions.tiffs.empty()) {
      cBatchScripter scripter;
      std::vector<std::string> batch = {"@echo off"};
      for (const auto& line : scripter.getOSCheck()) batch.push_back(line);
      batch.insert(batch.end(), conversions.lines.begin(), conversions.lines.end());
      cFileChecker fc;
      const std::string batchFile = project().getTemporaryFileName("qrv_raw_convert", "", ".bat");
      // If the batch file cannot be written, the conversion is skipped and the preview is still
      // attempted with the files there are.
      if (writeLinesToFile(batch, batchFile)) {
        cMinimalProcessRunner runner;
        runner.currentDirectory = fc.pathName(batchFile);
        runner.threadPriority = settings().threadPriority;
        // Relies on the call returning only after the batch has ended, since the batch file is
        // deleted next and the preview then reads the TIFFs.
        runner.RunProcess(batchFileCommandLine(batchFile));
        killQuietly(batchFile);
      }
    }
    // The converted TIFFs are deleted soon after this returns, so the hook must be done with them
    // by then.
    createPreview(*script, project().getLayoutImageName(), true);
  } catch (const VbError& e) {
    debugOutput((e.source().empty() ? std::string("createLayoutImage") : e.source()) + ": " + e.description());
  } catch (const std::exception& e) {
    debugOutput(std::string("createLayoutImage: ") + e.what());
  }
  // Runs after success and failure alike; a file that was never made is passed over quietly.
  for (const std::string& file : converted) killQuietly(file);
}

}  // namespace corv::desk
