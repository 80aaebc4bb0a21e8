// The frame of an outside program that the stage-program dialogs share:
// location with "Browse...", arguments with "Reset".
#pragma once

#include <QString>

class QBoxLayout;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace corv::desk {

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
