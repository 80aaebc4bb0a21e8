// The arithmetic of the two control-point viewers: magnification, display and
// image pixels, scroll bars (sizing, following each other, the wheel, scrolling
// when the pointer leaves the visible part), scrolling to a control point, the
// automatic arrangement from the pair's control points, the close-up windows
// and the placement of the viewers on the tab page. No window code: the Qt
// viewers take these numbers as they are.
#pragma once

#include "desk/services/twips.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/services/markercolor.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {

// ---- Magnification -----------------------------------------------------------------

// A magnification of 0.01 or less, or above 1, becomes 1.
float normalizeViewerMagnification(float magnification);
// The label text: the magnification in percent without decimals, "50%".
std::string magnificationText(float magnification);
// The largest magnification that shows the whole picture in the container.
float fitMagnification(SizeI container, SizeI picture);
// A picture's size at a magnification, each side rounded (halves to even).
SizeI scaledPictureSize(SizeI picture, float magnification);
// Viewer pixel -> image pixel: divided by the magnification, rounded.
std::int32_t viewerToImagePixel(double viewerPixel, float magnification);
// Image pixel -> viewer pixel: times the magnification, rounded.
std::int32_t imageToViewerPixel(double imagePixel, float magnification);
// The image pixel under a viewer position when the position lies on the
// picture shown (a picture of that full size at the magnification): within
// its scaled copy, the last pixel included, and at a pixel of the full-size
// picture. Nothing beside it, as in the background around a picture smaller
// than its viewer.
std::optional<PointI> imagePixelOnPicture(double x, double y, SizeI picture, float magnification);

// ---- Scroll bars ---------------------------------------------------------------------

enum class ScrollAxis { Horizontal, Vertical };

// One scroll bar, in viewer pixels. Values are 32-bit: a bar follows any
// picture width, not only those below 32768 pixels.
struct ScrollBarState {
  std::int32_t min = 0, max = 0, value = 0;
  std::int32_t smallChange = 1, largeChange = 1;
  bool enabled = false;

  bool operator==(const ScrollBarState&) const = default;
  std::int32_t clamp(std::int64_t v) const;
};

// The bars of one viewer.
struct ViewerBars {
  ScrollBarState h, v;
  ScrollBarState& bar(ScrollAxis axis) { return axis == ScrollAxis::Horizontal ? h : v; }
  const ScrollBarState& bar(ScrollAxis axis) const { return axis == ScrollAxis::Horizontal ? h : v; }
};

// Sizes a bar to its viewer (the picture at the magnification) and its
// container and resets it: min and value 0; when the viewer is larger, max =
// viewer - container, a large step of a third of that, a small step of an
// eightieth plus one, and enabled; otherwise disabled.
ScrollBarState sizeScrollBar(std::int64_t viewerExtent, std::int64_t containerExtent);

// The value that a bar of the other viewer takes when a bar moved from
// oldValue to newValue while Shift is held: the same value with Ctrl, else the
// same distance from where it is. Nothing when the other bar is disabled or
// its max is below the new value.
std::optional<std::int32_t> mirroredScrollValue(std::int32_t oldValue, std::int32_t newValue,
                                                const ScrollBarState& other, bool ctrl);

// Which bar a wheel turn moves: the vertical one when exactly one or all three
// of the conditions hold.
ScrollAxis wheelScrollAxis(bool horizontalWheel, bool imageWindowVertical, bool wheelControlsSecondaryBar);
// The bar's value after a wheel turn of delta (120 a notch): a vertical bar
// goes up for a forward turn, a horizontal one right; clamped to the bar.
std::int32_t wheelScrollValue(const ScrollBarState& bar, ScrollAxis axis, std::int32_t delta);

// One step of scrolling when the pointer (x, y in viewer pixels, clamped to
// the viewer in place) lies beyond the visible part of a viewer: each bar moves
// by scrollAmount towards it, within its range. moved* tell which bar really
// moved (a bar at its end stays and does not count).
struct AutoScrollStep {
  std::int32_t h = 0, v = 0;
  bool movedH = false, movedV = false;
  bool moved() const { return movedH || movedV; }
};
AutoScrollStep autoScrollStep(std::int32_t& x, std::int32_t& y, SizeI viewer, SizeI container, const ViewerBars& bars,
                              std::int32_t scrollAmount);

// The value that puts an image coordinate in the middle of the container.
std::int32_t centredScrollValue(double imageCoordinate, float magnification, std::int32_t containerExtent,
                                const ScrollBarState& bar);

// ---- Automatic arrangement from the control points ("B") ------------------------

struct DisplayedImage {
  std::int32_t width = 0, height = 0;  // stored pixels
  std::int32_t orientation = 0;        // EXIF orientation
  // Size in display orientation (turned by 90 degrees above orientation 4).
  SizeI displayed() const;
};

struct PairPoint {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // stored pixels
};

// The summed offsets of the points from the image centres, in display
// orientation, rounded after every point; n is the number of points.
struct ArrangementSums {
  std::int32_t sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
  std::int32_t n = 0;
  // "im1 lr, tb=<sx1>,<sy1>     im2 lr, tb=<sx2>,<sy2>"
  std::string logText() const;
};
ArrangementSums sumPairOffsets(const std::vector<PairPoint>& points, const DisplayedImage& image1,
                               const DisplayedImage& image2);

