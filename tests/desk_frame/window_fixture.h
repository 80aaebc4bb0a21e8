// The main window as the program starts it, for the tests that drive the
// whole window offscreen: it reads the settings file, shows at 1280 x 800 and
// is exposed and active before the test goes on.
#pragma once

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/services/GuardedApplication.h"
#include "tests/desk_frame/frame_fixture.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {

class WindowTest : public FrameTest {
 protected:
  WindowTest() { corv::test::qtApp(); }

  // The program's own application object (it reports what a handler throws),
  // for a test suite that makes it before any test's window.
  static void useProgramApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "corvdesk-tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new GuardedApplication(argc, argv);
  }

  // The settings file the window reads: by default one that names this
  // build's engine as stitcher and optimizer, without the wizard.
  std::string settingsFile = engineSettings();

  static std::string engineSettings() {
    const std::string engine = corv::test::programPath("corvweave").string();
    return "[General]\r\nPTStitcherLocation=" + engine + "\r\nPTOptimizerLocation=" + engine +
           "\r\nShowWizard=0\r\n";
  }

  // Settings a test wants in place of what the window read from the file.
  virtual void afterSettingsRead() {}

  std::unique_ptr<MainWindow> openWindow(const std::vector<std::string>& args = {""}) {
    writeFile(settings().m_inifile, settingsFile);
    auto w = std::make_unique<MainWindow>(args);
    afterSettingsRead();
    w->resize(1280, 800);
    w->show();
    QApplication::setActiveWindow(w.get());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    dialogs->calls.clear();
    return w;
  }
};

}  // namespace corv::desk::test
