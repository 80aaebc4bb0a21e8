// Values a file carries, in every form a camera or a logger writes them: the
// GPS position of a photograph against exiftool's reading of the same file,
// and the times and damage of GPX track files against what each form means.
// A value is read as it is meant or refused with a word; never another value
// without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "desk/metadata/cExifFormatter.h"
#include "desk/metadata/cGPSFile.h"
#include "desk/metadata/cGPSTrackpointDatabase.h"
#include "tests/desk_metadata/fixture.h"
#include "tests/desk_metadata/gpstable.h"
#include "tests/desk_metadata/tiffbuilder.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::desk;
using corv::test::runProgram;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// ---- EXIF GPS blocks ------------------------------------------------------

// One GPS directory: each coordinate as its reference text (none: no tag), its
// TIFF type and its numbers (numerator and denominator for the rational
// types; the value numerator / denominator for the others).
struct GpsBlock {
  std::string name;
  bool little = true;
  bool tiff = false;  // a TIFF file rather than a JPEG
  std::optional<std::string> latRef, lonRef;
  std::uint16_t latType = 5, lonType = 5;
  std::vector<std::pair<std::int64_t, std::int64_t>> lat, lon;
  // Named rows: what the position must be (nullopt: refused), as exiftool reads it.
  bool named = false;
  std::optional<std::pair<double, double>> expected;
};

std::string numbers(const corv::desk::test::TiffBuilder& t, bool little, std::uint16_t type,
                    const std::vector<std::pair<std::int64_t, std::int64_t>>& values) {
  std::string out;
  for (const auto& [n, d] : values) {
    switch (type) {
      case 5: case 10: out += t.u32(static_cast<std::uint32_t>(n)) + t.u32(static_cast<std::uint32_t>(d)); break;
      case 3: out += t.u16(static_cast<std::uint32_t>(n)); break;
      case 4: out += t.u32(static_cast<std::uint32_t>(n)); break;
      case 11: out += t.u32(std::bit_cast<std::uint32_t>(static_cast<float>(static_cast<double>(n) / static_cast<double>(d)))); break;
      case 12: {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(static_cast<double>(n) / static_cast<double>(d));
        const std::string lo = t.u32(static_cast<std::uint32_t>(bits)), hi = t.u32(static_cast<std::uint32_t>(bits >> 32));
        out += little ? lo + hi : hi + lo;
        break;
      }
      default: ADD_FAILURE() << "type " << type;
    }
  }
  return out;
}

std::string gpsFile(const GpsBlock& b) {
  corv::desk::test::TiffBuilder t(b.little);
  const int ifd0 = t.addDirectory(), gps = t.addDirectory();
  t.pointer(ifd0, 34853, gps);
  if (b.latRef) t.ascii(gps, 1, *b.latRef);
  t.add(gps, 2, b.latType, static_cast<std::uint32_t>(b.lat.size()), numbers(t, b.little, b.latType, b.lat));
  if (b.lonRef) t.ascii(gps, 3, *b.lonRef);
  t.add(gps, 4, b.lonType, static_cast<std::uint32_t>(b.lon.size()), numbers(t, b.little, b.lonType, b.lon));
  return b.tiff ? t.build() : t.buildJpeg();
}

std::string describe(const GpsBlock& b) {
  std::ostringstream s;
  const auto side = [&](const std::optional<std::string>& ref, std::uint16_t type,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& v) {
    s << (ref ? "\"" + *ref + "\"" : std::string("no ref")) << " type " << type << " [";
    for (const auto& [n, d] : v) s << " " << n << "/" << d;
    s << " ] ";
  };
  s << b.name << (b.little ? " II " : " MM ") << (b.tiff ? "tiff " : "jpeg ");
  side(b.latRef, b.latType, b.lat);
  side(b.lonRef, b.lonType, b.lon);
  return s.str();
}

// Seeded blocks in the forms writers use: references in every case and
// spelling, one to four numbers of every numeric type, odd and zero
// denominators, signed values, values beyond the earth, both byte orders.
std::vector<GpsBlock> generatedBlocks(std::size_t count) {
  std::mt19937 rng(9704);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::optional<std::string>> latRefs = {"N", "S", "n", "s", "North", "South", "north", "south",
                                                           "",  "X", " S", std::nullopt};
  const std::vector<std::optional<std::string>> lonRefs = {"E", "W", "e", "w", "East", "West", "east", "west",
                                                           "",  "X", " W", std::nullopt};
  const std::uint16_t types[] = {5, 5, 5, 10, 10, 3, 4, 11, 12};
  const std::int64_t denominators[] = {1, 1, 1, 10, 100, 1000, 3, 7, 60, 3600, 10000000, 0};
  const auto component = [&](std::uint16_t type, int index, int limit) -> std::pair<std::int64_t, std::int64_t> {
    const int range = index == 0 ? limit : 60;
    std::int64_t d = denominators[pick(static_cast<int>(std::size(denominators)))];
    if (pick(40) == 0) d = 0;
    if (type == 11) d = 1 << pick(4);  // a float holds these exactly
    if (type == 3 || type == 4) d = 1;
    if (type == 12 && d == 0) d = 1;
    std::int64_t n = static_cast<std::int64_t>(pick(range + (pick(8) == 0 ? 40 : 1))) * (d == 0 ? 1 : d) +
                     (d > 1 ? pick(static_cast<int>(d)) : 0);
    if (type == 10 && pick(3) == 0) n = -n;
    if (type == 10 && pick(15) == 0) d = -d;
    if (type == 3) n = std::min<std::int64_t>(n, 65535);
    return {n, d};
  };
  std::vector<GpsBlock> out;
  for (std::size_t i = 0; i < count; ++i) {
    GpsBlock b;
    b.name = "generated " + std::to_string(i);
    b.little = pick(2) == 0;
    b.tiff = pick(4) == 0;
    b.latRef = latRefs[pick(static_cast<int>(latRefs.size()))];
    b.lonRef = lonRefs[pick(static_cast<int>(lonRefs.size()))];
    b.latType = types[pick(static_cast<int>(std::size(types)))];
    b.lonType = pick(2) == 0 ? b.latType : types[pick(static_cast<int>(std::size(types)))];
    const int latCount = 1 + pick(pick(10) == 0 ? 4 : 3), lonCount = 1 + pick(pick(10) == 0 ? 4 : 3);
    for (int k = 0; k < latCount; ++k) b.lat.push_back(component(b.latType, k, 90));
    for (int k = 0; k < lonCount; ++k) b.lon.push_back(component(b.lonType, k, 180));
    out.push_back(b);
  }
  return out;
}

