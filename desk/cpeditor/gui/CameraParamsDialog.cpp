/*
 * Builds, lays out and runs the modal dialog through which the user ticks camera parameters and
 * edits their values. Widget handlers never touch the project: they change model_, the local copy,
 * and updateScreenFromModel() then redraws the lists and value boxes from it. The filling_ flag
 * tells redrawing from user input, as both raise the same list signals. The constructor has to
 * build the widgets before it loads and draws the model, and accept() is where the copy goes back
 * into the project. Geometry is computed by hand in repositionElements(), without a QLayout.
 */
#include "desk/cpeditor/gui/CameraParamsDialog.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "desk/cpeditor/cpeditor.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

namespace {

// The dialog's margins: 80 and 160 twips.
constexpr int kM1 = 5;
// At 15 twips per pixel 160 twips are 10.67 pixels, rounded up, so kM2 is not simply twice kM1.
constexpr int kM2 = 11;

// An empty project is created and stored in app() when there is none, so loading in the
// constructor and writing in accept() have an object to work on.
std::shared_ptr<cPTObject> theProject() {
  if (!app().project) app().project = std::make_shared<cPTObject>();
  return app().project;
}

// The index k used here also numbers paramLabels_ and boxes_; the lists and reset buttons of the
// same parameter sit at k + 1, because their slot 0 belongs to the simple frame.
const auto& kParamNames = cCameraParamsModel::kParameterNames;

}  // namespace

// The order matters: build() creates the lists that updateScreenFromModel() dereferences, load()
// supplies the rows it draws, and setFormSize() comes after the default resize so that a stored
// placement can override it.
CameraParamsDialog::CameraParamsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmCameraParams"));
  setWindowTitle(QStringLiteral("Camera Position Parameter Configuration"));
  build();
  model_.load(*theProject());
  updateScreenFromModel();
  applyRollVisibility();
  resize(860, 560);
  setFormSize();
}

