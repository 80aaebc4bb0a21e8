/*
 * Wraps the control-point editor's page in a step page and translates between the two. Calls from
 * the window go down to the inner page as plain forwards, and the inner page's two requests come
 * back up as signals of the same names.
 */
#include "desk/mainwindow/gui/ControlPointsStep.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "desk/cpeditor/gui/ControlPointsPage.h"

namespace corv::desk {

ControlPointsStep::ControlPointsStep(QWidget* parent) : StepPage(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  page_ = new ControlPointsPage(this);
  page_->setObjectName("controlPointsPage");
  v->addWidget(page_);
  connect(page_, &ControlPointsPage::showActiveTabRequested, this, &ControlPointsStep::showActiveTabRequested);
  connect(page_, &ControlPointsPage::activateTabRequested, this, &ControlPointsStep::activateTabRequested);
}

void ControlPointsStep::refreshFromProject() { page_->refreshControlPointsTab(); }

void ControlPointsStep::leaveTab() { page_->leaveTab(); }

bool ControlPointsStep::handleKey(QKeyEvent* event) {
  // The inner page's answer is returned unchanged; an event that is neither a press nor a release
  // gives false.
  if (event->type() == QEvent::KeyPress) return page_->handleKeyPress(event->key(), event->modifiers());
  if (event->type() == QEvent::KeyRelease) return page_->handleKeyRelease(event->key());
  return false;
}

void ControlPointsStep::clearForNewProject() { page_->clearGUI(); }

// A replaced project needs the same refill as showing the step.
void ControlPointsStep::projectReplaced() { page_->refreshControlPointsTab(); }

void ControlPointsStep::refreshAfterPreferencesChange() { page_->refreshAfterPreferencesChange(); }

}  // namespace corv::desk
