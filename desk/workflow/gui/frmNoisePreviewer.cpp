/*
 * Lets the user try GREYCstoration parameters on a piece of a test picture before storing them. A
 * picture goes from displayImage into the viewer, where a mouse drag tracked by selection_ marks a
 * crop; cropSelected copies it and redraw runs the program on that copy. The parameters live in
 * model_, and toBoxes and fromBoxes carry them to and from the line edits, so fromBoxes must run
 * before the model uses them. The settings are read in the constructor and written in accept().
 */
#include "desk/workflow/gui/frmNoisePreviewer.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "desk/services/cHourGlass.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/gui/dialogbuttons.h"
#include "desk/services/gui/dialogtext.h"
#include "desk/services/gui/screenfit.h"
#include "desk/services/gui/pictureio.h"
#include "desk/services/interfaces.h"

namespace corv::desk {

using dialogtext::qs;
using dialogtext::ss;

namespace {

// Also passed to selection_.move() as the limit for a drag in both directions. The labels are 242
// pixels wide and high, which leaves one pixel on each side for the frame line.
constexpr int kCropBox = 240;  // the inner size of the two crop boxes, in pixels

// The position in kParams is also the index in params_ and in model_.boxes, so reordering the
// table would put captions and tips on the wrong values.
struct ParamBox {
  const char* caption;
  const char* tip;
};
const ParamBox kParams[7] = {
    {"Alpha:", "Deviation of a blurring gaussian kernel applied to the image before estimating its geometry"},
    {"Sigma:", "Standard deviation of a blurring gaussian kernel applied to the field of structure tensor"},
    {"p:", "Structure preservation"},
    {"a:", "Anisotropy, 0 (purely isotropic) to 1 (purely anisotropic)"},
    {"iter:", "Number of iterations (a whole number)"},
    {"dt:", "Average amount of smoothing"},
    {"Location:", "Path of the GREYCstoration program"},
};

// A picture file upright (EXIF orientation applied), up to 100 megapixels.
QImage readPicture(const std::string& path) {
  // A file that can't be opened or decoded gives a null image, which both callers test for. The
  // allocation limit has to be raised before read(), where the pixels are allocated.
  QFile file;
  if (!openPictureFile(path, file)) return {};
  raisePictureAllocationLimit();
  QImageReader reader(&file);
  // QImageReader ignores the stored orientation unless asked.
  reader.setAutoTransform(true);
  return reader.read();
}

}  // namespace

NoiseTestImageView::NoiseTestImageView(QWidget* parent) : QWidget(parent) {
  setObjectName("pictureViewer");
  // Tells Qt not to clear the background, so paintEvent has to fill its whole area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::CrossCursor);
}

void NoiseTestImageView::setImage(const QImage& image) {
  image_ = image;
  // The widget is as large as the picture, so a mouse position in it is directly a pixel of the
  // image. With no picture it shrinks to a single pixel.
  resize(image_.isNull() ? QSize(1, 1) : image_.size());
  update();
}

void NoiseTestImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  // Covers the area even when there is no image or the image doesn't reach that far.
  painter.fillRect(area, palette().window());
  // Only the exposed part, pixel for pixel: nothing is scaled.
  if (!image_.isNull()) painter.drawImage(area.topLeft(), image_, area);
  if (band_ && band_->bandVisible) {
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    // A drag may go up or to the left. With the anchor at x 50 and the corner at x 20 the width
    // would be negative until normalized() swaps the edges.
    const QRect r = QRect(QPoint(band_->anchorX, band_->anchorY), QPoint(band_->cornerX, band_->cornerY)).normalized();
    painter.drawRect(r);
  }
}

