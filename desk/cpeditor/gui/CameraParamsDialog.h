// The modal dialog "Camera Position Parameter Configuration" (frmCameraParams):
// which camera position parameters the optimizer adjusts per image, and their
// values. It works on a local copy of the images (cCameraParamsModel) and
// writes it into the project only on OK.
#pragma once

#include <QDialog>
#include <array>

#include "desk/cpeditor/cameraparams.h"

class QLabel;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QLineEdit;

namespace corv::desk {

class CameraParamsDialog : public QDialog {
  Q_OBJECT
 public:
  // Loads the project's images (app().project) and the stored size and place.
  explicit CameraParamsDialog(QWidget* parent = nullptr);

  bool cameraRollEnabled() const { return model_.cameraRollEnabled; }
  void setCameraRollEnabled(bool enabled);
  cCameraParamsModel& model() { return model_; }

  // What the main window's "Camera Position... " button does after taking the
  // screen into the project: the dialog with roll offered while Shift is held,
  // shown modally. The dialog's result code.
  static int runForProject(QWidget* parent);

  // The widgets, by the names the tests and the window use.
  QListWidget* list(int index) const { return lists_[static_cast<std::size_t>(index)]; }
  QLineEdit* valueBox(int index) const { return boxes_[static_cast<std::size_t>(index)]; }
  QPushButton* utilityButton(int index) const { return utilities_[static_cast<std::size_t>(index)]; }
  QPushButton* resetButton(int index) const { return resets_[static_cast<std::size_t>(index)]; }
  QPushButton* updateButton() const { return update_; }
  QGroupBox* valueFrame() const { return valueFrame_; }

  // Fills the lists and the value boxes from the model.
  void updateScreenFromModel();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void setFormSize();
  void repositionElements();
  void refreshValueBoxes();
  void applyRollVisibility();
  void accept() override;

  cCameraParamsModel model_;
  bool filling_ = false;
  bool placementApplied_ = false;
  QLabel* instruction_ = nullptr;
  QGroupBox* simpleFrame_ = nullptr;
  QGroupBox* advancedFrame_ = nullptr;
  QGroupBox* valueFrame_ = nullptr;
  QLabel* simpleLabel_ = nullptr;
  std::array<QListWidget*, 7> lists_{};
  std::array<QLabel*, 6> paramLabels_{};
  std::array<QPushButton*, 14> utilities_{};
  std::array<QPushButton*, 7> resets_{};
  std::array<QLineEdit*, 6> boxes_{};
  std::array<QLabel*, 2> valueLabels_{};
  QPushButton* update_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace corv::desk
