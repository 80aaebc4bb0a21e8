// "QRVInterpolate Options": the script of the interpolation program for the
// displayed pair, simple (start, end, increment) or as edited text, and the
// output name prefix. The opener calls setOutputPrefix, setImages and
// populateGUI, lends startQRVInterpolate and shows it modally.
#pragma once

#include <QDialog>
#include <memory>

#include "desk/cpeditor/cpdialogs.h"

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace corv::desk {

class cPTObject;

class frmQRVinterpolateOptions : public QDialog {
  Q_OBJECT
 public:
  explicit frmQRVinterpolateOptions(std::shared_ptr<cPTObject> project, QWidget* parent = nullptr);

  frmQRVinterpolateOptionsLogic& logic() { return logic_; }
  void setOutputPrefix(const std::string& outputName) { logic_.setOutputPrefix(outputName); }
  void setImages(int left, int right) {
    logic_.setImages(static_cast<std::int16_t>(left), static_cast<std::int16_t>(right));
  }
  void populateGUI();

  QRadioButton* complexity(int index) const { return complexity_[index]; }
  QLineEdit* box(int index) const { return boxes_[index]; }
  QPlainTextEdit* scriptBox() const { return script_; }
  QLineEdit* outputName() const { return output_; }

  void accept() override;

 private:
  void showMode();
  void browse();

  std::shared_ptr<cPTObject> project_;
  frmQRVinterpolateOptionsLogic logic_;
  QRadioButton* complexity_[2] = {};
  QGroupBox* simple_ = nullptr;
  QLineEdit* boxes_[3] = {};
  QPlainTextEdit* script_ = nullptr;
  QLineEdit* output_ = nullptr;
};

// The options dialog of the interpolation program for the control-point
// editor's two images, modal; OK starts the program (startQRVInterpolate).
void showQRVInterpolateOptionsDialog(QWidget* parent, const std::string& outputPrefix, int leftImage, int rightImage);

}  // namespace corv::desk
