/*
 * Builds, compares, hit-tests and turns polygons. Copies get point objects of their own, and
 * turning works on such a copy, so the source polygon keeps its nodes. The hit test treats the
 * node list as closed, joining the last node to the first.
 */
#include "desk/project/cPolygon.h"

#include "desk/project/cFileData.h"
#include "desk/services/conversions.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {

void cPolygon::addPoint(std::shared_ptr<cPoint> point) { points.add(std::move(point)); }

void cPolygon::addCoord(std::int32_t x, std::int32_t y) {
  auto p = std::make_shared<cPoint>();
  p->init(x, y);
  points.add(std::move(p));
}

std::shared_ptr<cPolygon> cPolygon::clone() const {
  auto copy = std::make_shared<cPolygon>();
  copy->inverse = inverse;
  for (const auto& p : points) copy->addCoord(p->x, p->y);
  return copy;
}

std::string cPolygon::toString() const {
  std::string out = "Polygon:  ";
  for (const auto& p : points) out += p->toString() + "  ";
  return out;
}

bool cPolygon::containsPoint(std::int32_t x, std::int32_t y) const {
  const std::size_t n = points.count();
  if (n < 3) return false;
  // The products are taken in 64 bits: a mask on a large image cannot overflow.
  bool inside = false;
  const cPoint* prev = points.item(n).get();
  for (const auto& cur : points) {
    // The strict comparison puts a node exactly at x on the right, so a crossing through a shared
    // node counts once and vertical edges never count.
    const bool curLeft = cur->x < x;
    const bool prevLeft = prev->x < x;
    if (curLeft != prevLeft) {
      const cPoint* l = cur->x < prev->x ? cur.get() : prev;
      const cPoint* r = cur->x < prev->x ? prev : cur.get();
      // Compares y with the edge's height at x without dividing. In a square from (0,0) to
      // (10,10), point (5,5) gives 50 < 0 for the edge at y 0 and -50 < 0 for the one at y 10: one
      // crossing, so inside.
      const std::int64_t lhs = (static_cast<std::int64_t>(y) - l->y) * (static_cast<std::int64_t>(r->x) - l->x);
      const std::int64_t rhs = (static_cast<std::int64_t>(r->y) - l->y) * (static_cast<std::int64_t>(x) - l->x);
      if (lhs < rhs) inside = !inside;
    }
    prev = cur.get();
  }
  return inverse ? !inside : inside;
}

bool cPolygon::hasNode(const cPoint& point) const {
  for (const auto& p : points)
    if (p->x == point.x && p->y == point.y) return true;
  return false;
}

bool cPolygon::equals(const cPolygon& polygon) const {
  if (polygon.count() != count()) return false;
  for (const auto& p : polygon.points)
    if (!hasNode(*p)) return false;
  return true;
}

std::shared_ptr<cPolygon> cPolygon::applyOrientation(const cFileData& image, bool inverse) const {
  auto copy = clone();
  if (image.orientation <= 1) return copy;
  for (auto& p : copy->points) {
    float x = static_cast<float>(p->x);
    float y = static_cast<float>(p->y);
    float w = static_cast<float>(image.width);
    float h = static_cast<float>(image.height);
    // This is the parameter, the direction of the turn; it hides the member of the same name,
    // which clone has already copied.
    if (inverse) unrotatePointByOrientation(x, y, image.orientation, w, h);
    else rotatePointByOrientation(x, y, image.orientation, w, h);
    p->x = vbCLng(x);
    p->y = vbCLng(y);
  }
  return copy;
}

}  // namespace corv::desk
