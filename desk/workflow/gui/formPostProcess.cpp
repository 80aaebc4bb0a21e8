#include "desk/workflow/gui/formPostProcess.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

formPostProcess::formPostProcess(cPTObject& project, QWidget* parent) : QDialog(parent), model_(project) {
  setObjectName("formPostProcess");
  setWindowTitle("Post Process Settings");
  auto* layout = new QVBoxLayout(this);
  auto* help = new QLabel(QString::fromStdString(postProcessHelpText()).replace("\r\n", "\n"), this);
  help->setObjectName("lblHelp");
  help->setWordWrap(true);
  help->setTextFormat(Qt::PlainText);
  layout->addWidget(help);
  command_ = new QLineEdit(QString::fromStdString(model_.commandLine), this);
  command_->setObjectName("txtPostProcessCmdLine");
  command_->setAccessibleName("Post-processing command line");  // the text above explains, it names nothing
  command_->setMinimumWidth(520);
  layout->addWidget(command_);
  layout->addLayout(makeDialogButtons(this, "OK", "Cancel", "cmdAction").row);
}

void formPostProcess::accept() {
  model_.commandLine = command_->text().toStdString();
  model_.store();
  QDialog::accept();
}

}  // namespace corv::desk
