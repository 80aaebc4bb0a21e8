// corvdesk: the desktop program. Creates the owner object with the window
// system's services, the project and the tips, builds the main window (which
// runs the start-up) and performs a pending command-line action once the
// window is shown.
#include <QApplication>
#include <QImageReader>
#include <QTimer>
#include <cstdlib>

#include "desk/mainwindow/cWizard.h"
#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/services/GuardedApplication.h"
#include "desk/mainwindow/gui/services/QtServices.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/screenfit.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "platform/atomicfile.h"

namespace {

// A /nodisplay run writes only its own lines: Qt's notes and warnings about
// the window system ("This plugin does not support raise()") are dropped.
QtMessageHandler g_qtDefaultHandler = nullptr;
void quietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
  if (g_qtDefaultHandler) g_qtDefaultHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corv::desk;
  // Before any thread: told to stop (SIGTERM, SIGINT, SIGHUP), corvdesk stops
  // the programs it started (a batch file with its stages) and removes its
  // private temporary folders, as at a normal end, then ends by the signal.
  corv::platform::removeUnfinishedOnInterrupt();
  setCommandLineArgs(argc, argv);
  for (int i = 1; i < argc; ++i)
    if (equalsNoCase(argv[i], "/nodisplay")) {
      g_qtDefaultHandler = qInstallMessageHandler(quietQtMessages);
      break;
    }
  // Without a display (unattended runs) the window system works offscreen.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland) && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  GuardedApplication qapp(argc, argv);
  QApplication::setApplicationName(kProgramTitle);
  // Photographs of 100 megapixels at 16 bits per channel fit.
  QImageReader::setAllocationLimit(1024);
  // Every window opens, and grows, within its screen.
  keepWindowsOnScreen();

  DeskApp owner;
  ScopedDeskApp use(owner);
  installQtServices(owner, nullptr);
  installProject(std::make_shared<cPTObject>());
  owner.wizard = std::make_shared<cWizard>();

  MainWindow window(commandLineArgs());
  window.show();
  QTimer::singleShot(0, &window, [&window] { window.activate(); });
  return qapp.exec();
}
