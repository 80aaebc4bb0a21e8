/*
 * Asks for the layer ID given to the selected images. logic_ holds the text and the resulting ID;
 * the box is filled from it at construction and in setLayerID, and is read back only in accept. A
 * refused entry leaves the dialog open.
 */
#include "desk/mainwindow/gui/dialogs/frmStackLayers.h"

#include <QEvent>
#include <QFormLayout>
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

frmStackLayers::frmStackLayers(QWidget* parent) : QDialog(parent) {
  setObjectName("frmStackLayers");
  setWindowTitle("Stack / Layer Configuration");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* instruction = new QLabel(qs(logic_.instruction), this);
  instruction->setWordWrap(true);
  auto* frame = new QGroupBox("Assign Layer ID", this);
  auto* form = new QFormLayout(frame);
  text_ = new QLineEdit(qs(logic_.txtLayerID), frame);
  text_->setObjectName("txtLayerID");
  text_->setAccessibleName("Layer ID");
  text_->setMaximumWidth(120);
  form->addRow("Assign layer ID to selected images:", text_);
  const DialogButtons buttons = makeDialogButtons(this, "OK", "Cancel", "cmdAction");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(instruction);
  layout->addWidget(frame);
  layout->addLayout(buttons.row);
  setMinimumWidth(460);
}

void frmStackLayers::setLayerID(int id) {
  logic_.setLayerID(id);
  // The box is filled from logic_, not from id, so an ignored ID leaves the text that logic_
  // holds.
  text_->setText(qs(logic_.txtLayerID));
}

bool frmStackLayers::event(QEvent* e) {
  // Selects the text on every activation too, so typing after a return from another window
  // replaces the old ID.
  if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) {
    text_->selectAll();
    text_->setFocus();
  }
  return QDialog::event(e);
}

void frmStackLayers::accept() {
  logic_.txtLayerID = ss(text_->text());
  if (logic_.ok()) QDialog::accept();
}

void frmStackLayers::reject() {
  // Runs before closing so that layerID() gives -1 to the caller.
  logic_.cancel();
  QDialog::reject();
}

}  // namespace corv::desk
