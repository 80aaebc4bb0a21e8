/*
 * Reads three angles as text and turns the whole project by them. Both buttons go through press,
 * which copies the texts into logic_, lets the logic judge them and closes the dialog only if it
 * agrees. runNumericalTransform then reads the exit code and the angles from the logic and applies
 * them to all images.
 */
#include "desk/cpeditor/gui/frmNumericalTransform.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/project/cPTObject.h"
#include "desk/project/lensoperations.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

frmNumericalTransform::frmNumericalTransform(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmNumericalTransform"));
  setWindowTitle(QStringLiteral("Numerical Transform"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* explanation = new QLabel(QString::fromLatin1(frmNumericalTransformLogic::kExplanation), this);
  explanation->setWordWrap(true);
  auto* form = new QFormLayout;
  const char* labels[3] = {"Yaw:", "Pitch:", "Roll:"};
  for (int i = 0; i < 3; ++i) {
    boxes_[i] = new QLineEdit(QString::fromStdString(logic_.txtNumericalTransform[static_cast<std::size_t>(i)]), this);
    boxes_[i]->setObjectName(QStringLiteral("txtNumericalTransform_%1").arg(i));
    boxes_[i]->setMaximumWidth(120);
    form->addRow(QString::fromLatin1(labels[i]), boxes_[i]);
  }
  // Neither Enter nor Esc closes this dialog: only its buttons do.
  const DialogButtons buttons =
      makeDialogButtons(this, QStringLiteral("&OK"), QStringLiteral("&Cancel"), QStringLiteral("cmdControls"), false);
  // makeDialogButtons may leave OK as the button that Enter triggers, so both properties are
  // cleared here.
  buttons.ok->setDefault(false);
  buttons.ok->setAutoDefault(false);
  connect(buttons.ok, &QPushButton::clicked, this, [this] { press(0); });
  connect(buttons.cancel, &QPushButton::clicked, this, [this] { press(1); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(explanation);
  layout->addLayout(form);
  layout->addLayout(buttons.row);
  setMinimumWidth(380);
}

// Changes only the texts. yaw(), pitch() and roll() read the logic, which gets these texts at the
// next press.
void frmNumericalTransform::setAngles(double yaw, double pitch, double roll) {
  const double values[3] = {yaw, pitch, roll};
  for (int i = 0; i < 3; ++i) boxes_[i]->setText(QString::fromStdString(vbText(values[i])));
}

void frmNumericalTransform::press(int button) {
  // The texts are copied for Cancel too, before the logic sees the button number (0 is OK, 1 is
  // Cancel).
  for (int i = 0; i < 3; ++i) logic_.txtNumericalTransform[static_cast<std::size_t>(i)] = boxes_[i]->text().toStdString();
  try {
    if (!logic_.press(button)) return;
  } catch (const std::exception& ex) {
    // An error raised by the logic becomes a message, and the dialog stays open with the typed
    // texts intact.
    app().dialogs().messageBox(toVbError(ex).description(), vb::Exclamation, kProgramTitle);
    return;
  }
  // The base class methods are named explicitly: this class's own accept calls press(0) and would
  // recurse, and its own reject is empty and would leave the dialog open.
  if (button == 0) QDialog::accept();
  else QDialog::reject();
}

void frmNumericalTransform::keyPressEvent(QKeyEvent* event) {
  // These keys must not reach QDialog::keyPressEvent, which treats Esc as a rejection and Enter as
  // a click on the default button. Other keys go on to it as usual.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool runNumericalTransform(QWidget* parent) {
  frmNumericalTransform dialog(parent);
  dialog.exec();
  // The exit code decides, not the result of exec. The project is tested only after the dialog has
  // closed, since it is needed only from here on.
  if (dialog.exitCode() != 0 || !app().project) return false;
  numericalTransformAllImages(*app().project, dialog.yaw(), dialog.pitch(), dialog.roll());
  return true;
}

}  // namespace corv::desk
