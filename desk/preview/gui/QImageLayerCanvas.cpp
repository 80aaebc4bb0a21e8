/*
 * Holds the preview picture as one RGB32 image that layers, a whole picture and overlays are
 * written into. After resize or clear it is black; paintLayer then adds layers over what is there,
 * and burn draws a display list into the pixels themselves, so it stays until the canvas is filled
 * again.
 */
#include "desk/preview/gui/QImageLayerCanvas.h"

#include <QImageWriter>
#include <QPainter>

#include <algorithm>

#include "desk/preview/gui/previewtext.h"
#include "desk/services/gui/DisplayListPainter.h"
#include "desk/services/gui/pictureio.h"

namespace corv::desk {

QImageLayerCanvas::QImageLayerCanvas() : image_(1, 1, QImage::Format_RGB32) { image_.fill(Qt::black); }

void QImageLayerCanvas::resize(int width, int height) {
  // A size of 0 by 0 becomes 1 by 1, and what was on the canvas is lost.
  image_ = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  image_.fill(Qt::black);
}

void QImageLayerCanvas::clear() { image_.fill(Qt::black); }

bool QImageLayerCanvas::paintLayer(const std::string& file, int x, int y) {
  QImage layer = loadPicture(file, 1);
  if (layer.isNull()) return false;
  // The loop below reads whole QRgb values, so the layer needs four bytes a pixel whatever the
  // file held.
  layer = layer.convertToFormat(QImage::Format_RGB32);
  // Only the part that falls on the canvas; pure black leaves the canvas as it is.
  const int left = std::max(0, x), top = std::max(0, y);
  // With x = -10 and a layer 50 wide, left is 0 and right is 40, so source columns 10 to 49 are
  // read.
  const int right = std::min(image_.width(), x + layer.width());
  const int bottom = std::min(image_.height(), y + layer.height());
  for (int row = top; row < bottom; ++row) {
    const auto* source = reinterpret_cast<const QRgb*>(layer.constScanLine(row - y));
    auto* target = reinterpret_cast<QRgb*>(image_.scanLine(row));
    for (int column = left; column < right; ++column) {
      const QRgb pixel = source[column - x];
      if ((pixel & 0x00ffffffu) != 0) target[column] = pixel | 0xff000000u;
    }
  }
  return true;
}

bool QImageLayerCanvas::showPicture(const std::string& file, int x, int y) {
  const QImage picture = loadPicture(file, 1);
  if (picture.isNull()) return false;
  // Filled only once the load has succeeded, so a failed load keeps the old picture.
  image_.fill(Qt::black);
  QPainter painter(&image_);
  painter.drawImage(QPoint(x, y), picture);
  return true;
}

void QImageLayerCanvas::burn(const DisplayList& drawing) {
  QPainter painter(&image_);
  paintDisplayList(painter, drawing);
}

bool QImageLayerCanvas::saveTiff(const std::string& path) {
  QImageWriter writer(toQString(path), "tiff");
  writer.setCompression(1);  // LZW
  return writer.write(image_.convertToFormat(QImage::Format_RGB888));
}

}  // namespace corv::desk
