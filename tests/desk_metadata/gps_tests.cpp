// GPX track files, the offset file and matching image times to track points.
#include <gtest/gtest.h>

#include <filesystem>

#include "desk/metadata/cGPSFile.h"
#include "desk/metadata/cGPSTimeOffset.h"
#include "desk/metadata/cGPSTrackpointDatabase.h"
#include "tests/desk_metadata/fixture.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::desk;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// The elevation is passed as text so a test can write it exactly as it should stand in the file.
// It comes before the time and is 100 when the test does not care about altitude.
std::string trkpt(double lat, double lon, const std::string& time, const std::string& ele = "100") {
  return "<trkpt lat=\"" + vbText(lat) + "\" lon=\"" + vbText(lon) + "\">\r\n  <ele>" + ele + "</ele>\r\n  <time>" +
         time + "</time>\r\n</trkpt>\r\n";
}

// Puts the given text unchanged into one track segment, so tests can also pass waypoints or
// deliberately broken points. The lines end in CR LF.
std::string gpx(const std::string& points) {
  return "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\" creator=\"test\">\r\n<trk><trkseg>\r\n" + points +
         "</trkseg></trk>\r\n</gpx>\r\n";
}

// The look-up tests share one pattern: track() writes files into the images folder of a temporary
// directory, then database() makes a look-up object that searches that folder. Files stay there
// until the test removes them, so a test that needs a different track has to delete the earlier
// file first, or its points would join the search.
class GpsTest : public corv::desk::test::DeskTest {
 protected:
  // Starts from default settings with the custom folder search switched off, so the images folder
  // is the one searched. Tests take a new database for each look-up and change its settings before
  // calling it, so a changed setting does not reach the next check.
  cGPSTrackpointDatabase database() {
    cGPSTrackpointDatabase db;
    db.settings = GpsSettings{};
    db.settings.gps_search_custom_dir = false;
    db.folders.imageFolder = (tmp / "images").string();
    db.folders.projectFolder.clear();
    // The extension is handed over by its own setter, so changing settings.gps_file_extension on
    // the returned object is not enough by itself; call the setter again.
    db.setTrackPointFileExtension(db.settings.gps_file_extension);
    return db;
  }
  void track(const std::string& name, const std::string& points) {
    // The folder is created here rather than in the fixture, so a test that writes no track runs
    // with no images folder at all.
    fs::create_directories(tmp / "images");
    writeFile(tmp / "images" / name, gpx(points));
  }

  TempDir tmp;
};

}  // namespace

