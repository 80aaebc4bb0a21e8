#include "engine/rowspans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corv::engine {
namespace {

constexpr std::int32_t kSpan = 128;
// Largest distance (source pixels) of a span's middle from the straight line
// between its ends for which the span is filled linearly.
constexpr double kSpanTolerance = 0.05;
// Positions at least this far (source pixels) beyond an edge of the image are
// off it for sure; spans made only of such positions may be coarser.
constexpr double kOffImageClearance = 2.0;
// A filled position closer than this (source pixels) to an edge of the image
// is computed exactly: well beyond the fill's tolerance, which is held only
// where it is tested (a span's middle and quarters).
constexpr double kEdgeMargin = 0.25;

// Whether a position is one (not the no-position marker).
bool positioned(const Point& p) { return !(p.x == kNoPosition && p.y == kNoPosition); }

// Whether the filled positions between two ends stay clear of the bounds'
// edges by the margin: they lie on the line between the ends, so when both
// ends lie that far inside (the rectangle shrunk by the margin holds the
// line), or that far beyond one edge, so does every column between.
inline bool clearOfEdges(const SourceBounds& b, const Point& first, const Point& end) {
  constexpr double m = kEdgeMargin;
  const auto inside = [&](const Point& p) {
    return p.x >= b.left + m && p.x <= b.right - m && p.y <= b.top - m && p.y >= b.bottom + m;
  };
  return (inside(first) && inside(end)) || (first.x <= b.left - m && end.x <= b.left - m) ||
         (first.x >= b.right + m && end.x >= b.right + m) || (first.y >= b.top + m && end.y >= b.top + m) ||
         (first.y <= b.bottom - m && end.y <= b.bottom - m);
}

// The columns from..to of a span the window filled (at out[offset + k]) that
// lie close to an edge of its bounds, computed exactly; kept out of the
// fill, which stays a plain loop.
__attribute__((noinline)) void refineNearEdges(const RowWindow& window, double x0, std::int32_t n,
                                               std::int32_t offset, std::int32_t from, std::int32_t to,
                                               const Point& first, const Point& end) {
  const SourceBounds* bounds = window.bounds;
  Point* out = window.out;
  const double dx = (end.x - first.x) / n, dy = (end.y - first.y) / n;
  // Inside: the distance to the nearest edge; outside: less than 0.
  const auto inside = [&](const Point& p) {
    return std::min({p.x - bounds->left, bounds->right - p.x, bounds->top - p.y, p.y - bounds->bottom});
  };
  const double m = kEdgeMargin;
  // A column lies that close to the nearest edge only where it lies that
  // close to some edge's line: along the span each line's distance is linear
  // in the column, so those columns are a short run per line.
  const struct {
    double start, step;  // distance at the span's first column and its change per column
  } lines[] = {{first.x - bounds->left, dx},
               {bounds->right - first.x, -dx},
               {bounds->top - first.y, -dy},
               {first.y - bounds->bottom, dy}};
  for (const auto& line : lines) {
    double lo = from, hi = to;
    if (line.step != 0.0) {
      // |start + step k| < m strictly between these two columns.
      double k0 = (-m - line.start) / line.step, k1 = (m - line.start) / line.step;
      if (k0 > k1) std::swap(k0, k1);
      lo = std::max(lo, std::floor(k0));
      hi = std::min(hi, std::ceil(k1));
    } else if (!(std::fabs(line.start) < m)) {
      continue;
    }
    if (!(lo <= hi)) continue;
    for (auto k = static_cast<std::int32_t>(lo); k <= hi; ++k) {
      Point& p = out[offset + k];
      if (std::fabs(inside(p)) < m) window.transform->at(*window.row, x0 + k, p);
    }
  }
}

}  // namespace

// Columns of a row lie a whole number apart: adding a half and truncating
// rounds their distances (negative ones only where nothing is stored).
void RowWindow::put(double x, const Point& p) const {
  const double k = x - xa;
  if (k >= 0.0 && k <= last) out[static_cast<std::int32_t>(k + 0.5)] = p;
}

