// What an image record asks of the EXIF formatter of its file. The record
// creates its reader on the first EXIF question through exifReaderFactory(),
// which makes the desktop program's formatter; tests put in readers of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corv::desk {

class IExifReader {
 public:
  virtual ~IExifReader() = default;
  // True when the file gave at least one EXIF or TIFF entry.
  virtual bool hasEntries() = 0;
  virtual std::string getCameraModel() = 0;
  virtual std::string getShutterSpeed() = 0;
  virtual double getExposureLength() = 0;
  virtual double getApertureValue() = 0;
  virtual std::string getAperture() = 0;
  virtual std::string getISO() = 0;
  virtual std::int32_t getISOValue() = 0;
  virtual std::string getOrientation() = 0;
  virtual double getGPSLat() = 0;
  virtual double getGPSLon() = 0;
  virtual double getGPSAlt() = 0;
  virtual std::string getGPSTimeStamp() = 0;
  virtual std::string getGPSDateStamp() = 0;
  virtual std::string getDate() = 0;
  virtual std::string getFocalLength() = 0;
  // 0 none found, 1 from EXIF, 2 from the crop-factor table.
  virtual std::uint8_t getFocalLengthMultipler(std::int32_t imgWidth, std::int32_t imgHeight,
                                               std::string& resultString) = 0;
  virtual std::int32_t getBitsPerSample() = 0;
};

// Makes the reader of a file (reading it).
using ExifReaderFactory = std::function<std::shared_ptr<IExifReader>(const std::string& fileName)>;

// The factory in use; setExifReaderFactory({}) puts the program's own back.
const ExifReaderFactory& exifReaderFactory();
void setExifReaderFactory(ExifReaderFactory factory);

}  // namespace corv::desk
