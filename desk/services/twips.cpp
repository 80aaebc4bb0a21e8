/*
 * Converts twips to whole pixels, limiting the result to 32 bits.
 */
#include "desk/services/twips.h"

#include <cstdint>

#include "desk/services/conversions.h"

namespace corv::desk {

std::int32_t twipsToPixels(double twips) {
  const double pixels = twips / kTwipsPerPixel;
  // The negated test catches NaN too.
  if (!(pixels > -2147483648.0)) return INT32_MIN;
  if (!(pixels < 2147483647.0)) return INT32_MAX;
  return vbCLng(pixels);
}

}  // namespace corv::desk
