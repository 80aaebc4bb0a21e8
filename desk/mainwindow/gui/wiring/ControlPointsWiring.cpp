/*
 * Connects menu entries by name to calls on the Control Points page. Each handler is wrapped by
 * onPage, which finds the page when the entry is chosen and passes it to the action inside
 * gui::guarded(), so the wiring holds no pointer to the page.
 */
#include "desk/mainwindow/gui/wiring/ControlPointsWiring.h"

#include <functional>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/mainwindow/cMainForm.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/guihelpers.h"

namespace corv::desk {

void wireControlPoints(MainWindow& window) {
  MainWindow* w = &window;
  // Runs an action on the Control Points page, when the window has one.
  auto onPage = [w](std::function<void(ControlPointsPage&)> action) {
    // The action is captured by copy because the returned handler outlives this call. If the
    // window's page is not a ControlPointsStep, the entry does nothing.
    return [w, action] {
      gui::guarded("", [&] {
        if (auto* step = qobject_cast<ControlPointsStep*>(w->controlPointsPage())) action(*step->page());
      });
    };
  };
  // The list shows the project's points, so the visible tab is taken in first.
  window.connectAction("mnuShowAllControlPoints", onPage([w](ControlPointsPage& page) {
                         // This order matters: showing the list first would leave out edits still
                         // in the visible tab.
                         w->form().updateFromCurrentScreen();
                         page.showControlPointInfo();
                       }));
  window.connectAction("mnuMicropositionAll",
                       onPage([](ControlPointsPage& page) { page.micropositionAllControlPoints(); }));
  window.connectAction("mnuAddCornerControlPoints",
                       onPage([](ControlPointsPage& page) { page.addCornerControlPoints(); }));
  // In the triangle calls 1 stands for the left image and 2 for the right.
  window.connectAction("mnuTriangulateLeft", onPage([](ControlPointsPage& page) { page.triangulate(1); }));
  window.connectAction("mnuTriangulateRight", onPage([](ControlPointsPage& page) { page.triangulate(2); }));
  window.connectAction("mnuSwapAllTriangles", onPage([](ControlPointsPage& page) { page.swapAllTriangles(); }));
  window.connectAction("mnuDeleteTrianglesLeft", onPage([](ControlPointsPage& page) { page.deleteTriangles(1); }));
  window.connectAction("mnuDeleteTrianglesRight", onPage([](ControlPointsPage& page) { page.deleteTriangles(2); }));
}

}  // namespace corv::desk
