// Pieces several configuration dialogs share: the row of closing buttons and
// the frame of an outside program (location with "Browse...", arguments with
// "Reset").
#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace corv::desk {

struct ClosingButtons {
  QPushButton* accept = nullptr;
  QPushButton* reject = nullptr;
};
// A row at the bottom right: the accepting button (the default) and the
// rejecting one, wired to the dialog's accept() and reject().
ClosingButtons addClosingButtons(QDialog& dialog, QBoxLayout& layout, const char* acceptName,
                                 const char* rejectName, const QString& acceptCaption = "OK",
                                 const QString& rejectCaption = "Cancel");

struct ProgramFrame {
  QGroupBox* frame = nullptr;
  QGridLayout* grid = nullptr;  // rows 0..3 used; more may follow
  QLineEdit* location = nullptr;   // txtLocation_<index>
  QLineEdit* arguments = nullptr;  // txtArgs_<index>
  QPushButton* browse = nullptr;   // cmdBrowse_<index>
  QPushButton* reset = nullptr;    // cmdReset_<index>
};
// A frame with "<location caption>", the location box and "Browse...", then
// "Command line arguments:", the arguments box and "Reset"; added to the layout.
ProgramFrame addProgramFrame(QWidget& parent, QBoxLayout& layout, const QString& frameCaption,
                             const QString& locationCaption, int index);

}  // namespace corv::desk
