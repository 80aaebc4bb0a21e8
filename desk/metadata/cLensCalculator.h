// Between a lens's 35 mm-equivalent focal length and an image's horizontal
// field of view, for rectilinear lenses, equidistant and equisolid fisheyes.
#pragma once

#include <cstdint>

namespace corv::desk {

class cLensCalculator {
 public:
  std::int32_t lensType = 0;

  // Millimetres (35 mm equivalent); 0 on failure.
  float focalLength(float fieldOfViewDegrees, std::int32_t width, std::int32_t height) const;
  // Degrees; 0 on failure.
  float fieldOfView(float focalLengthMm, std::int32_t width, std::int32_t height) const;
};

}  // namespace corv::desk
