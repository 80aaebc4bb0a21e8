/*
 * Connects the controls of the optimizer and create pages, and a set of menu entries, to the
 * workflow's operations. One object, a child of the main window, holds what the handlers share:
 * the list adapter handed to the optimizer operations, the list the pop-up menu was opened on and
 * the open Preferences window. Its constructor installs the workflow's window and form hooks
 * before it connects the controls, and its destructor clears them. Several handlers put the screen
 * into the project first, run an operation or a dialog on it, then show the tab again. Where a
 * handler catches an exception, it mostly goes to the debug output, without a message to the user.
 */
#include "desk/mainwindow/gui/wiring/WorkflowWiring.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <vector>

#include "desk/cpeditor/gui/CameraParamsDialog.h"
#include "desk/cpeditor/gui/frmSelectBoxes.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/MainWindowWorkflow.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/mainwindow/gui/OptimizerPageLists.h"
#include "desk/mainwindow/gui/dialogs/frmLinkChoice.h"
#include "desk/mainwindow/gui/dialogs/frmParamEdit.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/preview/gui/formCenterPicker.h"
#include "desk/project/cPTObject.h"
#include "desk/project/lensoperations.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/vberror.h"
#include "desk/workflow/cBatchScripter.h"
#include "desk/workflow/createtab.h"
#include "desk/workflow/finalstitch.h"
#include "desk/workflow/gui/QtWorkflowForms.h"
#include "desk/workflow/gui/formPreferences.h"
#include "desk/workflow/gui/frmAutoOptimizePresets.h"
#include "desk/workflow/gui/frmAutopanoConfiguration.h"
#include "desk/workflow/gui/frmNoisePreviewer.h"
#include "desk/workflow/gui/frmOptimizerConfig.h"
#include "desk/workflow/gui/frmProcessingOptions.h"
#include "desk/workflow/levelroll.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/optimizertab.h"
#include "desk/workflow/previewstitch.h"
#include "desk/workflow/runpanotools.h"
#include "desk/workflow/scriptbuttons.h"

namespace corv::desk {

using gui::qs;
using gui::ss;

namespace {

// Lives as a child of the main window: owns the tab handlers' state and takes
// the workflow's hooks away again when the window goes.
class WorkflowWiring : public QObject {
 public:
  explicit WorkflowWiring(MainWindow& window);
  ~WorkflowWiring() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  cPTObject& project();
  OptimizerPage& optimizer() { return *window_.optimizerPage(); }
  CreatePage& create() { return *window_.createPage(); }

  void wireOptimizerTab();
  void wireCreateTab();
  void wireMenus();

  void afterOptimizerHandler(TabRefresh refresh);
  void checkMenuEntry(int entry);
  std::string promptForModifiedValue(bool& add, const std::string& currentValue, const std::string& name);
  int chooseLinkSource(int targetImageCount, int suggestedSource);
  void changeSize(int button);
  void autoSize();
  void processingOptions();
  void showPreferences();
  void configureOptimizer();
  void lendPreferencesTheirDialogs(formPreferences& preferences);

