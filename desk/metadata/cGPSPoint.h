// One recorded GPS position.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "desk/services/conversions.h"

namespace corv::desk {

class cGPSPoint {
 public:
  double longitude = 0;    // degrees, east positive
  double latitude = 0;     // degrees, north positive
  std::uint8_t code = 0;
  float altitude = 0;      // as written in the file
  DateTime date_time{};    // UTC; 1899-12-30 00:00:00 (date 0) when none
  std::string datum = "WGS 84";

  cGPSPoint clone() const { return *this; }
};

// A position on the earth: latitude within -90..90, longitude within -180..180
// degrees. Files and projects can hold anything; readers refuse the rest.
inline bool isLatitude(double degrees) { return std::isfinite(degrees) && std::fabs(degrees) <= 90; }
inline bool isLongitude(double degrees) { return std::isfinite(degrees) && std::fabs(degrees) <= 180; }

}  // namespace corv::desk
