// The page of one step tab of the main window (the frame of the tab). The
// window calls these when the step is shown or left, when its size changes
// and for the keys typed while the step is current. The pages of tabs 0, 1, 3
// and 4 copy their widgets to and from plain structs (screenvalues.h); the
// Control Points page is the control-point editor's.
#pragma once

#include <QWidget>

class QKeyEvent;

namespace corv::desk {

class cMainLayout;

class StepPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // The step is shown: refill from the project (the Control Points tab only;
  // the other pages are filled through their structs).
  virtual void refreshFromProject() {}
  // The step is left: take what the page holds into the project.
  virtual void leaveTab() {}
  // A key press or release while this step is current, before the focused
  // control sees it (keys typed into editable text never come here). True
  // when the page used it; the key then goes no further.
  virtual bool handleKey(QKeyEvent* event) {
    (void)event;
    return false;
  }
  // Registers the designed sizes of the controls the layout places.
  virtual void registerDesignSizes(cMainLayout& layout) const { (void)layout; }
  // Places the controls for the frame's new size.
  virtual void layoutPage(const cMainLayout& layout) { (void)layout; }
  // A new project: every project-dependent control emptied.
  virtual void clearForNewProject() {}
  // Another project was opened.
  virtual void projectReplaced() {}

 signals:
  // Controls that the layout places have grown or shrunk (boxes shown or
  // hidden in them): the window lays the steps out again.
  void designSizesChanged();
};

}  // namespace corv::desk
