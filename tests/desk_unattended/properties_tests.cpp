// Project Properties: the GPS boxes in feet or metres, the UTC
// offset from a GPS observation, the look-up from a photograph's EXIF GPS data
// (written by exiftool), the split of a pasted pair, and what "/gps" does
// without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/mainwindow/projectproperties.h"
#include "desk/metadata/cExifFormatter.h"
#include "desk/metadata/clsSunrise.h"
#include "desk/project/lensoperations.h"
#include "desk/services/conversions.h"
#include "desk/services/interfaces.h"
#include "desk/services/vberror.h"
#include "tests/desk_metadata/gpstable.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;

class PropertiesTest : public UnattendedTest {
 protected:
  // A 64 x 48 photograph named file with the EXIF tags exiftool writes from
  // the given arguments ("-Tag=value").
  std::string taggedPhotograph(const std::string& file, const std::vector<std::string>& tags) {
    const std::string path = (temp / file).string();
    convert({"-size", "64x48", "gradient:red-blue", path});
    std::vector<std::string> args = {"-q", "-overwrite_original"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(path);
    const auto r = corv::test::runProgram("/usr/bin/exiftool", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }
  // A photograph with a GPS position 100 m up, observed at 10:23:05 UTC; the
  // camera's clock said 14:30:05.
  std::string gpsPhotograph() {
    return taggedPhotograph("gps photo.jpg",
                            {"-GPSLatitude=47.5", "-GPSLatitudeRef=N", "-GPSLongitude=8.25", "-GPSLongitudeRef=E",
                             "-GPSAltitude=100", "-GPSAltitudeRef=0", "-GPSDateStamp=2010:05:12",
                             "-GPSTimeStamp=10:23:05", "-DateTimeOriginal=2010:05:12 14:30:05", "-Model=TestCam"});
  }
  static std::string sun(double lat, double lon, const DateTime& day, int hours) {
    clsSunrise s;
    double rise = -1, set = -1;
    s.getSunriseSunsetTimes(day, lat, lon, hours, rise, set);
    return "Sunrise: " + s.formatSunTime(rise) + ",   Sunset: " + s.formatSunTime(set);
  }
};

// The elevation box shows feet to the hundredth (or metres as kept), and a
// box left as shown gives back the altitude behind it: one pass through the
// dialog changes nothing. What the user types is converted.
TEST_F(PropertiesTest, ElevationInFeetAndBack) {
  cProjectProperties p(*project);
  p.showGPSData(47.5, 8.25, 100, std::nullopt, std::nullopt);
  EXPECT_EQ(p.txtGPSData, (std::array<std::string, 3>{"47.5", "8.25", "328.08"}));
  EXPECT_EQ(p.lblSunStats, "");
  ASSERT_TRUE(p.updateProjectMetadata());
  EXPECT_FLOAT_EQ(project->projectMetadata()->gpsData.altitude, 100);
  p.txtGPSData[2] = "329";
  ASSERT_TRUE(p.updateProjectMetadata());
  EXPECT_NEAR(project->projectMetadata()->gpsData.altitude, 100.28, 0.01);

  // The project's own altitude and position, shown and taken back untouched.
  cGPSPoint& gps = project->projectMetadata()->gpsData;
  gps = cGPSPoint{};
  gps.latitude = 47.123456789012345;
  gps.longitude = 8.5;
  gps.altitude = 408.5f;
  p.populate();
  EXPECT_EQ(p.txtGPSData[2], "1340.22");
  ASSERT_TRUE(p.updateProjectMetadata());
  EXPECT_FLOAT_EQ(gps.altitude, 408.5f);
  EXPECT_DOUBLE_EQ(gps.latitude, 47.123456789012345);

  s().gps_elevation_units = 1;  // metres: as they are
  p.showGPSData(47.5, 8.25, 100, std::nullopt, std::nullopt);
  EXPECT_EQ(p.txtGPSData[2], "100");
  p.txtGPSData[2] = "250,5";
  ASSERT_TRUE(p.updateProjectMetadata());
  EXPECT_FLOAT_EQ(gps.altitude, 250.5f);
}

// OK refuses a position off the earth or a box that holds no number, naming
// the box, and the metadata keeps what it had; a blank box is no position.
TEST_F(PropertiesTest, GpsBoxesOffTheEarthOrNotNumbersAreRefused) {
  struct Case {
    std::array<std::string, 3> boxes;
    int refused;
    const char* message;
  };
  const Case cases[] = {
      {{"1e300", "8", "10"}, 0, "Latitude must be a number from -90 to 90 degrees, not \"1e300\"."},
      {{"47", "nan", "10"}, 1, "Longitude must be a number from -180 to 180 degrees, not \"nan\"."},
      {{"-90.5", "8", "10"}, 0, "Latitude must be a number from -90 to 90 degrees, not \"-90.5\"."},
      {{"47", "180,25", "10"}, 1, "Longitude must be a number from -180 to 180 degrees, not \"180,25\"."},
      {{"47", "inf", "10"}, 1, "Longitude must be a number from -180 to 180 degrees, not \"inf\"."},
      {{"47", "8", "high"}, 2, "Elevation must be a number, not \"high\"."},
      {{"47", "8", "1e300"}, 2, "Elevation must be a number, not \"1e300\"."},
      {{"-90", "180", "-10"}, -1, nullptr},
      {{"", " ", "0"}, -1, nullptr},
  };
  cGPSPoint& gps = project->projectMetadata()->gpsData;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes[0] + " " + c.boxes[1] + " " + c.boxes[2]);
    gps = cGPSPoint{};
    gps.latitude = 12.5;
    cProjectProperties p(*project);
    p.txtComment = "changed";
    p.txtGPSData = c.boxes;
    const std::size_t before = messages().size();
    EXPECT_EQ(p.updateProjectMetadata(), c.refused < 0);
    EXPECT_EQ(p.refusedGPSBox(), c.refused);
    if (c.message) {
      ASSERT_EQ(messages().size(), before + 1);
      EXPECT_EQ(messages().back(), c.message);
      EXPECT_DOUBLE_EQ(gps.latitude, 12.5);
      EXPECT_NE(project->projectMetadata()->comment, "changed");
    } else {
      EXPECT_EQ(messages().size(), before);
      EXPECT_DOUBLE_EQ(gps.latitude, c.boxes[0] == "" ? 0 : -90);
    }
  }
}

