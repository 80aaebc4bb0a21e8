/*
 * Puts a PhotometricAdjustModel on screen and passes the user's commands to it. Nearly every
 * command makes the same round trip: saveToModel() copies the controls into the model, a model
 * method does the work, and loadFromModel() shows the result. A command that skips the first step
 * would work on old values, and one that skips the last would leave old values on screen. Buttons
 * are known by number: the index in actions_, the object name and the case in action() agree.
 * While an optimization runs, the model decides what is enabled, and closing is blocked until it
 * allows it.
 */
#include "desk/workflow/gui/frmPhotometricSimple.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/screenfit.h"
#include "desk/workflow/gui/frmPhotometricPresetLoad.h"
#include "desk/workflow/gui/frmPhotometricPresetSave.h"

namespace corv::desk {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The number in the object name is the same one that action() switches on; the caller must also
// store the button at that index of actions_.
QPushButton* actionButton(int index, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString("cmdAction_%1").arg(index));
  return b;
}

// Tells whether letter keys are text for this widget. A read-only box or a combo box without an
// edit field gives false, so letters there act as the dialog's shortcuts.
bool isEditableText(QObject* object) {
  if (auto* edit = qobject_cast<QLineEdit*>(object)) return !edit->isReadOnly();
  if (auto* combo = qobject_cast<QComboBox*>(object)) return combo->isEditable();
  return false;
}

}  // namespace