frmNoisePreviewer::frmNoisePreviewer(cSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName("frmNoisePreviewer");
  setWindowTitle("GREYCStoration Configuration");
  setModal(true);

  // The test image, its scroll bars and the two crops.
  container_ = new QWidget(this);
  container_->setObjectName("pictureContainer");
  container_->setMinimumSize(360, 300);
  container_->setAutoFillBackground(true);
  viewer_ = new NoiseTestImageView(container_);
  // The viewer's mouse events are handled in this dialog's eventFilter, not in the view class.
  viewer_->installEventFilter(this);
  // The view keeps only a pointer and reads the band while painting, so each change to selection_
  // needs an update() of the viewer to show.
  viewer_->setBand(&selection_);
  container_->installEventFilter(this);
  hScroll_ = new QScrollBar(Qt::Horizontal, this);
  hScroll_->setObjectName("HScroll1");
  vScroll_ = new QScrollBar(Qt::Vertical, this);
  vScroll_->setObjectName("VScroll1");
  // Scrolling slides the whole viewer inside the container: a value of 120 puts its left edge at
  // -120, and the container cuts off what sticks out. Each bar leaves the other coordinate alone.
  connect(hScroll_, &QScrollBar::valueChanged, this, [this](int v) { viewer_->move(-v, viewer_->y()); });
  connect(vScroll_, &QScrollBar::valueChanged, this, [this](int v) { viewer_->move(viewer_->x(), -v); });

  auto* crops = new QVBoxLayout;
  for (int i = 0; i < 2; ++i) {
    crops->addWidget(new QLabel(i == 0 ? "Original:" : "Preview:", this));
    outputs_[static_cast<std::size_t>(i)] = new QLabel(this);
    QLabel* box = outputs_[static_cast<std::size_t>(i)];
    box->setObjectName(QString("picOutputImage_%1").arg(i));
    box->setFixedSize(kCropBox + 2, kCropBox + 2);
    box->setFrameShape(QFrame::Box);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    crops->addWidget(box);
  }
  auto* load = new QPushButton("Load Test Image...", this);
  load->setObjectName("cmdLoad");
  auto* redrawButton = new QPushButton("Redraw", this);
  redrawButton->setObjectName("cmdRedraw");
  // Keeps Enter in a parameter box from loading a picture or starting a redraw.
  for (QPushButton* b : {load, redrawButton}) b->setAutoDefault(false);
  auto* cropButtons = new QHBoxLayout;
  cropButtons->addWidget(load);
  cropButtons->addWidget(redrawButton);
  crops->addLayout(cropButtons);
  crops->addStretch(1);

  // The parameters.
  auto* frame = new QGroupBox("GREYCstoration Parameters", this);
  auto* frameLayout = new QVBoxLayout(frame);
  auto* grid = new QGridLayout;
  auto* locationRow = new QHBoxLayout;
  for (int i = 0; i < 7; ++i) {
    auto* label = new QLabel(kParams[i].caption, frame);
    auto* box = new QLineEdit(frame);
    box->setObjectName(QString("txtParam_%1").arg(i));
    box->setToolTip(kParams[i].tip);
    label->setToolTip(kParams[i].tip);
    params_[static_cast<std::size_t>(i)] = box;
    // The first six parameters fill two rows of three label and box pairs: i = 4 gives row 1, with
    // the label in column 2 and the box in column 3. The seventh, the program's path, gets a
    // stretching row of its own.
    if (i < 6) {
      box->setFixedWidth(70);
      grid->addWidget(label, i / 3, (i % 3) * 2);
      grid->addWidget(box, i / 3, (i % 3) * 2 + 1);
    } else {
      locationRow->addWidget(label);
      locationRow->addWidget(box, 1);
    }
  }
  // The pairs use columns 0 to 5; the empty column 6 takes up the spare width so that they stay
  // together on the left.
  grid->setColumnStretch(6, 1);
  for (int c : {2, 4}) grid->setColumnMinimumWidth(c, 60);
  auto* browse = new QPushButton("Browse...", frame);
  browse->setObjectName("cmdBrowse");
  auto* reset = new QPushButton("Reset Defaults", frame);
  reset->setObjectName("cmdResetDefaults");
  for (QPushButton* b : {browse, reset}) b->setAutoDefault(false);
  locationRow->addWidget(browse);
  auto* resetRow = new QHBoxLayout;
  resetRow->addWidget(reset);
  resetRow->addStretch(1);
  frameLayout->addLayout(grid);
  frameLayout->addLayout(locationRow);
  frameLayout->addLayout(resetRow);

  const DialogButtons buttons = makeDialogButtons(this, "&OK", "C&ancel", "cmdAction");

  auto* viewColumn = new QGridLayout;
  viewColumn->addWidget(container_, 0, 0);
  viewColumn->addWidget(vScroll_, 0, 1);
  viewColumn->addWidget(hScroll_, 1, 0);
  viewColumn->setRowStretch(0, 1);
  viewColumn->setColumnStretch(0, 1);
  // The picture and the crops scroll on a small screen; the parameters and
  // OK and Cancel stay in view.
  auto* pictures = new QWidget(this);
  pictures->setObjectName("framePictures");
  auto* upper = new QHBoxLayout(pictures);
  upper->setContentsMargins(0, 0, 0, 0);
  upper->addLayout(viewColumn, 1);
  upper->addLayout(crops);
  auto* lower = new QHBoxLayout;
  lower->addWidget(frame, 1);
  lower->addLayout(buttons.row);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new ScrollingBody(pictures, this), 1);
  layout->addLayout(lower);

  connect(load, &QPushButton::clicked, this, [this] {
    // Without a chosen path the current picture and crop stay as they are.
    if (const auto path = model_.chooseTestImage()) displayImage(*path);
  });
  connect(redrawButton, &QPushButton::clicked, this, [this] { redraw(); });
  // The boxes are read first so that toBoxes() afterwards doesn't undo what was typed but not yet
  // stored.
  connect(browse, &QPushButton::clicked, this, [this] {
    fromBoxes();
    model_.browse();
    toBoxes();
  });
  connect(reset, &QPushButton::clicked, this, [this] {
    fromBoxes();
    model_.resetDefaults();
    toBoxes();
  });

  // The order matters: settings to model, then model to boxes. The scroll bars are set up here for
  // the empty picture, and again whenever the container is resized.
  model_.updateGUIFromSettings(settings_);
  toBoxes();
  configureScrollBars();
  openWhole(this, QSize(900, 640));
}

