/*
 * Connects the widgets of the source image and lens pages, and the menu entries that go with them,
 * to the objects that do the work. List commands pass through runListHandler(), which reads the
 * page into the source list, runs the command and shows the list again. Lens boxes are followed
 * through eventFilter(): focus-in records the starting text, key releases recalculate the focal
 * fields, and focus-out finishes the edit. Work that must wait until Qt has finished with an event
 * is put off with a zero timer.
 */
#include "desk/mainwindow/gui/wiring/SourceTabsWiring.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <optional>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/cpeditor/gui/frmInterpolateParams.h"
#include "desk/cpeditor/gui/frmNumericalTransform.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/dialogs/QtEditorDialogs.h"
#include "desk/mainwindow/gui/dialogs/QtPictureSize.h"
#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"
#include "desk/mainwindow/gui/dialogs/formProperties.h"
#include "desk/mainwindow/gui/dialogs/frmLensData.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/preview/gui/formCenterPicker.h"
#include "desk/preview/gui/frmProjectionConfiguration.h"
#include "desk/project/cPTObject.h"
#include "desk/project/lensoperations.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {

using gui::arrayName;
using gui::guarded;
using gui::qs;
using gui::ss;

namespace {

// A negative code means that no entry is chosen; it becomes nullopt so that the lens tab cannot
// take it for a real code.
std::optional<int> chosenCode(const QComboBox* box) {
  const int code = selectedComboCode(box);
  return code < 0 ? std::nullopt : std::optional<int>(code);
}

// The boxes for field of view, multiplier and focal length, which are recalculated together while
// the user types.
constexpr int kFocalBoxes[3] = {0, 6, 11};
// Number 12 is left out: that box is read and written with the focal fields but not followed as an
// edit of its own.
constexpr int kLensBoxes[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14};

}  // namespace

// The returned object is a child of the window, which owns it; the caller must not delete it as
// well.
QObject* wireSourceTabs(MainWindow& window) {
  installQtPictureSizeReader();
  return new SourceTabsWiring(window);
}

SourceTabsWiring::SourceTabsWiring(MainWindow& window)
    : QObject(&window),
      w_(window),
      ops_(window.form().sourceImages()),
      lensTab_(window.form(), window.editorDialogs()) {
  setObjectName("sourceTabsWiring");
  wireSourceImages();
  wirePopupMenu();
  wireLensTab();
  wireMenus();
  // Lets the window finish an edit in a box that still has the focus, a case the focus-out
  // handling does not cover.
  w_.setLensEditFinisher([this] { finishFocusedLensBox(); });
}

// The finisher captures this object, so it is taken back here.
SourceTabsWiring::~SourceTabsWiring() { w_.setLensEditFinisher(nullptr); }

// ---- Source Images tab ------------------------------------------------------------------

void SourceTabsWiring::runListHandler(const std::function<void()>& handler) {
  // The handler works on the source list, not on the widget, so the page's present state has to be
  // read in first. Without this step showList() would overwrite it with older values.
  w_.sourceImagesPage()->readInto(w_.form().sourceList());
  guarded("", handler);
  showList();
}

void SourceTabsWiring::showList() {
  cSourceList& list = w_.form().sourceList();
  SourceImagesPage* page = w_.sourceImagesPage();
  page->show(list);
  if (list.focusWanted) {
    // The wish for focus is used up even when the page is hidden; otherwise a later, unrelated
    // refresh would pull the focus to the list.
    list.focusWanted = false;
    if (page->isVisible()) page->listViewSourceImages()->setFocus();
  }
}

