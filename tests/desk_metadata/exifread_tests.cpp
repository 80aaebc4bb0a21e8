// The tag reader and the formatter on tag structures built byte by byte, on
// crafted hostile files, and on the corrupt samples of the goexif package.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <limits>

#include "desk/metadata/cExifFormatter.h"
#include "desk/metadata/cExifRead.h"
#include "tests/desk_metadata/fixture.h"
#include "tests/desk_metadata/goexif.h"
#include "tests/desk_metadata/tiffbuilder.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::desk;
using corv::desk::test::TiffBuilder;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

class ExifReadTest : public corv::desk::test::DeskTest {
 protected:
  cExifRead read(const std::string& bytes, bool expectOk = true) {
    const fs::path p = tmp / ("f" + std::to_string(counter++) + ".bin");
    writeFile(p, bytes);
    cExifRead r;
    r.filename = p.string();
    EXPECT_EQ(r.parseExifData(), expectOk) << r.lastError();
    return r;
  }
  cExifFormatter format(const std::string& bytes, const std::string& name = "img.jpg") {
    const fs::path p = tmp / name;
    writeFile(p, bytes);
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    f.multiplierTableFile = (tmp / "qrv_multiplier.txt").string();
    f.ReadFile(p.string());
    return f;
  }
  static std::vector<std::string> keys(const cExifRead& r) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= r.IFDEntries().count(); ++i) out.push_back(r.IFDEntries().keyAt(i));
    return out;
  }

  TempDir tmp;
  int counter = 0;
};

}  // namespace

TEST_F(ExifReadTest, DepthFirstOrderKeysAndBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    TiffBuilder t(little);
    const int ifd0 = t.addDirectory(), exif = t.addDirectory(), gps = t.addDirectory(), interop = t.addDirectory(),
              ifd1 = t.addDirectory();
    t.ascii(ifd0, 271, "Make");
    t.pointer(ifd0, 34665, exif);
    t.shortValue(ifd0, 274, 6);
    t.pointer(ifd0, 34853, gps);
    t.dirs[static_cast<std::size_t>(ifd0)].next = ifd1;
    t.rationalValue(exif, 33434, 1, 125);
    t.pointer(exif, 40965, interop);
    t.ascii(interop, 1, "R98");
    t.add(gps, 2, 5, 3, t.rational(40, 1) + t.rational(30, 1) + t.rational(36, 1));
    t.ascii(gps, 1, "S");
    t.shortValue(ifd1, 259, 6);
    t.shortValue(ifd1, 259, 7);  // the same tag twice in one directory
    const cExifRead r = read(t.build());
    EXPECT_EQ(keys(r), (std::vector<std::string>{"271:0", "34665:0", "33434:34665", "40965:34665", "1:40965", "274:0",
                                                 "34853:0", "2:34853", "1:34853", "259:1", "259:1:1"}));
    EXPECT_EQ(r.IFDEntries().item("274:0").formattedString(), "6");
    EXPECT_EQ(r.IFDEntries().item("271:0").Data, std::string("Make\0", 5));
    // Four bytes or less come from the value field itself.
    EXPECT_EQ(r.IFDEntries().item("1:40965").Data, std::string("R98\0", 4));
    cIFDEntry lat = r.IFDEntries().item("2:34853");
    lat.evaluateRationalValues = true;
    EXPECT_EQ(lat.formattedString(), "40.51");
  }
}

