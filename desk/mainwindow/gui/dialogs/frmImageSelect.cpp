/*
 * Lets the user pick one image from a list filled once, in the constructor, from the logic's
 * entries. Row numbers are shared between the list and logic_.selectedRow, so the list must keep
 * the order of the entries. Callers set the instructions and a likely selection before showing the
 * dialog, then read projectIndex afterwards.
 */
#include "desk/mainwindow/gui/dialogs/frmImageSelect.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;

frmImageSelect::frmImageSelect(const cPTObject& project, QWidget* parent) : QDialog(parent), logic_(project) {
  setObjectName("frmImageSelect");
  setWindowTitle("Select Image");
  instructions_ = new QLabel(qs(logic_.lblInstructions), this);
  instructions_->setObjectName("lblInstructions");
  instructions_->setWordWrap(true);
  images_ = new QListWidget(this);
  images_->setObjectName("listImages");
  for (const auto& e : logic_.entries) images_->addItem(qs(e));
  connect(images_, &QListWidget::currentRowChanged, this, [this](int row) { logic_.selectedRow = row; });
  connect(images_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

  const DialogButtons buttons = makeDialogButtons(this, "OK", "Cancel", "cmdAction");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(instructions_);
  layout->addWidget(images_, 1);
  layout->addLayout(buttons.row);
  resize(560, 360);
}

void frmImageSelect::setInstructions(const std::string& text) {
  logic_.lblInstructions = text;
  instructions_->setText(qs(text));
}

void frmImageSelect::setLikelySelection(const std::string& destFilename) {
  logic_.setLikelySelection(destFilename);
  // A negative row means that no entry matched, and the list is left alone. Setting the current
  // row also selects it, so accept finds it even if the user just presses Enter.
  if (logic_.selectedRow >= 0) images_->setCurrentRow(logic_.selectedRow);
}

void frmImageSelect::accept() {
  // The row the user chose: a list that has the focus has a current row (the
  // first) even when nothing is chosen, which means no image.
  const QList<QListWidgetItem*> chosen = images_->selectedItems();
  // Replaces the value stored by currentRowChanged. With row 0 current but not selected, that
  // value would be 0, while this gives -1.
  logic_.selectedRow = chosen.isEmpty() ? -1 : images_->row(chosen.first());
  // The logic settles its result before the dialog closes, so projectIndex is ready when the
  // caller resumes.
  logic_.ok();
  QDialog::accept();
}

// Esc and Cancel both tell the logic first, so that it knows the choice was dropped.
void frmImageSelect::reject() {
  logic_.cancel();
  QDialog::reject();
}

}  // namespace corv::desk
