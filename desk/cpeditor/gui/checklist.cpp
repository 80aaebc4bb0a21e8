/*
 * Copies check rows into list items and later reads the check marks back by position, so the items
 * must stay in the order of the rows between the two calls.
 */
#include "desk/cpeditor/gui/checklist.h"

#include <QListWidget>

namespace corv::desk {

void showCheckRows(QListWidget* list, const std::vector<DialogCheckRow>& rows) {
  list->clear();
  for (const DialogCheckRow& row : rows) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.text), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, QString::fromStdString(row.key));
  }
}

void takeCheckRows(const QListWidget* list, std::vector<DialogCheckRow>& rows) {
  // Rows beyond the end of the shorter side keep their marks; a partly checked item counts as
  // unchecked.
  for (int i = 0; i < list->count() && i < static_cast<int>(rows.size()); ++i)
    rows[static_cast<std::size_t>(i)].checked = list->item(i)->checkState() == Qt::Checked;
}

}  // namespace corv::desk
