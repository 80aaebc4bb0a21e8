/*
 * Shows the presets of the caller's PresetLoadModel as a table and turns the user's choices back
 * into model fields. The constructor copies the model into the check boxes and radio buttons once,
 * while refill() rebuilds the list and the label and can be called again. save() carries the
 * controls back, and has to run before the model's load() or deleteSelected(), which work on the
 * model and not on the widgets. Rows are matched to presets by position alone.
 */
#include "desk/workflow/gui/frmPhotometricPresetLoad.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corv::desk {

// Keeps a reference to the caller's model, which must outlive the dialog. The order matters at the
// end: refill() sizes the columns, and the window width is computed from them.
frmPhotometricPresetLoad::frmPhotometricPresetLoad(PresetLoadModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName("frmPhotometricPresetLoad");
  setWindowTitle("Load Photometric Settings");
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName("lvPhotometricPresets");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  // The eight headings must stand in the order in which presetRow() returns its texts, because
  // refill() puts the texts into the columns by position.
  list_->setHeaderLabels({"Setting Name", "Camera Model", "Aperture", "Focal Length", "Exposure", "Whitebalance",
                          "Vignetting", "Response Curve"});
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(list_, 1);

  auto* bottom = new QHBoxLayout;
  auto* adjustments = new QGroupBox("Adjustments to Load:", this);
  auto* ag = new QVBoxLayout(adjustments);
  const char* groups[] = {"Exposure", "Whitebalance", "Vignetting", "Response Curve"};
  // The index decides the parameter group: 0 exposure, 1 white balance, 2 vignetting, 3 response
  // curve. The setChecked() calls below and save() use the same numbers.
  for (int i = 0; i < 4; ++i) {
    loads_[i] = new QCheckBox(groups[i], adjustments);
    loads_[i]->setObjectName(QString("chkPhotometric_%1").arg(i));
    ag->addWidget(loads_[i]);
  }
  bottom->addWidget(adjustments);
  auto* targets = new QGroupBox("Images to Update:", this);
  auto* tg = new QVBoxLayout(targets);
  const char* options[] = {"All Images", "Current Image"};
  for (int i = 0; i < 2; ++i) {
    // Radio buttons with the same parent exclude each other, so the shared group box is what makes
    // this an either-or choice without a QButtonGroup.
    images_[i] = new QRadioButton(options[i], targets);
    images_[i]->setObjectName(QString("optImageUpdate_%1").arg(i));
    tg->addWidget(images_[i]);
  }
  tg->addStretch(1);
  bottom->addWidget(targets);
  bottom->addStretch(1);
  auto* right = new QVBoxLayout;
  exifLabel_ = new QLabel(this);
  exifLabel_->setObjectName("lblCurrImageExif");
  right->addWidget(exifLabel_, 0, Qt::AlignRight);
  right->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdAction_1");
  auto* load = new QPushButton("Load", this);
  load->setObjectName("cmdAction_0");
  load->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(load);
  right->addLayout(buttons);
  bottom->addLayout(right);
  layout->addLayout(bottom);

  connect(load, &QPushButton::clicked, this, &frmPhotometricPresetLoad::accept);
  connect(cancel, &QPushButton::clicked, this, &frmPhotometricPresetLoad::reject);
  // A double click first makes its row current, so accept() saves and loads the row that was
  // clicked.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(list_, &QTreeWidget::customContextMenuRequested, this, &frmPhotometricPresetLoad::showContextMenu);

  loads_[0]->setChecked(model_.loadExposure);
  loads_[1]->setChecked(model_.loadWhitebalance);
  loads_[2]->setChecked(model_.loadVignette);
  loads_[3]->setChecked(model_.loadResponseCurve);
  // Only the value 1 picks "Current Image"; anything else picks "All Images". One of the two is
  // therefore checked from the start, and save() needs to look at the second button alone.
  images_[model_.updateSettings == 1 ? 1 : 0]->setChecked(true);
  refill();
  // Wide enough for every column of the list, within reason.
  int columns = 0;
  for (int c = 0; c < list_->columnCount(); ++c) columns += list_->columnWidth(c);
  // The 60 extra pixels leave room around the columns. Columns of 900 in total give a width of
  // 960, columns of 500 are raised to 760, and columns of 1500 are held at 1400.
  resize(std::clamp(columns + 60, 760, 1400), 420);
}

