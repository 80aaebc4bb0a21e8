// What the control-point viewers draw over their pictures, as display lists
// in viewer pixels (the picture's pixels times the magnification, the
// picture's top left at 0, 0): control-point markers and their labels,
// triangles, mask polygons, the polygon being drawn, click markers and the
// close-up cross-hair.
#pragma once

#include <cstdint>
#include <string>

#include "desk/cpeditor/viewergeometry.h"
#include "desk/services/displaylist.h"
#include "desk/services/markercolor.h"

namespace corv::desk {

class cControlPoint;
class cTriangle;
class cPolygon;
class cFileData;

// The settings that shape the markers.
struct MarkerStyle {
  std::int32_t radius = 5;       // marker half-size
  std::int32_t drawWidth = 3;    // pen width
  std::int32_t markerType = 1;   // 0 circle, 1 square, 2 diagonal cross, 3 upright cross
  std::int32_t fontSize = 16;    // label size
  bool showDistance = true;      // showCPDistanceOnImages
  bool showMicroPosition = true; // showMicroPositionAmountOnImages
  std::int32_t morphToFit = 0;   // the project's mode
  static MarkerStyle fromSettings(std::int32_t projectMorphToFit);
};

// The marker's half-size: the radius, or 1.5 times it (rounded, halves to
// even) when highlighted.
std::int32_t markerRadius(const MarkerStyle& style, bool highlighted);

// One marker shape at a viewer position.
void addMarkerShape(DisplayList& list, PointI at, RgbColor color, std::int32_t r, const MarkerStyle& style);

// Offset of a label corner: 1 above left, 2 above right, 3 below right, 4
// below left; times the scale, rounded.
PointI labelOffset(const MarkerStyle& style, int corner, double scale);

// The labels of a point: corner 4 the alignment, corner 1 "M" for a point
// morphed alone, corner 2 the micro-positioning shift.
std::string alignmentLabel(std::int32_t code);
std::string microPositionLabel(const cControlPoint& cp);
// The index label at corner 3: the position in the pair, with the optimizer
// distance when it is shown and above 0.0001.
std::string indexLabel(std::int32_t position, const cControlPoint& cp, bool showDistance);

// Everything one control point adds to the two viewers (display orientation,
// image pixels): the shape and the labels of its corners 1, 2 and 4.
void addControlPointMarker(DisplayList& left, DisplayList& right, const cControlPoint& cp, bool highlighted,
                           const MarkerStyle& style, float magnification);
// A label beside the point in both viewers.
void addMarkerLabel(DisplayList& left, DisplayList& right, const cControlPoint& cp, int corner,
                    const std::string& text, double scale, const MarkerStyle& style, float magnification);

// Colours of masks and triangles.
inline constexpr RgbColor kMaskOutline{0x88, 0x88, 0x88};
inline constexpr RgbColor kMaskHatch{0xBB, 0xBB, 0xBB};
inline constexpr RgbColor kPolygonNode{255, 68, 0};
inline constexpr RgbColor kPolygonEdge{170, 170, 170};
inline constexpr std::int32_t kViewerDrawWidth = 3;

// A mask polygon of an image (stored grid), turned and scaled into the viewer;
// bounds is the viewer's picture area.
void addMaskPolygon(DisplayList& list, const cPolygon& polygon, const cFileData& image, float magnification,
                    SizeI viewer);
// A triangle given by three corners in viewer pixels.
void addTriangle(DisplayList& list, PointI a, PointI b, PointI c);
// A mask polygon under construction (image pixels of the displayed image):
// its nodes and the open line through them.
void addPartialPolygon(DisplayList& list, const cPolygon& polygon, float magnification);

// The marker of a pending click: a ring centred on the viewer position, white
// on dark pixels and black on bright ones.
void addClickMarker(DisplayList& list, PointI at, std::int32_t brightness);
inline constexpr std::int32_t kClickMarkerRadius = 7;

// The close-up's cross-hair and circle, drawn inverting.
void addCloseUpGrid(DisplayList& list, SizeI window, std::int32_t circleRadius);

}  // namespace corv::desk
