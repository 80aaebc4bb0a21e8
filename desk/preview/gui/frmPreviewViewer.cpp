/*
 * Runs the preview viewer window on top of a cPreviewSession. What the user types or clicks is
 * written to session_->screen or passed to a session method, and refresh copies the screen state
 * back into the widgets. The session reaches the window through IPreviewWindow, to measure, place,
 * refresh and hide it, and is given the canvas that the picture widget shows. layoutWindow
 * collects size hints, lets previewLayout compute the rectangles and then sets up the scroll bars.
 * OK, Cancel, Escape and the window's close box go through closeViewer, and hideWindow ends the
 * dialog with the session's exit code.
 */
#include "desk/preview/gui/frmPreviewViewer.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "desk/preview/gui/PreviewPictureView.h"
#include "desk/preview/gui/frmProjectionConfiguration.h"
#include "desk/preview/gui/previewtext.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

namespace {

QPushButton* button(const char* caption, const char* tip, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  if (tip) b->setToolTip(QString::fromUtf8(tip));
  // Otherwise pressing Enter in a text box could click one of these buttons.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* box(const char* text, const char* tip, QWidget* parent) {
  auto* e = new QLineEdit(QString::fromUtf8(text), parent);
  e->setToolTip(QString::fromUtf8(tip));
  e->setMaximumWidth(80);
  return e;
}

// setText moves the cursor to the end and drops the selection and the undo history, so a refresh
// while the user is typing must leave a box alone when its text is already right.
void setTextIfChanged(QLineEdit* edit, const std::string& text) {
  const QString value = toQString(text);
  if (edit->text() != value) edit->setText(value);
}

void applyRect(QWidget* w, const PreviewRect& r) { w->setGeometry(r.left, r.top, r.width, r.height); }

}  // namespace

// The session must exist before buildControls, which reads its instructions and projection list
// and gives the picture widget a reference to it. Without a main project the application's current
// one is used.
frmPreviewViewer::frmPreviewViewer(std::shared_ptr<cPTObject> project, PreviewWorkflow workflow, QWidget* parent,
                                   std::shared_ptr<cPTObject> mainProject)
    : QDialog(parent) {
  setObjectName("frmPreviewViewer");
  setWindowTitle("Preview Viewer");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  if (!mainProject) mainProject = app().project;
  session_ = std::make_unique<cPreviewSession>(std::move(project), std::move(mainProject), canvas_,
                                               static_cast<IPreviewWindow&>(*this), std::move(workflow));
  buildControls();
  resize(1000, 700);
  layoutWindow();
  refresh();
}

// Unloads here, while the canvas and the widgets the session was given still exist; they are
// destroyed after this body has run.
frmPreviewViewer::~frmPreviewViewer() { session_->unload(); }