void SourceTabsWiring::wireSourceImages() {
  cSourceImages& tab = w_.form().sourceImages();
  // Wraps a command in runListHandler(). The handler is captured by copy, as the connection lives
  // longer than this function.
  auto button = [this](const QString& name, std::function<void()> handler) {
    w_.connectButton(name, [this, handler] { runListHandler(handler); });
  };
  button("cmdAddRemove_0", [&tab] { tab.AddImageFile(); });
  button("cmdAddRemove_1", [&tab] { tab.removeSelectedImages(); });
  button("cmdAddRemove_2", [&tab] { tab.movelistItems(true); });
  button("cmdAddRemove_3", [&tab] { tab.movelistItems(false); });
  // Connected without the wrapper, because the method calls runListHandler() itself once it knows
  // the page is there.
  w_.connectButton("cmdAddRemove_5", [this] { showSelectedImagesInControlPoints(); });
  button("cmdAddRemove_6", [&tab] { tab.selectAllSourceImages(); });
  button("cmdYawPitchRollUpdate_0", [&tab] { tab.updateSelectedRows(); });
  button("cmdYawPitchRollUpdate_1", [&tab] { tab.resetSelectedRows(); });
  button("cmdYawPitchRollUpdate_2", [&tab] { tab.resetAllRows(); });

  QTreeWidget* list = w_.sourceImagesPage()->listViewSourceImages();
  // Both need the filter: keys go to the tree itself, while mouse events and drops go to its
  // viewport.
  list->installEventFilter(this);
  list->viewport()->installEventFilter(this);
  list->viewport()->setAcceptDrops(true);
  // A double click is the Preview button's work; it does it once that is connected.
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this] {
    QPointer<QPushButton> preview = w_.sourceImagesPage()->cmdAddRemove(4);
    // The click waits until the double click has been fully handled. By then the button may be
    // gone or disabled, hence the QPointer and the second test.
    QTimer::singleShot(0, this, [preview] {
      if (preview && preview->isEnabled()) preview->click();
    });
  });
  // Image files and project files dropped anywhere on the window.
  w_.setAcceptDrops(true);
  w_.installEventFilter(this);
}

void SourceTabsWiring::listMouseReleased(QPoint pos, bool rightButton) {
  QTreeWidget* list = w_.sourceImagesPage()->listViewSourceImages();
  QTreeWidgetItem* item = list->itemAt(pos);
  // Rows count from one, and 0 means that no item was hit: the third item has index 2 and gives
  // row 3, while a click below the last item gives 0.
  const int row = item ? list->indexOfTopLevelItem(item) + 1 : 0;
  cSourceImages& tab = w_.form().sourceImages();
  // Stays empty unless listMouseUp() asks for the menu, so its presence decides whether the pop-up
  // is shown.
  std::optional<StackMenuChecks> checks;
  runListHandler([&] {
    // A left click on an item is reported as a click first and then as a mouse release; a right
    // click or a click on empty space gives the release alone.
    if (!rightButton && item) tab.listClick();
    checks = tab.listMouseUp(row, rightButton);
  });
  if (!checks) return;
  for (const auto& [name, on] : {std::pair{"mnuStackControls_40", checks->blendBeforeStacking},
                                 std::pair{"mnuStackControls_41", checks->blendAfterStacking}}) {
    QAction* a = w_.action(name);
    // The tick marks are set just before the menu opens, so they show the values that came with
    // this click.
    a->setCheckable(true);
    a->setChecked(on);
  }
  // The position is relative to the viewport, whereas the menu needs screen coordinates.
  showSourcePopup(list->viewport()->mapToGlobal(pos));
}

void SourceTabsWiring::showSourcePopup(const QPoint& globalPos) { w_.popupMenu("Source Images")->exec(globalPos); }

void SourceTabsWiring::dropMimeData(const QMimeData* data) {
  std::vector<std::string> files;
  // One address that is not a local file clears the flag, yet the local files are still collected:
  // two files and a web address give two names and false. Null data gives no names and false.
  bool isFileList = data && data->hasUrls();
  if (isFileList) {
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile()) files.push_back(ss(url.toLocalFile()));
      else isFileList = false;
    }
  }
  runListHandler([&] { w_.form().sourceImages().dropFiles(files, isFileList); });
}

void SourceTabsWiring::showSelectedImagesInControlPoints() {
  auto* step = qobject_cast<ControlPointsStep*>(w_.controlPointsPage());
  if (!step) return;
  runListHandler([&] {
    // The selected rows are taken inside the handler, after the page has been read in, so they
    // match what the user sees.
    step->page()->editor().showSelectedImagesInControlPointsTab(w_.form().sourceList().selectedRows());
  });
}

// ---- The pop-up menu ----------------------------------------------------------------------

