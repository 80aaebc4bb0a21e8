/*
 * Edits one lens preset through boxes that mirror the strings in logic_. setMyLensData loads the
 * preset into logic_ and render shows it; pressButton collects the boxes, lets logic_.press
 * decide, and then stores the tag and closes. Code that changes logic_ directly must render again
 * to be seen, and typed text reaches logic_ only through collect.
 */
#include "desk/mainwindow/gui/dialogs/frmPresetNameEntry.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;
using dialogtext::ss;

frmPresetNameEntry::frmPresetNameEntry(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPresetNameEntry");
  setWindowTitle("Lens Preset Editor");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  name_ = new QLineEdit(this);
  name_->setObjectName("txtName");
  name_->setToolTip("A name for this preset");
  description_ = new QLineEdit(this);
  description_->setObjectName("txtDescription");
  auto* top = new QFormLayout;
  top->addRow("Preset Name:", name_);
  top->addRow("Preset Description:", description_);

  auto* frame = new QGroupBox("Lens Parameters", this);
  auto* grid = new QGridLayout(frame);
  lensTypes_ = new QComboBox(frame);
  lensTypes_->setObjectName("comboLensTypes");
  // Items keep the order of logic_.lensTypes, because render and collect exchange the list index,
  // not the code stored with each item.
  for (const auto& entry : logic_.lensTypes) lensTypes_->addItem(qs(entry.text), entry.code);
  grid->addWidget(new QLabel("Lens Type (f):", frame), 0, 0);
  grid->addWidget(lensTypes_, 0, 1, 1, 3);
  static const char* const labels[9] = {"Distortion (a):",  "Distortion (b):",   "Distortion (c):",
                                        "Field Of View (v):", "Horiz. Shift (d):", "Vert. Shift (e):",
                                        "Horiz. Shear (g):", "Vert. Shear (t):",  "Focal Len. Multiplier:"};
  for (int i = 0; i < 9; ++i) {
    auto* box = new QLineEdit(frame);
    box->setObjectName(QString("txtLensParam_%1").arg(i));
    if (i == 8) box->setAccessibleName("Focal length multiplier");
    box->setAlignment(Qt::AlignRight);
    box->setMinimumWidth(90);
    params_[static_cast<std::size_t>(i)] = box;
    // Five boxes to a column pair, below the lens type in row 0. For i = 7 the row is 1 + 2 = 3
    // and the column 2, so the label is in column 2 and the box in column 3.
    const int row = 1 + i % 5, column = (i / 5) * 2;
    grid->addWidget(new QLabel(labels[i], frame), row, column);
    grid->addWidget(box, row, column + 1);
  }

  const DialogButtons buttons = makeDialogButtons(this, "OK", "Cancel", "cmdAction", false);
  connect(buttons.ok, &QPushButton::clicked, this, [this] { pressButton(0); });
  connect(buttons.cancel, &QPushButton::clicked, this, [this] { pressButton(1); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(frame);
  layout->addLayout(buttons.row);
  setMinimumWidth(520);
}

void frmPresetNameEntry::setMyLensData(cLensData* preset) {
  logic_.setMyLensData(preset);
  render();
}

void frmPresetNameEntry::render() {
  name_->setText(qs(logic_.txtName));
  description_->setText(qs(logic_.txtDescription));
  for (std::size_t i = 0; i < params_.size(); ++i) params_[i]->setText(qs(logic_.txtLensParam[i]));
  lensTypes_->setCurrentIndex(logic_.selectedLensType);
}

// The inverse of render: a field added to one must be added to the other, or edits are lost.
void frmPresetNameEntry::collect() {
  logic_.txtName = ss(name_->text());
  logic_.txtDescription = ss(description_->text());
  for (std::size_t i = 0; i < params_.size(); ++i) logic_.txtLensParam[i] = ss(params_[i]->text());
  logic_.selectedLensType = lensTypes_->currentIndex();
}

void frmPresetNameEntry::pressButton(int button) {
  // Cancel collects too, so logic_ holds the typed text whichever button is pressed.
  collect();
  const auto press = logic_.press(button);
  // When press keeps the dialog open, the tag stays as it was and the boxes keep their text.
  if (!press.close) return;
  tag_ = press.tag;
  if (button == 0) QDialog::accept();
  else QDialog::reject();
}

void frmPresetNameEntry::reject() {
  // Escape: closes without touching the Tag.
  QDialog::reject();
}

}  // namespace corv::desk