// Row n shows the n-th entry of getPresets(), and selectedRow depends on that. Sorting must stay
// off in the list, or a row number would point at a different preset.
void frmPhotometricPresetLoad::refill() {
  list_->clear();
  for (const auto& preset : model_.presets.getPresets()) {
    QStringList columns;
    for (const std::string& text : presetRow(*preset)) columns << QString::fromStdString(text);
    list_->addTopLevelItem(new QTreeWidgetItem(columns));
  }
  // Measured after the rows are in, so that the widths fit the texts and not just the headings.
  for (int c = 0; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
  // A selectedRow of -1, or one past the end of a list that has become shorter, highlights
  // nothing.
  if (model_.selectedRow >= 0 && model_.selectedRow < list_->topLevelItemCount()) {
    QTreeWidgetItem* item = list_->topLevelItem(model_.selectedRow);
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
  }
  exifLabel_->setText(QString::fromStdString(model_.currentImageLabel));
  const char* colour = model_.labelColour == MatchColour::Green ? "rgb(0,153,0)"
                       : model_.labelColour == MatchColour::Red ? "red"
                                                                : "black";
  exifLabel_->setStyleSheet(QString("color: %1;").arg(colour));
}

// Copies the check boxes, the image choice and the current row into the model; with no current row
// selectedRow becomes -1. The list contents are not written back.
void frmPhotometricPresetLoad::save() {
  model_.loadExposure = loads_[0]->isChecked();
  model_.loadWhitebalance = loads_[1]->isChecked();
  model_.loadVignette = loads_[2]->isChecked();
  model_.loadResponseCurve = loads_[3]->isChecked();
  model_.imagesOption = images_[1]->isChecked() ? 1 : 0;
  QTreeWidgetItem* current = list_->currentItem();
  model_.selectedRow = current ? list_->indexOfTopLevelItem(current) : -1;
}

// The position is relative to the list's viewport, which suits itemAt() directly but has to be
// mapped to the screen for the menu. A click below the last row finds no item and shows no menu.
void frmPhotometricPresetLoad::showContextMenu(const QPoint& position) {
  QTreeWidgetItem* item = list_->itemAt(position);
  if (!item) return;
  // Makes the clicked row current before save() runs, as deleteSelected() knows the row only
  // through selectedRow. The highlight stays there even when the menu is dismissed.
  list_->setCurrentItem(item);
  QMenu menu(this);
  QAction* remove = menu.addAction("DeletePreset");
  remove->setObjectName("mnuDeletePreset");
  // exec() returns null when the menu is closed without a choice, which also differs from remove
  // and so deletes nothing.
  if (menu.exec(list_->viewport()->mapToGlobal(position)) != remove) return;
  save();
  model_.deleteSelected();
  refill();
}

// save() comes first so that load() sees the final choices, and load() runs before the dialog
// closes so that its results are in the model when exec() returns.
void frmPhotometricPresetLoad::accept() {
  save();
  model_.load();
  QDialog::accept();
}

// Escape acts as "Load"; "Cancel" (and the close box) load nothing.
void frmPhotometricPresetLoad::keyPressEvent(QKeyEvent* event) {
  // Caught before QDialog's own handler, which would answer a plain Escape with reject(). With a
  // modifier held, the key goes on to that handler.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Does not call save(), so changed check boxes stay out of the model unless a deletion has already
// saved them.
void frmPhotometricPresetLoad::reject() {
  model_.cancel();
  QDialog::reject();
}

}  // namespace corv::desk
