/*
 * Builds the window and keeps it in step with logic_, which holds the rows, the statistics and the
 * sort state. Header clicks, menu choices and buttons other than Close call logic_ and then
 * showRows(), which rebuilds the whole list from it. An item's position in the list is its
 * position in logic_.rows, and that is how selections and double-clicks are passed on. Staying on
 * top is a window flag that is taken off around the settings dialog and on closing.
 */
#include "desk/cpeditor/gui/frmControlPointInfo.h"

#include <QCloseEvent>
#include <algorithm>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desk/cpeditor/gui/frmControlPointSettings.h"
#include "desk/services/twips.h"

namespace corv::desk {

namespace {

constexpr int kMargin = 4;  // 60 twips

}  // namespace

frmControlPointInfo::frmControlPointInfo(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("formControlPointInfo"));
  setWindowTitle(QStringLiteral("Control Point Information"));
  setAttribute(Qt::WA_ShowWithoutActivating, false);

  statistics_ = new QLabel(this);
  statistics_->setObjectName(QStringLiteral("lblStatistics"));
  QFont bold = statistics_->font();
  bold.setBold(true);
  statistics_->setFont(bold);

  // Sorting by the widget itself stays off: logic_ orders the rows, and a reordering here would
  // break the match between item positions and logic_.rows.
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("lvControlPoints"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  QStringList headers;
  const auto& columns = controlPointInfoColumns();
  for (const InfoColumn& c : columns) headers << QString::fromLatin1(c.header);
  list_->setHeaderLabels(headers);
  for (int i = 0; i < kInfoColumnCount; ++i)
    list_->setColumnWidth(i, twipsToPixels(columns[static_cast<std::size_t>(i)].widthTwips));
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(true);
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Qt counts header sections from 0, logic_ counts columns from 1: a click on the first header
    // arrives as 0 and is passed as 1.
    logic_.columnClicked(column + 1);
    showRows();
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { logic_.doubleClickRow(list_->indexOfTopLevelItem(item)); });
  connect(list_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // A right-click on the empty area below the rows opens no menu.
    if (list_->itemAt(p)) popupMenu(list_->viewport()->mapToGlobal(p));
  });

  auto* instruction = new QLabel(QString::fromLatin1(cControlPointInfo::kInstruction), this);
  instruction->setObjectName(QStringLiteral("lblInstruction"));
  instruction->setWordWrap(true);

  auto* actions = new QGroupBox(QStringLiteral("Actions"), this);
  actions->setObjectName(QStringLiteral("frameActions"));
  auto* actionRow = new QHBoxLayout(actions);
  thinCount_ = new QComboBox(actions);
  thinCount_->setObjectName(QStringLiteral("cmbThinCount"));
  thinCount_->setEditable(true);
  thinCount_->setToolTip(QStringLiteral("Control points kept per image pair when thinning"));
  // The position of a caption is the index that buttonClicked() switches on and that button()
  // takes, so reordering the captions means changing both the switch and the layout below.
  const char* captions[6] = {"Close", "Thin by Distance", "Delete All", "Refresh", "Thin by Location",
                             "Thin by Stack ID"};
  for (int i = 0; i < 6; ++i) {
    // Close (0) and Refresh (3) belong to the window and stand at the right of the bottom row; the
    // other four sit inside the Actions frame.
    auto* b = new QPushButton(QString::fromLatin1(captions[i]), i == 0 || i == 3 ? static_cast<QWidget*>(this) : actions);
    b->setObjectName(QStringLiteral("cmdControl_%1").arg(i));
    b->setAutoDefault(false);
    buttons_[static_cast<std::size_t>(i)] = b;
    connect(b, &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
  }
  buttons_[3]->setToolTip(QStringLiteral("Refresh list to reflect any changes made in Corvanta's main window"));
  actionRow->addWidget(new QLabel(QStringLiteral("Keep:"), actions));
  actionRow->addWidget(thinCount_);
  // The order shown differs from the index order: Thin by Distance, Thin by Location, Thin by
  // Stack ID, Delete All.
  for (int i : {1, 4, 5, 2}) actionRow->addWidget(buttons_[static_cast<std::size_t>(i)]);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(actions);
  bottom->addStretch(1);
  bottom->addWidget(buttons_[3], 0, Qt::AlignBottom);
  bottom->addWidget(buttons_[0], 0, Qt::AlignBottom);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin * 2, kMargin * 2, kMargin * 2, kMargin * 2);
  layout->setSpacing(kMargin * 2);
  layout->addWidget(statistics_);
  layout->addWidget(list_, 1);
  layout->addWidget(instruction);
  layout->addLayout(bottom);

  logic_.showSettingsDialog = [this](frmControlPointSettingsLogic& settings) {
    // The modal dialog comes above this window while it is open.
    alwaysOnTop(false);
    if (runSettingsDialog) {
      runSettingsDialog(settings);
    } else {
      frmControlPointSettings dialog(settings, this);
      dialog.exec();
    }
    // If the window is no longer visible after the dialog, the flag stays off.
    if (isVisible()) alwaysOnTop(true);
  };

  // Loading: the count box from the setting, and on top.
  logic_.load();
  // The entries and the selection are read only after logic_.load() has run.
  for (const std::string& e : logic_.thinCountEntries) thinCount_->addItem(QString::fromStdString(e));
  thinCount_->setCurrentIndex(logic_.thinCountSelection);
  alwaysOnTop(true);
  resize(twipsToPixels(16200), twipsToPixels(7200));
}

