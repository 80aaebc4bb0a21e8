#include "desk/workflow/gui/formBatch.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "desk/services/gui/dialogtext.h"
#include "desk/services/gui/screenfit.h"
#include "desk/workflow/gui/frmProcessing.h"
#include "desk/workflow/processingrun.h"

namespace corv::desk {

using dialogtext::qs;

namespace {

// The status column shows its whole text, wrapped over as many lines as it
// needs: a reason why an entry did not run is read to its end (the paths
// in the other columns keep their file names in sight by eliding at the left).
// A line breaks between words, or inside a path longer than the column; the
// row's height and the painted text come from the same layout, so no line is
// cut off or elided.
class WrappedStatusDelegate : public QStyledItemDelegate {
 public:
  explicit WrappedStatusDelegate(QTreeWidget* list) : QStyledItemDelegate(list), list_(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QSize hint = QStyledItemDelegate::sizeHint(item, index);
    QTextLayout layout;
    const int height = layOut(layout, item, textWidth(item, list_->columnWidth(index.column())));
    return {hint.width(), std::max(hint.height(), height + 2 * kVerticalMargin)};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    item.text = text;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    QTextLayout layout;
    const int height = layOut(layout, item, textWidth(item, area.width() + 2 * horizontalMargin(item)));
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    painter->save();
    painter->setPen(item.palette.color(
        group, item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const int top = area.top() + std::max(0, (area.height() - height) / 2);
    layout.draw(painter, QPointF(area.left() + horizontalMargin(item), top));
    painter->restore();
  }

 private:
  static constexpr int kVerticalMargin = 2;

  static int horizontalMargin(const QStyleOptionViewItem& item) {
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
  }
  static int textWidth(const QStyleOptionViewItem& item, int cellWidth) {
    return std::max(1, cellWidth - 2 * horizontalMargin(item));
  }
  // Lays the item's text out in lines of width; gives the height they take.
  static int layOut(QTextLayout& layout, const QStyleOptionViewItem& item, int width) {
    layout.setText(item.text);
    layout.setFont(item.font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, height));
      height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
  }

  QTreeWidget* list_;
};

}  // namespace

formBatch::formBatch(QWidget* parent) : QDialog(parent) {
  setObjectName("formBatch");
  setWindowTitle("Batch Process");
  setModal(false);

  list_ = new QTreeWidget(this);
  list_->setObjectName("lvBatch");
  list_->setHeaderLabels({"Project File", "Output Name", "Status"});
  list_->setRootIsDecorated(false);
  // Rows grow with a status that needs several lines.
  list_->setUniformRowHeights(false);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setStretchLastSection(false);
  list_->setTextElideMode(Qt::ElideLeft);  // the file names at the ends of the paths stay visible
  list_->setItemDelegateForColumn(2, new WrappedStatusDelegate(list_));
  list_->viewport()->setAcceptDrops(true);
  list_->viewport()->installEventFilter(this);

  auto button = [this](QWidget* owner, const QString& name, const char* text, const char* tip) {
    auto* b = new QPushButton(text, owner);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (tip) b->setToolTip(tip);
    return b;
  };
  auto action = [&](QWidget* owner, int index, const char* text, const char* tip) {
    QPushButton* b = button(owner, QString("cmdAction_%1").arg(index), text, tip);
    connect(b, &QPushButton::clicked, this, [this, index] { pressButton(index); });
    return b;
  };

  auto* upDown = new QGroupBox(this);
  auto* upDownColumn = new QVBoxLayout(upDown);
  for (int i = 0; i < 2; ++i) {
    QPushButton* b = button(upDown, QString("cmdUpDown_%1").arg(i), i == 0 ? "Up" : "Down", nullptr);
    connect(b, &QPushButton::clicked, this, [this, i] { pressUpDown(i); });
    upDownColumn->addWidget(b);
  }
  upDownColumn->addStretch(1);

  shutdown_ = new QCheckBox("Shutdown computer when batch-processing finished", this);
  shutdown_->setObjectName("chkBatchShutdown");
  shutdown_->setToolTip(
      "Attemps to shut down the computer when batch processing has finished.  May not work on all computers.");
  connect(shutdown_, &QCheckBox::toggled, this, [this](bool on) { queue_.shutdownWhenFinished = on; });

  status_ = new QLabel(this);
  status_->setObjectName("labelStatus");
  status_->setWordWrap(true);
  status_->setFrameShape(QFrame::StyledPanel);
  status_->setMinimumHeight(status_->fontMetrics().height() * 2 + 8);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* controls = new QGroupBox("Project Controls", this);
  auto* controlRow = new QHBoxLayout(controls);
  controlRow->addWidget(action(controls, 10, "Add Project", "Select and add a project to batch list"));
  controlRow->addWidget(action(controls, 11, "Add Current", "Add currently loaded project to batch list"));
  controlRow->addWidget(action(controls, 20, "Remove", "Remove selected project from list"));
  controlRow->addWidget(action(controls, 30, "Reset", "Reset status of selected project"));
  run_ = action(controls, 40, "Run", "Start processing checked projects");
  controlRow->addWidget(run_);
  auto* closing = new QGroupBox(this);
  auto* closingRow = new QHBoxLayout(closing);
  closingRow->addWidget(action(closing, 50, "Cancel", nullptr));
  closingRow->addWidget(action(closing, 60, "OK", nullptr));

  auto* top = new QHBoxLayout;
  top->addWidget(list_, 1);
  top->addWidget(upDown, 0, Qt::AlignTop);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(controls);
  bottom->addStretch(1);
  bottom->addWidget(closing);
  processing_ = new ProcessingView(this);
  processing_->setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(shutdown_);
  layout->addWidget(status_);
  layout->addWidget(processing_, 2);
  layout->addLayout(bottom);

  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (rendering_) return;
    queue_.selectedRow = item ? list_->indexOfTopLevelItem(item) + 1 : 0;
  });
  connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (rendering_ || column != 0) return;
    const int row = list_->indexOfTopLevelItem(item);
    if (row >= 0 && row < static_cast<int>(queue_.rows.size()))
      queue_.rows[static_cast<std::size_t>(row)].checked = item->checkState(0) == Qt::Checked;
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    queue_.openTag(list_->indexOfTopLevelItem(item) + 1);
  });

  queue_.changed = [this] { render(); };
  queue_.open();
  render();
  resize(820, 420);
}

