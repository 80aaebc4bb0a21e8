/*
 * Reads a picture file, turns it upright by its EXIF orientation code, and paints display lists.
 * readPicture() hands the decoded image to orientedPicture(), which works in memory alone;
 * paintDrawList() is independent of both and gives the painter its former state back.
 */
#include "desk/preview/gui/previewimageio.h"

#include <QImageReader>
#include <QPainter>
#include <QTransform>

namespace corv::desk {

namespace {

// Room for a 100-megapixel picture of 16-bit RGBA.
constexpr int kAllocationLimitMB = 1024;

QColor colour(Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace

QImage readPicture(const std::string& path, int orientation) {
  // 100 megapixels at 8 bytes are about 763 MB, under this limit but over Qt's default. The
  // setting is static and so holds for other QImageReader objects too.
  QImageReader::setAllocationLimit(kAllocationLimitMB);
  QImageReader reader(toQString(path));
  // The turn is made once, by orientedPicture(); if the reader also applied it, a 90 degree turn
  // would become 180.
  reader.setAutoTransform(false);
  QImage picture = reader.read();
  if (picture.isNull()) return picture;
  return orientedPicture(picture, orientation);
}

QImage orientedPicture(const QImage& picture, int orientation) {
  QTransform t;
  switch (orientation) {
    case 2: return picture.mirrored(true, false);
    case 3: return picture.transformed(t.rotate(180));
    case 4: return picture.mirrored(false, true);
    // Turned clockwise, then flipped left to right: pixel (x, y) ends at (y, x), so width and
    // height swap.
    case 5: return picture.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return picture.transformed(t.rotate(90));
    case 7: return picture.transformed(QTransform().rotate(-90)).mirrored(true, false);
    case 8: return picture.transformed(t.rotate(-90));
    default: return picture;
  }
}

void paintDrawList(QPainter& painter, const DrawList& list) {
  painter.save();
  for (const DrawItem& item : list) {
    QPen pen(colour(item.colour));
    pen.setWidth(item.penWidth);
    if (item.dashed) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(item.filled ? QBrush(colour(item.fill)) : Qt::NoBrush);
    painter.setCompositionMode(item.inverted ? QPainter::RasterOp_SourceXorDestination
                                             : QPainter::CompositionMode_SourceOver);
    switch (item.kind) {
      case DrawItem::Kind::Line: painter.drawLine(item.x1, item.y1, item.x2, item.y2); break;
      case DrawItem::Kind::Circle:
        painter.drawEllipse(QPointF(item.x1, item.y1), item.radius, item.radius);
        break;
      case DrawItem::Kind::Box:
        painter.drawRect(QRect(QPoint(item.x1, item.y1), QPoint(item.x2, item.y2)).normalized());
        break;
      case DrawItem::Kind::Text: {
        QFont font = painter.font();
        font.setPointSize(item.fontSize);
        font.setBold(item.bold);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        // drawText() takes the baseline: with y1 = 100 and an ascent of 12 it is 112, which makes
        // y1 the top of the line.
        painter.drawText(QPoint(item.x1, item.y1 + metrics.ascent()), toQString(item.text));
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace corv::desk
