#include "desk/workflow/gui/formPreProcessConfig.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

formPreProcessConfig::formPreProcessConfig(cSettings& settings, QWidget* parent)
    : ModelDialog(parent), model_(settings) {
  setObjectName("formPreProcessConfig");
  setWindowTitle("Pre-Process Configuration");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const char* captions[] = {"Neat Image Location:", "Neat Image Device Noise Profile:", "Neat Image Filter Preset:"};
  const char* names[] = {"txtNeatImageLocation", "txtNeatImageProfileLocation", "txtNeatImageFilterPresetLocation"};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(captions[i], this), i * 2, 0, 1, 2);
    boxes_[i] = new QLineEdit(this);
    boxes_[i]->setObjectName(names[i]);
    boxes_[i]->setMinimumWidth(420);
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName(QString("cmdBrowse_%1").arg(i));
    grid->addWidget(boxes_[i], i * 2 + 1, 0);
    grid->addWidget(browse, i * 2 + 1, 1);
    connect(browse, &QPushButton::clicked, this, [this, i] { throughModel([this, i] { model_.browse(i); }); });
  }
  boxes_[0]->setToolTip("Location of neat image executable program");
  layout->addLayout(grid);
  layout->addLayout(makeDialogButtons(this, "OK", "&Cancel", "cmdAction").row);
  load();
}

void formPreProcessConfig::load() {
  boxes_[0]->setText(QString::fromStdString(model_.programLocation));
  boxes_[1]->setText(QString::fromStdString(model_.profileLocation));
  boxes_[2]->setText(QString::fromStdString(model_.presetLocation));
}

void formPreProcessConfig::save() {
  model_.programLocation = boxes_[0]->text().toStdString();
  model_.profileLocation = boxes_[1]->text().toStdString();
  model_.presetLocation = boxes_[2]->text().toStdString();
}

bool formPreProcessConfig::store() { model_.store(); return true; }

}  // namespace corv::desk
