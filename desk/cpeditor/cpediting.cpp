/*
 * Computes the geometry, texts and menu contents that editing points and masks calls for, from
 * arguments alone and without keeping state. A drawn line becomes a length and a step, and the
 * lengths of two lines then decide how many points a row gets and where it ends. Menu contents and
 * mask files are built as plain data for the caller to show or store, and the tag and mask line
 * readers take back the matching text. Lengths and tolerances are in image pixels, so screen
 * distances are divided by the magnification.
 */
#include "desk/cpeditor/cpediting.h"

#include <cmath>

#include "desk/project/cControlPoint.h"
#include "desk/project/cFileData.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPoint.h"
#include "desk/project/cPolygon.h"
#include "desk/services/cRect.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

namespace {

constexpr const char* kCRLF = "\r\n";

std::int32_t roundEven(double v) { return vbCLng(v); }

}  // namespace

// ---- Points along two drawn lines -------------------------------------------------------

LineWalk lineWalk(const ViewerLine& line, float magnification, std::int32_t frequency) {
  const double ddx = static_cast<double>(line.to.x) - line.from.x;
  const double ddy = static_cast<double>(line.to.y) - line.from.y;
  // A vertical line would divide by zero, so a very steep slope stands in for it: with a frequency
  // of 50 the step is about 0.0005 across and practically 50 down.
  const double s = line.to.x == line.from.x ? 99999.0 : ddy / ddx;
  const double f = frequency;
  LineWalk w;
  // A drag of 300 by 400 viewer pixels is 500 long; at magnification 0.5 that is 1000 image
  // pixels.
  w.length = roundEven(std::sqrt(ddx * ddx + ddy * ddy) / magnification);
  // Splits the frequency along the slope so that dx and dy together measure exactly one frequency.
  // For that drag s is 4/3, and a frequency of 50 gives dx = 30 and dy = 40.
  w.dx = std::sqrt(f * f / (1 + s * s));
  w.dy = std::sqrt(f * f * s * s / (1 + s * s));
  // The roots are never negative, so the direction of the drag has to be put back by sign.
  if (line.from.x > line.to.x) w.dx = -w.dx;
  if (line.from.y > line.to.y) w.dy = -w.dy;
  return w;
}

bool rowReachesEnd(std::int32_t walked, std::int32_t length1, std::int32_t length2, std::int32_t frequency) {
  // Exactly one frequency left also counts as the end: with length 100 and frequency 30 the answer
  // turns true at 70. The subtraction is done in 64 bits, where it cannot overflow.
  return std::int64_t{walked} >= std::int64_t{length1} - frequency ||
         std::int64_t{walked} >= std::int64_t{length2} - frequency;
}

std::int32_t rowPointCount(std::int32_t length1, std::int32_t length2, std::int32_t frequency) {
  // The loop below would not advance with a step of 0 or less.
  if (frequency <= 0) return 2;
  std::int32_t count = 1;
  for (std::int64_t walked = frequency;; walked += frequency) {
    ++count;
    // The size test comes first so that the cast is reached only with a value that fits. Lengths
    // 100 and 200 with frequency 30 pass at 30 and 60 and stop at 90, giving 4 points; the shorter
    // line decides.
    if (walked > INT32_MAX || rowReachesEnd(static_cast<std::int32_t>(walked), length1, length2, frequency)) break;
  }
  return count;
}

// ---- A clicked point's colour -----------------------------------------------------------

std::int32_t contrastingMarkerColor(std::int32_t v) {
  if (v < 0) return 128 * 256 + 128 * 65536;
  const std::int32_t r = v % 255;
  const std::int32_t g = roundEven(v / 255.0) % 255;
  const std::int32_t b = roundEven(v / 65025.0) % 255;
  // Moves a channel by 128 to the other half of its range, so 100 becomes 228 and 200 becomes 72,
  // and a mid-grey pixel still gets a clearly different marker.
  auto flip = [](std::int32_t c) { return c < 128 ? c + 128 : c - 128; };
  const std::int32_t r2 = flip(r), g2 = flip(g), b2 = flip(b);
  debugOutput("Marker colour: pixel " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) +
              " -> " + std::to_string(r2) + "," + std::to_string(g2) + "," + std::to_string(b2));
  return b2 * 65536 + g2 * 255 + r2;
}

// ---- The shift suggestion -----------------------------------------------------------------

std::string shiftQuestionText(std::int32_t x2, std::int32_t y2, std::int32_t xs, std::int32_t ys) {
  std::string t = "The control point on the right image may be slightly misaligned.";
  t += kCRLF;
  t += kCRLF;
  t += "    Current Position: [" + std::to_string(x2) + "," + std::to_string(y2) + "]" + kCRLF;
  t += "    Suggested Position: [" + std::to_string(x2 + xs) + "," + std::to_string(y2 + ys) + "]" + kCRLF;
  t += kCRLF;
  t += "Do you want to shift the right control point by [" + std::to_string(xs) + "," + std::to_string(ys) + "] " +
       "pixels, to " + kCRLF;
  t += "the position indicated by the rectangle on the right image viewer?";
  return t;
}

std::string intensityDiffsText(std::int32_t a, std::int32_t b, std::int32_t c) {
  return "Diffs: " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c);
}

// ---- Pop-up menus -----------------------------------------------------------------------------