void RowWindow::fill(double x0, std::int32_t n, const Point& first, const Point& end) const {
  const double distance = x0 - xa;
  const auto offset = static_cast<std::int32_t>(distance < 0.0 ? distance - 0.5 : distance + 0.5);
  const std::int32_t from = std::max(1, -offset), to = std::min(n - 1, last - offset);
  const double dx = (end.x - first.x) / n, dy = (end.y - first.y) / n;
  for (std::int32_t k = from; k <= to; ++k) {
    out[offset + k].x = first.x + dx * k;
    out[offset + k].y = first.y + dy * k;
  }
  if (bounds && transform && from <= to && !clearOfEdges(*bounds, first, end))
    refineNearEdges(*this, x0, n, offset, from, to, first, end);
}

double RowWindow::tolerance(const Point& first, const Point& middle, const Point& end) const {
  if (!bounds) return kSpanTolerance;
  // How far all three lie beyond the same edge; the fill between them stays
  // beyond it too, and an error of half that keeps every column off the image.
  auto beyond = [](double a, double b, double c) { return std::min({a, b, c}); };
  const double clearance = std::max(
      {beyond(bounds->left - first.x, bounds->left - middle.x, bounds->left - end.x),
       beyond(first.x - bounds->right, middle.x - bounds->right, end.x - bounds->right),
       beyond(bounds->bottom - first.y, bounds->bottom - middle.y, bounds->bottom - end.y),
       beyond(first.y - bounds->top, middle.y - bounds->top, end.y - bounds->top)});
  return clearance >= kOffImageClearance ? std::max(kSpanTolerance, 0.5 * clearance) : kSpanTolerance;
}

void subdivideSpan(const RowTransform& transform, const RowTransform::Row& row, double x0, std::int32_t n,
                   Point first, Point last, const RowWindow& window) {
  if (n < 2) return;
  // Nothing of this span lies inside the window.
  if (x0 + n <= window.xa || x0 >= window.xa + window.last) return;
  const std::int32_t m = n / 2;
  Point middle;
  transform.at(row, x0 + m, middle);
  window.put(x0 + m, middle);
  const double t = static_cast<double>(m) / n;
  const double ex = first.x + (last.x - first.x) * t;
  const double ey = first.y + (last.y - first.y) * t;
  const double tolerance = window.tolerance(first, middle, last);
  // A span whose ends and middle have no position may still hold columns that
  // have one (a photograph between two parts of an outline, or seen across
  // the seam between two columns that look behind it): nothing is known of
  // its columns until each is computed, unless the lens shows that none can.
  const bool unknown = !positioned(first) && !positioned(middle) && !positioned(last) &&
                       !transform.noneInFront(row, x0, x0 + n);
  bool straight = !unknown && std::fabs(middle.x - ex) <= tolerance && std::fabs(middle.y - ey) <= tolerance;
  // A row that bends one way and then the other (an S, as a turned
  // photograph's rows do in some projections) passes its middle on the
  // straight line: a quarter of the way along shows it.
  const auto onLine = [&](std::int32_t k) {
    Point p;
    transform.at(row, x0 + k, p);
    const double u = static_cast<double>(k) / n;
    return std::fabs(p.x - (first.x + (last.x - first.x) * u)) <= tolerance &&
           std::fabs(p.y - (first.y + (last.y - first.y) * u)) <= tolerance;
  };
  if (straight && m >= 2) straight = onLine(m / 2);
  // A span filled loosely (all beyond one edge) lies that way at three
  // quarters too: a row that swings back onto the photograph between its
  // middle and its end would be lost.
  if (straight && tolerance > kSpanTolerance && n - m >= 2) straight = onLine(m + (n - m) / 2);
  if (!straight) {
    subdivideSpan(transform, row, x0, m, first, middle, window);
    subdivideSpan(transform, row, x0 + m, n - m, middle, last, window);
    return;
  }
  window.fill(x0, m, first, middle);
  window.fill(x0 + m, n - m, middle, last);
}

namespace {

// The span ends of a panorama row, as column indices 0 .. width - 1: every
// span-th column counted from the centre column (width / 2, at centred x 0 or
// 0.5), and the row's first and last column. A window reaching past the row
// (no caller asks for one) widens the row to it.
struct RowSpans {
  double firstX = 0.0;  // centred x of column 0
  std::int64_t span = kSpan, centre = 0, first = 0, last = 0;
  std::int64_t split = 0;  // a further span end (the column before the centre one), or first: none

