// "Stacking Program Configuration": Meldara's arguments (with presets), Enfuse
// and CombineZM with their locations and arguments. Opened modally by the
// Preferences dialog; OK stores, Cancel and Escape close.
#pragma once

#include "desk/workflow/gui/dialogparts.h"
#include "desk/workflow/stageprograms.h"

class QComboBox;
class QLineEdit;

namespace corv::desk {

class frmStackingProgramConfig : public ModelDialog {
  Q_OBJECT

 public:
  explicit frmStackingProgramConfig(cSettings& settings, QWidget* parent = nullptr);
  StackingProgramModel& model() { return model_; }

 private:
  void load() override;
  void save() override;
  bool store() override;

  StackingProgramModel model_;
  QComboBox* presets_ = nullptr;
  QLineEdit* args_[3] = {};
  QLineEdit* locations_[2] = {};
};

}  // namespace corv::desk
