// A mask polygon of one image: whole-pixel nodes in the unturned image, and
// whether it marks what to exclude (inverse false) or what to keep (true).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desk/project/cPoint.h"
#include "desk/services/keyedcollection.h"

namespace corv::desk {

class cFileData;

class cPolygon {
 public:
  using PointCollection = KeyedCollection<std::shared_ptr<cPoint>>;

  // The nodes, in drawing order.
  PointCollection points;
  bool inverse = false;

  std::int32_t count() const { return static_cast<std::int32_t>(points.count()); }
  // Stores the given point object itself.
  void addPoint(std::shared_ptr<cPoint> point);
  void addCoord(std::int32_t x, std::int32_t y);
  // A new polygon with new points.
  std::shared_ptr<cPolygon> clone() const;
  // "Polygon:  " followed by each node's text and two blanks.
  std::string toString() const;
  // Crossing test; fewer than 3 nodes contain nothing. Negated when inverse.
  bool containsPoint(std::int32_t x, std::int32_t y) const;
  // A node with the same x and y.
  bool hasNode(const cPoint& point) const;
  // Same node count and every node of the other is one of ours (any order).
  bool equals(const cPolygon& polygon) const;
  // A copy turned by the image's EXIF orientation (inverse: back), nodes on
  // whole pixels; orientation 1 or lower gives an unchanged copy.
  std::shared_ptr<cPolygon> applyOrientation(const cFileData& image, bool inverse) const;
};

}  // namespace corv::desk