TEST_F(ExifReadTest, ValueDecoding) {
  struct Case {
    int type;
    std::string data;  // big-endian bytes
    bool evaluate;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {8, std::string("\xFF\xFE", 2), false, {"-2"}},
      {6, std::string("\x80\x7F", 2), false, {"-128", "127"}},
      {9, std::string("\xFF\xFF\xFF\xFF", 4), false, {"-1"}},
      {4, std::string("\xFF\xFF\xFF\xFF", 4), false, {"4294967295"}},
      {5, std::string("\0\0\0\x48\0\0\0\x01", 8), false, {"72/1"}},
      {5, std::string("\0\0\0\0\0\0\0\0", 8), true, {"0"}},
      {5, std::string("\0\0\0\x01\0\0\0\x03", 8), true, {"0.333333333333333"}},
      {10, std::string("\xFF\xFF\xFF\xFF\0\0\0\x02", 8), true, {"-0.5"}},
      {10, std::string("\xFF\xFF\xFF\xFF\0\0\0\x02", 8), false, {"-1/2"}},
      {11, std::string("\x3F\xC0\0\0", 4), false, {"1.5"}},
      {12, std::string("\x40\x09\x21\xFB\x54\x44\x2D\x18", 8), false, {"3.14159265358979"}},
      {7, std::string("\x01\x02", 2), false, {"1", "2"}},
      {13, std::string(), false, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    cIFDEntry e;
    e.DataType = c.type;
    e.ByteOrdering = 0;
    e.Data = c.data;
    e.ComponentCount = static_cast<std::int64_t>(c.expected.size());
    e.evaluateRationalValues = c.evaluate;
    std::int64_t n = 100;  // lowered to the count
    EXPECT_EQ(e.decodeEntryValues(n), c.expected);
    EXPECT_EQ(n, e.ComponentCount);
  }
  cIFDEntry time;
  time.TagNumber = 7;
  time.DataType = 5;
  time.ByteOrdering = 1;
  time.ComponentCount = 3;
  TiffBuilder t;
  time.Data = t.rational(9, 1) + t.rational(5, 1) + t.rational(595, 10);
  time.evaluateRationalValues = true;
  // The seconds keep their fraction, as exiftool shows them: rounded on
  // their own they would be second 60, which no time of day has.
  EXPECT_EQ(time.formattedString(), "09:05:59.5");
}

TEST_F(ExifReadTest, JpegWalkFindsTheExifSegmentOrSaysWhy) {
  TiffBuilder t;
  const int ifd0 = t.addDirectory();
  t.ascii(ifd0, 272, "Model X");
  // APP0 first, then APP1 "Exif\0\0": found after the six bytes.
  const cExifRead ok = read(t.buildJpeg());
  EXPECT_EQ(ok.IFDEntries().count(), 1u);

  // The first APP1 holds XMP; a later EXIF APP1 is not looked at.
  const std::string tiff = t.build();
  std::string xmpFirst = "\xFF\xD8" + TiffBuilder::jpegSegment(0xE1, "http://ns.adobe.com/xap/1.0/") +
                         TiffBuilder::jpegSegment(0xE1, std::string("Exif\0\0", 6) + tiff) + "\xFF\xD9";
  const cExifRead xmp = read(xmpFirst, false);
  EXPECT_EQ(xmp.IFDEntries().count(), 0u);
  EXPECT_NE(xmp.lastError().find("Could not locate start of EXIF block"), std::string::npos);

  // No APP1: the walk reaches the entropy-coded data.
  std::string noApp1 = "\xFF\xD8" + TiffBuilder::jpegSegment(0xE0, "JFIF") + "\x12\x34\x56\x78";
  const cExifRead bad = read(noApp1, false);
  EXPECT_NE(bad.lastError().find("Found Invalid JPEG Marker at byte 11"), std::string::npos) << bad.lastError();

  // Neither TIFF nor JPEG, and a file that is not there.
  EXPECT_EQ(read("GIF89a....", false).IFDEntries().count(), 0u);
  cExifRead missing;
  missing.filename = (tmp / "missing.jpg").string();
  EXPECT_FALSE(missing.parseExifData());
  EXPECT_EQ(missing.lastError(), "Could not parse Exif Data: File does not exist");
}

// Crafted structures end quickly with what could be read.
TEST_F(ExifReadTest, HostileStructuresAreBounded) {
  TiffBuilder t;
  const int a = t.addDirectory(), b = t.addDirectory(), exif = t.addDirectory();
  t.shortValue(a, 256, 10);
  t.pointer(a, 34665, exif);
  t.shortValue(b, 257, 20);
  t.dirs[0].next = b;
  t.dirs[1].next = a;             // the chain loops back
  t.pointer(exif, 34665, exif);   // a sub-directory that points at itself
  t.pointer(exif, 40965, a);      // and one that points at IFD 0
  const auto start = std::chrono::steady_clock::now();
  const cExifRead loop = read(t.build());
  EXPECT_EQ(keys(loop), (std::vector<std::string>{"256:0", "34665:0", "34665:34665", "40965:34665", "257:1"}));

  // A count that asks for more bytes than the file has, and an offset beyond the end.
  TiffBuilder big;
  const int d = big.addDirectory();
  big.shortValue(d, 256, 1);
  std::string bytes = big.build();
  // Entry 1 becomes: tag 0x0101 UNDEFINED, count 0x7FFFFFFF at offset 8.
  bytes.replace(10, 12, std::string("\x01\x01\x07\x00\xFF\xFF\xFF\x7F\x08\x00\x00\x00", 12));
  const cExifRead huge = read(bytes, false);
  EXPECT_NE(huge.lastError().find("entry # 1"), std::string::npos) << huge.lastError();

  // 65535 entries announced in a tiny file.
  std::string many = std::string("II\x2a\0\x08\0\0\0\xFF\xFF", 10) + std::string(40, '\x01');
  read(many, false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ExifReadTest, CorruptCameraSamplesAnswerQuickly) {
  const fs::path folder = corv::desk::test::goexifFolder() / "corrupt";
  if (!fs::exists(folder)) GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev is not installed";
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    SCOPED_TRACE(e.path().filename().string());
    const auto start = std::chrono::steady_clock::now();
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    f.ReadFile(e.path().string());
    // Every getter answers with a value or its neutral value.
    f.getCameraModel();
    f.getDate();
    f.getShutterSpeed();
    f.getAperture();
    f.getGPSLat();
    f.getGPSTimeStamp();
    std::int32_t x, y;
    f.getOffsets(x, y);
    std::string m;
    f.getFocalLengthMultipler(100, 100, m);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ++files;
  }
  EXPECT_GE(files, 3);
}

// ---- The formatter -----------------------------------------------------------

TEST_F(ExifReadTest, CropFactorFromThe35mmFocalLength) {
  TiffBuilder t;
  const int ifd0 = t.addDirectory(), exif = t.addDirectory();
  t.ascii(ifd0, 271, "Maker");
  t.ascii(ifd0, 272, "Cam 1");
  t.pointer(ifd0, 34665, exif);
  t.rationalValue(exif, 37386, 180, 10);
  t.shortValue(exif, 41989, 27);
  cExifFormatter f = format(t.buildJpeg());
  std::string m;
  EXPECT_EQ(f.getFocalLengthMultipler(6000, 4000, m), 1);
  EXPECT_EQ(m, "1.5");
  EXPECT_EQ(f.getFocalLength(), "18");

  // A table row wins; its make and model are compared without outer blanks,
  // but with letter case.
  writeFile(tmp / "qrv_multiplier.txt", "Maker|cam 1|9\r\n  Maker | Cam 1 |1.6\r\n");
  EXPECT_EQ(f.getFocalLengthMultipler(6000, 4000, m), 2);
  EXPECT_EQ(m, "1.6");
  // A short row ends the search.
  writeFile(tmp / "qrv_multiplier.txt", "Maker|Cam 1\r\nMaker|Cam 1|1.6\r\n");
  EXPECT_EQ(f.lookupMultiplier(), "");
}

TEST_F(ExifReadTest, CropFactorFromTheFocalPlaneResolution) {
  struct Case {
    std::uint32_t resolution, denominator;
    int unit;  // 0: tag missing
    int width, height;
    std::string expected;
  };
  const std::vector<Case> cases{
      {4000, 1, 2, 6000, 4000, "0.94"},  // 38.1 x 25.4 mm
      {4000, 1, 0, 6000, 4000, "0.94"},  // missing unit: inches
      {1000, 1, 3, 3600, 2400, "1"},     // 36 x 24 mm
      {100, 1, 4, 3600, 2400, "1"},      // millimetres
      {200, 1, 4, 4000, 3000, "1.73"},   // 20 x 15 mm: four-thirds sensor
      {1, 4, 5, 6000, 4000, "1.5"},      // micrometres: 24 x 16 mm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution) + " per unit " + std::to_string(c.unit));
    TiffBuilder t;
    const int ifd0 = t.addDirectory(), exif = t.addDirectory();
    t.pointer(ifd0, 34665, exif);
    t.rationalValue(exif, 41486, c.resolution, c.denominator);
    t.rationalValue(exif, 41487, c.resolution, c.denominator);
    if (c.unit) t.shortValue(exif, 41488, static_cast<std::uint16_t>(c.unit));
    cExifFormatter f = format(t.buildJpeg(), "plane" + std::to_string(counter++) + ".jpg");
    std::string m;
    EXPECT_EQ(f.getFocalLengthMultipler(c.width, c.height, m), 1);
    EXPECT_EQ(m, c.expected);
  }
  // A zero resolution: none found.
  TiffBuilder t;
  const int ifd0 = t.addDirectory();
  t.rationalValue(ifd0, 41486, 0, 1);
  t.rationalValue(ifd0, 41487, 0, 1);
  cExifFormatter f = format(t.build(), "zero.tif");
  std::string m = "x";
  EXPECT_EQ(f.getFocalLengthMultipler(100, 100, m), 0);
  EXPECT_EQ(m, "");
}

TEST_F(ExifReadTest, ExposureApertureGpsAndOffsets) {
  TiffBuilder t;
  const int ifd0 = t.addDirectory(), exif = t.addDirectory(), gps = t.addDirectory();
  t.pointer(ifd0, 34665, exif);
  t.pointer(ifd0, 34853, gps);
  t.rationalValue(ifd0, 286, 1050, 100);   // 10.5
  t.rationalValue(ifd0, 287, 10506, 1000); // 10.506
  t.rationalValue(ifd0, 282, 100, 1);
  t.rationalValue(ifd0, 283, 100, 1);
  t.add(ifd0, 256, 4, 1, t.u32(6000));
  t.shortValue(ifd0, 257, 4000);
  t.add(exif, 37377, 10, 1, t.rational(8, 1));  // shutter speed value 8: 1/256 s
  t.add(exif, 37378, 5, 1, t.rational(4, 1));   // aperture value 4
  t.shortValue(exif, 34855, 200);
  t.ascii(exif, 36867, "2011:06:01 14:05:33");
  t.ascii(gps, 1, "S");
  t.add(gps, 2, 5, 3, t.rational(40, 1) + t.rational(30, 1) + t.rational(36, 1));
  t.ascii(gps, 3, "W");
  t.add(gps, 4, 5, 3, t.rational(10, 1) + t.rational(15, 1) + t.rational(0, 1));
  t.add(gps, 5, 1, 1, std::string("\x01", 1));
  t.rationalValue(gps, 6, 1234, 10);
  t.ascii(gps, 29, "2011:06:01");
  cExifFormatter f = format(t.build(), "layer.tif");
  EXPECT_DOUBLE_EQ(f.getExposureLength(), 1.0 / 256);
  EXPECT_EQ(f.getShutterSpeed(), "1/256");
  EXPECT_EQ(f.getAperture(), "4");
  EXPECT_EQ(f.getISOValue(), 200);
  EXPECT_EQ(f.getDate(), "2011:06:01 14:05:33");
  EXPECT_DOUBLE_EQ(f.getGPSLat(), -40.51);
  EXPECT_DOUBLE_EQ(f.getGPSLon(), -10.25);
  EXPECT_DOUBLE_EQ(f.getGPSAlt(), -123.4);
  EXPECT_EQ(f.getGPSDateStamp(), "2011/06/01");
  EXPECT_EQ(f.getWidth(), 6000);
  EXPECT_EQ(f.getHeight(), 4000);
  EXPECT_EQ(f.getBitsPerSample(), -1);
  std::int32_t x = -1, y = -1;
  EXPECT_TRUE(f.getOffsets(x, y));
  EXPECT_EQ(x, 1050);
  EXPECT_EQ(y, 1051);

  // A lower-case reference is south too, as exiftool reads it.
  TiffBuilder s;
  const int g0 = s.addDirectory(), g = s.addDirectory();
  s.pointer(g0, 34853, g);
  s.ascii(g, 1, "s");
  s.add(g, 2, 5, 3, s.rational(1, 1) + s.rational(0, 1) + s.rational(0, 1));
  s.add(g, 4, 5, 3, s.rational(2, 1) + s.rational(0, 1) + s.rational(0, 1));
  EXPECT_DOUBLE_EQ(format(s.build(), "lower.tif").getGPSLat(), -1.0);
}

// A photograph placed off the earth, by numbers that are not finite or by a
// rational that divides by zero, has no position at all, and says so once.
TEST_F(ExifReadTest, GpsPositionOutsideItsRangeIsIgnored) {
  const TiffBuilder bytes;
  using Value = std::pair<std::uint16_t, std::string>;  // type and bytes of three numbers
  const auto degrees = [&](std::uint32_t d) { return Value{5, bytes.rational(d, 1) + bytes.rational(0, 1) + bytes.rational(0, 1)}; };
  // Degrees, minutes and seconds as numerator and denominator each.
  const auto dms = [&](std::uint32_t d, std::uint32_t dd, std::uint32_t m, std::uint32_t md, std::uint32_t s,
                       std::uint32_t sd) {
    return Value{5, bytes.rational(d, dd) + bytes.rational(m, md) + bytes.rational(s, sd)};
  };
  const auto floats = [&](float d) { return Value{11, bytes.u32(std::bit_cast<std::uint32_t>(d)) + bytes.u32(0) + bytes.u32(0)}; };
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    Value latitudeValue, longitudeValue;
    double latitude, longitude;
    std::size_t messages;
    const char* value = "";  // as the message shows it
    const char* why = "far.jpg lies outside -";
  };
  for (const Row& r : {Row{"longitude beyond", degrees(47), degrees(4000000000u), 0, 0, 1},
                       Row{"latitude beyond", degrees(91), degrees(8), 0, 0, 1},
                       Row{"edges", degrees(90), degrees(180), 90, 180, 0},
                       Row{"latitude nan", floats(std::numeric_limits<float>::quiet_NaN()), degrees(8), 0, 0, 1},
                       Row{"longitude inf", degrees(47), floats(inf), 0, 0, 1},
                       Row{"latitude -inf", floats(-inf), degrees(8), 0, 0, 1},
                       Row{"floats", floats(47.5f), floats(8.25f), 47.5, 8.25, 0},
                       Row{"latitude 47/0 30/0 0/0", dms(47, 0, 30, 0, 0, 0), degrees(8), 0, 0, 1,
                           "GPS Latitude 47/0 30/0 0/0 of ", "far.jpg divides by zero"},
                       Row{"latitude 47/1 30/0 0/1", dms(47, 1, 30, 0, 0, 1), degrees(8), 0, 0, 1,
                           "GPS Latitude 47/1 30/0 0/1 of ", "far.jpg divides by zero"},
                       Row{"latitude 47/0 30/1 0/1", dms(47, 0, 30, 1, 0, 1), degrees(8), 0, 0, 1, "",
                           "far.jpg divides by zero"},
                       Row{"longitude seconds 0/0", degrees(47), dms(8, 1, 30, 1, 0, 0), 0, 0, 1,
                           "GPS Longitude 8/1 30/1 0/0 of ", "far.jpg divides by zero"},
                       Row{"minutes and seconds", dms(47, 1, 30, 1, 36, 1), dms(8, 1, 15, 1, 0, 1), 47.51, 8.25, 0}}) {
    SCOPED_TRACE(r.name);
    const std::size_t before = messages().size();
    TiffBuilder t;
    const int ifd0 = t.addDirectory(), gps = t.addDirectory();
    t.pointer(ifd0, 34853, gps);
    t.ascii(gps, 1, "N");
    t.add(gps, 2, r.latitudeValue.first, 3, r.latitudeValue.second);
    t.ascii(gps, 3, "E");
    t.add(gps, 4, r.longitudeValue.first, 3, r.longitudeValue.second);
    cExifFormatter f = format(t.build(), "far.jpg");
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_DOUBLE_EQ(f.getGPSLat(), r.latitude);
      EXPECT_DOUBLE_EQ(f.getGPSLon(), r.longitude);
    }
    ASSERT_EQ(messages().size() - before, r.messages);
    if (r.messages) {
      EXPECT_NE(messages().back().find(r.why), std::string::npos) << messages().back();
      EXPECT_NE(messages().back().find(r.value), std::string::npos) << messages().back();
      EXPECT_NE(messages().back().find("the photograph's GPS position is ignored."), std::string::npos);
    }
  }
}

