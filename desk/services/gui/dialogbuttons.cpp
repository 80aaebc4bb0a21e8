/*
 * Builds the button row without placing it: the buttons belong to the dialog, while the row has no
 * parent until the caller adds it to a layout.
 */
#include "desk/services/gui/dialogbuttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "desk/services/gui/onelinebox.h"

namespace corv::desk {

DialogButtons makeDialogButtons(QDialog* dialog, const QString& okText, const QString& cancelText,
                                const QString& namePrefix, bool connectToDialog) {
  DialogButtons b;
  b.ok = new QPushButton(okText, dialog);
  b.ok->setObjectName(namePrefix + "_0");
  b.ok->setDefault(true);
  b.cancel = new QPushButton(cancelText, dialog);
  b.cancel->setObjectName(namePrefix + "_1");
  // Buttons in a dialog are auto-default in Qt, so a focused Cancel would otherwise take over the
  // Enter key from OK.
  b.cancel->setAutoDefault(false);
  if (connectToDialog) {
    QObject::connect(b.ok, &QPushButton::clicked, dialog, [dialog] {
      // When the check fails, the dialog stays open.
      if (boxesHoldOneLine(dialog)) dialog->accept();
    });
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  }
  b.row = new QHBoxLayout;
  b.row->addStretch(1);
  b.row->addWidget(b.ok);
  b.row->addWidget(b.cancel);
  return b;
}

}  // namespace corv::desk