TEST_F(GpsTest, GpxPointsTimesAndAttributes) {
  cGPSFile f;
  f.filename = "inline";
  // Parses from a string without touching the disk; the file name set above then serves as a label
  // for messages.
  f.parseGPXContent(
      "<doc><trkpt lat=\"1\" lon=\"1\"><time>2011-06-01T00:00:00Z</time></trkpt>"  // before <gpx: ignored
      "<gpx>"
      "<trkpt lat=\"48.5\" lon=\"9.25\"><ele>512.5</ele><time>2011-06-01T14:05:33+02:00</time></trkpt>"
      "<trkpt lon=\"-3,5\" lat=\"-40.25\"><time>2011-06-01T14:05:33.750-05:00</time></trkpt>"
      "<trkpt lat=\"10\" lon=\"10\"><ele>5</ele></trkpt>"  // no time: dropped
      "<wpt lat=\"7\" lon=\"8\"><time>2011-06-01T14:05:33Z</time></wpt>"
      "</gpx></doc>");
  ASSERT_NE(f.trackPoints(), nullptr);
  const auto& p = *f.trackPoints();
  // Five elements carry coordinates: the one before the gpx element and the one without a time
  // drop out, which leaves two track points and the waypoint, in file order.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_DOUBLE_EQ(p[0].latitude, 48.5);
  EXPECT_DOUBLE_EQ(p[0].longitude, 9.25);
  EXPECT_FLOAT_EQ(p[0].altitude, 512.5f);
  // The time zone is applied while parsing, so stored times are UTC: 14:05:33+02:00 becomes
  // 12:05:33.
  EXPECT_EQ(p[0].date_time, (DateTime{2011, 6, 1, 12, 5, 33}));
  EXPECT_DOUBLE_EQ(p[1].latitude, -40.25);
  // A decimal comma is accepted, so "-3,5" reads as -3.5, and the order of the two attributes does
  // not matter.
  EXPECT_DOUBLE_EQ(p[1].longitude, -3.5);
  // 14:05:33.750-05:00 becomes 19:05:33: the fraction of a second is cut off, since rounding would
  // give 34.
  EXPECT_EQ(p[1].date_time, (DateTime{2011, 6, 1, 19, 5, 33}));
  EXPECT_DOUBLE_EQ(p[2].latitude, 7.0);  // a waypoint
  EXPECT_EQ(p[2].date_time, (DateTime{2011, 6, 1, 14, 5, 33}));
  EXPECT_EQ(p[2].datum, "WGS 84");
  EXPECT_TRUE(f.spansDate(DateTime{2011, 6, 1, 13, 0, 0}));
  // The first point's own time does not count as inside the span, so the lower bound is exclusive.
  EXPECT_FALSE(f.spansDate(DateTime{2011, 6, 1, 12, 5, 33}));

  // Closest points: an exact time is both; otherwise the nearest on each side.
  const auto exact = f.getGPSPointsClosestToDate(DateTime{2011, 6, 1, 14, 5, 33}, false);
  EXPECT_EQ(exact.before->latitude, 7.0);
  EXPECT_EQ(exact.after->latitude, 7.0);
  // The points are not in time order (12:05:33, 19:05:33, 14:05:33), so the search has to compare
  // times rather than stop at the first later point: for 13:00:00 the right neighbour is the
  // waypoint, not the 19:05:33 point listed before it. The second argument, true, makes the call
  // release the file's points afterwards.
  const auto between = f.getGPSPointsClosestToDate(DateTime{2011, 6, 1, 13, 0, 0}, true);
  // The result is read after the file has dropped its points, so it must not depend on that list.
  // The reference p does, and may not be used from here on.
  EXPECT_DOUBLE_EQ(between.before->latitude, 48.5);
  EXPECT_DOUBLE_EQ(between.after->latitude, 7.0);
  EXPECT_EQ(f.getTrackPointCount(), 0);  // freed

  // A broken time reports the tag, and the file gives no points, not the ones before it.
  cGPSFile bad;
  bad.filename = "bad.gpx";
  bad.parseGPXContent("<gpx><wpt lat=\"1\" lon=\"2\"><time>2011-06-01T14:05:33Z</time></wpt>"
                      "<wpt lat=\"1\" lon=\"2\"><time>2011-06-01T14:07:33Z</time></wpt>"
                      "<wpt lat=\"1\" lon=\"2\"><time>yesterday</time></wpt></gpx>");
  EXPECT_EQ(bad.getTrackPointCount(), 0);
  // 14:06:00 lies between the two good waypoints, so this would be true if they had been kept
  // after the failure.
  EXPECT_FALSE(bad.spansDate(DateTime{2011, 6, 1, 14, 6, 0}));
  EXPECT_NE(bad.lastError().find("tag=time>yesterday (line 1)"), std::string::npos) << bad.lastError();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Error 13 parsing content from bad.gpx: tag=time>yesterday (line 1)");
}

// Track points off the earth, or placed by numbers that are not finite, are
// left out, and the file says so once.
TEST_F(GpsTest, PointsOutsideTheirRangesAreIgnoredWithAMessage) {
  cGPSFile f;
  f.filename = "walk.gpx";
  // Of these eight points one is kept. Its longitude is -180, which shows that the limits
  // themselves are allowed. The waypoint has a valid latitude of -90 and is rejected for its
  // longitude of -181, and -1e999 is too large for a double.
  f.parseGPXContent(gpx("<trkpt lat=\"46\" lon=\"1e16\"><time>2011-06-01T10:00:00Z</time></trkpt>"
                        "<trkpt lat=\"91\" lon=\"7\"><time>2011-06-01T10:01:00Z</time></trkpt>"
                        "<trkpt lat=\"46\" lon=\"-180\"><time>2011-06-01T10:02:00Z</time></trkpt>"
                        "<wpt lat=\"-90\" lon=\"-181\"><time>2011-06-01T10:03:00Z</time></wpt>"
                        "<trkpt lat=\"nan\" lon=\"NaN\"><ele>5</ele><time>2011-06-01T10:04:00Z</time></trkpt>"
                        "<trkpt lat=\"46\" lon=\"inf\"><time>2011-06-01T10:05:00Z</time></trkpt>"
                        "<trkpt lat=\"-Infinity\" lon=\"7\"><time>2011-06-01T10:06:00Z</time></trkpt>"
                        "<trkpt lat=\"46\" lon=\"-1e999\"><time>2011-06-01T10:07:00Z</time></trkpt>"));
  ASSERT_EQ(f.getTrackPointCount(), 1);
  EXPECT_DOUBLE_EQ((*f.trackPoints())[0].longitude, -180);
  ASSERT_EQ(messages().size(), 1u);
  // NaN and infinite values are counted with the out-of-range points, not as missing coordinates.
  // The message quotes the first rejected point as the file wrote it, hence 1e16.
  EXPECT_EQ(messages()[0],
            "7 points of the GPS track file walk.gpx lie outside latitudes -90 to 90 or longitudes -180 to 180 degrees "
            "(the first: lat=46 lon=1e16) and are ignored.");
}

