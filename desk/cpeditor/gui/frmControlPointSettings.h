// "Control Point Settings": whether the selected control points are used when
// optimizing and whether their images are morphed to fit them. Modal, no
// close box; the caller's values are shown on every activation and OK writes
// the choices back into them.
#pragma once

#include <QDialog>

#include "desk/cpeditor/cpdialogs.h"

class QRadioButton;
class QGroupBox;

namespace corv::desk {

class frmControlPointSettings : public QDialog {
  Q_OBJECT
 public:
  frmControlPointSettings(frmControlPointSettingsLogic& logic, QWidget* parent = nullptr);

  QRadioButton* optOptimize(int i) const { return optimize_[i]; }
  QRadioButton* optMorph(int i) const { return morph_[i]; }
  QGroupBox* morphFrame() const { return morphFrame_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateGUI();

  frmControlPointSettingsLogic& logic_;
  QRadioButton* optimize_[2] = {};
  QRadioButton* morph_[2] = {};
  QGroupBox* morphFrame_ = nullptr;
};

}  // namespace corv::desk
