// Lens presets file, lens calculator, sunrise and sunset.
#include <gtest/gtest.h>

#include <cmath>
#include <cmath>
#include <filesystem>
#include <limits>

#include "desk/metadata/cLensCalculator.h"
#include "desk/metadata/cLensData.h"
#include "desk/metadata/clsSunrise.h"
#include "tests/desk_metadata/fixture.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::desk;
using corv::test::readFile;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {
class LensTest : public corv::desk::test::DeskTest {
 protected:
  // Each call gives a new, empty database on the same file, so what a second one holds after
  // reading can only have come from the disk.
  cLensDatabase db() {
    cLensDatabase d;
    d.databaseName = (tmp / "lens_settings.txt").string();
    return d;
  }
  TempDir tmp;
};
}  // namespace

TEST_F(LensTest, PresetsRoundTripInFileOrder) {
  cLensDatabase out = db();
  cLensData wide;
  // This name contains quotes, which delimit names in the file. It is replaced two lines below, so
  // at saving both the key and the name are plain Wide.
  wide.setData("Wide \"12mm\"", 97.5f, 0, 0.001f, -0.0125f, 0.00001f, 1.5f, -2, 0, 0, 1.6f);
  wide.description = "on the crop body";
  wide.name = "Wide";
  cLensData fish;
  fish.setData("Fish", 180, 3, 0, 0, 0, 0, 0, 0.25f, -0.5f, 1);
  out.addDataForName("Wide", wide);
  out.addDataForName("Fish", fish);
  // The expected text fixes the format: quoted name, ten numbers, quoted description and CR LF, in
  // the order of adding. Numbers use a decimal point and the shortest form, so 0.00001 becomes
  // 1E-05, and a preset without a description gets a standard one.
  out.saveToFile();
  EXPECT_EQ(readFile(tmp / "lens_settings.txt"),
            "\"Wide\" 97.5 0 0.001 -0.0125 1E-05 1.5 -2 0 0 1.6 \"on the crop body\"\r\n"
            "\"Fish\" 180 3 0 0 0 0 0 0.25 -0.5 1 \"No description\"\r\n");

  cLensDatabase in = db();
  in.readFromFile();
  ASSERT_EQ(in.getLensDataCount(), 2);
  // Presets are counted from 1. An index of 0 or one past the last gives a null pointer, as the
  // checks below show.
  EXPECT_EQ(in.getLensData(1)->getformattedData(), wide.getformattedData());
  EXPECT_EQ(in.getLensData(2)->getformattedData(), fish.getformattedData());
  EXPECT_EQ(in.getLensData(3), nullptr);
  EXPECT_EQ(in.getLensData(0), nullptr);
  EXPECT_TRUE(messages().empty());
}

TEST_F(LensTest, LenientLinesAndTheirMessages) {
  writeFile(tmp / "lens_settings.txt",
            "\"Comma\" 65,5 0 0,01 -0,02\r\n"            // decimal commas, few numbers, no description
            "   \r\n"
            "no quotes at all\r\n"                        // cannot be parsed
            "\"Short\" 40\r\n"                            // no lens type
            "\"comma\" 10 0 0 0 0 0 0 0 0 2 \"dup\"\r\n"  // the same name in other letters
            "\"Extra\" 20 2 1 2 3 4 5 6 7 8 9 10 \"x\"\r\n");
  cLensDatabase in = db();
  in.readFromFile();
  // Only Comma and Extra survive. The blank line is skipped silently, and the other three lines
  // give one message each without stopping the reading.
  ASSERT_EQ(in.getLensDataCount(), 2);
  const cLensData* comma = in.getLensData(1);
  // The comma counts as a decimal sign, so 65,5 is one number. The line has just four numbers; the
  // multiplier, tenth in order, falls back to 1.
  EXPECT_FLOAT_EQ(comma->v, 65.5f);
  EXPECT_FLOAT_EQ(comma->a, 0.01f);
  EXPECT_FLOAT_EQ(comma->b, -0.02f);
  EXPECT_FLOAT_EQ(comma->multiplier, 1);
  EXPECT_EQ(comma->description, "No description");
  // Extra has twelve numbers. The tenth, 8, is the multiplier, and the 9 and 10 after it are
  // ignored.
  EXPECT_FLOAT_EQ(in.getLensData(2)->multiplier, 8);
  const auto shown = messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Sorry -- the following error occurred while parsing the lens presets file: \r\n\r\n"
                      "Cannot parse lens preset name\r\n\r\nThis line cannot be understood: \r\n\r\nno quotes at all");
  EXPECT_NE(shown[1].find("\"Short\" 40"), std::string::npos);
  // rfind with position 0 tests for a prefix. Names are compared without regard to case, so
  // "comma" clashes with "Comma"; the earlier preset stays, as its 65.5 above shows.
  EXPECT_EQ(shown[2].rfind("Error occurred while adding a lens preset: comma\r\n\r\n", 0), 0u);
  EXPECT_EQ(dialogs->calls[2].title, "Error 457");

  cLensDatabase missing;
  // The directory "none" does not exist, so reading and saving both fail. Each reports its own
  // message, and the database stays empty after the read.
  missing.databaseName = (tmp / "none" / "lens_settings.txt").string();
  missing.readFromFile();
  EXPECT_EQ(missing.getLensDataCount(), 0);
  EXPECT_EQ(messages().back().rfind("Sorry -- the following error occurred while trying to read from the lens preset file: ", 0), 0u);
  missing.addDataForName("a", cLensData{});
  missing.saveToFile();
  EXPECT_EQ(messages().back().rfind("Error saving lens presets file: ", 0), 0u);
}

