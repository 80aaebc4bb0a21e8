// "/gps" on positions off the earth: a project's, a photograph's, a track
// file's. The run ends with its message instead of computing the day's sun for
// ever, the position it keeps is one on the earth, and one it did not look up
// stays as the project held it. The real program, offscreen.
#include <atomic>
#include <thread>

#include "desk/metadata/cExifFormatter.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "tests/desk_metadata/gpstable.h"
#include "tests/desk_metadata/tiffbuilder.h"
#include "tests/desk_unattended/e2e_fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

class PositionRun : public DeskRunTest {
 protected:
  PositionRun() {
    fs::create_directories(folder);
    for (const char* name : {"a.jpg", "b.jpg"}) {
      const auto r = corv::test::runProgram("/usr/bin/convert", {"-size", "400x300", "gradient:red-blue",
                                                                 (folder / name).string()});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // The date the track is searched for comes from the first photograph.
    const auto r = corv::test::runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original",
                                                                "-DateTimeOriginal=2010:05:12 14:31:30",
                                                                (folder / "a.jpg").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }

  // A project of two photographs taken 2010-05-12 14:31:30 by the camera's
  // clock (10:31:30 UTC with the default offset of four hours), placed where
  // it says.
  fs::path writeProject(const std::string& latitude, const std::string& longitude,
                        const std::string& altitude = "0") {
    return writeProjectIn(folder, latitude, longitude, altitude);
  }
  // The same in another folder (with its own a.jpg and b.jpg), dated as told.
  fs::path writeProjectIn(const fs::path& place, const std::string& latitude, const std::string& longitude,
                          const std::string& altitude = "0", const std::string& date = "2010:05:12 14:31:30") {
    std::string text = "# Script file for corvweave\r\n#\r\n#-ImageDateTime " + date + "\r\n"
                       "#-ImageGPSLongitude " + longitude + "\r\n#-ImageGPSLatitude " + latitude + "\r\n"
                       "#-ImageGPSAltitude " + altitude + "\r\n"
                       "p w600 h300 f1 v100 n\"TIFF\"\r\nm i0 g1 f0\r\n";
    int yaw = 0;
    for (const char* name : {"a.jpg", "b.jpg"}) {
      const std::string image = (place / name).string();
      text += "#-imgfile 400 300 \"" + image + "\"\r\n";
      text += "o f0 y" + std::to_string(yaw) + " p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" + image + "\"\r\n";
      yaw += 40;
    }
    text += "c n0 N1 x300 y100 X20 Y100 t0\r\nv\r\n#\r\n# End of script\r\n";
    const fs::path path = place / "p.cvn";
    writeFile(path, text);
    return path;
  }

  // The photograph a.jpg gets the EXIF segment t, before the one it has: the
  // reader takes the first.
  fs::path giveExif(const TiffBuilder& t) {
    const fs::path photo = folder / "a.jpg";
    std::string jpeg = readFile(photo);
    jpeg.insert(2, TiffBuilder::jpegSegment(0xE1, std::string("Exif\0\0", 6) + t.build()));
    writeFile(photo, jpeg);
    return photo;
  }

  corv::test::RunResult gps(const fs::path& project) {
    corv::test::RunOptions o = deskOptions();
    o.timeoutSeconds = 60;  // the run once never ended
    return desk({"/nodisplay", "/gps", project.string()}, o);
  }

  const fs::path folder = dir / "walk";
};

TEST_F(PositionRun, AProjectPositionOffTheEarthIsSaidAndDropped) {
  for (const auto& [latitude, longitude] : {std::pair{"47", "1e16"}, std::pair{"47", "-1e300"}, std::pair{"95", "8"},
                                            std::pair{"nan", "8"}, std::pair{"47", "-inf"}, std::pair{"NaN", "Inf"}}) {
    SCOPED_TRACE(std::string(latitude) + " " + longitude);
    const fs::path project = writeProject(latitude, longitude);
    const auto r = gps(project);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "gives the GPS position latitude")) << r.out;
    EXPECT_TRUE(contains(r.out, "outside latitudes -90 to 90 and longitudes -180 to 180 degrees: the position is ignored"))
        << r.out;
    EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "0");
    EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "0");
  }
}

