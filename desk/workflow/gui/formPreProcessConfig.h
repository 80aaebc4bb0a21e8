// "Pre-Process Configuration": the Neat Image program, its noise profile and
// its filter preset. Opened modally by the Preferences dialog; OK stores the
// three texts as typed, Cancel and Escape close.
#pragma once

#include "desk/workflow/gui/dialogparts.h"
#include "desk/workflow/stageprograms.h"

class QLineEdit;

namespace corv::desk {

class formPreProcessConfig : public ModelDialog {
  Q_OBJECT

 public:
  explicit formPreProcessConfig(cSettings& settings, QWidget* parent = nullptr);
  PreProcessConfigModel& model() { return model_; }

 private:
  void load() override;
  void save() override;
  bool store() override;

  PreProcessConfigModel model_;
  QLineEdit* boxes_[3] = {};
};

}  // namespace corv::desk
