#include "desk/workflow/gui/frmStackingProgramConfig.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corv::desk {

frmStackingProgramConfig::frmStackingProgramConfig(cSettings& settings, QWidget* parent)
    : QDialog(parent), model_(settings) {
  setObjectName("frmStackingProgramConfig");
  setWindowTitle("Stacking Program Configuration");
  auto* layout = new QVBoxLayout(this);

  auto* meldara = new QGroupBox("Meldara Configuration", this);
  auto* mg = new QGridLayout(meldara);
  mg->addWidget(new QLabel("Meldara, the suite's own fusion program, comes with Corvanta.", meldara), 0, 0);
  presets_ = new QComboBox(meldara);
  presets_->setObjectName("cmbMeldara");
  for (const ArgumentPreset& p : meldaraArgumentPresets()) presets_->addItem(QString::fromStdString(p.caption));
  mg->addWidget(presets_, 1, 0);
  mg->addWidget(new QLabel("Command line arguments:", meldara), 2, 0);
  args_[2] = new QLineEdit(meldara);
  args_[2]->setObjectName("txtArgs_2");
  mg->addWidget(args_[2], 3, 0);
  layout->addWidget(meldara);
  connect(presets_, &QComboBox::activated, this, [this](int index) {
    save();
    model_.choosePreset(index);
    load();
  });

  const char* frames[] = {"Stacking Program: Enfuse (requires Enfuse 3.1 or later)", "Stacking Program: CombineZM"};
  const char* locationCaptions[] = {"Enfuse Location:", "CombineZM Location:"};
  for (int k = 0; k < 2; ++k) {
    auto* box = new QGroupBox(frames[k], this);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(locationCaptions[k], box), 0, 0, 1, 2);
    locations_[k] = new QLineEdit(box);
    locations_[k]->setObjectName(QString("txtLocation_%1").arg(k));
    locations_[k]->setMinimumWidth(420);
    auto* browse = new QPushButton("Browse...", box);
    browse->setObjectName(QString("cmdBrowse_%1").arg(k));
    g->addWidget(locations_[k], 1, 0);
    g->addWidget(browse, 1, 1);
    g->addWidget(new QLabel("Command line arguments:", box), 2, 0, 1, 2);
    args_[k] = new QLineEdit(box);
    args_[k]->setObjectName(QString("txtArgs_%1").arg(k));
    auto* reset = new QPushButton("Reset", box);
    reset->setObjectName(QString("cmdReset_%1").arg(k));
    g->addWidget(args_[k], 3, 0);
    g->addWidget(reset, 3, 1);
    layout->addWidget(box);
    connect(browse, &QPushButton::clicked, this, [this, k] {
      save();
      model_.browse(k);
      load();
    });
    connect(reset, &QPushButton::clicked, this, [this, k] {
      save();
      model_.reset(k);
      load();
    });
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cmdCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &frmStackingProgramConfig::accept);
  connect(cancel, &QPushButton::clicked, this, &frmStackingProgramConfig::reject);
  load();
}

void frmStackingProgramConfig::load() {
  args_[0]->setText(QString::fromStdString(model_.enfuseArguments));
  args_[1]->setText(QString::fromStdString(model_.combinezArguments));
  args_[2]->setText(QString::fromStdString(model_.meldaraArguments));
  locations_[0]->setText(QString::fromStdString(model_.enfuseLocation));
  locations_[1]->setText(QString::fromStdString(model_.combinezLocation));
  presets_->setCurrentIndex(0);
}

void frmStackingProgramConfig::save() {
  model_.enfuseArguments = args_[0]->text().toStdString();
  model_.combinezArguments = args_[1]->text().toStdString();
  model_.meldaraArguments = args_[2]->text().toStdString();
  model_.enfuseLocation = locations_[0]->text().toStdString();
  model_.combinezLocation = locations_[1]->text().toStdString();
}

void frmStackingProgramConfig::accept() {
  save();
  model_.store();
  QDialog::accept();
}

}  // namespace corv::desk