// A point with a longitude and no usable latitude (missing, empty, text), or
// the other way round, is no position: the missing half would read as 0. It
// is left out with a message, as a point off the earth is, and the look-up
// takes its neighbours, or finds nothing when it has none.
TEST_F(GpsTest, HalfAPositionIsLeftOutWithAMessage) {
  // The shown text tells an absent attribute ("no lat") from one that is present but unusable
  // ("lat=" followed by its value, with blanks trimmed away).
  struct Case {
    const char* name;
    std::string attributes;
    std::string shown;  // in the message
  };
  const Case cases[] = {
      {"no lat", "lon=\"8.5\"", "no lat lon=8.5"},
      {"empty lat", "lat=\"\" lon=\"8.5\"", "lat= lon=8.5"},
      {"lat as text", "lat=\"north\" lon=\"8.5\"", "lat=north lon=8.5"},
      {"lat of blanks", "lat=\" \" lon=\"8.5\"", "lat= lon=8.5"},
      {"no lon", "lat=\"46.5\"", "lat=46.5 no lon"},
      {"empty lon", "lat=\"46.5\" lon=\"\"", "lat=46.5 lon="},
      {"lon as text", "lat=\"46.5\" lon=\"8.5E\"", "lat=46.5 lon=8.5E"},
      {"neither", "", "no lat no lon"},
  };
  for (const Case& c : cases) {
    for (const std::string element : {"trkpt", "wpt"}) {
      SCOPED_TRACE(std::string(c.name) + " in a " + element);
      // Messages pile up over the whole test, so each round remembers the count and looks at what
      // was added after it.
      const std::size_t before = messages().size();
      // The half point has the exact UTC time of the photograph used below and an altitude of 900.
      // If it were kept, it would win the look-up and show up in the result.
      const std::string half = "<" + element + " " + c.attributes + "><ele>900</ele><time>2011-06-01T06:00:30Z</time></" +
                               element + ">\r\n";
      cGPSFile f;
      f.filename = "walk.gpx";
      f.parseGPXContent(gpx(trkpt(10, 20, "2011-06-01T06:00:00Z", "7") + half + trkpt(11, 21, "2011-06-01T06:01:10Z")));
      ASSERT_EQ(f.getTrackPointCount(), 2);
      for (const cGPSPoint& p : *f.trackPoints()) {
        // The whole points lie at 10, 20 and 11, 21, so a zero here would mean that a missing half
        // had been filled in.
        EXPECT_NE(p.latitude, 0);
        EXPECT_NE(p.longitude, 0);
      }
      ASSERT_EQ(messages().size(), before + 1);
      EXPECT_EQ(messages()[before], "1 point of the GPS track file walk.gpx has no usable latitude or longitude, and half a "
                               "position is none (the first: " + c.shown + "); it is ignored.");

      // The photograph (10:00:30 by the camera, 06:00:30 UTC) takes the
      // nearest whole point, 30 s before.
      fs::remove_all(tmp / "images");
      track("walk.gpx", trkpt(10, 20, "2011-06-01T06:00:00Z", "7") + half + trkpt(11, 21, "2011-06-01T06:01:10Z"));
      auto db = database();
      // 10:00:30 less the default four hours is 06:00:30. The whole points are 30 s before and 40
      // s after, so the earlier one is expected, with its altitude of 7.
      const auto p = db.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 30}, "");
      ASSERT_TRUE(p.has_value());
      EXPECT_DOUBLE_EQ(p->latitude, 10);
      EXPECT_DOUBLE_EQ(p->longitude, 20);
      EXPECT_FLOAT_EQ(p->altitude, 7);
      // Alone it gives nothing.
      fs::remove_all(tmp / "images");
      track("walk.gpx", half);
      auto alone = database();
      EXPECT_FALSE(alone.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 30}, "").has_value());
      // This wording means that files were found but held no points. Points that are too far away
      // in time, and a search without any files, each have a message of their own.
      EXPECT_EQ(messages().back(), "Could not locate any GPS data");
    }
  }
  // Several in one file: counted, the first shown.
  const std::size_t before = messages().size();
  cGPSFile f;
  f.filename = "walk.gpx";
  f.parseGPXContent(gpx("<trkpt lon=\"1\"><time>2011-06-01T06:00:00Z</time></trkpt>"
                        "<wpt lat=\"2\" lon=\"\"><time>2011-06-01T06:00:01Z</time></wpt>" +
                        trkpt(3, 4, "2011-06-01T06:00:02Z")));
  EXPECT_EQ(f.getTrackPointCount(), 1);
  ASSERT_EQ(messages().size(), before + 1);
  // With two rejected points the sentence turns to the plural (have, they are), and the quoted one
  // is the first in file order although it is a track point and the second a waypoint.
  EXPECT_EQ(messages()[before], "2 points of the GPS track file walk.gpx have no usable latitude or longitude, and half a "
                           "position is none (the first: no lat lon=1); they are ignored.");
}

