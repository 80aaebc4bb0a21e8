// The tag reader against exiftool on real camera files (Debian's goexif test
// samples, read from where the package installs them): the same directories,
// the same entries in the same order, the same types, counts and bytes, and the
// same values.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "desk/metadata/cExifFormatter.h"
#include "desk/metadata/cExifRead.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/utilities.h"
#include "tests/desk_metadata/goexif.h"
#include "tests/desk_metadata/tiffbuilder.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::desk;
using corv::test::runProgram;
using corv::test::TempDir;
using corv::desk::test::goexifFolder;

namespace {

// Sorting gives a fixed order, since a directory iterator promises none. The tests pair each
// sample with its copy and its exiftool output by this index. The extension test is
// case-sensitive, so a file ending in ".JPG" is left out.
std::vector<fs::path> cameraSamples(const fs::path& folder) {
  std::vector<fs::path> files{folder / "sample1.jpg"};
  for (const auto& e : fs::directory_iterator(folder / "samples"))
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Several samples are a camera's EXIF segment cut out of the photograph, with a
// torn segment after it, which exiftool refuses as a JPEG. It reads the same
// bytes when the file ends after the EXIF segment.
std::string jpegUpToExif(const std::string& bytes) {
  // The walk starts behind the two-byte start marker. A segment is 0xFF, a marker byte and a
  // big-endian length that counts its own two bytes but not the marker, hence the step of 2 + len.
  std::size_t pos = 2;
  while (pos + 4 <= bytes.size() && static_cast<unsigned char>(bytes[pos]) == 0xFF) {
    const std::size_t len = (static_cast<unsigned char>(bytes[pos + 2]) << 8) | static_cast<unsigned char>(bytes[pos + 3]);
    // Ends the file after the first APP1 segment and closes it with an end-of-image marker. With
    // APP1 at position 2 and a length of 16, 20 bytes are kept and 2 added.
    if (static_cast<unsigned char>(bytes[pos + 1]) == 0xE1) return bytes.substr(0, pos + 2 + len) + "\xFF\xD9";
    pos += 2 + len;
  }
  // The walk met no APP1 segment before the end or before a byte other than 0xFF, so the bytes go
  // back unchanged.
  return bytes;
}

// One tag as exiftool lists it. The name and value come from one line of the listing, the type and
// sizes from the next, and the bytes from the dump below.
struct ToolEntry {
  std::int64_t directory = -1;
  int tag = 0;
  std::string name, value, format;
  // byteCount is the size of the data, count the number of components: three rational64u are 24
  // bytes and count 3.
  std::size_t byteCount = 0, count = 0;
  std::string bytes;     // the dumped prefix
  // Set when exiftool cut the dump short; bytes is then only a prefix and its length says nothing
  // about the entry's size.
  bool snipped = false;
};

std::int64_t directoryIdentifier(const std::string& name) {
  if (name == "ExifIFD") return kExifIFD;
  if (name == "GPS") return kGpsIFD;
  if (name == "InteropIFD") return kInteropIFD;
  std::smatch m;
  // regex_match must cover the whole name, so "IFD1" gives 1 while "SubIFD" falls through to -1.
  static const std::regex ifd("IFD(\\d+)");
  if (std::regex_match(name, m, ifd)) return std::stoll(m[1]);
  return -1;  // maker notes, sub-IFDs and the rest: not read by us
}

// Entries of exiftool's -v3 listing for the directories we read, in order.
std::vector<ToolEntry> parseVerbose(const std::string& text) {
  static const std::regex dirRe(R"(^\+ \[(\w+) directory)");
  static const std::regex valueRe(R"(^\d+\)\s+(\w+)(?: = (.*))?)");
  static const std::regex tagRe(R"(^- Tag 0x([0-9a-f]+) \((\d+) bytes, (\w+)\[(\d+)\])");
  static const std::regex hexRe(R"(^[0-9a-f]+: ((?:[0-9a-f]{2} )+))");
  std::vector<ToolEntry> out;
  std::vector<std::pair<int, std::int64_t>> stack;  // depth, directory
  std::string pendingName, pendingValue;
  // Points into out, so a push_back may invalidate it; it is set to the new last element straight
  // after each one. Null means that hex lines belong to no entry we keep.
  ToolEntry* current = nullptr;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    int depth = 0;
    while (line.compare(i, 2, "| ") == 0) {
      ++depth;
      i += 2;
      while (i < line.size() && line[i] == ' ') ++i;
    }
    if (i + 1 < line.size() && line[i] == '|' && line[i + 1] == ' ') continue;
    const std::string rest = line.substr(i);
    std::smatch m;
    if (std::regex_search(rest, m, dirRe)) {
      while (!stack.empty() && stack.back().first >= depth) stack.pop_back();
      // Directories we do not read are pushed too, with -1. Otherwise their entries would be
      // counted to the directory around them.
      stack.emplace_back(depth, directoryIdentifier(m[1]));
      current = nullptr;
      continue;
    }
    while (!stack.empty() && stack.back().first >= depth) stack.pop_back();
    // Lines at or above a directory's own depth have closed it by now. After an ExifIFD opened at
    // depth 1, its entries stand at depth 2, and the next line at depth 1 belongs to IFD0 again.
    const std::int64_t dir = stack.empty() ? -1 : stack.back().second;
    if (std::regex_search(rest, m, valueRe)) {
      pendingName = m[1];
      // The marker keeps "no value shown" apart from an empty value, which is compared like any
      // other text.
      pendingValue = m[2].matched ? m[2].str() : std::string("\x01none");
      current = nullptr;
    } else if (std::regex_search(rest, m, tagRe)) {
      current = nullptr;
      // The test of dir comes first because it is -1 for an empty stack, where back() must not be
      // called. An entry counts only when it stands exactly one level below its directory.
      if (dir < 0 || stack.back().first != depth - 1) continue;
      ToolEntry e;
      e.directory = dir;
      e.tag = static_cast<int>(std::stoul(m[1], nullptr, 16));
      e.byteCount = std::stoul(m[2]);
      e.format = m[3];
      e.count = std::stoul(m[4]);
      e.name = pendingName;
      e.value = pendingValue;
      out.push_back(e);
      current = &out.back();
    } else if (current && std::regex_search(rest, m, hexRe)) {
      // The pattern captures the hex pairs and stops before the text column. A dump may run over
      // several lines, so the bytes are appended.
      std::istringstream hex(m[1]);
      for (std::string b; hex >> b;) current->bytes += static_cast<char>(std::stoul(b, nullptr, 16));
    } else if (current && rest.rfind("[snip", 0) == 0) {
      current->snipped = true;
    }
  }
  return out;
}

int typeOfFormat(const std::string& f) {
  static const std::map<std::string, int> types{
      {"int8u", 1}, {"string", 2}, {"int16u", 3}, {"int32u", 4}, {"rational64u", 5}, {"int8s", 6},
      {"undef", 7}, {"int16s", 8}, {"int32s", 9}, {"rational64s", 10}, {"float", 11}, {"double", 12}};
  const auto it = types.find(f);
  // An unknown format gives -1, which is no TIFF type, so it shows up as a mismatch of types.
  return it == types.end() ? -1 : it->second;
}

// exiftool's raw value: numbers separated by blanks, a rational followed by
// its fraction in parentheses.
std::vector<double> toolNumbers(std::string value) {
  // "0.01 (1/100)" becomes "0.01"; without the cut the fraction would fail to parse as a number.
  const std::size_t paren = value.find(" (");
  if (paren != std::string::npos) value.resize(paren);
  std::vector<double> out;
  std::istringstream in(value);
  for (std::string w; in >> w;) {
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    // One word that is not wholly a number empties the whole result, and the caller then leaves
    // the values of that entry uncompared.
    if (end == w.c_str() || *end) return {};
    out.push_back(v);
  }
  return out;
}

// The tolerance is relative to b, with a small absolute floor for values near zero, as decimal
// texts are rounded. For b = 1000 it is about 0.0005, for b = 0 it is 1e-9.
bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)) + 5e-7 * std::fabs(b); }

}  // namespace

