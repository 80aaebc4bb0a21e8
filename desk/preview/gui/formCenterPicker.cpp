/*
 * Lets the user pick the centre point of a panorama on its reference image. The form keeps the
 * picture as loaded and a copy at display scale, while the picker model holds the point, the scale
 * and the result. The picture widget passes the mouse to the model and draws the two lines over
 * the scaled copy. Each change of scale goes through showImage, which places the point and lays
 * out the form again, and each way of closing goes through finish. runCenterPicker fills the
 * model, runs the dialog and copies the values back.
 */
#include "desk/preview/gui/formCenterPicker.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include "desk/preview/gui/previewtext.h"
#include "desk/preview/previewoverlays.h"
#include "desk/services/cHourGlass.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/DisplayListPainter.h"
#include "desk/services/gui/pictureio.h"

namespace corv::desk {

// The picture with its two lines; reports the mouse to the form.
class CenterPickerPicture : public QWidget {
 public:
  explicit CenterPickerPicture(formCenterPicker& form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName("pictureViewer");
    // Move events are needed with no button held too, so that the caption can follow the pointer.
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
  }

 protected:
  // The lines are taken from the model at each paint and are not drawn into displayed_, so moving
  // the point needs only update(), not another scaling.
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(QPoint(0, 0), form_.displayed_);
    if (form_.displayed_.isNull()) return;
    Segment blue, red;
    form_.picker_.lines(blue, red);
    DisplayList lines;
    lines.add(segmentLine(blue, cCenterPicker::kBlue, cCenterPicker::kPenWidth));
    lines.add(segmentLine(red, cCenterPicker::kRed, cCenterPicker::kPenWidth));
    paintDisplayList(painter, lines);
  }
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
      form_.picker_.leftPress(p.x(), p.y(), event->modifiers() & Qt::ControlModifier);
      form_.updateStatusMessage();
      update();
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint p = event->position().toPoint();
    // In a move event button() is empty; buttons() tells which ones are held down.
    if (event->buttons() & Qt::RightButton) {
      form_.picker_.rightDrag(p.x(), p.y());
      update();
      form_.updateStatusMessage();
    }
    form_.setWindowTitle(toQString(form_.picker_.caption(true, p.x(), p.y())));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::RightButton) return;
    const QPoint p = event->position().toPoint();
    form_.picker_.rightRelease(p.x(), p.y());
    update();
    form_.updateStatusMessage();
  }
  // Puts back the caption without a pointer position.
  void leaveEvent(QEvent*) override { form_.setWindowTitle(toQString(form_.picker_.caption())); }

 private:
  formCenterPicker& form_;
};

namespace {
// At 15 twips to the pixel, as on a 96 dpi screen, 120 / 15 = 8.
constexpr int kMargin = 8;  // the form's margin of 120 twips
}

formCenterPicker::formCenterPicker(QWidget* parent) : QDialog(parent) {
  setObjectName("formCenterPicker");
  setWindowTitle("Panorama Center Picker");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  container_ = new QWidget(this);
  container_->setObjectName("pictureContainer");
  picture_ = new CenterPickerPicture(*this, container_);
  hScroll_ = new QScrollBar(Qt::Horizontal, this);
  vScroll_ = new QScrollBar(Qt::Vertical, this);
  // The picture moves against the bar: a value of 120 puts it at x = -120, so its column 120 is at
  // the container's left edge.
  connect(hScroll_, &QScrollBar::valueChanged, this, [this](int v) { picture_->move(-v, picture_->y()); });
  connect(vScroll_, &QScrollBar::valueChanged, this, [this](int v) { picture_->move(picture_->x(), -v); });
  ok_ = new QPushButton("&OK", this);
  cancel_ = new QPushButton("C&ancel", this);
  // Without this the Enter key could press whichever button Qt had made the default.
  for (QPushButton* b : {ok_, cancel_}) b->setAutoDefault(false);
  size_ = new QGroupBox("Size", this);
  auto* sizeRow = new QHBoxLayout(size_);
  plus_ = new QPushButton("+", size_);
  minus_ = new QPushButton("-", size_);
  plus_->setToolTip("Increase size of image (keyboard shortcut: ] )");
  minus_->setToolTip("Decrease size of image (keyboard shortcut: [ )");
  for (QPushButton* b : {plus_, minus_}) {
    b->setAutoDefault(false);
    b->setFixedWidth(32);
    sizeRow->addWidget(b);
  }
  status_ = new QLabel(
      "Pick a center point for the whole panorama.  Initial values for yaw, pitch and roll will be estimated and "
      "set appropriately for this image",
      this);
  status_->setObjectName("labelStatus");
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  connect(ok_, &QPushButton::clicked, this, [this] {
    // The picker can refuse the click, and the form then stays open.
    if (picker_.okClicked()) finish(true);
  });
  connect(cancel_, &QPushButton::clicked, this, [this] { finish(false); });
  connect(plus_, &QPushButton::clicked, this, [this] { rescale(true); });
  connect(minus_, &QPushButton::clicked, this, [this] { rescale(false); });
  resize(1000, 720);
  layoutForm();
}

