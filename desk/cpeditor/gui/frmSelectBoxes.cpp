/*
 * Edits a list of image ticks held in logic_.rows and writes it to the project on OK. The
 * constructor fills the rows from the project, and each button that changes them takes the list's
 * ticks into the logic, changes the rows there and shows them again. Until accept runs, the
 * changes live only in the logic, so closing the dialog any other way drops them.
 */
#include "desk/cpeditor/gui/frmSelectBoxes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desk/cpeditor/cpeditor.h"
#include "desk/cpeditor/gui/checklist.h"
#include "desk/project/cPTObject.h"
#include "desk/services/gui/dialogbuttons.h"

namespace corv::desk {

frmSelectBoxes::frmSelectBoxes(std::shared_ptr<cPTObject> project, QWidget* parent)
    : QDialog(parent), project_(std::move(project)) {
  setObjectName(QStringLiteral("frmSelectBoxes"));
  setWindowTitle(QStringLiteral("Select Images"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lvSelectBoxes"));

  auto button = [this](const QString& caption, const QString& name) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    // Keeps Enter from pressing one of these buttons when it has the focus, so that the key stays
    // with OK.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* all = button(QStringLiteral("All"), QStringLiteral("cmdAll"));
  QPushButton* none = button(QStringLiteral("None"), QStringLiteral("cmdNone"));
  QPushButton* invert = button(QStringLiteral("Invert"), QStringLiteral("cmdInvert"));
  // The comma operator runs the three calls from left to right. takeRows must come first: if the
  // user has just unticked the second image by hand, the logic does not know it yet, and showRows
  // would overwrite that choice with the old state.
  connect(all, &QPushButton::clicked, this, [this] { takeRows(), logic_.all(), showRows(); });
  connect(none, &QPushButton::clicked, this, [this] { takeRows(), logic_.none(), showRows(); });
  connect(invert, &QPushButton::clicked, this, [this] { takeRows(), logic_.invert(), showRows(); });
  for (int i = 0; i < 4; ++i) {
    quadrants_[i] = button(QString::fromLatin1(frmSelectBoxesLogic::kQuadrantCaptions[i]),
                           QStringLiteral("cmdQuadrant_%1").arg(i));
    quadrants_[i]->setToolTip(QString::fromLatin1(frmSelectBoxesLogic::kQuadrantTips[i]));
    // The lambda takes i by value, because the loop variable is gone when the click comes. Shift
    // is read at the click, so one button serves both ways of counting.
    connect(quadrants_[i], &QPushButton::clicked, this, [this, i] {
      takeRows();
      // Shift: images that reach into that half count too.
      logic_.quadrant(*project_, i, isShiftKeyDown());
      showRows();
    });
  }
  const DialogButtons buttons = makeDialogButtons(this, QStringLiteral("OK"), QStringLiteral("Cancel"),
                                                  QStringLiteral("cmdAction"));
  // OK and Cancel stand in a column here, not in the ready-made row, which
  // belongs to no widget and would never be freed.
  delete buttons.row;

  // "All", "None", "Invert" in a column; the halves as a compass beside them.
  auto* column = new QVBoxLayout;
  column->addWidget(all);
  column->addWidget(none);
  column->addWidget(invert);
  auto* compass = new QGridLayout;
  // The top and bottom buttons span both grid columns and are centred over the pair between them.
  // Button 1 stands at the top, 0 on the left, 2 on the right and 3 at the bottom, so the indices
  // do not run in reading order.
  compass->addWidget(quadrants_[1], 0, 0, 1, 2, Qt::AlignHCenter);
  compass->addWidget(quadrants_[0], 1, 0);
  compass->addWidget(quadrants_[2], 1, 1);
  compass->addWidget(quadrants_[3], 2, 0, 1, 2, Qt::AlignHCenter);
  auto* okCancel = new QVBoxLayout;
  // The stretch pushes OK and Cancel down to the lower edge of the foot.
  okCancel->addStretch(1);
  okCancel->addWidget(buttons.ok);
  okCancel->addWidget(buttons.cancel);
  auto* foot = new QHBoxLayout;
  foot->addLayout(column);
  foot->addSpacing(24);
  foot->addLayout(compass);
  foot->addStretch(1);
  foot->addLayout(okCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(foot);
  resize(520, 480);

  // The rows must be filled before the first showRows, which only copies them into the list.
  logic_.populate(*project_);
  showRows();
}

void frmSelectBoxes::showRows() { showCheckRows(list_, logic_.rows); }

void frmSelectBoxes::takeRows() { takeCheckRows(list_, logic_.rows); }

// The last ticks set by hand are still only in the list, so they are taken before the logic writes
// to the project. There is no check that could refuse, so the dialog closes after the update.
void frmSelectBoxes::accept() {
  takeRows();
  logic_.updateProjectFromSettings(*project_);
  QDialog::accept();
}

}  // namespace corv::desk
