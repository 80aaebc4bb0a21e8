// "Select Image": one image of the project. Modal; Enter is OK and Esc
// Cancel; a double click on an image is OK.
#pragma once

#include <QDialog>

#include "desk/mainwindow/smalldialogs.h"

class QLabel;
class QListWidget;

namespace corv::desk {

class frmImageSelect : public QDialog {
  Q_OBJECT

 public:
  explicit frmImageSelect(const cPTObject& project, QWidget* parent = nullptr);

  frmImageSelectLogic& logic() { return logic_; }
  void setInstructions(const std::string& text);
  void setLikelySelection(const std::string& destFilename);
  // 1-based position of the chosen image; 0 for none.
  int projectIndex() const { return logic_.projectIndex(); }

  void accept() override;
  void reject() override;

 private:
  frmImageSelectLogic logic_;
  QLabel* instructions_ = nullptr;
  QListWidget* images_ = nullptr;
};

}  // namespace corv::desk
