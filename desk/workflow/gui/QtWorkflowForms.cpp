#include "desk/workflow/gui/QtWorkflowForms.h"

#include <QApplication>

#include "desk/workflow/gui/formPTOutput.h"
#include "desk/workflow/gui/formBatch.h"
#include "desk/workflow/gui/frmProcessing.h"
#include "desk/workflow/gui/frmShutdown.h"
#include "desk/workflow/processingrun.h"

namespace corv::desk {

int QtWorkflowForms::showOptimizerOutput(const OptimizerOutputContent& content) {
  return formPTOutput::run(content, QApplication::activeWindow());
}

void QtWorkflowForms::startShutdownCountdown(const std::string& caption, int delaySeconds) {
  auto* window = new frmShutdown(QApplication::activeWindow());
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QString::fromStdString(caption));
  window->setDelay(delaySeconds);
  window->shutdownWindows();
}

}  // namespace corv::desk

namespace corv::desk {

void QtWorkflowForms::showProcessingRun(std::shared_ptr<ProcessingRun> run) {
  // The batch queue's entries show in the queue's own window.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* queue = qobject_cast<formBatch*>(widget);
    if (run->isBatchFile() && queue && queue->isVisible() && queue->queue().running()) {
      queue->showRun(std::move(run));
      return;
    }
  }
  // Over the main window, not over whichever dialog happens to be active.
  QWidget* owner = QApplication::activeWindow();
  while (owner && owner->parentWidget()) owner = owner->parentWidget()->window();
  auto* window = new frmProcessing(std::move(run), owner);
  window->show();
}

}  // namespace corv::desk