void CameraParamsDialog::build() {
  instruction_ = new QLabel(this);
  instruction_->setWordWrap(true);
  instruction_->setText(QStringLiteral(
      "Use this screen to select the camera position parameters to optimize and/or adjust parameter values.  If the "
      "camera was rotated around the entrance pupil (\"nodal point\") while shooting, these parameters should be set "
      "to zero and not optimized."));

  simpleFrame_ = new QGroupBox(QStringLiteral("Simple Configuration"), this);
  simpleLabel_ = new QLabel(QStringLiteral("Check/uncheck all image parameters"), simpleFrame_);
  advancedFrame_ = new QGroupBox(QStringLiteral("Advanced Configuration"), this);
  valueFrame_ = new QGroupBox(QStringLiteral("Modify Parameter Values"), this);

  // List 0 is the simple list; lists 1 to 6 stand in the advanced frame, one for each parameter.
  for (int i = 0; i < cCameraParamsModel::kListCount; ++i) {
    auto* list = new QListWidget(i == 0 ? static_cast<QWidget*>(simpleFrame_) : advancedFrame_);
    list->setObjectName(QStringLiteral("lvOptimizeCameraParams_%1").arg(i));
    // Rows can be selected only in list 0, since its selection decides which images the value
    // boxes describe.
    list->setSelectionMode(i == 0 ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
    lists_[static_cast<std::size_t>(i)] = list;
    connect(list, &QListWidget::itemChanged, this, [this, i, list](QListWidgetItem* item) {
      // Setting an item's text or check state from code also emits itemChanged. Without this test
      // a redraw would be taken for a click and start another redraw.
      if (filling_) return;
      // The signal comes after the box has toggled, so checkState() is already the new state.
      model_.listMouseUp(i, list->row(item), item->checkState() == Qt::Checked);
      updateScreenFromModel();
    });
  }
  // Copies the selection into the model's rows, lets the model work out the box texts again and
  // shows them. The lists are not redrawn, so the selection the user is making stays untouched.
  connect(lists_[0], &QListWidget::itemSelectionChanged, this, [this] {
    if (filling_) return;
    // Bounded by both counts, so neither a list item nor a model row is read past its end.
    for (int r = 0; r < lists_[0]->count() && r < static_cast<int>(model_.rows.size()); ++r)
      model_.rows[static_cast<std::size_t>(r)].selected = lists_[0]->item(r)->isSelected();
    model_.updateParameterValueBoxes();
    refreshValueBoxes();
  });

  // Buttons 0 and 1 serve the simple list. From 2 on they come in pairs, even for all and odd for
  // none: parameter k has 2 + 2k and 3 + 2k, so 6 and 7 belong to parameter 2.
  for (int b = 0; b < 14; ++b) {
    const bool simple = b < 2;
    QString caption = simple ? (b == 0 ? QStringLiteral("Check All") : QStringLiteral("Check None"))
                             : (b % 2 == 0 ? QStringLiteral("All") : QStringLiteral("None"));
    auto* button = new QPushButton(caption, simple ? static_cast<QWidget*>(simpleFrame_) : advancedFrame_);
    button->setObjectName(QStringLiteral("cmdParameterUtilities_%1").arg(b));
    utilities_[static_cast<std::size_t>(b)] = button;
    connect(button, &QPushButton::clicked, this, [this, b] {
      model_.parameterUtility(b);
      updateScreenFromModel();
    });
  }
  // Reset button 0 belongs to the simple frame and button k + 1 to parameter k; the model receives
  // this same number.
  for (int r = 0; r < 7; ++r) {
    auto* button = new QPushButton(QStringLiteral("Reset Values"), r == 0 ? static_cast<QWidget*>(simpleFrame_) : advancedFrame_);
    button->setObjectName(QStringLiteral("cmdResetValues_%1").arg(r));
    resets_[static_cast<std::size_t>(r)] = button;
    connect(button, &QPushButton::clicked, this, [this, r] {
      model_.resetCameraValues(r);
      updateScreenFromModel();
    });
  }
  for (int k = 0; k < 6; ++k) {
    auto* label = new QLabel(QString::fromLatin1(kParamNames[k]), advancedFrame_);
    label->setObjectName(QStringLiteral("lblParam_%1").arg(k));
    paramLabels_[static_cast<std::size_t>(k)] = label;
    auto* box = new QLineEdit(valueFrame_);
    box->setObjectName(QStringLiteral("txtParamValue_%1").arg(k));
    // Three boxes share a label: each is named by its parameter.
    box->setAccessibleName(QString::fromLatin1(kParamNames[k]));
    boxes_[static_cast<std::size_t>(k)] = box;
  }
  for (int k = 0; k < 2; ++k) {
    // Label 0 gets its text from applyRollVisibility(), because the wording depends on whether
    // roll is offered; label 1 is fixed.
    auto* label = new QLabel(valueFrame_);
    label->setObjectName(QStringLiteral("lblParamNames_%1").arg(k));
    valueLabels_[static_cast<std::size_t>(k)] = label;
  }
  valueLabels_[1]->setText(QStringLiteral("Camera X,Y,Z:"));
  update_ = new QPushButton(QStringLiteral("Update"), valueFrame_);
  update_->setObjectName(QStringLiteral("cmdSetParameterValues"));
  connect(update_, &QPushButton::clicked, this, [this] {
    // The typed texts go to the model unparsed; it decides whether they are acceptable.
    for (int k = 0; k < 6; ++k) model_.valueBoxes[static_cast<std::size_t>(k)] = boxes_[static_cast<std::size_t>(k)]->text().toStdString();
    // A refused box keeps what was typed.
    if (model_.updateLocalModelFromParameterValueBoxes()) updateScreenFromModel();
  });

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("cmdAction_0"));
  // Enter pressed in a value box therefore triggers OK, not Update.
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cmdAction_1"));
  connect(ok_, &QPushButton::clicked, this, &CameraParamsDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &CameraParamsDialog::reject);
}

