// Sunrise and sunset for a date and place (the Almanac for Computers
// algorithm, official zenith), as local clock times.
#pragma once

#include <cstdint>
#include <string>

#include "desk/services/conversions.h"

namespace corv::desk {

class clsSunrise {
 public:
  clsSunrise();

  // Local times in hours from midnight, 0 <= t < 24; -1 when there is no such
  // event that day (or the computation failed).
  void getSunriseSunsetTimes(const DateTime& date, double latitude, double longitude, std::int32_t localOffset,
                             double& sunrise, double& sunset);
  // "h:mm AM" / "h:mm PM"; "--:--" for a negative time.
  std::string formatSunTime(double hours) const;

 private:
  double calculate(bool sunrise);

  std::int16_t year_ = 0, month_ = 0, day_ = 0;
  double latitude_ = 0, longitude_ = 0;  // radians
  std::int32_t offset_ = 0;
  double zenith_;
};

}  // namespace corv::desk
