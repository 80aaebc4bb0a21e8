/*
 * Lists the auto-optimizer presets in a three-column tree and passes the position of the chosen
 * row to chooseAutoOptimizerPreset. The rows are built once, in the constructor, and carry no link
 * to their preset but their position. OK and a double-click take the same path:
 * populateSettingsFromGUI first, then accept. Cancel goes straight to reject and leaves the
 * settings alone.
 */
#include "desk/workflow/gui/frmAutoOptimizePresets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desk/services/cSettings.h"
#include "desk/workflow/autooptimizer.h"

namespace corv::desk {

frmAutoOptimizePresets::frmAutoOptimizePresets(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAutoOptimizePresets"));
  setWindowTitle(QStringLiteral("Auto-optimizer settings"));

  lvAutoOptimizerPresets = new QTreeWidget(this);
  lvAutoOptimizerPresets->setObjectName(QStringLiteral("lvAutoOptimizerPresets"));
  lvAutoOptimizerPresets->setColumnCount(3);
  lvAutoOptimizerPresets->setHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Auto-optimize command"), QStringLiteral("Notes")});
  lvAutoOptimizerPresets->setRootIsDecorated(false);
  lvAutoOptimizerPresets->setSelectionMode(QAbstractItemView::SingleSelection);
  lvAutoOptimizerPresets->setAllColumnsShowFocus(true);
  lvAutoOptimizerPresets->setWordWrap(false);
  // Each new item is appended at the end, so a row's index equals the preset's index in
  // autoOptimizerPresets. populateSettingsFromGUI relies on this; sorting or filtering the tree
  // would make it choose the wrong preset.
  for (const AutoOptimizerPreset& preset : autoOptimizerPresets(settings())) {
    auto* row = new QTreeWidgetItem(lvAutoOptimizerPresets);
    row->setText(0, QString::fromStdString(preset.name));
    row->setText(1, QString::fromStdString(preset.command));
    row->setText(2, QString::fromStdString(preset.notes));
    row->setToolTip(1, QString::fromStdString(preset.command));
  }
  // The setting is written before accept(), so whoever waits for the dialog to finish already
  // finds the new value.
  connect(lvAutoOptimizerPresets, &QTreeWidget::itemDoubleClicked, this, [this] {
    populateSettingsFromGUI();
    accept();
  });

  label = new QLabel(QString::fromStdString(autoOptimizerPresetsHelpText()), this);
  label->setWordWrap(true);

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdActions0"));
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdActions1"));
  for (QPushButton* b : {cmdOK, cmdCancel}) b->setMinimumWidth(90);
  connect(cmdOK, &QPushButton::clicked, this, [this] {
    populateSettingsFromGUI();
    accept();
  });
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdCancel);
  buttons->addWidget(cmdOK);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  layout->addWidget(lvAutoOptimizerPresets, 1);
  layout->addWidget(label);
  layout->addLayout(buttons);
  // Needs the three columns to exist, as the resize modes are set by column number.
  repositionElements();
  resize(1280, 270);
}

void frmAutoOptimizePresets::populateSettingsFromGUI() {
  QTreeWidgetItem* row = lvAutoOptimizerPresets->currentItem();
  // A row can be current, holding only the keyboard focus, without being selected; OK then changes
  // nothing.
  if (!row || !row->isSelected()) return;
  chooseAutoOptimizerPreset(settings(), lvAutoOptimizerPresets->indexOfTopLevelItem(row));
}

void frmAutoOptimizePresets::repositionElements() {
  // Name and notes as wide as their texts; the command takes what is left
  // (its tool tip shows it whole).
  QHeaderView* header = lvAutoOptimizerPresets->header();
  // While the last section stretches, it overrides that section's own resize mode, so Notes would
  // not follow its contents.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

void frmAutoOptimizePresets::resizeEvent(QResizeEvent* event) { QDialog::resizeEvent(event); }

}  // namespace corv::desk