void frmNoisePreviewer::toBoxes() {
  for (std::size_t i = 0; i < params_.size(); ++i) params_[i]->setText(qs(model_.boxes[i]));
}

void frmNoisePreviewer::fromBoxes() {
  for (std::size_t i = 0; i < params_.size(); ++i) model_.boxes[i] = ss(params_[i]->text());
}

// Returns false, after a message, if the picture can't be read; the viewer is then left empty,
// because the old picture is dropped before the new one is decoded. crop_ isn't touched, so Redraw
// keeps working on the last crop.
bool frmNoisePreviewer::displayImage(const std::string& path) {
  viewer_->setImage(QImage());
  QImage image;
  {
    // The inner block ends the hourglass before a message box can open.
    cHourGlass hourglass;
    image = readPicture(path);
  }
  if (image.isNull()) {
    app().dialogs().messageBox("Cannot load file: " + path + "\r\n\r\n" +
                                   "Perhaps the file is corrupt, or the system is running low on resources",
                               vb::OKOnly, "");
    return false;
  }
  // A fixed 32-bit format without alpha, whatever the file held; the crops copied from it and
  // saved as BMP have the same format.
  viewer_->setImage(image.convertToFormat(QImage::Format_RGB32));
  configureScrollBars();
  return true;
}

// Returns the view to the top left corner and fits both bars to the picture and the container.
// Must run after either of these changes size.
void frmNoisePreviewer::configureScrollBars() {
  viewer_->move(0, 0);
  const QSize inner = container_->size();
  const TestImageScrollBar h = testImageScrollBar(viewer_->image().width(), inner.width());
  const TestImageScrollBar v = testImageScrollBar(viewer_->image().height(), inner.height());
  for (auto [bar, setup] : {std::pair{hScroll_, h}, std::pair{vScroll_, v}}) {
    // setRange() and setValue() would otherwise call the handlers that move the viewer, which has
    // already been put at 0, 0.
    bar->blockSignals(true);
    bar->setRange(0, setup.maximum);
    // The page step is held at 1 or more even if the computed one is 0.
    bar->setPageStep(std::max(1, setup.largeChange));
    bar->setSingleStep(setup.smallChange);
    bar->setValue(0);
    bar->setEnabled(setup.enabled);
    bar->blockSignals(false);
  }
}

// Cuts the selection down to the part inside the picture: with an image 800 pixels wide, a crop at
// x 700 that is 240 wide becomes 100 wide. If nothing is left, the previous crop and preview stay.
void frmNoisePreviewer::cropSelected(const cCropSelection::Crop& crop) {
  const QRect area = QRect(crop.x, crop.y, crop.width, crop.height).intersected(viewer_->image().rect());
  if (area.isEmpty()) return;
  // copy() gives crop_ pixels of its own, so it outlives the picture in the viewer.
  crop_ = viewer_->image().copy(area);
  outputs_[0]->setPixmap(QPixmap::fromImage(crop_));
  redraw();
}

// The old preview is cleared first, so a run that fails leaves an empty box rather than a result
// of earlier parameters. Without a crop it stops there.
void frmNoisePreviewer::redraw() {
  outputs_[1]->clear();
  processed_ = QImage();
  if (crop_.isNull()) return;
  fromBoxes();
  // The model supplies the file paths and calls back twice over: the first function writes the
  // crop as a BMP, the second loads the program's output and shows it. Each returns whether its
  // file could be written or read.
  model_.runGreycPreview([this](const std::string& path) { return crop_.save(qs(path), "BMP"); },
                         [this](const std::string& path) {
                           processed_ = readPicture(path);
                           outputs_[1]->setPixmap(QPixmap::fromImage(processed_));
                           return !processed_.isNull();
                         });
}

// Turns mouse events on the viewer into a selection and follows size changes of the container.
// Left-button events are consumed by returning true; other events go on to QDialog.
bool frmNoisePreviewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewer_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton) break;
        selection_.press(m->position().toPoint().x(), m->position().toPoint().y());
        viewer_->update();
        return true;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        // A move event reports no single button, so the buttons held down are tested instead.
        if (!(m->buttons() & Qt::LeftButton)) break;
        selection_.move(m->position().toPoint().x(), m->position().toPoint().y(), kCropBox, kCropBox);
        viewer_->update();
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton) break;
        // release() ends the drag and yields a crop only if there is one to use. Taking it starts
        // the preview run at once, through cropSelected and redraw.
        const auto crop = selection_.release();
        viewer_->update();
        if (crop) cropSelected(*crop);
        return true;
      }
      default: break;
    }
  }
  if (watched == container_ && event->type() == QEvent::Resize) {
    // configureScrollBars() moves the picture back to its origin, so the band is hidden along with
    // the old scroll position.
    selection_.bandVisible = false;
    configureScrollBars();
  }
  return QDialog::eventFilter(watched, event);
}

// The boxes go into the model first, as updateSettingsFromGUI takes its values from there.
void frmNoisePreviewer::accept() {
  fromBoxes();
  if (!model_.updateSettingsFromGUI(settings_)) return;  // stays open with its message
  QDialog::accept();
}

}  // namespace corv::desk