void formBatch::showRun(std::shared_ptr<ProcessingRun> run) {
  if (!processing_->isVisible()) {
    processing_->setVisible(true);
    resize(width(), std::max(height(), 720));
    // Grown, it still ends above the screen's foot: OK and Cancel stay in reach.
    keepWithinScreen(this);
  }
  processing_->setRun(std::move(run));
}

void formBatch::dropEndedRun() {
  if (processing_->hasRun() && processing_->run().ended()) processing_->setVisible(false);
}

void formBatch::render() {
  rendering_ = true;
  list_->clear();
  for (const BatchQueueRow& row : queue_.rows) {
    auto* item = new QTreeWidgetItem({qs(row.projectPath), qs(row.outputName), qs(row.status)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
    for (int c = 0; c < 3; ++c) item->setToolTip(c, item->text(c));
    list_->addTopLevelItem(item);
  }
  if (queue_.selectedRow > 0 && queue_.selectedRow <= list_->topLevelItemCount())
    list_->setCurrentItem(list_->topLevelItem(queue_.selectedRow - 1));
  status_->setText(qs(queue_.statusLine));
  shutdown_->setChecked(queue_.shutdownWhenFinished);
  // The run's launcher and the shutdown window come from the workflow; without
  // them the two controls cannot work and stay disabled.
  shutdown_->setEnabled(static_cast<bool>(queue_.startShutdownCountdown));
  run_->setEnabled(queue_.canRun());
  if (queue_.focusWanted) {
    list_->setFocus();
    queue_.focusWanted = false;
  }
  rendering_ = false;
}

void formBatch::pressButton(int index) {
  switch (index) {
    case 10: queue_.addProjectsFromDialog(); break;
    case 11: queue_.addCurrentProject(); break;
    case 20: queue_.removeSelected(); break;
    case 30:
      queue_.resetSelected();
      dropEndedRun();
      break;
    case 40:
      dropEndedRun();
      queue_.runBatch();  // renders itself while it runs
      break;
    case 50:
      // The run (if one waits for a batch file) ends after this entry; the
      // window only hides, so the run still has it when it returns.
      queue_.cancel();
      hide();
      return;
    case 60:
      queue_.store();
      hide();
      return;
    default: return;
  }
  render();
}

void formBatch::pressUpDown(int index) {
  queue_.moveSelected(index == 0);
  render();
}

bool formBatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> files;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
      drop->acceptProposedAction();
      queue_.dropFiles(files);
      render();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void formBatch::fitColumns() {
  // The status gets a fixed share, the two paths split the rest.
  const int width = list_->viewport()->width();
  const int status = std::max(160, width * 2 / 5);
  const int each = std::max(80, (width - status) / 2);
  list_->setColumnWidth(0, each);
  list_->setColumnWidth(1, each);
  list_->setColumnWidth(2, std::max(80, width - 2 * each));
  // The wrapped statuses take the height their new width gives them.
  list_->doItemsLayout();
}

void formBatch::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  fitColumns();
}

void formBatch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shown again: the queue as it was last stored (a run keeps its own rows).
  if (!queue_.running()) {
    queue_.open();
    render();
  }
  fitColumns();
}

}  // namespace corv::desk