std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> v;
  std::istringstream in(row);
  for (std::string cell; std::getline(in, cell, '\t');) v.push_back(cell);
  if (!row.empty() && row.back() == '\t') v.emplace_back();
  return v;
}

// exiftool's coordinate: none when it reads no number (a zero denominator,
// no values: its composite then shows 0 or nothing); else its composite,
// signed by the reference ("S" or "W" in any case). A photograph without a
// reference has no composite, and is read unsigned, north or east.
std::optional<double> toolCoordinate(const std::string& composite, const std::string& raw) {
  if (raw.empty() || raw == "-") return std::nullopt;
  return std::stod(composite == "-" ? raw : composite);
}

// ---- GPX ------------------------------------------------------------------

// "yyyy-mm-dd", "hh:mm:ss" of seconds since 1970 (computed apart from the
// reader's own calendar).
std::pair<std::string, std::string> civil(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{seconds}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char d[16], h[16];
  std::snprintf(d, sizeof d, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  std::snprintf(h, sizeof h, "%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return {d, h};
}

DateTime utcOf(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds t{std::chrono::seconds{seconds}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return DateTime{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                  static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())};
}

class FileValuesTest : public corv::desk::test::DeskTest {
 protected:
  TempDir tmp;
};

}  // namespace

// Every GPS block is written into a photograph and read by the formatter and
// by exiftool: where exiftool reads a position on the earth, the formatter
// reads the same one without a word; where exiftool reads no number for a
// half, or one beyond the earth, the formatter keeps no position and says so
// once. The named rows hold what exiftool reads, written out.
TEST_F(FileValuesTest, ExifGpsFormsAgreeWithExiftool) {
  if (!fs::exists("/usr/bin/exiftool")) GTEST_SKIP() << "libimage-exiftool-perl is not installed";
  const auto r = [](std::int64_t n, std::int64_t d = 1) { return std::pair<std::int64_t, std::int64_t>{n, d}; };
  using Numbers = std::vector<std::pair<std::int64_t, std::int64_t>>;
  const auto named = [](const char* name, bool little, bool tiff, const char* latRef, const char* lonRef,
                        std::uint16_t latType, std::uint16_t lonType, Numbers lat, Numbers lon,
                        std::optional<std::pair<double, double>> expected) {
    GpsBlock b;
    b.name = name;
    b.little = little;
    b.tiff = tiff;
    b.latRef = latRef;
    b.lonRef = lonRef;
    b.latType = latType;
    b.lonType = lonType;
    b.lat = std::move(lat);
    b.lon = std::move(lon);
    b.named = true;
    b.expected = expected;
    return b;
  };
  const std::pair<double, double> southWest{-47.5, -8.25}, northEast{47.5, 8.25};
  std::vector<GpsBlock> blocks = {
      named("lower-case s and w", true, false, "s", "w", 5, 5, {r(47), r(30), r(0)}, {r(8), r(15), r(0)}, southWest),
      named("lower-case s and w, big-endian", false, false, "s", "w", 5, 5, {r(47), r(30), r(0)}, {r(8), r(15), r(0)}, southWest),
      named("south and west spelt out in lower case", true, true, "south", "west", 5, 5, {r(47), r(30), r(0)},
             {r(8), r(15), r(0)}, southWest),
      named("upper-case S and W", true, false, "S", "W", 5, 5, {r(47), r(30), r(0)}, {r(8), r(15), r(0)}, southWest),
      named("lower-case n and e", true, false, "n", "e", 5, 5, {r(47), r(30), r(0)}, {r(8), r(15), r(0)}, northEast),
      named("one rational each", true, false, "N", "E", 5, 5, {r(95, 2)}, {r(33, 4)}, northEast),
      named("two rationals each", true, false, "N", "E", 5, 5, {r(47), r(30)}, {r(8), r(15)}, northEast),
      named("one and two rationals, south and west", false, false, "S", "w", 5, 5, {r(475, 10)}, {r(8), r(15)}, southWest),
      named("two signed rationals", true, false, "s", "W", 10, 10, {r(-47), r(30)}, {r(-8), r(-15)}, std::pair<double, double>{-46.5, -8.25}),
      named("odd denominators", true, false, "N", "E", 5, 5, {r(141, 3), r(210, 7), r(0, 3600)}, {r(8), r(45, 3), r(0, 1)}, northEast),
      named("a zero denominator", true, false, "N", "E", 5, 5, {r(47), r(30, 0), r(0)}, {r(8), r(15), r(0)}, std::nullopt),
      named("a zero denominator in a fourth number", true, false, "N", "E", 5, 5, {r(47), r(30), r(0), r(1, 0)},
             {r(8), r(15), r(0)}, std::nullopt),
      named("no numbers", true, false, "N", "E", 5, 5, {}, {r(8), r(15), r(0)}, std::nullopt),
  };
  for (GpsBlock& b : generatedBlocks(400)) blocks.push_back(b);

  std::vector<std::string> args{"-n", "-T", "-f", "-GPS:GPSLatitude", "-GPS:GPSLongitude", "-Composite:GPSLatitude",
                                "-Composite:GPSLongitude"};
  std::vector<fs::path> files;
  for (const GpsBlock& b : blocks) {
    files.push_back(tmp / ("gps" + std::to_string(files.size()) + (b.tiff ? ".tif" : ".jpg")));
    writeFile(files.back(), gpsFile(b));
    args.push_back(files.back().string());
  }
  const auto run = runProgram("/usr/bin/exiftool", args);
  std::istringstream rows(run.out);
  std::size_t read = 0, refused = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const GpsBlock& b = blocks[i];
    SCOPED_TRACE(describe(b));
    std::string row;
    ASSERT_TRUE(static_cast<bool>(std::getline(rows, row))) << run.out << run.err;
    const std::vector<std::string> v = cells(row);
    ASSERT_EQ(v.size(), 4u) << row;
    const std::optional<double> lat = toolCoordinate(v[2], v[0]), lon = toolCoordinate(v[3], v[1]);
    std::optional<std::pair<double, double>> tool;
    if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180) tool = std::pair{*lat, *lon};
    if (b.named) {
      ASSERT_EQ(tool.has_value(), b.expected.has_value()) << "exiftool: " << row;
      if (tool) {
        EXPECT_NEAR(tool->first, b.expected->first, 1e-9) << "exiftool: " << row;
        EXPECT_NEAR(tool->second, b.expected->second, 1e-9) << "exiftool: " << row;
      }
    }

    const std::size_t before = messages().size();
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    ASSERT_TRUE(f.ReadFile(files[i].string()));
    const double ourLat = f.getGPSLat(), ourLon = f.getGPSLon();
    if (tool) {
      EXPECT_NEAR(ourLat, tool->first, 1e-9 * std::max(1.0, std::fabs(tool->first))) << "exiftool: " << row;
      EXPECT_NEAR(ourLon, tool->second, 1e-9 * std::max(1.0, std::fabs(tool->second))) << "exiftool: " << row;
      EXPECT_EQ(messages().size(), before) << ::testing::PrintToString(messages());
      ++read;
    } else {
      EXPECT_EQ(ourLat, 0.0) << "exiftool: " << row;
      EXPECT_EQ(ourLon, 0.0) << "exiftool: " << row;
      EXPECT_EQ(messages().size(), before + 1) << "exiftool: " << row;
      if (messages().size() == before) continue;
      EXPECT_NE(messages().back().find(files[i].string()), std::string::npos) << messages().back();
      EXPECT_NE(messages().back().find("the photograph's GPS position is ignored."), std::string::npos)
          << messages().back();
      ++refused;
    }
  }
  // The generated table holds both outcomes in numbers.
  EXPECT_GE(read, 100u);
  EXPECT_GE(refused, 50u);
  std::cout << blocks.size() << " GPS blocks: " << read << " read, " << refused << " refused as exiftool reads them\n";
}