// A latitude without a longitude, or the other way round, is no position:
// the missing half would put the photograph on the equator or the prime
// meridian. A half that cannot be read counts as missing. Said once.
TEST_F(ExifReadTest, HalfAGpsPositionIsNone) {
  const TiffBuilder bytes;
  const std::string latitude = bytes.rational(47, 1) + bytes.rational(30, 1) + bytes.rational(0, 1);
  const std::string longitude = bytes.rational(8, 1) + bytes.rational(15, 1) + bytes.rational(0, 1);
  struct Tag {
    std::uint16_t type = 0;  // 0: no such tag
    std::uint32_t count = 0;
    std::string data;
  };
  const Tag none;
  const Tag lat{5, 3, latitude}, lon{5, 3, longitude};
  const Tag textLon{2, 6, std::string("8 E 1\0", 6)};              // degrees written as text
  const Tag shortLat{5, 2, bytes.rational(47, 1) + bytes.rational(30, 1)};  // degrees and minutes, as exiftool reads them
  const Tag zeroLon{5, 3, bytes.rational(0, 1) + bytes.rational(0, 1) + bytes.rational(0, 1)};
  struct Row {
    const char* name;
    Tag latitudeTag, longitudeTag;
    double latitude, longitude;
    const char* said;  // empty: nothing
  };
  const std::string halfLat = "has a latitude and no usable longitude: the photograph's GPS position is ignored.";
  const std::string halfLon = "has a longitude and no usable latitude: the photograph's GPS position is ignored.";
  for (const Row& r : {Row{"both", lat, lon, 47.5, -8.25, ""},
                       Row{"latitude alone", lat, none, 0, 0, halfLat.c_str()},
                       Row{"longitude alone", none, lon, 0, 0, halfLon.c_str()},
                       Row{"longitude as text", lat, textLon, 0, 0, halfLat.c_str()},
                       Row{"latitude of two numbers", shortLat, lon, 47.5, -8.25, ""},
                       Row{"on the prime meridian", lat, zeroLon, 47.5, 0, ""},
                       Row{"neither", none, none, 0, 0, ""}}) {
    SCOPED_TRACE(r.name);
    const std::size_t before = messages().size();
    TiffBuilder t;
    const int ifd0 = t.addDirectory(), gps = t.addDirectory();
    t.pointer(ifd0, 34853, gps);
    t.ascii(gps, 1, "N");
    if (r.latitudeTag.type) t.add(gps, 2, r.latitudeTag.type, r.latitudeTag.count, r.latitudeTag.data);
    t.ascii(gps, 3, "W");
    if (r.longitudeTag.type) t.add(gps, 4, r.longitudeTag.type, r.longitudeTag.count, r.longitudeTag.data);
    cExifFormatter f = format(t.buildJpeg(), "half.jpg");
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_DOUBLE_EQ(f.getGPSLat(), r.latitude);
      EXPECT_DOUBLE_EQ(f.getGPSLon(), r.longitude);
    }
    if (*r.said == '\0') {
      EXPECT_EQ(messages().size(), before);
    } else {
      ASSERT_EQ(messages().size(), before + 1);
      EXPECT_EQ(messages().back(), "The EXIF GPS position of " + (tmp / "half.jpg").string() + " " + r.said);
    }
  }
}

