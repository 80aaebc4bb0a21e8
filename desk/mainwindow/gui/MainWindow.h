// Form1, the main window of corvdesk: the menu bar, the toolbar of five steps
// over the step tab control with its five pages, the tips window, and the
// window side of the main window's logic (cMainForm).
//
// How later pieces of work plug in:
//   - menu entries and toolbar buttons by name: action("mnuFile_12"),
//     connectAction("mnuTools_1", handler) (connects and enables it);
//   - buttons of the pages by their control name: connectButton("cmdRunPTools_2", handler),
//     or the pages' accessors (optimizerPage()->cmdRunPTools(2));
//   - any control by name: control("lvOptimizeParams_3");
//   - the Control Points page (the control-point editor's, made in
//     makeControlPointsPage) gets the step's keys through StepPage::handleKey;
//   - the Source Images tab's state and operations: form().sourceList(),
//     form().sourceImages() (the window shows the state after a handler);
//   - the logic's handlers (form().addImageFiles,
//     form().performAction) and setPreviewStitcher for the layout image.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/cMainForm.h"
#include "desk/mainwindow/cMainLayout.h"

class QAction;
class QActionGroup;
class QMenu;
class QTabBar;
class QToolBar;

namespace corv::desk {

class CreatePage;
class LensPage;
class OptimizerPage;
class SourceImagesPage;
class StepKeyFilter;
class QtEditorDialogs;
class StepPage;
class TipWindow;
class cWizard;

class MainWindow : public QMainWindow, public IMainView {
  Q_OBJECT

 public:
  // Builds the window and runs the start-up (settings, menus, command line).
  // The owner object's services must be installed first.
  explicit MainWindow(const std::vector<std::string>& commandLine, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The first activation: runs the pending command-line action.
  void activate();

  // ---- Plugging in ----------------------------------------------------------------
  QAction* action(const QString& name) const;
  QStringList actionNames() const;
  bool connectAction(const QString& name, std::function<void()> handler);
  QWidget* control(const QString& name) const;
  bool connectButton(const QString& name, std::function<void()> handler);
  // The pop-up menus "Source Images" and "CheckUncheck".
  QMenu* popupMenu(const QString& name) const;
  // Puts a page in the place of the Control Points page (the window takes it
  // over and deletes the one it replaces).
  void replaceControlPointsPage(StepPage* page);
  // The preview stitcher the layout image uses (enables "Create Layout Image").
  void setPreviewStitcher(std::function<bool(const std::string& script, const std::string& outputName, bool show)> stitcher);
  // What finishes the lens box being typed in before the lens tab is taken.
  void setLensEditFinisher(std::function<void()> finisher) { lensEditFinisher_ = std::move(finisher); }

  cMainForm& form() { return *form_; }
  SourceImagesPage* sourceImagesPage() const { return sourceImages_; }
  LensPage* lensPage() const { return lens_; }
  StepPage* controlPointsPage() const { return controlPoints_; }
  OptimizerPage* optimizerPage() const { return optimizer_; }
  CreatePage* createPage() const { return create_; }
  StepPage* page(int tab) const;
  TipWindow* tipWindow() const { return tipWindow_; }
  // The dialogs the Source Images and Lens tabs' operations open.
  QtEditorDialogs& editorDialogs() const { return *editorDialogs_; }
  QToolBar* stepToolBar() const { return toolbar_; }
  const cMainLayout& layoutArithmetic() const { return layout_; }

  // A step chosen by the user (toolbar, View menu, F2-F6).
  void selectStep(int tab);
  // After the preferences were saved: layout, combo boxes, the current step.
  void refreshScreensAfterPreferencesChange();

  // ---- Window-level services --------------------------------------------------------
  // 1 the zoom-in pointer, 2 the zoom-out pointer, anything else the default.
  void setMousePointer(int cursorCode);
  // True when the mouse pointer is over the widget (edges included).
  static bool getMouseOver(const QWidget* widget);
  // Brings the main window to the top without moving or sizing it.
  void makeTopWindow();
  // Places every control for the current size and settings.
  void layoutAllTabs();

  // ---- IMainView ----------------------------------------------------------------------
  int currentTab() const override { return currentTab_; }
  void setCurrentTab(int tab) override;
  void showFrame(int tab) override;
  void setCaption(const std::string& caption) override;
  void setDefaultPointer() override;
  void readSourceList(cSourceList& list) override;
  void showSourceList(const cSourceList& list) override;
  void resizeSourceImagesColumnWidths() override;
  LensScreen lensScreen() override;
  void setLensScreen(const LensScreen& screen) override;
  OptimizerScreen optimizerScreen() override;
  void setOptimizerScreen(const OptimizerScreen& screen) override;
  CreateScreen createScreen() override;
  void setCreateScreen(const CreateScreen& screen) override;
  void setComboItems(int which, const std::vector<ComboItem>& items) override;
  void refreshControlPointsTab() override;
  void leaveControlPointsTab() override;
  void finishControlPointsEdit() override;
  void finishLensEdit() override {
    if (lensEditFinisher_) lensEditFinisher_();
  }
  void refreshControlPointsAfterPreferencesChange() override;
  void clearGUI() override;
  void projectReplaced() override;
  void setRecentProjects(const std::vector<MenuLink>& entries) override;
  void setHelpLinks(const std::vector<MenuLink>& entries) override;
  void setUserTools(const std::vector<MenuLink>& entries) override;
  void setMenuVisible(const std::string& name, bool visible) override;
  void maximize() override;
  void hideTipWindow() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void recoverFromLayoutError();
  StepPage* makeControlPointsPage();
  // Lays the steps out again when the page's controls grow or shrink.
  void followDesignSizes(StepPage* page);
  void buildMenus();
  void buildToolbar();
  void connectOwnActions();
  QAction* registerAction(QAction* action, const QString& name);
  void setDynamicEntries(const QString& arrayName, QAction* separator, const std::vector<MenuLink>& entries,
                         std::function<void(const std::string& tag)> handler);
  void hideScriptBoxes();

  TipWindow* tipWindow_ = nullptr;
  std::unique_ptr<QtEditorDialogs> editorDialogs_;
  std::unique_ptr<cMainForm> form_;
  cMainLayout layout_;
  QWidget* central_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* steps_ = nullptr;
  QWidget* tabControl_ = nullptr;
  QTabBar* tabBar_ = nullptr;
  SourceImagesPage* sourceImages_ = nullptr;
  LensPage* lens_ = nullptr;
  StepPage* controlPoints_ = nullptr;
  OptimizerPage* optimizer_ = nullptr;
  CreatePage* create_ = nullptr;
  int currentTab_ = 0;
  QHash<QString, QAction*> actions_;
  QHash<QString, QMenu*> menus_;
  QHash<QString, QAction*> separators_;  // the index-0 separators of the run-time menus
  StepKeyFilter* keyFilter_ = nullptr;
  std::vector<QPointer<QObject>> wirings_;  // children of the window, deleted first when it goes
  bool activated_ = false;
  bool recoveringLayout_ = false;
  std::function<void()> lensEditFinisher_;
};

}  // namespace corv::desk