  MainWindow& window_;
  // Wraps the optimizer page's lists for the tab operations, which get this object and not the
  // page. It is built from a dereferenced page pointer, so the window must have its optimizer page
  // before the wiring is made.
  OptimizerPageLists lists_;
  int popupList_ = -1;  // the list the pop-up menu was opened on
  // Turns null by itself when the window it points to is deleted, which is how showPreferences
  // knows whether one is still open.
  QPointer<formPreferences> preferences_;
};

WorkflowWiring::WorkflowWiring(MainWindow& window)
    : QObject(&window), window_(window), lists_(*window.optimizerPage()) {
  setObjectName("WorkflowWiring");
  // Both hooks are in place before a control is connected, so no handler can run without them;
  // autoSize, for one, reaches the main window only through workflowWindow().
  installWorkflowWindow(std::make_shared<MainWindowWorkflow>(window));
  installWorkflowForms(std::make_shared<QtWorkflowForms>());
  wireOptimizerTab();
  wireCreateTab();
  wireMenus();
}

// The hooks are global and the installed window object was built on this main window, so they must
// not outlive it. The body touches no page: as a child, this object may be destroyed when the
// window's own part is already gone.
WorkflowWiring::~WorkflowWiring() {
  installWorkflowWindow(nullptr);
  installWorkflowForms(nullptr);
}

cPTObject& WorkflowWiring::project() {
  if (!app().project) throw VbError(vberr::ObjectNotSet);
  return *app().project;
}

// ---- Optimizer tab --------------------------------------------------------------------------

void WorkflowWiring::afterOptimizerHandler(TabRefresh refresh) {
  // The operation decides what has to be redrawn and this only carries it out: AfterOptimizerTab
  // goes to a fixed tab, FromProject passes -1 and so stays on the tab that is showing, None
  // leaves the screen as it is.
  switch (refresh) {
    case TabRefresh::AfterOptimizerTab: window_.form().showActiveTab(3, false); break;
    case TabRefresh::FromProject: window_.form().showActiveTab(-1, false); break;
    case TabRefresh::None: break;
  }
}

void WorkflowWiring::wireOptimizerTab() {
  MainWindow& w = window_;
  w.connectButton("cmdRunPTools_2", [] { runPanoTools(panotools::ManualOptimize); });
  w.connectButton("cmdRunPTools_3", [] { runPanoTools(panotools::AutoOptimize); });
  w.connectButton("cmdRunPTools_5", [] { runPanoTools(panotools::AutoRotate); });
  w.connectButton("cmdRunPTools_4", [this] {
    autoLevel(true, true);
    window_.form().showActiveTab(-1, false);
  });
  w.connectButton("cmdRunPTools_6", [] { cancelOwnOptimizer(); });
  for (int i = 0; i < kParameterUtilityCount; ++i) {
    // The index is captured by value because the click comes long after the loop has ended; a
    // reference to i would dangle.
    w.connectButton(gui::arrayName("cmdParameterUtilities", i), [this, i] {
      try {
        afterOptimizerHandler(
            parameterUtilityClicked(i, lists_, project(), settings().controlPointSettingOption));
      } catch (const std::exception& ex) {
        debugOutput("cmdParameterUtilities_Click error: " + toVbError(ex).description());
      }
    });
  }
  w.connectButton("cmdShowScript_2", [] { scriptButtonClicked(2); });
  w.connectButton("cmdConfigureOptimizer", [this] { configureOptimizer(); });
  w.connectButton("cmdShowCameraParams", [this] {
    // The dialog works on the project, so edits still sitting in the boxes must be taken first;
    // otherwise it would start from old values and the redraw after it would overwrite what was
    // typed.
    window_.form().updateFromCurrentScreen();
    CameraParamsDialog::runForProject(&window_);
    window_.form().showActiveTab(-1, false);
  });
  w.connectButton("cmdSetCenterPanoPoint", [this] {
    // The reference image just chosen in its list counts.
    window_.form().updateFromCurrentScreen();
    // The dialog is passed in as a callback, so the picker's logic decides whether and with what
    // request it opens. The tab is redrawn only when the logic reports true.
    if (showCenterPicker(project(), [this](const CenterPickerRequest& r) { return runCenterPicker(r, &window_); }))
      window_.form().showActiveTab(-1, false);
  });
  // This check box has no click handler to connect here, so it is enabled directly.
  optimizer().chkShutdownAfterAutoOptimize()->setEnabled(true);

  for (int list = 0; list < optlist::Count; ++list) {
    QListWidget* l = optimizer().lvOptimizeParams(list);
    connect(l, &QListWidget::itemClicked, this, [l, list](QListWidgetItem* item) {
      debugOutput("ItemClick: Index=" + std::to_string(list) + "  Item=" + ss(item ? item->text() : QString()));
      (void)l;
    });
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss the release. The reference list is left out because it has no pop-up menu.
    if (list != optlist::Reference) l->viewport()->installEventFilter(this);
  }
  connect(optimizer().lvOptimizeParams(optlist::Reference), &QListWidget::itemClicked, this, [this] {
    try {
      referenceListClicked(lists_, project());
    } catch (const std::exception& ex) {
      debugOutput("lvOptimizeParams_Click error: " + toVbError(ex).description());
    }
  });
  QListWidget* useControlPoints = optimizer().lvOptimizeParams(optlist::UseControlPoints);
  // Listens to itemChanged and not itemClicked, so that a check mark toggled with the keyboard
  // counts too.
  connect(useControlPoints, &QListWidget::itemChanged, this, [this, useControlPoints](QListWidgetItem* item) {
    if (!item) return;
    // Qt numbers rows from 0 and the operation from 1, so the top item, row 0, is passed as 1.
    useControlPointsChanged(lists_, useControlPoints->row(item) + 1, item->checkState() == Qt::Checked,
                            settings().controlPointSettingOption);
  });

  // The four entries belong to one menu shared by the check lists. An action tells only which
  // entry was chosen; the list comes from popupList_.
  for (int entry : {checkmenu::Check, checkmenu::Uncheck, checkmenu::ModifyValues, checkmenu::LinkUnlink})
    w.connectAction(gui::arrayName("mnuCheckUseControlPoint", entry), [this, entry] { checkMenuEntry(entry); });
}

// Right button released on a check list: the pop-up menu for that list.
bool WorkflowWiring::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::RightButton) return false;
  for (int list = 0; list < optlist::Count; ++list) {
    QListWidget* l = optimizer().lvOptimizeParams(list);
    // The reference list is skipped here as well, so a release on a widget that is not a check
    // list's viewport falls through to the end and is handled normally.
    if (list == optlist::Reference || watched != l->viewport()) continue;
    try {
      // Must be set before the menu opens: exec returns only after the menu has closed, and the
      // chosen entry's handler, which reads this value, has run by then.
      popupList_ = list;
      // The menu is shared, so the visibility of these two entries is worked out anew at each
      // opening; otherwise they would keep the state of the list used before.
      window_.action(gui::arrayName("mnuCheckUseControlPoint", checkmenu::ModifyValues))
          ->setVisible(checkMenuShowsModifyValues(list));
      window_.action(gui::arrayName("mnuCheckUseControlPoint", checkmenu::LinkUnlink))
          ->setVisible(checkMenuShowsLinkUnlink(list));
      optimizer().popupMenu()->exec(mouse->globalPosition().toPoint());
    } catch (const std::exception& ex) {
      const VbError e = toVbError(ex);
      app().dialogs().messageBox("lvOptimizeParams_MouseUp Error " + e.description(), vb::OKOnly,
                                 "Error: " + std::to_string(e.number()));
    }
    // Marks the release as consumed, also after an error, so the list does not react to the same
    // click a second time.
    return true;
  }
  return false;
}

