// The image record: defaults, copies, links, masks, EXIF answers and its file.
#include <gtest/gtest.h>

#include <filesystem>

#include "project_fixture.h"

using namespace corv::desk;
using corv::desk::test::ProjectTest;
namespace fs = std::filesystem;

namespace {

// Lists the four corners in order around the square, without repeating the first. square(5, 5, 10)
// spans 5 to 15 on both axes. Each call returns a new object, so equal squares differ only in
// address.
std::shared_ptr<cPolygon> square(int x0, int y0, int size) {
  auto p = std::make_shared<cPolygon>();
  p->addCoord(x0, y0);
  p->addCoord(x0 + size, y0);
  p->addCoord(x0 + size, y0 + size);
  p->addCoord(x0, y0 + size);
  return p;
}

TEST_F(ProjectTest, NewRecordTextAndOrientation) {
  cFileData fd;
  // rfind() from position 0 can match only at the start, which makes this a prefix test; "--" is
  // the name of a record not yet set.
  EXPECT_EQ(fd.toString().rfind("--(0x0, o=0)  (YPR)=(0,0,0) (Camera YPR)=0,0,0", 0), 0u) << fd.toString();
  EXPECT_NE(fd.toString().find(" v:0 a:0 b:0 c:0 d:0 e:0 g:0 t:0 Exposure=0"), std::string::npos);
  // These are EXIF orientation codes with the turn expected for each. Code 5 stands for a mirrored
  // image and gives no turn.
  const std::pair<int, int> table[] = {{1, 0}, {3, 180}, {6, 90}, {8, -90}, {5, 0}};
  for (const auto& [code, degrees] : table) {
    fd.orientation = code;
    EXPECT_EQ(fd.orientationDegrees(), degrees) << code;
    EXPECT_EQ(fd.getDefaultRoll(), static_cast<float>(degrees));
  }
}

TEST_F(ProjectTest, InitKeepsPhotometricLinksAndFlags) {
  cFileData fd;
  fd.name = "x";
  fd.link_a = "y";
  fd.link_photometric_exposure = "y";
  fd.optimize_photometric_vignette_ctr = true;
  // init() is expected to turn this flag on again, so its starting state is true, not false.
  fd.optimize_FOV = false;
  fd.stackID = 4;
  fd.addPolygon(square(0, 0, 5));
  fd.init();
  EXPECT_EQ(fd.name, "--");
  EXPECT_EQ(fd.link_a, "");
  EXPECT_TRUE(fd.optimize_FOV);
  EXPECT_EQ(fd.stackID, 0);
  EXPECT_EQ(fd.polygons.count(), 0u);
  // Photometric links and flags outlive init(), so code that reuses a record has to reset them
  // itself.
  EXPECT_EQ(fd.link_photometric_exposure, "y");
  EXPECT_TRUE(fd.optimize_photometric_vignette_ctr);
}

TEST_F(ProjectTest, CopyOwnsItsMasksCameraAndPhotometricValues) {
  cFileData fd;
  fd.name = "a.jpg";
  fd.optimize_FOV = false;
  fd.camera.a = 3;
  fd.photometric.x = 1;
  fd.addPolygon(square(0, 0, 10));
  fd.smallVersion = std::make_shared<cFileData>();
  auto copy = fd.clone();
  // False is not the value a new record has, so a copy that missed the flag would show true.
  EXPECT_FALSE(copy->optimize_FOV);
  EXPECT_EQ(copy->camera.a, 3);
  EXPECT_EQ(copy->smallVersion, nullptr);
  ASSERT_EQ(copy->polygons.count(), 1u);
  // Compares pointers, not contents: the copy needs a polygon object of its own.
  EXPECT_NE(copy->polygons.item(1), fd.polygons.item(1));
  // Masks added, changed or removed on the copy leave the source alone.
  copy->addPolygon(square(50, 50, 10));
  // The new mask went to the end of the list, so item 1 is still the counterpart of the source's
  // mask.
  copy->polygons.item(1)->inverse = true;
  copy->polygons.item(1)->points.item(1)->x = 7;
  copy->camera.a = 9;
  copy->photometric.x = 2;
  EXPECT_EQ(fd.polygons.count(), 1u);
  EXPECT_FALSE(fd.polygons.item(1)->inverse);
  EXPECT_EQ(fd.polygons.item(1)->points.item(1)->x, 0);
  EXPECT_EQ(fd.camera.a, 3);
  EXPECT_EQ(fd.photometric.x, 1);
  copy->removePolygons();
  EXPECT_EQ(fd.polygons.count(), 1u);
}

TEST_F(ProjectTest, MaskEditing) {
  // Logging has to be on before the duplicate is added, because the refusal shows up only as a log
  // line and an unchanged count.
  logToFile();
  cFileData fd;
  fd.addPolygon(square(0, 0, 10));
  // This is a different object with the same corners, so the comparison goes by content.
  fd.addPolygon(square(0, 0, 10));  // equal: refused
  EXPECT_EQ(fd.polygons.count(), 1u);
  EXPECT_NE(logText().find("Already contains polygon"), std::string::npos);
  // The squares now span 0 to 10, 5 to 15 and 100 to 110. The point (7,7) is in the first two and
  // (50,50) is in none.
  fd.addPolygon(square(5, 5, 10));
  fd.addPolygon(square(100, 100, 10));
  EXPECT_TRUE(fd.insidePolygon(7, 7));
  EXPECT_FALSE(fd.insidePolygon(50, 50));
  fd.invertPolygonsContainingPoint(7, 7);  // both overlapping ones
  EXPECT_TRUE(fd.polygons.item(1)->inverse);
  EXPECT_TRUE(fd.polygons.item(2)->inverse);
  EXPECT_FALSE(fd.polygons.item(3)->inverse);
  fd.invertPolygonsContainingPoint(50, 50);  // outside both, so inside both inverted ones
  EXPECT_FALSE(fd.polygons.item(1)->inverse || fd.polygons.item(2)->inverse || fd.polygons.item(3)->inverse);
  // Works because the first two masks are back to normal. While inverted they did not contain
  // (7,7) and would have stayed.
  fd.deletePolygonsContainingPoint(7, 7);  // both overlapping ones go
  ASSERT_EQ(fd.polygons.count(), 1u);
  EXPECT_TRUE(fd.containsPolygon(*square(100, 100, 10)));
}

TEST_F(ProjectTest, LinksFlagsAndPositions) {
  cFileData src;
  src.name = "/p/src.jpg";
  src.yaw = 10, src.pitch = 20, src.roll = 30;
  src.camera.f = 4;
  src.camera.H = 5;
  src.lens_c = 0.5f;
  src.lens_FOV = 33;
  cFileData fd;
  // A value set beforehand shows that linkParamsTo() leaves this link alone; an empty one could
  // not.
  fd.link_photometric_vignette = "keep";
  fd.linkParamsTo(src);
  for (auto field : cFileData::linkFields()) {
    const std::string& v = fd.*field;
    // Walking the whole list catches a link that was forgotten. The four photometric links are the
    // exceptions: none of them takes the source's name.
    if (field == &cFileData::link_photometric_vignette) EXPECT_EQ(v, "keep");
    else if (field == &cFileData::link_photometric_exposure || field == &cFileData::link_photometric_whitebalance ||
             field == &cFileData::link_photometric_response_curve)
      EXPECT_EQ(v, "");
    else EXPECT_EQ(v, "/p/src.jpg");
  }
  // A null source is accepted and yaw is 0 afterwards.
  fd.setPositionParamsEqualTo(nullptr);
  EXPECT_EQ(fd.yaw, 0);
  // More than the position is taken over: camera and lens values come along with yaw, pitch and
  // roll.
  fd.setPositionParamsEqualTo(&src);
  EXPECT_EQ(fd.roll, 30);
  EXPECT_EQ(fd.camera.f, 4);
  EXPECT_EQ(fd.camera.H, 5);
  EXPECT_EQ(fd.lens_c, 0.5f);
  EXPECT_EQ(fd.lens_FOV, 33);

  // These two flags alone do not count as optimizing the camera, although optimizeAll(false)
  // clears at least the second of them.
  fd.optimize_camera_G = fd.optimize_camera_H = true;
  EXPECT_FALSE(fd.optimizesCameraParams());
  fd.optimize_photometric_exposure = true;
  fd.optimizeAll(false);
  EXPECT_FALSE(fd.optimizeYaw || fd.optimize_t || fd.optimize_FOV || fd.optimize_camera_H);
  EXPECT_TRUE(fd.optimize_photometric_exposure);
  fd.optimizeAll(true);
  EXPECT_TRUE(fd.optimizesCameraParams());
}

TEST_F(ProjectTest, ExifAnswersComeFromOneReaderMadeOnTheFirstQuestion) {
  cFileData fd;
  fd.name = "/pics/a.jpg";
  exif->gpsTime = "1:02:03";  // 7 characters
  exif->gpsDate = "2011:06:07";
  // A time that is not eight characters long gives an empty DateTime, even though the date is
  // usable.
  EXPECT_EQ(fd.getEXIFGpsDateTime(), DateTime{});
  exif->gpsTime = "01:02:03";
  EXPECT_EQ(fd.getEXIFGpsDateTime(), (DateTime{2011, 6, 7, 1, 2, 3}));
  exif->gpsDate = "";
  exif->date = "2012:01:02 10:00:00";  // the EXIF date stands in
  // Only the day comes from the EXIF date. The time of day is still the GPS one, 01:02:03 and not
  // 10:00:00.
  EXPECT_EQ(fd.getEXIFGpsDateTime(), (DateTime{2012, 1, 2, 1, 2, 3}));
  exif->date = "2012:01";
  EXPECT_EQ(fd.getEXIFGpsDateTime(), DateTime{});
  exif->apertureValue = 5.5;
  // Rounding 5.5 to 6 fits both common rules for halves; the 4.5 below tells them apart.
  EXPECT_EQ(fd.getExifApertureValue(), 6);
  exif->apertureValue = 4.5;
  EXPECT_EQ(fd.getExifApertureValue(), 4);  // halves to even
  // The reader is already bound to the first name, so renaming a record does not make it read the
  // new file.
  fd.name = "/pics/renamed.jpg";
  EXPECT_EQ(fd.getBitsPerSample(), 8);
  EXPECT_EQ(exifReads, 1);
  EXPECT_EQ(lastExifFile, "/pics/a.jpg");  // the first file keeps answering
  // A copy reads again.
  auto copy = fd.clone();
  // The answer is not used; the question only makes the copy create its own reader.
  copy->getExifCameraModel();
  EXPECT_EQ(exifReads, 2);
}

TEST_F(ProjectTest, MultiplierOverrideWins) {
  cFileData fd;
  exif->multiplier = "1.5";
  exif->multiplierSource = 1;
  EXPECT_EQ(fd.getExifMultiplier(), "1.5");
  settings().overRideEXIFFocalLengthMultiplier = 1;
  settings().focalLengthMultiplier = 1.6f;
  // The same record answers differently once the setting changes, so the override is looked up at
  // each question. The float 1.6f is expected as "1.6", without extra digits.
  EXPECT_EQ(fd.getExifMultiplier(), "1.6");
}

TEST_F(ProjectTest, ExifSummaryLine) {
  logToFile();
  cFileData fd;
  fd.name = (temp / "a.jpg").string();
  EXPECT_EQ(fd.getExifSummary(), "Missing file");
  corv::test::writeFile(temp / "a.jpg", "x");
  exif->entries = false;
  EXPECT_EQ(fd.getExifSummary(), "No EXIF data found");
  exif->entries = true;
  exif->model = "Cam 5";
  exif->date = "2010:05:12 14:30:05";
  exif->shutter = "1/250";
  exif->aperture = "8";
  exif->iso = "100";
  exif->focal = "18";
  exif->multiplier = "1.5";
  exif->multiplierSource = 2;
  exif->lat = 48.123;
  exif->lon = -11.005;
  // Coordinates get two decimals, so 48.123 becomes 48.12. The letter after the multiplier depends
  // on its source: 2 gives L, 1 gives E and 0 gives a question mark.
  EXPECT_EQ(fd.getExifSummary(),
            "Cam 5  |  2010:05:12 14:30:05  |  1/250  |  f8  |  100  |  48.12,-11.01  |  18mm (1.5x L)");
  exif->aperture = "";
  exif->focal = "";
  exif->multiplier = "";
  exif->multiplierSource = 0;
  // The latitude is still 48.123, so one coordinate of 0 is enough to turn the position into "NA".
  exif->lon = 0;
  // An empty value keeps its place between the separators but loses its "f" or "mm".
  EXPECT_EQ(fd.getExifSummary(), "Cam 5  |  2010:05:12 14:30:05  |  1/250  |    |  100  |  NA  |   (?x)");
  exif->multiplier = "1.6";
  exif->multiplierSource = 1;
  EXPECT_NE(fd.getExifSummary().find("(1.6x E)"), std::string::npos);
  // An exception from the reader does not leave getExifSummary(); it becomes a fixed text and a
  // log line.
  exif->throwOnModel = true;
  EXPECT_EQ(fd.getExifSummary(), "Error reading EXIF data");
  EXPECT_NE(logText().find("getExifSummary error 13"), std::string::npos);
}

TEST_F(ProjectTest, FileSizeAndSmallVersionCleanup) {
  cFileData fd;
  fd.name = (temp / "big.tif").string();
  EXPECT_EQ(fd.fileSize(), 0);
  EXPECT_FALSE(fd.FileExists());
  corv::test::writeFile(temp / "big.tif", std::string(1536, 'x'));  // 1.5 KiB: halves to even
  EXPECT_EQ(fd.fileSize(), 2);
  // 2560 / 1024 is 2.5, which goes to the even 2, whereas rounding halves up would give 3.
  corv::test::writeFile(temp / "big.tif", std::string(2560, 'x'));  // 2.5 KiB
  EXPECT_EQ(fd.fileSize(), 2);

  fd.smallVersion = std::make_shared<cFileData>();
  fd.smallVersion->name = (temp / "small1.tif").string();
  // A reduced version can have one of its own, so cleanup() has to follow the chain and not stop
  // after one step.
  fd.smallVersion->smallVersion = std::make_shared<cFileData>();
  fd.smallVersion->smallVersion->name = (temp / "small2.tif").string();
  corv::test::writeFile(temp / "small1.tif", "1");
  corv::test::writeFile(temp / "small2.tif", "2");
  fd.cleanup();
  EXPECT_FALSE(fs::exists(temp / "small1.tif"));
  EXPECT_FALSE(fs::exists(temp / "small2.tif"));
  EXPECT_TRUE(fs::exists(temp / "big.tif"));  // the image itself stays
  fd.cleanup();  // nothing left: no error
}

}  // namespace

