#include "desk/preview/gui/PreviewPictureView.h"

#include <QMouseEvent>
#include <QPainter>

#include "desk/preview/cPreviewSession.h"
#include "desk/preview/gui/QImageLayerCanvas.h"
#include "desk/preview/gui/previewpainting.h"

namespace corv::desk {

namespace {

PreviewButton buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton: return PreviewButton::Right;
    case Qt::MiddleButton: return PreviewButton::Middle;
    default: return PreviewButton::Left;
  }
}

void drawSegment(QPainter& painter, const Segment& s) { painter.drawLine(s.x1, s.y1, s.x2, s.y2); }

}  // namespace

PreviewPictureView::PreviewPictureView(cPreviewSession& session, const QImageLayerCanvas& canvas, QWidget* parent)
    : QWidget(parent), session_(session), canvas_(canvas) {
  setObjectName("pictureViewer");
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPictureView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.drawImage(QPoint(0, 0), canvas_.image());
  const PreviewScreen& s = session_.screen;
  paintDrawList(painter, s.overlays);
  if (s.centreLinesVisible) {
    painter.setPen(QPen(QColor(0, 0, 255), 3));
    drawSegment(painter, s.blueLine);
    painter.setPen(QPen(QColor(255, 0, 0), 3));
    drawSegment(painter, s.redLine);
  }
  if (s.fovFrame) {
    painter.setPen(QPen(QColor(255, 255, 0), 2));
    for (const Segment& line : *s.fovFrame) drawSegment(painter, line);
  }
  if (s.lineMarker) {
    painter.setPen(QPen(QColor(255, 255, 255), 2));
    drawSegment(painter, *s.lineMarker);
  }
  if (s.boxMarker) {
    QPen pen(QColor(255, 255, 255), 1, Qt::DashLine);
    painter.setPen(pen);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const Segment& line : *s.boxMarker) drawSegment(painter, line);
  }
}

void PreviewPictureView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  session_.mousePressed(buttonOf(event->button()), p.x(), p.y());
}

void PreviewPictureView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const Qt::MouseButtons buttons = event->buttons();
  session_.mouseMoved(buttons & Qt::RightButton ? PreviewButton::Right : PreviewButton::Left,
                      buttons & Qt::LeftButton, buttons & Qt::RightButton,
                      event->modifiers() & Qt::ShiftModifier, p.x(), p.y());
}

void PreviewPictureView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const Qt::KeyboardModifiers keys = event->modifiers();
  session_.mouseReleased(buttonOf(event->button()), keys & Qt::ShiftModifier, keys & Qt::ControlModifier,
                         keys & Qt::AltModifier, p.x(), p.y());
}

}  // namespace corv::desk
