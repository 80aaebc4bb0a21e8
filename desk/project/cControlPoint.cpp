/*
 * Implements the life of a control point: numbering it from a shared counter, copying it, nudging
 * its second position with one step of undo, and describing it for the log and for scripts. Copies
 * keep the number of their source, so an id tells points apart only within one set of copies.
 * applyOrientation() is built on clone() and also needs the open project, where it looks up both
 * images by name.
 */
#include "desk/project/cControlPoint.h"

#include <cstdlib>

#include "desk/project/cFileData.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/mathroutines.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
std::int32_t g_idCounter = 0;

std::int32_t nextId() {
  // The test comes before the step, so 2,000,000 still leads to 2,000,001 and only then does the
  // count fall back to 0. Numbers can therefore come round again in a very long session.
  g_idCounter = g_idCounter > 2000000 ? 0 : g_idCounter + 1;
  return g_idCounter;
}
}  // namespace

std::int32_t controlPointIdCounter() { return g_idCounter; }
// The value given is the last number used, not the next: after setting 41 the next new point gets
// 42.
void setControlPointIdCounter(std::int32_t value) { g_idCounter = value; }

std::string tagText(const cCPTag& tag) {
  if (const auto* i = std::get_if<std::int32_t>(&tag)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&tag)) return vbText(*d);
  if (const auto* s = std::get_if<std::string>(&tag)) return *s;
  throw VbError(vberr::TypeMismatch);
}

cControlPoint::cControlPoint() : id(nextId()), dateAdded(app().clock().now()) {}

// Returns null when anything throws on the way, after logging it, so callers must test the result.
std::shared_ptr<cControlPoint> cControlPoint::clone() const {
  try {
    auto copy = std::make_shared<cControlPoint>();  // takes a number of its own first
    *copy = *this;                                  // then the identity of this point
    // The assignment above made both points share the same morph line objects; these two lines
    // give the copy its own.
    if (morphLine1) copy->morphLine1 = morphLine1->clone();
    if (morphLine2) copy->morphLine2 = morphLine2->clone();
    return copy;
  } catch (const std::exception& e) {
    const VbError err = toVbError(e);
    debugOutput("Error in cControlPoint.clone: " + std::to_string(err.number()) + ": " + err.description());
    return nullptr;
  }
}

bool cControlPoint::isCloseTo(std::int32_t x, std::int32_t y, int imageNumber) const {
  // The subtractions are done in 64 bits so that far-apart coordinates cannot overflow. The area
  // is a square and its edge is outside: with a radius of 10, a difference of 9 is close and 10 is
  // not.
  const std::int64_t radius = settings().radius;
  if (imageNumber == 1) return std::llabs(std::int64_t{x} - x1) < radius && std::llabs(std::int64_t{y} - y1) < radius;
  if (imageNumber == 2) return std::llabs(std::int64_t{x} - x2) < radius && std::llabs(std::int64_t{y} - y2) < radius;
  return false;
}

void cControlPoint::updateX2Y2(std::int32_t newX2, std::int32_t newY2) {
  // The old position must be saved before it is overwritten. Only one step is remembered, so a
  // second update loses the position before the first.
  previous_x2 = x2;
  previous_y2 = y2;
  debugOutput("Updating from " + std::to_string(x2) + "," + std::to_string(y2) + " to " + std::to_string(newX2) + "," +
              std::to_string(newY2));
  x2 = newX2;
  y2 = newY2;
}

void cControlPoint::restorePreviousX2Y2() {
  x2 = previous_x2;
  y2 = previous_y2;
  // Back to -1, so that hasBeenMicroPositioned() is false again. Call this only while that method
  // is true, because a further restore would copy the -1 values into x2 and y2.
  previous_x2 = -1;
  previous_y2 = -1;
}

std::string cControlPoint::toStringBrief() const {
  cFileChecker fc;
  return "Control Point: (" + fc.ShortName(Image1) + "," + fc.ShortName(image2) + ") --> " + std::to_string(x1) + "," +
         std::to_string(y1) + " - " + std::to_string(x2) + "," + std::to_string(y2) + "  (align = " +
         std::to_string(alignmentCode) + ")";
}