TEST_F(PropertiesTest, UtcOffsetFromTheObservationRoundsToQuarterHours) {
  cProjectProperties p(*project);
  const DateTime day{2010, 5, 12, 14, 30, 5};
  const DateTime observed{2010, 5, 12, 10, 23, 5};  // 4 h 7 min before the camera's time
  p.showGPSData(47.5, 8.25, 0, day, observed);
  EXPECT_EQ(p.lblGPSTrackPointDate, "Observation Date: 2010-05-12 10:23:05");
  EXPECT_EQ(p.lblSunStats, sun(47.5, 8.25, day, 4));
  EXPECT_NE(p.lblSunStats, sun(47.5, 8.25, day, 5));
  // Without an observation the setting's offset (14400 s) is used.
  p.showGPSData(47.5, 8.25, 0, day, std::nullopt);
  EXPECT_EQ(p.lblGPSTrackPointDate, "");
  EXPECT_EQ(p.lblSunStats, sun(47.5, 8.25, day, 4));
}

// A position interpolated between two track points was observed when the
// photograph was taken: Properties takes the local offset, and with it the
// times of sunrise and sunset, from that moment (Oslo in May, a camera on
// summer time, two hours ahead of UTC), not from the moment of the look-up.
TEST_F(PropertiesTest, SunriseAndSunsetAfterInterpolation) {
  const std::string photo = taggedPhotograph("oslo.jpg", {"-DateTimeOriginal=2023:05:20 13:00:00"});
  ASSERT_FALSE(HasFailure()) << "exiftool could not tag the photograph";
  corv::test::writeFile(temp / "oslo.gpx",
                        "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
                        "<trkpt lat=\"59.90\" lon=\"10.74\"><time>2023-05-20T10:59:50Z</time></trkpt>\r\n"
                        "<trkpt lat=\"59.92\" lon=\"10.76\"><time>2023-05-20T11:00:10Z</time></trkpt>\r\n"
                        "</trkseg></trk></gpx>\r\n");
  s().gps_custom_directory = (temp / "no tracks").string();
  s().gps_exif_utc_time_offset = 7200;
  s().gps_trackpoint_interpolation_method = 3;
  addImage(photo, 64, 48);
  const DateTime day{2023, 5, 20, 13, 0, 0};
  for (const std::int64_t hoursLater : {0, 9, 30}) {
    SCOPED_TRACE(std::to_string(hoursLater) + " h after the photograph");
    clock->current = DateTime::fromSeconds(day.toSeconds() + hoursLater * 3600);
    cProjectProperties p(*project);
    p.txtDate = "2023-05-20 13:00:00";
    p.getGPSData();
    EXPECT_NEAR(mCDbl(p.txtGPSData[0]), 59.91, 1e-9);
    EXPECT_NEAR(mCDbl(p.txtGPSData[1]), 10.75, 1e-9);
    EXPECT_EQ(p.lblGPSTrackPointDate, "Observation Date: 2023-05-20 11:00:00");
    EXPECT_EQ(p.lblSunStats, sun(59.91, 10.75, day, 2));
    EXPECT_EQ(p.lblSunStats, "Sunrise: 4:29 AM,   Sunset: 9:58 PM");
  }
}

