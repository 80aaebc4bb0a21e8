// "Load Photometric Settings": the presets file as a list, which parameter
// groups to load and onto which images. "Load" or a double click takes the
// selected preset; "Cancel" and Escape load nothing. A right click offers
// "DeletePreset". The caller reads the model after exec().
#pragma once

#include <QDialog>

#include "desk/workflow/cPhotometricPresets.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QTreeWidget;

namespace corv::desk {

class frmPhotometricPresetLoad : public QDialog {
  Q_OBJECT

 public:
  // Works on the caller's model (filled, closest match already highlighted).
  explicit frmPhotometricPresetLoad(PresetLoadModel& model, QWidget* parent = nullptr);

  PresetLoadModel& model() { return model_; }
  // The list and the label after the model.
  void refill();

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void save();
  void showContextMenu(const QPoint& position);

  PresetLoadModel& model_;
  QTreeWidget* list_ = nullptr;
  QCheckBox* loads_[4] = {};
  QRadioButton* images_[2] = {};
  QLabel* exifLabel_ = nullptr;
};

}  // namespace corv::desk
