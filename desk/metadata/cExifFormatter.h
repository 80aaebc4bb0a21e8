// An image's metadata as the rest of corvdesk asks for it: camera, date,
// exposure, aperture, ISO, focal length, orientation, GPS, size, the canvas
// offset of a layer and the crop factor. Reads the file once (and, when the
// file alone gives no crop factor, a RAW file of the same name beside it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/metadata/cExifRead.h"
#include "desk/metadata/metadatasettings.h"

namespace corv::desk {

class cExifFormatter {
 public:
  cExifFormatter();

  bool ReadFile(const std::string& aFileName);
  // The entry's formatted value, or empty. IFDIdentifier -1: any directory.
  std::string getFormattedValueForTag(std::int32_t aTag, std::int32_t IFDIdentifier);

  IFDEntryCollection IFDEntries;
  bool evaluateRationalValues = false;

  std::string getCameraModel();
  std::string getShutterSpeed();
  double getExposureLength();
  double getApertureValue();
  std::string getAperture();
  std::string getISO();
  std::int32_t getISOValue();
  std::string getOrientation();
  double getGPSLat();
  double getGPSLon();
  double getGPSAlt();
  std::string getGPSTimeStamp();
  std::string getGPSDateStamp();
  std::string getDate();
  bool getOffsets(std::int32_t& xOffset, std::int32_t& yOffset);
  std::int32_t getWidth();
  std::int32_t getHeight();
  std::string getFocalLength();
  std::string lookupMultiplier();
  // 0 none found, 1 from EXIF, 2 from the table; resultString the multiplier text.
  std::uint8_t getFocalLengthMultipler(std::int32_t imgWidth, std::int32_t imgHeight, std::string& resultString);
  std::int32_t getBitsPerSample();

  // Where the settings and the crop-factor table come from (the settings
  // object and the program folder unless a test says otherwise).
  ExifReadSettings settings;
  std::string multiplierTableFile;

 private:
  const cIFDEntry* findEntry(std::int32_t aTag, std::int32_t IFDIdentifier) const;
  bool containsUsefulEXIFTags();
  std::vector<std::vector<std::string>> readMultiplierTable() const;
  std::string getLikelyRawFileLocation(const std::string& fileName) const;
  std::string textValue(std::int32_t aTag, std::int32_t IFDIdentifier = -1);
  std::int32_t wholeNumberTag(std::int32_t aTag, const char* getter);
  // present: the photograph holds a readable value of the tag.
  std::optional<double> gpsCoordinate(std::int32_t valueTag, std::int32_t refTag, const char* negative,
                                      const char* what, double limit, bool& present);
  // Latitude (0) or longitude (1); 0 for both when either is refused or when
  // the photograph holds only one of them.
  double gpsPositionPart(int part);
  std::string gpsValuesAsWritten(std::int32_t tag, std::int64_t count) const;
  std::string gpsValuesDividingByZero(std::int32_t tag, std::int64_t count) const;
  std::string gpsReference(std::int32_t tag);
  void sayGpsValueIgnored(bool& said, const std::string& text);

  std::string fileName_;
  bool gpsPositionSaid_ = false;
  bool gpsAltitudeSaid_ = false;
};

}  // namespace corv::desk
