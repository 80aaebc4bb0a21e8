/*
 * Draws a magnified piece of a picture into an image of the window's size and paints that image
 * with a cross-hair or circle on top. render() fills image_, brighten() alters it in place and
 * clear() drops it; each requests a repaint, and paintEvent() only shows the result.
 */
#include "desk/cpeditor/gui/CloseUpWindow.h"

#include <QMouseEvent>
#include <QPainter>
#include <vector>

#include "desk/cpeditor/displaylist.h"
#include "desk/cpeditor/gui/QtPicture.h"
#include "desk/services/gui/DisplayListPainter.h"

namespace corv::desk {

CloseUpWindow::CloseUpWindow(bool withCrossHair, QWidget* parent) : QWidget(parent), crossHair_(withCrossHair) {
  setObjectName(withCrossHair ? QStringLiteral("picCloseUp") : QStringLiteral("picCloseUpStatic"));
  setToolTip(withCrossHair ? QStringLiteral("Close-up view of current cursor position over image") : QString());
  // Qt no longer erases the background, so paintEvent() has to cover the area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void CloseUpWindow::setCircleRadius(int radius) {
  // Zero and negative radii fall back to 10.
  radius_ = radius > 0 ? radius : 10;
  update();
}

bool CloseUpWindow::render(const CloseUpView& view, const QImage& picture) {
  if (picture.isNull() || width() <= 0 || height() <= 0) return false;
  image_ = QImage(size(), QImage::Format_RGB32);
  const QRgb outside = qRgb(64, 64, 64);
  std::vector<int> columns(static_cast<std::size_t>(width()));
  // The source column of each window column is looked up once; this relies on x not depending on
  // the row.
  for (int wx = 0; wx < width(); ++wx) columns[static_cast<std::size_t>(wx)] = view.imagePixelAt(wx, 0).x;
  // These formats can be read as 32 bit words; others go through the slower pixel().
  const bool direct = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32 ||
                      picture.format() == QImage::Format_ARGB32_Premultiplied;
  for (int wy = 0; wy < height(); ++wy) {
    const int sy = view.imagePixelAt(0, wy).y;
    auto* out = reinterpret_cast<QRgb*>(image_.scanLine(wy));
    if (sy < 0 || sy >= picture.height()) {
      std::fill(out, out + width(), outside);
      continue;
    }
    const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(sy));
    for (int wx = 0; wx < width(); ++wx) {
      const int sx = columns[static_cast<std::size_t>(wx)];
      // Forces alpha to opaque.
      if (sx < 0 || sx >= picture.width()) out[wx] = outside;
      else out[wx] = direct ? (in[sx] | 0xFF000000u) : picture.pixel(sx, sy);
    }
  }
  update();
  return true;
}

bool CloseUpWindow::brighten(float factor) {
  if (image_.isNull()) return false;
  for (int y = 0; y < image_.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    for (int x = 0; x < image_.width(); ++x) {
      // Works on the pixels already shown, so repeated calls add up.
      const RgbColor c = brightenPixel(rgbColorOf(line[x]), factor);
      line[x] = qRgb(c.r, c.g, c.b);
    }
  }
  update();
  return true;
}

void CloseUpWindow::clear() {
  image_ = QImage();
  update();
}

void CloseUpWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (image_.isNull()) painter.fillRect(rect(), QColor(64, 64, 64));
  else painter.drawImage(0, 0, image_);
  DisplayList grid;
  const SizeI s{width(), height()};
  if (crossHair_) {
    addCloseUpGrid(grid, s, radius_);
  } else {
    const RectI c = staticCloseUpCircle(s, radius_);
    // The rectangle gives the corner, so the radius is added to reach the centre.
    grid.add(DlCircle{{c.x + radius_, c.y + radius_}, radius_, RgbColor{255, 255, 255}, 1, true});
  }
  paintDisplayList(painter, grid);
  painter.setPen(QColor(0, 0, 0));
  // A one pixel outline extends one pixel beyond the rectangle, hence the -1.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CloseUpWindow::mouseMoveEvent(QMouseEvent* event) {
  emit pointerEntered();
  QWidget::mouseMoveEvent(event);
}

}  // namespace corv::desk