// An altitude or time stamp that divides by zero is none: the altitude says
// so once, the position stays.
TEST_F(ExifReadTest, GpsAltitudeAndTimeThatDivideByZeroAreNone) {
  TiffBuilder t;
  const int ifd0 = t.addDirectory(), gps = t.addDirectory();
  t.pointer(ifd0, 34853, gps);
  t.ascii(gps, 1, "N");
  t.add(gps, 2, 5, 3, t.rational(47, 1) + t.rational(30, 1) + t.rational(0, 1));
  t.ascii(gps, 3, "E");
  t.add(gps, 4, 5, 3, t.rational(8, 1) + t.rational(30, 1) + t.rational(0, 1));
  t.rationalValue(gps, 6, 400, 0);
  t.add(gps, 7, 5, 3, t.rational(14, 1) + t.rational(5, 0) + t.rational(33, 1));
  cExifFormatter f = format(t.build(), "high.jpg");
  for (int ask = 0; ask < 2; ++ask) {
    EXPECT_EQ(f.getGPSAlt(), 0);
    EXPECT_EQ(f.getGPSTimeStamp(), "");
  }
  EXPECT_DOUBLE_EQ(f.getGPSLat(), 47.5);
  EXPECT_DOUBLE_EQ(f.getGPSLon(), 8.5);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "The EXIF GPS Altitude 400/0 of " + (tmp / "high.jpg").string() +
                               " is not a number: the photograph's GPS altitude is ignored.");
}