TEST_F(GpsTest, QuickReadGivesFirstAndLastPointOfALargeTrack) {
  std::string points;
  // One point per second from midnight. The latitude rises to just under 14, so all points stay in
  // range, and 40000 s is less than a day, so the times do not wrap.
  for (int i = 0; i < 40000; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2011-06-01T%02d:%02d:%02dZ", i / 3600 % 24, i / 60 % 60, i % 60);
    points += trkpt(10 + i * 1e-4, 20, time);
  }
  writeFile(tmp / "big.gpx", gpx(points));
  // Makes sure the file is big enough for reading the ends to differ from reading it whole; with a
  // small file the quick read might prove nothing.
  ASSERT_GT(fs::file_size(tmp / "big.gpx"), 3'000'000u);
  cGPSFile f;
  f.filename = (tmp / "big.gpx").string();
  f.parseFile(true);
  ASSERT_EQ(f.getTrackPointCount(), 2);
  EXPECT_DOUBLE_EQ((*f.trackPoints())[0].latitude, 10);
  // The last index is 39999, which is 11 h, 6 min and 39 s.
  EXPECT_EQ((*f.trackPoints())[1].date_time, (DateTime{2011, 6, 1, 11, 6, 39}));
  // Reading again with the same object replaces the two points from the quick read; adding to them
  // would give 40002.
  f.parseFile(false);
  EXPECT_EQ(f.getTrackPointCount(), 40000);

  cGPSFile none;
  none.parseFile(false);
  EXPECT_EQ(none.lastError(), "No file specified");
  cGPSFile missing;
  missing.filename = (tmp / "missing.gpx").string();
  missing.parseFile(true);
  // Only the start of the text is compared, because what follows the number is not fixed by this
  // test.
  EXPECT_EQ(missing.lastError().rfind("File Read Error: 53", 0), 0u) << missing.lastError();
}

TEST_F(GpsTest, OffsetEntries) {
  cGPSTimeOffset e;
  // The fields are start, end, two offsets in seconds and an optional camera. Dates may use colons
  // or slashes, and blanks around the camera name are trimmed.
  e.init("2011:06:01 00:00:00,2011/06/30 23:59:59,7200,3600, Cam A ");
  ASSERT_TRUE(e.isValid());
  EXPECT_EQ(e.cameraModel, "Cam A");
  EXPECT_TRUE(e.contains(DateTime{2011, 6, 15, 12, 0, 0}, "Cam A"));
  // The camera match is not symmetrical: a photograph without a camera name matches an entry that
  // has one, but an entry without a camera does not match a photograph that names one, as the
  // second entry shows. Names are compared with regard to case.
  EXPECT_TRUE(e.contains(DateTime{2011, 6, 15, 12, 0, 0}, ""));
  EXPECT_FALSE(e.contains(DateTime{2011, 6, 15, 12, 0, 0}, "cam a"));
  // One second after the end of the period.
  EXPECT_FALSE(e.contains(DateTime{2011, 7, 1, 0, 0, 0}, "Cam A"));

  cGPSTimeOffset four;
  four.init("20110601000000,20110630235959,-3600,0");
  EXPECT_TRUE(four.isValid());
  EXPECT_EQ(four.cameraModel, "");
  EXPECT_FALSE(four.contains(DateTime{2011, 6, 15, 12, 0, 0}, "Cam A"));

  // Each line breaks one rule: dates without a time of day, an offset of 24 days (2073600 s), an
  // offset that is not a number, and too few fields.
  for (const char* line : {"2011:06:01,2011:06:30,0,0", "20110601000000,20110630235959,2073600,0",
                           "20110601000000,20110630235959,abc,0", "20110601000000,20110630235959,0"}) {
    cGPSTimeOffset bad;
    bad.init(line);
    EXPECT_FALSE(bad.isValid()) << line;
  }
}

