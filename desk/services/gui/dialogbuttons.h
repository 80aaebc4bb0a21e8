// The OK / Cancel row at the foot of the small dialogs.
#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace corv::desk {

struct DialogButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QHBoxLayout* row = nullptr;  // right-aligned, for the dialog's layout
};

// Buttons named <prefix>_0 (OK, the default button) and <prefix>_1 (Cancel);
// with connectToDialog they accept and reject the dialog, OK only when every
// box of one line holds one line (boxesHoldOneLine).
DialogButtons makeDialogButtons(QDialog* dialog, const QString& okText, const QString& cancelText,
                                const QString& namePrefix, bool connectToDialog = true);

}  // namespace corv::desk