  // For the window of columns xa .. xa + extent.
  RowSpans(double xa, std::int64_t extent, const PanoramaRow& row)
      : firstX(-(row.width * 0.5 - 0.5)), span(std::max(row.span, 1)), centre(row.width / 2) {
    const std::int64_t from = column(xa);
    first = std::min<std::int64_t>(0, from);
    last = std::max<std::int64_t>(std::int64_t{row.width} - 1, from + extent);
    split = row.splitAtCentre && centre - 1 > first ? centre - 1 : first;
  }
  // Columns lie a whole number apart: rounding their distance.
  std::int64_t column(double x) const { return std::llround(x - firstX); }
  double x(std::int64_t k) const { return firstX + static_cast<double>(k); }
  // The number of whole spans from the centre column to column k, rounded down.
  std::int64_t steps(std::int64_t k) const {
    const std::int64_t d = k - centre;
    return d >= 0 ? d / span : -((span - 1 - d) / span);
  }
  // The last span end at or before column k.
  std::int64_t endAtOrBefore(std::int64_t k) const {
    const std::int64_t end = std::max(first, centre + steps(k) * span);
    return split <= k ? std::max(end, split) : end;
  }
  // The first span end after column k.
  std::int64_t endAfter(std::int64_t k) const {
    const std::int64_t end = std::min(last, centre + (steps(k) + 1) * span);
    return split > k ? std::min(end, split) : end;
  }
};

}  // namespace

PanoramaRow panoramaRow(const ImageParams& panorama) {
  PanoramaRow row;
  row.width = panorama.width;
  row.splitAtCentre = panorama.projection.code == kProjHybrid;
  // Columns spread evenly over the turn at the centre row: a wider panorama
  // shows the same directions again, and a longer span could look the same
  // at its ends and middle while it is not straight in between.
  if (panorama.fov > 360.0) {
    const double halfTurn = std::floor(panorama.width * 180.0 / panorama.fov);
    row.span = static_cast<std::int32_t>(std::clamp(halfTurn, 1.0, static_cast<double>(kSpan)));
  }
  return row;
}

RowSpanColumns rowSpanColumns(double xa, double xb, const PanoramaRow& row) {
  const auto columns = std::max<std::int64_t>(0, std::llround(xb - xa));
  const RowSpans spans(xa, columns, row);
  const std::int64_t a = spans.column(xa), b = a + columns;
  const std::int64_t from = spans.endAtOrBefore(a);
  const std::int64_t to = spans.endAtOrBefore(b) == b ? b : spans.endAfter(b);
  RowSpanColumns result;
  result.first = spans.x(from);
  result.count = static_cast<std::int32_t>(to - from + 1);
  return result;
}

void mapRow(const RowTransform& transform, double y, double xa, double xb, const PanoramaRow& panorama, Point* out,
            const SourceBounds* bounds) {
  const auto last = static_cast<std::int32_t>(std::lround(xb - xa));
  if (last < 0) return;
  const RowTransform::Row row = transform.row(y);
  const RowWindow window{xa, last, out, bounds, &transform, &row};
  const RowSpans spans(xa, last, panorama);
  const std::int64_t end = spans.column(xa) + last;
  std::int64_t k0 = spans.endAtOrBefore(spans.column(xa));
  Point start;
  transform.at(row, spans.x(k0), start);
  window.put(spans.x(k0), start);
  while (k0 < end) {
    const std::int64_t k1 = spans.endAfter(k0);
    Point stop;
    transform.at(row, spans.x(k1), stop);
    window.put(spans.x(k1), stop);
    subdivideSpan(transform, row, spans.x(k0), static_cast<std::int32_t>(k1 - k0), start, stop, window);
    start = stop;
    k0 = k1;
  }
}

void mapRow(const TransformStack& stack, double y, double xa, double xb, const PanoramaRow& panorama, Point* out,
            const SourceBounds* bounds) {
  const RowSpanColumns columns = rowSpanColumns(xa, xb, panorama);
  const RowTransform transform(stack, columns.first, columns.count);
  mapRow(transform, y, xa, xb, panorama, out, bounds);
}

}  // namespace corv::engine