// exiftool runs once over shortened copies, while our reader takes the original samples, torn ends
// included. Both must come to the same entries.
TEST(ExiftoolAgreement, SameEntriesTypesBytesAndValuesOnCameraFiles) {
  const fs::path folder = goexifFolder();
  if (folder.empty() || !fs::exists("/usr/bin/exiftool"))
    GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev or libimage-exiftool-perl is not installed";
  DeskApp owner;
  ScopedDeskApp scope(owner);
  TempDir tmp;

  const std::vector<fs::path> samples = cameraSamples(folder);
  std::vector<std::string> args{"-v3"};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Copies are named by index, so samples of the same name in different folders cannot overwrite
    // each other.
    const fs::path copy = tmp / (std::to_string(i) + ".jpg");
    corv::test::writeFile(copy, jpegUpToExif(corv::test::readFile(samples[i])));
    // args[0] is the option, so sample i is args[i + 1]; the look-up of the listings relies on
    // this.
    args.push_back(copy.string());
  }
  const auto run = runProgram("/usr/bin/exiftool", args);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The listing of each file follows its "======== <file>" line.
  std::map<std::string, std::string> listings;
  {
    std::string file, body;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("======== ", 0) == 0) {
        // A header line closes the listing before it. The last one has no header after it and is
        // stored behind the loop.
        if (!file.empty()) listings[file] = body;
        file = line.substr(9);
        body.clear();
      } else {
        body += line + "\n";
      }
    }
    if (!file.empty()) listings[file] = body;
    // exiftool writes the "========" lines only when it is given several files, so a single
    // listing is the whole output.
    if (samples.size() == 1) listings[args[1]] = run.out;
  }

  std::size_t filesWithTags = 0, entriesCompared = 0, valuesCompared = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].filename().string());
    // A file without a listing gets an empty text here and so no entries, and then our reader must
    // find none either.
    const std::vector<ToolEntry> tool = parseVerbose(listings[args[i + 1]]);
    cExifRead reader;
    reader.filename = samples[i].string();
    const bool ok = reader.parseExifData();
    std::vector<const cIFDEntry*> ours;
    for (const cIFDEntry& e : reader.IFDEntries()) ours.push_back(&e);
    if (tool.empty()) {
      EXPECT_TRUE(ours.empty());
      continue;
    }
    ++filesWithTags;
    EXPECT_TRUE(ok) << reader.lastError();
    // Fatal, because the loop below indexes both lists with the same k.
    ASSERT_EQ(ours.size(), tool.size());
    for (std::size_t k = 0; k < tool.size(); ++k) {
      const ToolEntry& t = tool[k];
      // A copy, since evaluateRationalValues is set on it further down and the reader's entry is
      // const here.
      cIFDEntry e = *ours[k];
      SCOPED_TRACE(t.name + " in directory " + std::to_string(t.directory));
      EXPECT_EQ(e.IFDIdentifier, t.directory);
      EXPECT_EQ(e.TagNumber, t.tag);
      EXPECT_EQ(e.DataType, typeOfFormat(t.format));
      EXPECT_EQ(static_cast<std::size_t>(e.ComponentCount), t.count);
      EXPECT_EQ(e.Data.size(), t.byteCount);
      // Compares only as many bytes as the dump shows; the full length is checked against it just
      // when nothing was snipped.
      EXPECT_EQ(e.Data.substr(0, t.bytes.size()), t.bytes);
      if (!t.snipped) {
        EXPECT_EQ(e.Data.size(), t.bytes.size());
      }
      ++entriesCompared;

      // Values: texts up to their zero byte, numbers one by one.
      e.evaluateRationalValues = true;
      if (t.value == "\x01none") continue;  // a sub-directory: exiftool shows no value
      if (e.DataType == 2) {
        // The stored text includes its ending zero byte, which exiftool does not show: "Canon" is
        // 6 bytes of data and 5 characters of value.
        EXPECT_EQ(trimAtNull(e.Data), t.value);
        ++valuesCompared;
      } else if (e.DataType != 7 && t.value.find("Binary data") == std::string::npos) {
        const std::vector<double> expected = toolNumbers(t.value);
        if (expected.empty()) continue;  // a sub-directory pointer, or a name instead of numbers
        std::int64_t n = e.ComponentCount;
        const std::vector<std::string> values = e.decodeEntryValues(n);
        // Fatal, so that the loop over values never reads past the end of expected.
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t v = 0; v < values.size(); ++v)
          EXPECT_TRUE(close(mCDbl(values[v]), expected[v])) << t.name << ": " << values[v] << " vs " << expected[v];
        ++valuesCompared;
      }
    }
  }
  // Files without tags pass with no comparison, so this floor keeps the test from succeeding on
  // nothing.
  EXPECT_GE(filesWithTags, 10u);
  RecordProperty("entries", static_cast<int>(entriesCompared));
  RecordProperty("values", static_cast<int>(valuesCompared));
  std::cout << filesWithTags << " files, " << entriesCompared << " entries, " << valuesCompared
            << " values compared with exiftool\n";
}

