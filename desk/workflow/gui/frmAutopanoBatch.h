// "Autopano Batch Options": how many selected images each run of the finder
// gets and how many of them the next run repeats. Modal; no close box, Escape
// is Cancel. The caller reads imagesPerBatch, repeatPerBatch and exit_code.
#pragma once

#include <QDialog>

#include "desk/workflow/finders.h"

class QLineEdit;

namespace corv::desk {

class frmAutopanoBatch : public QDialog {
  Q_OBJECT

 public:
  explicit frmAutopanoBatch(QWidget* parent = nullptr);

  FinderBatchOptions& options() { return options_; }
  // The two fields into the boxes (the caller sets them first).
  void populateFromSettings();

  void accept() override;
  void reject() override;

 private:
  FinderBatchOptions options_;
  QLineEdit* images_ = nullptr;
  QLineEdit* repeat_ = nullptr;
};

}  // namespace corv::desk
