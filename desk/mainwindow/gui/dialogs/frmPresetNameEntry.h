// "Lens Preset Editor": name, description, lens type and lens values of one
// preset. Modal, without a close box; Esc closes it as Cancel.
#pragma once

#include <QDialog>
#include <array>

#include "desk/mainwindow/smalldialogs.h"

class QComboBox;
class QLineEdit;

namespace corv::desk {

class frmPresetNameEntry : public QDialog {
  Q_OBJECT

 public:
  explicit frmPresetNameEntry(QWidget* parent = nullptr);

  frmPresetNameEntryLogic& logic() { return logic_; }
  // The preset edited in place (shown at once); OK writes the boxes into it.
  void setMyLensData(cLensData* preset);
  // The owner's Tag: "0" after OK, "1" otherwise (as set before showing).
  const std::string& tag() const { return tag_; }
  void setTag(const std::string& tag) { tag_ = tag; }
  // cmdAction(0) OK, (1) Cancel.
  void pressButton(int button);

 protected:
  void reject() override;

 private:
  void render();
  void collect();

  frmPresetNameEntryLogic logic_;
  std::string tag_ = "1";
  QLineEdit* name_ = nullptr;
  QLineEdit* description_ = nullptr;
  QComboBox* lensTypes_ = nullptr;
  std::array<QLineEdit*, 9> params_{};
};

}  // namespace corv::desk