void SourceTabsWiring::wirePopupMenu() {
  cSourceImages& tab = w_.form().sourceImages();
  // The same wrapping as for the buttons, so a pop-up command and its button see the same list
  // state.
  auto entry = [this](const QString& name, std::function<void()> handler) {
    w_.connectAction(name, [this, handler] { runListHandler(handler); });
  };
  entry("mnuSourceAddImage", [&tab] { tab.AddImageFile(); });
  entry("mnuSourceRemoveImages", [&tab] { tab.removeSelectedImages(); });
  entry("mnuSourceMoveUp", [&tab] { tab.movelistItems(true); });
  entry("mnuSourceMoveDown", [&tab] { tab.movelistItems(false); });
  for (int index : {stackmenu::AutoDetect, stackmenu::CreateGroup, stackmenu::RemoveFromGroup,
                    stackmenu::AssignLayerID, stackmenu::BlendBefore, stackmenu::BlendAfter})
    entry(arrayName("mnuStackControls", index), [this, index] { ops_.stackMenuItem(index); });
  entry("mnuDeleteMasks", [&tab] { tab.deleteMasksOfSelectedImages(); });
  w_.connectAction("mnuSourceLaunchControlPoint", [this] { showSelectedImagesInControlPoints(); });
  entry("mnuSourceLensCalculator", [&tab] { tab.showLensCalculatorForStoredRow(); });
  entry("mnuSourceResetParameters", [&tab] { tab.resetSelectedRows(); });
  entry("mnuSourceLinkParams", [this] { ops_.promptAndApplyParamsFromImage(true, true); });
  entry("mnuSourceInterpolate", [this] {
    // The operation gets a callback for its questions: it passes the rows, and the dialog opens
    // over the main window.
    ops_.interpolateSelectedImages([this](const std::vector<int>& rows) { return askInterpolation(&w_, rows); });
  });
}

// ---- Lens and Global Settings tab ----------------------------------------------------------

FocalLengthFields SourceTabsWiring::lensFields() const {
  const LensPage* lens = w_.lensPage();
  // The braces fill the fields in their declared order, so reordering the struct means reordering
  // this list. The texts are passed on as typed.
  return {ss(lens->txtLensParams(0)->text()), ss(lens->txtLensParams(6)->text()),
          ss(lens->txtLensParams(11)->text()), ss(lens->txtLensParams(12)->text()),
          ss(lens->lblOrientation()->text())};
}

void SourceTabsWiring::showLensFields(const FocalLengthFields& fields) {
  LensPage* lens = w_.lensPage();
  // Only boxes whose text changes are written: the one being typed in keeps
  // its cursor.
  auto put = [](QLineEdit* box, const std::string& text) {
    // Skipping equal texts matters for another reason too: setText() clears the box's modified
    // mark, which the focus-out handling needs to recognise an edit.
    if (box->text() != qs(text)) box->setText(qs(text));
  };
  put(lens->txtLensParams(0), fields.fov);
  put(lens->txtLensParams(6), fields.multiplier);
  put(lens->txtLensParams(11), fields.focalLength);
  put(lens->txtLensParams(12), fields.focal35);
  lens->lblOrientation()->setText(qs(fields.orientation));
}

// Gives the box's number, or -1 for any other object, including null when nothing has the focus.
int SourceTabsWiring::focalBoxIndex(QObject* watched) const {
  for (int box : kFocalBoxes)
    if (watched == w_.lensPage()->txtLensParams(box)) return box;
  return -1;
}

int SourceTabsWiring::lensBoxIndex(QObject* watched) const {
  for (int box : kLensBoxes)
    if (watched == w_.lensPage()->txtLensParams(box)) return box;
  return -1;
}

void SourceTabsWiring::focalBoxKeyReleased(int box) {
  QLineEdit* edit = w_.lensPage()->txtLensParams(box);
  // Key releases that leave the text as it was, such as arrows or Shift, stop here. So does the
  // release of the Tab that led into the box, since focus-in has already recorded its text.
  if (edit->isReadOnly() || !edit->isEnabled() || edit->text() == seenText_[static_cast<std::size_t>(box)]) return;
  seenText_[static_cast<std::size_t>(box)] = edit->text();
  guarded("", [&] {
    FocalLengthFields fields = lensFields();
    // Passed along are the focal fields as they stood when the box was entered, as well as the
    // present ones.
    lensTab_.focalBoxKeyReleased(fields, box, selectedComboCode(w_.lensPage()->comboGlobalOptions(0)),
                                 enteredFields_[static_cast<std::size_t>(box)]);
    showLensFields(fields);
  });
}

