// "Post Process Settings": the command run on the stitcher's output(s), with
// the placeholders %f, %F, %w and %h. OK stores it in the project.
#pragma once

#include <QDialog>

#include "desk/workflow/stageprograms.h"

class QLineEdit;

namespace corv::desk {

class formPostProcess : public QDialog {
  Q_OBJECT

 public:
  explicit formPostProcess(cPTObject& project, QWidget* parent = nullptr);
  PostProcessModel& model() { return model_; }

 public slots:
  void accept() override;

 private:
  PostProcessModel model_;
  QLineEdit* command_ = nullptr;
};

}  // namespace corv::desk
