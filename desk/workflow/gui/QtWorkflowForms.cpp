#include "desk/workflow/gui/QtWorkflowForms.h"

#include <QApplication>

#include "desk/workflow/gui/formPTOutput.h"
#include "desk/workflow/gui/frmShutdown.h"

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
