/*
 * Builds one frame per control-point finder from a table and edits a FinderConfiguration through
 * the line edits. Text travels from the settings to model_ to the boxes on opening, and back the
 * same way on OK. Browse and Reset work on the model alone, so their handlers wrap the call in
 * save() and load(). The settings are written only in accept().
 */
#include "desk/workflow/gui/frmAutopanoConfiguration.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/services/cSettings.h"
#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"

namespace corv::desk {

using dialogtext::qs;
using dialogtext::ss;

namespace {

// The finder number picks the two boxes and the Reset action, while the Browse button has a
// numbering of its own. The first frame, for example, has finder 3 and browse button 4, so its
// buttons are cmdReset_3 and cmdBrowse_4.
struct FinderFrame {
  const char* title;
  const char* explanation;
  int finder;        // setting value: the Reset button's number
  int browseButton;  // the Browse button's number
};

// In the order the dialog shows them.
const FinderFrame kFrames[] = {
    {"QRVPicker Configuration",
     "QRVPicker is the control point picker made for Corvanta; it is looked for beside the program.", 3, 4},
    {"Panomatic Configuration", "Panomatic finds control points between images (requires Panomatic 0.94 or later).",
     2, 3},
    {"CPFind Configuration",
     "CPFind, one of Hugin's command-line tools, finds control points between images (Debian package hugin-tools).",
     1, 2},
    {"Autopano Configuration",
     "Autopano finds control points between images (requires Autopano 1.03 or later; it does not work correctly "
     "with Windows 7).",
     0, 0},
};

}  // namespace

frmAutopanoConfiguration::frmAutopanoConfiguration(cSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setObjectName("frmAutopanoConfiguration");
  setWindowTitle("Control Point Helper Program Configuration");
  auto* layout = new QVBoxLayout(this);
  for (const FinderFrame& f : kFrames) {
    auto* frame = new QGroupBox(f.title, this);
    auto* grid = new QGridLayout(frame);
    auto* explanation = new QLabel(f.explanation, frame);
    explanation->setWordWrap(true);
    grid->addWidget(explanation, 0, 0, 1, 3);
    // The box numbers come from the model's own tables, so a line edit lands in boxes_ at the same
    // index as its text in model_.boxes. load() and save() depend on that match.
    const int locationBox = FinderConfiguration::kLocationBox[f.finder];
    const int argumentsBox = FinderConfiguration::kArgumentsBox[f.finder];
    for (int box : {locationBox, argumentsBox}) {
      auto* edit = new QLineEdit(frame);
      edit->setObjectName(QString("txtAutopano_%1").arg(box));
      boxes_[static_cast<std::size_t>(box)] = edit;
    }
    auto* browse = new QPushButton("Browse...", frame);
    browse->setObjectName(QString("cmdBrowse_%1").arg(f.browseButton));
    // Push buttons in a dialog are auto-default; without this, Enter in a line edit could press
    // Browse or Reset instead of OK.
    browse->setAutoDefault(false);
    auto* reset = new QPushButton("Reset", frame);
    reset->setObjectName(QString("cmdReset_%1").arg(f.finder));
    reset->setAutoDefault(false);
    grid->addWidget(new QLabel("Location:", frame), 1, 0);
    grid->addWidget(boxes_[static_cast<std::size_t>(locationBox)], 1, 1);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(new QLabel("Arguments:", frame), 2, 0);
    grid->addWidget(boxes_[static_cast<std::size_t>(argumentsBox)], 2, 1);
    grid->addWidget(reset, 2, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(frame);
    const int browseButton = f.browseButton, finder = f.finder;
    // save() first hands the model everything typed so far; otherwise the load() after the call
    // would put the model's older texts back into all the boxes.
    connect(browse, &QPushButton::clicked, this, [this, browseButton] {
      save();
      model_.browse(browseButton);
      load();
    });
    connect(reset, &QPushButton::clicked, this, [this, finder] {
      save();
      model_.reset(finder);
      load();
    });
  }
  auto* mandatory = new QLabel(qs(FinderConfiguration::mandatoryArgumentsText()), this);
  mandatory->setObjectName("lblMisc_1");
  mandatory->setVisible(false);
  layout->addWidget(mandatory);
  const DialogButtons buttons = makeDialogButtons(this, "OK", "Cancel", "cmdControls");
  layout->addLayout(buttons.row);
  // The model must be filled from the settings before load() copies it into the boxes.
  model_.load(settings_);
  load();
  resize(640, sizeHint().height());
}

// Slots of boxes_ that no frame claimed stay null and are skipped. save() skips them as well, so
// the model's texts at those indexes are kept as they were loaded.
void frmAutopanoConfiguration::load() {
  for (std::size_t i = 0; i < boxes_.size(); ++i)
    if (boxes_[i]) boxes_[i]->setText(qs(model_.boxes[i]));
}

void frmAutopanoConfiguration::save() {
  for (std::size_t i = 0; i < boxes_.size(); ++i)
    if (boxes_[i]) model_.boxes[i] = ss(boxes_[i]->text());
}

void frmAutopanoConfiguration::accept() {
  save();
  model_.save(settings_);
  QDialog::accept();
}

}  // namespace corv::desk