// Builds the controls, connects them, gives the model its callbacks and only then opens the model
// and shows it. The event filter goes on last, when the child widgets exist.
frmPhotometricSimple::frmPhotometricSimple(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPhotometricSimple");
  setWindowTitle("Exposure, whitebalance and vignetting adjustment");
  auto* layout = new QVBoxLayout(this);
  // The two columns scroll on a small screen; Close stays in view.
  auto* body = new QWidget(this);
  body->setObjectName("frameColumns");
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ScrollingBody(body, this));

  // ---- Left: the current image and all images ------------------------------------
  auto* left = new QVBoxLayout;
  columns->addLayout(left, 1);
  auto* image = new QGroupBox("Image parameters", this);
  auto* ig = new QGridLayout(image);
  currentImage_ = new QComboBox(image);
  currentImage_->setObjectName("cmbCurrentImage");
  // With the minimum contents length this keeps the width independent of the item texts, so one
  // long image name cannot widen the whole column.
  currentImage_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  currentImage_->setMinimumContentsLength(28);
  ig->addWidget(new QLabel("Image:", image), 0, 0);
  ig->addWidget(currentImage_, 0, 1, 1, 3);
  // The index is the position in model_.parameters: 0 exposure, 1 and 2 white balance, 3 to 5
  // vignetting, 6 and 7 the centre offset. The grid below places the boxes under their captions by
  // these numbers.
  for (std::size_t k = 0; k < parameters_.size(); ++k) {
    parameters_[k] = new QLineEdit(image);
    parameters_[k]->setObjectName(QString("txtPhotometric_%1").arg(k));
    parameters_[k]->setFixedWidth(80);
  }
  ig->addWidget(new QLabel("Exposure (+/- stops):", image), 1, 0);
  ig->addWidget(parameters_[0], 1, 1);
  ig->addWidget(new QLabel("White balance (+/- stops):", image), 2, 0);
  ig->addWidget(parameters_[1], 2, 1);
  ig->addWidget(parameters_[2], 2, 2);
  ig->addWidget(new QLabel("Vignetting:", image), 3, 0);
  ig->addWidget(parameters_[3], 3, 1);
  ig->addWidget(parameters_[4], 3, 2);
  ig->addWidget(parameters_[5], 3, 3);
  ig->addWidget(new QLabel("Vignetting centre offset:", image), 4, 0);
  ig->addWidget(parameters_[6], 4, 1);
  ig->addWidget(parameters_[7], 4, 2);
  responseCurve_ = new QLabel(image);
  responseCurve_->setObjectName("lblResponseCurve");
  ig->addWidget(responseCurve_, 5, 0, 1, 4);
  auto* imageButtons = new QHBoxLayout;
  actions_[4] = actionButton(4, "Update this image", image);
  actions_[6] = actionButton(6, "Reset this image", image);
  actions_[7] = actionButton(7, "Reset all images", image);
  imageButtons->addWidget(actions_[4]);
  imageButtons->addWidget(actions_[6]);
  imageButtons->addWidget(actions_[7]);
  imageButtons->addStretch(1);
  ig->addLayout(imageButtons, 6, 0, 1, 4);
  auto* presetButtons = new QHBoxLayout;
  presetButtons->addWidget(new QLabel("Presets:", image));
  actions_[11] = actionButton(11, "Save...", image);
  actions_[12] = actionButton(12, "Load...", image);
  presetButtons->addWidget(actions_[11]);
  presetButtons->addWidget(actions_[12]);
  presetButtons->addStretch(1);
  ig->addLayout(presetButtons, 7, 0, 1, 4);
  ig->setColumnStretch(3, 1);
  left->addWidget(image);

  auto* all = new QGroupBox("Exposure of all images", this);
  auto* ag = new QGridLayout(all);
  slider_ = new QSlider(Qt::Horizontal, all);
  slider_->setObjectName("sliderExposure");
  slider_->setRange(0, PhotometricAdjustModel::kSliderMaximum);
  slider_->setPageStep(PhotometricAdjustModel::kSliderMaximum / 12);
  stops_ = new QLabel(all);
  stops_->setObjectName("lblExposureStops");
  stops_->setMinimumWidth(50);
  ag->addWidget(slider_, 0, 0, 1, 2);
  ag->addWidget(stops_, 0, 2);
  actions_[8] = actionButton(8, "Update all images", all);
  actions_[13] = actionButton(13, "Load from EXIF", all);
  ag->addWidget(actions_[8], 1, 0);
  ag->addWidget(actions_[13], 1, 1, Qt::AlignLeft);
  ag->setColumnStretch(1, 1);
  left->addWidget(all);
  left->addStretch(1);
  // The value goes into the model first because the text is asked from the model. The signal also
  // fires when loadFromModel() moves the slider, which then just stores the same value again.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    model_.sliderValue = value;
    stops_->setText(q(model_.sliderText()));
  });

  // ---- Right: the optimization --------------------------------------------------------
  auto* optimization = new QGroupBox("Photometric optimization", this);
  auto* og = new QGridLayout(optimization);
  columns->addWidget(optimization, 1);
  og->addWidget(new QLabel("Reference image:", optimization), 0, 0);
  reference_ = new QComboBox(optimization);
  reference_->setObjectName("cmbReferenceImage");
  reference_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  reference_->setMinimumContentsLength(24);
  og->addWidget(reference_, 0, 1, 1, 3);
  const char* adjustments[] = {"Adjust exposure", "Adjust white balance", "Adjust vignetting amount",
                               "Adjust vignetting centre", "Fine-tune response curve"};
  for (std::size_t k = 0; k < adjust_.size(); ++k) {
    adjust_[k] = new QCheckBox(adjustments[k], optimization);
    adjust_[k]->setObjectName(QString("chkPhotometricAdjustment_%1").arg(k));
    // Row 0 holds the reference image, so the five boxes take rows 1 to 5 and the list's caption
    // follows in row 6.
    og->addWidget(adjust_[k], static_cast<int>(1 + k), 0, 1, 4);
  }
  og->addWidget(new QLabel("Images to optimize:", optimization), 6, 0, 1, 4);
  optimizeList_ = new QListWidget(optimization);
  optimizeList_->setObjectName("lvPhotometricOptimize");
  optimizeList_->setMinimumHeight(120);
  og->addWidget(optimizeList_, 7, 0, 1, 4);
  auto* pickers = new QHBoxLayout;
  const char* pickerCaptions[] = {"All", "Invert", "None"};
  for (int i = 0; i < 3; ++i) {
    auto* picker = new QPushButton(pickerCaptions[i], optimization);
    picker->setObjectName(QString("cmdPhotometricImagePicker_%1").arg(i));
    picker->setAutoDefault(false);
    pickers->addWidget(picker);
    // These buttons are not part of actions_, so they make the round trip themselves: without the
    // save, pickImages() would invert the old marks, and edits in the other fields would be lost
    // on reloading.
    connect(picker, &QPushButton::clicked, this, [this, i] {
      saveToModel();
      model_.pickImages(i);
      loadFromModel();
    });
  }
  pickers->addStretch(1);
  actions_[1] = actionButton(1, "Reset to Defaults", optimization);
  pickers->addWidget(actions_[1]);
  og->addLayout(pickers, 8, 0, 1, 4);
  auto* runButtons = new QHBoxLayout;
  // Optimize and Cancel sit side by side, but followOptimizing() shows just one of them at a time,
  // so they appear as a single button that changes.
  actions_[3] = actionButton(3, "&Optimize", optimization);
  actions_[5] = actionButton(5, "Cancel", optimization);
  actions_[2] = actionButton(2, "Undo last optimization", optimization);
  actions_[9] = actionButton(9, "Show summary charts", optimization);
  runButtons->addWidget(actions_[3]);
  runButtons->addWidget(actions_[5]);
  runButtons->addWidget(actions_[2]);
  runButtons->addWidget(actions_[9]);
  runButtons->addStretch(1);
  og->addLayout(runButtons, 9, 0, 1, 4);
  og->setColumnStretch(3, 1);

  // ---- Bottom ------------------------------------------------------------------------------
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  actions_[10] = actionButton(10, "Show preview viewer", this);
  actions_[0] = actionButton(0, "Close", this);
  bottom->addWidget(actions_[10]);
  bottom->addWidget(actions_[0]);
  layout->addLayout(bottom);
  status_ = new QStatusBar(this);
  status_->setObjectName("sbOpimizerStatus");
  status_->setSizeGripEnabled(false);
  // The errors, exposure and vignetting figures make a long line: it wraps rather than being cut at the dialog's edge.
  statusLine_ = new QLabel(status_);
  statusLine_->setWordWrap(true);
  status_->addWidget(statusLine_, 1);
  layout->addWidget(status_);

  // Goes through every slot of actions_, so each number must have been given a button by now; a
  // gap would be a null pointer here.
  for (int i = 0; i < static_cast<int>(actions_.size()); ++i) {
    // Without this, Enter in one of the parameter boxes would press whichever button the dialog
    // picked as its default.
    actions_[static_cast<std::size_t>(i)]->setAutoDefault(false);
    connect(actions_[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { action(i); });
  }
  // activated comes only from a choice by the user. currentIndexChanged would also fire when
  // loadFromModel() sets the index and would start the round trip again from inside it.
  connect(currentImage_, &QComboBox::activated, this, [this](int index) {
    saveToModel();
    model_.chooseImage(index);
    loadFromModel();
  });

  // The Save and Load dialogs of the presets.
  model_.askPresetName = [this](const std::string& proposal) -> std::optional<std::string> {
    frmPhotometricPresetSave dialog(this);
    dialog.setPresetName(proposal);
    dialog.exec();
    // The save dialog empties its name on Cancel, and an emptied box gives the same result, so
    // both reach the model as "no name".
    if (dialog.presetName().empty()) return std::nullopt;
    return dialog.presetName();
  };
  model_.showPresetLoad = [this](PresetLoadModel& load) {
    // The dialog works directly on the model passed in, which is why the result of exec() is not
    // needed.
    frmPhotometricPresetLoad dialog(load, this);
    dialog.exec();
  };
  // Refreshes the buttons only. A full loadFromModel() here would overwrite what the user has
  // typed since the last save.
  model_.optimizingChanged = [this] { followOptimizing(); };

  model_.open();
  loadFromModel();
  // Key events go to the focused child and not to the dialog, so each child needs the filter for
  // the letter shortcuts. Widgets created after this line do not get it.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  openWhole(this);
}