std::string cControlPoint::toString() const {
  std::string out = toStringBrief();
  if (morphLine1) out += "    Morph line 1--> " + morphLine1->toString();
  if (morphLine2) out += "    Morph line 2--> " + morphLine2->toString();
  return out;
}

void cControlPoint::debugPrint() const {
  debugOutput(Image1 + " --- " + image2);
  debugOutput("x1,y1 = " + std::to_string(x1) + "," + std::to_string(y1) + "       x2,y2 = " + std::to_string(x2) +
              "," + std::to_string(y2) + "  t" + std::to_string(alignmentCode));
}

void cControlPoint::lowerImageFirst() {
  // The order is by character, not by number: "img10.jpg" sorts before "img2.jpg", so a point from
  // img2 to img10 is exchanged. Equal names are left alone.
  if (!(Image1 > image2)) return;
  std::swap(Image1, image2);
  std::swap(x1, x2);
  std::swap(y1, y2);
  std::swap(previous_x1, previous_x2);
  std::swap(previous_y1, previous_y2);
  std::swap(morphLine1, morphLine2);
}

// Different points can share a value: (2,3)-(4,5) and (3,2)-(5,4) both give 26. A match must still
// be confirmed by comparing the coordinates.
std::int64_t cControlPoint::getPositionMetric() const {
  // Each product fits 64 bits; their sum can pass 2^63 (all four at -2^31), so it
  // wraps: the metric is only a key that equal points share.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{x1} * y1) +
                                   static_cast<std::uint64_t>(std::int64_t{x2} * y2));
}

std::string cControlPoint::getCLinePartialSyntax() const {
  return "x" + std::to_string(x1) + " y" + std::to_string(y1) + " X" + std::to_string(x2) + " Y" + std::to_string(y2) +
         " t" + std::to_string(alignmentCode);
}

namespace {
// Turns (x, y) by the image's orientation, or back; whole pixels, halves to even.
void turn(std::int32_t& x, std::int32_t& y, const cFileData& image, bool inverse) {
  float fx = static_cast<float>(x);
  float fy = static_cast<float>(y);
  float w = static_cast<float>(image.width);
  float h = static_cast<float>(image.height);
  if (inverse) unrotatePointByOrientation(fx, fy, image.orientation, w, h);
  else rotatePointByOrientation(fx, fy, image.orientation, w, h);
  x = vbCLng(fx);
  y = vbCLng(fy);
}
}  // namespace

std::shared_ptr<cControlPoint> cControlPoint::applyOrientation(bool inverse) const {
  const std::shared_ptr<cPTObject>& project = app().project;
  if (!project) return nullptr;
  // find() yields a pointer to the collection's entry, itself a pointer to the image data, hence
  // the double dereference below. Both images are checked before copying, so no half-turned point
  // is ever returned.
  const auto* f1 = project->colImageFiles.find(Image1);
  const auto* f2 = project->colImageFiles.find(image2);
  if (!f1 || !f2) return nullptr;
  auto copy = clone();
  if (!copy) return nullptr;
  const cFileData& img1 = **f1;
  const cFileData& img2 = **f2;
  // Orientation 1 is upright and 0 is the value cFileData::init() sets, so neither needs turning.
  if (img1.orientation > 1) {
    turn(copy->x1, copy->y1, img1, inverse);
    // The value -1 marks "no previous position"; turning it would produce coordinates that look
    // like a real earlier position.
    if (copy->previous_x1 >= 0 && copy->previous_y1 >= 0) turn(copy->previous_x1, copy->previous_y1, img1, inverse);
  }
  if (img2.orientation > 1) {
    turn(copy->x2, copy->y2, img2, inverse);
    if (copy->previous_x2 >= 0 && copy->previous_y2 >= 0) turn(copy->previous_x2, copy->previous_y2, img2, inverse);
  }
  return copy;
}

}  // namespace corv::desk
