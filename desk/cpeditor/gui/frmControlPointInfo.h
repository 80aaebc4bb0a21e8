// "Control Point Information": the non-modal window that lists every control
// point of the project with the statistics above, kept on top of the main
// window. It shows the rows of cControlPointInfo in their order and forwards
// its buttons, header clicks, double-clicks and pop-up menu there.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "desk/cpeditor/cpinfo.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace corv::desk {

class frmControlPointInfo : public QWidget {
  Q_OBJECT
 public:
  explicit frmControlPointInfo(QWidget* parent = nullptr);
  ~frmControlPointInfo() override;

  cControlPointInfo& logic() { return logic_; }
  // Refills the list and the statistics, sorted by a column (1-based; order 1
  // descending), and shows the rows once.
  void fill(int sortColumn, int order);
  void sortListViewByColumnIndex(int index, int order);
  void alwaysOnTop(bool onTop);

  QTreeWidget* list() const { return list_; }
  QLabel* statistics() const { return statistics_; }
  QComboBox* thinCount() const { return thinCount_; }
  QPushButton* button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
  // The rows selected, top first (positions in logic().rows).
  std::vector<int> selectedRows() const;
  // The pop-up menu over the rows ("Delete", "Modify morph-to-fit
  // settings...", "Modify optimize settings...") at a screen position.
  void popupMenu(const QPoint& at);
  // Runs a menu and gives the chosen entry (tests choose without a person).
  std::function<QAction*(QMenu& menu, const QPoint& at)> runMenu;
  // Shows the settings dialog for the logic (tests answer it themselves).
  std::function<void(frmControlPointSettingsLogic&)> runSettingsDialog;

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void showRows();
  void buttonClicked(int index);

  cControlPointInfo logic_;
  QLabel* statistics_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QComboBox* thinCount_ = nullptr;
  std::array<QPushButton*, 6> buttons_{};
  bool closing_ = false;
};

}  // namespace corv::desk
