#include "desk/workflow/gui/dialogparts.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace corv::desk {

ProgramFrame addProgramFrame(QWidget& parent, QBoxLayout& layout, const QString& frameCaption,
                             const QString& locationCaption, int index) {
  ProgramFrame f;
  f.frame = new QGroupBox(frameCaption, &parent);
  f.grid = new QGridLayout(f.frame);
  f.grid->addWidget(new QLabel(locationCaption, f.frame), 0, 0, 1, 2);
  f.location = new QLineEdit(f.frame);
  f.location->setObjectName(QString("txtLocation_%1").arg(index));
  f.location->setMinimumWidth(420);
  f.browse = new QPushButton("Browse...", f.frame);
  f.browse->setObjectName(QString("cmdBrowse_%1").arg(index));
  f.grid->addWidget(f.location, 1, 0);
  f.grid->addWidget(f.browse, 1, 1);
  f.grid->addWidget(new QLabel("Command line arguments:", f.frame), 2, 0, 1, 2);
  f.arguments = new QLineEdit(f.frame);
  f.arguments->setObjectName(QString("txtArgs_%1").arg(index));
  // Each frame's arguments are told apart by their program ("Enblend command line arguments").
  f.arguments->setAccessibleName(QString(locationCaption).remove("Location:").trimmed() + " command line arguments");
  f.reset = new QPushButton("Reset", f.frame);
  f.reset->setObjectName(QString("cmdReset_%1").arg(index));
  f.grid->addWidget(f.arguments, 3, 0);
  f.grid->addWidget(f.reset, 3, 1);
  layout.addWidget(f.frame);
  return f;
}

void ModelDialog::accept() {
  save();
  if (!store()) return;
  QDialog::accept();
}

void ModelDialog::throughModel(const std::function<void()>& action) {
  save();
  action();
  load();
}

}  // namespace corv::desk
