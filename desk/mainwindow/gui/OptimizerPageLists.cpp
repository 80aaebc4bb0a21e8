/*
 * Translates calls that name a list by number and a row counted from 1 into QListWidget calls on
 * the page's check lists. Row lookups go through item, whose null result stands for a bad list or
 * row; the getters then answer false or an empty tag and the setters do nothing. No state is kept
 * here, as the widgets hold it.
 */
#include "desk/mainwindow/gui/OptimizerPageLists.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "desk/mainwindow/gui/OptimizerPage.h"

namespace corv::desk {

// Rows count from 1 while QListWidget counts from 0: row 3 reads index 2, and row 0 becomes -1,
// for which Qt returns null.
QListWidgetItem* OptimizerPageLists::item(int list, int row) const {
  if (list < 0 || list >= optlist::Count) return nullptr;
  return page_.lvOptimizeParams(list)->item(row - 1);
}

int OptimizerPageLists::rowCount(int list) {
  return list < 0 || list >= optlist::Count ? 0 : page_.lvOptimizeParams(list)->count();
}

bool OptimizerPageLists::isChecked(int list, int row) {
  const QListWidgetItem* i = item(list, row);
  return i && (i->flags() & Qt::ItemIsUserCheckable) && i->checkState() == Qt::Checked;
}

void OptimizerPageLists::setChecked(int list, int row, bool checked) {
  QListWidgetItem* i = item(list, row);
  if (!i || !(i->flags() & Qt::ItemIsUserCheckable)) return;
  const QSignalBlocker block(page_.lvOptimizeParams(list));
  i->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool OptimizerPageLists::isSelected(int list, int row) {
  const QListWidgetItem* i = item(list, row);
  return i && i->isSelected();
}

void OptimizerPageLists::setSelected(int list, int row, bool selected) {
  QListWidgetItem* i = item(list, row);
  if (!i) return;
  const QSignalBlocker block(page_.lvOptimizeParams(list));
  i->setSelected(selected);
  // NoUpdate moves the current item without touching the selection set just before.
  if (selected) page_.lvOptimizeParams(list)->setCurrentItem(i, QItemSelectionModel::NoUpdate);
}

std::string OptimizerPageLists::rowTag(int list, int row) {
  const QListWidgetItem* i = item(list, row);
  return i ? i->data(Qt::UserRole + 1).toString().toStdString() : std::string();
}

void OptimizerPageLists::focusList(int list) {
  if (list < 0 || list >= optlist::Count) return;
  QListWidget* l = page_.lvOptimizeParams(list);
  if (l->isVisible()) l->setFocus();
}

}  // namespace corv::desk
