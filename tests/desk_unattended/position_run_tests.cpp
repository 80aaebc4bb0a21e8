// "/gps" on positions off the earth: a project's, a photograph's, a track
// file's. The run ends with its message instead of computing the day's sun for
// ever, the position it keeps is one on the earth, and one it did not look up
// stays as the project held it. The real program, offscreen.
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
    std::string text = "# Script file for corvweave\r\n#\r\n#-ImageDateTime 2010:05:12 14:31:30\r\n"
                       "#-ImageGPSLongitude " + longitude + "\r\n#-ImageGPSLatitude " + latitude + "\r\n"
                       "#-ImageGPSAltitude " + altitude + "\r\n"
                       "p w600 h300 f1 v100 n\"TIFF\"\r\nm i0 g1 f0\r\n";
    int yaw = 0;
    for (const char* name : {"a.jpg", "b.jpg"}) {
      const std::string image = (folder / name).string();
      text += "#-imgfile 400 300 \"" + image + "\"\r\n";
      text += "o f0 y" + std::to_string(yaw) + " p0 r0 v60 a0 b0 c0 d0 e0 g0 t0 n\"" + image + "\"\r\n";
      yaw += 40;
    }
    text += "c n0 N1 x300 y100 X20 Y100 t0\r\nv\r\n#\r\n# End of script\r\n";
    const fs::path path = folder / "p.cvn";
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

// A track point off the earth, or placed by numbers that are not finite, is
// left out: the photograph (10:31:30 UTC) takes the next point, 34 s away,
// with that point's own altitude, not the nearer one 26 s away.
TEST_F(PositionRun, TrackPointsOffTheEarthAreLeftOut) {
  for (const auto& [latitude, longitude] : {std::pair{"46.25", "1e16"}, std::pair{"nan", "nan"},
                                            std::pair{"inf", "inf"}, std::pair{"-inf", "-inf"}}) {
    SCOPED_TRACE(std::string(latitude) + " " + longitude);
    writeFile(folder / "walk.gpx",
              std::string("<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n") + "<trkpt lat=\"" +
                  latitude + "\" lon=\"" + longitude + "\"><ele>5</ele><time>2010-05-12T10:31:04Z</time></trkpt>\r\n"
                  "<trkpt lat=\"10\" lon=\"20\"><ele>7</ele><time>2010-05-12T10:32:04Z</time></trkpt>\r\n"
                  "</trkseg></trk></gpx>\r\n");
    const fs::path project = writeProject("0", "0");
    const auto r = gps(project);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 point of the GPS track file " + (folder / "walk.gpx").string() +
                                    " lies outside latitudes -90 to 90 or longitudes -180 to 180 degrees"))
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

// A track point with one coordinate and no usable other (missing, empty or
// text) is no position: it is said and left out, and the photograph (10:31:30
// UTC) takes the next whole point, 34 s away, not latitude or longitude 0 at
// the nearer one, 26 s away.
TEST_F(PositionRun, TrackPointsWithHalfAPositionAreLeftOut) {
  for (const std::string point : {"<trkpt lon=\"8.5\">", "<trkpt lat=\"\" lon=\"8.5\">", "<trkpt lat=\"N46\" lon=\"8.5\">",
                                  "<trkpt lat=\"46.5\">", "<wpt lat=\"46.5\" lon=\"east\">"}) {
    SCOPED_TRACE(point);
    const std::string element = point.substr(1, point.find(' ') - 1);
    writeFile(folder / "walk.gpx",
              "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n" + point +
                  "<ele>5</ele><time>2010-05-12T10:31:04Z</time></" + element + ">\r\n"
                  "<trkpt lat=\"10\" lon=\"20\"><ele>7</ele><time>2010-05-12T10:32:04Z</time></trkpt>\r\n"
                  "</trkseg></trk></gpx>\r\n");
    const fs::path project = writeProject("0", "0");
    const auto r = gps(project);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 point of the GPS track file " + (folder / "walk.gpx").string() +
                                    " has no usable latitude or longitude, and half a position is none"))
        << r.out;
    EXPECT_EQ(projectValue(project, "ImageGPSLatitude"), "10") << readFile(project);
    EXPECT_EQ(projectValue(project, "ImageGPSLongitude"), "20");
    EXPECT_EQ(projectValue(project, "ImageGPSAltitude"), "7");
  }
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

}  // namespace
}  // namespace corv::desk::test
