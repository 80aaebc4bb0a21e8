// A morph triangle: three control points seen in two images. Vertex 0 is (a),
// vertex 1 (b), vertex 2 (c); the first set of coordinates lies in imageName,
// the second (ax2 ...) in imageName2.
#pragma once

#include <memory>
#include <string>

namespace corv::desk {

class cControlPoint;

class cTriangle {
 public:
  float ax = 0, bx = 0, cx = 0, ay = 0, by = 0, cy = 0;
  float ax2 = 0, bx2 = 0, cx2 = 0, ay2 = 0, by2 = 0, cy2 = 0;
  std::string imageName;
  std::string imageName2;

  // Sets the first-image vertices only.
  void init(float ax_, float ay_, float bx_, float by_, float cx_, float cy_);
  // The vertices from three control points; image index 1 takes the first
  // image's positions as the first set, 2 the second image's. Any other index
  // shows a warning and changes nothing.
  void init_from_cp(const cControlPoint& cp1, const cControlPoint& cp2, const cControlPoint& cp3, int imageIndex);
  std::shared_ptr<cTriangle> clone() const { return std::make_shared<cTriangle>(*this); }
  // Reorders the vertices (sortCounterClockwise) and describes both images' sets.
  std::string toString();
  // Strictly inside the first (which 1) or second (2) set; an edge is outside.
  bool insideTriangle(int which, float x, float y) const;
  bool insideCircumcircle(float x, float y);
  void sortCounterClockwise();
  // Direction in degrees from (x1, y1) to (x2, y2), as the ordering uses it.
  float getAngle(float x1, float y1, float x2, float y2) const;
  // Exchanges the two images' coordinates and names.
  void swapImages();
  // A control point between imageName and imageName2 at vertex 0, 1 or 2
  // (whole pixels); any other index gives only the names.
  std::shared_ptr<cControlPoint> getVertexAsControlPoint(int vertex) const;
  bool overlaps(const cTriangle&) const { return false; }
  // A copy turned by the two images' EXIF orientations (inverse: back), from
  // the program's project; none when either image is missing.
  std::shared_ptr<cTriangle> applyOrientation(bool inverse) const;

 private:
  void swapVertices(int i, int j);
};

}  // namespace corv::desk