void SourceTabsWiring::finishFocusedLensBox() {
  const int box = lensBoxIndex(QApplication::focusWidget());
  // An untouched box needs no finishing. Finishing clears the modified mark, so calling this again
  // without a new edit does nothing.
  if (box < 0 || !w_.lensPage()->txtLensParams(box)->isModified()) return;
  // The focal boxes are also in the general list, so they must be tested first to reach their own
  // handler.
  if (focalBoxIndex(QApplication::focusWidget()) >= 0) focalBoxLostFocus(box);
  else lensBoxLostFocus(box);
}

void SourceTabsWiring::focalBoxLostFocus(int box) {
  QLineEdit* edit = w_.lensPage()->txtLensParams(box);
  // Read before the work starts, because writing a recalculated text to the box resets the mark.
  const bool edited = edit->isModified();
  guarded("", [&] {
    FocalLengthFields fields = lensFields();
    lensTab_.focalBoxLostFocus(fields, box, edited, enteredFields_[static_cast<std::size_t>(box)]);
    // The lens tab is told of the focus leaving in either case, but the boxes are rewritten only
    // after an edit.
    if (edited) showLensFields(fields);
  });
  // Ends this edit: the next focus-in records a new starting point, and a key release compares
  // with the final text.
  edit->setModified(false);
  seenText_[static_cast<std::size_t>(box)] = edit->text();
}

void SourceTabsWiring::lensBoxLostFocus(int box) {
  QLineEdit* edit = w_.lensPage()->txtLensParams(box);
  const bool edited = edit->isModified();
  guarded("", [&] {
    std::string text = ss(edit->text());
    lensTab_.lensBoxLostFocus(box, edited, text, ss(enteredText_[static_cast<std::size_t>(box)]));
    // Written back only if the lens tab changed the text, for example by replacing the entry with
    // the one from before the edit.
    if (edit->text() != qs(text)) edit->setText(qs(text));
  });
  edit->setModified(false);
}

void SourceTabsWiring::configureProjection() {
  const int code = selectedComboCode(w_.lensPage()->comboGlobalOptions(1));
  // Without a chosen projection there is nothing to configure, and no dialog opens.
  if (code < 0) return;
  frmProjectionConfiguration dialog(&w_);
  dialog.setProjection(code);
  dialog.exec();
}

void SourceTabsWiring::wireLensTab() {
  LensPage* lens = w_.lensPage();
  w_.connectButton("cmdGetEXIF", [this] {
    guarded("", [&] {
      FocalLengthFields fields = lensFields();
      lensTab_.calculateFromExif(fields);
      showLensFields(fields);
    });
  });
  for (int i = 0; i < 3; ++i)
    w_.connectButton(arrayName("cmdLensPreset", i), [this, i] { guarded("", [&] { lensTab_.lensPresetButton(i); }); });
  w_.connectButton("cmdProjectionConfig", [this] { guarded("", [&] { configureProjection(); }); });

  // Which of the field of view and the focal length is typed.
  for (int option = 0; option < 2; ++option) {
    connect(lens->optFOVFocal(option), &QRadioButton::toggled, this, [lens, option](bool on) {
      // Switching radio buttons signals twice, once for each button; the one going off is ignored.
      if (!on) return;
      const int editable = cLensTab::editableFocalBox(option);
      lens->txtLensParams(editable)->setEnabled(true);
      // The other box of the pair is locked: when 0 is editable 11 is disabled, and the other way
      // round.
      lens->txtLensParams(editable == 0 ? 11 : 0)->setEnabled(false);
    });
  }
  // A linked value is edited here; an unlinked one per image on the Source Images tab.
  for (int k = 0; k < 8; ++k) {
    connect(lens->chkLinkParams(k), &QCheckBox::toggled, this, [lens, k](bool on) {
      const int box = cLensTab::globalBoxForLinkCheck(k);
      // A check without a box number of its own switches the whole field-of-view frame instead of
      // a single box.
      if (box >= 0) lens->txtLensParams(box)->setEnabled(on);
      else lens->frameFOV()->setEnabled(on);
    });
  }
  // Focus and key events of these boxes now arrive in eventFilter().
  for (int box : kLensBoxes) lens->txtLensParams(box)->installEventFilter(this);

  // The combo boxes change the project at once (a refill does not count).
  QComboBox* lensType = lens->comboGlobalOptions(0);
  // The code is read when the signal arrives, so it belongs to the new entry. An empty selection,
  // as happens while a box is cleared, arrives as nullopt.
  connect(lensType, &QComboBox::currentIndexChanged, this,
          [this, lensType] { guarded("", [&] { lensTab_.lensTypeChanged(chosenCode(lensType)); }); });
  QComboBox* projection = lens->comboGlobalOptions(1);
  connect(projection, &QComboBox::currentIndexChanged, this, [this, lens, projection] {
    // The answer of projectionChanged() decides how the Configure button is coloured.
    guarded("", [&] { lens->showConfigureColor(lensTab_.projectionChanged(chosenCode(projection))); });
  });
  QComboBox* outputFormat = w_.createPage()->comboGlobalOptions();
  connect(outputFormat, &QComboBox::currentIndexChanged, this,
          [this, outputFormat] { guarded("", [&] { lensTab_.outputFormatChanged(chosenCode(outputFormat)); }); });
}

