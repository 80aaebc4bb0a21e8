/*
 * Shows two pairs of option buttons and moves their state to and from logic_. Each show fills the
 * buttons from logic_ through updateGUI(), and accept() writes the choices back before the dialog
 * ends. An index of -1 stands for a pair with neither button checked, in both directions. The
 * dialog keeps only a reference, so the logic object must outlive it.
 */
#include "desk/cpeditor/gui/frmControlPointSettings.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

namespace {

// Sets a group of two option buttons to the index, or to none (-1).
void choose(QRadioButton* const (&buttons)[2], int index) {
  // An exclusive group refuses to uncheck its checked button, so index -1 could not clear the
  // pair; exclusivity is lifted for the change and then put back. Index 1 unchecks button 0 and
  // checks button 1.
  QButtonGroup* group = buttons[0]->group();
  if (group) group->setExclusive(false);
  for (int i = 0; i < 2; ++i) buttons[i]->setChecked(i == index);
  if (group) group->setExclusive(true);
}

int chosen(QRadioButton* const (&buttons)[2]) {
  for (int i = 0; i < 2; ++i)
    if (buttons[i]->isChecked()) return i;
  // Neither button is checked, as after choose() with -1 when the user picked nothing.
  return -1;
}

}  // namespace

frmControlPointSettings::frmControlPointSettings(frmControlPointSettingsLogic& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("frmControlPointSettings"));
  setWindowTitle(QStringLiteral("Control Point Settings"));
  // Customizing the hints with only the title leaves the title bar without a close button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* intro = new QLabel(QString::fromLatin1(frmControlPointSettingsLogic::kIntro), this);
  intro->setWordWrap(true);

  morphFrame_ = new QGroupBox(QStringLiteral("Morph-to-fit settings"), this);
  morphFrame_->setObjectName(QStringLiteral("frameMorph"));
  auto* morphLayout = new QVBoxLayout(morphFrame_);
  // Each pair has its own group, which choose() reaches through the first button.
  auto* morphGroup = new QButtonGroup(this);
  const char* morphCaptions[2] = {"Morph image to fit selected control point(s)",
                                  "Do not morph image to fit selected control point(s)"};
  for (int i = 0; i < 2; ++i) {
    morph_[i] = new QRadioButton(QString::fromLatin1(morphCaptions[i]), morphFrame_);
    morph_[i]->setObjectName(QStringLiteral("optMorph_%1").arg(i));
    morphGroup->addButton(morph_[i]);
    morphLayout->addWidget(morph_[i]);
  }

  auto* optimizeFrame = new QGroupBox(QStringLiteral("Optimize settings"), this);
  optimizeFrame->setObjectName(QStringLiteral("frameOptimize"));
  auto* optimizeLayout = new QVBoxLayout(optimizeFrame);
  auto* optimizeGroup = new QButtonGroup(this);
  const char* optimizeCaptions[2] = {"Use selected control point(s) when optimizing parameters",
                                     "Do not use selected control point(s) when optimizing parameters"};
  for (int i = 0; i < 2; ++i) {
    optimize_[i] = new QRadioButton(QString::fromLatin1(optimizeCaptions[i]), optimizeFrame);
    optimize_[i]->setObjectName(QStringLiteral("optOptimize_%1").arg(i));
    optimizeGroup->addButton(optimize_[i]);
    optimizeLayout->addWidget(optimize_[i]);
  }

  const DialogButtons buttons = makeDialogButtons(this, QStringLiteral("OK"), QStringLiteral("Cancel"),
                                                  QStringLiteral("cmdControls"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(morphFrame_);
  layout->addWidget(optimizeFrame);
  layout->addLayout(buttons.row);
  setMinimumWidth(440);
}

void frmControlPointSettings::updateGUI() {
  // Comes first because the fields read below are taken from logic_ after its own update.
  logic_.updateGUI();
  morphFrame_->setEnabled(logic_.bShowMorphOptions);
  for (QRadioButton* b : morph_) b->setEnabled(logic_.bShowMorphOptions);
  choose(optimize_, logic_.optOptimize);
  choose(morph_, logic_.optMorph);
}

void frmControlPointSettings::showEvent(QShowEvent* event) {
  updateGUI();
  QDialog::showEvent(event);
}

void frmControlPointSettings::accept() {
  // Both choices are stored before updateFromGUI() runs. Disabled morph buttons are read as well
  // and give back the value updateGUI() set, since the user cannot change them.
  logic_.optOptimize = chosen(optimize_);
  logic_.optMorph = chosen(morph_);
  logic_.updateFromGUI();
  QDialog::accept();
}

}  // namespace corv::desk
