/*
 * Shows a run as a live log with its stage, times and progress, in a view that can be embedded and
 * in a window around that view. The run pushes nothing here: a timer started by setRun() calls
 * refresh(), which polls the run, appends the log lines not yet shown and sets labels and buttons
 * from its state. The first refresh() that finds the run over emits ended(), and the window then
 * enables Close. The same timer watches the program started by an Open button, so that its failure
 * can be shown as a note. setRun() has to come before run(), which dereferences the stored
 * pointer.
 */
#include "desk/workflow/gui/frmProcessing.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "desk/workflow/processingrun.h"

namespace corv::desk {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The last stage is listed only once its end time is set: with three stages and the third still
// running, the text names the first two. Comparing i + 1 with size(), rather than i with size() -
// 1, keeps an empty list from wrapping to a huge unsigned bound.
QString stageSummary(const ProcessingLog& log, double now) {
  QStringList parts;
  const auto& stages = log.stages();
  for (std::size_t i = 0; i + 1 < stages.size() || (i < stages.size() && stages[i].ended >= 0); ++i)
    parts << q(stages[i].name + " " + elapsedText(stages[i].seconds(now)));
  return parts.join(QStringLiteral("  \u00b7  "));
}

}  // namespace

ProcessingView::ProcessingView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("processingView"));
  lblStage = new QLabel(this);
  lblStage->setObjectName(QStringLiteral("lblStage"));
  QFont bold = lblStage->font();
  bold.setBold(true);
  lblStage->setFont(bold);
  lblStages = new QLabel(this);
  lblStages->setObjectName(QStringLiteral("lblStages"));
  lblStages->setWordWrap(true);
  progress = new QProgressBar(this);
  progress->setObjectName(QStringLiteral("progress"));
  // %v is the bar's value and %m its number of steps; the minimum stays 0, so %m equals the total
  // set in refresh().
  progress->setFormat(QStringLiteral("Image %v of %m"));
  progress->setVisible(false);
  txtOutput = new QPlainTextEdit(this);
  txtOutput->setObjectName(QStringLiteral("txtOutput"));
  txtOutput->setReadOnly(true);
  txtOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Past this many lines the widget drops text from the top, so a long run cannot grow it without
  // limit.
  txtOutput->setMaximumBlockCount(static_cast<int>(ProcessingLog::kMaxLines));
  txtOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Scrolling by the user decides whether the text follows the output: back
  // at the end it follows again.
  connect(txtOutput->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
    // actionTriggered is emitted before the bar's value has changed, so the position is read one
    // pass of the event loop later. Scrolling done by refresh() does not emit this signal and
    // therefore leaves follow_ alone.
    QTimer::singleShot(0, this, [this] {
      const QScrollBar* bar = txtOutput->verticalScrollBar();
      follow_ = bar->value() >= bar->maximum();
    });
  });
  lblEnd = new QLabel(this);
  lblEnd->setObjectName(QStringLiteral("lblEnd"));
  lblEnd->setWordWrap(true);
  lblEnd->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblEnd->setFont(bold);
  lblNote = new QLabel(this);
  lblNote->setObjectName(QStringLiteral("lblNote"));
  lblNote->setWordWrap(true);
  lblNote->setStyleSheet(QStringLiteral("color: #b00000"));
  lblNote->setVisible(false);

  auto button = [this](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    return b;
  };
  cmdOpenImage = button("cmdOpenImage", QStringLiteral("Open Final Image"));
  cmdOpenFolder = button("cmdOpenFolder", QStringLiteral("Open Folder"));
  cmdCopy = button("cmdCopy", QStringLiteral("Copy Text"));
  cmdCancel = button("cmdCancel", QStringLiteral("Cancel"));

  connect(cmdOpenImage, &QPushButton::clicked, this,
          [this] { open(finalImageViewerCommand(run_->request().finalImage)); });
  connect(cmdOpenFolder, &QPushButton::clicked, this, [this] {
    // absolutePath() leaves out the file name: for /work/out/pano.tif the folder /work/out is
    // opened.
    open({"xdg-open", QFileInfo(q(run_->request().finalImage)).absolutePath().toStdString()});
  });
  connect(cmdCopy, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(txtOutput->toPlainText()); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] {
    run_->cancel();
    refresh();
  });

  auto* buttons = new QHBoxLayout;
  // frmProcessing finds this row by its object name to add Close to it; with another name the
  // button would stay outside the layout.
  buttons->setObjectName(QStringLiteral("buttons"));
  buttons->addWidget(cmdOpenImage);
  buttons->addWidget(cmdOpenFolder);
  buttons->addWidget(cmdCopy);
  buttons->addStretch(1);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lblStage);
  layout->addWidget(lblStages);
  layout->addWidget(progress);
  layout->addWidget(txtOutput, 1);
  layout->addWidget(lblEnd);
  layout->addWidget(lblNote);
  layout->addLayout(buttons);

  timer_ = new QTimer(this);
  timer_->setInterval(100);
  // The timer is only started in setRun(). It keeps running after the end of the run, because a
  // viewer may be launched then and pollLaunch() still has to learn how that went.
  connect(timer_, &QTimer::timeout, this, [this] {
    refresh();
    pollLaunch();
  });
  refresh();
}