void WorkflowWiring::checkMenuEntry(int entry) {
  // Still -1 until a list has been right-clicked, so an entry triggered before that has no list to
  // act on. The value is not reset when the menu closes.
  if (popupList_ < 0) return;
  try {
    // The two callbacks let the operation ask the user for a value or a source image without
    // knowing the dialogs. They run inside this try, so an exception from them, such as project()
    // finding no project, ends up in the same handler.
    const TabRefresh refresh = checkMenuClicked(
        entry, popupList_, lists_, project(), settings().controlPointSettingOption,
        [this](bool& add, const std::string& current, const std::string& name) {
          return promptForModifiedValue(add, current, name);
        },
        [this](int count, int suggested) { return chooseLinkSource(count, suggested); });
    afterOptimizerHandler(refresh);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("mnuCheckUseControlPoint_Click error: " + e.description() + " : " + std::to_string(e.number()));
  }
}

// The add flag goes both ways: it preselects the dialog's option (1 for true, 0 for false) and
// comes back as the option the user left chosen. The result of exec is not examined, so the caller
// learns the outcome only from the returned text and this flag.
std::string WorkflowWiring::promptForModifiedValue(bool& add, const std::string& currentValue,
                                                   const std::string& name) {
  frmParamEdit dialog(&window_);
  dialog.setMessage("Current Value:   " + name + " = " + currentValue);
  dialog.setValueName(name);
  // The text is converted to a number and back, so the edit box starts with a plainly formatted
  // number, while the message above it shows the text as it was passed.
  dialog.setValue(vbText(mCDbl(currentValue)));
  dialog.setValueOption(add ? 1 : 0);
  dialog.exec();
  add = dialog.valueOption() == 1;
  return dialog.value();
}