// Every GPS tag of the table (every TIFF type and count, time stamps on a fine
// grid of fractions, date stamps in every form, altitudes with every
// reference) read by the formatter and by exiftool. Where exiftool reads a
// value, the formatter reads the same one: the position, the altitude as
// exiftool's composite gives it, the time stamp as exiftool shows it (with its
// fraction), the date stamp when exiftool's is a date on the calendar. A value
// that cannot be used is left out alone: a row that changes a time, a date or
// an altitude keeps the photograph's position, without a word.
//
// Where the formatter reads otherwise, on purpose: text and undefined bytes
// are no numbers (a position, an altitude or a time written as text is none);
// a time stamp with a negative part is none; the altitude reference 2 is a
// positive height (EXIF 3.0), which this exiftool reads as below.
TEST_F(FileValuesTest, EveryGpsTagOfEveryTypeAndCountAgreesWithExiftool) {
  if (!fs::exists("/usr/bin/exiftool")) GTEST_SKIP() << "libimage-exiftool-perl is not installed";
  using corv::desk::test::GpsTagRow;
  using corv::desk::test::GpsTagValue;
  const std::vector<GpsTagRow> rows = corv::desk::test::gpsTagTable();
  std::vector<std::string> args{"-n",
                                "-T",
                                "-f",
                                "-Composite:GPSLatitude",
                                "-Composite:GPSLongitude",
                                "-GPS:GPSLatitude",
                                "-GPS:GPSLongitude",
                                "-Composite:GPSAltitude",
                                "-GPS:GPSAltitude",
                                "-GPS:GPSTimeStamp",
                                "-GPS:GPSDateStamp"};
  std::vector<fs::path> files;
  for (const GpsTagRow& row : rows) {
    files.push_back(tmp / ("row" + std::to_string(files.size()) + ".jpg"));
    writeFile(files.back(), corv::desk::test::gpsTablePhotograph(row));
    args.push_back(files.back().string());
  }
  const auto run = runProgram("/usr/bin/exiftool", args);
  std::istringstream lines(run.out);
  const auto changedValue = [](const GpsTagRow& row, int tag) -> const GpsTagValue* {
    for (const auto& [t, v] : row.changed)
      if (t == tag) return &v;
    return nullptr;
  };
  const auto isText = [](const GpsTagValue* v) { return v && (v->type == 2 || v->type == 7); };
  const auto number = [](const std::string& text) -> std::optional<double> {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || text == "-" || *end) return std::nullopt;
    return v;
  };
  std::size_t positions = 0, altitudes = 0, times = 0, dates = 0, timesRefused = 0, datesRefused = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const GpsTagRow& row = rows[i];
    SCOPED_TRACE(corv::desk::test::describeGpsRow(row));
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << run.err;
    const std::vector<std::string> v = cells(line);
    ASSERT_EQ(v.size(), 8u) << line;
    const std::size_t before = messages().size();
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    f.multiplierTableFile = (tmp / "no table").string();
    ASSERT_TRUE(f.ReadFile(files[i].string()));
    const double lat = f.getGPSLat(), lon = f.getGPSLon();

    // The position.
    const bool positionChanged = changedValue(row, 1) || changedValue(row, 2) || changedValue(row, 3) ||
                                 changedValue(row, 4);
    if (!positionChanged) {
      EXPECT_EQ(lat, corv::desk::test::kTableLatitude);
      EXPECT_EQ(lon, corv::desk::test::kTableLongitude);
    } else if (isText(changedValue(row, 2)) || isText(changedValue(row, 4))) {
      EXPECT_EQ(lat, 0.0);
      EXPECT_EQ(lon, 0.0);
    } else {
      const std::optional<double> toolLat = toolCoordinate(v[0], v[2]), toolLon = toolCoordinate(v[1], v[3]);
      if (toolLat && toolLon && std::fabs(*toolLat) <= 90 && std::fabs(*toolLon) <= 180) {
        EXPECT_NEAR(lat, *toolLat, 1e-9) << "exiftool: " << line;
        EXPECT_NEAR(lon, *toolLon, 1e-9) << "exiftool: " << line;
      } else {
        EXPECT_EQ(lat, 0.0) << "exiftool: " << line;
        EXPECT_EQ(lon, 0.0) << "exiftool: " << line;
      }
      ++positions;
    }

    // The altitude: exiftool's composite (the reference applied), or its
    // value alone when the photograph has no reference.
    const GpsTagValue* altitude = changedValue(row, 6);
    const GpsTagValue* reference = changedValue(row, 5);
    const std::optional<double> toolAltitude = number(v[4]) ? number(v[4]) : number(v[5]);
    const bool referenceTwo = reference && !reference->numbers.empty() && reference->numbers[0].n == 2 &&
                              reference->type != 2 && reference->type != 7;
    const double alt = f.getGPSAlt();
    if (row.altitude) {
      EXPECT_DOUBLE_EQ(alt, *row.altitude);
    }
    if (isText(altitude)) {
      EXPECT_EQ(alt, 0.0);
    } else if (!referenceTwo && !(isText(reference) && !number(reference->bytes.substr(0, reference->bytes.find('\0'))))) {
      if (toolAltitude) {
        EXPECT_NEAR(alt, *toolAltitude, 1e-9 * std::max(1.0, std::fabs(*toolAltitude))) << "exiftool: " << line;
      } else {
        EXPECT_EQ(alt, 0.0) << "exiftool: " << line;
      }
      ++altitudes;
    }

    // The time stamp, as exiftool shows it; none when it holds no time.
    const GpsTagValue* time = changedValue(row, 7);
    bool negative = false;
    if (time)
      for (const auto& x : time->numbers) negative = negative || x.n < 0 || x.d < 0;
    const std::string ourTime = f.getGPSTimeStamp();
    if (isText(time) || negative || (time && time->count == 0)) {
      EXPECT_EQ(ourTime, "") << "exiftool: " << line;
      ++timesRefused;
    } else {
      EXPECT_EQ(ourTime, v[6]) << "exiftool: " << line;
      ++times;
    }

    // The date stamp: exiftool's when it is a date on the calendar, else none.
    const std::string ourDate = f.getGPSDateStamp();
    const std::string& toolDate = v[7];
    bool toolIsDate = toolDate.size() == 10 && toolDate[4] == ':' && toolDate[7] == ':';
    for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) toolIsDate = toolIsDate && std::isdigit(static_cast<unsigned char>(toolDate[k]));
    toolIsDate = toolIsDate && DateTime{std::stoi(toolDate.substr(0, 4)), std::stoi(toolDate.substr(5, 2)),
                                        std::stoi(toolDate.substr(8, 2)), 0, 0, 0}
                                   .isValid();
    if (toolIsDate) {
      std::string expected = toolDate;
      std::replace(expected.begin(), expected.end(), ':', '/');
      EXPECT_EQ(ourDate, expected) << "exiftool: " << line;
      ++dates;
    } else {
      EXPECT_EQ(ourDate, "") << "exiftool: " << line;
      ++datesRefused;
    }

    // Nothing but the position or the altitude is ever said.
    for (std::size_t m = before; m < messages().size(); ++m) {
      const bool said = messages()[m].find("the photograph's GPS position is ignored.") != std::string::npos ||
                        messages()[m].find("the photograph's GPS altitude is ignored.") != std::string::npos;
      EXPECT_TRUE(said) << messages()[m];
      EXPECT_TRUE(positionChanged || messages()[m].find("altitude") != std::string::npos) << messages()[m];
    }
  }
  std::cout << rows.size() << " photographs: " << positions << " changed positions, " << altitudes << " altitudes, "
            << times << " time stamps and " << dates << " date stamps as exiftool reads them; " << timesRefused
            << " time stamps and " << datesRefused << " date stamps that hold none left out\n";
}

