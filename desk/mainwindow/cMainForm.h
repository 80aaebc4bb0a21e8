// The main window's logic (Form1 without its widgets): the start-up order,
// the command line's project file, the five step tabs and what they take into
// and refill from the project, the project's lifecycle (new, open, save, save
// as, recent projects, the output-name dialog), the exit routine, the menus'
// own work (help, settings file, user tools, help links, layout image) and
// the window-level services other pieces of work call. The window implements
// IMainView; tests drive this class with a view of plain structs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/cWizard.h"
#include "desk/mainwindow/commandline.h"
#include "desk/mainwindow/menumodel.h"
#include "desk/mainwindow/screensync.h"
#include "desk/mainwindow/screenvalues.h"
#include "desk/mainwindow/sourceimages.h"
#include "desk/mainwindow/sourcelist.h"
#include "desk/services/tabhost.h"

namespace corv::desk {

class cPTObject;

// The step tabs.
namespace steptab {
inline constexpr int SourceImages = 0, Lens = 1, ControlPoints = 2, Optimizer = 3, Create = 4;
}

// Pending command-line actions (actionOnActivate).
namespace pendingaction {
inline constexpr int None = 0, AutoCreate = 1, Stitch = 2, Gps = 6, AutoAlign = 7;
}

// What the logic asks of the window.
class IMainView {
 public:
  virtual ~IMainView() = default;
  virtual int currentTab() const = 0;
  // Makes the tab current without running showActiveTab.
  virtual void setCurrentTab(int tab) = 0;
  // Shows frame `tab` only and hides the script boxes.
  virtual void showFrame(int tab) = 0;
  virtual void setCaption(const std::string& caption) = 0;
  virtual void setDefaultPointer() = 0;

  // The Source Images tab: the user's selection and typing into the state,
  // and the state onto the screen; the columns fitted to their contents.
  virtual void readSourceList(cSourceList& list) = 0;
  virtual void showSourceList(const cSourceList& list) = 0;
  virtual void resizeSourceImagesColumnWidths() = 0;
  virtual LensScreen lensScreen() = 0;
  virtual void setLensScreen(const LensScreen& screen) = 0;
  virtual OptimizerScreen optimizerScreen() = 0;
  virtual void setOptimizerScreen(const OptimizerScreen& screen) = 0;
  virtual CreateScreen createScreen() = 0;
  virtual void setCreateScreen(const CreateScreen& screen) = 0;
  virtual void setComboItems(int which, const std::vector<ComboItem>& items) = 0;

  // The Control Points tab, which the control-point editor fills and leaves.
  virtual void refreshControlPointsTab() = 0;
  virtual void leaveControlPointsTab() = 0;
  // Before a tool works on the project while the Control Points tab stays
  // shown: what the editor holds out of the project (a point being moved)
  // goes back in.
  virtual void finishControlPointsEdit() {}
  // Before the lens tab is taken into the project: the focal box the user is
  // still typing in is judged and finished as if the user had left it.
  virtual void finishLensEdit() {}
  // After the preferences were saved, on the Control Points tab: pictures,
  // close-ups and markers again.
  virtual void refreshControlPointsAfterPreferencesChange() = 0;
  // A new project: every project-dependent control emptied.
  virtual void clearGUI() = 0;
  // Another project was opened: the viewers start on images 1 and 2 and the
  // mask polygons being drawn are dropped.
  virtual void projectReplaced() = 0;

  virtual void setRecentProjects(const std::vector<MenuLink>& entries) = 0;  // newest first
  virtual void setHelpLinks(const std::vector<MenuLink>& entries) = 0;
  virtual void setUserTools(const std::vector<MenuLink>& entries) = 0;
  virtual void setMenuVisible(const std::string& name, bool visible) = 0;
  virtual void maximize() = 0;
  virtual void hideTipWindow() = 0;
};

class cMainForm : public ITabsHost {
 public:
  // editorDialogs: the dialogs the Source Images and Lens tabs' operations open.
  cMainForm(IMainView& view, cTipWindow& tips, IEditorDialogs& editorDialogs);

  // ---- Start-up, command line, activation, exit -------------------------------
  // Form_Load: the start-up steps in their order. The command line is read
  // first: with an action switch the run is unattended, and every question
  // from then on is answered by the console's dialogs.
  void load(const std::vector<std::string>& commandLine);
  // The command line (commandLineArgs): a project file given alone is opened,
  // images are added (addImageFiles), the action and run-mode flags set.
  void handleCommandLine(const std::vector<std::string>& args);
  void handleCommandLine(const DeskCommandLine& commandLine);
  // Form_Activate: runs the pending command-line action once (performAction);
  // an action the command line asked for but that cannot run (the command
  // line refused, the project unreadable) ends the program with exit code 1.
  void activate();
  // The exit routine: -1 when the exit was cancelled (the program goes on),
  // 0 when the program may end. While the batch queue runs it first asks
  // whether to stop it; after Yes, once the exit is sure, the queue's entry
  // being made is stopped and the queue's run returns when that batch file
  // has ended.
  int exitApplication();
  int actionOnActivate = pendingaction::None;