TEST_F(LensTest, CalculatorWorkedExamples) {
  cLensCalculator c;
  // A new calculator starts with the rectilinear formula. The 6000 by 4000 picture counts as about
  // 36 mm wide, and 18 / tan(45 degrees) = 18.
  EXPECT_NEAR(c.focalLength(90, 6000, 4000), 18.0, 0.01);
  EXPECT_NEAR(c.fieldOfView(18, 6000, 4000), 90.0, 0.01);
  c.lensType = 2;
  // Here the focal length is the width divided by the angle in radians: 36 / 3.1416 = 11.46.
  EXPECT_NEAR(c.focalLength(180, 6000, 4000), 11.46, 0.005);
  EXPECT_NEAR(c.fieldOfView(11.46f, 6000, 4000), 180.0, 0.05);
  c.lensType = 29;
  // The figures fit an angle of 4 * asin(36 / (4 * f)). At f = 9 the quotient is almost 1, where
  // the arcsine is so steep that a tiny difference in width moves the angle noticeably, hence the
  // wide tolerance.
  EXPECT_NEAR(c.fieldOfView(9, 6000, 4000), 360.0, 0.25);  // D is a hair under 36 mm
  // At 8.9 the quotient would be 36 / 35.6, above 1, where the arcsine has no value; the answer is
  // 0 and not NaN.
  EXPECT_EQ(c.fieldOfView(8.9f, 6000, 4000), 0.0f);
  EXPECT_NEAR(c.fieldOfView(c.focalLength(150, 6000, 4000), 6000, 4000), 150.0, 0.01);
  for (int type : {1, 4, 12}) {  // cylindrical, equirectangular, ...: the rectilinear formulas
    c.lensType = type;
    EXPECT_NEAR(c.focalLength(90, 6000, 4000), 18.0, 0.01);
  }
  c.lensType = 0;
  // Zero is the answer for input that has no result, here an angle or a focal length of 0.
  EXPECT_EQ(c.focalLength(0, 6000, 4000), 0.0f);
  EXPECT_EQ(c.fieldOfView(0, 6000, 4000), 0.0f);
  // Each side squared is 1.6e9 and still fits, but the sum of 3.2e9 exceeds 2147483647.
  EXPECT_EQ(c.focalLength(90, 40000, 40000), 0.0f);  // sides beyond the 32-bit sum
  EXPECT_EQ(c.fieldOfView(18, 0, 0), 0.0f);
}