// Creates the widgets first and connects them afterwards. Most positions come later from
// layoutWindow; only the insides of the two group boxes and the status bar are arranged by Qt
// layouts.
void frmPreviewViewer::buildControls() {
  pictureContainer_ = new QWidget(this);
  pictureContainer_->setObjectName("pictureContainer");
  pictureContainer_->setAutoFillBackground(true);
  QPalette dark = pictureContainer_->palette();
  dark.setColor(QPalette::Window, QColor(64, 64, 64));
  pictureContainer_->setPalette(dark);
  picture_ = new PreviewPictureView(*session_, canvas_, pictureContainer_);

  hScroll_ = new QScrollBar(Qt::Horizontal, this);
  vScroll_ = new QScrollBar(Qt::Vertical, this);
  // A bar value of 200 puts the picture at x = -200, so canvas column 200 is at the container's
  // left edge.
  connect(hScroll_, &QScrollBar::valueChanged, this, [this](int v) { picture_->move(-v, picture_->y()); });
  connect(vScroll_, &QScrollBar::valueChanged, this, [this](int v) { picture_->move(picture_->x(), -v); });

  instructions_ = new QLabel(toQString(session_->screen.instructions), this);
  instructions_->setStyleSheet("color: rgb(0, 100, 0);");
  instructions_->setWordWrap(true);

  controls_ = new QGroupBox("Preview Controls", this);
  auto* grid = new QGridLayout(controls_);
  int row = 0;
  // Labels made without a parent are adopted by the group box when they enter its layout. A row
  // ends with row++, either at its last widget or on a line of its own.
  grid->addWidget(new QLabel("Field of View (FOV):"), row++, 0, 1, 4);
  const char* const fovTips[] = {"The horizontal field of view of the preview image",
                                 "The vertical field of view of the preview image"};
  const char* const minusTip =
      "Decrease field of view (hold ctrl or shift keys while pressing to adjust in smaller or larger increments)";
  const char* const plusTip =
      "Increase field of view (hold ctrl or shift keys while pressing to adjust in smaller or larger increments)";
  for (int i = 0; i < 2; ++i) {
    grid->addWidget(new QLabel(i == 0 ? "Horizontal:" : "Vertical:"), row, 0);
    txtFOV_[i] = box("--", fovTips[i], controls_);
    txtFOV_[i]->setObjectName(QString("txtFOV_%1").arg(i));
    txtFOV_[i]->setMaximumWidth(70);
    grid->addWidget(txtFOV_[i], row, 1);
    // Direction i owns buttons 2 * i and 2 * i + 1: horizontal has 0 for minus and 1 for plus,
    // vertical has 2 and 3. The same number is passed to fovButtonClicked, so the order must not
    // change.
    cmdFOV_[2 * i] = button("-", minusTip, controls_);
    cmdFOV_[2 * i + 1] = button("+", plusTip, controls_);
    for (QPushButton* b : {cmdFOV_[2 * i], cmdFOV_[2 * i + 1]}) b->setFixedWidth(26);
    grid->addWidget(cmdFOV_[2 * i], row, 2);
    grid->addWidget(cmdFOV_[2 * i + 1], row, 3);
    ++row;
  }
  cmdAutosize_ = button("Autosize FOV", "Automatically compute best horizontal/veritcal FOV to fit image", controls_);
  grid->addWidget(cmdAutosize_, row++, 1, 1, 3);
  grid->addWidget(new QLabel("Numerical Transform:"), row++, 0, 1, 4);
  const char* const yprNames[] = {"Yaw:", "Pitch:", "Roll:"};
  const char* const yprTips[] = {"Adjust yaw of preview image", "Adjust pitch of preview image",
                                 "Adjust roll of preview image"};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(new QLabel(yprNames[i]), row, 0);
    txtYPR_[i] = box("0", yprTips[i], controls_);
    txtYPR_[i]->setObjectName(QString("txtYPR_%1").arg(i));
    txtYPR_[i]->setMaximumWidth(70);
    grid->addWidget(txtYPR_[i], row++, 1);
  }
  grid->addWidget(new QLabel("Projection:"), row++, 0, 1, 4);
  comboProjection_ = new QComboBox(controls_);
  comboProjection_->setToolTip("Select projection for preview image");
  // Sizes the list by the 14 characters set below instead of its longest entry. A long projection
  // name would otherwise widen the whole control group, whose size hint layoutWindow uses.
  comboProjection_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  comboProjection_->setMinimumContentsLength(14);
  // The projection code is stored with each entry, so selecting and refreshing work by code and do
  // not depend on the list order.
  for (const ComboItem& item : session_->projectionList()) comboProjection_->addItem(toQString(item.text), item.code);
  cmdConfigure_ = button("Configure...", "Show Projection Configuration Dialog", controls_);
  auto* projectionRow = new QHBoxLayout;
  projectionRow->addWidget(comboProjection_, 1);
  projectionRow->addWidget(cmdConfigure_);
  grid->addLayout(projectionRow, row++, 0, 1, 4);
  grid->addWidget(new QLabel("Display:"), row++, 0, 1, 4);
  chkGrid_ = new QCheckBox("Yaw/Pitch", controls_);
  chkGrid_->setToolTip("Overlay lines of yaw and pitch (latitude and longitude) on preview image");
  chkCPs_ = new QCheckBox("Control Points", controls_);
  chkCPs_->setToolTip(
      "Overlay control points on preview image (shift key shows points in images that are stacked, alt key shows "
      "points in non-stacked images)");
  chkBorders_ = new QCheckBox("Image Borders", controls_);
  chkBorders_->setToolTip("Overlay image borders on preview image");
  for (QCheckBox* c : {chkGrid_, chkCPs_, chkBorders_}) grid->addWidget(c, row++, 0, 1, 4);
  chkPhotometric_ = new QCheckBox("Photometric adjustments", controls_);
  chkPhotometric_->setToolTip(
      "Toggles preview display with/without photometric (exposure, whitebalance, vingnetting) adjustments");
  grid->addWidget(chkPhotometric_, row++, 0, 1, 4);
  cmdRedraw_ = button("Re-Draw",
                      "Reposition the preview image (if necessary) and redisplay preview image using settings on "
                      "this screen. Position of source images relative to each other remains constant.",
                      controls_);
  cmdRedraw_->setObjectName("cmdRedraw");
  cmdUndo_ = button("Undo", "Undo last preview image", controls_);
  cmdOptimize_ = button("Re-Optimize",
                        "Optimize the project and realign images in relation to each other, and redisplay.",
                        controls_);
  cmdPhotometric_ = button("Adjust Exposures...",
                           "Shows the photometric adjustments screen to make adjustments to exposure, whitebalance "
                           "and vignetting",
                           controls_);
  auto* actions = new QGridLayout;
  actions->addWidget(cmdRedraw_, 0, 0);
  actions->addWidget(cmdUndo_, 0, 1);
  actions->addWidget(cmdOptimize_, 1, 0);
  actions->addWidget(cmdPhotometric_, 1, 1);
  grid->addLayout(actions, row++, 0, 1, 4);
  grid->setColumnStretch(1, 1);

  adjustments_ = new QGroupBox("Automatic Adjustments", this);
  auto* row3 = new QHBoxLayout(adjustments_);
  const char* const transformNames[] = {"Correct Yaw", "Correct Pitch", "Correct Roll"};
  const char* const transformTips[] = {
      "Adjust yaw of images so that average yaw=0",
      "Estimate and adjust pitch to align horizon with horizontal line where pitch=0",
      "Estimate and adjust roll so that image has maximum vertical coverage"};
  for (int i = 0; i < 3; ++i) {
    cmdTransform_[i] = button(transformNames[i], transformTips[i], adjustments_);
    row3->addWidget(cmdTransform_[i]);
  }

  cmdOK_ = button("&OK", "Apply any changes (FOV, projection, etc.) to project", this);
  cmdCancel_ = button("C&ancel", "Discard any changes (FOV, projection, etc.) made to project", this);
  cmdOK_->setObjectName("cmdAction_0");
  cmdCancel_->setObjectName("cmdAction_1");

  status_ = new QStatusBar(this);
  status_->setSizeGripEnabled(false);
  panelMisc_ = new QWidget(status_);
  // Sits in the panel without a layout, so layoutWindow has to set its geometry by hand.
  progress_ = new QProgressBar(panelMisc_);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->hide();
  status_->addWidget(panelMisc_, 1);
  panelSize_ = new QLabel(status_);
  panelXY_ = new QLabel(status_);
  panelYPR_ = new QLabel(status_);
  for (QLabel* l : {panelSize_, panelXY_, panelYPR_}) {
    // A fixed width keeps the panels from shifting as their texts change.
    l->setFixedWidth(160);
    status_->addPermanentWidget(l);
  }

  // What the user changes goes into the session's screen at once.
  for (int i = 0; i < 2; ++i) {
    // textEdited comes only from the user's typing, not from setText, so a refresh does not write
    // back into the screen.
    connect(txtFOV_[i], &QLineEdit::textEdited, this,
            [this, i](const QString& t) { session_->screen.fovText[i] = toStdString(t); });
    // Qt sends this on Enter as well as when the box loses the focus. The text is already in the
    // screen by then, so no index is passed.
    connect(txtFOV_[i], &QLineEdit::editingFinished, this, [this] { session_->fovBoxLeft(); });
  }
  for (int i = 0; i < 4; ++i)
    connect(cmdFOV_[i], &QPushButton::clicked, this, [this, i] { session_->fovButtonClicked(i); });
  for (int i = 0; i < 3; ++i)
    connect(txtYPR_[i], &QLineEdit::textEdited, this,
            [this, i](const QString& t) { session_->screen.yprText[i] = toStdString(t); });
  connect(cmdAutosize_, &QPushButton::clicked, this, [this] { session_->autosizeClicked(); });
  // activated is sent only for a choice by the user, not when refresh sets the index.
  connect(comboProjection_, &QComboBox::activated, this,
          [this](int index) { session_->projectionSelected(comboProjection_->itemData(index).toInt()); });
  connect(cmdConfigure_, &QPushButton::clicked, this, [this] { openProjectionConfiguration(); });
  // Ties a check box to its flag in PreviewScreen through a pointer to member. The flag is set
  // before the session is told, so displayBoxesChanged finds the new value.
  const auto displayBox = [this](QCheckBox* check, bool PreviewScreen::*flag) {
    connect(check, &QCheckBox::clicked, this, [this, flag](bool on) {
      session_->screen.*flag = on;
      session_->displayBoxesChanged();
    });
  };
  displayBox(chkGrid_, &PreviewScreen::showGrid);
  displayBox(chkCPs_, &PreviewScreen::showControlPoints);
  displayBox(chkBorders_, &PreviewScreen::showImageBorders);
  // Kept apart from the three boxes above because it calls a different session method.
  connect(chkPhotometric_, &QCheckBox::clicked, this, [this](bool on) {
    session_->screen.photometric = on;
    session_->togglePhotometricAdjustments();
  });
  connect(cmdRedraw_, &QPushButton::clicked, this, [this] { session_->redrawClicked(); });
  connect(cmdUndo_, &QPushButton::clicked, this, [this] { session_->undo(); });
  connect(cmdOptimize_, &QPushButton::clicked, this, [this] { session_->optimizePreview(); });
  connect(cmdPhotometric_, &QPushButton::clicked, this,
          [this] { session_->closeViewer(previewexit::Photometric); });
  connect(cmdTransform_[0], &QPushButton::clicked, this, [this] { session_->correctYaw(); });
  connect(cmdTransform_[1], &QPushButton::clicked, this, [this] { session_->correctPitch(); });
  connect(cmdTransform_[2], &QPushButton::clicked, this, [this] { session_->correctRoll(); });
  connect(cmdOK_, &QPushButton::clicked, this, [this] { session_->closeViewer(previewexit::OK); });
  connect(cmdCancel_, &QPushButton::clicked, this, [this] { session_->closeViewer(previewexit::Cancel); });

  // Keys reach the picture after every button, as when the viewer opens: the
  // turning letters are never typed into a box the focus happened to reach.
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    connect(b, &QAbstractButton::clicked, this, [this] { focusPicture(); });
  // Qt calls slots in the order they were connected, so the projection choice above is handled
  // before the focus moves.
  connect(comboProjection_, &QComboBox::activated, this, [this] { focusPicture(); });
}

