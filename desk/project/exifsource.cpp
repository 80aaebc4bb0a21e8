/*
 * Supplies the EXIF readers through one replaceable factory shared by the whole program. The
 * default factory makes a reader that wraps a formatter of its own and passes each question on to
 * it. Replacing the factory affects readers made afterwards; those already handed out live on
 * through their shared pointers.
 */
#include "desk/project/exifsource.h"

#include "desk/metadata/cExifFormatter.h"

namespace corv::desk {

namespace {

// The desktop program's reader: the EXIF formatter of the file.
class FormatterReader : public IExifReader {
 public:
  // The file is read here, once, so a reader must be constructed before any question, and the
  // getters work on what this call left in the formatter.
  explicit FormatterReader(const std::string& fileName) { formatter_.ReadFile(fileName); }

  bool hasEntries() override { return formatter_.IFDEntries.count() > 0; }
  std::string getCameraModel() override { return formatter_.getCameraModel(); }
  std::string getShutterSpeed() override { return formatter_.getShutterSpeed(); }
  double getExposureLength() override { return formatter_.getExposureLength(); }
  double getApertureValue() override { return formatter_.getApertureValue(); }
  std::string getAperture() override { return formatter_.getAperture(); }
  std::string getISO() override { return formatter_.getISO(); }
  std::int32_t getISOValue() override { return formatter_.getISOValue(); }
  std::string getOrientation() override { return formatter_.getOrientation(); }
  double getGPSLat() override { return formatter_.getGPSLat(); }
  double getGPSLon() override { return formatter_.getGPSLon(); }
  double getGPSAlt() override { return formatter_.getGPSAlt(); }
  std::string getGPSTimeStamp() override { return formatter_.getGPSTimeStamp(); }
  std::string getGPSDateStamp() override { return formatter_.getGPSDateStamp(); }
  std::string getDate() override { return formatter_.getDate(); }
  std::string getFocalLength() override { return formatter_.getFocalLength(); }
  std::uint8_t getFocalLengthMultipler(std::int32_t imgWidth, std::int32_t imgHeight,
                                       std::string& resultString) override {
    return formatter_.getFocalLengthMultipler(imgWidth, imgHeight, resultString);
  }
  std::int32_t getBitsPerSample() override { return formatter_.getBitsPerSample(); }

 private:
  cExifFormatter formatter_;
};

ExifReaderFactory ownFactory() {
  return [](const std::string& fileName) -> std::shared_ptr<IExifReader> {
    return std::make_shared<FormatterReader>(fileName);
  };
}

// The static inside the function is set up on first use, so the factory is ready even for callers
// that run during static initialisation.
ExifReaderFactory& current() {
  static ExifReaderFactory factory = ownFactory();
  return factory;
}

}  // namespace

// The reference is to the shared factory itself: a caller who keeps it sees later replacements.
const ExifReaderFactory& exifReaderFactory() { return current(); }

// An empty function is replaced by the default, so the stored factory can be called without a
// test.
void setExifReaderFactory(ExifReaderFactory factory) { current() = factory ? std::move(factory) : ownFactory(); }

}  // namespace corv::desk
