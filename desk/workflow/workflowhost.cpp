#include "desk/workflow/workflowhost.h"

#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/workflow/cShutdown.h"

namespace corv::desk {

namespace {

// A static inside a function is built on first use, so it is ready even if called during another
// file's start-up.
std::shared_ptr<IWorkflowWindow>& installedWindow() {
  static std::shared_ptr<IWorkflowWindow> window;
  return window;
}

std::shared_ptr<IWorkflowForms>& installedForms() {
  static std::shared_ptr<IWorkflowForms> forms;
  return forms;
}

}  // namespace

std::optional<std::string> WindowlessWorkflowWindow::promptForOutputImageFileName(cPTObject&) {
  debugOutput("No window to ask for the output file name");
  return std::nullopt;
}

bool WindowlessWorkflowWindow::saveProjectWithoutQuestions() {
  debugOutput("No window to save the project from");
  return false;
}

void WindowlessWorkflowWindow::runInternalPreviewViewer() { debugOutput("No window for the preview viewer"); }

int WindowlessWorkflowWindow::runPhotometricDialog() {
  debugOutput("No window for the photometric dialog");
  return 0;
}

void WindowlessWorkflowWindow::showQRVInterpolateOptionsDialog(const std::string&, int, int) {
  debugOutput("No window for the interpolation options");
}

int ConsoleWorkflowForms::showOptimizerOutput(const OptimizerOutputContent& content) {
  debugOutput("Optimizer Output: " + content.label);
  return outputaction::Cancel;
}

// Returns only when the countdown has finished.
void ConsoleWorkflowForms::startShutdownCountdown(const std::string& caption, int delaySeconds) {
  cShutdownCountdown countdown;
  countdown.delay = delaySeconds;
  debugOutput(caption);
  IClock& clock = app().clock();
  for (;;) {
    // The tick comes first, so the message shows the updated state and the last tick is not
    // followed by a wait.
    const bool done = countdown.tick();
    debugOutput(countdown.message());
    if (done) break;
    // The interval is split into ten sleeps with events handled between them; 1000 milliseconds
    // would become ten waits of 100.
    for (int k = 0; k < 10; ++k) {
      app().eventPump().pump();
      clock.sleepMilliseconds(countdown.intervalMilliseconds / 10);
    }
  }
}

// The reference does not share ownership, so fetch it anew after another window may have been
// installed.
IWorkflowWindow& workflowWindow() {
  static WindowlessWorkflowWindow windowless;
  return installedWindow() ? *installedWindow() : windowless;
}

IWorkflowForms& workflowForms() {
  static ConsoleWorkflowForms console;
  return installedForms() ? *installedForms() : console;
}

void appendToScriptBox(int box, const std::string& text) {
  IWorkflowWindow& window = workflowWindow();
  window.setScriptBoxText(box, window.scriptBoxText(box) + text);
}

// Installing a null pointer brings the windowless fallback back.
void installWorkflowWindow(std::shared_ptr<IWorkflowWindow> window) { installedWindow() = std::move(window); }
void installWorkflowForms(std::shared_ptr<IWorkflowForms> forms) { installedForms() = std::move(forms); }

// The former hosts are saved in the initialiser list, before the body replaces them.
ScopedWorkflowHost::ScopedWorkflowHost(std::shared_ptr<IWorkflowWindow> window, std::shared_ptr<IWorkflowForms> forms)
    : window_(installedWindow()), forms_(installedForms()) {
  installedWindow() = std::move(window);
  installedForms() = std::move(forms);
}

// Nested hosts must end in reverse order, or an older pair would overwrite a newer one.
ScopedWorkflowHost::~ScopedWorkflowHost() {
  installedWindow() = std::move(window_);
  installedForms() = std::move(forms_);
}

}  // namespace corv::desk