void frmPreviewViewer::focusPicture() {
  // The click that led here may have closed the viewer, and a hidden window is left alone.
  if (isVisible()) picture_->setFocus(Qt::OtherFocusReason);
}

// The letter keys of the viewer. Keys that a widget takes for itself (text
// typed into a box, a letter choosing a list entry) stay with that widget;
// everything else reaches the form.
void frmPreviewViewer::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() == 1 && text[0].isLetter() && text[0].unicode() < 128) {
    // Taken from the event's text, not its key code, so the session can tell 'a' from 'A'. Letters
    // from 128 up, such as an umlaut, do not pass the test and go to QDialog with the other keys;
    // Escape ends there in reject().
    session_->keyPressed(static_cast<char>(text[0].unicode()));
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void frmPreviewViewer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  layoutWindow();
  // The window can be shown more than once, for example by place(). The layout is redone each
  // time, but the session is activated only after the first show. The flag is set before the timer
  // starts, so another show cannot queue a second activation.
  if (activated_) return;
  activated_ = true;
  // The viewer opens with the picture holding the focus, so the turning keys
  // work at once instead of being typed into the first text box.
  picture_->setFocus(Qt::OtherFocusReason);
  // The first activation, after the window is on screen.
  QTimer::singleShot(0, this, [this] { session_->activate(); });
}