TEST_F(GpsTest, MatchingMethodsThresholdsAndMessages) {
  // Camera clock 4 hours ahead of UTC (the default offset setting).
  track("a.gpx", trkpt(10, 100, "2011-06-01T05:59:40Z") + trkpt(20, 170, "2011-06-01T06:00:20Z"));
  const DateTime exif{2011, 6, 1, 10, 0, 0};
  struct Case {
    int method;
    double latitude;
  };
  // The photograph is at 06:00:00 UTC, 20 s from both points, so the distances tie. Methods 0 and
  // 1 then give the earlier point, method 2 the later one, and method 3 the value halfway, 15.
  for (const Case c : {Case{0, 10}, Case{1, 10}, Case{2, 20}, Case{3, 15}}) {
    SCOPED_TRACE("method " + std::to_string(c.method));
    auto db = database();
    db.settings.gps_trackpoint_interpolation_method = static_cast<std::int16_t>(c.method);
    const auto p = db.getGPSPointForDate(exif, "");
    ASSERT_TRUE(p.has_value());
    EXPECT_DOUBLE_EQ(p->latitude, c.latitude);
  }
  // Each look-up above showed one message, so indexes 0 to 3 correspond to methods 0 to 3. An
  // extra message in a look-up would shift them.
  const std::string found = messages()[0];
  EXPECT_EQ(found.substr(0, found.find("\r\n")).rfind("Success: Found GPS data point recorded at: ", 0), 0u);
  EXPECT_NE(found.find("\r\nExif/GPS Time difference: 20 seconds.\r\n\r\nExif Time: "), std::string::npos);
  EXPECT_NE(found.find("Exif/UTC Offset: 14400 seconds\r\n"), std::string::npos);
  EXPECT_EQ(messages()[3].rfind("Success: Interpolated GPS data point between ", 0), 0u);

  // Interpolation: 10:00:00 (lat 10) and 10:00:10 (lat 20), utc 10:00:04.
  fs::remove(tmp / "images" / "a.gpx");
  track("b.gpx", trkpt(10, 0, "2011-06-01T10:00:00Z", "0") + trkpt(20, 0, "2011-06-01T10:00:10Z", "50"));
  auto db = database();
  // The offset is camera time minus UTC, so -4 moves 10:00:00 on to 10:00:04. That is 0.4 of the
  // ten seconds: latitude 10 + 0.4 * 10 = 14 and altitude 0.4 * 50 = 20.
  db.settings.gps_exif_utc_time_offset = -4;
  db.settings.gps_trackpoint_interpolation_method = 3;
  auto p = db.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 0}, "");
  ASSERT_TRUE(p.has_value());
  EXPECT_DOUBLE_EQ(p->latitude, 14);
  EXPECT_FLOAT_EQ(p->altitude, 20);
  // Observed when the photograph was taken (10:00:04 UTC), not when computed.
  EXPECT_EQ(p->date_time, (DateTime{2011, 6, 1, 10, 0, 4}));

  // Threshold 60: a single point 90 s away is not used; 59 s away it is.
  fs::remove(tmp / "images" / "b.gpx");
  track("c.gpx", trkpt(30, 0, "2011-06-01T06:01:30Z"));
  auto far = database();
  EXPECT_FALSE(far.getGPSPointForDate(exif, "").has_value());
  EXPECT_EQ(messages().back(), "Could not locate any relevant GPS data");
  auto near = database();
  // An offset 31 s smaller puts the photograph at 06:00:31 UTC, 59 s before the point.
  near.settings.gps_exif_utc_time_offset = 14400 - 31;
  EXPECT_TRUE(near.getGPSPointForDate(exif, "").has_value());
  auto unlimited = database();
  // A threshold of 0 turns the limit off, so it does not mean that an exact match is required.
  unlimited.settings.gps_time_ignore_threshold = 0;
  EXPECT_TRUE(unlimited.getGPSPointForDate(exif, "").has_value());

  // No dialogs: the outcome is not shown.
  const std::size_t shown = messages().size();
  auto quiet = database();
  quiet.showDialogs = false;
  // 10:01:00 is 06:01:00 UTC, 30 s from the point, so this look-up succeeds and would otherwise
  // have shown a success message.
  EXPECT_TRUE(quiet.getGPSPointForDate(DateTime{2011, 6, 1, 10, 1, 0}, "").has_value());
  EXPECT_EQ(messages().size(), shown);
}

TEST_F(GpsTest, OffsetFileAppliesToItsPeriodAndCamera) {
  // Each point fits one of the two offsets for a 10:00:00 photograph: two hours lead to 08:00 and
  // latitude 1, the default four hours to 06:00 and latitude 2. The latitude therefore tells which
  // offset was used.
  track("a.gpx", trkpt(1, 0, "2011-06-15T08:00:00Z") + trkpt(2, 0, "2011-06-15T06:00:00Z"));
  // The offset file is picked up from the image folder by its name. Comment lines and blank lines
  // in it are skipped.
  writeFile(tmp / "images" / "gps_exif_utc_offsets.txt",
            "# camera time minus UTC\r\n\r\n2011:06:01 00:00:00,2011:06:30 23:59:59,7200,7200,Cam A\r\n");
  auto db = database();
  db.settings.gps_time_ignore_threshold = 0;
  auto fromFile = db.getGPSPointForDate(DateTime{2011, 6, 15, 10, 0, 0}, "Cam A");
  ASSERT_TRUE(fromFile.has_value());
  EXPECT_DOUBLE_EQ(fromFile->latitude, 1);
  EXPECT_NE(messages().back().find("Exif/UTC Offset: 7200 seconds\r\nSource: "), std::string::npos);
  EXPECT_NE(messages().back().find("gps_exif_utc_offsets.txt\r\nOffset entry "), std::string::npos);
  auto other = database();
  other.settings.gps_time_ignore_threshold = 0;
  auto fromSetting = other.getGPSPointForDate(DateTime{2011, 6, 15, 10, 0, 0}, "Cam B");
  ASSERT_TRUE(fromSetting.has_value());
  EXPECT_DOUBLE_EQ(fromSetting->latitude, 2);
  // The message has a Source line when the offset came from a file; for the plain setting it is
  // left out.
  EXPECT_EQ(messages().back().find("Source: "), std::string::npos);
}