// Every form of a GPX time: seeded instants written with each zone form
// (Z and z, t for T, extended and basic offsets, fractions with "." or ",",
// no zone at all, which GPX means as UTC) give their UTC instants; a form that
// names no instant is refused naming its line, and the file gives no points.
TEST_F(FileValuesTest, GpxTimeForms) {
  struct Form {
    const char* name;
    char separator;
    std::string fraction;
    // The zone written for an offset in minutes; the offsets the form can hold.
    std::string (*zone)(int minutes);
    bool wholeHours, zeroOnly, shortHours;
  };
  static const auto hh = [](int m) {
    char s[16];
    std::snprintf(s, sizeof s, "%02d", std::abs(m) / 60);
    return std::string(s);
  };
  static const auto mm = [](int m) {
    char s[16];
    std::snprintf(s, sizeof s, "%02d", std::abs(m) % 60);
    return std::string(s);
  };
  const Form forms[] = {
      {"Z", 'T', "", [](int) { return std::string("Z"); }, false, true, false},
      {"z", 'T', "", [](int) { return std::string("z"); }, false, true, false},
      {"t and Z", 't', "", [](int) { return std::string("Z"); }, false, true, false},
      {"t and z", 't', "", [](int) { return std::string("z"); }, false, true, false},
      {"no zone", 'T', "", [](int) { return std::string(); }, false, true, false},
      {"+hh:mm", 'T', "", [](int m) { return (m < 0 ? "-" : "+") + hh(m) + ":" + mm(m); }, false, false, false},
      {"+hhmm", 'T', "", [](int m) { return (m < 0 ? "-" : "+") + hh(m) + mm(m); }, false, false, false},
      {"+hh", 'T', "", [](int m) { return (m < 0 ? "-" : "+") + hh(m); }, true, false, false},
      {"+h:mm", 'T', "", [](int m) { return (m < 0 ? "-" : "+") + std::to_string(std::abs(m) / 60) + ":" + mm(m); },
       false, false, true},
      {"t and +hhmm", 't', "", [](int m) { return (m < 0 ? "-" : "+") + hh(m) + mm(m); }, false, false, false},
      {"fraction and Z", 'T', ".", [](int) { return std::string("Z"); }, false, true, false},
      {"fraction and z", 'T', ".", [](int) { return std::string("z"); }, false, true, false},
      {"decimal comma and Z", 'T', ",", [](int) { return std::string("Z"); }, false, true, false},
      {"fraction and +hh:mm", 'T', ".", [](int m) { return (m < 0 ? "-" : "+") + hh(m) + ":" + mm(m); }, false, false,
       false},
      {"fraction and +hhmm", 'T', ".", [](int m) { return (m < 0 ? "-" : "+") + hh(m) + mm(m); }, false, false, false},
      {"fraction and +hh", 'T', ".", [](int m) { return (m < 0 ? "-" : "+") + hh(m); }, true, false, false},
      {"fraction, no zone", 'T', ".", [](int) { return std::string(); }, false, true, false},
      {"-00:00", 'T', "", [](int) { return std::string("-00:00"); }, false, true, false},
      {"+0000", 'T', "", [](int) { return std::string("+0000"); }, false, true, false},
  };
  std::mt19937 rng(9703);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">\n<trk><trkseg>\n";
  const std::string tail = "</trkseg></trk>\n</gpx>\n";
  std::size_t cases = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::string points;
    std::vector<DateTime> expected;
    for (int k = 0; k < 8; ++k) {
      // 1990 to 2040, and an offset a zone may have (here to the minute).
      const std::int64_t utc = 631152000 + static_cast<std::int64_t>(rng() % 1577836800u);
      int minutes = 0;
      if (!form.zeroOnly) {
        minutes = (pick(2) == 0 ? 1 : -1) * (form.wholeHours ? 60 * pick(15) : pick(14 * 60 + 1));
        if (form.shortHours) minutes = (minutes < 0 ? -1 : 1) * (std::abs(minutes) % 600);
        if (k == 0) minutes = form.wholeHours ? 120 : 150;  // one offset east of UTC, one west
        if (k == 1) minutes = form.wholeHours ? -300 : -570;
      }
      const auto [day, clock] = civil(utc + minutes * 60);
      std::string fraction;
      if (!form.fraction.empty()) {
        fraction = form.fraction;
        for (int d = 1 + pick(9); d > 0; --d) fraction += static_cast<char>('0' + pick(10));
      }
      const std::string time = day + form.separator + clock + fraction + form.zone(minutes);
      points += "<trkpt lat=\"" + std::to_string(k) + "\" lon=\"8\"><time>" + time + "</time></trkpt>\n";
      expected.push_back(utcOf(utc));
      ++cases;
    }
    writeFile(tmp / "times.gpx", head + points + tail);
    const std::size_t before = messages().size();
    cGPSFile f;
    f.filename = (tmp / "times.gpx").string();
    f.parseFile(false);
    EXPECT_EQ(f.lastError(), "");
    EXPECT_EQ(messages().size(), before) << ::testing::PrintToString(messages());
    EXPECT_EQ(f.getTrackPointCount(), static_cast<std::int32_t>(expected.size())) << points;
    if (f.getTrackPointCount() != static_cast<std::int32_t>(expected.size())) continue;
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ((*f.trackPoints())[i].date_time.toText(), expected[i].toText()) << points;
  }

  // Forms that name no instant: the file gives nothing, and says which line.
  const char* const refused[] = {
      "2011-06-01T14:05:33+020",    "2011-06-01T14:05:33+2",        "2011-06-01T14:05:33+02:0",
      "2011-06-01T14:05:33+02:60",  "2011-06-01T14:05:33+0260",     "2011-06-01T14:05:33+24:00",
      "2011-06-01T14:05:33+02:00:00", "2011-06-01T14:05:33+0200Z",  "2011-06-01T14:05:33Zulu",
      "2011-06-01T14:05:33x",       "2011-06-01T14:05:33.Z",        "2011-06-01T14:05",
      "2011-06-01T14:05:33 +02:00", "2011-06-01T14:05:33+",         "2011-06-01T14:05:33-",
      "2011-06-01T14:05:33+ab",     "2011-06-01T14:05:33+02:ab",    "20110601T140533Z",
      // Outside xsd:dateTime and RFC 3339 alike: past the end of a day, a
      // second or minute too many, a blank inside, a day not on the calendar.
      "2011-06-01T24:00:01Z",       "2011-06-01T24:01:00Z",         "2011-06-01T24:00:00.5Z",
      "2011-06-01T23:59:61Z",       "2011-06-01T23:60:00Z",         "2011-06-01T25:00:00Z",
      "2011-06-01T14:05:33 Z",      "2011-06-01 T14:05:33Z",        "2011-06-01T\n14:05:33Z",
      "2011-02-29T12:00:00Z",       "2011-06-31T12:00:00Z",         "2011-06-01T14:05:60.5-24:00",
  };
  for (const char* time : refused) {
    SCOPED_TRACE(time);
    writeFile(tmp / "refused.gpx", head + "<trkpt lat=\"1\" lon=\"8\"><time>2011-06-01T14:05:00Z</time></trkpt>\n" +
                                       "<trkpt lat=\"2\" lon=\"8\"><time>" + time + "</time></trkpt>\n" +
                                       "<trkpt lat=\"3\" lon=\"8\"><time>2011-06-01T14:06:00Z</time></trkpt>\n" + tail);
    const std::size_t before = messages().size();
    cGPSFile f;
    f.filename = (tmp / "refused.gpx").string();
    f.parseFile(false);
    EXPECT_EQ(f.getTrackPointCount(), 0);
    EXPECT_EQ(messages().size(), before + 1);
    if (messages().size() == before) continue;
    EXPECT_EQ(messages().back(), "Error 13 parsing content from " + f.filename + ": tag=time>" + time + " (line 5)");
    ++cases;
  }
  std::cout << cases << " GPX times read or refused\n";
}

