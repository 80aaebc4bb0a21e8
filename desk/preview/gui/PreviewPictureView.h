// The preview viewer's picture (pictureViewer): the canvas, the overlays over
// it and the line controls (centre lines, field-of-view frame, drag markers).
// Mouse events go to the session in canvas pixels.
#pragma once

#include <QWidget>

namespace corv::desk {

class cPreviewSession;
class QImageLayerCanvas;

class PreviewPictureView : public QWidget {
  Q_OBJECT
 public:
  PreviewPictureView(cPreviewSession& session, const QImageLayerCanvas& canvas, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  cPreviewSession& session_;
  const QImageLayerCanvas& canvas_;
};

}  // namespace corv::desk
