// One QApplication for a whole test program. It runs on Qt's offscreen
// platform unless the environment names another (screenshots under Xvfb).
#pragma once

#include <QApplication>

namespace corv::test {

inline QApplication& qtApp() {
  // A test program that made its own application object (the program's
  // guarded one) keeps it.
  if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return *made;
  static int argc = 1;
  static char name[] = "corvdesk-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace corv::test