// GPX times generated from the grammars of xsd:dateTime and RFC 3339: white
// space around the text (line breaks LF and CR LF, tabs, indentation: the
// type collapses it), fractions of a second of any length, offsets Z, z and
// +-hh:mm, t for T, leap seconds (23:59:60 is the second after 23:59:59, in
// UTC and in any zone) and the end of a day (24:00:00), at the ends of months
// and years. Each gives its UTC instant, worked out apart from the reader as
// the wall time's seconds less the offset. (The forms outside both grammars
// are refused in GpxTimeForms.)
TEST_F(FileValuesTest, GpxTimesFromTheDateTimeGrammars) {
  std::mt19937 rng(10302);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  const std::string spaces[] = {"", "", " ", "\n", "\r\n", "\t", "\n      ", "\r\n\t\t", " \n ", "\n\n"};
  struct Case {
    std::string text;
    std::int64_t utc;
  };
  std::vector<Case> cases;
  // A wall time (seconds since 1970 of its date and clock as written), with
  // second 60 or hour 24 when asked, written in a zone with an offset.
  const auto add = [&](std::int64_t wall, int offsetMinutes, bool leap, bool endOfDay, bool rfc) {
    std::int64_t shown = wall - (leap ? 1 : 0) - (endOfDay ? 86400 : 0);
    const auto [day, clock] = civil(shown);
    std::string hms = clock;
    if (leap) hms.replace(6, 2, "60");
    if (endOfDay) hms = "24:00:00";
    std::string fraction;
    if (pick(3) != 0) {
      fraction = ".";
      const int digits = 1 + pick(pick(4) == 0 ? 40 : 9);
      for (int k = 0; k < digits; ++k) fraction += static_cast<char>('0' + (endOfDay ? 0 : pick(4) == 0 ? 9 : pick(10)));
    }
    std::string zone;
    if (offsetMinutes == 0 && pick(4) == 0) zone.clear();  // none: GPX times are UTC
    else if (offsetMinutes == 0 && pick(3) != 0) zone = rfc && pick(2) == 0 ? "z" : "Z";
    else zone = (offsetMinutes < 0 ? "-" : "+") + two(std::abs(offsetMinutes) / 60) + ":" + two(std::abs(offsetMinutes) % 60);
    const std::string text = spaces[pick(std::size(spaces))] + day + (rfc && pick(2) == 0 ? "t" : "T") + hms + fraction +
                             zone + spaces[pick(std::size(spaces))];
    cases.push_back({text, wall - std::int64_t{offsetMinutes} * 60});
  };
  const auto offset = [&](bool rfc) {
    if (pick(3) == 0) return 0;
    // xsd:dateTime allows -14:00 to +14:00, RFC 3339 any hour up to 23.
    const int limit = rfc ? 23 * 60 + 59 : 14 * 60;
    return (pick(2) == 0 ? -1 : 1) * pick(limit + 1);
  };
  // Instants from 1900 to 2100.
  for (int i = 0; i < 160; ++i) {
    const bool rfc = pick(2) == 0;
    const int minutes = offset(rfc);
    const std::uint64_t draw = std::uint64_t{rng()} << 32 | rng();
    const std::int64_t utc = -2208988800LL + static_cast<std::int64_t>(draw % 6311433600ULL);
    add(utc + minutes * 60, minutes, false, false, rfc);
  }
  // The last seconds of months and years, leap seconds and the end of a day
  // among them, in UTC and in zones on either side.
  for (int year : {1999, 2000, 2011, 2012, 2015, 2016, 2100}) {
    for (unsigned month : {1u, 2u, 6u, 12u}) {
      using namespace std::chrono;
      const auto last = year_month_day_last{std::chrono::year{year}, month_day_last{std::chrono::month{month}}};
      const std::int64_t nextDay = (sys_days{last}.time_since_epoch().count() + 1) * 86400;
      for (int kind = 0; kind < 3; ++kind) {
        const bool rfc = kind != 2;  // 24:00:00 belongs to xsd:dateTime alone
        const int minutes = kind == 1 ? 0 : offset(rfc);
        // The wall time, in the zone, of UTC's last second of the month
        // (kind 0), of its leap second (1), or the zone's end of its last day (2).
        if (kind == 0) add(nextDay - 1 + minutes * 60, minutes, false, false, rfc);
        if (kind == 1) add(nextDay + minutes * 60, minutes, true, false, rfc);
        if (kind == 2) add(nextDay, minutes, false, true, rfc);
      }
      // A leap second written in a zone: the zone's wall clock shows :60 too.
      const int minutes = (pick(2) == 0 ? 60 : -300) + 30 * pick(2);
      add(nextDay + minutes * 60, minutes, true, false, true);
    }
  }
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">\n<trk><trkseg>\n";
  const std::string tail = "</trkseg></trk>\n</gpx>\n";
  // Each time in a track of its own, after a point of the usual form: the
  // track gives both points.
  std::size_t misread = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    writeFile(tmp / "grammar.gpx", head + "<trkpt lat=\"1\" lon=\"2\"><time>2000-01-01T00:00:00Z</time></trkpt>\n" +
                                       "<trkpt lat=\"3\" lon=\"4\">\n  <time>" + c.text + "</time>\n</trkpt>\n" + tail);
    const std::size_t before = messages().size();
    cGPSFile f;
    f.filename = (tmp / "grammar.gpx").string();
    f.parseFile(false);
    EXPECT_EQ(f.lastError(), "");
    EXPECT_EQ(messages().size(), before) << ::testing::PrintToString(messages());
    EXPECT_EQ(f.getTrackPointCount(), 2);
    if (f.getTrackPointCount() == 2) {
      EXPECT_EQ((*f.trackPoints())[1].date_time.toText(), utcOf(c.utc).toText());
      if ((*f.trackPoints())[1].date_time.toText() == utcOf(c.utc).toText()) continue;
    }
    ++misread;
  }
  EXPECT_EQ(misread, 0u);

  std::cout << cases.size() << " GPX times, " << misread << " misread or refused\n";
}

