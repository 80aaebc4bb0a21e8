/*
 * Turns one comma-separated line into a period of camera time with its clock offsets, and tells
 * whether a given time and camera belong to it. init catches and logs its own parsing errors, so a
 * caller learns of a failure only from isValid and has to ask it before using contains or the
 * offsets.
 */
#include "desk/metadata/cGPSTimeOffset.h"

#include "desk/metadata/metadatasettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

// Separators are dropped first, so "2023:05:01 12:30:00" and "2023/05/01 12:30:00" both become
// "20230501123000". Whatever follows the 14th digit is ignored.
DateTime cGPSTimeOffset::parseDate(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != ':' && c != '/' && c != ' ') s += c;
  if (s.size() < 14) throw VbError(vberr::TypeMismatch);
  // Checking the digits first keeps std::stoi from meeting signs or letters, so bad text ends in
  // TypeMismatch.
  for (std::size_t i = 0; i < 14; ++i)
    if (s[i] < '0' || s[i] > '9') throw VbError(vberr::TypeMismatch);
  const auto n = [&](std::size_t at, std::size_t len) { return std::stoi(s.substr(at, len)); };
  DateTime d{n(0, 4), n(4, 2), n(6, 2), n(8, 2), n(10, 2), n(12, 2)};
  if (!d.isValid()) throw VbError(vberr::TypeMismatch);
  return d;
}

void cGPSTimeOffset::init(const std::string& offsetString) {
  parsed_ = false;
  try {
    const std::vector<std::string> f = splitToCollection(offsetString, ",", true);
    if (f.size() < 4) throw VbError(vberr::SubscriptOutOfRange);
    startTime = parseDate(f[0]);
    endTime = parseDate(f[1]);
    exifOffset = textToNumber(f[2]);
    localOffset = textToNumber(f[3]);
    cameraModel.clear();
    if (f.size() >= 5) {
      std::size_t b = 0, e = f[4].size();
      while (b < e && f[4][b] == ' ') ++b;
      while (e > b && f[4][e - 1] == ' ') --e;
      cameraModel = f[4].substr(b, e - b);
    }
    // Set last: a failure halfway leaves some fields already overwritten, and parsed_ still false
    // marks them as unusable.
    parsed_ = true;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    debugOutput("Cannot parse string: " + offsetString + ". " + v.description() + ", Error " + std::to_string(v.number()));
  }
}

bool cGPSTimeOffset::isValid() const {
  return parsed_ && startTime > DateTime{1900, 1, 1, 0, 0, 0} && endTime < DateTime{2300, 1, 1, 0, 0, 0} &&
         exifOffset > -86400 && exifOffset < 2073600;
}

// Both ends of the period count as inside. An empty camera argument matches whatever the entry
// names; otherwise the names must be equal, case included.
bool cGPSTimeOffset::contains(const DateTime& aDate, const std::string& camera) const {
  return startTime <= aDate && aDate <= endTime && (camera.empty() || camera == cameraModel);
}

std::string cGPSTimeOffset::toString() const {
  std::string s = localeDateTimeText(startTime) + "-" + localeDateTimeText(endTime) + ". Exif Offset=" +
                  vbText(exifOffset) + ", Local Offset=" + vbText(localOffset);
  if (!cameraModel.empty()) s += ". Camera=" + cameraModel;
  return s;
}

}  // namespace corv::desk
