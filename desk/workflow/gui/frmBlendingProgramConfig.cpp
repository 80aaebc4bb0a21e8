#include "desk/workflow/gui/frmBlendingProgramConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corv::desk {

frmBlendingProgramConfig::frmBlendingProgramConfig(cSettings& settings, const std::string& programFolder,
                                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(settings, programFolder) {
  setObjectName("frmBlendingProgramConfig");
  setWindowTitle("Blending Program Configuration");
  auto* layout = new QVBoxLayout(this);
  const char* frames[] = {"Blending Program: Enblend (requires Enblend 1.0 or later)",
                          "Blending Program: Smartblend (requires Smartblend 1.22 or later)",
                          "Blending Program: Multiblend (requires Multiblend 0.6 or later)"};
  const char* locationCaptions[] = {"Enblend Location:", "Smartblend Location:", "Multiblend Location:"};
  for (int k = 0; k < 3; ++k) {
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
    if (k == 1) {
      auto* row = new QHBoxLayout;
      subRegionLabel_ =
          new QLabel("Perform sub-region blending when blending more than this number of images:", box);
      subRegionLabel_->setObjectName("lblSubRegion");
      args_[3] = new QLineEdit(box);
      args_[3]->setObjectName("txtArgs_3");
      args_[3]->setFixedWidth(70);
      row->addWidget(subRegionLabel_);
      row->addWidget(args_[3]);
      row->addStretch(1);
      g->addLayout(row, 4, 0, 1, 2);
    }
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
  subRegionLabel_->setVisible(model_.subRegionVisible());
  args_[3]->setVisible(model_.subRegionVisible());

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
  connect(ok, &QPushButton::clicked, this, &frmBlendingProgramConfig::accept);
  connect(cancel, &QPushButton::clicked, this, &frmBlendingProgramConfig::reject);
  load();
}

void frmBlendingProgramConfig::load() {
  locations_[0]->setText(QString::fromStdString(model_.enblendLocation));
  locations_[1]->setText(QString::fromStdString(model_.smartblendLocation));
  locations_[2]->setText(QString::fromStdString(model_.multiblendLocation));
  args_[0]->setText(QString::fromStdString(model_.enblendArguments));
  args_[1]->setText(QString::fromStdString(model_.smartblendArguments));
  args_[2]->setText(QString::fromStdString(model_.multiblendArguments));
  args_[3]->setText(QString::fromStdString(model_.subRegionCount));
}

void frmBlendingProgramConfig::save() {
  model_.enblendLocation = locations_[0]->text().toStdString();
  model_.smartblendLocation = locations_[1]->text().toStdString();
  model_.multiblendLocation = locations_[2]->text().toStdString();
  model_.enblendArguments = args_[0]->text().toStdString();
  model_.smartblendArguments = args_[1]->text().toStdString();
  model_.multiblendArguments = args_[2]->text().toStdString();
  model_.subRegionCount = args_[3]->text().toStdString();
}

void frmBlendingProgramConfig::accept() {
  save();
  model_.store();
  QDialog::accept();
}

}  // namespace corv::desk