// The GPS values as the formatter gives them against exiftool's converted ones
// (time stamps with their fractions of a second, as exiftool shows them).
TEST(ExiftoolAgreement, GpsDegreesAndTimeStamp) {
  const fs::path folder = goexifFolder();
  if (folder.empty() || !fs::exists("/usr/bin/exiftool"))
    GTEST_SKIP() << "golang-github-rwcarlsen-goexif-dev or libimage-exiftool-perl is not installed";
  DeskApp owner;
  ScopedDeskApp scope(owner);
  TempDir tmp;
  const std::vector<fs::path> samples = cameraSamples(folder);
  // -n gives plain numbers, -T one tab-separated row per file, and -f a "-" for a missing tag, so
  // that each row keeps its five cells.
  std::vector<std::string> args{"-n", "-T", "-f", "-GPS:GPSLatitude", "-GPS:GPSLatitudeRef", "-GPS:GPSLongitude",
                                "-GPS:GPSLongitudeRef", "-GPS:GPSTimeStamp"};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const fs::path copy = tmp / (std::to_string(i) + ".jpg");
    corv::test::writeFile(copy, jpegUpToExif(corv::test::readFile(samples[i])));
    args.push_back(copy.string());
  }
  const auto run = runProgram("/usr/bin/exiftool", args);
  std::istringstream rows(run.out);
  std::size_t compared = 0;
  for (const fs::path& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    std::string row;
    // Rows carry no file name. They match the samples by position alone, so a missing row must
    // stop the test.
    ASSERT_TRUE(static_cast<bool>(std::getline(rows, row)));
    std::vector<std::string> v;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');) v.push_back(cell);
    ASSERT_EQ(v.size(), 5u);
    if (v[0] == "-") continue;
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    ASSERT_TRUE(f.ReadFile(sample.string()));
    const cIFDEntry* latitude = nullptr;
    for (const cIFDEntry& e : f.IFDEntries)
      if (e.IFDIdentifier == kGpsIFD && e.TagNumber == 2) latitude = &e;
    // Degrees written as text instead of three rationals are not read as a position.
    if (latitude && latitude->DataType == 2) {
      EXPECT_EQ(f.getGPSLat(), 0.0);
      continue;
    }
    // The GPS group gives the degrees without the hemisphere, so the sign is put on here: 33.5
    // with "S" becomes -33.5.
    const double lat = std::stod(v[0]) * (v[1] == "S" ? -1 : 1);
    const double lon = std::stod(v[2]) * (v[3] == "W" ? -1 : 1);
    EXPECT_NEAR(f.getGPSLat(), lat, 1e-9);
    EXPECT_NEAR(f.getGPSLon(), lon, 1e-9);
    if (v[4] != "-") {
      EXPECT_EQ(f.getGPSTimeStamp(), v[4]);
    }
    ++compared;
  }
  // Rows without a latitude and latitudes written as text are skipped before the count, so at
  // least two real positions must have been compared.
  EXPECT_GE(compared, 2u);
}

