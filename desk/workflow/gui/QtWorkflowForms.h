// The workflow's forms as the window program shows them.
#pragma once

#include "desk/workflow/workflowhost.h"

namespace corv::desk {

class QtWorkflowForms : public IWorkflowForms {
 public:
  // The optimizer output window, modal over the active window.
  int showOptimizerOutput(const OptimizerOutputContent& content) override;
  // The countdown window; it deletes itself when it closes.
  void startShutdownCountdown(const std::string& caption, int delaySeconds) override;
  bool showsProcessingRuns() override { return true; }
  // A processing window over the main window; it deletes itself when closed.
  void showProcessingRun(std::shared_ptr<ProcessingRun> run) override;
};

}  // namespace corv::desk
