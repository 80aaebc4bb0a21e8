// "Select Images": which images are used when stitching, chosen by hand or by
// the half of the panorama they lie in. Modal; its changes reach the project
// only through OK. Enter is OK and Esc Cancel.
#pragma once

#include <QDialog>
#include <memory>

#include "desk/cpeditor/cpdialogs.h"

class QListWidget;
class QPushButton;

namespace corv::desk {

class cPTObject;

class frmSelectBoxes : public QDialog {
  Q_OBJECT
 public:
  explicit frmSelectBoxes(std::shared_ptr<cPTObject> project, QWidget* parent = nullptr);

  frmSelectBoxesLogic& logic() { return logic_; }
  QListWidget* list() const { return list_; }
  QPushButton* quadrantButton(int index) const { return quadrants_[index]; }

  void accept() override;

 private:
  void showRows();
  void takeRows();

  std::shared_ptr<cPTObject> project_;
  frmSelectBoxesLogic logic_;
  QListWidget* list_ = nullptr;
  QPushButton* quadrants_[4] = {};
};

}  // namespace corv::desk