// Writes the whole model into the controls. filling_ is set meanwhile, so a saveToModel() set off
// by one of these changes returns at once instead of storing a half-filled dialog.
void frmPhotometricSimple::loadFromModel() {
  filling_ = true;
  // The combo boxes are rebuilt only when the number of items has changed. Otherwise just the
  // texts are replaced, which leaves the items and the current position in place.
  if (currentImage_->count() != static_cast<int>(model_.imageItems.size()) ||
      reference_->count() != static_cast<int>(model_.referenceItems.size())) {
    currentImage_->clear();
    for (const std::string& item : model_.imageItems) currentImage_->addItem(q(item));
    reference_->clear();
    for (const std::string& item : model_.referenceItems) reference_->addItem(q(item));
  } else {
    for (int k = 0; k < currentImage_->count(); ++k) currentImage_->setItemText(k, q(model_.imageItems[static_cast<std::size_t>(k)]));
    for (int k = 0; k < reference_->count(); ++k) reference_->setItemText(k, q(model_.referenceItems[static_cast<std::size_t>(k)]));
  }
  currentImage_->setCurrentIndex(model_.currentImage);
  reference_->setCurrentIndex(model_.referenceIndex);
  for (std::size_t k = 0; k < parameters_.size(); ++k) parameters_[k]->setText(q(model_.parameters[k]));
  responseCurve_->setText(q(model_.responseCurveText));
  slider_->setValue(model_.sliderValue);
  // setValue() signals only when the position changes. A first fill with 0 finds the slider
  // already there, so the label has to be set here or it would stay blank.
  stops_->setText(q(model_.sliderText()));
  for (std::size_t k = 0; k < adjust_.size(); ++k) adjust_[k]->setChecked(model_.adjust[k]);
  optimizeList_->clear();
  for (std::size_t k = 0; k < model_.optimizeRows.size(); ++k) {
    // Passing the list to the constructor appends the row, so row k matches optimizeMarks[k];
    // saveToModel() reads the marks back by that position.
    auto* row = new QListWidgetItem(q(model_.optimizeRows[k]), optimizeList_);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(model_.optimizeMarks[k] ? Qt::Checked : Qt::Unchecked);
  }
  statusLine_->setText(q(model_.statusText));
  filling_ = false;
  // Comes after the fill because the buttons depend on the model's state, such as whether there is
  // an undo copy, and the action just carried out may have changed it.
  followOptimizing();
}