// Side by side (true), one above the other (false), or keep (nothing).
std::optional<bool> chooseViewerOrientation(const ArrangementSums& sums, const DisplayedImage& image1,
                                            const DisplayedImage& image2);

// Target values of the four bars (nothing for a disabled bar).
struct BarTargets {
  std::optional<std::int32_t> h1, v1, h2, v2;
};
// Without points: the shared edges of the two images.
BarTargets sharedEdgeTargets(bool sideBySide, const ViewerBars& bars1, const ViewerBars& bars2);
// With points: the bar across the splitter goes to the side where the points
// lie, the bar along it to their mean position.
BarTargets controlPointTargets(const ArrangementSums& sums, bool sideBySide, float magnification,
                               const DisplayedImage& image1, const DisplayedImage& image2, SizeI viewer1,
                               SizeI viewer2, const ViewerBars& bars1, const ViewerBars& bars2);

// ---- Close-up windows ---------------------------------------------------------------

// The offset added to the zoom factor, kept so that their sum stays within 1 .. 20.
float clampCloseUpZoomOffset(float zoomFactor, float offset);

// What a close-up window of size w x h shows at zoom z: the image pixel
// (centerX, centerY) under the window's centre pixel (round(w/2), round(h/2)),
// every image pixel z window pixels wide. source is the image rectangle that
// covers the window (clipped by the caller to the picture).
struct CloseUpView {
  std::int32_t centerX = 0, centerY = 0;  // image pixel under the centre
  std::int32_t windowCx = 0, windowCy = 0;
  double zoom = 1;
  RectI source;
  // The image pixel shown at window pixel (wx, wy).
  PointI imagePixelAt(std::int32_t wx, std::int32_t wy) const;
};
// Floating close-up: zoom = zoomFactor + offset (nothing when it is 0).
std::optional<CloseUpView> floatingCloseUpView(double x, double y, SizeI window, float zoomFactor, float offset);
// Static close-up of the last click: the zoom rounded to a whole number.
std::optional<CloseUpView> staticCloseUpView(double x, double y, SizeI window, float zoomFactor, float offset);

// Where a close-up window goes for a viewer pixel (x, y): beside the pointer,
// offset by the setting (form units) less the window's size.
PointI closeUpWindowPosition(PointI containerTopLeft, double x, double y, const ViewerBars& bars,
                             std::int32_t zoomWindowOffsetTwips, SizeI windowTwips);

// A close-up window placed at `at` (its size `window`) beside the pointer,
// all in page pixels, stays on its viewer's container: on an axis where it
// would reach beyond the container (over a tab strip, the other viewer or off
// the page) it goes to the other side of the pointer, at the same distance,
// when it fits there; otherwise it stays where it was placed.
PointI keepCloseUpOnContainer(PointI at, SizeI window, PointI pointer, RectI container);

// The cross-hair of a close-up window: four lines that stop radius pixels
// short of the centre, and the circle around it.
struct CloseUpGrid {
  PointI lines[4][2];
  RectI circle;  // bounding box of the circle
};
CloseUpGrid closeUpGrid(SizeI window, std::int32_t circleRadius);
// The circle of the static close-up: 2 x radius wide, at (cx - r - 1, cy - r - 1).
RectI staticCloseUpCircle(SizeI window, std::int32_t circleRadius);

// One pixel of the close-up times a brightness factor, clamped to 0..255.
RgbColor brightenPixel(RgbColor pixel, float factor);

// ---- Placement on the tab page --------------------------------------------------------

struct ViewerLayoutInput {
  std::int32_t pageWidth = 0, pageHeight = 0;
  std::int32_t edge = 5;            // margin
  std::int32_t tabStripTop = 13;
  std::int32_t tabStripHeight = 24;
  std::int32_t hScrollHeight = 16, vScrollWidth = 16;
  std::int32_t listTop = 0;         // top of the control-point list
  bool maximize = false;            // maximizeImageWindows
  bool sideBySide = true;           // imageWindowVertical
};
struct ViewerLayout {
  bool valid = false;  // false: too small, leave the viewers where they are
  std::int32_t viewerHeight = 0;
  RectI container[2], hScroll[2], vScroll[2], tabStrip[2];
};
ViewerLayout layoutViewers(const ViewerLayoutInput& in);

// The controls of the tab below the viewers.
struct TabPageLayoutInput {
  std::int32_t pageWidth = 0, pageHeight = 0;
  std::int32_t edge = 5;
  SizeI controlsFrame, navigationFrame, list, hint;  // designed sizes
};
struct TabPageLayout {
  RectI controlsFrame, navigationFrame, list, hint;
  std::int32_t split = 0;
};
TabPageLayout layoutTabPage(const TabPageLayoutInput& in);

// The docked close-up: beside the list under the hint, or in the bottom right
// corner of the page while the viewers are maximised.
RectI dockedCloseUpRect(const TabPageLayout& page, bool maximize, SizeI window, std::int32_t pageWidth,
                        std::int32_t pageHeight, std::int32_t edge, std::int32_t hScrollHeight,
                        std::int32_t vScrollWidth);

}  // namespace corv::desk
