/*
 * Draws a display list item by item, in list order, so later items cover earlier ones. std::visit
 * picks the Painter overload for each item's type. All items share one QPainter, so each overload
 * sets the composition mode, pen and brush it depends on instead of trusting what the previous
 * item left.
 */
#include "desk/services/gui/DisplayListPainter.h"

#include <QPolygon>
#include <QRegion>

namespace corv::desk {

namespace {

QColor qColor(RgbColor c) { return QColor(c.r, c.g, c.b); }

// An inverting pen is white, drawn by difference: it turns every pixel below
// into its opposite.
QPen pen(RgbColor c, int width, bool invert, bool dashed = false, DlEnds ends = DlEnds::Flat) {
  QPen p(invert ? QColor(255, 255, 255) : qColor(c));
  // A Qt pen of width 0 is a cosmetic one-pixel line, so widths start at 1.
  p.setWidth(std::max(1, width));
  if (dashed) p.setStyle(Qt::DashLine);
  p.setCapStyle(ends == DlEnds::Flat ? Qt::FlatCap : Qt::SquareCap);
  p.setJoinStyle(ends == DlEnds::Flat ? Qt::MiterJoin : Qt::BevelJoin);
  return p;
}

// No fill still needs an explicit empty brush, or the previous item's brush would fill the shape.
QBrush brush(const std::optional<RgbColor>& fill) { return fill ? QBrush(qColor(*fill)) : QBrush(Qt::NoBrush); }

struct Painter {
  QPainter& p;

  void mode(bool invert) {
    // Difference with white gives 255 minus the pixel: 30 becomes 225, and drawing the same again
    // brings back 30.
    p.setCompositionMode(invert ? QPainter::CompositionMode_Difference : QPainter::CompositionMode_SourceOver);
  }
  void operator()(const DlLine& l) {
    mode(l.invert);
    p.setPen(pen(l.color, l.width, l.invert, l.dashed, l.ends));
    p.drawLine(l.a.x, l.a.y, l.b.x, l.b.y);
  }
  void operator()(const DlCircle& c) {
    mode(c.invert);
    p.setPen(pen(c.color, c.width, c.invert));
    p.setBrush(brush(c.fill));
    p.drawEllipse(QPoint(c.centre.x, c.centre.y), c.radius, c.radius);
  }
  void operator()(const DlRect& r) {
    mode(false);
    p.setPen(pen(r.color, r.width, false, false, r.ends));
    p.setBrush(brush(r.fill));
    p.drawRect(r.rect.x, r.rect.y, r.rect.width, r.rect.height);
  }
  void operator()(const DlText& t) {
    mode(false);
    QFont font = p.font();
    // Qt refuses point sizes of 0 or less.
    font.setPointSize(std::max(1, t.pointSize));
    font.setBold(t.bold);
    p.setFont(font);
    p.setPen(qColor(t.color));
    // The rectangle only anchors the text at its top left corner; TextDontClip lets longer text
    // run past it.
    p.drawText(QRect(t.at.x, t.at.y, 4000, 4000), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               QString::fromStdString(t.text));
  }
  void operator()(const DlHatchedPolygon& g) {
    mode(false);
    QPolygon polygon;
    for (const PointI& q : g.points) polygon << QPoint(q.x, q.y);
    // Fewer than three points enclose no area, so nothing is hatched then, inverted or not; two
    // points still give an outline below.
    if (polygon.size() >= 3) {
      // The region by the even-odd rule; an inverted polygon hatches the
      // viewer's picture area outside it.
      QRegion region(polygon, Qt::OddEvenFill);
      if (g.inverted) region = QRegion(g.bounds.x, g.bounds.y, g.bounds.width, g.bounds.height).subtracted(region);
      if (!region.isEmpty()) {
        // The clip must go before the outline is drawn, or half its width would be cut off.
        // IntersectClip keeps to any clip the painter already has.
        p.save();
        p.setClipRegion(region, Qt::IntersectClip);
        p.fillRect(region.boundingRect(), QBrush(qColor(g.hatch), Qt::FDiagPattern));
        p.restore();
      }
    }
    p.setPen(pen(g.outline, g.width, false));
    p.setBrush(Qt::NoBrush);
    if (polygon.size() >= 2) p.drawPolygon(polygon);
  }
};

}  // namespace

void paintDisplayList(QPainter& painter, const DisplayList& list) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  Painter draw{painter};
  for (const DisplayItem& item : list.items) std::visit(draw, item);
  painter.restore();
}

}  // namespace corv::desk
