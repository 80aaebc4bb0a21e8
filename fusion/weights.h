// The gamma table, the exposure weight curve and the weight maps of a level.
#pragma once

#include <cstdint>
#include <vector>

#include "fusion/fusion.h"
#include "fusion/pyramid.h"

namespace corv::fusion {

struct Tables {
  std::vector<std::uint16_t> gamma;   // 65,536 entries indexed by a 14-bit value
  std::vector<std::uint16_t> weight;  // exposure weight curve, 0..65535
};

void buildTables(const Settings& s, Tables& t);
void printCurve(const Tables& t);

// Weight maps: one 16-bit value per pixel of a level image (of its Laplacian
// for contrast), computed a row (or any run of pixels) at a time as the map's
// file is written.
void exposureWeightRow(const Settings& s, const Tables& t, const std::int16_t* pixels, std::size_t count,
                       std::uint16_t* out);
void contrastWeightRow(const Settings& s, const std::int16_t* laplacian, std::size_t count, std::uint16_t* out);
// scratch: a row of working pixels in YCrCb processing.
void saturationWeightRow(const Settings& s, const std::int16_t* pixels, int width, std::uint16_t* out,
                         std::vector<std::int16_t>& scratch);

// Percent weights of an iteration, as the combination uses them.
struct WeightFactors {
  int exposure, contrast, saturation;  // trunc(100 w)
};
inline WeightFactors weightFactors(float e, float c, float sat) {
  return {static_cast<int>(100.0f * e), static_cast<int>(100.0f * c), static_cast<int>(100.0f * sat)};
}

}  // namespace corv::fusion