// ---- Menus ------------------------------------------------------------------------------------

void SourceTabsWiring::setReferencePoint() {
  // The picker works from the Optimizer tab; switching there takes in what
  // the tab that was shown holds (a reference image just chosen).
  w_.selectStep(steptab::Optimizer);
  w_.form().updateFromCurrentScreenUnlessControlPoints();
  // Tested after the update and before the dereference below.
  if (!app().project) return;
  const bool picked = showCenterPicker(
      *app().project, [this](const CenterPickerRequest& request) { return runCenterPicker(request, &w_); });
  // The tab is redrawn only if a point was picked; a cancelled picker changes nothing on screen.
  if (picked) w_.form().showActiveTab(-1, false);
}

void SourceTabsWiring::applyParametersFromAnotherProject() {
  // The new project is made for the images as the visible tab has them.
  w_.form().updateFromCurrentScreenUnlessControlPoints();
  applyParamsFromAnotherProject(w_.form());
}

void SourceTabsWiring::numericalTransform() {
  // The turn applies to the images as the visible tab has them.
  w_.form().updateFromCurrentScreenUnlessControlPoints();
  // As with the reference point, the visible tab is shown again only after the transform has been
  // carried out.
  if (runNumericalTransform(&w_)) w_.form().showActiveTab(-1, false);
}

void SourceTabsWiring::showProjectProperties() {
  w_.form().updateFromCurrentScreenUnlessControlPoints();
  // Holding a shared pointer keeps this project alive through the event pumping below, during
  // which app().project could be replaced.
  const std::shared_ptr<cPTObject> project = app().project;
  if (!project) return;
  try {
    std::string summary;
    {
      // The inner block limits the hourglass to the summary, so it has ended before the window or
      // an error message appears.
      cHourGlass hourglass;
      for (int i = 0; i < 4; ++i) app().eventPump().pump();
      summary = projectPropertiesSummary(*project);
    }
    // One window, made for the project it shows: another project (opened
    // since) gets a window of its own, and the old project lives as long as
    // its window does.
    if (!properties_ || propertiesProject_ != project) {
      // The old window goes before propertiesProject_ is reassigned: that pointer may be the last
      // one keeping the window's project alive.
      delete properties_.data();
      // The window is given a reference to the project, so propertiesProject_ has to hold the
      // project for as long as the window exists.
      properties_ = new formProperties(*project, &w_);
      propertiesProject_ = project;
    }
    properties_->showProperties(summary);
  } catch (const std::exception& e) {
    // Handled here and not by guarded(), so that the message can name the failed task and carry
    // the error number in its title.
    const VbError v = toVbError(e);
    app().dialogs().messageBox("Error showing project properties: " + v.description(), vb::OKOnly,
                               "Error " + std::to_string(v.number()));
  }
}

