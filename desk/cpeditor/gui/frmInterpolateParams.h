// "Interpolation Parameters": which of yaw, pitch and roll to interpolate,
// and for which of the images selected in the source list. Modal, no close
// box. askInterpolation is the main window's way to use it.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "desk/cpeditor/cpdialogs.h"
#include "desk/services/tabhost.h"

class QCheckBox;
class QListWidget;
class QRadioButton;

namespace corv::desk {

class cPTObject;

class frmInterpolateParams : public QDialog {
  Q_OBJECT
 public:
  frmInterpolateParams(std::shared_ptr<cPTObject> project, const std::vector<int>& selectedRows,
                       QWidget* parent = nullptr);

  frmInterpolateParamsLogic& logic() { return logic_; }
  QListWidget* list() const { return list_; }
  QRadioButton* method(int index) const { return methods_[index]; }
  QCheckBox* parameter(int index) const { return parameters_[index]; }
  // What the caller reads after the dialog hid: the three boxes and the rows
  // (none after Cancel, when nothing is to change).
  InterpolationAnswer answer() const;

  void accept() override;
  void reject() override;

 private:
  void showRows();
  void takeRows();

  std::shared_ptr<cPTObject> project_;
  frmInterpolateParamsLogic logic_;
  QCheckBox* parameters_[3] = {};
  QRadioButton* methods_[3] = {};
  QListWidget* list_ = nullptr;
  bool cancelled_ = false;
};

// Shows the dialog for the source list's selected rows and gives its answer
// (an InterpolationDialog for the source images' operations).
InterpolationAnswer askInterpolation(QWidget* parent, const std::vector<int>& selectedRows);

}  // namespace corv::desk