frmControlPointInfo::~frmControlPointInfo() = default;

void frmControlPointInfo::fill(int sortColumn, int order) {
  // Sorting follows the refill, and the list is rebuilt once, after both steps.
  logic_.showControlPointInfo();
  logic_.sortListViewByColumnIndex(sortColumn, order);
  showRows();
}

void frmControlPointInfo::sortListViewByColumnIndex(int index, int order) {
  logic_.sortListViewByColumnIndex(index, order);
  showRows();
}

void frmControlPointInfo::showRows() {
  statistics_->setText(QString::fromStdString(logic_.statistics));
  // Deletes the old items, and with them the selection and any QTreeWidgetItem pointer held from
  // before.
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const ControlPointInfoRow& row : logic_.rows) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kInfoColumnCount; ++c) {
      item->setText(c, QString::fromStdString(row.cells[static_cast<std::size_t>(c)]));
      // Columns 0 to 5 and column 8 are right-aligned.
      if (c <= 5 || c == 8) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    item->setData(0, Qt::UserRole, QString::fromStdString(row.key));
    items << item;
  }
  list_->addTopLevelItems(items);
  // The columns' own widths, or wider where the font needs it for a header or a text.
  const auto& columns = controlPointInfoColumns();
  for (int c = 0; c < kInfoColumnCount; ++c) {
    // The content width is measured first and then used as a lower limit: a column set to 60
    // pixels whose content needs 70 becomes 78, while one that needs 40 stays at 60. Widths the
    // user dragged are replaced on each refill.
    list_->resizeColumnToContents(c);
    list_->setColumnWidth(c, std::max(twipsToPixels(columns[static_cast<std::size_t>(c)].widthTwips),
                                      list_->columnWidth(c) + 8));
  }
  // A sortColumn of 0 leaves the indicator as it was; column 3 with order 1 marks section 2 as
  // descending.
  if (logic_.sortColumn > 0)
    list_->header()->setSortIndicator(logic_.sortColumn - 1, logic_.sortOrder == 1 ? Qt::DescendingOrder
                                                                                   : Qt::AscendingOrder);
}

std::vector<int> frmControlPointInfo::selectedRows() const {
  std::vector<int> rows;
  // Walking the list by index gives the positions in ascending order, whatever order the user
  // selected them in.
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

void frmControlPointInfo::popupMenu(const QPoint& at) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("mnuControls"));
  QAction* remove = menu.addAction(QStringLiteral("Delete"));
  remove->setObjectName(QStringLiteral("mnuControl_0"));
  QAction* morph = menu.addAction(QStringLiteral("Modify morph-to-fit settings..."));
  morph->setObjectName(QStringLiteral("mnuControl_1"));
  QAction* optimize = menu.addAction(QStringLiteral("Modify optimize settings..."));
  optimize->setObjectName(QStringLiteral("mnuControl_2"));
  QAction* chosen = runMenu ? runMenu(menu, at) : menu.exec(at);
  // A menu dismissed without a choice changes nothing and keeps the selection.
  if (!chosen) return;
  if (chosen == remove) {
    logic_.deleteRows(selectedRows());
  } else {
    // Both settings entries lead to the same call, so the morph and the optimize choice share one
    // dialog.
    logic_.modifySelectedControlPointSettings(selectedRows());
  }
  showRows();
}

void frmControlPointInfo::buttonClicked(int index) {
  // The count box is editable, so its text is handed over before each action rather than when an
  // entry is picked.
  logic_.thinCountText = thinCount_->currentText().toStdString();
  switch (index) {
    case 0:
      // The window closes only if logic_.close() returns true; either way the list is not rebuilt.
      if (logic_.close()) close();
      return;
    case 1: logic_.thinByDistance(); break;
    case 2: logic_.deleteAll(); break;
    case 3: logic_.refresh(); break;
    case 4: logic_.thinByLocation(); break;
    case 5: logic_.thinByStackID(); break;
    default: return;
  }
  showRows();
}

void frmControlPointInfo::alwaysOnTop(bool onTop) {
  // Does nothing when the flag already has the wanted value, except before the native window
  // exists, when the flag is set regardless.
  if (testAttribute(Qt::WA_WState_Created) && windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  // Changing a window flag hides a top-level widget, so visibility and geometry are noted first
  // and restored afterwards. While closing_ is set the window counts as hidden and is not shown
  // again.
  const bool visible = isVisible() && !closing_;
  const QRect placed = geometry();
  // Showing the window again must not take the focus from the window the user is working in; the
  // attribute is reset at the end so that later shows activate normally.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) {
    setGeometry(placed);
    show();
  }
  setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void frmControlPointInfo::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void frmControlPointInfo::closeEvent(QCloseEvent* event) {
  // Without closing_, alwaysOnTop() would find the window still visible and show it again in the
  // middle of closing.
  closing_ = true;
  alwaysOnTop(false);
  closing_ = false;
  QWidget::closeEvent(event);
}

}  // namespace corv::desk
