// "Save Photometric Settings": the name of a new photometric preset. "Save"
// takes the box into presetName; "Cancel" and Escape empty it.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

namespace corv::desk {

class frmPhotometricPresetSave : public QDialog {
  Q_OBJECT

 public:
  explicit frmPhotometricPresetSave(QWidget* parent = nullptr);

  // Setting the name also fills the box.
  void setPresetName(const std::string& name);
  const std::string& presetName() const { return presetName_; }

 public slots:
  void accept() override;
  void reject() override;

 private:
  QLineEdit* name_ = nullptr;
  std::string presetName_;
};

}  // namespace corv::desk