void frmPreviewViewer::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layoutWindow();
}

void frmPreviewViewer::closeEvent(QCloseEvent* event) {
  // The window does not close by itself: the session is asked to, and hideWindow then hides it
  // with the exit code.
  event->ignore();
  session_->closeViewer(previewexit::Cancel);
}

void frmPreviewViewer::reject() { session_->closeViewer(previewexit::Cancel); }

// The dialog starts with the projection now selected. Nothing is read back from it after exec
// here; while it is open, its redraw callback reaches the session. A VbError is written to the
// debug output and does not leave this method.
void frmPreviewViewer::openProjectionConfiguration() {
  try {
    frmProjectionConfiguration dialog(this);
    dialog.setProjection(session_->screen.selectedProjection);
    dialog.setApplyRedraw([this] { session_->applyRedraw(); });
    dialog.exec();
  } catch (const VbError& error) {
    debugOutput("cmdProjectionConfig error: " + std::to_string(error.number()));
  }
}

// ---- IPreviewWindow ------------------------------------------------------------------------------

void frmPreviewViewer::containerSize(int& width, int& height) {
  width = pictureContainer_->width();
  height = pictureContainer_->height();
}

void frmPreviewViewer::screenSize(int& width, int& height) {
  const QScreen* s = screen() ? screen() : QApplication::primaryScreen();
  // Uses the area left free by task bars and docks, or 1024 by 768 when Qt reports no screen.
  const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  width = area.width();
  height = area.height();
}