// The counterpart of loadFromModel(). Texts are stored as typed, with no check here, and the list
// contributes only its check marks.
void frmPhotometricSimple::saveToModel() {
  if (filling_) return;
  model_.currentImage = currentImage_->currentIndex();
  // An empty combo box reports -1; the reference then falls back to the first entry, while the
  // current image keeps the -1.
  model_.referenceIndex = reference_->currentIndex() < 0 ? 0 : reference_->currentIndex();
  for (std::size_t k = 0; k < parameters_.size(); ++k) model_.parameters[k] = parameters_[k]->text().toStdString();
  model_.sliderValue = slider_->value();
  for (std::size_t k = 0; k < adjust_.size(); ++k) model_.adjust[k] = adjust_[k]->isChecked();
  // Bounded by both counts, so a model list that has grown or shrunk since the last fill is never
  // indexed past its end.
  for (int k = 0; k < optimizeList_->count() && k < static_cast<int>(model_.optimizeMarks.size()); ++k)
    model_.optimizeMarks[static_cast<std::size_t>(k)] = optimizeList_->item(k)->checkState() == Qt::Checked;
}

// The buttons that follow the optimizing state and the undo copy.
void frmPhotometricSimple::followOptimizing() {
  const bool running = model_.optimizing();
  actions_[3]->setVisible(!model_.cancelVisible());
  // Both tests are needed: the first covers whether optimizing is possible at all, the second
  // whether a run is already in progress.
  actions_[3]->setEnabled(model_.optimizeAvailable() && !running);
  actions_[3]->setToolTip(model_.optimizeAvailable() ? QString()
                                                     : QString("Optimizing from this dialog is not available yet"));
  actions_[5]->setVisible(model_.cancelVisible());
  actions_[0]->setEnabled(model_.closeEnabled());
  actions_[10]->setEnabled(model_.closeEnabled());
  // Undo and the charts both need the copy kept from an optimization, and both wait until a run
  // has ended.
  actions_[2]->setEnabled(model_.hasUndo() && !running);
  actions_[9]->setEnabled(model_.hasUndo() && !running);
}