// The rotation label changes its text along with the roll widgets, so the layout is computed again
// afterwards.
void CameraParamsDialog::setCameraRollEnabled(bool enabled) {
  model_.cameraRollEnabled = enabled;
  applyRollVisibility();
  repositionElements();
}

// Parameter 2 is roll, which gives the indices used here: label and box 2, buttons 2 + 2 * 2 = 6
// and 7, and reset 2 + 1 = 3. Its grid cell is kept while hidden, so the other parameters do not
// move.
void CameraParamsDialog::applyRollVisibility() {
  const bool roll = model_.cameraRollEnabled;
  paramLabels_[2]->setVisible(roll);
  lists_[cCameraParamsModel::kRollList]->setVisible(roll);
  utilities_[6]->setVisible(roll);
  utilities_[7]->setVisible(roll);
  resets_[3]->setVisible(roll);
  boxes_[2]->setVisible(roll);
  valueLabels_[0]->setText(QString::fromStdString(model_.rotationLabel()));
}

// Items are matched to model rows by position: item r in each list shows model_.rows[r]. The first
// call creates the items and later calls reuse them, which keeps the scroll position and the
// current item.
void CameraParamsDialog::updateScreenFromModel() {
  filling_ = true;
  for (int i = 0; i < cCameraParamsModel::kListCount; ++i) {
    QListWidget* list = lists_[static_cast<std::size_t>(i)];
    for (int r = 0; r < static_cast<int>(model_.rows.size()); ++r) {
      // item() returns null past the end of the list, which is how a row without an item is
      // noticed.
      QListWidgetItem* item = list->item(r);
      if (!item) {
        // Passing the list as parent appends the item, so it lands at row r because rows are
        // visited in ascending order.
        item = new QListWidgetItem(list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | (i == 0 ? Qt::ItemIsSelectable : Qt::NoItemFlags));
        item->setData(Qt::UserRole, QString::fromStdString(model_.rows[static_cast<std::size_t>(r)].key));
      }
      item->setText(QString::fromStdString(model_.rowText(i, r)));
      item->setCheckState(model_.rows[static_cast<std::size_t>(r)].checked[static_cast<std::size_t>(i)] ? Qt::Checked
                                                                                                      : Qt::Unchecked);
      // Selecting here emits itemSelectionChanged; filling_ stops that handler from copying a half
      // restored selection back into the model.
      if (i == 0) item->setSelected(model_.rows[static_cast<std::size_t>(r)].selected);
    }
  }
  filling_ = false;
  refreshValueBoxes();
}

// Overwrites whatever is typed in the boxes, so the Update handler comes here only after the model
// has accepted the input.
void CameraParamsDialog::refreshValueBoxes() {
  valueFrame_->setTitle(QString::fromStdString(model_.valueFrameCaption));
  for (int k = 0; k < 6; ++k) boxes_[static_cast<std::size_t>(k)]->setText(QString::fromStdString(model_.valueBoxes[static_cast<std::size_t>(k)]));
}

// Stored placement is in twips, so the screen's available size is converted before
// cameraDialogPlacement() compares the two. At 15 twips per pixel, 1920 pixels become 28800.
void CameraParamsDialog::setFormSize() {
  const cSettings& s = settings();
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // The fixed size stands in when Qt reports no screen at all.
  const QSize available = screen ? screen->availableGeometry().size() : QSize(1920, 1080);
  const double t = kTwipsPerPixel;
  const DialogPlacement p = cameraDialogPlacement(s.cameraParamsWidth, s.cameraParamsHeight, s.cameraParamsLeft,
                                                  s.cameraParamsTop, static_cast<std::int32_t>(available.width() * t),
                                                  static_cast<std::int32_t>(available.height() * t));
  // The stored size and position are not applied in this case; the size set in the constructor
  // remains the one to restore to.
  if (p.maximized) {
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  if (p.resize) resize(twipsToPixels(p.width), twipsToPixels(p.height));
  if (p.move) move(twipsToPixels(p.left), twipsToPixels(p.top));
}

void CameraParamsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  repositionElements();
}

void CameraParamsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  repositionElements();
}

// Works from the bottom right corner inwards: OK and Cancel first, then the instruction text, the
// simple frame, the value frame, and last the advanced frame, which takes what is left. Each step
// reads geometry set by an earlier one, so the steps cannot be swapped.
void CameraParamsDialog::repositionElements() {
  applyRollVisibility();
  const int W = width(), H = height();
  const QSize button = ok_->sizeHint().expandedTo(QSize(80, 0));
  ok_->setGeometry(W - kM2 - button.width(), H - kM2 - button.height(), button.width(), button.height());
  cancel_->setGeometry(ok_->x() - kM1 - button.width(), ok_->y(), button.width(), button.height());
  const int instructionWidth = std::max(10, W - kM2);
  // The label wraps its text, so its height follows from its width: a dialog 860 wide gives the
  // label 844.
  instruction_->setGeometry(kM1, kM1, instructionWidth - kM1, instruction_->heightForWidth(instructionWidth - kM1));

  // Simple frame: left column down to OK.
  const int framesTop = instruction_->geometry().bottom() + 1 + kM1;
  // The frames end one margin above the OK button.
  const int framesBottom = ok_->y() - kM1;
  // A quarter of the width within 220 to 360, more than a quarter if the caption needs it. With a
  // short caption 860 gives 215, raised to 220, and 2000 gives 500, cut to 360.
  const int simpleWidth = std::clamp(std::max(W / 4, simpleLabel_->sizeHint().width() + 2 * kM2), 220, 360);
  simpleFrame_->setGeometry(kM2, framesTop, simpleWidth, std::max(40, framesBottom - framesTop));
  {
    const int fw = simpleFrame_->width(), fh = simpleFrame_->height();
    const int top = simpleFrame_->contentsRect().top();
    const int innerW = fw - kM2;
    simpleLabel_->setGeometry(kM1, top, innerW - kM1, simpleLabel_->sizeHint().height());
    // Placed from the bottom up: reset button, the two check buttons above it, and the list in the
    // space that remains under the caption.
    const int bh = resets_[0]->sizeHint().height();
    resets_[0]->setGeometry(kM1, fh - kM2 - bh, innerW - kM1, bh);
    const int half = (innerW - kM1) / 2;
    utilities_[0]->setGeometry(kM1, resets_[0]->y() - bh, half, bh);
    // Takes the remainder of the halving, so an odd width of 205 is split into 102 and 103 without
    // a gap.
    utilities_[1]->setGeometry(kM1 + half, resets_[0]->y() - bh, innerW - kM1 - half, bh);
    const int listTop = simpleLabel_->geometry().bottom() + 1 + kM1;
    lists_[0]->setGeometry(kM1, listTop, innerW - kM1, std::max(10, utilities_[0]->y() - kM1 - listTop));
  }

  // Value frame: bottom right, above OK.
  const int valueLeft = simpleFrame_->geometry().right() + 1 + kM2;
  const int valueRight = ok_->geometry().right() + 1;
  const int boxHeight = boxes_[0]->sizeHint().height();
  // Room for the title, two rows of boxes and four small margins.
  const int valueHeight = valueFrame_->contentsRect().top() + 2 * boxHeight + 3 * kM1 + kM1;
  valueFrame_->setGeometry(valueLeft, framesBottom - valueHeight, std::max(40, valueRight - valueLeft), valueHeight);
  {
    const int fw = valueFrame_->width();
    const int top = valueFrame_->contentsRect().top() + kM1;
    int labelsRight = 0;
    for (int k = 0; k < 2; ++k) {
      QLabel* l = valueLabels_[static_cast<std::size_t>(k)];
      const QSize hint = l->sizeHint();
      l->setGeometry(kM1, top + k * (boxHeight + kM1), hint.width(), boxHeight);
      // Measured on a fixed text and not on the label's own, so the boxes start at the same x with
      // and without roll.
      labelsRight = std::max(labelsRight, kM1 + QFontMetrics(l->font()).horizontalAdvance(QStringLiteral("Camera Yaw,Pitch,Roll:")));
    }
    const QSize updateSize = update_->sizeHint().expandedTo(QSize(80, 0));
    update_->setGeometry(fw - kM1 - updateSize.width(), top, updateSize.width(), updateSize.height());
    const int w = update_->x() - labelsRight - kM2;
    for (int j = 0; j < 6; ++j) {
      // Boxes 0 to 2 form the rotation row and 3 to 5 the X, Y, Z row.
      const int column = j % 3, row = j / 3;
      // With w = 300 the columns start 100 apart and each box is (300 - 11) / 3 = 96 wide, which
      // leaves a gap of 4.
      boxes_[static_cast<std::size_t>(j)]->setGeometry(labelsRight + kM1 + w * column / 3, top + row * (boxHeight + kM1),
                                                       std::max(20, (w - kM2) / 3), boxHeight);
    }
  }

  // Advanced frame: above the value frame, a grid of three columns and two rows.
  advancedFrame_->setGeometry(valueLeft, framesTop, valueFrame_->width(),
                              std::max(40, valueFrame_->y() - kM1 - framesTop));
  {
    const int FW = advancedFrame_->width();
    // The title's height is taken off first, so the two rows share only the space below it.
    const int FH = advancedFrame_->height() - advancedFrame_->contentsRect().top();
    const int top0 = advancedFrame_->contentsRect().top();
    for (int k = 0; k < 6; ++k) {
      const int r = k / 3, c = k % 3;
      QLabel* label = paramLabels_[static_cast<std::size_t>(k)];
      const int lh = label->sizeHint().height();
      // With FW = 600 a cell is 189 wide and the columns start at 5, 205 and 405, so 11 pixels
      // separate neighbours.
      const int cellWidth = std::max(30, (FW - 32) / 3);
      const int lx = kM1 + c * FW / 3;
      const int ly = top0 + kM1 + r * FH / 2;
      label->setGeometry(lx, ly, cellWidth, lh);
      QPushButton* reset = resets_[static_cast<std::size_t>(k + 1)];
      const int bh = reset->sizeHint().height();
      const int cellBottom = top0 + (r + 1) * FH / 2;
      reset->setGeometry(lx, cellBottom - kM2 - bh, cellWidth, bh);
      const int half = cellWidth / 2;
      utilities_[static_cast<std::size_t>(2 + 2 * k)]->setGeometry(lx, reset->y() - bh, half, bh);
      utilities_[static_cast<std::size_t>(3 + 2 * k)]->setGeometry(lx + half, reset->y() - bh, cellWidth - half, bh);
      const int listTop = ly + lh + kM1;
      // The list fills the cell between the label and the two buttons, but keeps 10 pixels when
      // the dialog is very low.
      lists_[static_cast<std::size_t>(k + 1)]->setGeometry(lx, listTop, cellWidth,
                                                           std::max(10, reset->y() - bh - kM1 - listTop));
    }
  }
}

// Writes the local copy into the project and stores the placement before the base class closes the
// dialog. Cancel goes through reject(), so it does neither. Box texts enter the model through the
// Update handler, not here.
void CameraParamsDialog::accept() {
  model_.updateModelFromLocalModel(*theProject());
  const double t = kTwipsPerPixel;
  const QRect g = geometry();
  storeCameraDialogPlacement(settings(), isMaximized(), g.width() * t, g.height() * t, g.x() * t, g.y() * t);
  QDialog::accept();
}

int CameraParamsDialog::runForProject(QWidget* parent) {
  CameraParamsDialog dialog(parent);
  // Shift is sampled once, before the dialog opens; pressing or releasing it later changes
  // nothing.
  dialog.setCameraRollEnabled(isShiftKeyDown());
  return dialog.exec();
}

}  // namespace corv::desk
