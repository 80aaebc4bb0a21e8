// "Pre-Process Configuration": the Neat Image program, its noise profile and
// its filter preset. Opened modally by the Preferences dialog; OK stores the
// three texts as typed, Cancel and Escape close.
#pragma once

#include <QDialog>

#include "desk/workflow/stageprograms.h"

class QLineEdit;

namespace corv::desk {

class formPreProcessConfig : public QDialog {
  Q_OBJECT

 public:
  explicit formPreProcessConfig(cSettings& settings, QWidget* parent = nullptr);
  PreProcessConfigModel& model() { return model_; }

 public slots:
  void accept() override;

 private:
  void load();
  void save();

  PreProcessConfigModel model_;
  QLineEdit* boxes_[3] = {};
};

}  // namespace corv::desk
