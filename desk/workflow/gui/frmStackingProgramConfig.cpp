/*
 * Edits the arguments and locations of three stacking programs held in model_. load copies the
 * model into the fields, save copies the fields back, and store passes on to the model's own
 * store. One index ties the fields together: 0 is Enfuse, 1 is CombineZM, and 2, used by args_
 * alone, is Meldara, whose frame has presets in place of a location.
 */
#include "desk/workflow/gui/frmStackingProgramConfig.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

frmStackingProgramConfig::frmStackingProgramConfig(cSettings& settings, QWidget* parent)
    : ModelDialog(parent), model_(settings) {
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
  // The activated signal comes only from a choice by the user, so the setCurrentIndex call in load
  // does not apply a preset.
  connect(presets_, &QComboBox::activated, this,
          [this](int index) { throughModel([this, index] { model_.choosePreset(index); }); });

  // Both arrays must keep the order that load and save assume: Enfuse first, CombineZM second.
  const char* frames[] = {"Stacking Program: Enfuse (requires Enfuse 3.1 or later)", "Stacking Program: CombineZM"};
  const char* locationCaptions[] = {"Enfuse Location:", "CombineZM Location:"};
  for (int k = 0; k < 2; ++k) {
    const ProgramFrame f = addProgramFrame(*this, *layout, frames[k], locationCaptions[k], k);
    locations_[k] = f.location;
    args_[k] = f.arguments;
    bindProgramFrame(f, model_, k);
  }
  layout->addLayout(makeDialogButtons(this, "OK", "Cancel", "cmdAction").row);
  // Comes last because load writes through args_, locations_ and presets_, which are null until
  // the frames above exist.
  load();
}

void frmStackingProgramConfig::load() {
  args_[0]->setText(QString::fromStdString(model_.enfuseArguments));
  args_[1]->setText(QString::fromStdString(model_.combinezArguments));
  args_[2]->setText(QString::fromStdString(model_.meldaraArguments));
  locations_[0]->setText(QString::fromStdString(model_.enfuseLocation));
  locations_[1]->setText(QString::fromStdString(model_.combinezLocation));
  // The list goes back to its first entry on every load; save keeps the argument text, not the
  // selected preset.
  presets_->setCurrentIndex(0);
}

void frmStackingProgramConfig::save() {
  model_.enfuseArguments = args_[0]->text().toStdString();
  model_.combinezArguments = args_[1]->text().toStdString();
  model_.meldaraArguments = args_[2]->text().toStdString();
  model_.enfuseLocation = locations_[0]->text().toStdString();
  model_.combinezLocation = locations_[1]->text().toStdString();
}

bool frmStackingProgramConfig::store() { model_.store(); return true; }

}  // namespace corv::desk
