/*
 * Builds the Optimizer step's page and moves its state to and from an OptimizerScreen. Controls
 * sit in arrays by index and carry object names made from the same index; registerDesignSizes
 * hands their wanted sizes to the layout under these names, and layoutPage places them by name, so
 * a renamed control must be renamed in all three places. setValues fills the page and values reads
 * it back, with each row's key and tag stored in its list item. The command buttons start
 * disabled.
 */
#include "desk/mainwindow/gui/OptimizerPage.h"

#include <QVBoxLayout>

#include "desk/mainwindow/cMainLayout.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/services/gui/screenfit.h"

namespace corv::desk {

using namespace gui;

namespace {

// Makes one of the numbered lists. List 5 holds the reference image, so it takes a single
// selection; the others allow several rows. Uniform item sizes let Qt measure one row instead of
// each one, which helps with many images. Check boxes come later, row by row, in setValues.
QListWidget* makeCheckList(QWidget* parent, int index) {
  auto* l = new QListWidget(parent);
  l->setObjectName(arrayName("lvOptimizeParams", index));
  l->setSelectionMode(index == 5 ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  l->setUniformItemSizes(true);
  return l;
}

}  // namespace

OptimizerPage::OptimizerPage(QWidget* parent) : StepPage(parent) {
  // The controls lie on a body that scrolls sideways in a frame too narrow
  // for them: nothing of them is cut.
  body_ = new QWidget(this);
  body_->setObjectName("frameOptimizerControls");
  {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollingBody(body_, this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->addWidget(scroll);
  }
  panoCenter_ = makeFrame(body_, "framePanoCenter", "Ref. Image/Point");
  lensParams_ = makeFrame(body_, "frmLensParams", "Lens Parameters (Individual Images)");
  for (int i = 0; i < kOptimizerListCount; ++i) {
    // List 5 belongs to the reference frame, 6 to 13 to the lens frame and 0 to 4 to the body.
    // layoutPage looks for them under the same parents, so both must change together.
    QWidget* owner = i == 5 ? static_cast<QWidget*>(panoCenter_) : (i >= 6 ? static_cast<QWidget*>(lensParams_) : body_);
    lists_[static_cast<std::size_t>(i)] = makeCheckList(owner, i);
  }
  lists_[5]->setToolTip("The reference image: it stays where it is while the others are optimized");
  lists_[4]->setToolTip("Images whose control points the optimizer uses");
  lists_[3]->setToolTip("Lens values shared by all images: checked values are optimized");
  setCenter_ = makeButton(panoCenter_, "cmdSetCenterPanoPoint", "Set Reference Point",
                          "Pick the point that becomes the centre of the panorama");

  auto label = [&](int index, QWidget* owner, const QString& caption) {
    labels_[static_cast<std::size_t>(index)] = makeLabel(owner, arrayName("labelMisc", index), caption);
  };
  label(2, body_, "Yaw");
  label(3, body_, "Pitch");
  label(4, body_, "Roll");
  label(5, body_, "Lens Parameters (All Images)");
  label(6, body_, "Use Control Points From:");
  labels_[5]->setWordWrap(true);
  labels_[6]->setWordWrap(true);
  const char* lensCaptions[8] = {"Distortion (a)", "Distortion (b)", "Distortion (c)", "FOV (v)",
                                 "Horiz Shift (d)", "Vert Shift (e)", "Horiz Shear (g)", "Vert Shear (t)"};
  // Label 14 + j is the caption of list 6 + j, the same pairing layoutPage uses: j = 3 gives "FOV
  // (v)", label 17, for list 9.
  for (int j = 0; j < 8; ++j) label(14 + j, lensParams_, lensCaptions[j]);

  cameraParams_ = makeButton(body_, "cmdShowCameraParams", "Camera Position... ", "Click to configure camera parameters");

  // Parameter utilities: Eq., All/None, Equalize, Reset.
  for (int i = 0; i < kParameterUtilityCount; ++i) {
    // The index alone decides caption and parent, and each test relies on the ones before it. 0 to
    // 2 are "Eq.", 3 to 8, 9 to 24 and 29 to 30 alternate "All" (odd) and "None" (even), 25 to 28
    // are "Equalize", and the rest "Reset". So 17 is an "All" in the lens frame and 30 a "None" on
    // the body.
    QString caption;
    QWidget* owner = body_;
    if (i <= 2) caption = "Eq.";
    else if (i <= 8) caption = (i % 2 == 1) ? "All" : "None";
    else if (i <= 24) {
      caption = (i % 2 == 1) ? "All" : "None";
      owner = lensParams_;
    } else if (i <= 28) {
      caption = "Equalize";
      owner = lensParams_;
    } else if (i <= 30) caption = (i % 2 == 1) ? "All" : "None";
    else caption = "Reset";
    utilities_[static_cast<std::size_t>(i)] = makeButton(owner, arrayName("cmdParameterUtilities", i), caption);
  }
  // Buttons k and 31 + k serve the same angle: 1 makes the pitch values equal, 32 resets them.
  for (int k = 0; k < 3; ++k) {
    const char* names[3] = {"yaw", "pitch", "roll"};
    utilities_[static_cast<std::size_t>(k)]->setToolTip(QString("Make the %1 values equal").arg(names[k]));
    utilities_[static_cast<std::size_t>(31 + k)]->setToolTip(
        QString("Set the %1 of every image but the reference image to 0").arg(names[k]));
  }

  runOptimizer_ = makeFrame(body_, "frmOptimizer", "Run Optimizer");
  {
    auto* v = new QVBoxLayout(runOptimizer_);
    v->setSpacing(4);
    run_[2] = makeButton(runOptimizer_, "cmdRunPTools_2", "Manual Optimize",
                         "Optimize with the choices on this screen (Keyboard shortcut: o)");
    run_[6] = makeButton(runOptimizer_, "cmdRunPTools_6", "Cancel Optimize", "Stop optimizer");
    run_[3] = makeButton(runOptimizer_, "cmdRunPTools_3", "Auto-Optimize",
                         "Optimize in several passes, from the simplest to the fullest (Keyboard shortcut: a)");
    setButtonColor(run_[3], stepButtonColor());
    v->addWidget(run_[2]);
    v->addWidget(run_[6]);
    v->addWidget(run_[3]);
    // A layout gives a hidden widget no room, so when this button and Manual Optimize swap
    // visibility, one takes the other's slot at the top of the column.
    run_[6]->hide();
  }
  transform_ = makeFrame(body_, "frameTransform", "Transform");
  {
    auto* v = new QVBoxLayout(transform_);
    v->setSpacing(4);
    run_[4] = makeButton(transform_, "cmdRunPTools_4", "Auto-Level", "Level the horizon of the panorama");
    run_[5] = makeButton(transform_, "cmdRunPTools_5", "Auto-Rotate", "Apply the suggested roll to the panorama");
    v->addWidget(run_[4]);
    v->addWidget(run_[5]);
  }
  showScript_ = makeButton(body_, "cmdShowScript_2", "Show Script", "Show the optimizer script (Keyboard shortcut: s)");
  configureOptimizer_ = makeButton(body_, "cmdConfigureOptimizer", "Configure Optimizer");
  shutdown_ = makeCheck(body_, "chkShutdownAfterAutoOptimize", "Shutdown computer after optimizer finishes");
  script_ = new QPlainTextEdit(body_);
  script_->setObjectName("txtScript_1");
  script_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Starts hidden because the individual lens frame may show only while this box is hidden;
  // setValues checks exactly that.
  script_->hide();

  popup_ = new QMenu("CheckUncheck", this);
  popup_->setObjectName("popupCheckUncheck");

  // Behaviour that the optimizer tab's handlers bring.
  for (auto* b : utilities_) b->setEnabled(false);
  // Buttons are stored under the number in their control name, so only 2 to 6 are filled.
  for (int i = 2; i <= 6; ++i) run_[static_cast<std::size_t>(i)]->setEnabled(false);
  showScript_->setEnabled(false);
  configureOptimizer_->setEnabled(false);
  cameraParams_->setEnabled(false);
  setCenter_->setEnabled(false);
  shutdown_->setEnabled(false);
}

QLabel* OptimizerPage::labelMisc(int index) const {
  if (index < 0 || index >= static_cast<int>(labels_.size())) return nullptr;
  return labels_[static_cast<std::size_t>(index)];
}

// Takes the number from the control name, not a position from 0: 2 is Manual Optimize and 6 Cancel
// Optimize. Outside 2 to 6 the result is null, which the caller has to expect.
QPushButton* OptimizerPage::cmdRunPTools(int index) const {
  if (index < 2 || index > 6) return nullptr;
  return run_[static_cast<std::size_t>(index)];
}

// Takes a snapshot of the page. Visibility is read with isHidden(), the control's own state, so
// the answer is the same while another tab covers the page. The camera button's colour and the
// wish to focus the reference list are not read back; they travel only through setValues.
OptimizerScreen OptimizerPage::values() const {
  OptimizerScreen s;
  for (int i = 0; i < kOptimizerListCount; ++i) {
    const QListWidget* list = lists_[static_cast<std::size_t>(i)];
    for (int r = 0; r < list->count(); ++r) {
      const QListWidgetItem* item = list->item(r);
      CheckRow row;
      // Key and tag are not shown to the user; they lie under the two roles setValues wrote them
      // to, and the role numbers must agree in both methods.
      row.key = ss(item->data(Qt::UserRole).toString());
      row.tag = ss(item->data(Qt::UserRole + 1).toString());
      row.text = ss(item->text());
      row.checked = (item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked;
      row.selected = item->isSelected();
      s.lists[static_cast<std::size_t>(i)].push_back(row);
    }
    s.listVisible[static_cast<std::size_t>(i)] = !list->isHidden();
  }
  for (int i = 0; i < kParameterUtilityCount; ++i)
    s.utilityVisible[static_cast<std::size_t>(i)] = !utilities_[static_cast<std::size_t>(i)]->isHidden();
  for (int j = 0; j < 8; ++j) s.lensLabelVisible[static_cast<std::size_t>(j)] = !labels_[static_cast<std::size_t>(14 + j)]->isHidden();
  s.lensFrameVisible = !lensParams_->isHidden();
  s.configureOptimizerVisible = !configureOptimizer_->isHidden();
  s.cameraButtonVisible = !cameraParams_->isHidden();
  s.cameraButtonTip = ss(cameraParams_->toolTip());
  return s;
}

// Rebuilds every list from nothing, so item pointers taken before the call are no longer valid
// afterwards.
void OptimizerPage::setValues(const OptimizerScreen& s) {
  for (int i = 0; i < kOptimizerListCount; ++i) {
    QListWidget* list = lists_[static_cast<std::size_t>(i)];
    // Without the block, clearing and filling would send change and selection signals as if the
    // user had clicked. It covers one list and ends with each turn of the loop.
    const QSignalBlocker block(list);
    list->clear();
    for (const CheckRow& row : s.lists[static_cast<std::size_t>(i)]) {
      // Passing the list adds the item at once and gives the list ownership. The item must be in
      // the list before setSelected below, which has no effect on a loose item.
      auto* item = new QListWidgetItem(qs(row.text), list);
      item->setData(Qt::UserRole, qs(row.key));
      item->setData(Qt::UserRole + 1, qs(row.tag));
      // Rows of list 5 get no check state, so no box is drawn and values() reports them unchecked;
      // the choice there is the selected row.
      if (i != 5) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
      }
      item->setSelected(row.selected);
    }
    list->setVisible(s.listVisible[static_cast<std::size_t>(i)]);
  }
  for (int i = 0; i < kParameterUtilityCount; ++i)
    utilities_[static_cast<std::size_t>(i)]->setVisible(s.utilityVisible[static_cast<std::size_t>(i)]);
  for (int j = 0; j < 8; ++j) labels_[static_cast<std::size_t>(14 + j)]->setVisible(s.lensLabelVisible[static_cast<std::size_t>(j)]);
  // The script box uses the same place, so the frame stays hidden while the script is open, even
  // if the screen asks for it.
  lensParams_->setVisible(s.lensFrameVisible && script_->isHidden());
  configureOptimizer_->setVisible(s.configureOptimizerVisible);
  cameraParams_->setVisible(s.cameraButtonVisible);
  // A negative number means no colour of its own; any other is read as red, green and blue, so
  // 0x00FF00 would be green.
  setButtonColor(cameraParams_, s.cameraButtonColor < 0 ? QColor() : QColor(static_cast<QRgb>(s.cameraButtonColor)));
  cameraParams_->setToolTip(qs(s.cameraButtonTip));
  // Only a page on screen takes the focus, so filling it behind another tab does not pull the user
  // away.
  if (s.focusReferenceList && isVisible()) lists_[5]->setFocus();
}

// Reports how large the controls want to be, in twips, so that the layout can follow the font in
// use. Each size goes in under the control's object name.
void OptimizerPage::registerDesignSizes(cMainLayout& layout) const {
  auto add = [&](const QWidget* w) {
    const TwipSize s = twipSizeHint(w);
    layout.setDesignSize(w->objectName().toStdString(), s.width, s.height);
  };
  add(shutdown_);
  add(runOptimizer_);
  add(transform_);
  // The two buttons stand one above the other: one width for both.
  const TwipSize script = twipSizeHint(showScript_), configure = twipSizeHint(configureOptimizer_);
  // The wider text decides: hints of 1200 and 1500 twips give both buttons 1500, while each keeps
  // its own height.
  const int buttons = std::max(script.width, configure.width);
  layout.setDesignSize("cmdShowScript_2", buttons, script.height);
  layout.setDesignSize("cmdConfigureOptimizer", buttons, configure.height);
  add(setCenter_);
  add(cameraParams_);
  for (int i : {2, 3, 4}) add(labels_[static_cast<std::size_t>(i)]);
  // Labels 5 and 6 wrap, so they get two lines and 2 pixels to spare: with a line spacing of 15
  // pixels that is 32 pixels' worth of twips.
  const int lineHeight = pixelsToTwips(labels_[5]->fontMetrics().lineSpacing());
  layout.setDesignSize("labelMisc_5", 0, 2 * lineHeight + pixelsToTwips(2));
  layout.setDesignSize("labelMisc_6", 0, 2 * lineHeight + pixelsToTwips(2));
  // The individual lens lists' captions: as wide as their text, so that the
  // lists are never narrower.
  for (int j = 14; j <= 21; ++j)
    layout.setDesignSize("labelMisc_" + std::to_string(j), twipSizeHint(labels_[static_cast<std::size_t>(j)]).width,
                         lineHeight + pixelsToTwips(2));
  for (int i = 0; i < kParameterUtilityCount; ++i) add(utilities_[static_cast<std::size_t>(i)]);
}

// Applies the places that the layout holds to the controls. A child's position counts from its own
// parent, so the controls inside the two frames are handled apart from those on the body.
void OptimizerPage::layoutPage(const cMainLayout& layout) {
  static const char* const onPage[] = {"chkShutdownAfterAutoOptimize", "frmOptimizer", "frameTransform",
                                       "cmdShowScript_2", "cmdConfigureOptimizer", "framePanoCenter",
                                       "labelMisc_2", "labelMisc_3", "labelMisc_4", "labelMisc_5", "labelMisc_6",
                                       "lvOptimizeParams_0", "lvOptimizeParams_1", "lvOptimizeParams_2",
                                       "lvOptimizeParams_3", "lvOptimizeParams_4", "cmdShowCameraParams",
                                       "frmLensParams", "txtScript_1"};
  for (const char* name : onPage) applyNamed(this, layout, name);
  // The numbers left out, 9 to 28, are the buttons the constructor put in the lens frame; they
  // follow in the last loop.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 29, 30, 31, 32, 33}) applyNamed(this, layout, arrayName("cmdParameterUtilities", i));
  // Inside the reference image frame.
  applyNamed(panoCenter_, layout, "lvOptimizeParams_5");
  applyNamed(panoCenter_, layout, "cmdSetCenterPanoPoint");
  // Inside the individual lens frame.
  for (int j = 0; j < 8; ++j) {
    applyNamed(lensParams_, layout, arrayName("labelMisc", 14 + j));
    applyNamed(lensParams_, layout, arrayName("lvOptimizeParams", 6 + j));
  }
  for (int i = 9; i <= 28; ++i) applyNamed(lensParams_, layout, arrayName("cmdParameterUtilities", i));
  // Laid out wider than the frame: the body scrolls.
  const TwipSize area = layout.optimizerArea();
  // If the controls need 9000 twips and the frame has 7500, the body keeps the 9000 and scrolls.
  // The 0 lifts an earlier minimum, so the body can shrink with the frame again.
  body_->setMinimumWidth(area.width > layout.frameWidth() ? twipsToPixels(area.width) : 0);
}

// Empties list 0 alone; the rows of the others stay until the next setValues.
void OptimizerPage::clearForNewProject() { lists_[0]->clear(); }

}  // namespace corv::desk
