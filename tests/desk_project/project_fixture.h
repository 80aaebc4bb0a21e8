// A desk owner with scripted fakes and an installed, empty project.
#pragma once

#include <memory>
#include <string>

#include "desk/project/cPTObject.h"
#include "desk/project/exifsource.h"
#include "desk/services/cSettings.h"
#include "tests/desk_services/desk_fixture.h"

namespace corv::desk::test {

// An EXIF reader answering from its fields.
struct FakeExif : IExifReader {
  bool entries = true;
  std::string model, shutter, aperture, iso, orientationText, date, focal, gpsTime, gpsDate;
  std::string multiplier;
  // Travels with multiplier: getFocalLengthMultipler returns this number and hands the text out
  // through its reference argument.
  std::uint8_t multiplierSource = 0;
  double exposure = 0, apertureValue = 0, lat = 0, lon = 0, alt = 0;
  std::int32_t isoValue = 0, bits = 8;
  bool throwOnModel = false;

  bool hasEntries() override { return entries; }
  std::string getCameraModel() override {
    // The throw comes before the return, so this flag wins even when a test has also set model.
    if (throwOnModel) throw VbError(vberr::TypeMismatch);
    return model;
  }
  std::string getShutterSpeed() override { return shutter; }
  double getExposureLength() override { return exposure; }
  double getApertureValue() override { return apertureValue; }
  std::string getAperture() override { return aperture; }
  std::string getISO() override { return iso; }
  std::int32_t getISOValue() override { return isoValue; }
  std::string getOrientation() override { return orientationText; }
  double getGPSLat() override { return lat; }
  double getGPSLon() override { return lon; }
  double getGPSAlt() override { return alt; }
  std::string getGPSTimeStamp() override { return gpsTime; }
  std::string getGPSDateStamp() override { return gpsDate; }
  std::string getDate() override { return date; }
  std::string getFocalLength() override { return focal; }
  // Both size arguments are ignored, so the scripted answer is the same for every image size;
  // resultString is overwritten on each call.
  std::uint8_t getFocalLengthMultipler(std::int32_t, std::int32_t, std::string& resultString) override {
    resultString = multiplier;
    return multiplierSource;
  }
  std::int32_t getBitsPerSample() override { return bits; }
};

// Adds an image of the given size with a 50-degree field of view to the project.
inline std::shared_ptr<cFileData> addTestImage(cPTObject& project, const std::string& name, std::int32_t w = 4000,
                                               std::int32_t h = 3000) {
  // The record is returned even when the project refuses it as a duplicate, so the result need not
  // be in the project. Check colImageFiles.count() where that matters.
  auto fd = std::make_shared<cFileData>();
  fd->name = name;
  fd->width = w;
  fd->height = h;
  fd->lens_FOV = 50;
  project.addFileData(fd);
  return fd;
}

// Each test gets its own project, installed before the test body runs, so calls through settings()
// reach the same object the test changes directly.
class ProjectTest : public DeskTest {
 protected:
  ProjectTest() {
    // The members declared at the end of the class are already built when this body runs, so the
    // project and the reader exist here.
    installProject(project);
    // Every record reads the same fake EXIF reader; readsOf counts the reads.
    setExifReaderFactory([this](const std::string& name) -> std::shared_ptr<IExifReader> {
      // Counts readers handed out, not getter calls; lastExifFile keeps just the latest name.
      ++exifReads;
      lastExifFile = name;
      return exif;
    });
  }
  // The factory captures this, so it has to be replaced before the members it uses are destroyed.
  ~ProjectTest() override { setExifReaderFactory({}); }

  std::shared_ptr<cFileData> addImage(const std::string& name, std::int32_t w = 4000, std::int32_t h = 3000) {
    return addTestImage(*project, name, w, h);
  }

  // Adds straight to the collection with no check of names or duplicates, so tests can build
  // points for images the project does not hold. The returned pointer is the stored point, so
  // later changes show in the project.
  std::shared_ptr<cControlPoint> addCP(const std::string& a, const std::string& b, std::int32_t x1, std::int32_t y1,
                                       std::int32_t x2, std::int32_t y2, std::int16_t code = 0) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = a;
    cp->image2 = b;
    cp->x1 = x1;
    cp->y1 = y1;
    cp->x2 = x2;
    cp->y2 = y2;
    cp->alignmentCode = code;
    project->colControlPoints.add(cp);
    return cp;
  }

  std::shared_ptr<cPTObject> project = std::make_shared<cPTObject>();
  std::shared_ptr<FakeExif> exif = std::make_shared<FakeExif>();
  int exifReads = 0;
  std::string lastExifFile;
};

}  // namespace corv::desk::test