TEST_F(GpsTest, FolderSearch) {
  auto db = database();
  // The setter trims blanks and adds a missing dot, but keeps the case as given.
  db.setTrackPointFileExtension(" gpx ");
  EXPECT_EQ(db.trackPointFileExtension(), ".gpx");
  db.setTrackPointFileExtension(".GPX");
  EXPECT_EQ(db.trackPointFileExtension(), ".GPX");

  // No track files anywhere: said even when the database shows no dialogs.
  db.showDialogs = false;
  EXPECT_FALSE(db.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 0}, "").has_value());
  EXPECT_EQ(messages().back(), "Could not find any GPS data files");

  // Custom folders with placeholders; the same folder twice is searched twice.
  fs::create_directories(tmp / "project" / "tracks");
  writeFile(tmp / "project" / "tracks" / "t.gpx", gpx(trkpt(5, 5, "2011-06-01T06:00:00Z")));
  writeFile(tmp / "project" / "tracks" / "notes.txt", "x");
  auto custom = database();
  custom.settings.gps_search_image_dir = false;
  custom.settings.gps_search_custom_dir = true;
  // The list is split at the bars, blanks around each entry are trimmed, and the placeholder is
  // replaced by the project folder. A folder that does not exist is passed over without stopping
  // the search.
  custom.settings.gps_custom_directory = " {project_dir}/tracks | " + (tmp / "project" / "tracks").string() + "|" +
                                         (tmp / "nowhere").string();
  custom.folders.projectFolder = (tmp / "project").string();
  std::vector<std::string> status;
  // The callback holds a reference to the status vector, which therefore has to live as long as
  // the database may report progress.
  custom.status = [&](const std::string& s) { status.push_back(s); };
  EXPECT_TRUE(custom.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 0}, "").has_value());
  // The one track file is counted once for each of the two entries naming its folder; notes.txt is
  // left out by its extension.
  EXPECT_EQ(custom.fileCount(), 2);
  ASSERT_GE(status.size(), 3u);
  EXPECT_EQ(status.front(), "Searching for GPS Data Files...");
  EXPECT_EQ(status[1].rfind("Parsing GPS Data File: 1/2\r\n\r\n", 0), 0u);
  // The search ends with an empty status, which removes the progress text.
  EXPECT_EQ(status.back(), "");
}

// A track file whose content cannot be read (an altitude beyond any single
// number) is said so once, though the quick look at its ends and the whole
// reading that follows both meet the fault, and gives no points: not the one
// before the fault, 20 s from the photograph. The other file still gives its.
TEST_F(GpsTest, AnUnreadableTrackFileIsReportedOnceAndGivesNoPoints) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "quick look first" : "whole file");
    // The largest single-precision number is about 3.4e38, so 1e39 overflows. The good points in
    // this file are 20 s and 10 s from the photograph, nearer than the 30 s of the other file, so
    // a result of 20 shows that they were dropped.
    track("a.gpx", trkpt(10, 100, "2011-06-01T05:59:40Z") + trkpt(11, 101, "2011-06-01T05:59:50Z") +
                       "<trkpt lat=\"7\" lon=\"7\"><ele>1e39</ele><time>2011-06-01T06:00:00Z</time></trkpt>\r\n");
    track("b.gpx", trkpt(20, 120, "2011-06-01T06:00:30Z"));
    auto db = database();
    db.settings.gps_fast_parse = fast;
    // Clears the recorded dialogs so that the count below covers this round alone.
    dialogs->calls.clear();
    const std::optional<cGPSPoint> point = db.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 0}, "");
    std::size_t told = 0;
    for (const std::string& text : messages()) told += text.rfind("Error 6 parsing content from ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(told, 1u) << ::testing::PrintToString(messages());
    ASSERT_TRUE(point.has_value());
    EXPECT_DOUBLE_EQ(point->latitude, 20);
  }
}

