#include "desk/mainwindow/gui/SourceImagesPage.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "desk/mainwindow/cMainLayout.h"
#include "desk/mainwindow/gui/guihelpers.h"

namespace corv::desk {

using namespace gui;

SourceImagesPage::SourceImagesPage(QWidget* parent) : StepPage(parent) {
  list_ = new QTreeWidget(this);
  list_->setObjectName("listViewSourceImages");
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAlternatingRowColors(true);
  list_->setUniformRowHeights(true);
  list_->setAcceptDrops(true);
  list_->header()->setStretchLastSection(false);
  QStringList headers;
  for (const char* caption : sourceColumnCaptions()) headers << caption;
  list_->setHeaderLabels(headers);
  const auto& widths = sourceColumnStartWidths();
  for (int c = 0; c < kSourceColumnCount; ++c) list_->setColumnWidth(c, twipsToPixels(widths[c]));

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
    for (int i = 0; i < 11; ++i) {
      auto* label = makeLabel(frameYawPitchRoll_, arrayName("lblYawPitchRoll", i), names[i]);
      auto* box = makeEdit(frameYawPitchRoll_, arrayName("txtYawPitchRoll", i), 0);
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

SourceImagesScreen SourceImagesPage::values() const {
  SourceImagesScreen s;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    SourceListRow row;
    row.key = ss(item->data(0, Qt::UserRole).toString());
    for (int c = 0; c < kSourceColumnCount; ++c) row.columns[static_cast<std::size_t>(c)] = ss(item->text(c));
    row.missing = item->data(0, Qt::UserRole + 1).toBool();
    row.selected = item->isSelected();
    s.rows.push_back(row);
  }
  for (int c = 0; c < kSourceColumnCount; ++c)
    s.columnWidths[static_cast<std::size_t>(c)] = list_->isColumnHidden(c) ? 0 : pixelsToTwips(list_->columnWidth(c));
  for (int i = 0; i < 11; ++i) {
    s.parameterBoxes[static_cast<std::size_t>(i)] = ss(boxes_[static_cast<std::size_t>(i)]->text());
    s.parameterBoxVisible[static_cast<std::size_t>(i)] = !boxes_[static_cast<std::size_t>(i)]->isHidden();
  }
  s.exifLine = ss(exif_->text());
  return s;
}

void SourceImagesPage::setValues(const SourceImagesScreen& s) {
  list_->clear();
  for (int c = 0; c < kSourceColumnCount; ++c) {
    const int w = s.columnWidths[static_cast<std::size_t>(c)];
    list_->setColumnHidden(c, w <= 0);
    if (w > 0) list_->setColumnWidth(c, twipsToPixels(w));
  }
  QList<QTreeWidgetItem*> items;
  for (const auto& row : s.rows) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kSourceColumnCount; ++c) item->setText(c, qs(row.columns[static_cast<std::size_t>(c)]));
    item->setData(0, Qt::UserRole, qs(row.key));
    item->setData(0, Qt::UserRole + 1, row.missing);
    if (row.missing)
      for (int c = 0; c < kSourceColumnCount; ++c) item->setForeground(c, QColor(255, 0, 0));
    items << item;
  }
  list_->addTopLevelItems(items);
  for (int i = 0; i < static_cast<int>(s.rows.size()); ++i)
    if (s.rows[static_cast<std::size_t>(i)].selected) list_->topLevelItem(i)->setSelected(true);
  for (int i = 0; i < 11; ++i) {
    boxes_[static_cast<std::size_t>(i)]->setText(qs(s.parameterBoxes[static_cast<std::size_t>(i)]));
    boxes_[static_cast<std::size_t>(i)]->setVisible(s.parameterBoxVisible[static_cast<std::size_t>(i)]);
    boxLabels_[static_cast<std::size_t>(i)]->setVisible(s.parameterBoxVisible[static_cast<std::size_t>(i)]);
  }
  exif_->setText(qs(s.exifLine));
}

void SourceImagesPage::resizeSourceImagesColumnWidths(bool autoSize) {
  if (list_->topLevelItemCount() == 0 || !autoSize) return;
  const auto& captions = sourceColumnCaptions();
  for (int c = 0; c < kSourceColumnCount; ++c) {
    if (list_->isColumnHidden(c) || list_->columnWidth(c) <= 0) continue;
    const QString caption = captions[static_cast<std::size_t>(c)];
    if (caption == "Stack/Layer ID" || caption == "Photometric") continue;
    list_->resizeColumnToContents(c);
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
  layout.setDesignSize("cmdAutoCreate", addRemove.width, autoCreate.height + pixelsToTwips(10));
  layout.setDesignSize("lblExif", 0, pixelsToTwips(exif_->fontMetrics().height() + 4));
}

void SourceImagesPage::layoutPage(const cMainLayout& layout) {
  for (const char* name : {"listViewSourceImages", "frameAddRemove", "cmdAutoCreate", "lblExif", "frameYawPitchRoll"})
    applyNamed(this, layout, name);
}

void SourceImagesPage::clearForNewProject() {
  list_->clear();
  for (auto* b : boxes_) b->clear();
  exif_->clear();
}

}  // namespace corv::desk
