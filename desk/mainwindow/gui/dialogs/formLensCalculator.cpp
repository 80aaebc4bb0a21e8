/*
 * Puts seven line edits over the txtEntry strings of the logic object: 0 to 3 are inputs, 4 to 6
 * are results. A Compute click copies the inputs into the logic, runs the calculation and, if it
 * succeeds, writes all the strings back. The index of a box is its index in txtEntry, so the two
 * arrays must keep the same order.
 */
#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;
using dialogtext::ss;

formLensCalculator::formLensCalculator(QWidget* parent) : QDialog(parent) {
  setObjectName("formLensCalculator");
  setWindowTitle("Lens Calculator");
  setModal(false);

  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString("txtEntry_%1").arg(i));
    if (i == 1) e->setAccessibleName("Horizontal field of view");
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(90);
    // Result boxes cannot be edited and are skipped by Tab, but a click still focuses them so that
    // the value can be selected and copied.
    if (i >= 4) {
      e->setReadOnly(true);
      e->setFocusPolicy(Qt::ClickFocus);
    }
    entries_[i] = e;
  }
  auto computeButton = [this](int which) {
    auto* b = new QPushButton("Compute", this);
    b->setObjectName(QString("cmdCompute_%1").arg(which));
    // Otherwise Enter in a box could press a Compute button that belongs to the other group.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, which] { computeClicked(which); });
    return b;
  };

  auto* fovFrame = new QGroupBox("Calculate Field Of View", this);
  auto* fovForm = new QFormLayout(fovFrame);
  fovForm->addRow("Focal length (35 mm equiv., mm):", entries_[0]);
  fovForm->addRow("", computeButton(0));
  fovForm->addRow("Horizontal FOV (degrees):", entries_[4]);
  fovForm->addRow("Vertical FOV (degrees):", entries_[5]);

  auto* focalFrame = new QGroupBox("Calculate Focal Length", this);
  auto* focalForm = new QFormLayout(focalFrame);
  focalForm->addRow("Horizontal FOV (degrees):", entries_[1]);
  focalForm->addRow("", computeButton(1));
  focalForm->addRow("Focal length (35 mm equiv., mm):", entries_[6]);

  auto* sizeFrame = new QGroupBox("Image Dimensions", this);
  auto* sizeForm = new QFormLayout(sizeFrame);
  sizeForm->addRow("Width:", entries_[2]);
  sizeForm->addRow("Height:", entries_[3]);

  for (QFormLayout* form : {fovForm, focalForm, sizeForm}) form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  auto* top = new QHBoxLayout;
  top->addWidget(fovFrame);
  top->addWidget(focalFrame);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(sizeFrame);
  layout->addStretch(1);
  render();
}

// Overwrites all seven boxes, so typed text that has not been copied into the logic is lost.
void formLensCalculator::render() {
  for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i]->setText(qs(logic_.txtEntry[i]));
}

void formLensCalculator::showForImage(const cFileData* image, const cPTObject* project) {
  logic_.showForImage(image, project);
  render();
}

// For which = 1 the horizontal field of view is read from box 1 and the focal length appears in
// box 6. Results are not read back, since the logic owns them.
void formLensCalculator::computeClicked(int which) {
  for (std::size_t i = 0; i < 4; ++i) logic_.txtEntry[i] = ss(entries_[i]->text());
  // When compute returns false nothing is redrawn: the boxes keep what was typed and the earlier
  // results.
  if (logic_.compute(which)) render();
}

}  // namespace corv::desk
