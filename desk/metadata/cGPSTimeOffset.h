// One entry of the offset file "gps_exif_utc_offsets.txt": a period of camera
// time, the camera clock's offset from UTC in it, and optionally the camera.
#pragma once

#include <string>

#include "desk/services/conversions.h"

namespace corv::desk {

class cGPSTimeOffset {
 public:
  DateTime startTime{}, endTime{};
  double exifOffset = 0;   // camera time minus UTC, seconds
  double localOffset = 0;  // seconds
  std::string cameraModel;

  // Parses "start,end,exifOffset,localOffset[,camera]"; invalid on failure.
  void init(const std::string& offsetString);
  bool isValid() const;
  bool contains(const DateTime& aDate, const std::string& camera) const;
  std::string toString() const;
  // ":", "/" and " " removed, the rest yyyymmddhhmmss.
  static DateTime parseDate(const std::string& text);

 private:
  bool parsed_ = false;
};

}  // namespace corv::desk