ControlPointMenu controlPointMenuFor(const cControlPoint& cp, std::int32_t nextLineCode,
                                     std::int32_t projectMorphToFit) {
  ControlPointMenu m;
  m.alignmentCaptions = {"Horizontal and Vertical Alignment (t0)", "Vertical Line Alignment (t1)",
                         "Horizontal Line Alignment (t2)"};
  for (std::int32_t k = 3; k <= nextLineCode - 1; ++k) m.alignmentCaptions.push_back("Align With Line#" + std::to_string(k));
  m.newLineCaption = "Align with new straight line (t" + std::to_string(nextLineCode) + ")";
  // A code without an entry leaves checkedAlignment at -1, so no entry is marked.
  if (cp.alignmentCode >= 0 && cp.alignmentCode < static_cast<std::int32_t>(m.alignmentCaptions.size()))
    m.checkedAlignment = cp.alignmentCode;
  m.morphChecked = cp.useMorphToFit;
  m.morphEnabled = projectMorphToFit == 2;
  if (cp.hasBeenMicroPositioned()) {
    // The caption shows how far micro-positioning moved the right point: from x 102 to 105 the
    // first number is 3.
    m.microPositionChecked = true;
    m.microPositionCaption = "Micro-Position Control Point (" + std::to_string(cp.x2 - cp.previous_x2) + "," +
                             std::to_string(cp.y2 - cp.previous_y2) + ")";
  } else {
    m.microPositionCaption = "Micro-Position Control Point";
  }
  m.useWhenOptimizingChecked = cp.useWhenOptimizing;
  return m;
}

std::string viewerMenuTag(int viewer, std::int32_t x, std::int32_t y) {
  return std::to_string(viewer) + "|" + std::to_string(x) + "|" + std::to_string(y);
}

bool parseViewerMenuTag(const std::string& tag, int& viewer, std::int32_t& x, std::int32_t& y) {
  // Undoes viewerMenuTag: "1|120|45" gives viewer 1, x 120 and y 45. Fewer than two bars is
  // refused before an output is written.
  const std::size_t a = tag.find('|');
  if (a == std::string::npos) return false;
  const std::size_t b = tag.find('|', a + 1);
  if (b == std::string::npos) return false;
  try {
    viewer = vbCLng(vbVal(tag.substr(0, a)));
    x = vbCLng(vbVal(tag.substr(a + 1, b - a - 1)));
    y = vbCLng(vbVal(tag.substr(b + 1)));
  } catch (const std::exception&) {
    // The outputs are filled one after another, so some may already have changed here; use them
    // only after a true result.
    return false;
  }
  return true;
}

// ---- Micro-positioning --------------------------------------------------------------------------

bool searchSquareVisible(PointI p, std::int32_t radius, float magnification, SizeI picture, SizeI container,
                         std::int32_t h, std::int32_t v) {
  // Testing the four corners is enough, since the square, the picture and the visible part are all
  // upright rectangles.
  for (int sx : {-1, 1}) {
    for (int sy : {-1, 1}) {
      const std::int32_t vx = imageToViewerPixel(static_cast<double>(p.x) + sx * radius, magnification);
      const std::int32_t vy = imageToViewerPixel(static_cast<double>(p.y) + sy * radius, magnification);
      if (vx < 0 || vy < 0 || vx >= picture.width || vy >= picture.height) return false;
      if (vx < h || vy < v || vx >= std::int64_t{h} + container.width || vy >= std::int64_t{v} + container.height)
        return false;
    }
  }
  return true;
}

// ---- Masks ----------------------------------------------------------------------------------------

std::int32_t maskSnapTolerance(float magnification) { return roundEven(10.0 / magnification); }

PointI snapMaskVertex(PointI vertex, SizeI displayed, float magnification) {
  cPoint p;
  p.init(vertex.x, vertex.y);
  cRect border;
  // Starts one pixel above and left of the picture and is two pixels wider and higher, so it
  // surrounds the picture on all sides.
  border.init(-1, -1, displayed.width + 2, displayed.height + 2);
  // The tolerance grows as the view shrinks: at magnification 0.5 it is 20 image pixels, which is
  // still 10 on the screen.
  p.snapToRectangle(border, maskSnapTolerance(magnification));
  return {p.x, p.y};
}

std::string maskFileText(const cFileData& image) {
  std::string text;
  for (const auto& polygon : image.polygons) {
    if (!polygon) continue;
    // Passes 0 in place of the image's own number, so the saved line does not tie the mask to this
    // image.
    text += cPTObject::createPolygonLine(*polygon, 0);
    text += kCRLF;
  }
  return text;
}

MaskFileContent readMaskFileLines(const std::vector<std::string>& lines) {
  MaskFileContent out;
  // Takes a copy, because the line end is stripped from it before parsing.
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] != 'r') continue;
    // The number read from the line is dropped; the result holds just the polygons.
    std::int32_t image = -1;
    if (auto polygon = cPTObject::parse_polygon_line(line, image)) out.polygons.push_back(std::move(polygon));
    else out.skippedLines.push_back(line);
  }
  return out;
}

std::string maskSaveName(const std::string& chosen) {
  const std::size_t slash = chosen.find_last_of("/\\");
  // Looks for the period behind the last slash only, so "/a.b/mask" becomes "/a.b/mask.txt" while
  // "/a.b/mask.msk" stays as chosen.
  const std::string file = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
  if (file.find('.') == std::string::npos) return chosen + ".txt";
  return chosen;
}

// ---- Selection boxes ---------------------------------------------------------------------------------

bool insideBox(const cRect& r, std::int32_t x, std::int32_t y) {
  // Both edges count, so a box at x 5 with width 10 takes 5 to 15. The sums are made in 64 bits to
  // keep large boxes from overflowing.
  return r.x <= x && x <= std::int64_t{r.x} + r.width && r.y <= y && y <= std::int64_t{r.y} + r.height;
}

}  // namespace corv::desk