TEST_F(ExifReadTest, RawSiblingAnswersWhatTheImageCannot) {
  // A converter's TIFF without lens data, and a RAW file of the same base name
  // in the parent folder.
  fs::create_directories(tmp / "converted");
  TiffBuilder plain;
  const int p0 = plain.addDirectory();
  plain.ascii(p0, 272, "Converter");
  writeFile(tmp / "converted" / "IMG_1.tif", plain.build());
  TiffBuilder raw;
  const int r0 = raw.addDirectory(), rexif = raw.addDirectory();
  raw.ascii(r0, 272, "RawCam");
  raw.pointer(r0, 34665, rexif);
  raw.rationalValue(rexif, 37386, 50, 1);
  raw.shortValue(rexif, 41989, 80);
  writeFile(tmp / "IMG_1.cr2", raw.build());

  for (bool enabled : {false, true}) {
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = enabled;
    f.multiplierTableFile = (tmp / "none.txt").string();
    EXPECT_TRUE(f.ReadFile((tmp / "converted" / "IMG_1.tif").string()));
    EXPECT_EQ(f.getCameraModel(), "Converter");  // the image's own entry stays first
    std::string m;
    EXPECT_EQ(f.getFocalLengthMultipler(100, 100, m), enabled ? 1 : 0);
    EXPECT_EQ(f.getFocalLength(), enabled ? "50" : "");
    EXPECT_EQ(m, enabled ? "1.6" : "");
  }
}