// Runs the command of a button by its number. A break leads to loadFromModel() at the end; a
// return skips it, for commands that close the dialog or leave the fields as they are.
void frmPhotometricSimple::action(int index) {
  // While an optimization runs only Cancel is meant to work.
  if (model_.optimizing() && index != 5) return;
  // Before the switch, so every command sees what is on screen, including a parameter typed
  // without leaving its box.
  saveToModel();
  // Read once per click: Shift changes how "Reset all images" and the summary charts behave, and
  // is passed on to the model for both.
  const bool shift = app().keyState().modifiers().shift;
  switch (index) {
    case 0:  // Close
      // Checked again although the button is disabled in this state, because reject() reaches this
      // case without the button.
      if (!model_.closeEnabled()) return;
      model_.close();
      done(QDialog::Accepted);
      return;
    case 1: model_.resetToDefaults(); break;
    case 2: model_.undoLastOptimization(); break;
    case 3: model_.optimize(); break;
    case 5:
      // cancelOptimizer is optional and is tested before the call. The script name it gets tells
      // it which run to stop. The fields are not reloaded here; the buttons follow through
      // optimizingChanged.
      if (model_.cancelOptimizer) model_.cancelOptimizer(app().project->getOptimizerTemporaryScriptName());
      return;
    case 4: model_.updateThisImage(); break;
    case 6: model_.resetThisImage(); break;
    case 7: model_.resetAllImages(shift); break;
    case 8: model_.updateAllImages(); break;
    case 9: model_.showSummaryCharts(shift); return;
    case 10:  // Show preview viewer
      // The viewer replaces this dialog, so the same condition as for Close applies. The P key
      // comes through here as well.
      if (!model_.closeEnabled()) return;
      model_.showPreviewViewer();
      done(QDialog::Accepted);
      return;
    case 11: model_.savePreset(); break;
    case 12: model_.loadPreset(); break;
    case 13: model_.loadFromExif(); break;
    default: return;
  }
  loadFromModel();
}

// Returns true when the key has been used up and must not reach the focused control.
bool frmPhotometricSimple::handleKey(int key) {
  // During a run the four shortcut letters do nothing but still count as used, so they do not fall
  // through to a list or combo box, where a letter would jump to a matching entry.
  if (model_.optimizing()) return key == Qt::Key_C || key == Qt::Key_O || key == Qt::Key_P || key == Qt::Key_R;
  switch (key) {
    case Qt::Key_C:
      saveToModel();
      model_.showSummaryCharts(false);
      return true;
    case Qt::Key_O:
      // A hidden or disabled Optimize button also blocks the key. The result is true either way,
      // so O means the same in every state.
      if (actions_[3]->isVisible() && actions_[3]->isEnabled()) action(3);
      return true;
    case Qt::Key_P:
      action(10);
      return true;
    case Qt::Key_R:
      saveToModel();
      // Always the plain reset: the filter lets no key with Shift through, so the Shift variant is
      // left to the button.
      model_.resetAllImages(false);
      loadFromModel();
      return true;
    default: return false;
  }
}

bool frmPhotometricSimple::eventFilter(QObject* watched, QEvent* event) {
  // The dialog sees the letter keys before its controls, except in a text box.
  if (event->type() == QEvent::KeyPress && !isEditableText(watched)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out because it only says where the key sits. With Ctrl, Alt or
    // Shift held the key is no shortcut and goes on to the control.
    if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && handleKey(key->key())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Escape: as "Close"; nothing while an optimization runs.
void frmPhotometricSimple::reject() {
  // Goes through action(0) and not QDialog::reject(), so the controls are saved and the model is
  // closed; the dialog therefore ends with Accepted on Escape too.
  if (!model_.closeEnabled()) return;
  action(0);
}

// The window's close box: as "Close" (QDialog turns it into reject()); not while
// an optimization runs.
void frmPhotometricSimple::closeEvent(QCloseEvent* event) {
  if (!model_.closeEnabled()) {
    // Ignoring the event keeps the window open. The base class is called only when closing is
    // allowed, and leads through reject() to action(0).
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace corv::desk