// Defined here, where WatchedLaunch is a complete type, as the unique_ptr member needs that to
// delete it.
ProcessingView::~ProcessingView() = default;

// The run must not be null, since it is dereferenced below. The line count and the text are reset
// together: a count left from an earlier run would skip the first lines of this one.
void ProcessingView::setRun(std::shared_ptr<ProcessingRun> run) {
  run_ = std::move(run);
  shownLines_ = 0;
  endShown_ = false;
  follow_ = true;
  txtOutput->clear();
  lblNote->setVisible(false);
  // A program's output is no image to open.
  cmdOpenImage->setVisible(run_->isBatchFile());
  cmdOpenFolder->setVisible(run_->isBatchFile());
  // An earlier run that has ended left the timer at its slow interval.
  timer_->setInterval(100);
  timer_->start();
  refresh();
}

// Safe to call at any time, with or without a run; without one it empties the labels and disables
// the buttons. Otherwise everything shown is derived afresh from the run, apart from the text,
// which only grows by the lines after shownLines_.
void ProcessingView::refresh() {
  if (!run_) {
    lblStage->clear();
    lblStages->clear();
    progress->setVisible(false);
    lblEnd->setVisible(false);
    for (QPushButton* b : {cmdOpenImage, cmdOpenFolder, cmdCopy, cmdCancel}) b->setEnabled(false);
    return;
  }
  // Polling comes first, so that the lines, the stage and the end state read below belong to the
  // same moment.
  run_->poll();
  const ProcessingLog& log = run_->log();
  const auto& lines = log.lines();
  // The log keeps its newest lines; count from what it still holds.
  if (shownLines_ > lines.size()) shownLines_ = 0;
  if (shownLines_ < lines.size()) {
    for (std::size_t i = shownLines_; i < lines.size(); ++i) txtOutput->appendPlainText(q(lines[i]));
    shownLines_ = lines.size();
    // The text follows the output unless the user scrolled up to read; the
    // last line is shown from its start.
    if (follow_) {
      QTextCursor last = txtOutput->textCursor();
      last.movePosition(QTextCursor::End);
      last.movePosition(QTextCursor::StartOfBlock);
      txtOutput->setTextCursor(last);
      txtOutput->ensureCursorVisible();
    }
  }
  const double now = run_->now();
  const ProcessingStage& stage = log.currentStage();
  const bool running = !run_->ended();
  if (running) {
    lblStage->setText(QStringLiteral("Stage: ") + q(stage.name) + QStringLiteral(" (") +
                      q(elapsedText(stage.seconds(now))) + QStringLiteral(")   Elapsed: ") + q(elapsedText(now)) +
                      (run_->cancelling() ? QStringLiteral("   Cancelling...") : QString()));
  } else {
    lblStage->setText(QStringLiteral("Ended after ") + q(elapsedText(now)));
  }
  lblStages->setText(stageSummary(log, now));
  const auto p = log.progress();
  progress->setVisible(running && p.has_value());
  if (p) {
    // The maximum goes first because the bar ignores a value above it: going from 2 of 3 to 5 of
    // 6, a 5 set first would be lost.
    progress->setMaximum(p->total);
    progress->setValue(p->current);
  }
  const bool succeeded = log.state() == ProcessingState::Succeeded;
  lblEnd->setText(q(log.endLine()));
  // Any state other than Succeeded gets the red colour; during the run this does not show, as the
  // label is hidden.
  lblEnd->setStyleSheet(succeeded ? QStringLiteral("color: #006400") : QStringLiteral("color: #b00000"));
  lblEnd->setVisible(!running);
  // The file is looked up again on each refresh, so the buttons go grey if the image is removed
  // while the window is open.
  const bool haveImage = !running && !run_->request().finalImage.empty() && QFileInfo::exists(q(run_->request().finalImage));
  cmdOpenImage->setEnabled(haveImage);
  cmdOpenFolder->setEnabled(haveImage);
  cmdCopy->setEnabled(true);
  cmdCancel->setEnabled(running && !run_->cancelling());
  if (!running && !endShown_) {
    // Set before the signal, so that a slot calling refresh() does not make it fire again. From
    // here the timer only serves the image check and launches, and ticks five times more slowly.
    endShown_ = true;
    timer_->setInterval(500);
    emit ended();
  }
}

