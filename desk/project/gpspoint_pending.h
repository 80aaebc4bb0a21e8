// Stand-in for desk/metadata/cGPSPoint.h until the metadata library is on this branch.
#pragma once

#include <cstdint>
#include <string>

#include "desk/services/conversions.h"

namespace corv::desk {

class cGPSPoint {
 public:
  double longitude = 0;
  double latitude = 0;
  std::uint8_t code = 0;
  float altitude = 0;
  DateTime date_time{};
  std::string datum = "WGS 84";

  cGPSPoint clone() const { return *this; }
};

}  // namespace corv::desk
