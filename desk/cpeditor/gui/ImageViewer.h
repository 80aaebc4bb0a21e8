// One control-point viewer: a scroll area whose viewport shows the visible
// part of its picture's copy at the current magnification and, over it, the
// viewer's display lists. The scroll bars' values are viewer pixels; the
// editor sets their ranges and follows their changes.
#pragma once

#include <QAbstractScrollArea>
#include <memory>

#include "desk/cpeditor/displaylist.h"
#include "desk/cpeditor/gui/QtPicture.h"

namespace corv::desk {

class ImageViewer : public QAbstractScrollArea {
  Q_OBJECT
 public:
  ImageViewer(int number, QWidget* parent = nullptr);

  int number() const { return number_; }
  // Shows the picture at the magnification; false when its copy could not be
  // made (the viewer keeps what it showed).
  bool setPicture(std::shared_ptr<QtPicture> picture, float magnification);
  const std::shared_ptr<QtPicture>& picture() const { return picture_; }
  // The picture as shown (null when there is none).
  const QImage& shownImage() const { return shown_; }
  QSize pictureSize() const { return shown_.size(); }

  // Applies a bar's range, steps, state and value without a change signal.
  void applyScrollBar(bool horizontal, int min, int max, int value, int smallStep, int largeStep, bool enabled);
  QPoint scrollOffset() const;

  void setOverlay(const DisplayList& list);
  void setTemporaryOverlay(const DisplayList& list);
  void setClickMarkers(const DisplayList& list);
  // Rubber line, selection box and the suggestion's rectangle, over all else.
  void setDragOverlay(const DisplayList& list);
  const DisplayList& overlay() const { return overlay_; }
  const DisplayList& clickMarkers() const { return clickMarkers_; }
  const DisplayList& dragOverlay() const { return drag_; }

  // The colour of a viewer pixel (viewer coordinates); false outside the picture.
  bool viewerPixel(int x, int y, QRgb& colour) const;

 signals:
  void scrolled(int viewer, bool horizontal, int value);
  void mousePressed(int viewer, Qt::MouseButton button, QPointF viewerPosition);
  void mouseMoved(int viewer, Qt::MouseButtons buttons, QPointF viewerPosition);
  void mouseReleased(int viewer, Qt::MouseButton button, QPointF viewerPosition);
  void mouseDoubleClicked(int viewer);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPointF toViewer(QPointF viewportPosition) const;

  int number_;
  std::shared_ptr<QtPicture> picture_;
  QImage shown_;  // shares the picture's copy
  DisplayList overlay_, temporary_, clickMarkers_, drag_;
};

}  // namespace corv::desk
