/*
 * Draws both magnifier pointers at run time into a transparent pixmap; they differ only in the
 * vertical stroke that turns the minus into a plus.
 */
#include "desk/cpeditor/gui/ZoomCursors.h"

#include <QPainter>
#include <QPixmap>

namespace corv::desk {

namespace {

QCursor magnifier(bool plus) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  // A white outline under the black drawing keeps the pointer visible on dark pictures.
  for (int pass = 0; pass < 2; ++pass) {
    // 5 wide under 2.5 leaves 1.25 pixels of white on each side of the black line.
    QPen pen(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 5 : 2.5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
    p.drawLine(QPointF(18.5, 18.5), QPointF(28, 28));
    QPen sign(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 4 : 2, Qt::SolidLine, Qt::FlatCap);
    p.setPen(sign);
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (plus) p.drawLine(QPointF(12, 8), QPointF(12, 16));
  }
  p.end();
  // The hot spot is the centre of the lens, so a click lands on the point in the middle of the
  // glass.
  return QCursor(pixmap, 12, 12);
}

}  // namespace

QCursor zoomInCursor() { return magnifier(true); }
QCursor zoomOutCursor() { return magnifier(false); }

}  // namespace corv::desk