// A track file damaged by its encoding or its end (a byte that is not UTF-8
// in a file that is, bytes after the document, padding a logger leaves) gives
// the whole points before the damage and names the damage's line, once, as any
// other damage does; the forms a file may take without damage (a byte order
// mark, CR LF or CR line ends, text in a declared 8-bit encoding, UTF-8 text)
// give every point and no word. Each file is read whole, and looked up as the
// photograph's look-up reads it, quickly first and whole.
TEST_F(FileValuesTest, GpxEncodingsAndDamage) {
  const std::string lines[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<gpx version=\"1.1\" creator=\"test\">",
      "<trk><name>@3</name><trkseg>",
      "<trkpt lat=\"10\" lon=\"20\"><name>@4</name><time>2011-06-01T06:00:00Z</time></trkpt>",
      "<trkpt lat=\"11\" lon=\"21\"><name>@5</name><time>2011-06-01T06:00:10Z</time></trkpt>",
      "<trkpt lat=\"12\" lon=\"22\"><name>@6</name><time>2011-06-01T06:00:20Z</time></trkpt>",
      "</trkseg></trk>",
      "</gpx>",
  };
  struct Case {
    const char* name;
    std::string eol = "\n";
    std::string bom;
    std::string declaration = "";  // replaces line 1 when not empty
    int at = 0;                    // the line whose name holds the text
    std::string text;
    std::string after;             // bytes after the last line end
    int points = 3;
    int line = 0;                  // the line named; 0: no damage
  };
  const std::string ff(700, '\xFF'), zeros(700, '\0');
  const Case cases[] = {
      {"clean", "\n", "", "", 0, "", "", 3, 0},
      {"UTF-8 text", "\n", "", "", 5, "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x97\xBB", "", 3, 0},
      {"a byte order mark", "\n", "\xEF\xBB\xBF", "", 0, "", "", 3, 0},
      {"CR LF", "\r\n", "", "", 0, "", "", 3, 0},
      {"a byte order mark and CR LF", "\r\n", "\xEF\xBB\xBF", "", 0, "", "", 3, 0},
      {"CR", "\r", "", "", 0, "", "", 3, 0},
      {"Latin-1 declared", "\n", "", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 5, "Z\xFCrich", "", 3, 0},
      {"blanks after the document", "\n", "", "", 0, "", "\n  \n", 3, 0},
      {"a Latin-1 byte in a point", "\n", "", "", 6, "Z\xFCrich", "", 2, 6},
      {"a Latin-1 byte in the second point", "\n", "", "", 5, "Z\xFCrich", "", 1, 5},
      {"a Latin-1 byte before every point", "\n", "", "", 3, "Z\xFCrich", "", 0, 3},
      {"a Latin-1 byte, no declaration", "\n", "", "<?xml version=\"1.0\"?>", 6, "Z\xFCrich", "", 2, 6},
      {"a Latin-1 byte, CR LF", "\r\n", "", "", 6, "Z\xFCrich", "", 2, 6},
      {"a Latin-1 byte, CR", "\r", "", "", 6, "Z\xFCrich", "", 2, 6},
      {"a Latin-1 byte after a byte order mark", "\r\n", "\xEF\xBB\xBF", "", 5, "\xE9t\xE9", "", 1, 5},
      {"a sequence cut short", "\n", "", "", 6, "Z\xC3rich", "", 2, 6},
      {"an overlong sequence", "\n", "", "", 6, "a\xC0\xAF", "", 2, 6},
      {"a surrogate", "\n", "", "", 6, "a\xED\xA0\x80", "", 2, 6},
      {"beyond U+10FFFF", "\n", "", "", 6, "a\xF4\x90\x80\x80", "", 2, 6},
      {"text after the document", "\n", "", "", 0, "", "junk\n", 3, 9},
      {"bytes after the document", "\n", "", "", 0, "", "\x81\x82\x83", 3, 9},
      {"bytes after the document, CR LF", "\r\n", "", "", 0, "", "\r\n\xFE\xFE", 3, 10},
      {"padded with 0xFF", "\n", "", "", 0, "", ff, 3, 9},
      {"padded with 0xFF, CR LF and a byte order mark", "\r\n", "\xEF\xBB\xBF", "", 0, "", ff, 3, 9},
      {"padded with zero bytes", "\n", "", "", 0, "", zeros, 3, 9},
      {"padded with 0xFF straight after the end tag", "", "", "", 0, "", ff, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = c.bom;
    for (int i = 1; i <= 8; ++i) {
      std::string line = i == 1 && !c.declaration.empty() ? c.declaration : lines[i - 1];
      const std::string mark = "@" + std::to_string(i);
      const std::size_t m = line.find(mark);
      if (m != std::string::npos) line.replace(m, mark.size(), i == c.at ? c.text : "point");
      file += line + (c.eol.empty() && i == 8 ? "" : c.eol.empty() ? "\n" : c.eol);
    }
    file += c.after;
    fs::remove_all(tmp / "images");
    fs::create_directories(tmp / "images");
    const fs::path path = tmp / "images" / "walk.gpx";
    writeFile(path, file);

    const std::size_t before = messages().size();
    cGPSFile f;
    f.filename = path.string();
    f.parseFile(false);
    EXPECT_EQ(f.getTrackPointCount(), c.points);
    for (int i = 0; i < std::min(c.points, f.getTrackPointCount()); ++i)
      EXPECT_DOUBLE_EQ((*f.trackPoints())[static_cast<std::size_t>(i)].latitude, 10 + i);
    const std::string damaged = "The GPS track file " + path.string() + " is damaged at line ";
    if (c.line == 0) {
      EXPECT_EQ(f.lastError(), "");
      EXPECT_EQ(messages().size(), before) << ::testing::PrintToString(messages());
    } else {
      EXPECT_EQ(messages().size(), before + 1) << ::testing::PrintToString(messages());
      if (messages().size() == before) continue;
      EXPECT_EQ(messages().back().rfind(damaged + std::to_string(c.line) + " (", 0), 0u) << messages().back();
      const std::string used = c.points == 0   ? "no point lies before it"
                               : c.points == 1 ? "1 point before it is used"
                                               : std::to_string(c.points) + " points before it are used";
      EXPECT_NE(messages().back().find("): " + used + ", nothing after it."), std::string::npos) << messages().back();
      EXPECT_EQ(f.lastError().rfind("Damaged at line " + std::to_string(c.line) + ": ", 0), 0u) << f.lastError();
    }

    // The look-up, quickly first: the damage is told once, and a photograph
    // taken 4 s after the first point finds it.
    for (const bool fast : {true, false}) {
      SCOPED_TRACE(fast ? "quick look first" : "whole file");
      const std::size_t shown = messages().size();
      cGPSTrackpointDatabase db;
      db.settings = GpsSettings{};
      db.settings.gps_search_custom_dir = false;
      db.settings.gps_fast_parse = fast;
      db.folders.imageFolder = (tmp / "images").string();
      db.folders.projectFolder.clear();
      db.setTrackPointFileExtension(db.settings.gps_file_extension);
      const std::optional<cGPSPoint> p = db.getGPSPointForDate(DateTime{2011, 6, 1, 10, 0, 4}, "");
      std::size_t told = 0;
      for (std::size_t i = shown; i < messages().size(); ++i) told += messages()[i].rfind(damaged, 0) == 0 ? 1 : 0;
      EXPECT_EQ(told, c.line == 0 ? 0u : 1u) << ::testing::PrintToString(messages());
      EXPECT_EQ(p.has_value(), c.points > 0);
      if (p) {
        EXPECT_DOUBLE_EQ(p->latitude, 10);
      }
    }
  }
}
