/*
 * Builds the source-image tab and moves data between its widgets and a cSourceList. show writes
 * rows, column widths, selection, parameter boxes and the EXIF text from the state; readInto takes
 * back the selection, the current row and the box texts. Since show overwrites those three,
 * readInto has to run first if the user's changes are to survive. Rows are matched by position, so
 * view and state must list the images in the same order. registerDesignSizes reports sizes to the
 * layout, and layoutPage applies the places the layout holds.
 */
#include "desk/mainwindow/gui/SourceImagesPage.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "desk/mainwindow/cMainLayout.h"
#include "desk/mainwindow/gui/guihelpers.h"

namespace corv::desk {

using namespace gui;

namespace {
// The widths (twips) the main form gives the columns at start-up.
const std::array<int, 25> kStartWidths = {450, 3500, 1100, 1100, 1100, 1100, 1100, 1100, 1100, 1100, 1100, 800, 800,
                                          800, 800,  800,  800,  800,  800,  800,  800,  800,  1200, 800,  800};
// Has to equal the length of kStartWidths and appliedWidths_, 25 each: the loops below index both
// up to kColumns - 1 without a range check.
constexpr int kColumns = 25;
}  // namespace

SourceImagesPage::SourceImagesPage(QWidget* parent) : StepPage(parent) {
  list_ = new QTreeWidget(this);
  list_->setObjectName("listViewSourceImages");
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAlternatingRowColors(true);
  list_->setUniformRowHeights(true);
  list_->setAcceptDrops(true);
  // With stretching off, the last column keeps its own width, so the widths set here and in show
  // hold for it too.
  list_->header()->setStretchLastSection(false);
  QStringList headers;
  for (const char* caption : sourceListHeaders()) headers << caption;
  list_->setHeaderLabels(headers);
  // These start widths are not noted in appliedWidths_, so the first width that show gets for a
  // column is applied even when it equals the start width.
  for (int c = 0; c < kColumns; ++c) list_->setColumnWidth(c, twipsToPixels(kStartWidths[static_cast<std::size_t>(c)]));

  frameAddRemove_ = makeFrame(this, "frameAddRemove", "");
  {
    auto* v = new QVBoxLayout(frameAddRemove_);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(4);
    const char* captions[7] = {"&Add...", "&Remove", "&Up", "&Down", "&Preview", "&Control Point", "Se&lect All"};
    const char* tips[7] = {"Add images to the project",
                           "Remove the selected images from the project",
                           "Move the selected images up",
                           "Move the selected images down",
                           "Show the selected image",
                           "Show the selected images on the Control Points screen",
                           "Select every image"};
    for (int i = 0; i < 7; ++i) {
      addRemove_[static_cast<std::size_t>(i)] = makeButton(frameAddRemove_, arrayName("cmdAddRemove", i), captions[i], tips[i]);
      v->addWidget(addRemove_[static_cast<std::size_t>(i)]);
      // Gaps after indexes 1, 3 and 5 pair Add with Remove, Up with Down and Preview with Control
      // Point, leaving Select All by itself.
      if (i == 1 || i == 3 || i == 5) v->addSpacing(6);
    }
    v->addSpacing(10);
    autopanoSelected_ = makeButton(frameAddRemove_, "cmdAutopanoSelected", "Generate Controlpoints",
                                   "Find control points between the selected images (Shift: in batches)");
    v->addWidget(autopanoSelected_);
  }
  autoCreate_ = makeButton(this, "cmdAutoCreate", "Auto-Create",
                           "Find control points, optimize, size and create the panorama in one go");
  setButtonColor(autoCreate_, stepButtonColor());

  frameYawPitchRoll_ = makeFrame(this, "frameYawPitchRoll", "Modify Image Parameters");
  {
    auto* g = new QGridLayout(frameYawPitchRoll_);
    g->setContentsMargins(8, 6, 8, 8);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(2);
    const char* names[11] = {"Yaw", "Pitch", "Roll", "a", "b", "c", "FOV", "d", "e", "g", "t"};
    // The index is shared by names, boxes_, boxLabels_ and the state's paramBoxes, so 6 means the
    // field of view in each of them; reordering the names alone would put captions over the wrong
    // values.
    for (int i = 0; i < 11; ++i) {
      auto* label = makeLabel(frameYawPitchRoll_, arrayName("lblYawPitchRoll", i), names[i]);
      auto* box = makeEdit(frameYawPitchRoll_, arrayName("txtYawPitchRoll", i), 0);
      if (i == 6) box->setAccessibleName("Horizontal field of view");
      // Eleven boxes and the buttons fit a 1024 pixel window.
      box->setFixedWidth(box->fontMetrics().horizontalAdvance("-000.000") + 10);
      boxLabels_[static_cast<std::size_t>(i)] = label;
      boxes_[static_cast<std::size_t>(i)] = box;
      g->addWidget(label, 0, i);
      g->addWidget(box, 1, i);
    }
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    const char* captions[3] = {"Update &Selected", "Rese&t Selected", "R&eset All"};
    for (int i = 0; i < 3; ++i) {
      update_[static_cast<std::size_t>(i)] = makeButton(frameYawPitchRoll_, arrayName("cmdYawPitchRollUpdate", i), captions[i]);
      buttons->addWidget(update_[static_cast<std::size_t>(i)]);
    }
    // Columns 0 to 10 hold the boxes, column 11 stays empty as a gap of at least 12 pixels, and
    // the buttons span rows 0 to 2 of column 12.
    g->setColumnMinimumWidth(11, 12);
    g->addLayout(buttons, 0, 12, 3, 1);
    // The boxes stay under their labels; the buttons may be taller.
    g->setRowStretch(2, 1);
  }
  exif_ = makeLabel(this, "lblExif", "");
  exif_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  popup_ = new QMenu("Source Images", this);
  popup_->setObjectName("popupSourceImages");

  // Behaviour that the source-list handlers bring.
  for (auto* b : addRemove_) b->setEnabled(false);
  autoCreate_->setEnabled(false);
  autopanoSelected_->setEnabled(false);
  for (auto* b : update_) b->setEnabled(false);
}

void SourceImagesPage::readInto(cSourceList& list) const {
  // View and state may differ in length. The smaller count keeps both lookups in range, and
  // surplus rows of the state keep their old selected flag.
  const int n = std::min(list_->topLevelItemCount(), list.rowCount());
  for (int i = 0; i < n; ++i) list.rows[static_cast<std::size_t>(i)].selected = list_->topLevelItem(i)->isSelected();
  QTreeWidgetItem* current = list_->currentItem();
  // currentRow counts from 1: the third item, index 2, is stored as 3, and 0 means no current row.
  list.currentRow = current ? list_->indexOfTopLevelItem(current) + 1 : 0;
  for (int i = 0; i < 11; ++i) list.paramBoxes[static_cast<std::size_t>(i)] = ss(boxes_[static_cast<std::size_t>(i)]->text());
}

void SourceImagesPage::show(const cSourceList& list) {
  // A width is applied when the refresh sets a new one; showing the state
  // again keeps the width the columns were fitted to (or the user dragged).
  for (int c = 0; c < kColumns; ++c) {
    const int w = list.columnWidths[static_cast<std::size_t>(c)];
    int& applied = appliedWidths_[static_cast<std::size_t>(c)];
    // An unset width leaves the column alone. If the state says 1100 and the user then drags the
    // column wider, another show with 1100 is skipped; a 0 hides the column, and a later 1100
    // brings it back at that width.
    if (w == kWidthUnset || w == applied) continue;
    applied = w;
    list_->setColumnHidden(c, w <= 0);
    if (w > 0) list_->setColumnWidth(c, twipsToPixels(w));
  }
  // Rebuilt only when the rows changed, so the view keeps its scroll place.
  bool same = list_->topLevelItemCount() == list.rowCount();
  // Stops at the first difference. Starting only from equal counts also keeps topLevelItem(i) from
  // being null here.
  for (int i = 0; same && i < list.rowCount(); ++i) {
    const SourceListRow& row = list.rows[static_cast<std::size_t>(i)];
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    // The key is compared as well as the text, so an image replaced by another with identical cell
    // texts still causes a rebuild.
    same = item->data(0, Qt::UserRole).toString() == qs(row.key) && item->text(0) == qs(row.text);
    for (int c = 1; same && c < kColumns; ++c) same = item->text(c) == qs(row.cell(c));
  }
  if (!same) {
    // Clearing and refilling would otherwise make the list emit selection and current-item signals
    // for changes the user did not make.
    const QSignalBlocker block(list_);
    list_->clear();
    QList<QTreeWidgetItem*> items;
    for (const SourceListRow& row : list.rows) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, qs(row.text));
      for (int c = 1; c < kColumns; ++c) item->setText(c, qs(row.cell(c)));
      item->setData(0, Qt::UserRole, qs(row.key));
      if (row.foreColor != kRowColorBlack) {
        // The colour is packed with red in the lowest byte: 0x0000FF gives red 255 with no green
        // or blue, and 0xFF0000 gives pure blue.
        const QColor color(row.foreColor & 0xFF, (row.foreColor >> 8) & 0xFF, (row.foreColor >> 16) & 0xFF);
        for (int c = 0; c < kColumns; ++c) item->setForeground(c, color);
      }
      items << item;
    }
    list_->addTopLevelItems(items);
  }
  {
    // Needed even when the rows were kept, since the state may carry a new selection for them. The
    // item count equals rowCount by now, so the lookups by index are valid.
    const QSignalBlocker block(list_);
    for (int i = 0; i < list.rowCount(); ++i)
      list_->topLevelItem(i)->setSelected(list.rows[static_cast<std::size_t>(i)].selected);
    if (list.currentRow >= 1 && list.currentRow <= list.rowCount())
      list_->setCurrentItem(list_->topLevelItem(list.currentRow - 1), 0, QItemSelectionModel::NoUpdate);
  }
  bool boxesChanged = false;
  for (int i = 0; i < 11; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const bool visible = list.paramBoxVisible[k];
    // isHidden reports the widget's own flag, not whether it is on screen, so the comparison also
    // works while the page itself is not shown. It must come before setVisible, after which old
    // and new would agree.
    boxesChanged = boxesChanged || boxes_[k]->isHidden() == visible;
    boxes_[k]->setText(qs(list.paramBoxes[k]));
    boxes_[k]->setVisible(visible);
    boxLabels_[k]->setVisible(visible);
  }
  exif_->setText(qs(list.exifLabel));
  // The frame of the boxes takes the width of the boxes it now shows.
  if (boxesChanged) emit designSizesChanged();
}

