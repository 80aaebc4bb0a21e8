#include "desk/metadata/metadatasettings.h"

#include <cctype>

#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

ExifReadSettings currentExifReadSettings() {
  ExifReadSettings s;
  s.extractEXIFFromRaw = settings().extractEXIFFromRaw != 0;
  return s;
}

GpsSettings currentGpsSettings() {
  const cSettings& c = settings();
  GpsSettings s;
  s.gps_search_app_dir = c.gps_search_app_dir;
  s.gps_search_project_dir = c.gps_search_project_dir;
  s.gps_search_image_dir = c.gps_search_image_dir;
  s.gps_search_custom_dir = c.gps_search_custom_dir;
  s.gps_custom_directory = c.gps_custom_directory;
  s.gps_file_extension = c.gps_file_extension;
  s.gps_exif_utc_time_offset = c.gps_exif_utc_time_offset;
  s.gps_trackpoint_interpolation_method = c.gps_trackpoint_interpolation_method;
  s.gps_time_ignore_threshold = c.gps_time_ignore_threshold;
  s.gps_fast_parse = c.gps_fast_parse;
  return s;
}

ConversionSettings currentConversionSettings() {
  ConversionSettings s;
  // The converted picture has a fixed name: it goes into this corvdesk's
  // private folder. When that cannot be made, the converter is pointed at the
  // configured folder and reports its own failure to write there.
  try {
    s.temporaryDirectory = app().privateTemporaryFolder();
  } catch (const VbError&) {
    s.temporaryDirectory = settings().temporaryDirectory;
  }
  s.programFolder = programFolder();
  return s;
}

double textToNumber(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  const std::string t = text.substr(b, e - b);
  if (t.empty()) throw VbError(vberr::TypeMismatch);
  // Only sign, digits, one point and an exponent may appear.
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false, point = false;
  while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || (t[i] == '.' && !point))) {
    if (t[i] == '.') point = true;
    else digits = true;
    ++i;
  }
  if (digits && i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
    if (j > start) i = j;
  }
  if (!digits || i != t.size()) throw VbError(vberr::TypeMismatch);
  return vbVal(t);
}

}  // namespace corv::desk
