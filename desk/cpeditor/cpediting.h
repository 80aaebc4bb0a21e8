// The rules of editing control points, masks and triangles that need no
// editor state: rows of points along two drawn lines, the colour of a clicked
// point, the texts of the shift suggestion, the pop-up menus' contents, the
// visibility of a micro-positioning search square, snapping mask vertices to
// the image border, the mask file, and the inclusive box test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desk/cpeditor/viewergeometry.h"

namespace corv::desk {

class cControlPoint;
class cFileData;
class cPolygon;
class cRect;

// ---- Points along two drawn lines -------------------------------------------------------

// A line drawn by dragging in a viewer: from where the drag began to where it
// ended, in viewer pixels.
struct ViewerLine {
  PointI from, to;
  bool operator==(const ViewerLine&) const = default;
};

// A line's length in image pixels (rounded) and the step in image pixels
// between two points of a row along it: frequency pixels along the line.
struct LineWalk {
  std::int32_t length = 0;
  double dx = 0, dy = 0;
};
LineWalk lineWalk(const ViewerLine& line, float magnification, std::int32_t frequency);

// After the points placed so far have walked `walked` pixels: whether the next
// point is the end point (fewer than frequency pixels remain on either line).
bool rowReachesEnd(std::int32_t walked, std::int32_t length1, std::int32_t length2, std::int32_t frequency);

// How many points a row places: the start point, one point every frequency
// pixels while at least frequency pixels remain on both lines, and the end
// point. A frequency of 0 or less places only the start and the end point.
std::int32_t rowPointCount(std::int32_t length1, std::int32_t length2, std::int32_t frequency);

// ---- A clicked point's colour -----------------------------------------------------------

// The colour value (red in the lowest byte) of a new point placed on a viewer
// pixel of colour value pixelValue (colorValue of its colour); a negative
// value (outside the picture) gives red 0, green 128, blue 128.
std::int32_t contrastingMarkerColor(std::int32_t pixelValue);

// ---- The shift suggestion -----------------------------------------------------------------

inline constexpr const char* kShiftQuestionTitle = "Shift Control Point?";
// The question for a right point at (x2, y2) and a suggested shift (xs, ys).
std::string shiftQuestionText(std::int32_t x2, std::int32_t y2, std::int32_t xs, std::int32_t ys);
// The note with the three smallest intensity differences: "Diffs: a,b,c".
std::string intensityDiffsText(std::int32_t a, std::int32_t b, std::int32_t c);

// ---- Pop-up menus -----------------------------------------------------------------------------

// What the pop-up menu of a control point shows.
struct ControlPointMenu {
  // The alignment entries: 0 "Horizontal and Vertical Alignment (t0)", 1 and
  // 2 the lines, then "Align With Line#3" .. up to the next free code - 1.
  std::vector<std::string> alignmentCaptions;
  int checkedAlignment = -1;
  std::string newLineCaption;
  bool morphChecked = false, morphEnabled = false;
  std::string microPositionCaption;
  bool microPositionChecked = false;
  bool useWhenOptimizingChecked = false;
};
ControlPointMenu controlPointMenuFor(const cControlPoint& cp, std::int32_t nextLineCode, std::int32_t projectMorphToFit);

// The commands of that menu.
enum class ControlPointCommand {
  Delete,
  Alignment,          // with the entry's index (the alignment code)
  NewLine,
  Move,
  MicroPosition,
  MorphToFit,         // with the entry's new check state (0 or 1)
  UseWhenOptimizing,  // likewise
  ScrollToPoint,
};

// The pop-up menu of a right click beside the control points: its context
// ("viewer|x|y", x and y in the stored image's pixels) and whether the mask
// region entries apply (the click lies in a mask of the image).
struct ViewerMenu {
  std::string tag;
  bool maskRegionEntriesEnabled = false;
};
std::string viewerMenuTag(int viewer, std::int32_t x, std::int32_t y);
// The three parts of such a tag; false when it does not hold them.
bool parseViewerMenuTag(const std::string& tag, int& viewer, std::int32_t& x, std::int32_t& y);

// Indices of the viewer menu and of its mask submenu.
namespace viewermenu {
inline constexpr int Mask = 0, NextImages = 2, PreviousImages = 3, Maximize = 6, Restore = 7, ZoomIn = 10,
                     ZoomOut = 11, Swap = 16, Arrange = 17, ToggleSplitter = 18;
}
namespace maskmenu {
inline constexpr int Invert = 1, Delete = 2, CopyToAll = 10, CopyAllToAll = 11, LoadToImage = 21, LoadToAll = 22,
                     Save = 23;
}

// ---- Micro-positioning --------------------------------------------------------------------------

// Whether the square of half-side radius around an image pixel (display
// orientation) lies in the part of a viewer's picture that is on the screen:
// each corner, at the magnification, inside the picture and inside the
// container scrolled to (h, v).
bool searchSquareVisible(PointI imagePixel, std::int32_t radius, float magnification, SizeI viewerPicture,
                         SizeI container, std::int32_t h, std::int32_t v);

// ---- Masks ----------------------------------------------------------------------------------------

// The snapping tolerance in image pixels: 10 screen pixels at the magnification.
std::int32_t maskSnapTolerance(float magnification);
// A vertex (image pixels of the displayed image) within the tolerance of an
// edge of the displayed image moves one pixel outside it (-1, or the width or
// height), so that the mask covers the border.
PointI snapMaskVertex(PointI vertex, SizeI displayedImage, float magnification);

// The mask file of an image: one "r i0 m<0|1> x.. y.." line per mask, each
// ended by CR LF (empty for an image without masks).
std::string maskFileText(const cFileData& image);
// The masks of a mask file's lines (lines that are empty or do not start with
// "r" are passed over); lines that hold no valid mask are skipped and listed.
struct MaskFileContent {
  std::vector<std::shared_ptr<cPolygon>> polygons;
  std::vector<std::string> skippedLines;
};
MaskFileContent readMaskFileLines(const std::vector<std::string>& lines);
// Mask files larger than this are refused.
inline constexpr std::uintmax_t kMaxMaskFileBytes = 64u * 1024u * 1024u;
// A save name whose file name (not its folder) holds no period gets ".txt".
std::string maskSaveName(const std::string& chosen);

// ---- Selection boxes ---------------------------------------------------------------------------------

// Whether (x, y) lies in the rectangle, its border included.
bool insideBox(const cRect& r, std::int32_t x, std::int32_t y);

}  // namespace corv::desk
