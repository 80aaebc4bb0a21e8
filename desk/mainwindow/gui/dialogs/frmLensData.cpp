/*
 * Shows the rows held by frmLensDataLogic in a tree list and turns buttons, menu entries and
 * double clicks into numbered actions. All of these go through pressButton, which calls the logic
 * and then afterAction, which either closes the window or redraws everything. Selection flows from
 * list to logic on a user's change and from logic to list in render; rendering_ keeps the second
 * from triggering the first.
 */
#include "desk/mainwindow/gui/dialogs/frmLensData.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;

frmLensData::frmLensData(IEditorDialogs& editor, std::function<void()> onApplied, const std::string& presetsFile,
                         QWidget* parent)
    : QDialog(parent), logic_(editor, std::move(onApplied)) {
  setObjectName("frmLensData");
  setWindowTitle("Lens Presets");
  setModal(false);

  auto* help = new QLabel(
      "Double-click on a row to apply lens parameters to current project.  Right click for more options.", this);
  help->setObjectName("lblHelp");
  help->setWordWrap(true);

  list_ = new QTreeWidget(this);
  list_->setObjectName("lvLensSettings");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->header()->setStretchLastSection(false);
  QStringList headers;
  for (const char* h : lensPresetHeaders()) headers << h;
  list_->setHeaderLabels(headers);
  // Watches the viewport, not the list itself, because its width also changes when a scroll bar
  // appears or goes.
  list_->viewport()->installEventFilter(this);

  description_ = new QLabel(this);
  description_->setObjectName("lblDescription");
  description_->setWordWrap(true);
  description_->setFrameShape(QFrame::StyledPanel);
  description_->setMinimumHeight(description_->fontMetrics().height() * 2 + 8);

  // The index is at once the pressButton case, the object name's suffix and the slot in buttons_,
  // so it must stay within 0 to 6. No button has index 5, so that slot stays null.
  auto makeButton = [this](int index, const char* text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString("cmdLensSettings_%1").arg(index));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, index] { pressButton(index); });
    buttons_[static_cast<std::size_t>(index)] = b;
    return b;
  };
  auto* presetFrame = new QGroupBox("Preset Controls", this);
  auto* presetRow = new QHBoxLayout(presetFrame);
  presetRow->addWidget(makeButton(6, "Add New..."));
  presetRow->addWidget(makeButton(3, "Edit Selected..."));
  presetRow->addWidget(makeButton(2, "Delete Selected"));
  presetRow->addWidget(makeButton(4, "Use Selected"));
  auto* closeFrame = new QGroupBox(this);
  auto* closeRow = new QHBoxLayout(closeFrame);
  closeRow->addWidget(makeButton(1, "Cancel"));
  closeRow->addWidget(makeButton(0, "Save"));

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(presetFrame);
  bottom->addStretch(1);
  bottom->addWidget(closeFrame);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(help);
  layout->addWidget(list_, 1);
  layout->addWidget(description_);
  layout->addLayout(bottom);

  popup_ = new QMenu(this);
  popup_->setObjectName("mnuLensPresets");
  connect(popup_->addAction("Edit..."), &QAction::triggered, this, [this] { pressButton(3); });
  connect(popup_->addAction("Delete"), &QAction::triggered, this, [this] { pressButton(2); });
  connect(popup_->addAction("Use selected values"), &QAction::triggered, this, [this] { pressButton(4); });

  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // render clears and refills the list, which changes the current item. Without this test those
    // signals would overwrite the logic's selection halfway through.
    if (rendering_) return;
    // Rows are 1-based in the logic: the top item becomes 1, and 0 means that nothing is selected.
    logic_.selectRow(item ? list_->indexOfTopLevelItem(item) + 1 : 0);
    description_->setText(qs(logic_.descriptionLabel));
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { pressButton(4); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // Makes the row under the mouse current, so the menu acts on the row that was clicked. A click
    // on empty space keeps the former selection.
    if (QTreeWidgetItem* item = list_->itemAt(at)) list_->setCurrentItem(item);
    popup_->popup(list_->viewport()->mapToGlobal(at));
  });

  // The file name has to be set before load() reads it; an empty argument keeps the name the
  // database already has.
  if (!presetsFile.empty()) logic_.database.databaseName = presetsFile;
  logic_.load();
  render();
  resize(860, 420);
}

// Rebuilds the whole list from the logic. The items are new each time, so no pointer to an item
// may be kept across a call.
void frmLensData::render() {
  rendering_ = true;
  list_->clear();
  for (const auto& row : logic_.rows) {
    QStringList cells;
    for (const auto& c : row.cells) cells << qs(c);
    auto* item = new QTreeWidgetItem(cells);
    item->setToolTip(presetcol::Name, qs(row.preset.description));
    item->setToolTip(presetcol::Type, cells[presetcol::Type]);
    // Right-aligns the columns from FOV to Mult, except Type, which lies in that range.
    for (int c = presetcol::FOV; c <= presetcol::Mult; ++c)
      if (c != presetcol::Type) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    list_->addTopLevelItem(item);
  }
  // Turns the 1-based row back into an item index: selectedRow 3 selects item 2. With 0 no row is
  // made current.
  if (logic_.selectedRow > 0) list_->setCurrentItem(list_->topLevelItem(logic_.selectedRow - 1));
  description_->setText(qs(logic_.descriptionLabel));
  rendering_ = false;
  fitColumns();
}

// The logic divides the given width among the columns. A width of 0 means that the column is
// hidden, and it is shown again once it gets a width.
void frmLensData::fitColumns() {
  const auto widths = frmLensDataLogic::columnWidths(list_->viewport()->width());
  for (int c = 0; c < presetcol::Count; ++c) {
    list_->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    list_->setColumnHidden(c, widths[static_cast<std::size_t>(c)] == 0);
  }
}

bool frmLensData::eventFilter(QObject* watched, QEvent* event) {
  // The columns share the list's width whenever it changes.
  if (watched == list_->viewport() && event->type() == QEvent::Resize) fitColumns();
  return QDialog::eventFilter(watched, event);
}

void frmLensData::pressButton(int index) {
  switch (index) {
    case 0: logic_.save(); break;
    case 1: logic_.cancel(); break;
    case 2: logic_.deleteSelectedData(); break;
    case 3: logic_.editSelectedData(); break;
    case 4: logic_.loadLensData(); break;
    case 6: logic_.addNewLensData(); break;
    // An unknown index, 5 included, does nothing and skips the redraw.
    default: return;
  }
  afterAction();
}

// Runs after each action, since any of them may have changed the rows, the selection or the closed
// flag.
void frmLensData::afterAction() {
  if (logic_.closed) {
    // Hiding must come first: for a visible dialog the base closeEvent calls reject(), which would
    // run logic_.cancel() straight after a Save. close() still follows, so closeEvent and a
    // delete-on-close attribute take effect.
    hide();
    close();
    return;
  }
  render();
}

// Esc ends like the Cancel button. Closing from the title bar also arrives here, through the base
// closeEvent.
void frmLensData::reject() {
  logic_.cancel();
  QDialog::reject();
}

// Sets the flag for closings that did not start in the logic, such as the title bar's, so that the
// logic's state matches the window.
void frmLensData::closeEvent(QCloseEvent* event) {
  logic_.closed = true;
  QDialog::closeEvent(event);
}

}  // namespace corv::desk
