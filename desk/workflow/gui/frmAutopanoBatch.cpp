/*
 * Moves two numbers, as text, between two line edits and a FinderBatchOptions, which does the
 * checking. The constructor fills the boxes; accept() copies them back and closes only if
 * options_.ok() agrees. reject() tells the options about the cancel before it closes.
 */
#include "desk/workflow/gui/frmAutopanoBatch.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;
using dialogtext::ss;

// CustomizeWindowHint drops the default title bar buttons and WindowTitleHint brings back only the
// title.
frmAutopanoBatch::frmAutopanoBatch(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmAutopanoBatch");
  setWindowTitle("Autopano Batch Options");
  setModal(true);
  images_ = new QLineEdit(this);
  images_->setObjectName("txtAutopanoImagesPerBatch");
  repeat_ = new QLineEdit(this);
  repeat_->setObjectName("txtAutopanoRepeatPerBatch");
  for (QLineEdit* box : {images_, repeat_}) {
    box->setFixedWidth(80);
    box->setAlignment(Qt::AlignRight);
  }
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignLeft);
  form->addRow(new QLabel("Number of images to be used for each execution of Autopano:", this), images_);
  form->addRow(new QLabel("Number of images to be repeated for each execution of Autopano:", this), repeat_);
  const DialogButtons buttons = makeDialogButtons(this, "OK", "Cancel", "cmdAction");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(8);
  layout->addLayout(buttons.row);
  populateFromSettings();
}

// The constructor has already run this once, so a caller that sets the fields through options()
// must call it again. Each call overwrites what was typed.
void frmAutopanoBatch::populateFromSettings() {
  options_.populateFromSettings();
  images_->setText(qs(options_.txtImagesPerBatch));
  repeat_->setText(qs(options_.txtRepeatPerBatch));
}

void frmAutopanoBatch::accept() {
  options_.txtImagesPerBatch = ss(images_->text());
  options_.txtRepeatPerBatch = ss(repeat_->text());
  // A refused box keeps the dialog open with what was typed.
  if (!options_.ok()) return;
  QDialog::accept();
}

// Escape arrives here too, through QDialog. options_ is updated first, so it is settled by the
// time exec() returns.
void frmAutopanoBatch::reject() {
  options_.cancel();
  QDialog::reject();
}

}  // namespace corv::desk