// A track point without a usable position is said and left out: the
// photograph (10:31:30 UTC) takes the next whole point, 34 s away, with that
// point's own altitude, not the nearer one 26 s away (nor latitude or
// longitude 0 there). Such a point lies off the earth, is placed by numbers
// that are not finite, or has one coordinate and no usable other (missing,
// empty or text).
TEST_F(PositionRun, TrackPointsWithoutAUsablePositionAreLeftOut) {
  const std::string offTheEarth = "lies outside latitudes -90 to 90 or longitudes -180 to 180 degrees";
  const std::string halfAPosition = "has no usable latitude or longitude, and half a position is none";
  struct Case {
    std::string point;  // the start tag of the point 26 s away
    std::string said;
  };
  const Case cases[] = {
      {"<trkpt lat=\"46.25\" lon=\"1e16\">", offTheEarth},
      {"<trkpt lat=\"nan\" lon=\"nan\">", offTheEarth},
      {"<trkpt lat=\"inf\" lon=\"inf\">", offTheEarth},
      {"<trkpt lat=\"-inf\" lon=\"-inf\">", offTheEarth},
      {"<trkpt lon=\"8.5\">", halfAPosition},
      {"<trkpt lat=\"\" lon=\"8.5\">", halfAPosition},
      {"<trkpt lat=\"N46\" lon=\"8.5\">", halfAPosition},
      {"<trkpt lat=\"46.5\">", halfAPosition},
      {"<wpt lat=\"46.5\" lon=\"east\">", halfAPosition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    const std::string element = c.point.substr(1, c.point.find(' ') - 1);
    writeFile(folder / "walk.gpx",
              "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n" + c.point +
                  "<ele>5</ele><time>2010-05-12T10:31:04Z</time></" + element + ">\r\n"
                  "<trkpt lat=\"10\" lon=\"20\"><ele>7</ele><time>2010-05-12T10:32:04Z</time></trkpt>\r\n"
                  "</trkseg></trk></gpx>\r\n");
    const fs::path project = writeProject("0", "0");
    const auto r = gps(project);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 point of the GPS track file " + (folder / "walk.gpx").string() + " " + c.said))
        << r.out;
    EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "10") << readFile(project);
    EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "20");
    EXPECT_EQ(projectValue(project, "ImageGPSAltitude"), "7");
  }
}

// A photograph whose EXIF latitude divides by zero has no position of its
// own: it is said, and the track gives the position instead of latitude 0 at
// the photograph's longitude.
TEST_F(PositionRun, AnExifLatitudeThatDividesByZeroIsNoPosition) {
  TiffBuilder t;
  const int ifd0 = t.addDirectory(), exif = t.addDirectory(), place = t.addDirectory();
  t.pointer(ifd0, 34665, exif);
  t.ascii(exif, 36867, "2010:05:12 14:31:30");
  t.pointer(ifd0, 34853, place);
  t.ascii(place, 1, "N");
  t.add(place, 2, 5, 3, t.rational(47, 0) + t.rational(30, 0) + t.rational(0, 0));
  t.ascii(place, 3, "E");
  t.add(place, 4, 5, 3, t.rational(8, 1) + t.rational(30, 1) + t.rational(0, 1));
  t.rationalValue(place, 6, 400, 1);
  const fs::path photo = giveExif(t);
  writeFile(folder / "walk.gpx", "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
                                 "<trkpt lat=\"10\" lon=\"20\"><ele>7</ele><time>2010-05-12T10:31:04Z</time></trkpt>\r\n"
                                 "</trkseg></trk></gpx>\r\n");
  const fs::path project = writeProject("0", "0");
  const auto r = gps(project);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "The EXIF GPS Latitude 47/0 30/0 0/0 of " + photo.string() +
                                  " divides by zero: the photograph's GPS position is ignored."))
      << r.out;
  EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "10") << readFile(project);
  EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "20");
  EXPECT_EQ(projectValue(project, "ImageGPSAltitude"), "7");
}