  // ---- Step tabs -------------------------------------------------------------
  void showActiveTab(int previousTab, bool suppressWizard) override;
  void updateFromScreen(int tab);
  void updateFromCurrentScreen();
  // Before a dialog or tool that works on the project: the visible tab's
  // values go in, except on the Control Points tab, which is not left (its
  // editor keeps its pair and its selection).
  void updateFromCurrentScreenUnlessControlPoints();
  // A step chosen by the toolbar, the View menu or a key (the tab control's click).
  void selectStep(int tab);
  // Refills the combo boxes (start-up, preferences).
  void populateGlobalComboBoxes();
  // After the preferences were saved.
  void refreshScreensAfterPreferencesChange();
  cScreenSync& sync() { return sync_; }
  // The Source Images tab: its state and its operations.
  cSourceList& sourceList() { return sourceList_; }
  cSourceImages& sourceImages() { return sourceImages_; }

  // ---- ITabsHost (the Source Images and Lens tabs' operations) -----------------
  // A project file dropped on the source list: asks before replacing
  // unsaved work, then opens it.
  void openProject(const std::string& path) override;
  std::string openProjectDialog() override;
  void resizeSourceImagesColumnWidths() override;
  void updateProjectFromLensTab() override;
  void updateGUIFromProject() override;

  // ---- Project lifecycle -------------------------------------------------------
  void newProject();
  // The opened project's name, or the empty text (the previous project stays).
  std::string openProjectFile(const std::string& path);
  // The saved path, or the empty text when nothing was saved.
  std::string saveProject(const std::string& fileName, bool promptToOverwrite);
  std::string promptForProjectSaveName();
  bool saveAndUpdateRecentlyUsed(const std::string& defaultFilename, bool promptToOverwrite);
  void refreshRecentlyUsedProjectMenu();
  void addToRecentProjects(const std::string& path);
  bool promptForOutputImageFileName(std::string& fileName);
  // Asks whether to save changed work before it is replaced (open, a recent
  // project, a dropped project file): false when the user cancelled or the
  // save failed.
  bool okToReplaceProject(const std::string& question);

  // ---- Menu entries ----------------------------------------------------------------
  void fileNew();
  void fileOpen();
  void fileSave();
  void fileSaveAs();
  void fileExit();  // exitApplication, then the quit handler
  void openRecentProject(const std::string& path);
  void showHelpPage();
  void showWizardNow();
  void checkInstallation();
  void showIniFile();
  void viewReadme();
  void openHelpLink(const std::string& tag);
  void runUserTool(const std::string& tag);
  void createLayoutImage();

  // ---- Handlers that later pieces of work provide ----------------------------------
  // Adds image files to the project (the source list's adding).
  std::function<bool(const std::vector<std::string>& paths)> addImageFiles;
  // Runs the pending command-line action at the first activation; without
  // one, performCommandLineAction, whose exit code ends the program.
  std::function<void(int action)> performAction;
  // Stitches a preview JPEG of a script and shows it: true when made.
  std::function<bool(const std::string& script, const std::string& outputName, bool show)> createPreview;
  // Ends the program (after a successful exit routine or a command-line action).
  std::function<void(int exitCode)> quit;
  // The last preview image and final image (user-tool placeholders).
  std::function<std::string()> lastPreviewImage;
  std::function<std::string()> lastFinalImage;

  // The user tools and help links read at start-up.
  const std::vector<MenuLink>& userTools() const { return userTools_; }
  const std::vector<MenuLink>& helpLinks() const { return helpLinks_; }

 private:
  cPTObject& project();
  void refreshTab(int tab, bool suppressWizard);
  void cycleTabsForFreshProject();

  IMainView& view_;
  cTipWindow& tips_;
  cScreenSync sync_;
  cSourceList sourceList_;
  cSourceImages sourceImages_;
  std::vector<MenuLink> userTools_;
  std::vector<MenuLink> helpLinks_;
  // The command line asked for an action that cannot run: exit code 1.
  bool commandLineRefused_ = false;
  // An unattended run was given images it could not read: it goes on with
  // the others and ends with exit code 1.
  bool commandLineImagesRefused_ = false;
};

// The layout image's RAW step: the conversion command for a missing TIFF made
// from a RAW file (the converter's line, and the renaming of its ".tiff" file
// to the TIFF's name when the names differ), or empty.
std::string getTIFFCreationCommand(const std::string& tiffPath, const std::string& rawPath, bool overwrite,
                                   bool halfSize);

// The layout image's RAW step for the photographs its script names: the batch
// lines that convert each missing TIFF (".tif" or ".tiff" in any letter case)
// from the camera RAW file beside it, and the TIFFs so made (deleted again once
// the layout image is stitched).
struct RawConversions {
  std::vector<std::string> lines;
  std::vector<std::string> tiffs;
};
RawConversions rawConversionsFor(const std::vector<std::string>& images);

}  // namespace corv::desk
