// "Blending Program Configuration": Enblend, Smartblend and Multiblend with
// their locations and arguments, and Smartblend's sub-region count (only when
// corvloop is installed). No close box; opened modally by the Preferences
// dialog; OK stores, Cancel and Escape close.
#pragma once

#include <string>

#include "desk/workflow/gui/dialogparts.h"
#include "desk/workflow/stageprograms.h"

class QLabel;
class QLineEdit;

namespace corv::desk {

class frmBlendingProgramConfig : public ModelDialog {
  Q_OBJECT

 public:
  frmBlendingProgramConfig(cSettings& settings, const std::string& programFolder, QWidget* parent = nullptr);
  BlendingProgramModel& model() { return model_; }

 private:
  void load() override;
  void save() override;
  bool store() override;

  BlendingProgramModel model_;
  QLineEdit* args_[4] = {};
  QLineEdit* locations_[3] = {};
  QLabel* subRegionLabel_ = nullptr;
};

}  // namespace corv::desk
