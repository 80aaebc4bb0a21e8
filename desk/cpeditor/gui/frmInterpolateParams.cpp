/*
 * Lets the user choose angles, a method and images by keeping the widgets and logic_ in step
 * through two copies. takeRows moves the ticks into the logic and showRows draws the logic's rows
 * back into the list. A method click takes first, lets the logic change the rows and then shows
 * them, so ticks set by hand are not lost. answer() reads the logic and not the widgets, so it is
 * meant for use after accept or reject has taken the last state.
 */
#include "desk/cpeditor/gui/frmInterpolateParams.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desk/cpeditor/gui/checklist.h"
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

frmInterpolateParams::frmInterpolateParams(std::shared_ptr<cPTObject> project, const std::vector<int>& selectedRows,
                                           QWidget* parent)
    : QDialog(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("frmInterpolateParams"));
  setWindowTitle(QStringLiteral("Interpolation Parameters"));
  // CustomizeWindowHint switches off the default title bar buttons, so only the title asked for
  // here remains.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* label = new QLabel(QStringLiteral("The following parameters can be interpolated:"), this);
  auto* boxes = new QHBoxLayout;
  const char* names[3] = {"Yaw", "Pitch", "Roll"};
  const char* objects[3] = {"chkYaw", "chkPitch", "chkRoll"};
  for (int i = 0; i < 3; ++i) {
    parameters_[i] = new QCheckBox(QString::fromLatin1(names[i]), this);
    parameters_[i]->setObjectName(QString::fromLatin1(objects[i]));
    parameters_[i]->setChecked(true);
    boxes->addWidget(parameters_[i]);
  }
  boxes->addStretch(1);

  auto* frame = new QGroupBox(QStringLiteral("Interpolation Method"), this);
  auto* frameLayout = new QVBoxLayout(frame);
  for (int i = 0; i < 3; ++i) {
    methods_[i] = new QRadioButton(QString::fromLatin1(frmInterpolateParamsLogic::kMethods[i]), frame);
    methods_[i]->setObjectName(QStringLiteral("optMethod_%1").arg(i));
    frameLayout->addWidget(methods_[i]);
    // clicked comes from the user and not from setChecked. The setChecked(true) after this loop
    // therefore does not run this handler, which would use list_ before it exists.
    connect(methods_[i], &QRadioButton::clicked, this, [this, i] {
      takeRows();
      logic_.methodClicked(*project_, i);
      showRows();
    });
  }
  methods_[0]->setChecked(true);

  auto* listLabel = new QLabel(QStringLiteral("Select images for which you want to interpolate values"), this);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lvImageSelect"));
  const DialogButtons buttons =
      makeDialogButtons(this, QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("cmd"));
  buttons.ok->setObjectName(QStringLiteral("cmdOK"));
  buttons.cancel->setObjectName(QStringLiteral("cmdCancel"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(boxes);
  layout->addWidget(frame);
  layout->addWidget(listLabel);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons.row);
  resize(480, 460);

  // Both logic calls come before showRows, which copies the rows and their enabled state as they
  // stand at that moment.
  logic_.fillImageRows(*project_, selectedRows);
  logic_.setImageCheckboxes(*project_);
  showRows();
}

void frmInterpolateParams::showRows() {
  showCheckRows(list_, logic_.rows);
  list_->setEnabled(logic_.rowsEnabled());
}

void frmInterpolateParams::takeRows() {
  takeCheckRows(list_, logic_.rows);
  logic_.yaw = parameters_[0]->isChecked();
  logic_.pitch = parameters_[1]->isChecked();
  logic_.roll = parameters_[2]->isChecked();
}

void frmInterpolateParams::accept() {
  takeRows();
  // A refused selection leaves the dialog open with the ticks already taken, so the user can
  // correct them and press OK again.
  if (!logic_.validateSelection()) return;
  cancelled_ = false;
  QDialog::accept();
}

// Esc arrives here as well as the Cancel button, through QDialog. The boxes are unticked only
// after takeRows, so answer() gives the three flags as logic_.cancel() left them.
void frmInterpolateParams::reject() {
  takeRows();
  logic_.cancel();
  for (QCheckBox* box : parameters_) box->setChecked(false);
  cancelled_ = true;
  QDialog::reject();
}

InterpolationAnswer frmInterpolateParams::answer() const {
  InterpolationAnswer a;
  a.yaw = logic_.yaw;
  a.pitch = logic_.pitch;
  a.roll = logic_.roll;
  if (cancelled_) return a;
  // Unticked rows are handed over too, with checked false: three rows with only the second ticked
  // give three entries. The caller has to test the flag and not just the presence of a row.
  for (const DialogCheckRow& row : logic_.rows) a.rows.push_back({row.key, row.checked});
  return a;
}

InterpolationAnswer askInterpolation(QWidget* parent, const std::vector<int>& selectedRows) {
  // Without a project no dialog appears and the caller gets a default answer with no rows. The
  // result of exec is not needed below, because cancelled_ already records how the dialog ended.
  if (!app().project) return {};
  frmInterpolateParams dialog(app().project, selectedRows, parent);
  dialog.exec();
  return dialog.answer();
}

}  // namespace corv::desk
