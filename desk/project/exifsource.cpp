#include "desk/project/exifsource.h"

namespace corv::desk {

namespace {

// Until the metadata library is on this branch: a reader that finds nothing.
class NoExif : public IExifReader {
 public:
  bool hasEntries() override { return false; }
  std::string getCameraModel() override { return {}; }
  std::string getShutterSpeed() override { return {}; }
  double getExposureLength() override { return 0; }
  double getApertureValue() override { return 0; }
  std::string getAperture() override { return {}; }
  std::string getISO() override { return {}; }
  std::int32_t getISOValue() override { return 0; }
  std::string getOrientation() override { return {}; }
  double getGPSLat() override { return 0; }
  double getGPSLon() override { return 0; }
  double getGPSAlt() override { return 0; }
  std::string getGPSTimeStamp() override { return {}; }
  std::string getGPSDateStamp() override { return {}; }
  std::string getDate() override { return {}; }
  std::string getFocalLength() override { return {}; }
  std::uint8_t getFocalLengthMultipler(std::int32_t, std::int32_t, std::string& resultString) override {
    resultString.clear();
    return 0;
  }
  std::int32_t getBitsPerSample() override { return -1; }
};

ExifReaderFactory ownFactory() {
  return [](const std::string&) -> std::shared_ptr<IExifReader> { return std::make_shared<NoExif>(); };
}

ExifReaderFactory& current() {
  static ExifReaderFactory factory = ownFactory();
  return factory;
}

}  // namespace

const ExifReaderFactory& exifReaderFactory() { return current(); }

void setExifReaderFactory(ExifReaderFactory factory) { current() = factory ? std::move(factory) : ownFactory(); }

}  // namespace corv::desk
