// A list of check rows (the editor's dialogs' image lists) in a QListWidget.
#pragma once

#include <vector>

#include "desk/cpeditor/cpdialogs.h"

class QListWidget;

namespace corv::desk {

// Fills the list with the rows, each with its check box.
void showCheckRows(QListWidget* list, const std::vector<DialogCheckRow>& rows);
// The list's check marks back into the rows.
void takeCheckRows(const QListWidget* list, std::vector<DialogCheckRow>& rows);

}  // namespace corv::desk
