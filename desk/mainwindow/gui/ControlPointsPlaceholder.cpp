/*
 * Shows one centred message on a step page that takes no input.
 */
#include "desk/mainwindow/gui/ControlPointsPlaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corv::desk {

ControlPointsPlaceholder::ControlPointsPlaceholder(QWidget* parent) : StepPage(parent) {
  setObjectName("controlPointsPlaceholder");
  auto* v = new QVBoxLayout(this);
  auto* label = new QLabel("The control-point editor is not part of this build yet.", this);
  label->setObjectName("lblControlPointsUnavailable");
  label->setAlignment(Qt::AlignCenter);
  v->addWidget(label);
  // Disabling a parent widget disables its children too, so the label is greyed along with the
  // page.
  setEnabled(false);
}

}  // namespace corv::desk