TEST_F(PropertiesTest, PositionFromThePhotographsExifData) {
  const std::string photo = gpsPhotograph();
  addImage(photo, 64, 48);
  cProjectProperties p(*project);
  p.populate();
  p.txtDate = "2010-05-12 14:30:05";
  p.getGPSData();
  EXPECT_EQ(p.txtGPSData, (std::array<std::string, 3>{"47.5", "8.25", "328.08"}));
  EXPECT_EQ(p.lblGPSTrackPointDate, "Observation Date: 2010-05-12 10:23:05");
  EXPECT_EQ(p.lblSunStats, sun(47.5, 8.25, DateTime{2010, 5, 12, 14, 30, 5}, 4));

  // OK: the metadata takes the boxes, the edited date too, as the box shows it.
  project->projectMetadata()->dateTime = "2010:05:12 14:30:05";
  p.updateProjectMetadata();
  EXPECT_DOUBLE_EQ(project->projectMetadata()->gpsData.latitude, 47.5);
  EXPECT_EQ(p.txtDate, "2010-05-12 14:30:05");
  EXPECT_EQ(project->projectMetadata()->dateTime, "2010-05-12 14:30:05");
  EXPECT_TRUE(messages().empty());

  // No date: the look-up cannot start.
  p.txtDate = "yesterday";
  p.getGPSData();
  EXPECT_EQ(messages().back().rfind("Could not parse date: \"yesterday\"\r\n\r\nUse a format like: ", 0), 0u);
}

TEST_F(PropertiesTest, NoPositionLeavesTheBoxesAlone) {
  const std::string plain = (temp / "plain.jpg").string();
  convert({"-size", "64x48", "gradient:red-blue", plain});
  addImage(plain, 64, 48);
  s().gps_custom_directory = (temp / "no tracks").string();
  cProjectProperties p(*project);
  p.txtGPSData = {"1", "2", "3"};
  p.txtDate = "2010-05-12 14:30:05";
  p.getGPSData();
  EXPECT_EQ(p.txtGPSData, (std::array<std::string, 3>{"1", "2", "3"}));
}

TEST_F(PropertiesTest, APastedPairIsOfferedForSplitting) {
  cProjectProperties p(*project);
  p.txtGPSData[0] = "47.1, 8.5";
  dialogs->answers = {vb::Yes};
  p.gpsBoxLostFocus(0);
  EXPECT_EQ(messages().back(), "Split \"47.1, 8.5\" into lat/lon pair?");
  EXPECT_EQ(p.txtGPSData[0], "47.1");
  EXPECT_EQ(p.txtGPSData[1], " 8.5");
  p.txtGPSData[1] = "8,5";  // a decimal comma is offered too
  dialogs->answers = {vb::No};
  p.gpsBoxLostFocus(1);
  EXPECT_EQ(messages().back(), "Split \"8,5\" into lat/lon pair?");
  EXPECT_EQ(p.txtGPSData[1], "8,5");

  s().gps_map_url = "https://map.example/?q=%lat%,%lon%&e=%ele%";
  p.txtGPSData = {"47,5", "8.25", "10"};
  EXPECT_EQ(p.mapAddress(), "https://map.example/?q=47.5,8.25&e=10");
}

