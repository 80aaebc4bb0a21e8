// Tab 2, "Control Points", until the control-point editor's page is built:
// a disabled page that says so. The window makes its Control Points page in
// MainWindow::makeControlPointsPage.
#pragma once

#include "desk/mainwindow/gui/StepPage.h"

namespace corv::desk {

class ControlPointsPlaceholder : public StepPage {
  Q_OBJECT

 public:
  explicit ControlPointsPlaceholder(QWidget* parent = nullptr);
};

}  // namespace corv::desk