void frmPreviewViewer::place(const PreviewPlacement& p) {
  if (p.maximized) {
    if (!isMaximized()) showMaximized();
  } else {
    // The maximised state is ended first, so that the size and position below apply to the normal
    // window.
    if (isMaximized()) showNormal();
    resize(p.width, p.height);
    if (p.positioned) move(p.left, p.top);
    if (!isVisible()) show();
  }
  // Let the window system apply the new size before the canvas is sized to it.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Called even if no resize event came, so containerSize is up to date when this returns. User
  // input stays queued during the event run above, so no click or key is handled halfway through
  // placing.
  layoutWindow();
}

// Gives a placement that place() can take back. For a maximised window the size and position are
// those of the maximised window, and place() does not use them.
PreviewPlacement frmPreviewViewer::placement() {
  PreviewPlacement p;
  p.maximized = isMaximized();
  p.width = width();
  p.height = height();
  p.positioned = true;
  p.left = x();
  p.top = y();
  return p;
}

void frmPreviewViewer::layoutWindow() {
  // A resize event may arrive before buildControls has made the widgets.
  if (!controls_) return;
  PreviewLayoutInput in;
  in.formWidth = width();
  in.formHeight = height();
  in.statusBarHeight = status_->sizeHint().height();
  // OK and Cancel share the larger of their two size hints, at least 80 pixels wide, so they come
  // out equal.
  const QSize ok = cmdOK_->sizeHint().expandedTo(cmdCancel_->sizeHint()).expandedTo(QSize(80, 0));
  in.okWidth = ok.width();
  in.okHeight = ok.height();
  in.cancelWidth = ok.width();
  const QSize adjustments = adjustments_->sizeHint();
  in.adjustmentsWidth = adjustments.width();
  in.adjustmentsHeight = adjustments.height();
  const QSize controls = controls_->sizeHint();
  in.controlsWidth = controls.width();
  in.controlsHeight = controls.height();
  in.scrollBarThickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The instructions wrap within the picture container's width.
  const int textWidth = std::max(100, in.formWidth - in.controlsWidth - in.scrollBarThickness - 40);
  // A wrapped label's height depends on its width. With a form 1000 wide, controls of 260 and a
  // bar of 16, the width is 1000 - 260 - 16 - 40 = 684; in narrow forms it stays at 100.
  in.instructionsHeight = instructions_->heightForWidth(textWidth);
  const PreviewLayout l = previewLayout(in);
  applyRect(cmdOK_, l.ok);
  applyRect(cmdCancel_, l.cancel);
  applyRect(adjustments_, l.adjustments);
  applyRect(instructions_, l.instructions);
  applyRect(controls_, l.controls);
  applyRect(hScroll_, l.hScroll);
  applyRect(vScroll_, l.vScroll);
  applyRect(pictureContainer_, l.container);
  status_->setGeometry(0, height() - in.statusBarHeight, width(), in.statusBarHeight);
  panelMisc_->setMinimumWidth(l.miscPanelWidth);
  // A status bar 24 high gives a progress bar of 14, and one below 14 high still gives 4.
  progress_->setGeometry(5, 3, l.progressWidth, std::max(4, in.statusBarHeight - 10));
  setUpScrollBars();
}