// GPX is XML: a point's attributes are read by name, however the file writes
// them (either quote, any blanks around "=" and between attributes, lines
// broken inside the tag, character references), and nothing else that
// happens to hold "lat=" is taken for one. Each case is a track file on disk
// read as the look-up reads it.
TEST_F(GpsTest, TrackFilesAreReadAsXml) {
  // The expected pairs are latitude and longitude, in file order.
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::pair<double, double>> points;
  };
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">\n<trk><trkseg>\n";
  const std::string tail = "</trkseg></trk>\n</gpx>\n";
  const std::string t1 = "<time>2011-06-01T06:00:00Z</time>";
  const std::string t2 = "<time>2011-06-01T06:00:40Z</time>";
  // Several cases hold a decoy that a plain text search would take: lat=1 inside another
  // attribute, x:lat from another namespace, or a 1999 time within a comment. In the character
  // references, 46 is the code of a dot and 56 that of the digit 8, giving 46.5 and 8.5.
  const Case cases[] = {
      {"single quotes", head + "<trkpt lat='46.5' lon='8.5'>" + t1 + "</trkpt>" + tail, {{46.5, 8.5}}},
      {"a tab between the attributes", head + "<trkpt lat=\"46.5\"\tlon=\"8.5\">" + t1 + "</trkpt>" + tail, {{46.5, 8.5}}},
      {"blanks around =", head + "<trkpt lat = \"46.5\" lon =\t'8.5' >" + t1 + "</trkpt>" + tail, {{46.5, 8.5}}},
      {"another attribute holding lat=",
       head + "<trkpt src=\"lat=1 lon=2\" lat=\"46.5\" lon=\"8.5\">" + t1 + "</trkpt>" + tail, {{46.5, 8.5}}},
      {"attributes on lines of their own, CR LF",
       "<?xml version=\"1.0\"?>\r\n<gpx>\r\n<trkpt\r\n  lon=\"8.5\"\r\n  lat=\"46.5\"\r\n>\r\n" + t1 + "\r\n</trkpt>\r\n</gpx>\r\n",
       {{46.5, 8.5}}},
      {"character references", head + "<trkpt lat=\"46&#46;5\" lon=\"&#56;.5\">" + t1 + "</trkpt>" + tail, {{46.5, 8.5}}},
      {"an attribute of another namespace named lat",
       "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:x=\"urn:x\"><trkpt x:lat=\"1\" lat=\"46.5\" lon=\"8.5\">" +
           t1 + "</trkpt></gpx>",
       {{46.5, 8.5}}},
      {"a comment and CDATA inside the point",
       head + "<trkpt lat=\"46.5\" lon=\"8.5\"><!-- <time>1999-01-01T00:00:00Z</time> lat=\"1\" --><time><![CDATA[2011-06-01T06:00:00Z]]></time></trkpt>" +
           tail,
       {{46.5, 8.5}}},
      {"a byte order mark and a default namespace",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"-16\" lon=\"179.9\">" +
           t1 + "</wpt></gpx>",
       {{-16, 179.9}}},
      {"Latin-1 text in a name",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><trk><name>Z\xFCrich</name><trkseg><trkpt lat=\"47.4\" lon=\"8.5\">" +
           t1 + "</trkpt><trkpt lat=\"47.5\" lon=\"8.6\">" + t2 + "</trkpt></trkseg></trk></gpx>",
       {{47.4, 8.5}, {47.5, 8.6}}},
      {"windows-1252 text in a name (a single-byte encoding the XML reader does not know itself)",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><gpx><trk><name>\x80 Z\xFCrich \x93</name><trkseg><trkpt lat=\"47.4\" lon=\"8.5\">" +
           t1 + "</trkpt></trkseg></trk></gpx>",
       {{47.4, 8.5}}},
      {"an empty point and a point without a time",
       head + "<trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"><ele>5</ele></trkpt><trkpt lat=\"46.5\" lon=\"8.5\">" + t1 +
           "</trkpt>" + tail,
       {{46.5, 8.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = messages().size();
    writeFile(tmp / "case.gpx", c.file);
    cGPSFile f;
    f.filename = (tmp / "case.gpx").string();
    f.parseFile(false);
    EXPECT_EQ(f.lastError(), "");
    ASSERT_EQ(f.getTrackPointCount(), static_cast<std::int32_t>(c.points.size()));
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_DOUBLE_EQ((*f.trackPoints())[i].latitude, c.points[i].first);
      EXPECT_DOUBLE_EQ((*f.trackPoints())[i].longitude, c.points[i].second);
    }
    // The first kept point has the 06:00:00 time in each case, which also proves that the CDATA
    // text was read and the commented time was not.
    EXPECT_EQ((*f.trackPoints())[0].date_time, (DateTime{2011, 6, 1, 6, 0, 0}));
    // Points without a time, and the empty one, are dropped silently, unlike points with half a
    // position.
    EXPECT_EQ(messages().size(), before) << ::testing::PrintToString(messages());
  }
}

// A track file that is not whole XML gives the whole points before the damage
// and none after it (no position is made up of a broken point), and says so
// once, naming the file and the line; the quick look at its ends says nothing.
TEST_F(GpsTest, ADamagedTrackFileGivesThePointsBeforeTheDamageAndNamesTheLine) {
  struct Case {
    const char* name;
    std::string damage;  // after two whole points on lines 3 and 4
    int line;
  };
  const Case cases[] = {
      {"cut inside a point", "<trkpt lat=\"3\" lon=\"4\"><time>2011-06-01T06:0", 5},
      {"cut inside a start tag", "<trkpt lat=\"3\" lo", 5},
      {"a closing tag that closes nothing", "\n</trk>\n<trkpt lat=\"3\" lon=\"4\">\n<time>2011-06-01T06:00:20Z</time></trkpt></trkseg></trk></gpx>\n", 6},
      {"a bare ampersand in a name", "<trkpt lat=\"3\" lon=\"4\"><name>A & B</name><time>2011-06-01T06:00:20Z</time></trkpt></trkseg></trk></gpx>\n", 5},
      {"an attribute given twice", "<trkpt lat=\"3\" lat=\"5\" lon=\"4\"><time>2011-06-01T06:00:20Z</time></trkpt></trkseg></trk></gpx>\n", 5},
  };
  for (const Case& c : cases) {
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", quick look first" : ", whole file"));
      fs::remove_all(tmp / "images");
      fs::create_directories(tmp / "images");
      writeFile(tmp / "images" / "walk.gpx", "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n"
                                             "<trkpt lat=\"10\" lon=\"20\"><time>2011-06-01T06:00:00Z</time></trkpt>\n"
                                             "<trkpt lat=\"11\" lon=\"21\"><time>2011-06-01T06:00:10Z</time></trkpt>\n" +
                                                 c.damage);
      const std::size_t before = messages().size();
      auto db = database();
      db.settings.gps_fast_parse = fast;
      db.settings.gps_trackpoint_interpolation_method = 2;  // the point after the photograph: none is whole
      // The photograph is at 06:00:15 UTC. In the last three cases a point timed 06:00:20 sits at
      // or beyond the damage, so it would be returned here if reading went on after the error.
      EXPECT_FALSE(db.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 15}, "").has_value());
      // The look-up also shows its own outcome, so the damage messages are picked out by how they
      // begin.
      std::vector<std::string> damaged;
      for (std::size_t i = before; i < messages().size(); ++i)
        if (messages()[i].rfind("The GPS track file ", 0) == 0) damaged.push_back(messages()[i]);
      ASSERT_EQ(damaged.size(), 1u) << ::testing::PrintToString(messages());
      const std::string file = (tmp / "images" / "walk.gpx").string();
      // The comparison stops at the bracket, leaving the wording of the XML reader's reason open.
      EXPECT_EQ(damaged[0].rfind("The GPS track file " + file + " is damaged at line " + std::to_string(c.line) + " (", 0), 0u)
          << damaged[0];
      EXPECT_NE(damaged[0].find("): 2 points before it are used, nothing after it."), std::string::npos) << damaged[0];

      // The whole points before it are still there for a photograph between them.
      auto between = database();
      between.settings.gps_fast_parse = fast;
      between.settings.gps_trackpoint_interpolation_method = 3;
      // 06:00:05 UTC is halfway between the two whole points, hence 10.5 and 20.5.
      const auto p = between.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 5}, "");
      ASSERT_TRUE(p.has_value());
      EXPECT_DOUBLE_EQ(p->latitude, 10.5);
      EXPECT_DOUBLE_EQ(p->longitude, 20.5);
    }
  }
}

