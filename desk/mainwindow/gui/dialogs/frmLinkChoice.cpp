/*
 * Offers the logic's link choices in a combo box and keeps logic_.selectedChoice in step with it.
 * The caller supplies the source image and the number of targets through the two setters, and OK
 * or Cancel hands the decision to the logic before the dialog closes.
 */
#include "desk/mainwindow/gui/dialogs/frmLinkChoice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;

frmLinkChoice::frmLinkChoice(const cPTObject& project, QWidget* parent) : QDialog(parent), logic_(project) {
  setObjectName("frmLinkChoice");
  setWindowTitle("Linked Image Selection");
  auto* explanation = new QLabel(frmLinkChoiceLogic::kExplanation, this);
  explanation->setWordWrap(true);
  info_ = new QLabel(this);
  info_->setObjectName("lblInfo");
  choices_ = new QComboBox(this);
  choices_->setObjectName("comboLinkChoices");
  for (const auto& c : logic_.choices) choices_->addItem(qs(c));
  // Adding the first item makes it current, so the signal is connected only after this line.
  // Connected earlier, it would reset a selectedChoice of 2 to 0.
  choices_->setCurrentIndex(logic_.selectedChoice);
  connect(choices_, &QComboBox::currentIndexChanged, this, [this](int i) { logic_.selectedChoice = i; });

  const DialogButtons buttons = makeDialogButtons(this, "&OK", "&Cancel", "cmdAction");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(explanation);
  layout->addWidget(info_);
  layout->addWidget(choices_);
  layout->addLayout(buttons.row);
  setMinimumWidth(440);
  buttons.ok->setFocus();
}

void frmLinkChoice::setSourceImageIndex(int index) {
  logic_.setSourceImageIndex(index);
  // The logic may pick another choice for the new source image, so the box follows it.
  choices_->setCurrentIndex(logic_.selectedChoice);
}

// The info label stays empty until this is called, as the constructor gives it no text.
void frmLinkChoice::setTargetImageCount(int count) {
  logic_.setTargetImageCount(count);
  info_->setText(qs(logic_.lblInfo));
}

// ok() runs before the base call, so its outcome is there when the caller resumes.
void frmLinkChoice::accept() {
  logic_.ok();
  QDialog::accept();
}

void frmLinkChoice::reject() {
  logic_.cancel();
  QDialog::reject();
}

}  // namespace corv::desk
