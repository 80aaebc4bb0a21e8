/*
 * Carries requests from engine runs to the main window: its methods reach the window, then pass
 * the work to its form, one of its pages or a dialog. The window is held weakly, so it may be
 * destroyed first; window() then throws, while the plain queries about boxes answer as if nothing
 * were there. Before the preview viewer or the photometric dialog opens, the screen's values go
 * into the project. Afterwards the tab or control point is shown anew, because the project may
 * have changed meanwhile.
 */
#include "desk/mainwindow/gui/MainWindowWorkflow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/cpeditor/gui/frmQRVinterpolateOptions.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/preview/gui/frmPreviewViewer.h"
#include "desk/preview/previewhandover.h"
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/vberror.h"
#include "desk/workflow/createtab.h"
#include "desk/workflow/gui/frmPhotometricSimple.h"
#include "desk/workflow/optimizerrun.h"
#include "desk/workflow/previewstitch.h"

namespace corv::desk {

using gui::qs;
using gui::ss;

namespace {

// Only scriptbox::Optimizer selects the optimizer's box; every other number ends at the Create
// page's script, so no value is rejected here.
QPlainTextEdit* scriptBox(MainWindow& w, int box) {
  return box == scriptbox::Optimizer ? w.optimizerPage()->txtScript() : w.createPage()->txtScript();
}

// The individual lens frame shares its place with the optimizer's script box:
// it shows while the box is hidden and some lens parameter is unlinked (its
// list is then shown).
void followLensFrame(OptimizerPage& page) {
  bool anyUnlinked = false;
  // Lists 6 to 13 are the children of the lens frame. isHidden() reads a list's own hidden state,
  // so hiding the frame or showing another tab does not make its lists count as hidden. With only
  // list 9 shown, the result is true.
  for (int list = 6; list <= 13; ++list) anyUnlinked = anyUnlinked || !page.lvOptimizeParams(list)->isHidden();
  page.frmLensParams()->setVisible(anyUnlinked && page.txtScript()->isHidden());
}

}  // namespace

MainWindowWorkflow::MainWindowWorkflow(MainWindow& window) : window_(&window) {}

// For methods that cannot work without the window: it throws instead of returning null, so callers
// use the result unchecked. Methods that must stay quiet after the window is gone test window_
// themselves.
MainWindow* MainWindowWorkflow::window() const {
  if (!window_) throw VbError(vberr::ObjectNotSet, "The main window is gone", "MainWindowWorkflow");
  return window_.data();
}

// ---- Script boxes ---------------------------------------------------------------------

bool MainWindowWorkflow::scriptBoxVisible(int box) { return window_ && !scriptBox(*window_, box)->isHidden(); }

// Qt separates lines with a bare \n and the callers get CRLF, so "a\nb" on screen comes back as
// "a\r\nb". A vanished window gives an empty string, the same as an empty box.
std::string MainWindowWorkflow::scriptBoxText(int box) {
  return window_ ? ss(scriptBox(*window_, box)->toPlainText().replace('\n', "\r\n")) : std::string();
}

void MainWindowWorkflow::setScriptBoxVisible(int box, bool visible) {
  MainWindow* w = window();
  QPlainTextEdit* edit = scriptBox(*w, box);
  edit->setVisible(visible);
  if (visible) {
    edit->raise();
    edit->setFocus();
  }
  // Must follow setVisible above, because followLensFrame reads the box's new hidden state to
  // decide whether the lens frame may use the place.
  if (box == scriptbox::Optimizer) followLensFrame(*w->optimizerPage());
}

void MainWindowWorkflow::setScriptBoxText(int box, const std::string& text) {
  QPlainTextEdit* edit = scriptBox(*window(), box);
  // Read before setPlainText replaces it. The new text is compared in its displayed form, since
  // that is what the box holds: "pass 1" followed by "pass 1\npass 2" moves the cursor to the end,
  // while an empty box or a different beginning moves it to the start.
  const QString before = edit->toPlainText();
  const QString after = gui::displayText(text);
  edit->setPlainText(after);
  // Progress appended to what the box showed is followed at its end; a new
  // script is shown from its first line.
  edit->moveCursor(!before.isEmpty() && after.startsWith(before) ? QTextCursor::End : QTextCursor::Start);
  // Paints at once instead of waiting for the event loop, so progress shows even while the caller
  // keeps the thread busy.
  edit->repaint();
}

// ---- Screen to project and back --------------------------------------------------------

void MainWindowWorkflow::updateFromCurrentScreen() { window()->form().updateFromCurrentScreen(); }
// This and the next method name a fixed tab, so they read that tab's controls whichever one is
// current.
void MainWindowWorkflow::updateOptimizerSettings() { window()->form().updateFromScreen(steptab::Optimizer); }
void MainWindowWorkflow::updateProjectFromGUI() { window()->form().updateFromScreen(steptab::Create); }

void MainWindowWorkflow::refreshSourceImagesListView() {
  MainWindow* w = window();
  w->form().sourceImages().refreshSourceImagesListView();
  w->showSourceList(w->form().sourceList());
}

void MainWindowWorkflow::updateGUIFromProject() { window()->form().updateGUIFromProject(); }

void MainWindowWorkflow::populateOptimizerLists() {
  MainWindow* w = window();
  // With no project the lists keep what they show.
  if (!app().project) return;
  w->optimizerPage()->setValues(w->form().sync().populateOptimizerLists(*app().project));
  // setValues sets the lens frame from the screen's own flag; this decides it again from the lists
  // that are now really shown.
  followLensFrame(*w->optimizerPage());
}

void MainWindowWorkflow::showActiveTab(int previousTab, bool suppressTip) {
  window()->form().showActiveTab(previousTab, suppressTip);
}

// The tab strip moves to the tab; the caller shows it (showActiveTab).
void MainWindowWorkflow::selectMainTab(int tab) { window()->setCurrentTab(tab); }

// ---- Optimizer tab ------------------------------------------------------------------------

bool MainWindowWorkflow::shutdownAfterOptimizeChecked() {
  return window_ && window_->optimizerPage()->chkShutdownAfterAutoOptimize()->isChecked();
}

void MainWindowWorkflow::showOptimizerRunning(bool running) {
  if (!window_) return;
  OptimizerPage* page = window_->optimizerPage();
  QPushButton* manual = page->cmdRunPTools(2);
  QPushButton* cancel = page->cmdRunPTools(6);
  // Cancel Optimize stands in Manual Optimize's place while the own optimizer
  // runs, and the focus goes along (not to the next button in the row).
  QPushButton* shown = running ? cancel : manual;
  QPushButton* hidden = running ? manual : cancel;
  // Asked before anything is hidden, because Qt moves the focus on as soon as a focused widget
  // disappears. For the same reason the replacement is shown and focused first and the old button
  // is hidden last.
  const bool focused = hidden->hasFocus();
  shown->setVisible(true);
  if (focused) shown->setFocus();
  hidden->setVisible(false);
}

// ---- Preview and Create tab ------------------------------------------------------------

void MainWindowWorkflow::autoSizePanoramaParameters(bool showDialogs, float requestedFOV) {
  CreatePage* page = window()->createPage();
  PanoramaSizeTexts boxes{ss(page->txtPanoSize(0)->text()), ss(page->txtPanoSize(1)->text()),
                          ss(page->txtPanoSize(2)->text()), ss(page->txtPanoSize(3)->text()),
                          ss(page->txtPanoramaParams(0)->text())};
  // The desk:: prefix is needed: without it the name would find this method itself. The function
  // works on the texts in boxes, and if it returns false or there is no project, the screen stays
  // untouched.
  if (!app().project || !desk::autoSizePanoramaParameters(*app().project, showDialogs, requestedFOV, boxes)) return;
  page->txtPanoSize(0)->setText(qs(boxes.previewWidth));
  page->txtPanoSize(1)->setText(qs(boxes.previewHeight));
  page->txtPanoSize(2)->setText(qs(boxes.fullWidth));
  page->txtPanoSize(3)->setText(qs(boxes.fullHeight));
  page->txtPanoramaParams(0)->setText(qs(boxes.fieldOfView));
}

// ---- Other windows -------------------------------------------------------------------------

std::optional<std::string> MainWindowWorkflow::promptForOutputImageFileName(cPTObject&) {
  std::string name;
  if (!window()->form().promptForOutputImageFileName(name)) return std::nullopt;
  return name;
}

bool MainWindowWorkflow::saveProjectWithoutQuestions() {
  if (!app().project) return false;
  return window()->form().saveAndUpdateRecentlyUsed(app().project->currentProjectName, false);
}

// The viewer works on a clone, so the project changes only when takeBackFromPreviewViewer merges
// the result. An exception on the way, a missing project included, is written to the debug output
// and ends the method without a follow-up.
void MainWindowWorkflow::runInternalPreviewViewer() {
  MainWindow* w = window();
  PreviewFollowUp follow;
  try {
    // The Preview and Create tab's values go into the project the viewer copies.
    w->form().showActiveTab(4, false);
    if (!app().project) throw VbError(vberr::ObjectNotSet);
    auto viewer = std::make_unique<frmPreviewViewer>(app().project->clone(), PreviewWorkflow{}, w);
    cPreviewSession& session = viewer->session();
    // Holding Shift while the viewer is opened keeps the sizes as they are.
    session.autoSizeParamsUponInitialDisplay = !app().keyState().modifiers().shift;
    session.stitchAndDisplayUponActivate = true;
    viewer->hide();
    viewer->exec();
    // The session belongs to the viewer, so all that is needed later is collected here, before
    // viewer.reset() destroys both.
    PreviewViewerResult result;
    result.exitCode = session.exitCode;
    result.copy = session.PTObject();
    result.projection = session.projection();
    result.fov = session.fov();
    result.vfovText = session.vfovText();
    result.lastSelectedCP = session.lastSelectedCP;
    result.projectHasBeenOptimized = session.projectHasBeenOptimized;
    follow = takeBackFromPreviewViewer(*app().project, result);
    viewer.reset();  // the viewer's folder goes with it
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    debugOutput("runInternalPreviewViewer error " + std::to_string(e.number()) + "," + e.description());
    return;
  }
  // Runs after the viewer is gone and outside the try block, so an error in a follow-up reaches
  // the caller.
  switch (follow.kind) {
    case PreviewFollowUp::Kind::ShowActiveTab: w->form().showActiveTab(-1, false); break;
    case PreviewFollowUp::Kind::ShowControlPoint:
      // The Control Points page can be replaced by another kind of StepPage; the cast then gives
      // null and no point is shown.
      if (auto* step = qobject_cast<ControlPointsStep*>(w->controlPointsPage())) {
        cControlPointEditor& editor = step->page()->editor();
        editor.setLeftImageIndex(static_cast<std::int16_t>(follow.leftImage));
        editor.setRightImageIndex(static_cast<std::int16_t>(follow.rightImage));
        editor.showControlPointInViewers(*follow.controlPoint);
      }
      break;
    case PreviewFollowUp::Kind::PhotometricDialog: showPhotometricDialog(); break;
    case PreviewFollowUp::Kind::Nothing: break;
  }
}

int MainWindowWorkflow::runPhotometricDialog() {
  MainWindow* w = window();
  // The dialog works on the project: the visible tab's values go in first
  // (the Control Points tab keeps its list selection).
  w->form().updateFromCurrentScreenUnlessControlPoints();
  // Declared outside the block so that the code survives the dialog, which is destroyed before the
  // tab is shown again.
  int code = 0;
  {
    frmPhotometricSimple dialog(w);
    lendOptimizerRuns(dialog.model());
    dialog.loadFromModel();
    dialog.exec();
    code = dialog.exitCode();
  }
  // "Undo last optimization" may have put another project object in place.
  w->form().showActiveTab(-1, false);
  return code;
}

std::string MainWindowWorkflow::selectedSourceImagePath() {
  MainWindow* w = window();
  cSourceList& list = w->form().sourceList();
  // Brings the stored list up to date with the selection on screen. Rows count from 1: if current
  // row 3 is selected it wins, otherwise the first entry of selectedRows() is taken, and with no
  // selection row stays 0 and the path is empty.
  w->readSourceList(list);
  int row = list.currentRow;
  if (row < 1 || row > list.rowCount() || !list.row(row).selected) {
    const std::vector<int> selected = list.selectedRows();
    row = selected.empty() ? 0 : selected.front();
  }
  return row > 0 ? list.row(row).cell(srccol::FileName) : std::string();
}

// The control-point list window after an accepted optimization (filled,
// sorted by the optimized distance, not modal).
void MainWindowWorkflow::showControlPointInfo() {
  if (auto* step = qobject_cast<ControlPointsStep*>(window()->controlPointsPage())) step->page()->showControlPointInfo();
}

std::pair<std::string, std::string> MainWindowWorkflow::controlPointEditorImages() {
  auto* step = qobject_cast<ControlPointsStep*>(window()->controlPointsPage());
  // Two empty strings when the page is not a ControlPointsStep.
  return step ? step->page()->controlPointEditorImages() : std::pair<std::string, std::string>{};
}

void MainWindowWorkflow::showQRVInterpolateOptionsDialog(const std::string& outputPrefix, int leftImage,
                                                         int rightImage) {
  desk::showQRVInterpolateOptionsDialog(window(), outputPrefix, leftImage, rightImage);
}

}  // namespace corv::desk
