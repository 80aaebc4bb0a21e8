// corvdesk's application object: an error that escapes the handler of an
// event (a button of a dialog, a menu entry, a slot connected anywhere) is
// shown through the dialogs interface and the program goes on, instead of
// ending it with every unsaved change. Every box of one line of the program
// keeps to one line (keepBoxesToOneLine).
#pragma once

#include <QApplication>

namespace corv::desk {

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace corv::desk
