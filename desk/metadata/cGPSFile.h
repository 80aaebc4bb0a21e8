// One GPS track file (GPX): its track points and waypoints, read whole or, for
// a quick look, only its first and last track point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/metadata/cGPSPoint.h"

namespace corv::desk {

struct ClosestGPSPoints {
  std::optional<cGPSPoint> before;
  std::optional<cGPSPoint> after;
};

class cGPSFile {
 public:
  std::string filename;
  std::int32_t filetype = 0;  // 0 GPX

  void parseFile(bool partialParse);
  std::int32_t getTrackPointCount() const { return trackPoints_ ? static_cast<std::int32_t>(trackPoints_->size()) : 0; }
  // first point time < aDate < last point time.
  bool spansDate(const DateTime& aDate) const;
  ClosestGPSPoints getGPSPointsClosestToDate(const DateTime& aDate, bool clearPointsWhenFinished);
  void clearTrackPoints() { trackPoints_.reset(); }

  const std::vector<cGPSPoint>* trackPoints() const { return trackPoints_ ? &*trackPoints_ : nullptr; }
  const std::string& lastError() const { return lastError_; }
  // Parses GPX text into the track points (public for the tests); a text that
  // cannot be read to its end gives none.
  void parseGPXContent(const std::string& content);

 private:
  void parseGPXFile(bool partialParse);

  std::optional<std::vector<cGPSPoint>> trackPoints_;
  DateTime firstTime_{}, lastTime_{};
  bool haveTimes_ = false;
  bool partial_ = false;  // a quick look says nothing of the points it skips
  std::string lastError_;
};

}  // namespace corv::desk
