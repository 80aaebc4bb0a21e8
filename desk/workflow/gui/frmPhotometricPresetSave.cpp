/*
 * Asks for the name of a preset and hands it back through presetName(), where an empty string
 * means that nothing is to be saved.
 */
#include "desk/workflow/gui/frmPhotometricPresetSave.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

// The window flags ask for a title bar without a close button, leaving the dialog's buttons and
// the keyboard to end it.
frmPhotometricPresetSave::frmPhotometricPresetSave(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmPhotometricPresetSave");
  setWindowTitle("Save Photometric Settings");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Name:", this));
  name_ = new QLineEdit(this);
  name_->setObjectName("txtPresetName");
  name_->setMinimumWidth(360);
  row->addWidget(name_);
  layout->addLayout(row);
  layout->addLayout(makeDialogButtons(this, "Save", "Cancel", "cmdAction").row);
}

void frmPhotometricPresetSave::setPresetName(const std::string& name) {
  presetName_ = name;
  name_->setText(QString::fromStdString(name));
}

// An empty box is accepted too, and then looks to the caller just like a cancelled dialog.
void frmPhotometricPresetSave::accept() {
  presetName_ = name_->text().toStdString();
  QDialog::accept();
}

// Drops the proposal set by setPresetName() as well; otherwise the caller would take it for a
// confirmed name.
void frmPhotometricPresetSave::reject() {
  presetName_.clear();
  QDialog::reject();
}

}  // namespace corv::desk
