// "Linked Image Selection": the source image with which the chosen images'
// parameter is linked, or "Unlink". Modal; Enter is OK and Esc Cancel.
#pragma once

#include <QDialog>

#include "desk/mainwindow/smalldialogs.h"

class QComboBox;
class QLabel;

namespace corv::desk {

class frmLinkChoice : public QDialog {
  Q_OBJECT

 public:
  explicit frmLinkChoice(const cPTObject& project, QWidget* parent = nullptr);

  frmLinkChoiceLogic& logic() { return logic_; }
  // sourceImageIndex: 0 "Unlink", k image k, -1 no answer.
  int sourceImageIndex() const { return logic_.sourceImageIndex(); }
  void setSourceImageIndex(int index);
  void setTargetImageCount(int count);

  void accept() override;
  void reject() override;

 private:
  frmLinkChoiceLogic logic_;
  QComboBox* choices_ = nullptr;
  QLabel* info_ = nullptr;
};

}  // namespace corv::desk
