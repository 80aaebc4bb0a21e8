/*
 * Edits the locations and arguments of three blending programs, plus one sub-region count, through
 * a BlendingProgramModel. The constructor builds a frame per program, ties it to the model and
 * fills the boxes. load() and save() are exact mirrors that copy seven texts, and store() passes
 * the final step on to the model. These three override the hooks of ModelDialog.
 */
#include "desk/workflow/gui/frmBlendingProgramConfig.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

frmBlendingProgramConfig::frmBlendingProgramConfig(cSettings& settings, const std::string& programFolder,
                                                   QWidget* parent)
    : ModelDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), model_(settings, programFolder) {
  setObjectName("frmBlendingProgramConfig");
  setWindowTitle("Blending Program Configuration");
  auto* layout = new QVBoxLayout(this);
  const char* frames[] = {"Blending Program: Enblend (requires Enblend 1.0 or later)",
                          "Blending Program: Smartblend (requires Smartblend 1.22 or later)",
                          "Blending Program: Multiblend (requires Multiblend 0.6 or later)"};
  const char* locationCaptions[] = {"Enblend Location:", "Smartblend Location:", "Multiblend Location:"};
  // k is the index for everything belonging to one program: 0 Enblend, 1 Smartblend, 2 Multiblend.
  // The captions, locations_, args_ and the fields in load() and save() must keep this order.
  for (int k = 0; k < 3; ++k) {
    const ProgramFrame f = addProgramFrame(*this, *layout, frames[k], locationCaptions[k], k);
    locations_[k] = f.location;
    args_[k] = f.arguments;
    // Only the Smartblend frame gets the extra row. Its box takes the fourth place in args_, after
    // the three argument boxes, and the row spans two columns of the frame's grid.
    if (k == 1) {
      auto* row = new QHBoxLayout;
      subRegionLabel_ =
          new QLabel("Perform sub-region blending when blending more than this number of images:", f.frame);
      subRegionLabel_->setObjectName("lblSubRegion");
      args_[3] = new QLineEdit(f.frame);
      args_[3]->setObjectName("txtArgs_3");
      args_[3]->setAccessibleName("The number of images above which sub-region blending is performed");  // as refusals name it
      args_[3]->setFixedWidth(70);
      row->addWidget(subRegionLabel_);
      row->addWidget(args_[3]);
      row->addStretch(1);
      f.grid->addLayout(row, 4, 0, 1, 2);
    }
    bindProgramFrame(f, model_, k);
  }
  // The label and box are hidden rather than left out, so load() and save() can use args_[3]
  // without a null check, and a hidden count still goes from the model to the box and back
  // unchanged.
  subRegionLabel_->setVisible(model_.subRegionVisible());
  args_[3]->setVisible(model_.subRegionVisible());
  layout->addLayout(makeDialogButtons(this, "OK", "Cancel", "cmdAction").row);
  // Comes last because it writes to all seven boxes. Called from this constructor, the virtual
  // load() resolves to this class's version; the base constructor could not reach it.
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

// A field added to the model needs a line both here and in load(); with only one of them, its text
// would either not be shown or not be taken back.
void frmBlendingProgramConfig::save() {
  model_.enblendLocation = locations_[0]->text().toStdString();
  model_.smartblendLocation = locations_[1]->text().toStdString();
  model_.multiblendLocation = locations_[2]->text().toStdString();
  model_.enblendArguments = args_[0]->text().toStdString();
  model_.smartblendArguments = args_[1]->text().toStdString();
  model_.multiblendArguments = args_[2]->text().toStdString();
  model_.subRegionCount = args_[3]->text().toStdString();
}

// The model's result is returned unchanged, so the base class learns whether storing worked.
bool frmBlendingProgramConfig::store() { return model_.store(); }

}  // namespace corv::desk