// A photograph whose EXIF holds a latitude and no longitude, or the other way
// round, has no position of its own: it is said, and the track gives the
// position instead of the half read with 0 for the other.
TEST_F(PositionRun, AnExifPositionMissingOneCoordinateIsNone) {
  struct Case {
    bool latitude, longitude;
    std::string said;
  };
  for (const Case& c : {Case{true, false, "has a latitude and no usable longitude"},
                        Case{false, true, "has a longitude and no usable latitude"}}) {
    SCOPED_TRACE(c.said);
    const auto r0 = corv::test::runProgram("/usr/bin/convert", {"-size", "400x300", "gradient:red-blue",
                                                                (folder / "a.jpg").string()});
    ASSERT_EQ(r0.exitCode, 0) << r0.err;
    TiffBuilder t;
    const int ifd0 = t.addDirectory(), exif = t.addDirectory(), place = t.addDirectory();
    t.pointer(ifd0, 34665, exif);
    t.ascii(exif, 36867, "2010:05:12 14:31:30");
    t.pointer(ifd0, 34853, place);
    t.ascii(place, 1, "N");
    if (c.latitude) t.add(place, 2, 5, 3, t.rational(47, 1) + t.rational(30, 1) + t.rational(0, 1));
    t.ascii(place, 3, "E");
    if (c.longitude) t.add(place, 4, 5, 3, t.rational(8, 1) + t.rational(30, 1) + t.rational(0, 1));
    const fs::path photo = giveExif(t);
    writeFile(folder / "walk.gpx", "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
                                   "<trkpt lat=\"10\" lon=\"20\"><ele>7</ele><time>2010-05-12T10:31:04Z</time></trkpt>\r\n"
                                   "</trkseg></trk></gpx>\r\n");
    const fs::path project = writeProject("0", "0");
    const auto r = gps(project);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "The EXIF GPS position of " + photo.string() + " " + c.said +
                                    ": the photograph's GPS position is ignored."))
        << r.out;
    EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "10") << readFile(project);
    EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "20");
  }
}

// Without a source of its own "/gps" keeps the altitude and position the
// project holds, not their figures rounded through whole feet.
TEST_F(PositionRun, APositionNotLookedUpIsKeptAsItIs) {
  const fs::path project = writeProject("47.123456789", "8.5", "408.5");
  const auto r = gps(project);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(projectValue(project, "ImageGPSAltitude"), "408.5") << readFile(project);
  EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "47.123456789");
  EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "8.5");
}

