/*
 * Asks for a new value and whether it replaces or is added to the current one. The setters only
 * fill logic_; showEvent copies its text into the widgets, and accept carries the typed text back
 * and closes only if logic_.ok() agrees. The replace/add choice lives in the radio buttons alone.
 * An event filter turns the release of Enter or Esc into accept or reject.
 */
#include "desk/mainwindow/gui/dialogs/frmParamEdit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;
using dialogtext::ss;

frmParamEdit::frmParamEdit(QWidget* parent) : QDialog(parent) {
  setObjectName("frmParamEdit");
  setWindowTitle("Modify Parameter");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  message_ = new QLabel(this);
  message_->setObjectName("Label1");
  message_->setAlignment(Qt::AlignCenter);
  text_ = new QLineEdit(this);
  text_->setObjectName("txtValue");
  auto* form = new QFormLayout;
  form->addRow("New Value:", text_);
  auto* frame = new QGroupBox("Options", this);
  auto* optionsLayout = new QVBoxLayout(frame);
  options_[0] = new QRadioButton("New value replaces current value", frame);
  options_[1] = new QRadioButton("New value is added to current value", frame);
  options_[0]->setObjectName("optValueOption_0");
  options_[1]->setObjectName("optValueOption_1");
  // Radio buttons with the same parent exclude each other, so checking one here or in
  // setValueOption clears the other.
  options_[0]->setChecked(true);
  optionsLayout->addWidget(options_[0]);
  optionsLayout->addWidget(options_[1]);
  const DialogButtons buttons = makeDialogButtons(this, "OK", "Cancel", "cmdControls");
  // Enter and Esc are handled on their release, not by a default button.
  buttons.ok->setDefault(false);
  buttons.ok->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message_);
  layout->addLayout(form);
  layout->addWidget(frame);
  layout->addLayout(buttons.row);
  setMinimumWidth(340);
  // A key event goes to the focused widget first, so each one that can take the focus needs the
  // filter, as well as the dialog itself. A control added later needs it too.
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(text_), static_cast<QWidget*>(buttons.ok),
                     static_cast<QWidget*>(buttons.cancel), static_cast<QWidget*>(options_[0]),
                     static_cast<QWidget*>(options_[1])})
    w->installEventFilter(this);
}

void frmParamEdit::setMessage(const std::string& message) { logic_.Message = message; }
void frmParamEdit::setValue(const std::string& value) { logic_.value = value; }
int frmParamEdit::valueOption() const { return options_[1]->isChecked() ? 1 : 0; }
// Anything but 1 selects "replaces": 2 or -1 checks options_[0].
void frmParamEdit::setValueOption(int option) { options_[option == 1 ? 1 : 0]->setChecked(true); }

void frmParamEdit::showEvent(QShowEvent* event) {
  // The opener's message and value appear on first display.
  logic_.paint();
  message_->setText(qs(logic_.Message));
  text_->setText(qs(logic_.txtValue));
  text_->selectAll();
  text_->setFocus();
  QDialog::showEvent(event);
}

void frmParamEdit::setValueName(const std::string& name) {
  logic_.valueName = name;
  text_->setAccessibleName(qs(name));
}

void frmParamEdit::accept() {
  logic_.txtValue = ss(text_->text());
  // On a refusal the dialog stays open with the typed text still in the box.
  if (!logic_.ok()) return;
  QDialog::accept();
}

void frmParamEdit::reject() {
  logic_.cancel();
  QDialog::reject();
}

bool frmParamEdit::handleKey(QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!enter && key != Qt::Key_Escape) return false;
  if (event->type() == QEvent::KeyRelease) {
    if (enter) accept();
    else reject();
  }
  // The press is swallowed as well, otherwise QDialog would act on it before the release arrives.
  return true;
}

bool frmParamEdit::eventFilter(QObject* watched, QEvent* event) {
  if (handleKey(event)) return true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace corv::desk
