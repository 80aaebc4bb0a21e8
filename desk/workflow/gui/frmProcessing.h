// The processing window: the console a processing batch file runs in. It
// shows the output of the batch file and its stage programs as it comes, the
// stage the run is in with the time spent in it, the engine's per-image
// progress, and at the end one line: the final image, or the failed stage and
// its log file. Not modal; one per run; it stays until the user closes it.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace corv::desk {

class ProcessingRun;
class WatchedLaunch;

// The view of one run: the processing window holds one, and the batch
// queue's window one for its current entry.
class ProcessingView : public QWidget {
  Q_OBJECT

 public:
  explicit ProcessingView(QWidget* parent = nullptr);
  ~ProcessingView() override;

  // Shows this run from now on (the text of an earlier one goes).
  void setRun(std::shared_ptr<ProcessingRun> run);
  bool hasRun() const { return run_ != nullptr; }
  ProcessingRun& run() { return *run_; }
  // Reads what the run has written and shows it (the timer calls it).
  void refresh();

  QLabel* lblStage = nullptr;        // "Stage: Stitching/Remapping (0:12)   Elapsed: 0:45"
  QLabel* lblStages = nullptr;       // the stages passed, with their times
  QProgressBar* progress = nullptr;  // "Image 3 of 6", while the engine reports it
  QPlainTextEdit* txtOutput = nullptr;
  QLabel* lblEnd = nullptr;          // the end line
  QLabel* lblNote = nullptr;         // what the buttons could not do
  QPushButton* cmdOpenImage = nullptr;
  QPushButton* cmdOpenFolder = nullptr;
  QPushButton* cmdCopy = nullptr;
  QPushButton* cmdCancel = nullptr;

 signals:
  // The run has ended (once per run).
  void ended();

 public:
  void showNote(const QString& text);

 private:
  void open(const std::vector<std::string>& argv);
  void pollLaunch();

  std::shared_ptr<ProcessingRun> run_;
  std::unique_ptr<WatchedLaunch> launch_;
  std::size_t shownLines_ = 0;
  bool endShown_ = false;
  bool follow_ = true;  // the text scrolls along with the output
  QTimer* timer_ = nullptr;
};

// The processing window: a view of the run and Close. Not modal; it deletes
// itself when closed.
class frmProcessing : public QWidget {
  Q_OBJECT

 public:
  frmProcessing(std::shared_ptr<ProcessingRun> run, QWidget* parent = nullptr);

  ProcessingRun& run() { return view->run(); }

  ProcessingView* view = nullptr;
  QPushButton* cmdClose = nullptr;

 protected:
  // While the run goes on the window stays: Cancel stops the run.
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the window once the run is over, as Close does.
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace corv::desk
