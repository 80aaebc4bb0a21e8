// A close-up window: the image pixels around a point, each shown as a block
// of zoom x zoom window pixels with the point's pixel under the centre, and
// the cross-hair (the floating close-up) or the circle (the static close-up
// of the last click) drawn inverting over them.
#pragma once

#include <QImage>
#include <QWidget>

#include "desk/cpeditor/viewergeometry.h"

namespace corv::desk {

class CloseUpWindow : public QWidget {
  Q_OBJECT
 public:
  // withCrossHair: the floating close-up's four lines and circle; otherwise
  // the static close-up's circle alone.
  CloseUpWindow(bool withCrossHair, QWidget* parent = nullptr);

  void setCircleRadius(int radius);
  // Draws the view of the picture; false when there is nothing to draw.
  bool render(const CloseUpView& view, const QImage& picture);
  // Multiplies the shown pixels by factor (until the next render).
  bool brighten(float factor);
  // Forgets the pixels shown (the window shows its background).
  void clear();
  const QImage& shownImage() const { return image_; }

 signals:
  void pointerEntered();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool crossHair_;
  int radius_ = 10;
  QImage image_;
};

}  // namespace corv::desk