void frmPreviewViewer::setUpScrollBars() {
  // The picture widget is kept at exactly the canvas size, so a mouse position in it is also a
  // canvas pixel.
  picture_->resize(canvas_.width(), canvas_.height());
  const ScrollBarSetup h = scrollBarSetup(canvas_.width(), pictureContainer_->width());
  const ScrollBarSetup v = scrollBarSetup(canvas_.height(), pictureContainer_->height());
  // The session asks for centring by changing a counter. Comparing it with the last value seen
  // centres once for each change noticed, and later calls leave the user's scroll position alone.
  const bool centre = centredRequests_ != session_->screen.centreScrollRequests;
  centredRequests_ = session_->screen.centreScrollRequests;
  for (auto [bar, s] : {std::pair{hScroll_, h}, std::pair{vScroll_, v}}) {
    // Blocked so that a half set bar does not move the picture; the move after the loop applies
    // both values together.
    const QSignalBlocker block(bar);
    bar->setEnabled(s.enabled);
    bar->setRange(0, s.maximum);
    bar->setPageStep(s.largeChange);
    bar->setSingleStep(s.smallChange);
    // Without a centring request an enabled bar keeps its value, which setRange has already
    // limited to the new maximum.
    if (centre || !s.enabled) bar->setValue(s.enabled ? s.centred : 0);
  }
  picture_->move(-hScroll_->value(), -vScroll_->value());
}

void frmPreviewViewer::refresh() {
  // Changing widgets can lead back here through their signals; such a nested call is dropped.
  if (refreshing_) return;
  refreshing_ = true;
  const PreviewScreen& s = session_->screen;
  setWindowTitle(toQString(s.caption));
  for (int i = 0; i < 2; ++i) setTextIfChanged(txtFOV_[i], s.fovText[i]);
  for (int i = 0; i < 3; ++i) setTextIfChanged(txtYPR_[i], s.yprText[i]);
  {
    const QSignalBlocker block(comboProjection_);
    // A code that is not in the list gives index -1, which shows no selection.
    comboProjection_->setCurrentIndex(comboProjection_->findData(s.selectedProjection));
  }
  // Setting a style sheet repolishes the button even when it is the same one.
  const QString configureStyle = s.configureHighlighted ? "background-color: rgb(128, 128, 255);" : "";
  if (cmdConfigure_->styleSheet() != configureStyle) cmdConfigure_->setStyleSheet(configureStyle);
  for (auto [check, on] : {std::pair{chkGrid_, s.showGrid}, std::pair{chkCPs_, s.showControlPoints},
                           std::pair{chkBorders_, s.showImageBorders}, std::pair{chkPhotometric_, s.photometric}}) {
    const QSignalBlocker block(check);
    check->setChecked(on);
  }
  // Long operations: what would start another one waits until they end.
  const bool idle = !session_->currentlyProcessing();
  const std::initializer_list<QWidget*> busyControls{cmdUndo_,         cmdAutosize_,     cmdRedraw_,       cmdOptimize_,
                                                     cmdFOV_[0],       cmdFOV_[1],       cmdFOV_[2],       cmdFOV_[3],
                                                     cmdTransform_[0], cmdTransform_[1], cmdTransform_[2], chkPhotometric_};
  // A control that loses the focus by being disabled would hand it on to the
  // next one in the tab order, a text box: the picture takes it instead.
  if (!idle && std::find(busyControls.begin(), busyControls.end(), focusWidget()) != busyControls.end())
    focusPicture();
  // Done after the focus has been moved, since Qt passes the focus on as soon as its holder is
  // disabled. OK, Cancel and the text boxes are not in the list and stay usable during a long
  // operation.
  for (QWidget* w : busyControls) w->setEnabled(idle);
  progress_->setVisible(s.progressVisible);
  progress_->setValue(s.progress);
  panelSize_->setText(toQString(s.panelSize));
  panelXY_->setText(toQString(s.panelXY));
  panelYPR_->setText(toQString(s.panelYPR));
  // The canvas may have a new size since the last refresh, so widget size and bars are brought
  // into line before the repaint.
  setUpScrollBars();
  picture_->update();
  refreshing_ = false;
}

void frmPreviewViewer::hideWindow() {
  // done() hides the window and makes exitCode the result of exec(), so the session must have set
  // the code before it calls this. A window not on screen gets no result.
  if (isVisible()) done(session_->exitCode);
  else hide();
}

}  // namespace corv::desk