TEST_F(PropertiesTest, GpsActionWithoutAWindow) {
  const std::string photo = gpsPhotograph();
  addImage(photo, 64, 48);
  project->projectMetadata()->dateTime = "2010:05:12 14:30:05";
  gpsActionForProject(*project);
  const cGPSPoint& gps = project->projectMetadata()->gpsData;
  EXPECT_DOUBLE_EQ(gps.latitude, 47.5);
  EXPECT_DOUBLE_EQ(gps.longitude, 8.25);
  EXPECT_FLOAT_EQ(gps.altitude, 100);  // as the photograph gives it, not through whole feet
  EXPECT_TRUE(dialogs->calls.empty());

  // Without a date nothing is asked either; the project keeps its position.
  project->projectMetadata()->dateTime = "";
  project->projectMetadata()->gpsData.latitude = 1;
  logToFile();
  gpsActionForProject(*project);
  EXPECT_TRUE(dialogs->calls.empty());
  EXPECT_DOUBLE_EQ(project->projectMetadata()->gpsData.latitude, 1);
  EXPECT_NE(logText().find("MsgBox: Corvanta: Could not parse date: "), std::string::npos);
}

// Every photograph of the EXIF GPS table (every GPS tag in every TIFF type
// and count, time stamps with fractions up to 59.999 also at the end of a
// day, a month and a year, date stamps blank, partial and malformed,
// altitudes with every reference), the first of two images: the summary and
// the boxes of Project Properties, and the look-up "/gps" runs, never fail
// on it. The photograph's position is kept; the observation shown is the
// moment its GPS stamps name, rounded to the nearest second (59.6 is the next
// minute's first second), or none when they name no time; the altitude is
// the row's, below sea level for the references 1 and 3.
TEST_F(PropertiesTest, EveryPhotographOfTheGpsTable) {
  const std::vector<GpsTagRow> rows = gpsTagTable();
  s().gps_custom_directory = (temp / "no tracks").string();
  s().gps_elevation_units = 1;  // metres, as the table holds them
  fs::create_directories(temp / "table");
  std::size_t observed = 0, positions = 0, broken = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const GpsTagRow& row = rows[i];
    SCOPED_TRACE(describeGpsRow(row));
    const std::string photo = (temp / "table" / ("row " + std::to_string(i) + ".jpg")).string();
    const std::string second = (temp / "table" / ("row " + std::to_string(i) + " b.jpg")).string();
    corv::test::writeFile(photo, gpsTablePhotograph(row));
    corv::test::writeFile(second, gpsTablePhotograph(row));
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    ASSERT_TRUE(f.ReadFile(photo));
    const double latitude = f.getGPSLat(), longitude = f.getGPSLon(), altitude = f.getGPSAlt();
    const bool placed = latitude != 0 && longitude != 0;
    std::optional<DateTime> when;
    if (row.observedUtc) when = DateTime::fromSeconds(*row.observedUtc);

    project = std::make_shared<cPTObject>();
    installProject(project);
    addImage(photo, 64, 48);
    addImage(second, 64, 48);
    const std::size_t before = messages().size();

    // The window's summary and boxes.
    cProjectProperties shown(*project);
    try {
      shown.lblProjectProperties = projectPropertiesSummary(*project);
      shown.populate();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "Project Properties cannot show: " << toVbError(e).description();
      ++broken;
      continue;
    }
    EXPECT_TRUE(shown.lblProjectProperties.starts_with("Image Count: 2\r\n")) << shown.lblProjectProperties;
    if (placed) {
      EXPECT_EQ(shown.txtGPSData[0], vbText(latitude));
      EXPECT_EQ(shown.txtGPSData[1], vbText(longitude));
      if (row.altitude) {
        EXPECT_FLOAT_EQ(project->projectMetadata()->gpsData.altitude, static_cast<float>(*row.altitude));
      }
      if (when) {
        EXPECT_EQ(project->projectMetadata()->gpsData.date_time, *when);
        EXPECT_EQ(shown.lblGPSTrackPointDate, "Observation Date: " + when->toText());
        EXPECT_TRUE(shown.lblSunStats.starts_with("Sunrise: ")) << shown.lblSunStats;
        ++observed;
      }
      ++positions;
    }

    // The look-up as "/gps" runs it keeps the photograph's position.
    try {
      gpsActionForProject(*project);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "The look-up fails: " << toVbError(e).description();
      ++broken;
      continue;
    }
    const cGPSPoint& kept = project->projectMetadata()->gpsData;
    if (placed) {
      EXPECT_DOUBLE_EQ(kept.latitude, latitude);
      EXPECT_DOUBLE_EQ(kept.longitude, longitude);
      EXPECT_FLOAT_EQ(kept.altitude, static_cast<float>(altitude));
    }
    // Said: a value left out, and, for a photograph without a position, that
    // no track file could give one.
    for (std::size_t m = before; m < messages().size(); ++m)
      EXPECT_TRUE(messages()[m].find("the photograph's GPS position is ignored.") != std::string::npos ||
                  messages()[m].find("the photograph's GPS altitude is ignored.") != std::string::npos ||
                  (!placed && messages()[m] == "Could not find any GPS data files"))
          << messages()[m];
  }
  std::cout << rows.size() << " photographs: " << positions << " positions kept, " << observed
            << " observation times shown, " << broken << " stopped Project Properties or the look-up\n";
}