// The suggested image is set before the dialog opens and the index is read back after it closes.
// How it was closed is not passed on, so the caller sees only the index.
int WorkflowWiring::chooseLinkSource(int targetImageCount, int suggestedSource) {
  frmLinkChoice dialog(project(), &window_);
  dialog.setTargetImageCount(targetImageCount);
  dialog.setSourceImageIndex(suggestedSource);
  dialog.exec();
  return dialog.sourceImageIndex();
}

void WorkflowWiring::configureOptimizer() {
  frmOptimizerConfig dialog(&window_);
  dialog.exec();
}

// ---- Preview and Create tab -----------------------------------------------------------------

void WorkflowWiring::wireCreateTab() {
  MainWindow& w = window_;
  w.connectButton("cmdRunPTools_0", [] { runPanoTools(panotools::Preview); });
  w.connectButton("cmdRunPTools_1", [] { runPanoTools(panotools::Create); });
  w.connectButton("cmdAutoSize_0", [this] { autoSize(); });
  for (int i = 0; i < 4; ++i) w.connectButton(gui::arrayName("cmdChangeSize", i), [this, i] { changeSize(i); });
  w.connectButton("cmdShowScript_0", [] { scriptButtonClicked(0); });
  w.connectButton("cmdShowScript_1", [] { scriptButtonClicked(1); });
  w.connectButton("cmdProcessingOptions", [this] { processingOptions(); });
  w.connectButton("cmdSelectImages", [this] {
    if (!app().project) return;
    frmSelectBoxes dialog(app().project, &window_);
    dialog.exec();
  });
  // The field of view and the sizes are judged as the user leaves the box
  // (Tab, Return): a value the stitcher cannot draw is refused at once and the
  // box shows the project's value again. Once per edit: a message taking the
  // focus does not judge the same text twice.
  std::vector<QLineEdit*> judged{create().txtPanoramaParams(0)};
  for (int i = 0; i < 4; ++i) judged.push_back(create().txtPanoSize(i));
  for (QLineEdit* box : judged)
    connect(box, &QLineEdit::editingFinished, this, [this, box] {
      // Return and the later loss of focus both emit editingFinished; the modified flag tells a
      // real edit from a repeat. With no project open the flag stays set, so the edit is still
      // judged once there is one.
      if (!box->isModified() || !app().project) return;
      box->setModified(false);
      try {
        window_.form().updateFromScreen(steptab::Create);
      } catch (const std::exception& ex) {
        debugOutput("Create tab update error: " + toVbError(ex).description());
      }
    });
}

void WorkflowWiring::autoSize() {
  try {
    // Goes through the installed workflow window and not straight to the page, so the button takes
    // the same route as workflow code that asks for automatic sizes.
    workflowWindow().autoSizePanoramaParameters(true, -1);
  } catch (const std::exception& ex) {
    debugOutput("cmdAutoSize_Click error: " + toVbError(ex).description());
  }
}

void WorkflowWiring::changeSize(int button) {
  // The box texts are copied into one struct, changed there and written back as a set, so the
  // operation needs no widgets. The order is preview width and height, full width and height, then
  // field of view, and must match the setText calls below.
  PanoramaSizeTexts boxes{ss(create().txtPanoSize(0)->text()), ss(create().txtPanoSize(1)->text()),
                          ss(create().txtPanoSize(2)->text()), ss(create().txtPanoSize(3)->text()),
                          ss(create().txtPanoramaParams(0)->text())};
  changePanoramaSize(button, boxes, settings().augmentFactor, app().keyState().modifiers().shift);
  // setText clears a box's modified flag and does not emit editingFinished, so the values written
  // here are not judged as if the user had typed them.
  create().txtPanoSize(0)->setText(qs(boxes.previewWidth));
  create().txtPanoSize(1)->setText(qs(boxes.previewHeight));
  create().txtPanoSize(2)->setText(qs(boxes.fullWidth));
  create().txtPanoSize(3)->setText(qs(boxes.fullHeight));
  create().txtPanoramaParams(0)->setText(qs(boxes.fieldOfView));
}