// Interpolating between two points goes the short way round the earth: across
// the 180th meridian the answer lies near +-180, never on the far side.
TEST_F(GpsTest, InterpolationCrossesThe180thMeridianTheShortWay) {
  struct Case {
    double lonBefore, lonAfter;
    int seconds;  // of the 40 between the points
    double longitude;
  };
  // From 179.9 to -179.9 the short way is 0.2 degrees. After 10 of 40 s the answer is 179.9 + 0.05
  // = 179.95; after 30 s it is 180.05, which wraps to -179.95. The pair -90 and 80 is 170 degrees
  // apart, still under half a turn, so it is interpolated directly: -90 + 42.5 = -47.5.
  const Case cases[] = {
      {179.9, -179.9, 20, 180},    {179.9, -179.9, 10, 179.95}, {179.9, -179.9, 30, -179.95},
      {-179.9, 179.9, 20, -180},   {-179.9, 179.9, 30, 179.95}, {170, -170, 10, 175},
      {10, 20, 20, 15},            {-170, 170, 20, -180},       {-90, 80, 10, -47.5},
      {180, -180, 20, 180},        {0, 0, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lonBefore) + " to " + std::to_string(c.lonAfter) + " at " + std::to_string(c.seconds));
    // Without this the track of the previous case could still be in the folder and add its points.
    fs::remove_all(tmp / "images");
    track("t.gpx", trkpt(-16, c.lonBefore, "2011-06-01T06:00:00Z") + trkpt(-16, c.lonAfter, "2011-06-01T06:00:40Z"));
    auto db = database();
    db.settings.gps_trackpoint_interpolation_method = 3;
    const auto p = db.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, c.seconds}, "");
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->latitude, -16, 1e-9);
    // 180 and -180 are the same meridian, so either sign is accepted there.
    if (std::fabs(c.longitude) == 180) {
      EXPECT_NEAR(std::fabs(p->longitude), 180, 1e-9);
    } else {
      EXPECT_NEAR(p->longitude, c.longitude, 1e-9);
    }
    // A sum such as 180.05 has to be brought back into the valid range before it is returned.
    EXPECT_TRUE(isLongitude(p->longitude));
  }
}