// Saving looks the position up in the track files beside the photograph when
// the setting asks for it and the project has none; its messages go to the
// log, never to the screen.
TEST_F(PropertiesTest, SavingFillsThePositionFromTheTrackFiles) {
  const std::string photo = taggedPhotograph("dated photo.jpg", {"-DateTimeOriginal=2010:05:12 14:30:05"});
  ASSERT_FALSE(HasFailure()) << "exiftool could not tag the photograph";
  // The camera's clock runs 4 h ahead of UTC (the default offset): 10:30:05 UTC.
  corv::test::writeFile(temp / "walk.gpx",
                        "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.1\"><trk><trkseg>\r\n"
                        "<trkpt lat=\"46.25\" lon=\"7.5\"><ele>1200</ele><time>2010-05-12T10:30:00Z</time></trkpt>\r\n"
                        "<trkpt lat=\"46.5\" lon=\"7.75\"><ele>1300</ele><time>2010-05-12T10:31:00Z</time></trkpt>\r\n"
                        "</trkseg></trk></gpx>\r\n");
  s().gps_custom_directory = (temp / "no tracks").string();
  addImage(photo, 64, 48);
  logToFile();

  struct Case {
    bool setting;
    double knownLatitude;  // a position the project already holds
    const char* latitudeLine;
  };
  for (const Case& c : {Case{false, 0, "#-ImageGPSLatitude 0\r\n"}, Case{true, 0, "#-ImageGPSLatitude 46.25\r\n"},
                        Case{true, 12.5, "#-ImageGPSLatitude 12.5\r\n"}}) {
    SCOPED_TRACE(std::to_string(c.setting) + " " + std::to_string(c.knownLatitude));
    s().gps_populate_when_saving = c.setting;
    project->setProjectMetadata(std::make_shared<cProjectMetadata>());
    project->projectMetadata()->gpsData.latitude = c.knownLatitude;
    const std::string text = project->createProjectFile();
    EXPECT_NE(text.find(c.latitudeLine), std::string::npos) << text;
    EXPECT_EQ(text.find("#-ImageGPSLongitude 7.5\r\n") != std::string::npos, c.setting && c.knownLatitude == 0);
    EXPECT_TRUE(dialogs->calls.empty());
  }
  // The look-up's outcome went to the log instead of a message box.
  EXPECT_NE(logText().find("MsgBox: Corvanta: Success: Found GPS data point recorded at: "), std::string::npos);
}

}  // namespace
}  // namespace corv::desk::test