// The fitted widths are not written to appliedWidths_, so a later show whose state widths are
// unchanged keeps them.
void SourceImagesPage::resizeSourceImagesColumnWidths(bool autoSize) {
  if (list_->topLevelItemCount() == 0 || !autoSize) return;
  const auto& captions = sourceListHeaders();
  for (int c = 0; c < kColumns; ++c) {
    if (list_->isColumnHidden(c) || list_->columnWidth(c) <= 0) continue;
    const QString caption = captions[static_cast<std::size_t>(c)];
    if (caption == "Stack/Layer ID" || caption == "Photometric") continue;
    list_->resizeColumnToContents(c);
    // Short values would fit into a very narrow column, so these three get a floor of 750 twips; a
    // wider fitted width stays.
    if (caption.compare("Width", Qt::CaseInsensitive) == 0 || caption.compare("Height", Qt::CaseInsensitive) == 0 ||
        caption.compare("Size", Qt::CaseInsensitive) == 0)
      list_->setColumnWidth(c, std::max(list_->columnWidth(c), twipsToPixels(750)));
  }
}

void SourceImagesPage::registerDesignSizes(cMainLayout& layout) const {
  auto add = [&](const QWidget* w) {
    const TwipSize s = twipSizeHint(w);
    layout.setDesignSize(w->objectName().toStdString(), s.width, s.height);
  };
  add(frameAddRemove_);
  add(frameYawPitchRoll_);
  const TwipSize addRemove = twipSizeHint(frameAddRemove_);
  const TwipSize autoCreate = twipSizeHint(autoCreate_);
  // The button is registered as wide as the Add/Remove frame instead of at its own hint, and 10
  // pixels taller than its hint.
  layout.setDesignSize("cmdAutoCreate", addRemove.width, autoCreate.height + pixelsToTwips(10));
  // The width is registered as 0 and the height comes from the font alone, so the length of the
  // EXIF text has no influence on the layout.
  layout.setDesignSize("lblExif", 0, pixelsToTwips(exif_->fontMetrics().height() + 4));
}

void SourceImagesPage::layoutPage(const cMainLayout& layout) {
  for (const char* name : {"listViewSourceImages", "frameAddRemove", "cmdAutoCreate", "lblExif", "frameYawPitchRoll"})
    applyNamed(this, layout, name);
}

// appliedWidths_ is kept, so the column widths carry over until the state brings a different one.
void SourceImagesPage::clearForNewProject() {
  list_->clear();
  for (auto* b : boxes_) b->clear();
  exif_->clear();
}

}  // namespace corv::desk
