/*
 * Wraps the delivery of every event in a last catch, behind any handling in the handlers
 * themselves, and reports what arrives there.
 */
#include "desk/mainwindow/gui/services/GuardedApplication.h"

#include <exception>

#include "desk/services/deskapp.h"
#include "desk/services/gui/onelinebox.h"
#include "desk/services/vberror.h"

namespace corv::desk {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) { keepBoxesToOneLine(); }

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    reportTrappedError("", toVbError(e));
  } catch (...) {
    reportTrappedError("", VbError(vberr::InvalidCall, "An unknown error stopped this action."));
  }
  // After an error the event counts as not handled.
  return false;
}

}  // namespace corv::desk