void SourceTabsWiring::wireMenus() {
  cSourceImages& tab = w_.form().sourceImages();
  // Adding an image changes the list, so this entry goes through runListHandler() like the button
  // and the pop-up entry for the same command.
  w_.connectAction("mnuFile_12", [this, &tab] { runListHandler([&tab] { tab.AddImageFile(); }); });
  w_.connectAction("mnuHelpers_5", [this] { guarded("", [&] { setReferencePoint(); }); });
  w_.connectAction("mnuShowLensPresets", [this] { guarded("", [&] { lensTab_.showLensPresets(false); }); });
  w_.connectAction("mnuShowLensCalculator",
                   [this] { guarded("", [&] { w_.editorDialogs().showLensCalculator(nullptr); }); });
  w_.connectAction("mnuApplyParamsFromProject", [this] { guarded("", [&] { applyParametersFromAnotherProject(); }); });
  w_.connectAction("mnuNumericalTransform", [this] { guarded("", [&] { numericalTransform(); }); });
  // No guarded() here, because the method reports its own errors.
  w_.connectAction("mnuFile_16", [this] { showProjectProperties(); });
}

// ---- Events -----------------------------------------------------------------------------------

bool SourceTabsWiring::eventFilter(QObject* watched, QEvent* event) {
  QTreeWidget* list = w_.sourceImagesPage()->listViewSourceImages();
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      if (watched != &w_ && watched != list->viewport()) break;
      // The cast serves both cases, since QDragEnterEvent derives from QDragMoveEvent.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!drag->mimeData()->hasUrls()) break;
      drag->acceptProposedAction();
      // Returning true keeps the event from the widget's own handling, which could refuse the
      // drag.
      return true;
    }
    case QEvent::Drop: {
      if (watched != &w_ && watched != list->viewport()) break;
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData()->hasUrls()) break;
      drop->acceptProposedAction();
      // The drop's data lives only while the event does.
      auto* copy = new QMimeData;
      copy->setUrls(drop->mimeData()->urls());
      // The files are handled after the drop event has returned; until then the copy is kept by
      // this handler, which deletes it.
      QTimer::singleShot(0, this, [this, copy] {
        dropMimeData(copy);
        delete copy;
      });
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (watched != list->viewport()) break;
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) break;
      // After the list has taken the click into its selection.
      const QPoint pos = mouse->position().toPoint();
      const bool right = mouse->button() == Qt::RightButton;
      // Position and button are copied, as the event is gone when the timer fires. The event
      // itself is not consumed, because the list still needs it to update its selection.
      QTimer::singleShot(0, this, [this, pos, right] { listMouseReleased(pos, right); });
      break;
    }
    case QEvent::KeyRelease:
      if (watched == list) {
        // Covers selection by keyboard, which the mouse handling does not see.
        runListHandler([this] { w_.form().sourceImages().listKeyUp(); });
      } else if (const int box = focalBoxIndex(watched); box >= 0) {
        focalBoxKeyReleased(box);
      }
      break;
    case QEvent::FocusIn:
      if (const int box = lensBoxIndex(watched); box >= 0) {
        const auto k = static_cast<std::size_t>(box);
        // Recorded at every focus-in, even for a half-finished edit, so that the first key release
        // compares with the text now in the box.
        seenText_[k] = w_.lensPage()->txtLensParams(box)->text();
        // The text the user starts from; coming back to a box edited before
        // a message came up keeps the one from before the edit.
        if (!w_.lensPage()->txtLensParams(box)->isModified()) {
          enteredText_[k] = seenText_[k];
          // All focal fields are kept, not just this box, because typing in one of them rewrites
          // the others.
          enteredFields_[k] = lensFields();
        }
      }
      break;
    case QEvent::FocusOut: {
      const int box = lensBoxIndex(watched);
      if (box < 0) break;
      // Only the user moving on to another control leaves the box: another
      // window coming up (a message, a menu), the step being changed or the
      // window closing are not.
      switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
          // The focal boxes need the test here as well, since lensBoxIndex() matches them too.
          if (focalBoxIndex(watched) >= 0) focalBoxLostFocus(box);
          else lensBoxLostFocus(box);
          break;
        default: break;
      }
      break;
    }
    default: break;
  }
  // Whatever was not consumed above goes on to the widget.
  return QObject::eventFilter(watched, event);
}

}  // namespace corv::desk