// Starting another program replaces the launch being watched, so only the latest one can still
// produce a note. The poll at once reports an immediate failure without waiting for a tick.
void ProcessingView::open(const std::vector<std::string>& argv) {
  lblNote->setVisible(false);
  launch_ = std::make_unique<WatchedLaunch>(argv);
  pollLaunch();
}

void ProcessingView::pollLaunch() {
  // While poll() returns false the launch is kept and asked again on the next tick. Once it
  // returns true the launch is dropped, so a failure is noted only once.
  if (!launch_ || !launch_->poll()) return;
  if (!launch_->failure().empty()) showNote(q(launch_->failure()));
  launch_.reset();
}

// The note also goes into the text, where Copy Text picks it up. It is not counted in shownLines_,
// which refers to lines of the log only.
void ProcessingView::showNote(const QString& text) {
  lblNote->setText(text);
  lblNote->setVisible(true);
  txtOutput->appendPlainText(text);
}

// Create it with new, because the window deletes itself on closing. The title is the caption if
// there is one, otherwise the file name of the final image, or of the batch file when no image is
// named. The run is moved into the view last, after these reads.
frmProcessing::frmProcessing(std::shared_ptr<ProcessingRun> run, QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmProcessing"));
  setAttribute(Qt::WA_DeleteOnClose);
  const std::string image = run->request().finalImage;
  if (!run->request().caption.empty())
    setWindowTitle(q(run->request().caption));
  else
    setWindowTitle(QStringLiteral("Processing - ") + (image.empty() ? QFileInfo(q(run->request().batchPath)).fileName()
                                                                    : QFileInfo(q(image)).fileName()));
  view = new ProcessingView(this);
  cmdClose = new QPushButton(QStringLiteral("Close"), this);
  cmdClose->setObjectName(QStringLiteral("cmdClose"));
  cmdClose->setEnabled(false);
  connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
  // Connected before setRun(): if the run is already over, ended() is emitted inside that call,
  // and Close would otherwise stay disabled.
  connect(view, &ProcessingView::ended, this, [this] { cmdClose->setEnabled(true); });
  if (auto* buttons = view->findChild<QHBoxLayout*>(QStringLiteral("buttons"))) buttons->addWidget(cmdClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view);
  resize(760, 520);
  view->setRun(std::move(run));
}

// Catches every way of closing, including the title bar, which the disabled Close button does not
// cover.
void frmProcessing::closeEvent(QCloseEvent* event) {
  if (!view->run().ended()) {
    view->showNote(QStringLiteral("The run is still going: Cancel stops it."));
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace corv::desk

namespace corv::desk {

// A plain QWidget does not close on Escape as a QDialog does. The enabled state of Close stands
// for "the run has ended"; before that the key goes to the base class.
void frmProcessing::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && cmdClose->isEnabled()) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace corv::desk
