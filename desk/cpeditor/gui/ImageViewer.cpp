#include "desk/cpeditor/gui/ImageViewer.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "desk/services/gui/DisplayListPainter.h"

namespace corv::desk {

ImageViewer::ImageViewer(int number, QWidget* parent) : QAbstractScrollArea(parent), number_(number) {
  setObjectName(number == 1 ? QStringLiteral("Viewer1") : QStringLiteral("Viewer2"));
  viewport()->setObjectName(number == 1 ? QStringLiteral("Container1") : QStringLiteral("Container2"));
  horizontalScrollBar()->setObjectName(number == 1 ? QStringLiteral("HScroll1") : QStringLiteral("HScroll2"));
  verticalScrollBar()->setObjectName(number == 1 ? QStringLiteral("VScroll1") : QStringLiteral("VScroll2"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameShape(QFrame::NoFrame);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  horizontalScrollBar()->setRange(0, 0);
  verticalScrollBar()->setRange(0, 0);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { emit scrolled(number_, true, v); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { emit scrolled(number_, false, v); });
}

bool ImageViewer::setPicture(std::shared_ptr<QtPicture> picture, float magnification) {
  if (!picture) {
    picture_.reset();
    shown_ = QImage();
    viewport()->update();
    return true;
  }
  const QImage& image = picture->scaled(magnification);
  if (image.isNull()) return false;
  picture_ = std::move(picture);
  shown_ = image;
  viewport()->update();
  return true;
}

void ImageViewer::applyScrollBar(bool horizontal, int min, int max, int value, int smallStep, int largeStep,
                                 bool enabled) {
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const QSignalBlocker block(bar);
  const QPoint before = scrollOffset();
  bar->setRange(min, max);
  bar->setSingleStep(std::max(1, smallStep));
  bar->setPageStep(std::max(1, largeStep));
  bar->setValue(value);
  bar->setEnabled(enabled);
  if (scrollOffset() != before) viewport()->update();
}

QPoint ImageViewer::scrollOffset() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

void ImageViewer::setOverlay(const DisplayList& list) {
  overlay_ = list;
  viewport()->update();
}

void ImageViewer::setTemporaryOverlay(const DisplayList& list) {
  temporary_ = list;
  viewport()->update();
}

void ImageViewer::setClickMarkers(const DisplayList& list) {
  clickMarkers_ = list;
  viewport()->update();
}

void ImageViewer::setDragOverlay(const DisplayList& list) {
  drag_ = list;
  viewport()->update();
}

bool ImageViewer::viewerPixel(int x, int y, QRgb& colour) const {
  if (x < 0 || y < 0 || x >= shown_.width() || y >= shown_.height()) return false;
  colour = shown_.pixel(x, y);
  return true;
}

void ImageViewer::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  const QPoint offset = scrollOffset();
  // The visible part of the picture, pixel for pixel; the rest of the
  // viewport is background.
  const QRect pictureOnViewport(-offset, shown_.size());
  const QRect drawn = exposed.intersected(pictureOnViewport);
  const QRegion background = QRegion(exposed).subtracted(QRegion(drawn));
  for (const QRect& r : background) painter.fillRect(r, palette().color(QPalette::Dark));
  if (!drawn.isEmpty()) painter.drawImage(drawn.topLeft(), shown_, drawn.translated(offset));
  painter.translate(-offset);
  paintDisplayList(painter, overlay_);
  paintDisplayList(painter, temporary_);
  paintDisplayList(painter, clickMarkers_);
  paintDisplayList(painter, drag_);
}

void ImageViewer::scrollContentsBy(int, int) {
  // The visible part is painted anew at the bars' values, the offset clicks
  // are mapped with. The distance passed here counts from the value the
  // scroll area last saw in a change signal, and the editor sets the bars
  // without one: moving the pixels shown by it would leave another part of
  // the picture under the pointer than the one a click lands on.
  viewport()->update();
}

void ImageViewer::wheelEvent(QWheelEvent* event) {
  // The page routes wheel turns through its own handler; the scroll area
  // itself does not scroll on them.
  event->accept();
}

QPointF ImageViewer::toViewer(QPointF p) const { return p + QPointF(scrollOffset()); }

void ImageViewer::mousePressEvent(QMouseEvent* event) {
  emit mousePressed(number_, event->button(), toViewer(event->position()));
}

void ImageViewer::mouseMoveEvent(QMouseEvent* event) {
  emit mouseMoved(number_, event->buttons(), toViewer(event->position()));
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* event) {
  emit mouseReleased(number_, event->button(), toViewer(event->position()));
}

void ImageViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click: the press point moves, then the
  // double-click itself.
  emit mousePressed(number_, event->button(), toViewer(event->position()));
  emit mouseDoubleClicked(number_);
}

}  // namespace corv::desk
