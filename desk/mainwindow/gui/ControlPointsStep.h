// Tab 2, "Control Points": the control-point editor's page (ControlPointsPage)
// as a step page of the main window. The window tells it when the step is
// shown or left, when a new project starts and after the preferences
// changed, and hands it the step's keys before the focused control sees them.
#pragma once

#include "desk/mainwindow/gui/StepPage.h"

namespace corv::desk {

class ControlPointsPage;

class ControlPointsStep : public StepPage {
  Q_OBJECT

 public:
  explicit ControlPointsStep(QWidget* parent = nullptr);

  ControlPointsPage* page() const { return page_; }

  void refreshFromProject() override;
  void leaveTab() override;
  bool handleKey(QKeyEvent* event) override;
  void clearForNewProject() override;
  void projectReplaced() override;
  // After the preferences were saved.
  void refreshAfterPreferencesChange();

 signals:
  // The page asks for the current step to be refilled, or for this step.
  void showActiveTabRequested();
  void activateTabRequested();

 private:
  ControlPointsPage* page_;
};

}  // namespace corv::desk
