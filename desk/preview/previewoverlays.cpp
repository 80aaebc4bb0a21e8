/*
 * Computes, without painting anything, what the preview viewer lays over its picture and how it
 * reads the pointer. Angles, colours, texts and layout come from functions that keep no state;
 * lines and frames come back as segments or display lists in canvas pixels. PreviewHitIndex is the
 * one part that remembers something: positions go in as points are drawn and are later searched by
 * pointer or by box. Directions in yaw and pitch pass through a cProjectionMapper, whose
 * centre-based pixels are then shifted to the canvas's top-left origin.
 */
#include "desk/preview/previewoverlays.h"

#include <cmath>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cControlPoint.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/services/conversions.h"
#include "desk/services/mathroutines.h"
#include "engine/records.h"

namespace corv::desk {

namespace {

constexpr double kHalfPi = 1.570796326794895;
constexpr std::int32_t kUnshown = 999999999;

// To the nearest whole pixel (halves to even); far-off points stay far off
// without overflowing.
int roundPixel(double value) {
  // NaN is the one value unequal to itself. It is caught here because clamping does not reliably
  // turn it into a number.
  if (!(value == value)) return 0;  // NaN
  // The limit of 1e9 lies within the range of a 32-bit integer, so the conversion cannot overflow.
  return vbCLng(clampTo(value, -1.0e9, 1.0e9));
}

}  // namespace

// ---- Roll of the centre lines -------------------------------------------------------

double thetaFromGridRoll(float gridRoll) { return (static_cast<double>(gridRoll) - 90.0) * kDegToRad; }

float gridRollFromTheta(double theta) {
  double roll = theta * kRadToDeg + 90.0;
  // A line turned by 180 degrees is the same line, so one subtraction brings angles from atan2
  // into -90 to 90. For example, 135 degrees gives 225 and then 45.
  if (roll > 90.0) roll -= 180.0;
  return static_cast<float>(roll);
}

double dragAngle(int x, int y, int cx, int cy) {
  if (x < 0 || y < 0 || cx < 0 || cy < 0) return 0.0;
  // A vertical drag gives practically 90 degrees whether the pointer is above or below the centre,
  // as both describe the same line.
  if (x == cx) return corv::desk::atan2(99999999.0, 1.0);
  return corv::desk::atan2(static_cast<double>(y - cy), static_cast<double>(x - cx));
}

void crossLines(int cx, int cy, int width, int height, bool axisAligned, double theta, Segment& first,
                Segment& second) {
  const double W = width, H = height, x = cx, y = cy;
  // theta is ignored here, so the ends are exact pixels and no tangent is taken near 90 degrees.
  if (axisAligned) {
    first = {cx, 0, cx, height};
    second = {0, cy, width, cy};
    return;
  }
  const double phi = theta + kHalfPi;
  const double degrees = std::fabs(theta * kRadToDeg);
  const auto across = [&](double angle) {  // a line spanning the width
    // With slope 1 through (100, 50) and a width of 200, the line runs from (0, -50) to (200,
    // 150). The ends may lie outside the picture, which keeps the slope exact.
    const double t = std::tan(angle);
    return Segment{0, roundPixel(y - t * x), width, roundPixel(y + t * (W - x))};
  };
  const auto down = [&](double angle) {  // a line spanning the height
    const double t = std::tan(angle);
    return Segment{roundPixel(x - y / t), 0, roundPixel(x + (H - y) / t), height};
  };
  // The flatter of the two lines is drawn across the width and the steeper one down the height, so
  // neither the tangent nor its reciprocal grows beyond about 1. At 30 degrees the first goes
  // across and the second, at 120, goes down.
  if (degrees < 45.0 || degrees > 135.0) {
    first = across(theta);
    second = down(phi);
  } else {
    first = down(theta);
    second = across(phi);
  }
}

void previewCentreLines(int cx, int cy, int width, int height, float gridRoll, Segment& blue, Segment& red) {
  if (cx <= 0) cx = roundPixel(width / 2.0);
  if (cy <= 0) cy = roundPixel(height / 2.0);
  // These exact values put both lines on the axes, and blue is then the vertical one in all three
  // cases.
  const bool aligned = gridRoll == 0.0f || gridRoll == 90.0f || gridRoll == -90.0f;
  crossLines(cx, cy, width, height, aligned, thetaFromGridRoll(gridRoll), blue, red);
}

// ---- Colours ----------------------------------------------------------------------------

RgbColor controlPointColour(float distance) {
  const auto c = [](double v) { return static_cast<std::uint8_t>(vbCLng(clampTo(v, 0.0, 255.0))); };
  const double d = distance;
  // Negative distances, which stand for no distance, end up here too.
  if (d < 1.0) return {0, 0, 255};
  // Each range fades one channel up or down over 2 units and meets its neighbour at the border. A
  // distance of 2 gives 127.5 for green and for blue, rounded to 128.
  if (d < 3.0) return {0, c((d - 1.0) / 2.0 * 255.0), c((3.0 - d) / 2.0 * 255.0)};
  if (d < 5.0) return {c((d - 3.0) / 2.0 * 255.0), 255, 0};
  if (d < 7.0) return {255, c((7.0 - d) / 2.0 * 255.0), 0};
  return {255, 0, 0};
}

RgbColor imageColour(int position) {
  // The second modulo keeps negative positions in 0 to 2, since % in C++ takes the sign of the
  // left operand: -1 becomes 2.
  switch (((position % 3) + 3) % 3) {
    case 0: return {255, 50, 50};
    case 1: return {10, 180, 10};
    default: return {50, 50, 255};
  }
}

// ---- Hit index ----------------------------------------------------------------------------

int hitGroupKey(int x, int y) { return vbCLng((static_cast<double>(x) + y) / 32.0); }

// Writes into the shared point itself, so adding one point twice leaves its fields at the last
// position while both entries keep their own. The point must not be null.
void PreviewHitIndex::add(const std::shared_ptr<cControlPoint>& point, int x, int y) {
  const int key = hitGroupKey(x, y);
  point->projected_x = x;
  point->projected_y = y;
  point->tag = std::to_string(key);
  groups_[key].push_back(Entry{point, x, y});
}

std::shared_ptr<cControlPoint> PreviewHitIndex::find(int x, int y) const {
  const int key = hitGroupKey(x, y);
  // A match differs by at most 3 pixels in x and in y, so by 6 in the sum, which is less than one
  // group of 32. Its key is therefore at most one away: (8, 8) has key 0 and (9, 8) has key 1.
  for (const int k : {key, key - 1, key + 1}) {
    const auto group = groups_.find(k);
    if (group == groups_.end()) continue;
    // Within a group the point added first wins, not the nearest one.
    for (const Entry& e : group->second)
      if (std::abs(e.x - x) < 4 && std::abs(e.y - y) < 4) return e.point;
  }
  return nullptr;
}

std::vector<std::shared_ptr<cControlPoint>> PreviewHitIndex::inBox(int x1, int y1, int x2, int y2) const {
  const int left = minOf(x1, x2), right = maxOf(x1, x2), top = minOf(y1, y2), bottom = maxOf(y1, y2);
  std::vector<std::shared_ptr<cControlPoint>> out;
  // The result is ordered by group key and then by insertion, not by overall drawing order.
  for (const auto& [key, group] : groups_)
    for (const Entry& e : group)
      if (e.x >= left && e.x <= right && e.y >= top && e.y <= bottom) out.push_back(e.point);
  return out;
}

std::size_t PreviewHitIndex::size() const {
  std::size_t n = 0;
  // Counts entries, so a line point indexed together with its copy counts as two.
  for (const auto& [key, group] : groups_) n += group.size();
  return n;
}

// ---- Grid and frame ---------------------------------------------------------------------------

DisplayList yawPitchGrid(std::int32_t projection, float fov, float vfov, int width, int height,
                      const std::array<std::int32_t, 4>& quadrants, const std::function<void()>& afterLine) {
  DisplayList out;
  // Quadrants are numbered from 1: upper right, upper left, lower left, lower right. Other
  // projections use the same value for all four.
  const auto q = [&](int n) { return projection == engine::kProjHybrid ? quadrants[static_cast<std::size_t>(n - 1)] : projection; };
  // The grid covers half the view on each side of the centre, or less where the projection itself
  // ends earlier.
  const float right = minOf(fov / 2.0f, maxYawAtPitch(q(1), 0.0f));
  const float left = maxOf(-fov / 2.0f, -maxYawAtPitch(q(2), 0.0f));
  const float top = minOf(vfov / 2.0f, maxPitchAtYaw(q(1), 0.0f));
  const float bottom = maxOf(-vfov / 2.0f, -maxPitchAtYaw(q(4), 0.0f));

  cProjectionMapper mapper;
  mapper.setProjection(projection);
  // One chain of points, each joined to the previous point that could be shown.
  const auto chain = [&](RgbColor colour, auto&& directionAt, int from, int to) {
    bool started = false;
    int px = 0, py = 0;
    for (int s = from; s <= to; ++s) {
      float yaw = 0, pitch = 0;
      directionAt(s, yaw, pitch);
      std::int32_t x = 0, y = 0;
      // Points that fail to map are skipped without ending the chain, so the next good point is
      // joined to the last good one.
      if (mapper.yawPitchToPixels(yaw, pitch, width, fov, x, y) != 0) continue;
      if (x == kUnshown || y == kUnshown || x == -kUnshown || y == -kUnshown) continue;
      // The mapper counts from the centre with y upwards, the canvas from the top left with y
      // downwards. In an 800 x 400 view, (100, 50) becomes (500, 150).
      const int cx = roundPixel(x + width / 2.0), cy = roundPixel(height / 2.0 - y);
      if (started) out.add(drawLine(px, py, cx, cy, colour, 1));
      px = cx;
      py = cy;
      started = true;
    }
    // Runs even when the chain drew nothing, so a caller can count on one call per line.
    if (afterLine) afterLine();
  };

  const RgbColor meridianColour = colorFromValue(15658734), parallelColour = colorFromValue(14540253);
  for (int a = vbCLng(left); a <= vbCLng(right); a += 10) {
    // Snaps to a multiple of ten towards zero, so a left bound of -47 starts with the meridian at
    // -40.
    const float yaw = static_cast<float>(std::trunc(a / 10.0) * 10.0);
    const std::int32_t lower = yaw < 0 ? q(3) : q(4), upper = yaw < 0 ? q(2) : q(1);
    // A meridian crosses a lower and an upper quadrant, and in the Hybrid projection each has its
    // own pitch limit, so both ends are computed separately.
    const int from = -static_cast<int>(std::trunc(maxPitchAtYaw(lower, std::fabs(yaw))));
    const int to = static_cast<int>(std::trunc(maxPitchAtYaw(upper, std::fabs(yaw))));
    chain(meridianColour, [yaw](int s, float& y, float& p) { y = yaw, p = static_cast<float>(s); }, from, to);
  }
  for (int b = vbCLng(bottom); b <= vbCLng(top); b += 10) {
    const float pitch = static_cast<float>(std::trunc(b / 10.0) * 10.0);
    // The same split for parallels: the sign of the pitch picks the lower or upper pair, and each
    // side gets its own yaw limit.
    const std::int32_t leftP = pitch < 0 ? q(3) : q(2), rightP = pitch < 0 ? q(4) : q(1);
    const int from = -static_cast<int>(std::trunc(maxYawAtPitch(leftP, std::fabs(pitch))));
    const int to = static_cast<int>(std::trunc(maxYawAtPitch(rightP, std::fabs(pitch))));
    chain(parallelColour, [pitch](int s, float& y, float& p) { y = static_cast<float>(s), p = pitch; }, from, to);
  }
  return out;
}

std::optional<std::array<Segment, 4>> fieldOfViewFrame(float hfov, float vfov, std::int32_t projection, float viewFov,
                                                       int width, int height) {
  cProjectionMapper mapper;
  mapper.setProjection(projection);
  std::int32_t right = 0, left = 0, top = 0, bottom = 0, ignored = 0;
  // Each edge is found from one point on the yaw or pitch axis, so the frame is a plain rectangle
  // even where the projection would bend its sides.
  if (mapper.yawPitchToPixels(hfov / 2.0f, 0, width, viewFov, right, ignored) != 0) return std::nullopt;
  if (mapper.yawPitchToPixels(-hfov / 2.0f, 0, width, viewFov, left, ignored) != 0) return std::nullopt;
  if (mapper.yawPitchToPixels(0, vfov / 2.0f, width, viewFov, ignored, top) != 0) return std::nullopt;
  if (mapper.yawPitchToPixels(0, -vfov / 2.0f, width, viewFov, ignored, bottom) != 0) return std::nullopt;
  // The lines lie just outside the framed pixels: in a view 800 wide, edges at -200 and 200 give
  // 199 and 600, around pixels 200 to 599.
  const int l = roundPixel(left + width / 2.0) - 1, r = roundPixel(right + width / 2.0);
  const int t = roundPixel(height / 2.0 - top) - 1, b = roundPixel(height / 2.0 - bottom);
  // All four sides must lie outside for the frame to be dropped. One that sticks out on some sides
  // is returned whole.
  if (l <= 0 && t <= 0 && r > width && b > height) return std::nullopt;
  return std::array<Segment, 4>{Segment{l, t, r, t}, Segment{l, b, r, b}, Segment{l, t, l, b}, Segment{r, t, r, b}};
}

// ---- Status texts ----------------------------------------------------------------------------

std::string xyPanelText(int x, int y) { return "X,Y: " + formatFixed(x, 0, 0) + "," + formatFixed(y, 0, 0); }

std::string yprPanelText(bool defined, float yaw, float pitch) {
  if (!defined) return "Yaw,Pitch: undefined";
  return "Yaw,Pitch: " + formatFixed(yaw, 1, 1) + "," + formatFixed(pitch, 1, 1);
}

std::string controlPointPanelText(int i, int j, float distance, int alignmentCode) {
  // Positions start at 1, so 0 or less means that an image was not found.
  if (i <= 0 || j <= 0) return "CP: ???";
  std::string text = "Images: " + std::to_string(i) + "," + std::to_string(j) +
                     "  Dist: " + (distance < 0 ? std::string("NA") : formatFixed(distance, 1, 1));
  if (alignmentCode == 1) text += "  (vert)";
  else if (alignmentCode == 2) text += "  (horz)";
  else if (alignmentCode > 2) text += "   (t" + std::to_string(alignmentCode);
  return text;
}

std::string sizePanelText(int width, int height) {
  return "Size: " + formatFixed(width, 0, 0) + "x" + formatFixed(height, 0, 0);
}

// ---- Layout -------------------------------------------------------------------------------------

PreviewLayout previewLayout(const PreviewLayoutInput& in, int m) {
  PreviewLayout out;
  // Takes what the three fixed panels leave: a form 1000 wide gives 1000 - 480 = 520, and 510 for
  // the progress bar.
  out.miscPanelWidth = maxOf(1, in.formWidth - 3 * out.statusPanelWidth);
  out.progressWidth = maxOf(0, out.miscPanelWidth - 10);
  const int bottom = in.formHeight - in.statusBarHeight;
  out.ok = {in.formWidth - in.okWidth - m, bottom - in.okHeight - m, in.okWidth, in.okHeight};
  out.cancel = {out.ok.left - in.cancelWidth - m, out.ok.top, in.cancelWidth, in.okHeight};
  out.adjustments = {m, bottom - (in.adjustmentsHeight + m), in.adjustmentsWidth, in.adjustmentsHeight};
  out.controls = {in.formWidth - m - in.controlsWidth, m, in.controlsWidth, in.controlsHeight};
  // Positions build up from the bottom edge (adjustments, instructions, horizontal bar) and from
  // the right (controls, vertical bar), so these lines must keep their order.
  const int instructionsTop = out.adjustments.top - in.instructionsHeight - m;
  const int hScrollTop = instructionsTop - in.scrollBarThickness - m;
  const int vScrollLeft = out.controls.left - in.scrollBarThickness - m;
  // Starting at m, the container ends exactly where the scroll bars begin. Its size stops at 0 in
  // a small window, while the positions around it may turn negative.
  out.container = {m, m, maxOf(0, vScrollLeft - m), maxOf(0, hScrollTop - m)};
  out.instructions = {m, instructionsTop, out.container.width, in.instructionsHeight};
  out.hScroll = {m, hScrollTop, out.container.width, in.scrollBarThickness};
  out.vScroll = {vScrollLeft, m, in.scrollBarThickness, out.container.height};
  return out;
}

ScrollBarSetup scrollBarSetup(int canvasLength, int containerLength) {
  ScrollBarSetup s;
  // A canvas that fits keeps the defaults: bar disabled and range 0.
  if (canvasLength <= containerLength) return s;
  s.enabled = true;
  s.maximum = canvasLength - containerLength;
  s.largeChange = maxOf(1, s.maximum / 3);
  // Adding 1 keeps the step above zero for short ranges. A canvas of 1000 in a container of 760
  // gives a maximum of 240, steps of 80 and 4, and a centre of 120.
  s.smallChange = s.maximum / 80 + 1;
  s.centred = vbCLng(s.maximum / 2.0);
  return s;
}

int boundedCanvasSide(long long side) {
  // Clamping happens before the narrowing to int, so a side of 5000000000 becomes 8192 instead of
  // wrapping, and 0 becomes 1.
  return static_cast<int>(clampTo<long long>(side, 1, kMaximumCanvasSide));
}

}  // namespace corv::desk