// "/gps" over the sample rows of the EXIF GPS table (every GPS tag in other
// TIFF types and counts, time stamps with fractions up to 59.999 also at the
// end of a day, a month and a year, date stamps blank, partial and
// malformed, altitudes with every reference), each the first photograph of
// its own project: the run ends 0 and saves the position and altitude the
// photograph holds; a time or date that cannot be used never costs the
// position. Four runs at a time.
TEST_F(PositionRun, GpsActionOverTheGpsTable) {
  std::vector<GpsTagRow> rows;
  for (const GpsTagRow& row : gpsTagTable())
    if (row.sample) rows.push_back(row);
  const std::string pristine = readFile(folder / "a.jpg"), second = readFile(folder / "b.jpg");
  std::atomic<std::size_t> next{0};
  struct Outcome {
    corv::test::RunResult run;
    std::string latitude, longitude, altitude, photo;
  };
  std::vector<Outcome> outcomes(rows.size());
  const auto worker = [&] {
    for (std::size_t i; (i = next++) < rows.size();) {
      const fs::path place = dir / ("row " + std::to_string(i));
      fs::create_directories(place);
      std::string jpeg = pristine;
      jpeg.insert(2, TiffBuilder::jpegSegment(0xE1, std::string("Exif\0\0", 6) + gpsTableExif(rows[i])));
      writeFile(place / "a.jpg", jpeg);
      writeFile(place / "b.jpg", second);
      const fs::path project = writeProjectIn(place, "0", "0");
      corv::test::RunOptions o = deskOptions();
      o.timeoutSeconds = 60;
      Outcome& out = outcomes[i];
      out.run = desk({"/nodisplay", "/gps", project.string()}, o);
      out.latitude = projectValue(project, "ImageGPSLatitude");
      out.longitude = projectValue(project, "ImageGPSLongitude");
      out.altitude = projectValue(project, "ImageGPSAltitude");
      out.photo = (place / "a.jpg").string();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  std::size_t placed = 0;
  DeskApp owner;
  ScopedDeskApp scope(owner);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(describeGpsRow(rows[i]));
    const Outcome& out = outcomes[i];
    EXPECT_EQ(out.run.exitCode, 0) << out.run.out;
    EXPECT_FALSE(contains(out.run.out, "during the command-line action")) << out.run.out;
    // What the photograph holds, as the reader (judged against exiftool) reads it.
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    ASSERT_TRUE(f.ReadFile(out.photo));
    const double latitude = f.getGPSLat(), longitude = f.getGPSLon();
    if (latitude == 0 || longitude == 0) continue;  // none: the track files (there are none) decide
    EXPECT_EQ(out.latitude, vbText(latitude)) << out.run.out;
    EXPECT_EQ(out.longitude, vbText(longitude));
    if (rows[i].altitude) {
      EXPECT_EQ(out.altitude, vbTextSingle(static_cast<float>(*rows[i].altitude)));
    }
    ++placed;
  }
  std::cout << rows.size() << " photographs run, " << placed << " positions saved\n";
}

// A GPX track whose times stand on lines of their own (LF, CR LF, indented)
// and which holds a leap second gives "/gps" its points: the photograph
// (10:31:30 UTC) lies between the leap second of 2016 and the point after it.
TEST_F(PositionRun, TrackTimesOnLinesOfTheirOwnAndALeapSecond) {
  const auto r0 = corv::test::runProgram("/usr/bin/exiftool", {"-q", "-overwrite_original",
                                                               "-DateTimeOriginal=2016:12:31 23:59:59",
                                                               (folder / "a.jpg").string()});
  ASSERT_EQ(r0.exitCode, 0) << r0.err;
  writeFile(folder / "walk.gpx",
            "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
            "<trkpt lat=\"10\" lon=\"20\"><time>\r\n  2016-12-31T19:59:30Z\r\n</time></trkpt>\r\n"
            "<trkpt lat=\"11\" lon=\"21\"><time>\n\t2016-12-31T23:59:60Z\n</time></trkpt>\r\n"
            "<trkpt lat=\"12\" lon=\"22\"><time>\n2017-01-01T00:00:10Z</time></trkpt>\r\n"
            "</trkseg></trk></gpx>\r\n");
  // The camera's clock runs 4 h ahead of UTC: 19:59:59 UTC, nearest the first point.
  fs::path project = writeProjectIn(folder, "0", "0", "0", "2016:12:31 23:59:59");
  auto r = gps(project);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "10") << r.out;

  // With no offset the photograph is taken at 23:59:59 UTC: the leap second
  // (the first second of 2017) is the point after it, one second away.
  writeFile(folder / "gps_exif_utc_offsets.txt", "2016:12:31 00:00:00,2017:01:01 00:00:00,0,0\r\n");
  project = writeProjectIn(folder, "0", "0", "0", "2016:12:31 23:59:59");
  r = gps(project);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "11") << r.out;
  EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "21");
}

}  // namespace
}  // namespace corv::desk::test
