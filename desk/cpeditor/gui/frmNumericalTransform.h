// "Numerical Transform": yaw, pitch and roll by which the whole project is
// turned. Modal, no close box; both buttons read the boxes, and the opener
// applies the angles only when exitCode is 0.
#pragma once

#include <QDialog>

#include "desk/cpeditor/cpdialogs.h"

class QLineEdit;

namespace corv::desk {

class frmNumericalTransform : public QDialog {
  Q_OBJECT
 public:
  explicit frmNumericalTransform(QWidget* parent = nullptr);

  frmNumericalTransformLogic& logic() { return logic_; }
  double yaw() const { return logic_.yaw; }
  double pitch() const { return logic_.pitch; }
  double roll() const { return logic_.roll; }
  int exitCode() const { return logic_.exitCode; }
  void setAngles(double yaw, double pitch, double roll);
  QLineEdit* box(int index) const { return boxes_[index]; }

  void accept() override { press(0); }
  void reject() override {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void press(int button);

  frmNumericalTransformLogic logic_;
  QLineEdit* boxes_[3] = {};
};

// Tools, "Numerical Transform...": the dialog, modal; with OK every image of
// the program's project turns by its angles. True when the project turned
// (the caller then shows the active tab again).
bool runNumericalTransform(QWidget* parent);

}  // namespace corv::desk
