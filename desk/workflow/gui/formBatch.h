// "Batch Process": the batch queue's window. Not modal; it stays usable while
// a run waits for a batch file (rows can be added, removed, moved and reset,
// and Cancel stops the run before its next entry). The rules live in
// cBatchQueue; the window shows its rows and forwards the buttons.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "desk/workflow/batchqueue.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace corv::desk {

class ProcessingRun;
class ProcessingView;

class formBatch : public QDialog {
  Q_OBJECT

 public:
  explicit formBatch(QWidget* parent = nullptr);

  cBatchQueue& queue() { return queue_; }
  // Shows the queue's rows, selection, status line and button states.
  void render();
  // cmdAction(index): 10 Add Project, 11 Add Current, 20 Remove, 30 Reset,
  // 40 Run, 50 Cancel, 60 OK; cmdUpDown: pressUpDown(0 up, 1 down).
  void pressButton(int index);
  void pressUpDown(int index);
  // The current entry's batch file: its output, stage and end line in the
  // window's processing view (shown from the first entry on).
  void showRun(std::shared_ptr<ProcessingRun> run);
  ProcessingView* processingView() const { return processing_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fitColumns();
  // An entry reset or run again: the output of a run that has ended (its
  // "Finished: ..." line) no longer shows.
  void dropEndedRun();

  cBatchQueue queue_;
  QTreeWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
  QCheckBox* shutdown_ = nullptr;
  QPushButton* run_ = nullptr;
  ProcessingView* processing_ = nullptr;
  bool rendering_ = false;
};

}  // namespace corv::desk