// The RAW sibling is found whatever the letter case of its suffix (cameras
// write IMG_1.CR2), and a folder named like one is passed over.
TEST_F(ExifReadTest, RawSiblingInAnyLetterCaseAndNeverAFolder) {
  TiffBuilder raw;
  const int r0 = raw.addDirectory(), rexif = raw.addDirectory();
  raw.pointer(r0, 34665, rexif);
  raw.rationalValue(rexif, 37386, 35, 1);
  raw.shortValue(rexif, 41989, 52);
  TiffBuilder plain;
  plain.ascii(plain.addDirectory(), 272, "Converter");
  struct Case {
    const char* rawName;       // in the parent folder of the image's folder
    const char* folderInside;  // a folder of the image's folder, or nothing
  };
  int n = 0;
  for (const Case& c : {Case{"IMG_1.CR2", nullptr}, {"IMG_1.Cr2", nullptr}, {"IMG_1.ARW", nullptr},
                        {"IMG_1.DNG", nullptr}, {"IMG_1.cr2", "IMG_1.dng"}, {"IMG_1.CR2", "IMG_1.DNG"}}) {
    SCOPED_TRACE(std::string(c.rawName) + (c.folderInside ? std::string(" beside a folder ") + c.folderInside : ""));
    const fs::path parent = tmp / ("case" + std::to_string(++n));
    fs::create_directories(parent / "converted");
    if (c.folderInside) fs::create_directories(parent / "converted" / c.folderInside);
    writeFile(parent / "converted" / "IMG_1.tif", plain.build());
    writeFile(parent / c.rawName, raw.build());
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = true;
    f.multiplierTableFile = (tmp / "none.txt").string();
    EXPECT_TRUE(f.ReadFile((parent / "converted" / "IMG_1.tif").string()));
    EXPECT_EQ(f.getFocalLength(), "35");
  }
}
