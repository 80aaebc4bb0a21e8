/*
 * Resets a sample pair and writes it as text, either as a script line with image numbers supplied
 * by the caller or as an identity built from the stored image names. Both share one position
 * format.
 */
#include "desk/project/cPhotometricDataPoint.h"

#include "desk/services/conversions.h"

namespace corv::desk {

namespace {
std::string pos(double v) { return formatFixed(v, 4, 4); }
}  // namespace

void cPhotometricDataPoint::init() {
  Image1 = "-1";
  image2 = "-1";
  x1 = y1 = x2 = y2 = 0;
  r1 = g1 = b1 = r2 = g2 = b2 = 0;
  corrected_error = uncorrected_error = 0;
}

std::string cPhotometricDataPoint::getZLineSyntax(std::int32_t firstImage, std::int32_t secondImage) const {
  return "z n" + std::to_string(firstImage) + " N" + std::to_string(secondImage) + " x" + pos(x1) + " y" + pos(y1) +
         " X" + pos(x2) + " Y" + pos(y2) + " r" + std::to_string(r1) + " g" + std::to_string(g1) + " b" +
         std::to_string(b1) + " R" + std::to_string(r2) + " G" + std::to_string(g2) + " B" + std::to_string(b2);
}

// Colours and errors are left out, so samples with the same images and positions to four decimals
// share an ID.
std::string cPhotometricDataPoint::getID() const {
  return "n" + Image1 + " N" + image2 + " x" + pos(x1) + " y" + pos(y1) + " X" + pos(x2) + " Y" + pos(y2);
}

}  // namespace corv::desk
