// "Modify Parameter": a new value for a parameter, replacing or added to the
// current one. Modal, without a close box; Enter is OK and Esc Cancel.
#pragma once

#include <QDialog>

#include "desk/mainwindow/smalldialogs.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace corv::desk {

class frmParamEdit : public QDialog {
  Q_OBJECT

 public:
  explicit frmParamEdit(QWidget* parent = nullptr);

  frmParamEditLogic& logic() { return logic_; }
  void setMessage(const std::string& message);
  // The parameter edited, as a refusal names it.
  void setValueName(const std::string& name);
  std::string value() const { return logic_.value; }
  void setValue(const std::string& value);
  // optValueOption: 0 replaces the current value, 1 adds to it.
  int valueOption() const;
  void setValueOption(int option);

  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Enter and Esc act when the key is released, wherever the focus is.
  bool handleKey(QEvent* event);

  frmParamEditLogic logic_;
  QLabel* message_ = nullptr;
  QLineEdit* text_ = nullptr;
  QRadioButton* options_[2] = {};
};

}  // namespace corv::desk