void WorkflowWiring::processingOptions() {
  try {
    // The tab's values go into the project the dialog shows.
    window_.form().showActiveTab(4, true);
    frmProcessingOptions dialog(project(), settings(), &window_);
    // The callbacks have to be set before exec, which does not return until the dialog is closed.
    dialog.refreshScreens = [this] { window_.refreshScreensAfterPreferencesChange(); };
    // This dialog can bring up a Preferences form of its own, which needs the same dialogs lent to
    // it as the one showPreferences makes.
    dialog.preparePreferences = [this](formPreferences& preferences) { lendPreferencesTheirDialogs(preferences); };
    dialog.exec();
    window_.form().showActiveTab(-1, false);
  } catch (const std::exception& ex) {
    debugOutput("cmdProcessingOptions_Click error: " + toVbError(ex).description());
  }
}

// ---- Menus and dialogs ------------------------------------------------------------------------

void WorkflowWiring::lendPreferencesTheirDialogs(formPreferences& preferences) {
  // The callbacks are stored inside the form itself, so they hold it through a guarded pointer:
  // should the form be gone, the dialogs get a null parent and not a dangling one.
  QPointer<formPreferences> owner(&preferences);
  preferences.openAutoOptimizerPresets = [owner] {
    frmAutoOptimizePresets presets(owner);
    presets.exec();
  };
  preferences.openControlPointFinderConfiguration = [owner] {
    frmAutopanoConfiguration finders(settings(), owner);
    finders.exec();
  };
  preferences.openNoisePreviewer = [owner] {
    frmNoisePreviewer noise(settings(), owner);
    noise.exec();
  };
  preferences.model().refreshRecentlyUsedMenu = [this] { window_.form().refreshRecentlyUsedProjectMenu(); };
}

void WorkflowWiring::showPreferences() {
  // One Preferences window at a time; it is not modal.
  if (preferences_) {
    preferences_->raise();
    preferences_->activateWindow();
    return;
  }
  auto* dialog = new formPreferences(settings(), &window_);
  // Nobody waits for this window and no code here deletes it, so it must free itself on closing.
  // That also clears preferences_, and the next call builds a new window with fresh values from
  // the settings.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->model().refreshScreens = [this] { window_.refreshScreensAfterPreferencesChange(); };
  // Done before show, so the window's buttons already have their dialogs when the user can first
  // press them.
  lendPreferencesTheirDialogs(*dialog);
  preferences_ = dialog;
  dialog->show();
}

void WorkflowWiring::wireMenus() {
  MainWindow& w = window_;
  w.connectAction("mnuFile_8", [] { writeProjectExecutionScript(); });
  w.connectAction("mnuFile_20", [this] { showPreferences(); });
  // Shares its handler with the optimizer tab's configure button, so a change there affects both.
  w.connectAction("mnuFile_25", [this] { configureOptimizer(); });
  w.connectAction("mnuRunQRVInterpolate", [] { showQRVInterpolateOptions(); });
  w.connectAction("mnuShowPhotometric", [] { showPhotometricDialog(); });
  w.connectAction("mnuSourceLaunchPreview", [] { previewSelectedSourceImage(); });
  w.connectButton("cmdAddRemove_4", [] { previewSelectedSourceImage(); });

  // The layout image is stitched as a JPEG preview of its own script.
  w.setPreviewStitcher([](const std::string& script, const std::string& outputName, bool show) {
    if (!app().project) return false;
    // A local copy is handed over because the checks below look at the name as it stands after the
    // call, and the caller's string is const.
    std::string name = outputName;
    // Success needs three things in this order: result code 0, a name that is not empty, and a
    // file really there under that name. With result 0 and an empty name the answer is false and
    // the file checker is not asked.
    return createPreview(*app().project, script, name, show) == 0 && !name.empty() &&
           cFileChecker().FileExists(name);
  });
  // The hooks call the workflow functions at the time of asking, so the window gets the latest
  // image and not the one known when the menus were wired.
  w.form().lastPreviewImage = [] { return lastPreviewImage(); };
  w.form().lastFinalImage = [] { return lastFinalImage(); };
}

}  // namespace

// The constructor makes the window the parent, which is why the bare new has no matching delete;
// the caller gets the pointer but does not have to free it.
QObject* wireWorkflow(MainWindow& window) { return new WorkflowWiring(window); }

}  // namespace corv::desk
