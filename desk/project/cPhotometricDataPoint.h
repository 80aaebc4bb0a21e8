// A pair of pixel samples in two images for the photometric optimizer: the two
// positions, the colour at each, and the engine's errors after and before the
// photometric correction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corv::desk {

class cPhotometricDataPoint {
 public:
  cPhotometricDataPoint() { init(); }

  std::string Image1, image2;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::int16_t r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
  double corrected_error = 0, uncorrected_error = 0;

  // Names "-1", everything else 0.
  void init();
  // "z n<first> N<second> x.. y.. X.. Y.. r.. g.. b.. R.. G.. B.." (positions
  // with four decimals and "."; the errors are not written).
  std::string getZLineSyntax(std::int32_t firstImage, std::int32_t secondImage) const;
  std::string toString() const { return getZLineSyntax(-1, -1); }
  // "n<Image1> N<image2> x.. y.. X.. Y..": the point's identity in the project.
  std::string getID() const;
  std::shared_ptr<cPhotometricDataPoint> clone() const { return std::make_shared<cPhotometricDataPoint>(*this); }
};

}  // namespace corv::desk
