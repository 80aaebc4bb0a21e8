/*
 * Turns sizes, scroll values and pointer positions into the numbers that place, scroll and zoom
 * two picture viewers. The functions keep no state between calls: bar states, sums and layouts
 * come in as arguments and results go back to the caller, except that autoScrollStep also corrects
 * the pointer position in place. Conversions from fractions to pixels mostly pass through one
 * half-to-even rounding that saturates at the 32-bit limits. For the automatic arrangement, the
 * point offsets are summed first; the sums then decide the orientation and the bar targets. The
 * docked close-up needs a finished tab page layout, because it is placed against the list and the
 * hint.
 */
#include "desk/cpeditor/viewergeometry.h"

#include <algorithm>
#include <cmath>

#include "desk/services/conversions.h"

namespace corv::desk {

namespace {

// Visual Basic's whole-number conversion, saturated instead of failing.
std::int32_t roundEven(double v) {
  // The test is negated so that NaN, which fails every comparison, also ends here as INT32_MIN and
  // never reaches the conversion. Values between the limits round halves to even: 2.5 gives 2, 3.5
  // gives 4.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return vbCLng(v);
}

}  // namespace


// ---- Magnification ---------------------------------------------------------------------

float normalizeViewerMagnification(float magnification) {
  // A result of fitMagnification above 1, from a picture smaller than its container, becomes 1
  // here, so the picture is not enlarged.
  if (magnification <= 0.01f || magnification > 1.0f) return 1.0f;
  return magnification;
}

std::string magnificationText(float magnification) {
  return formatFixed(static_cast<double>(magnification) * 100.0, 0, 0) + "%";
}

float fitMagnification(SizeI container, SizeI picture) {
  // An empty picture would divide by zero below; it gets full size instead.
  if (picture.width <= 0 || picture.height <= 0) return 1.0f;
  const double w = static_cast<double>(container.width) / picture.width;
  const double h = static_cast<double>(container.height) / picture.height;
  // The smaller ratio makes both sides fit. A 4000 x 2000 picture in an 800 x 600 container has
  // ratios 0.2 and 0.3; 0.2 fills the width and leaves 200 pixels of height free. The result is
  // not capped at 1.
  return static_cast<float>(std::min(w, h));
}

SizeI scaledPictureSize(SizeI picture, float magnification) {
  // Each side is rounded on its own, so the aspect ratio can shift by a fraction of a pixel: 1001
  // x 1003 at 0.5 gives 500.5 and 501.5, which become 500 and 502.
  return {roundEven(picture.width * static_cast<double>(magnification)),
          roundEven(picture.height * static_cast<double>(magnification))};
}

std::int32_t viewerToImagePixel(double viewerPixel, float magnification) {
  // A magnification of 0 does not fail here: the quotient becomes infinite or NaN and roundEven
  // turns it into one of the 32-bit limits.
  return roundEven(viewerPixel / static_cast<double>(magnification));
}

std::int32_t imageToViewerPixel(double imagePixel, float magnification) {
  return roundEven(imagePixel * static_cast<double>(magnification));
}

std::optional<PointI> imagePixelOnPicture(double x, double y, SizeI picture, float magnification) {
  const SizeI shown = scaledPictureSize(picture, magnification);
  // Written as a negated conjunction so that a NaN coordinate counts as off the picture.
  if (!(x >= 0 && y >= 0 && x < shown.width && y < shown.height)) return std::nullopt;
  const PointI p{viewerToImagePixel(x, magnification), viewerToImagePixel(y, magnification)};
  // Rounding can step past the last pixel even inside the scaled copy. With a picture 100 wide at
  // 0.5 the copy is 50 wide; x = 49.9 passes the test above but divides to 99.8 and rounds to 100,
  // which is no pixel of the picture.
  if (p.x < 0 || p.y < 0 || p.x >= picture.width || p.y >= picture.height) return std::nullopt;
  return p;
}

// ---- Scroll bars ---------------------------------------------------------------------------

std::int32_t ScrollBarState::clamp(std::int64_t v) const {
  // Taking the larger of min and max as upper bound keeps the range valid for std::clamp, whose
  // behaviour is undefined when the bounds are reversed. The 64-bit argument lets callers add a
  // step to a value near the 32-bit limit before it is cut to the range.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, min, std::max(min, max)));
}

ScrollBarState sizeScrollBar(std::int64_t viewerExtent, std::int64_t containerExtent) {
  ScrollBarState bar;
  // Equal extents need no scrolling, so the bar keeps its disabled defaults with max 0. A viewer
  // of 3000 in a container of 600 gives max 2400, a large step of 800 and a small step of 31.
  if (viewerExtent > containerExtent) {
    const std::int64_t max = std::min<std::int64_t>(viewerExtent - containerExtent, INT32_MAX);
    bar.max = static_cast<std::int32_t>(max);
    bar.largeChange = static_cast<std::int32_t>(max / 3);
    // The added one keeps the small step from becoming 0 when max is below 80.
    bar.smallChange = static_cast<std::int32_t>(max / 80) + 1;
    bar.enabled = true;
  }
  return bar;
}

std::optional<std::int32_t> mirroredScrollValue(std::int32_t oldValue, std::int32_t newValue,
                                                const ScrollBarState& other, bool ctrl) {
  // The limit is tested against the new value in both modes. A bar at 10 with max 100 therefore
  // does not follow a move from 190 to 200, although 20 would be within its range.
  if (!other.enabled || other.max < newValue) return std::nullopt;
  if (ctrl) return other.clamp(newValue);
  // Widening the first operand makes the whole sum 64-bit, so it cannot overflow before the clamp.
  // A bar at 100 follows a move from 200 to 250 by going to 150.
  return other.clamp(static_cast<std::int64_t>(other.value) + newValue - oldValue);
}

ScrollAxis wheelScrollAxis(bool horizontalWheel, bool imageWindowVertical, bool wheelControlsSecondaryBar) {
  // An odd count selects the vertical bar, so changing any one of the three conditions switches
  // the axis; with none set the wheel moves the horizontal bar.
  const int n = int{horizontalWheel} + int{imageWindowVertical} + int{wheelControlsSecondaryBar};
  return (n == 1 || n == 3) ? ScrollAxis::Vertical : ScrollAxis::Horizontal;
}

std::int32_t wheelScrollValue(const ScrollBarState& bar, ScrollAxis axis, std::int32_t delta) {
  // The opposite signs give the two axes their directions. With a small step of 31, a delta of 120
  // lowers a vertical bar by 31 and raises a horizontal one by 31. Partial notches scale: 60 gives
  // 15.5, rounded to 16.
  const double step = axis == ScrollAxis::Vertical ? bar.smallChange * static_cast<double>(delta) / -120.0
                                                   : bar.smallChange * static_cast<double>(delta) / 120.0;
  return bar.clamp(static_cast<std::int64_t>(bar.value) + roundEven(step));
}

AutoScrollStep autoScrollStep(std::int32_t& x, std::int32_t& y, SizeI viewer, SizeI container, const ViewerBars& bars,
                              std::int32_t scrollAmount) {
  // The caller's coordinates are changed before the tests below, so the pointer it gets back lies
  // between 0 and the viewer's size, both ends included.
  x = std::clamp(x, 0, std::max(0, viewer.width));
  y = std::clamp(y, 0, std::max(0, viewer.height));
  AutoScrollStep step{bars.h.value, bars.v.value, false, false};
  auto one = [&](std::int32_t p, const ScrollBarState& bar, std::int32_t extent, std::int32_t& out, bool& moved) {
    std::int64_t target = bar.value;
    // The visible part runs from the bar's value to value + extent, and a pointer exactly on
    // either end does not scroll. With value 100 and extent 500, 601 moves forward, 99 moves back
    // and 600 stays.
    if (p > static_cast<std::int64_t>(bar.value) + extent) target = static_cast<std::int64_t>(bar.value) + scrollAmount;
    else if (p < bar.value) target = static_cast<std::int64_t>(bar.value) - scrollAmount;
    out = bar.clamp(target);
    moved = out != bar.value;
  };
  one(x, bars.h, container.width, step.h, step.movedH);
  one(y, bars.v, container.height, step.v, step.movedV);
  return step;
}

std::int32_t centredScrollValue(double imageCoordinate, float magnification, std::int32_t containerExtent,
                                const ScrollBarState& bar) {
  // The coordinate is scaled to viewer pixels and half the container is taken off: image position
  // 2000 at 0.5 is viewer position 1000, and a container of 600 then starts at 700.
  const std::int64_t target =
      roundEven(imageCoordinate * static_cast<double>(magnification) - containerExtent / 2.0);
  // The lower bound is 0 rather than bar.min; a disabled bar from sizeScrollBar has max 0 and so
  // gives 0.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, std::max(0, bar.max)));
}

// ---- Automatic arrangement ----------------------------------------------------------------------

SizeI DisplayedImage::displayed() const {
  // EXIF orientations 5 to 8 include a quarter turn, so a stored 4000 x 3000 image with
  // orientation 6 counts as 3000 x 4000.
  if (orientation > 4) return {height, width};
  return {width, height};
}

std::string ArrangementSums::logText() const {
  return "im1 lr, tb=" + std::to_string(sx1) + "," + std::to_string(sy1) + "     im2 lr, tb=" + std::to_string(sx2) +
         "," + std::to_string(sy2);
}

ArrangementSums sumPairOffsets(const std::vector<PairPoint>& points, const DisplayedImage& image1,
                               const DisplayedImage& image2) {
  ArrangementSums s;
  const SizeI d1 = image1.displayed();
  const SizeI d2 = image2.displayed();
  for (const PairPoint& p : points) {
    float x1 = static_cast<float>(p.x1), y1 = static_cast<float>(p.y1);
    // The stored size, not the displayed one, goes into the rotation, and it is copied anew for
    // each point so that nothing the call does to its arguments carries over to the next point.
    float w1 = static_cast<float>(image1.width), h1 = static_cast<float>(image1.height);
    rotatePointByOrientation(x1, y1, image1.orientation, w1, h1);
    float x2 = static_cast<float>(p.x2), y2 = static_cast<float>(p.y2);
    float w2 = static_cast<float>(image2.width), h2 = static_cast<float>(image2.height);
    rotatePointByOrientation(x2, y2, image2.orientation, w2, h2);
    // Offsets are measured from the centre of the turned image, so the point must be rotated
    // first. Rounding at each step affects the total: two offsets of 0.5 add up to 0, not 1,
    // because each half rounds down to the even 0.
    s.sx1 = roundEven(s.sx1 + (x1 - d1.width / 2.0));
    s.sy1 = roundEven(s.sy1 + (y1 - d1.height / 2.0));
    s.sx2 = roundEven(s.sx2 + (x2 - d2.width / 2.0));
    s.sy2 = roundEven(s.sy2 + (y2 - d2.height / 2.0));
    ++s.n;
  }
  return s;
}

std::optional<bool> chooseViewerOrientation(const ArrangementSums& s, const DisplayedImage& image1,
                                            const DisplayedImage& image2) {
  const SizeI d1 = image1.displayed();
  const SizeI d2 = image2.displayed();
  if (d1.width <= 0 || d2.width <= 0) return std::nullopt;
  // The horizontal sum is scaled by height / width so that both directions count relative to the
  // image's own size. For 4000 x 3000, a horizontal sum of 1200 weighs 900 and still beats a
  // vertical sum of 800.
  const double a1 = static_cast<double>(d1.height) / d1.width;
  const double a2 = static_cast<double>(d2.height) / d2.width;
  const double h1 = std::fabs(s.sx1 * a1), v1 = std::abs(s.sy1);
  const double h2 = std::fabs(s.sx2 * a2), v2 = std::abs(s.sy2);
  // Both images must lean the same way. A tie in either one, or images that disagree, leaves the
  // choice open, as do sums that are all 0.
  if (h1 > v1 && h2 > v2) return true;
  if (h1 < v1 && h2 < v2) return false;
  return std::nullopt;
}

BarTargets sharedEdgeTargets(bool sideBySide, const ViewerBars& bars1, const ViewerBars& bars2) {
  BarTargets t;
  auto half = [](const ScrollBarState& b) { return roundEven(b.max / 2.0); };
  if (sideBySide) {
    // The first image scrolls to its right end and the second to its left end, so the edges that
    // meet at the splitter are both visible; the vertical bars go to the middle.
    if (bars1.h.enabled) t.h1 = bars1.h.max;
    if (bars2.h.enabled) t.h2 = bars2.h.min;
    if (bars1.v.enabled) t.v1 = half(bars1.v);
    if (bars2.v.enabled) t.v2 = half(bars2.v);
  } else {
    if (bars1.v.enabled) t.v1 = bars1.v.max;
    if (bars2.v.enabled) t.v2 = bars2.v.min;
    if (bars1.h.enabled) t.h1 = half(bars1.h);
    if (bars2.h.enabled) t.h2 = half(bars2.h);
  }
  return t;
}

BarTargets controlPointTargets(const ArrangementSums& s, bool sideBySide, float magnification,
                               const DisplayedImage& image1, const DisplayedImage& image2, SizeI viewer1,
                               SizeI viewer2, const ViewerBars& bars1, const ViewerBars& bars2) {
  BarTargets t;
  // No points means no mean position; returning early leaves all four targets empty and avoids
  // dividing by n = 0 below.
  if (s.n <= 0) return t;
  const double m = magnification;
  const SizeI d1 = image1.displayed();
  const SizeI d2 = image2.displayed();
  // The mean position is taken as a share of the viewer and applied to the bar's range, so it does
  // not centre the points. With extent 4000, sum 3000 over 3 points, magnification 0.5, viewer
  // 2000 and max 1400, the mean is 3000, or 1500 in viewer pixels, and the bar goes to 1050.
  auto along = [&](double extent, double sum, const ScrollBarState& bar, std::int32_t viewerExtent) {
    if (viewerExtent <= 0) return bar.min;
    return bar.clamp(roundEven(m * (extent / 2.0 + sum / s.n) * bar.max / viewerExtent));
  };
  // Only the sign of the sum counts across the splitter, and a sum of exactly 0 goes to max.
  auto across = [](std::int32_t sum, const ScrollBarState& bar) { return sum < 0 ? bar.min : bar.max; };
  if (sideBySide) {
    if (bars1.h.enabled) t.h1 = across(s.sx1, bars1.h);
    if (bars2.h.enabled) t.h2 = across(s.sx2, bars2.h);
    if (bars1.v.enabled) t.v1 = along(d1.height, s.sy1, bars1.v, viewer1.height);
    if (bars2.v.enabled) t.v2 = along(d2.height, s.sy2, bars2.v, viewer2.height);
  } else {
    if (bars1.h.enabled) t.h1 = along(d1.width, s.sx1, bars1.h, viewer1.width);
    if (bars2.h.enabled) t.h2 = along(d2.width, s.sx2, bars2.h, viewer2.width);
    if (bars1.v.enabled) t.v1 = across(s.sy1, bars1.v);
    if (bars2.v.enabled) t.v2 = across(s.sy2, bars2.v);
  }
  return t;
}

// ---- Close-up windows ------------------------------------------------------------------------------

float clampCloseUpZoomOffset(float zoomFactor, float offset) {
  // The offset is corrected, not the factor: with factor 4, an offset of -5 becomes -3 and an
  // offset of 18 becomes 16.
  if (zoomFactor + offset < 1.0f) return 1.0f - zoomFactor;
  if (zoomFactor + offset > 20.0f) return 20.0f - zoomFactor;
  return offset;
}

// Rounding down instead of towards zero keeps positions left of or above the picture negative, so
// they are not mistaken for pixel 0. With zoom 4, centerX 100 and windowCx 50, window pixels 48 to
// 51 show image pixel 100 and 47 shows 99. The zoom must not be 0.
PointI CloseUpView::imagePixelAt(std::int32_t wx, std::int32_t wy) const {
  // Window pixel centres map onto image positions; the centre pixel's centre
  // lands on the centre of (centerX, centerY).
  return {static_cast<std::int32_t>(std::floor(centerX + 0.5 + (wx - windowCx) / zoom)),
          static_cast<std::int32_t>(std::floor(centerY + 0.5 + (wy - windowCy) / zoom))};
}

namespace {

// Callers must have made sure that z is above 0 and the window is not empty.
CloseUpView closeUpAround(double x, double y, SizeI window, double z) {
  CloseUpView v;
  v.zoom = z;
  v.centerX = roundEven(x);
  v.centerY = roundEven(y);
  v.windowCx = roundEven(window.width / 2.0);
  v.windowCy = roundEven(window.height / 2.0);
  // The centres and the zoom must be set before this, because imagePixelAt reads them. Both
  // corners are inclusive, hence the + 1 in the size: a window 100 wide at zoom 4 around pixel 100
  // runs from 88 to 112, which is 25 pixels.
  const PointI a = v.imagePixelAt(0, 0);
  const PointI b = v.imagePixelAt(std::max(0, window.width - 1), std::max(0, window.height - 1));
  v.source = {a.x, a.y, b.x - a.x + 1, b.y - a.y + 1};
  return v;
}

}  // namespace

std::optional<CloseUpView> floatingCloseUpView(double x, double y, SizeI window, float zoomFactor, float offset) {
  const double z = static_cast<double>(zoomFactor) + offset;
  if (z == 0 || window.width <= 0 || window.height <= 0) return std::nullopt;
  // A negative zoom would run the image positions backwards across the window.
  if (z < 0) return std::nullopt;
  return closeUpAround(x, y, window, z);
}

std::optional<CloseUpView> staticCloseUpView(double x, double y, SizeI window, float zoomFactor, float offset) {
  // The sum is rounded before it is tested, so 2.5 shows at zoom 2 and a sum of 0.4 becomes 0 and
  // shows nothing.
  const std::int32_t z = roundEven(static_cast<double>(zoomFactor) + offset);
  if (z <= 0 || window.width <= 0 || window.height <= 0) return std::nullopt;
  return closeUpAround(x, y, window, z);
}

PointI closeUpWindowPosition(PointI containerTopLeft, double x, double y, const ViewerBars& bars,
                             std::int32_t zoomWindowOffsetTwips, SizeI windowTwips) {
  // Subtracting the bar values turns viewer pixels into container pixels. Taking the window's size
  // off the offset puts the window's right and bottom edges, not its left and top, at the offset
  // from the pointer.
  return {containerTopLeft.x + roundEven(x - bars.h.value) +
              twipsToPixels(zoomWindowOffsetTwips - static_cast<double>(windowTwips.width)),
          containerTopLeft.y + roundEven(y - bars.v.value) +
              twipsToPixels(zoomWindowOffsetTwips - static_cast<double>(windowTwips.height))};
}

PointI keepCloseUpOnContainer(PointI at, SizeI window, PointI pointer, RectI container) {
  // One axis: the window's start, mirrored about the pointer when it reaches
  // beyond the container and its mirror image does not.
  const auto axis = [](std::int32_t start, std::int32_t size, std::int32_t pointer, std::int32_t low,
                       std::int32_t high) {
    const auto within = [&](std::int32_t s) { return s >= low && s + size <= high; };
    if (within(start)) return start;
    // Reflects the whole span about the pointer. A window from 90 to 190 with the pointer at 200
    // has a gap of 10; its mirror starts at 400 - 90 - 100 = 210, again 10 away.
    const std::int32_t mirrored = 2 * pointer - start - size;
    return within(mirrored) ? mirrored : start;
  };
  return {axis(at.x, window.width, pointer.x, container.x, container.right()),
          axis(at.y, window.height, pointer.y, container.y, container.bottom())};
}

CloseUpGrid closeUpGrid(SizeI window, std::int32_t r) {
  CloseUpGrid g;
  // The centre is rounded as in closeUpAround, so the cross-hair sits on the window pixel that
  // shows the view's centre pixel.
  const std::int32_t cx = roundEven(window.width / 2.0);
  const std::int32_t cy = roundEven(window.height / 2.0);
  g.lines[0][0] = {0, cy};
  g.lines[0][1] = {cx - r, cy};
  g.lines[1][0] = {cx + r, cy};
  g.lines[1][1] = {window.width, cy};
  g.lines[2][0] = {cx, 0};
  g.lines[2][1] = {cx, cy - r};
  g.lines[3][0] = {cx, cy + r};
  g.lines[3][1] = {cx, window.height};
  g.circle = {cx - r, cy - r, 2 * r, 2 * r};
  return g;
}

RectI staticCloseUpCircle(SizeI window, std::int32_t r) {
  const std::int32_t cx = roundEven(window.width / 2.0);
  const std::int32_t cy = roundEven(window.height / 2.0);
  // One pixel further left and up than the circle of closeUpGrid: for a window of 200 and radius
  // 10 it starts at 89 instead of 90.
  return {cx - r - 1, cy - r - 1, 2 * r, 2 * r};
}

RgbColor brightenPixel(RgbColor pixel, float factor) {
  auto one = [factor](std::uint8_t c) {
    // Clamping comes before the cast because a larger value would wrap in eight bits: 200 times
    // 1.5 is 300 and becomes 255.
    const double v = std::clamp(c * static_cast<double>(factor), 0.0, 255.0);
    return static_cast<std::uint8_t>(roundEven(v));
  };
  return {one(pixel.r), one(pixel.g), one(pixel.b)};
}

// ---- Placement on the tab page -------------------------------------------------------------------------

ViewerLayout layoutViewers(const ViewerLayoutInput& in) {
  ViewerLayout out;
  const std::int32_t viewersTop = in.tabStripTop + in.tabStripHeight;
  // The viewers reach down to the page's bottom margin when maximised, otherwise to the margin
  // above the list; the height of one horizontal bar is already taken off.
  out.viewerHeight = in.maximize ? in.pageHeight - viewersTop - in.hScrollHeight - in.edge
                                 : in.listTop - viewersTop - in.hScrollHeight - in.edge;
  // On this return valid stays false and the rectangles keep their defaults, although viewerHeight
  // is already set.
  if (in.pageHeight < 7 || out.viewerHeight < 1) return out;  // 100 and 10 twips
  const std::int32_t split = roundEven(in.pageWidth / 2.0);
  const std::int32_t e = in.edge;
  if (in.sideBySide) {
    // Each half holds a viewer and its bar. On a page 1000 wide with the default margin and bar, w
    // is 479: the first viewer covers 5 to 484 with its bar up to 500, the second 500 to 979 with
    // its bar up to 995.
    const std::int32_t w = split - e - in.vScrollWidth;
    const std::int32_t h = out.viewerHeight;
    out.vScroll[0] = {split - in.vScrollWidth, viewersTop, in.vScrollWidth, h};
    out.vScroll[1] = {in.pageWidth - in.vScrollWidth - e, viewersTop, in.vScrollWidth, h};
    out.hScroll[0] = {e, viewersTop + h, w, in.hScrollHeight};
    out.hScroll[1] = {split, viewersTop + h, w, in.hScrollHeight};
    out.container[0] = {e, viewersTop, w, h};
    out.container[1] = {split, viewersTop, w, h};
    out.tabStrip[0] = {e, in.tabStripTop, w, in.tabStripHeight};
    out.tabStrip[1] = {split, in.tabStripTop, w, in.tabStripHeight};
  } else {
    // Stacked viewers need a second horizontal bar, so its height comes off before halving: 616
    // with bars of 16 gives two viewers of 300.
    const std::int32_t h = roundEven((out.viewerHeight - in.hScrollHeight) / 2.0);
    const std::int32_t top2 = viewersTop + h + in.hScrollHeight;
    const std::int32_t barX = in.pageWidth - in.vScrollWidth - e;
    const std::int32_t w = in.pageWidth - 2 * e - in.vScrollWidth;
    out.vScroll[0] = {barX, viewersTop, in.vScrollWidth, h};
    out.vScroll[1] = {barX, top2, in.vScrollWidth, h};
    out.hScroll[0] = {e, viewersTop + h, w, in.hScrollHeight};
    out.hScroll[1] = {e, top2 + h, w, in.hScrollHeight};
    out.container[0] = {e, viewersTop, in.pageWidth - 2 * e, h};
    out.container[1] = {e, top2, in.pageWidth - 2 * e, h};
    // The containers of this arrangement reach under the vertical bars; the
    // visible part ends at the bar.
    out.container[0].width = w;
    out.container[1].width = w;
    // The tab strips stay side by side in one row even though the viewers are stacked, so each
    // takes half of the container's width.
    const std::int32_t stripW = roundEven(out.container[0].width / 2.0);
    out.tabStrip[0] = {e, in.tabStripTop, stripW, in.tabStripHeight};
    out.tabStrip[1] = {split, in.tabStripTop, stripW, in.tabStripHeight};
  }
  out.valid = true;
  return out;
}

TabPageLayout layoutTabPage(const TabPageLayoutInput& in) {
  TabPageLayout out;
  const std::int32_t e = in.edge;
  out.split = roundEven(in.pageWidth / 2.0);
  // The page is built from the bottom up: this frame hangs on the bottom margin, the list sits on
  // top of it and the hint beside the list, so each step needs the rectangles before it.
  out.controlsFrame = {e, in.pageHeight - in.controlsFrame.height - e, in.controlsFrame.width,
                       in.controlsFrame.height};
  out.navigationFrame = {out.controlsFrame.right() + e, out.controlsFrame.y, in.navigationFrame.width,
                         in.navigationFrame.height};
  // The designed list width is ignored. A page 1000 wide gives 490, which ends one margin before
  // the split; a very narrow page gives 0 instead of a negative width.
  out.list = {e, out.controlsFrame.y - in.list.height - e, std::max(0, out.split - 2 * e), in.list.height};
  out.hint = {out.list.right() + e, out.list.y, in.hint.width, in.hint.height};
  return out;
}

RectI dockedCloseUpRect(const TabPageLayout& page, bool maximize, SizeI window, std::int32_t pageWidth,
                        std::int32_t pageHeight, std::int32_t edge, std::int32_t hScrollHeight,
                        std::int32_t vScrollWidth) {
  // The corner position leaves out the strips taken by the two scroll bars, so the close-up does
  // not cover them.
  if (maximize)
    return {pageWidth - edge - vScrollWidth - window.width, pageHeight - edge - hScrollHeight - window.height,
            window.width, window.height};
  // In a layout from layoutTabPage the hint's top equals the list's top, so this y is the hint's
  // lower edge.
  return {page.list.right() + edge, page.list.y + page.hint.height, window.width, window.height};
}

}  // namespace corv::desk