#include "tests/desk_metadata/tiffbuilder.h"

namespace {

using corv::desk::test::TiffBuilder;

// The record's own reader is the EXIF formatter of the file.
TEST_F(ProjectTest, ExifOfARealFileThroughTheFormatter) {
  setExifReaderFactory({});
  TiffBuilder t;
  const int ifd0 = t.addDirectory(), exifDir = t.addDirectory(), gps = t.addDirectory();
  t.ascii(ifd0, 271, "Maker");
  t.ascii(ifd0, 272, "Model X");
  // The other two directories are reached through these pointers in the first one.
  t.pointer(ifd0, 34665, exifDir);
  t.pointer(ifd0, 34853, gps);
  t.rationalValue(exifDir, 33434, 1, 125);
  t.rationalValue(exifDir, 33437, 8, 1);
  t.ascii(exifDir, 36867, "2010:05:12 14:30:05");
  t.rationalValue(exifDir, 37386, 50, 1);
  t.ascii(gps, 1, "S");
  // Degrees, minutes and seconds: 40 + 30/60 + 36/3600 = 40.51, and the "S" written above makes it
  // negative.
  t.add(gps, 2, 5, 3, t.rational(40, 1) + t.rational(30, 1) + t.rational(36, 1));
  t.ascii(gps, 3, "E");
  t.add(gps, 4, 5, 3, t.rational(13, 1) + t.rational(0, 1) + t.rational(0, 1));
  t.add(gps, 7, 5, 3, t.rational(10, 1) + t.rational(11, 1) + t.rational(12, 1));
  t.ascii(gps, 29, "2011:06:07");
  corv::test::writeFile(temp / "real.jpg", t.buildJpeg());

  auto fd = addImage((temp / "real.jpg").string(), 6000, 4000);
  EXPECT_EQ(fd->getExifCameraModel(), "Model X");
  EXPECT_EQ(fd->getExifShutter(), "1/125");
  EXPECT_EQ(fd->getExifAperture(), "8");
  EXPECT_EQ(fd->getExifApertureValue(), 8);
  EXPECT_EQ(fd->getExifFocalLength(), "50");
  EXPECT_EQ(fd->getExifDateTime(), "2010:05:12 14:30:05");
  EXPECT_NEAR(fd->getEXIFGpsLat(), -40.51, 1e-9);
  EXPECT_NEAR(fd->getEXIFGpsLon(), 13, 1e-9);
  EXPECT_EQ(fd->getEXIFGpsDateTime(), (DateTime{2011, 6, 7, 10, 11, 12}));
  // No ISO value was written, so its field stays blank, and without a known multiplier the focal
  // length ends in "?x".
  EXPECT_EQ(fd->getExifSummary(), "Model X  |  2010:05:12 14:30:05  |  1/125  |  f8  |    |  -40.51,13.00  |  50mm (?x)");

  project->projectMetadata()->populateEXIFFromFiledata(*fd);
  EXPECT_TRUE(project->projectMetadata()->exif_populated);
  // Only the file name is stored, without its directory.
  EXPECT_EQ(project->projectMetadata()->exif_source_image, "real.jpg");
  EXPECT_NEAR(project->projectMetadata()->gpsData.latitude, -40.51, 1e-9);

  auto plain = addImage((temp / "plain.jpg").string());
  // Written after the record was added, which works because the file is looked at only when the
  // summary is requested. It exists, so the answer differs from "Missing file".
  corv::test::writeFile(temp / "plain.jpg", "\xFF\xD8\xFF\xD9");
  EXPECT_EQ(plain->getExifSummary(), "No EXIF data found");
}

}  // namespace
