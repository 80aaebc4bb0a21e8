/*
 * Shows the session's picture in a Qt widget and hands mouse input back to the session. Painting
 * layers the canvas image, the stored overlays and then the line controls, which are built afresh
 * for each paint. Mouse handlers only translate Qt's buttons, keys and positions; the session
 * decides what they mean.
 */
#include "desk/preview/gui/PreviewPictureView.h"

#include <QMouseEvent>
#include <QPainter>

#include "desk/preview/cPreviewSession.h"
#include "desk/preview/gui/QImageLayerCanvas.h"
#include "desk/services/gui/DisplayListPainter.h"

namespace corv::desk {

namespace {

// Buttons other than right and middle, including extra side buttons, count as left.
PreviewButton buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton: return PreviewButton::Right;
    case Qt::MiddleButton: return PreviewButton::Middle;
    default: return PreviewButton::Left;
  }
}

}  // namespace

PreviewPictureView::PreviewPictureView(cPreviewSession& session, const QImageLayerCanvas& canvas, QWidget* parent)
    : QWidget(parent), session_(session), canvas_(canvas) {
  setObjectName("pictureViewer");
  // Without tracking, Qt reports moves only while a button is held.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewPictureView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  painter.drawImage(QPoint(0, 0), canvas_.image());
  const PreviewScreen& s = session_.screen;
  paintDisplayList(painter, s.overlays);
  paintDisplayList(painter, s.lineControls());
}

void PreviewPictureView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  session_.mousePressed(buttonOf(event->button()), p.x(), p.y());
}

void PreviewPictureView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const Qt::MouseButtons buttons = event->buttons();
  // A move event has no single causing button, so the held buttons are read. Right wins if both
  // are down; with none held Left is passed, and the two flags tell the difference.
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
