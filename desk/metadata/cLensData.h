// A named lens preset and the presets file "lens_settings.txt".
#pragma once

#include <cstdint>
#include <string>

#include "desk/services/keyedcollection.h"

namespace corv::desk {

class cLensData {
 public:
  std::string name = "default preset";
  std::string description = "No description";
  float v = 50;
  std::int16_t f = 0;
  float a = 0, b = 0, c = 0, d = 0, e = 0, g = 0, t = 0;
  float multiplier = 1;

  void setData(const std::string& aName, float fov, std::int16_t lensType, float a_, float b_, float c_, float d_,
               float e_, float g_, float t_, float mult);
  // The preset's line of the presets file (without line end).
  std::string getformattedData() const;
};

class cLensDatabase {
 public:
  // The presets file in the per-user data folder.
  cLensDatabase();

  std::string databaseName;

  void readFromFile();
  void saveToFile();
  void addDataForName(const std::string& aName, const cLensData& preset);
  // 1-based; nullptr out of range.
  const cLensData* getLensData(std::int32_t index) const;
  std::int32_t getLensDataCount() const { return static_cast<std::int32_t>(presets_.count()); }

 private:
  KeyedCollection<cLensData> presets_;
};

}  // namespace corv::desk
