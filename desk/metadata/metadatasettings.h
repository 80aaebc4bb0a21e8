// The settings the metadata readers use, taken from the settings object at the
// moment of the call (tests pass their own).
#pragma once

#include <cstdint>
#include <string>

namespace corv::desk {

struct ExifReadSettings {
  bool extractEXIFFromRaw = true;
};

struct GpsSettings {
  bool gps_search_app_dir = false;
  bool gps_search_project_dir = false;
  bool gps_search_image_dir = true;
  bool gps_search_custom_dir = true;
  std::string gps_custom_directory = "c:\\gpsdata";
  std::string gps_file_extension = "gpx";
  std::int32_t gps_exif_utc_time_offset = 14400;
  std::int16_t gps_trackpoint_interpolation_method = 0;
  std::int32_t gps_time_ignore_threshold = 60;
  bool gps_fast_parse = true;
};

struct ConversionSettings {
  std::string temporaryDirectory;
  std::string programFolder;        // where corvconv lives
};

ExifReadSettings currentExifReadSettings();
GpsSettings currentGpsSettings();
ConversionSettings currentConversionSettings();

// Number text in the program's own format ("." decimal point), the whole text a
// number apart from surrounding blanks; error 13 (type mismatch) otherwise.
double textToNumber(const std::string& text);

}  // namespace corv::desk