formCenterPicker::~formCenterPicker() = default;

QWidget* formCenterPicker::picture() const { return picture_; }

bool formCenterPicker::readImageFromDisk() {
  loaded_ = loadPicture(picker_.filename, picker_.orientation);
  // Dropping the scaled copy makes showImage scale the new picture even when its display size
  // equals the old one's.
  displayed_ = QImage();
  return !loaded_.isNull();
}

// Loads only when loaded_ is empty, so a change of scale does not read the file again. An empty
// file name returns before anything is touched, which is also the state finish leaves behind.
bool formCenterPicker::showImage() {
  if (picker_.filename.empty()) return true;
  if (loaded_.isNull()) readImageFromDisk();
  if (loaded_.isNull()) {
    app().dialogs().messageBox("Reference Point Picker: Cannot load image", vb::Exclamation, "");
    return false;
  }
  picker_.setPictureSize(loaded_.width(), loaded_.height());
  if (picker_.scale() == 1.0) {
    // QImage shares its data, so this costs no second copy of the pixels.
    displayed_ = loaded_;
  } else if (displayed_.size() != QSize(picker_.displayWidth(), picker_.displayHeight())) {
    // Scaled again only when the scale changed ("-" at the smallest scale keeps it).
    cHourGlass wait;
    displayed_ = scalePicture(loaded_, picker_.displayWidth(), picker_.displayHeight());
  }
  picture_->resize(displayed_.size());
  picker_.place();
  updateStatusMessage();
  layoutForm();
  setWindowTitle(toQString(picker_.caption()));
  picture_->update();
  return true;
}

void formCenterPicker::updateStatusMessage() {
  status_->setText(toQString(picker_.statusText()));
  app().eventPump().pump();
}

void formCenterPicker::rescale(bool larger) {
  if (larger) picker_.zoomIn();
  else picker_.zoomOut();
  showImage();
}

// Frees both pictures and clears the file name, but leaves the picker's angles and centerSelected
// for runCenterPicker to read after exec. The base class reject is called by its full name,
// because the override below calls finish and would recurse without end.
void formCenterPicker::finish(bool selected) {
  debugOutput(std::string("Close mode: ") + (selected ? "OK" : "Cancel"));
  if (!selected) picker_.cancelClicked();
  loaded_ = QImage();
  displayed_ = QImage();
  picker_.filename.clear();
  if (selected) accept();
  else QDialog::reject();
}

void formCenterPicker::reject() { finish(false); }

void formCenterPicker::closeEvent(QCloseEvent* event) {
  // The event is ignored because finish hides the dialog itself, after the same cleanup as Cancel.
  event->ignore();
  finish(false);
}

void formCenterPicker::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_BracketLeft) return rescale(false);
  if (event->key() == Qt::Key_BracketRight) return rescale(true);
  // Passes on the other keys, Escape among them, which QDialog turns into a call of reject().
  QDialog::keyPressEvent(event);
}

void formCenterPicker::mouseDoubleClickEvent(QMouseEvent* event) {
  picture_->update();
  QDialog::mouseDoubleClickEvent(event);
}

void formCenterPicker::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layoutForm();
}

