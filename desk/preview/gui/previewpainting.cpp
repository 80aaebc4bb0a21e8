/*
 * Paints a display list item by item, in list order, so that later items lie over earlier ones;
 * pen, brush and composition mode are set anew for each item, and the painter gets its former
 * state back at the end.
 */
#include "desk/preview/gui/previewpainting.h"

#include <QPainter>

namespace corv::desk {

namespace {

QColor colour(Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace

void paintDrawList(QPainter& painter, const DrawList& list) {
  painter.save();
  for (const DrawItem& item : list) {
    QPen pen(colour(item.colour));
    pen.setWidth(item.penWidth);
    if (item.dashed) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(item.filled ? QBrush(colour(item.fill)) : Qt::NoBrush);
    // With XOR, drawing an inverted item a second time undoes it: a white pen turns a channel
    // value of 200 into 55, and the next pass gives 200 back.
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
        painter.drawText(QPoint(item.x1, item.y1 + metrics.ascent()), toQString(item.text));
        break;
      }
    }
  }
  painter.restore();
}

}  // namespace corv::desk