// Degrees, minutes and seconds as signed rationals (SRATIONAL), as some
// writers store a southern or western position: read as exiftool reads them,
// the numbers summed with their signs and the hemisphere taken from the
// reference alone. A latitude of -47 30 0 with "S" lies south, not north.
TEST(ExiftoolAgreement, SignedGpsDegrees) {
  if (!fs::exists("/usr/bin/exiftool")) GTEST_SKIP() << "libimage-exiftool-perl is not installed";
  DeskApp owner;
  ScopedDeskApp scope(owner);
  TempDir tmp;
  struct Row {
    std::int32_t latitude[3];
    const char* latitudeRef;
    std::int32_t longitude[3];
    const char* longitudeRef;
  };
  // Each row mixes signs and references differently. In the fourth, -47 - 30/60 + 36/3600 is
  // -47.49, which "S" makes 47.49 degrees south.
  const Row rows[] = {
      {{-47, 30, 0}, "S", {-8, 15, 0}, "W"},
      {{-47, 30, 0}, "N", {-8, 15, 0}, "E"},
      {{47, -30, 0}, "S", {8, -15, 0}, "W"},
      {{-47, -30, 36}, "S", {-8, -15, -36}, "W"},
      {{47, 30, 0}, "S", {8, 15, 0}, "W"},
  };
  std::vector<std::string> args{"-n", "-T", "-f", "-GPS:GPSLatitude", "-GPS:GPSLatitudeRef", "-GPS:GPSLongitude",
                                "-GPS:GPSLongitudeRef"};
  std::vector<fs::path> files;
  for (const Row& r : rows) {
    corv::desk::test::TiffBuilder t;
    const auto dms = [&t](const std::int32_t (&v)[3]) {
      std::string data;
      // The cast keeps the bits of a negative number: -47 is written as 0xFFFFFFD1, and type 10 on
      // the entry makes a reader take it as signed.
      for (std::int32_t x : v) data += t.rational(static_cast<std::uint32_t>(x), 1);
      return data;
    };
    const int ifd0 = t.addDirectory(), gps = t.addDirectory();
    // Tag 34853 in the main directory points to the GPS directory, where tags 1 and 3 are the
    // references and 2 and 4 the coordinates.
    t.pointer(ifd0, 34853, gps);
    t.ascii(gps, 1, r.latitudeRef);
    t.add(gps, 2, 10, 3, dms(r.latitude));
    t.ascii(gps, 3, r.longitudeRef);
    t.add(gps, 4, 10, 3, dms(r.longitude));
    // The name uses the size before the push, so the files count from signed0.jpg in the order of
    // the rows.
    files.push_back(tmp / ("signed" + std::to_string(files.size()) + ".jpg"));
    corv::test::writeFile(files.back(), t.buildJpeg());
    args.push_back(files.back().string());
  }
  const auto run = runProgram("/usr/bin/exiftool", args);
  std::istringstream lines(run.out);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string row;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, row))) << run.out << run.err;
    std::vector<std::string> v;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');) v.push_back(cell);
    ASSERT_EQ(v.size(), 4u) << row;
    cExifFormatter f;
    f.settings.extractEXIFFromRaw = false;
    ASSERT_TRUE(f.ReadFile(file.string()));
    // The expected value is exiftool's own number with the sign of the reference it printed, not
    // one worked out from the table.
    EXPECT_NEAR(f.getGPSLat(), std::stod(v[0]) * (v[1] == "S" ? -1 : 1), 1e-9) << row;
    EXPECT_NEAR(f.getGPSLon(), std::stod(v[2]) * (v[3] == "W" ? -1 : 1), 1e-9) << row;
  }
  // The first row, by exiftool: 46.5 degrees south, 7.75 west.
  cExifFormatter first;
  first.settings.extractEXIFFromRaw = false;
  ASSERT_TRUE(first.ReadFile(files.front().string()));
  // Written out by hand to pin the result apart from exiftool's output: -47 + 30/60 is -46.5 and
  // -8 + 15/60 is -7.75, both kept negative by "S" and "W".
  EXPECT_NEAR(first.getGPSLat(), -46.5, 1e-9);
  EXPECT_NEAR(first.getGPSLon(), -7.75, 1e-9);
}