// Works from the bottom right corner inwards. With a form of 1000 by 720 and buttons of 80 by 24,
// OK goes to x = 1000 - 8 - 80 = 912 and y = 720 - 8 - 24 = 688, and Cancel to x = 912 - 8 - 80 =
// 824. The max(1, ...) terms keep sizes positive when the form is very small.
void formCenterPicker::layoutForm() {
  const int m = kMargin, W = width(), H = height();
  const QSize button = ok_->sizeHint().expandedTo(cancel_->sizeHint()).expandedTo(QSize(80, 0));
  ok_->setGeometry(W - m - button.width(), H - m - button.height(), button.width(), button.height());
  cancel_->setGeometry(ok_->x() - m - button.width(), ok_->y(), button.width(), button.height());
  const QSize sizeFrame = size_->sizeHint();
  size_->setGeometry(cancel_->x() - m - sizeFrame.width(), ok_->y() + button.height() - sizeFrame.height(),
                     sizeFrame.width(), sizeFrame.height());
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int statusHeight = std::max(sizeFrame.height(), status_->heightForWidth(std::max(1, size_->x() - 2 * m)));
  // The status text ends level with the buttons and grows upwards, so a longer text takes height
  // from the picture.
  const int bottomTop = ok_->y() + button.height() - statusHeight;
  status_->setGeometry(m, bottomTop, std::max(1, size_->x() - 2 * m), statusHeight);
  const int hTop = bottomTop - m - bar;
  // Set before the container, whose width is worked out from this bar's x.
  vScroll_->setGeometry(W - m - bar, m, bar, std::max(1, hTop - 2 * m));
  container_->setGeometry(m, m, std::max(1, vScroll_->x() - 2 * m), std::max(1, hTop - 2 * m));
  hScroll_->setGeometry(m, hTop, container_->width(), bar);
  vScroll_->setGeometry(W - m - bar, m, bar, container_->height());
  setUpScrollBars();
}

// Scrolls to the reference point each time, so resizing the form or changing the scale gives up
// the user's own scroll position.
void formCenterPicker::setUpScrollBars() {
  const int w = displayed_.width(), h = displayed_.height();
  const ScrollBarSetup hs = scrollBarSetup(w, container_->width());
  const ScrollBarSetup vs = scrollBarSetup(h, container_->height());
  const auto set = [](QScrollBar* bar, const ScrollBarSetup& s, int point, int length) {
    // With the signals blocked, setting range and value does not move the picture; the one move at
    // the end does it for both directions.
    const QSignalBlocker block(bar);
    bar->setEnabled(s.enabled);
    bar->setRange(0, s.maximum);
    bar->setPageStep(s.largeChange);
    bar->setSingleStep(s.smallChange);
    // The reference point in view.
    bar->setValue(s.enabled && length > 0 ? static_cast<int>(static_cast<double>(point) / length * s.maximum) : 0);
  };
  set(hScroll_, hs, picker_.referenceX(), w);
  set(vScroll_, vs, picker_.referenceY(), h);
  picture_->move(-hScroll_->value(), -vScroll_->value());
}

// The angles are copied back after Cancel as well, so centerSelected decides whether they count.
// If the picture cannot be loaded, the dialog is not run and shown is not set.
CenterPickerAnswer runCenterPicker(const CenterPickerRequest& request, QWidget* parent) {
  formCenterPicker form(parent);
  cCenterPicker& p = form.picker();
  p.filename = request.fileName;
  p.lensType = static_cast<std::int16_t>(request.lensType);
  p.imageNumber = static_cast<std::int16_t>(request.imageNumber);
  p.fov = request.fov;
  p.orientation = static_cast<std::int16_t>(request.orientation);
  p.yaw = request.yaw;
  p.pitch = request.pitch;
  p.roll = request.roll;
  CenterPickerAnswer answer;
  if (!form.showImage()) return answer;
  answer.shown = true;
  form.showMaximized();
  form.exec();
  answer.centerSelected = p.centerSelected;
  answer.yaw = p.yaw;
  answer.pitch = p.pitch;
  answer.roll = p.roll;
  return answer;
}

}  // namespace corv::desk
