// corvnotice: shows the error message of a failed processing batch file.
//
//   corvnotice message [title]
//
// The message goes to standard error ("title: message"); on a desktop (DISPLAY
// or WAYLAND_DISPLAY set) it is also shown in a message box, and corvnotice
// ends when the box is closed. Exit code 1: what it reports is a failure, so a
// batch file that ends with it ends non-zero.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef CORV_NOTICE_QT
#include <QApplication>
#include <QMessageBox>
#include <QString>
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvnotice message [title]\n");
    return 1;
  }
  const std::string message = argv[1];
  const std::string title = argc > 2 ? argv[2] : "Corvanta";
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
#ifdef CORV_NOTICE_QT
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((x && *x) || (wl && *wl)) {
    int qargc = 1;
    char* qargv[] = {argv[0], nullptr};
    QApplication qapp(qargc, qargv);
    QMessageBox::critical(nullptr, QString::fromStdString(title), QString::fromStdString(message));
  }
#endif
  return 1;
}
