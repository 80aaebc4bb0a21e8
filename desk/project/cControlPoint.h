// A control point: a pair of matching positions in two images, or a mark on a
// line (alignment code 1 vertical, 2 horizontal, 3 and above a group of points
// on one straight line). Positions are pixels of the unturned source images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "desk/project/cMorphLine.h"
#include "desk/services/cKeyValue.h"
#include "desk/services/conversions.h"

namespace corv::desk {

// The working mark of the model's algorithms: a number, a text, or the
// nearest-neighbour record (the id of the nearest point and the squared distance).
using NearestNeighbour = cKeyValue<std::int32_t, float>;
using cCPTag = std::variant<std::int32_t, double, std::string, NearestNeighbour>;
// The tag as text (numbers in their default text); error 13 for a record.
std::string tagText(const cCPTag& tag);

class cControlPoint {
 public:
  // Takes the next identity number and the current date and time.
  cControlPoint();

  std::string Image1;
  std::string image2;
  std::int32_t x1 = 0, y1 = 0;
  std::int32_t x2 = 0, y2 = 0;
  std::int32_t previous_x2 = -1, previous_y2 = -1;
  std::int32_t previous_x1 = -1, previous_y1 = -1;
  std::int32_t projected_x = -1, projected_y = -1;
  float optimizerDistance = -1.0f;
  std::int32_t color = 0;
  std::int16_t alignmentCode = 0;
  bool useMorphToFit = false;
  bool useWhenOptimizing = true;
  // Morph-to-fit data of the first and the second image (or none).
  std::shared_ptr<cMorphLine> morphLine1;
  std::shared_ptr<cMorphLine> morphLine2;
  cCPTag tag = std::int32_t{0};
  std::int32_t id = 0;
  bool highlighted_gui = false;
  DateTime dateAdded;

  // A copy of every field, keeping the identity number (the counter still
  // advances). The copy has morph lines of its own, so nothing that changes
  // in a copied project reaches its source.
  std::shared_ptr<cControlPoint> clone() const;
  // Both differences to that image's position below the setting "Radius";
  // false for an image number other than 1 or 2.
  bool isCloseTo(std::int32_t x, std::int32_t y, int imageNumber) const;
  void updateX2Y2(std::int32_t newX2, std::int32_t newY2);
  void restorePreviousX2Y2();
  bool hasBeenMicroPositioned() const { return previous_x2 != -1 || previous_y2 != -1; }
  std::string toString() const;
  std::string toStringBrief() const;
  void debugPrint() const;
  // Puts the ordinally lower image name first (names, positions, previous
  // positions and morph lines exchanged together).
  void lowerImageFirst();
  // x1*y1 + x2*y2, taken in 64 bits so that large images cannot overflow it.
  std::int64_t getPositionMetric() const;
  std::int32_t getProjectedMetric() const { return projected_x + projected_y; }
  // "x<x1> y<y1> X<x2> Y<y2> t<code>".
  std::string getCLinePartialSyntax() const;
  // A copy turned by the EXIF orientations of its two images (inverse: back),
  // looked up in the program's project; none when either image is missing.
  std::shared_ptr<cControlPoint> applyOrientation(bool inverse) const;
};

// The program-wide identity counter: 1, 2, ..., 2,000,001, then 0 and upwards.
std::int32_t controlPointIdCounter();
void setControlPointIdCounter(std::int32_t value);

}  // namespace corv::desk
