/*
 * Turns control points, mask polygons, triangles and click positions into drawing items appended
 * to display lists the caller owns; existing items are left alone. MarkerStyle::fromSettings reads
 * the global settings once, and the marker functions then work from that copy.
 * addControlPointMarker is the main path for a point: it picks radius and colour, adds the shape
 * to both viewers, then sends each label that applies through addMarkerLabel. The index label is
 * not part of that path and has to be added separately.
 */
#include "desk/cpeditor/displaylist.h"

#include "desk/project/cControlPoint.h"
#include "desk/project/cFileData.h"
#include "desk/project/cPolygon.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"

namespace corv::desk {

namespace {

std::int32_t roundEven(double v) { return vbCLng(v); }

PointI toViewer(double x, double y, float magnification) {
  return {imageToViewerPixel(x, magnification), imageToViewerPixel(y, magnification)};
}

}  // namespace

// The morph mode comes from the project through the argument, while everything else is copied from
// the settings, so later changes to them do not reach an existing style.
MarkerStyle MarkerStyle::fromSettings(std::int32_t projectMorphToFit) {
  const cSettings& s = settings();
  MarkerStyle m;
  m.radius = s.radius;
  m.drawWidth = s.drawWidth;
  m.markerType = s.markerType;
  m.fontSize = s.controlPointFontSize;
  m.showDistance = s.showCPDistanceOnImages != 0;
  m.showMicroPosition = s.showMicroPositionAmountOnImages != 0;
  m.morphToFit = projectMorphToFit;
  return m;
}

// With radius 5, highlighting gives 7.5, which rounds to 8.
std::int32_t markerRadius(const MarkerStyle& style, bool highlighted) {
  return highlighted ? roundEven(style.radius * 1.5) : style.radius;
}

void addMarkerShape(DisplayList& list, PointI p, RgbColor color, std::int32_t r, const MarkerStyle& style) {
  const std::int32_t w = style.drawWidth;
  auto line = [&](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    list.add(DlLine{{x1, y1}, {x2, y2}, color, w, false});
  };
  switch (style.markerType) {
    case 0:
      list.add(DlCircle{p, r, color, w, false});
      break;
    case 1:
      list.add(DlRect{{p.x - r, p.y - r, 2 * r, 2 * r}, color, w});
      break;
    case 2:
      // Both crosses are four strokes that stop drawWidth short of the centre, leaving the marked
      // spot uncovered. With r 5, w 3 and the point at (100, 100), this stroke runs from (95, 95)
      // to (97, 97).
      line(p.x - r, p.y - r, p.x - w, p.y - w);
      line(p.x + w, p.y + w, p.x + r, p.y + r);
      line(p.x + r, p.y - r, p.x + w, p.y - w);
      line(p.x - w, p.y + w, p.x - r, p.y + r);
      break;
    case 3:
      line(p.x, p.y - r, p.x, p.y - w);
      line(p.x, p.y + w, p.x, p.y + r);
      line(p.x + r, p.y, p.x + w, p.y);
      line(p.x - w, p.y, p.x - r, p.y);
      break;
    default:
      break;
  }
}

PointI labelOffset(const MarkerStyle& style, int corner, double scale) {
  const std::int32_t a = roundEven(style.radius * 1.25);
  // The negative side adds 1.3 times the font size to make room for the text. Radius 5 and font
  // size 16 give a = 6 and n = -27, so corner 2 at scale 1 is (6, -27).
  const std::int32_t n = -roundEven(a + style.fontSize * 1.3);
  PointI d;
  switch (corner) {
    case 1: d = {n, n}; break;
    case 2: d = {a, n}; break;
    case 3: d = {a, a}; break;
    case 4: d = {n, a}; break;
    default: d = {0, 0}; break;
  }
  return {roundEven(d.x * scale), roundEven(d.y * scale)};
}

std::string alignmentLabel(std::int32_t code) {
  if (code == 1) return " V(|)";
  if (code == 2) return " H(-)";
  if (code >= 3) return " Line#" + std::to_string(code);
  // Zero and negative codes give an empty text.
  return {};
}

std::string microPositionLabel(const cControlPoint& cp) {
  return "(" + std::to_string(cp.x2 - cp.previous_x2) + "," + std::to_string(cp.y2 - cp.previous_y2) + ")";
}

std::string indexLabel(std::int32_t position, const cControlPoint& cp, bool showDistance) {
  std::string text = std::to_string(position);
  // The threshold is tested before rounding to two decimals, so a distance of 0.003 still gets its
  // parentheses although it rounds to 0.
  if (showDistance && cp.optimizerDistance > 0.0001f)
    text += " (" + vbTextSingle(static_cast<float>(vbRound(cp.optimizerDistance, 2))) + ")";
  return text;
}

void addMarkerLabel(DisplayList& left, DisplayList& right, const cControlPoint& cp, int corner,
                    const std::string& text, double scale, const MarkerStyle& style, float magnification) {
  const PointI d = labelOffset(style, corner, scale);
  const RgbColor color = colorFromValue(cp.color);
  const double m = magnification;
  // The offset is added after magnification, so the label keeps its distance from the marker at
  // every zoom. Rounding happens once, on the sum.
  left.add(DlText{{roundEven(cp.x1 * m + d.x), roundEven(cp.y1 * m + d.y)}, text, color, style.fontSize});
  right.add(DlText{{roundEven(cp.x2 * m + d.x), roundEven(cp.y2 * m + d.y)}, text, color, style.fontSize});
}

void addControlPointMarker(DisplayList& left, DisplayList& right, const cControlPoint& cp, bool highlighted,
                           const MarkerStyle& style, float magnification) {
  // Highlighting enlarges only the shape; label offsets use the plain style radius and stay put.
  const std::int32_t r = markerRadius(style, highlighted);
  const RgbColor color = colorFromValue(cp.color);
  addMarkerShape(left, toViewer(cp.x1, cp.y1, magnification), color, r, style);
  addMarkerShape(right, toViewer(cp.x2, cp.y2, magnification), color, r, style);
  if (cp.alignmentCode != 0) addMarkerLabel(left, right, cp, 4, alignmentLabel(cp.alignmentCode), 1, style, magnification);
  if (style.morphToFit == 2 && cp.useMorphToFit) addMarkerLabel(left, right, cp, 1, "M", 1, style, magnification);
  if (style.showMicroPosition && cp.hasBeenMicroPositioned())
    addMarkerLabel(left, right, cp, 2, microPositionLabel(cp), 1, style, magnification);
}

void addMaskPolygon(DisplayList& list, const cPolygon& polygon, const cFileData& image, float magnification,
                    SizeI viewer) {
  const auto turned = polygon.applyOrientation(image, false);
  // Without a turned copy the original polygon is used. The reference may point into turned, which
  // therefore has to live until the points are copied.
  const cPolygon& p = turned ? *turned : polygon;
  DlHatchedPolygon item;
  for (const auto& point : p.points)
    if (point) item.points.push_back(toViewer(point->x, point->y, magnification));
  item.inverted = p.inverse;
  item.bounds = {0, 0, viewer.width, viewer.height};
  item.outline = kMaskOutline;
  item.hatch = kMaskHatch;
  item.width = kViewerDrawWidth;
  list.add(std::move(item));
}

void addTriangle(DisplayList& list, PointI a, PointI b, PointI c) {
  DlHatchedPolygon item;
  // The inverted flag and bounds keep their defaults here, unlike for masks.
  item.points = {a, b, c};
  item.outline = kMaskOutline;
  item.hatch = kMaskHatch;
  item.width = kViewerDrawWidth;
  list.add(std::move(item));
}

void addPartialPolygon(DisplayList& list, const cPolygon& polygon, float magnification) {
  // Null points are dropped first, so nodes[i - 1] is always a real neighbour. Three nodes give
  // three circles and two lines; last and first are not joined.
  std::vector<PointI> nodes;
  for (const auto& point : polygon.points)
    if (point) nodes.push_back(toViewer(point->x, point->y, magnification));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    list.add(DlCircle{nodes[i], 5, kPolygonNode, kViewerDrawWidth, false});
    if (i > 0) list.add(DlLine{nodes[i - 1], nodes[i], kPolygonEdge, kViewerDrawWidth, false});
  }
}

void addClickMarker(DisplayList& list, PointI at, std::int32_t brightness) {
  // Brightness 128 still gets a white ring, 129 a black one.
  const RgbColor border = brightness <= 128 ? RgbColor{255, 255, 255} : RgbColor{0, 0, 0};
  list.add(DlCircle{at, kClickMarkerRadius, border, 2, false});
}

void addCloseUpGrid(DisplayList& list, SizeI window, std::int32_t circleRadius) {
  const CloseUpGrid g = closeUpGrid(window, circleRadius);
  for (const auto& l : g.lines) list.add(DlLine{l[0], l[1], RgbColor{255, 255, 255}, 1, true});
  // The grid gives the top left of the circle's box, so the radius is added to reach the centre:
  // 40 with radius 10 becomes 50.
  list.add(DlCircle{{g.circle.x + circleRadius, g.circle.y + circleRadius}, circleRadius, RgbColor{255, 255, 255}, 1,
                    true});
}

}  // namespace corv::desk
