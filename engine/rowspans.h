// Where the source positions of a panorama row are computed exactly and
// where they are filled in: the row's spans on fixed panorama columns, each
// halved until its middle lies on the straight line between its ends.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/transform.h"

namespace corv::engine {

// A panorama row as its spans lie: its width, the longest span (128
// columns; half a turn where the panorama shows more than a full turn), and
// whether the row changes projection between the centre column and the one
// before it (the Hybrid panorama's quadrants meet at x = 0), so that a span
// ends on each side and none is filled across.
struct PanoramaRow {
  std::int32_t width = 0;
  std::int32_t span = 128;
  bool splitAtCentre = false;
};
PanoramaRow panoramaRow(const ImageParams& panorama);

// Source positions (centred image plane) of the columns xa..xb (centred
// panorama plane) of row y: exact at span ends, at midpoints and at every
// row.span-th column counted from the panorama's centre column, linear in
// between where that stays within a twentieth of a pixel. Spans sit on fixed
// panorama columns, so a column gets the same position whatever part of the
// row is asked for (a cropped layer and a full-canvas one agree pixel for
// pixel). Every span lies inside the row (its first and last column end the
// outer spans), so none is longer than half the row nor than half a turn: its
// ends and middle lie less than a turn apart, and a turn cannot fold a span
// onto itself.
// With bounds, spans whose positions all lie well beyond one edge of the
// source rectangle (centred image plane) are filled with a looser tolerance:
// their columns miss the image either way; and columns close to an edge of
// the rectangle are computed exactly, so the side of the edge a column lies
// on is that of its exact position.
struct SourceBounds {
  double left = 0.0, right = 0.0;  // x
  double bottom = 0.0, top = 0.0;  // y (upwards)
};
void mapRow(const TransformStack& stack, double y, double xa, double xb, const PanoramaRow& row, Point* out,
            const SourceBounds* bounds = nullptr);
// The same with the stack prepared for rows once (rowSpanColumns of xa, xb
// and the row gives the columns it must cover to serve every row of them
// from its tables).
void mapRow(const RowTransform& transform, double y, double xa, double xb, const PanoramaRow& row, Point* out,
            const SourceBounds* bounds = nullptr);
struct RowSpanColumns {
  double first = 0.0;
  std::int32_t count = 0;
};
RowSpanColumns rowSpanColumns(double xa, double xb, const PanoramaRow& row);

// The columns a caller asked for: xa .. xa + last, positions into out[0..last].
struct RowWindow {
  double xa = 0.0;
  std::int32_t last = 0;
  Point* out = nullptr;
  const SourceBounds* bounds = nullptr;
  // The row, for the columns that are computed exactly where a filled one
  // would lie close to an edge of the bounds.
  const RowTransform* transform = nullptr;
  const RowTransform::Row* row = nullptr;
  // The largest deviation from the straight line for which the span with
  // these three exact positions is filled linearly.
  double tolerance(const Point& first, const Point& middle, const Point& end) const;
  // Stores p for column x when x lies inside the window.
  void put(double x, const Point& p) const;
  // The columns strictly between x0 and x0 + n that lie inside the window,
  // linear between the positions of the two ends; with bounds, a column that
  // would lie this close to one of their edges is computed exactly, so that
  // which side of the photograph's edge a column falls on never rests on the
  // fill (where a projection folds near its limit, many columns lie within
  // a hair of the edge).
  void fill(double x0, std::int32_t n, const Point& first, const Point& end) const;
};
// The span x0 .. x0 + n of row y, whose end positions are first and last:
// exact at its middle, then halved again or filled linearly.
void subdivideSpan(const RowTransform& transform, const RowTransform::Row& row, double x0, std::int32_t n,
                   Point first, Point last, const RowWindow& window);

}  // namespace corv::engine
