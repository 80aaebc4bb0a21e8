// "Lens Calculator": focal length to horizontal and vertical field of view and
// back, for an image size. Not modal; the rules live in formLensCalculatorLogic.
#pragma once

#include <QDialog>
#include <array>

#include "desk/mainwindow/lenscalculatorform.h"

class QLineEdit;

namespace corv::desk {

class cFileData;
class cPTObject;

class formLensCalculator : public QDialog {
  Q_OBJECT

 public:
  explicit formLensCalculator(QWidget* parent = nullptr);

  formLensCalculatorLogic& logic() { return logic_; }
  // showLensCalculatorForImage: the image's (or the project's first image's)
  // size and field of view, both results computed.
  void showForImage(const cFileData* image, const cPTObject* project);
  // cmdCompute(which): the boxes into the logic, compute, the results back.
  void computeClicked(int which);
  QLineEdit* entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }
  void render();

 private:
  formLensCalculatorLogic logic_;
  std::array<QLineEdit*, 7> entries_{};
};

}  // namespace corv::desk