TEST_F(LensTest, SunriseAndSunset) {
  clsSunrise sun;
  double rise = 0, set = 0;
  // The Almanac's own example: 25 June 1990, Wayne, New Jersey, EDT (UTC-4):
  // sunrise at about 5:26 am.
  sun.getSunriseSunsetTimes(DateTime{1990, 6, 25, 0, 0, 0}, 40.9, -74.3, -4, rise, set);
  // Times are decimal hours, so 5:26 is 5.433. The tolerance is two minutes here, while the text
  // below must match to the minute.
  EXPECT_NEAR(rise, 5.0 + 26.0 / 60, 2.0 / 60);
  EXPECT_EQ(sun.formatSunTime(rise), "5:26 AM");
  EXPECT_NEAR(set, 20.0 + 33.0 / 60, 3.0 / 60);
  // Compares only the start of the text, so any minute from 8:30 to 8:39 passes; the line above
  // sets the narrower limit.
  EXPECT_EQ(sun.formatSunTime(set).substr(0, 3), "8:3");

  // An offset of +2 hours shifts both times by two hours, wrapping into [0, 24).
  double rise2 = 0, set2 = 0;
  sun.getSunriseSunsetTimes(DateTime{1990, 6, 25, 0, 0, 0}, 40.9, -74.3, -2, rise2, set2);
  // The offset is only added to a finished result and does not enter the sun's position, so the
  // match can be almost exact.
  EXPECT_NEAR(rise2, rise + 2, 1e-9);
  EXPECT_NEAR(set2, std::fmod(set + 2, 24), 1e-9);
  EXPECT_LT(set2, 24);

  // East of Greenwich the sun rises earlier in UTC than at the same western longitude.
  double eastRise = 0, westRise = 0, ignored = 0;
  sun.getSunriseSunsetTimes(DateTime{2011, 6, 1, 0, 0, 0}, 48, 10, 0, eastRise, ignored);
  sun.getSunriseSunsetTimes(DateTime{2011, 6, 1, 0, 0, 0}, 48, -10, 0, westRise, ignored);
  // The earth turns 15 degrees an hour, so 20 degrees of longitude make 1.33 hours. The tolerance
  // of 0.05 hours is three minutes.
  EXPECT_NEAR(westRise - eastRise, 20.0 / 15, 0.05);

  // Neighbouring days near the quadrant changes of the sun's longitude.
  for (int month : {2, 5, 8, 11}) {
    // Reset for each month, so the first day is not compared with a day three months earlier.
    double previous = -1;
    for (int day = 1; day <= 12; ++day) {
      sun.getSunriseSunsetTimes(DateTime{2024, month, day, 0, 0, 0}, 45, 7, 1, rise, set);
      if (previous >= 0) {
        // Sunrise at this latitude moves by less than four minutes a day. A wrong quadrant would
        // be a jump of hours, since 90 degrees correspond to six.
        EXPECT_LT(std::fabs(rise - previous), 4.0 / 60) << month << "/" << day;
      }
      previous = rise;
    }
  }

  // Polar day and polar night: no event.
  sun.getSunriseSunsetTimes(DateTime{2024, 6, 21, 0, 0, 0}, 78, 15, 2, rise, set);
  // -1 stands for no event. It cannot be mistaken for a time, because times lie in [0, 24).
  EXPECT_EQ(rise, -1);
  EXPECT_EQ(set, -1);
  EXPECT_EQ(sun.formatSunTime(rise), "--:--");
  sun.getSunriseSunsetTimes(DateTime{2024, 12, 21, 0, 0, 0}, 78, 15, 1, rise, set);
  EXPECT_EQ(sun.formatSunTime(set), "--:--");

  // Clock texts.
  EXPECT_EQ(sun.formatSunTime(0), "12:00 AM");
  EXPECT_EQ(sun.formatSunTime(12.5), "12:30 PM");
  // 59/60 has no exact binary form, so minutes that were cut off instead of rounded could come out
  // as 58.
  EXPECT_EQ(sun.formatSunTime(23 + 59.0 / 60), "11:59 PM");
}

// Places off the earth and numbers no arithmetic can bring round: no event,
// and no waiting (a longitude of 1e16 once took 1e11 turns of a loop).
TEST_F(LensTest, SunriseAndSunsetOffTheEarth) {
  clsSunrise sun;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double latitude, longitude;
    bool event;
  };
  // The limits themselves are valid: 180 and -180 have events, 180.5 and 90.5 do not. Every
  // comparison with NaN is false, so a range check has to be phrased so that NaN ends up outside.
  for (const Row& r : {Row{47, 1e16, false}, Row{47, -1e300, false}, Row{47, inf, false}, Row{47, nan, false},
                       Row{47, 180.5, false}, Row{90.5, 8, false}, Row{-1e16, 8, false}, Row{nan, 8, false},
                       Row{47, 180, true}, Row{47, -180, true}, Row{-45, 179.99, true}}) {
    SCOPED_TRACE(std::to_string(r.latitude) + " " + std::to_string(r.longitude));
    // 0 would be shown as 12:00 AM, so the dashes expected below prove that the call has set both
    // values.
    double rise = 0, set = 0;
    sun.getSunriseSunsetTimes(DateTime{2010, 5, 12, 0, 0, 0}, r.latitude, r.longitude, 2, rise, set);
    if (r.event) {
      EXPECT_GE(rise, 0);
      EXPECT_LT(rise, 24);
      EXPECT_GE(set, 0);
      EXPECT_LT(set, 24);
    } else {
      EXPECT_EQ(sun.formatSunTime(rise), "--:--");
      EXPECT_EQ(sun.formatSunTime(set), "--:--");
    }
  }
  // The date line seen from either side is one place.
  double east = 0, west = 0, ignored = 0;
  sun.getSunriseSunsetTimes(DateTime{2010, 5, 12, 0, 0, 0}, 47, 180, 0, east, ignored);
  sun.getSunriseSunsetTimes(DateTime{2010, 5, 12, 0, 0, 0}, 47, -180, 0, west, ignored);
  // Takes the difference round the clock: 23.98 and 0.01 are 0.03 hours apart, not 23.97.
  EXPECT_NEAR(std::remainder(west - east, 24), 0, 0.1);
}
