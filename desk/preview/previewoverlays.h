// The geometry of what the preview viewer draws over its picture and how it
// reads the pointer: the roll of the centre lines, the lines themselves, the
// colours of control points and images, the index that finds the control
// point under the pointer, the yaw/pitch grid, the field-of-view frame, the
// status-bar texts, the window layout and the scroll bars.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/preview/previewdrawing.h"

namespace corv::desk {

class cControlPoint;

// ---- Roll of the centre lines -------------------------------------------------

// theta reads as gridRoll - 90 degrees, in radians.
double thetaFromGridRoll(float gridRoll);
// gridRoll = theta in degrees + 90, minus 180 when that is above 90.
float gridRollFromTheta(double theta);
// The angle (radians) from the centre point (cx, cy) to the pointer (x, y):
// 0 when the pointer has a negative coordinate or the centre is not set
// (negative), atan2(99999999, 1) when x = cx.
double dragAngle(int x, int y, int cx, int cy);

// Two lines through (cx, cy) across a picture of width x height: the first at
// angle theta (radians, canvas y downwards), the second perpendicular to it.
// axisAligned: the first line vertical and the second horizontal.
void crossLines(int cx, int cy, int width, int height, bool axisAligned, double theta, Segment& first,
                Segment& second);

// The preview's centre lines (blue first, red second) for a centre point
// (a coordinate of 0 or less means the canvas centre) and a grid roll.
void previewCentreLines(int cx, int cy, int width, int height, float gridRoll, Segment& blue, Segment& red);

// ---- Colours -----------------------------------------------------------------------

// By optimizer distance: blue below 1 (and for no distance), through cyan,
// green and yellow to red from 7.
RgbColor controlPointColour(float distance);
// By the image's 1-based position n: n mod 3 = 0, 1, 2.
RgbColor imageColour(int position);
inline constexpr RgbColor kVerticalLineColour{255, 128, 0};
inline constexpr RgbColor kHorizontalLineColour{0, 128, 255};

// ---- Control point under the pointer ------------------------------------------------

// The group of a drawn position: (x + y) / 32 to the nearest integer.
int hitGroupKey(int x, int y);

// Every drawn control point (and, for a line point, a copy holding its second
// end) with its drawn canvas position, grouped by hitGroupKey.
class PreviewHitIndex {
 public:
  void clear() { groups_.clear(); }
  // Stores the drawn position in projected_x / projected_y and the group in tag.
  void add(const std::shared_ptr<cControlPoint>& point, int x, int y);
  // The first point drawn less than 4 pixels from (x, y) in x and in y. The
  // pointer's group is searched first, then the two groups beside it, so that a
  // point just across a group border is found too.
  std::shared_ptr<cControlPoint> find(int x, int y) const;
  // Every indexed point inside the box spanned by the two corners (bounds included).
  std::vector<std::shared_ptr<cControlPoint>> inBox(int x1, int y1, int x2, int y2) const;
  std::size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<cControlPoint> point;
    int x = 0, y = 0;
  };
  std::map<int, std::vector<Entry>> groups_;
};

// ---- Grid and field-of-view frame --------------------------------------------------

// The yaw/pitch grid of a view: meridians every 10 degrees of yaw, then
// parallels every 10 degrees of pitch, each a chain of one-degree steps.
// quadrants: the Hybrid projection's four quadrant projections (used when
// projection is 26). afterLine runs after each meridian and parallel.
DisplayList yawPitchGrid(std::int32_t projection, float fov, float vfov, int width, int height,
                      const std::array<std::int32_t, 4>& quadrants, const std::function<void()>& afterLine = {});

// The four lines (top, bottom, left, right) of the frame of a typed field of
// view (hfov x vfov) over a view of `projection`, viewFov and width x height;
// nothing when a corner cannot be mapped or the frame encloses the whole view.
std::optional<std::array<Segment, 4>> fieldOfViewFrame(float hfov, float vfov, std::int32_t projection, float viewFov,
                                                       int width, int height);

// ---- Status bar texts ---------------------------------------------------------------------

std::string xyPanelText(int x, int y);
// "Yaw,Pitch: 12.5,-3.0", or "Yaw,Pitch: undefined".
std::string yprPanelText(bool defined, float yaw, float pitch);
// The control point under the pointer: i and j its images' 1-based positions.
std::string controlPointPanelText(int i, int j, float distance, int alignmentCode);
std::string sizePanelText(int width, int height);

// ---- Layout and scroll bars -------------------------------------------------------------

struct PreviewRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The sizes the layout starts from (pixels).
struct PreviewLayoutInput {
  int formWidth = 0, formHeight = 0;
  int statusBarHeight = 0;
  int okWidth = 0, okHeight = 0, cancelWidth = 0;
  int adjustmentsWidth = 0, adjustmentsHeight = 0;  // "Automatic Adjustments" frame
  int instructionsHeight = 0;
  int controlsWidth = 0, controlsHeight = 0;  // "Preview Controls" frame
  int scrollBarThickness = 0;
};

struct PreviewLayout {
  PreviewRect ok, cancel, adjustments, instructions, controls, hScroll, vScroll, container;
  int statusPanelWidth = 160;  // "size", "xy" and "ypr"
  int miscPanelWidth = 1;
  int progressWidth = 0;
};

// The form's layout with margin m: OK and Cancel bottom right, the adjustments
// frame bottom left, the instructions above it, the controls frame top right,
// the scroll bars beside the picture container, which takes the rest.
PreviewLayout previewLayout(const PreviewLayoutInput& in, int margin = 10);

struct ScrollBarSetup {
  bool enabled = false;
  int maximum = 0;
  int largeChange = 1;
  int smallChange = 1;
  int centred = 0;  // the value that centres the picture
};

// A canvas `canvasLength` long in a container `containerLength` long.
ScrollBarSetup scrollBarSetup(int canvasLength, int containerLength);

// ---- Canvas size limits ---------------------------------------------------------------------

// The smallest picture container the viewer sizes its canvas for (a minimised
// or tiny window reports less), and the largest canvas side.
inline constexpr int kMinimumContainerSide = 64;
inline constexpr int kMaximumCanvasSide = 8192;
// Clamps a canvas side to 1 .. kMaximumCanvasSide.
int boundedCanvasSide(long long side);

}  // namespace corv::desk
