// The script reader on scripts written to disk: line kinds, values, links,
// masks, the summary, and every way a script can fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fatal.h"
#include "engine/names.h"
#include "tests/script/script_test_support.h"

namespace {
using namespace corv::test;
using namespace std::string_literals;
using namespace corv::engine;

// ---------------------------------------------------------------------------
// Lines that fail: the reader returns minus the line number and says why.

struct FailCase {
  const char* name;
  std::string script;
  // Counted from 1; the reader is expected to return its negative.
  int line;
  // Searched for anywhere in the output, so it may be just the start of a longer message.
  const char* message;
};

const std::string kThreeImages = "p w100 h50\no v50\no v50\no v50\n";  // lines 1-4

TEST(ScriptReader, FailingLinesReportTheirNumberAndMessage) {
  const std::vector<FailCase> cases = {
      {"v image beyond the images", kThreeImages + "v y5\n", 5, "Bad image number in v line: y5\n"},
      {"v negative image", kThreeImages + "v p1 r-1\n", 5, "Bad image number in v line: r-1\n"},
      {"r counts differ", kThreeImages + "r x0 y0 x10 y0 x10\n", 5, "Syntax error in R line:  x0 y0 x10 y0 x10\n"},
      {"r two corners", kThreeImages + "r x0 y0 x10 y0\n", 5, "Syntax error in R line: "},
      {"r y before x", kThreeImages + "r y0 x0 y10 x10 y10 x10\n", 5, "Syntax error in R line: "},
      {"r two i", kThreeImages + "r i0 i1 x0 y0 x10 y0 x10 y10\n", 5, "Syntax error in R line: "},
      {"r image beyond", kThreeImages + "r i3 x0 y0 x10 y0 x10 y10\n", 5, "Bad image number in r line: i3\n"},
      {"r negative image", kThreeImages + "r i-1 x0 y0 x10 y0 x10 y10\n", 5, "Bad image number in r line: i-1\n"},
      {"c second image beyond", kThreeImages + "c n0 N7 x1 y1 X2 Y2 t0\n", 5, "Bad image number in c line: N7\n"},
      {"c without images", "p w10 h10\nc n0 N0 x1 y1 X1 Y1\n", 2, "Bad image number in c line: n0\n"},
      {"z first image negative", kThreeImages + "z n-2 N1 x1 y1 X1 Y1\n", 5, "Bad image number in z line: n-2\n"},
      {"link beyond the images", "o v50\no v=2\n", 2, "Bad image number in link: v=2\n"},
      {"negative link", "o v50\no y=-1\n", 2, "Bad image number in link: y=-1\n"},
      {"photometric link beyond", "o v50\no X=9\n", 2, "Bad image number in link: X=9\n"},
      {"integer missing", "p wabc h10\n", 1, "Could not read value (found: abc h10)\n"},
      {"integer too large", "p w99999999999\n", 1, "Could not read value (found: 99999999999)\n"},
      {"real not a number", "o vxyz\n", 1, "Could not read value\n"},
      {"real is NaN", "o vnan\n", 1, "Could not read value\n"},
      {"real overflows", "o y1e999\n", 1, "Could not read value\n"},
      {"real without a word", "o w10 v   \n", 1, "Could not read value string\n"},
      {"key at the end", "p w100 h\n", 1, "Unexpected End of file encountered\n"},
      {"link without number", "o v50\no v=\n", 2, "Unexpected End of file encountered\n"},
      {"projection beyond 29", "p w10 h10 f30\n", 1, "Unsupported Projection: 30\n"},
      {"negative projection", "p f-1\n", 1, "Unsupported Projection: -1\n"},
      {"real is infinite", "o X-inf\n", 1, "Could not read value\n"},
      {"file name beyond a Linux path", "o n\"" + std::string(4096, 'a') + "\"\n", 1,
       "Text value too long (more than 4095 characters)\n"},
      {"line longer than a chunk", "p w10\n\no v50 n\"" + std::string(70000, 'x') + "\"\n", 3,
       "Line too long (more than 65533 characters)\n"},
      {"binary garbage", "p w10 h10\n\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, 4,
       "Script file holds binary data\n"},
      {"empty file", "", 1, "Script file holds no script lines\n"},
      {"only comments and blanks", "# nothing\n\n   \n", 4, "Script file holds no script lines\n"},
      {"m value missing", "m i\n", 1, "Unexpected End of file encountered\n"},
      {"x value not a number", "x xabc\n", 1, "Could not read value\n"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parseScript(c.script);
    // A failed line is reported through the return value; the fatal exit is the other way out and
    // is tested separately below.
    EXPECT_FALSE(parsed.fatal);
    EXPECT_EQ(parsed.result, -c.line);
    EXPECT_TRUE(contains(parsed.out, c.message)) << parsed.out;
    EXPECT_FALSE(contains(parsed.out, "Parsed script file")) << "no summary after a failed line";
  }
}

TEST(ScriptReader, LongLinesThatAreNotReadAreSkippedWhole) {
  // A comment far longer than a chunk is one line: what follows keeps its number.
  const Parsed parsed = parseScript("# " + std::string(200000, 'c') + "\no v50\nv y3\n");
  // The comment is longer than the 65533 characters allowed for a line that is read, yet it is no
  // error. Counting its chunks as lines would give a number beyond 3.
  EXPECT_EQ(parsed.result, -3);
  EXPECT_TRUE(contains(parsed.out, "Bad image number in v line: y3"));
}

TEST(ScriptReader, BadProjectionParametersAreFatal) {
  // Values are split at commas and blanks, so the message names abc without the blank before it.
  // The reader does not return here, which is why the fatal exit is checked and not the result.
  const Parsed parsed = parseScript("p w10 h10 f13 p\"1.5, abc,2\"\n");
  ASSERT_TRUE(parsed.fatal);
  EXPECT_EQ(parsed.fatalExit.code, kExitParse);
  EXPECT_EQ(parsed.fatalExit.message, "Error parsing projection parameters: abc");
}

// ---------------------------------------------------------------------------
// Line ends: CR LF, LF and lone CR read alike, and give the same line numbers.

TEST(ScriptReader, EveryLineEndReadsAlike) {
  const std::vector<std::string> lines = {"p w200 h100 f1 v120 n\"JPEG q80\"", "# comment", "o w20 h10 v50 n\"a b.jpg\"",
                                          "o w20 h10 v=0 y30 n\"b.jpg\"", "c n0 N1 x1.5 y2 X3 Y4.25 t2", "v y1 v0"};
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    // PrintToString escapes the control characters, so the trace shows which line end failed.
    SCOPED_TRACE(testing::PrintToString(end));
    std::string script;
    for (const auto& line : lines) script += line + end;
    const Parsed good = parseScript(script);
    ASSERT_EQ(good.result, kRequestGeometric) << good.out;
    ASSERT_EQ(good.project.imageCount(), 2);
    EXPECT_EQ(good.project.images[0].fileName, "a b.jpg");
    EXPECT_EQ(good.project.images[1].fileName, "b.jpg");
    EXPECT_EQ(good.project.output.quality, 80);
    ASSERT_EQ(good.project.controlPointCount(), 1);
    EXPECT_DOUBLE_EQ(good.project.controlPoints[0].Y, 4.25);
    EXPECT_EQ(good.project.controlPoints[0].type, 2);

    // A CR LF counted as two line ends, or a lone CR not counted, would change this number.
    const Parsed bad = parseScript(script + "v y2" + end);
    EXPECT_EQ(bad.result, -7);
  }
}

TEST(ScriptReader, ByteOrderMarkIsNotPartOfTheFirstLine) {
  // The p directly after \xBF works because p is no hex digit. A line letter such as c would be
  // taken into the escape.
  const Parsed parsed = parseScript("\xEF\xBB\xBFp w640 h320\r\no v50\r\n");
  EXPECT_EQ(parsed.result, 0);
  // If the three bytes stayed on the line, it would not start with p and the width would not be
  // set.
  EXPECT_EQ(parsed.project.output.width, 640);
}

// ---------------------------------------------------------------------------
// The end of the script and the results block behind it.

TEST(ScriptReader, StarLineEndsTheScript) {
  // The star alone makes a valid script with result 0, unlike an empty file, which fails. The v y9
  // behind it would be a bad image number if it were read.
  const Parsed first = parseScript("*\no v50\nv y9\n");
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.project.imageCount(), 0);
  EXPECT_TRUE(contains(first.out, "Project contains: 0 images\nOutput size: 0x0\n"));

  // Behind the star stand a link to image 9, points on images 5 and 6 and a zero byte. Each would
  // fail the script if it were read, so the result shows that reading stops at the star.
  const Parsed withResults = parseScript(
      "o w10 h10 v50\nv y0\n*\n### Optimized output produced by corvweave ###\no f0 y1 v=9\nc n5 N6\n\x01\x02\0junk"s);
  EXPECT_EQ(withResults.result, kRequestGeometric);
  EXPECT_EQ(withResults.project.imageCount(), 1);
  EXPECT_EQ(withResults.project.controlPointCount(), 0);
}

// ---------------------------------------------------------------------------
// Image lines: values, lens types, crop box and links.

TEST(ScriptReader, ImageLineValues) {
  // An i line fills an image record just as an o line does. Upper and lower case are different
  // keys: u10 must not replace the 9 of U9. The lone o and j0 do not make the line fail.
  const Parsed parsed = parseScript(
      "i  w3008 h2000 f2 y-12.5 p3.25 r0.5 v64.5 a0.01 b-0.02 c0.03 d1.5 e-2.5 g0.1 t0.2 A1 B2 C3 D4 E5 F6 G7 H8 "
      "X0.5 Y1.1 Z0.9 I1 J2 K3 L4 M5 P6 Q7 T8 U9 V10 u10 o j0 n\"C:\\photos\\IMG 1.JPG\"\n");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const ImageParams& im = parsed.project.images[0];
  EXPECT_EQ(im.width, 3008);
  EXPECT_EQ(im.height, 2000);
  // The f2 of the line is a lens type; it is stored as projection 3.
  EXPECT_EQ(im.projection.code, 3);
  EXPECT_DOUBLE_EQ(im.yaw, -12.5);
  EXPECT_DOUBLE_EQ(im.pitch, 3.25);
  EXPECT_DOUBLE_EQ(im.roll, 0.5);
  EXPECT_DOUBLE_EQ(im.fov, 64.5);
  const double lens[] = {im.a, im.b, im.c, im.d, im.e, im.g, im.t};
  const double expectedLens[] = {0.01, -0.02, 0.03, 1.5, -2.5, 0.1, 0.2};
  for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(lens[k], expectedLens[k]) << k;
  // The keys A to H fill camera[0] to camera[7] in order, with the values 1 to 8.
  for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(im.camera[k], k + 1) << k;
  const double photo[] = {im.X, im.Y, im.Z, im.I, im.J, im.K, im.L, im.M, im.P, im.Q, im.T, im.U, im.V};
  const double expectedPhoto[] = {0.5, 1.1, 0.9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int k = 0; k < 13; ++k) EXPECT_DOUBLE_EQ(photo[k], expectedPhoto[k]) << k;
  EXPECT_EQ(im.fileName, "C:\\photos\\IMG 1.JPG");
  // Without an S field the crop box keeps its defaults, 0 for left and 999999999 for right.
  EXPECT_EQ(im.cropLeft, 0);
  EXPECT_EQ(im.cropRight, 999999999);
}

TEST(ScriptReader, FileNamesAsLongAsALinuxPath) {
  // 4095 is the longest name accepted; the table of failing lines has the case of 4096. Each
  // length is read once in quotes and once without.
  for (const std::size_t length : {256u, 1000u, 4095u}) {
    const std::string name = "/" + std::string(length - 1, 'd');
    const Parsed parsed = parseScript("o w10 h10 v50 n\"" + name + "\"\no w10 h10 v50 n" + name + "\n");
    ASSERT_EQ(parsed.result, 0) << parsed.out;
    ASSERT_EQ(parsed.project.imageCount(), 2);
    EXPECT_EQ(parsed.project.images[0].fileName, name);
    EXPECT_EQ(parsed.project.images[1].fileName, name);
  }
}

TEST(ScriptReader, LensTypesMapToProjections) {
  // Pairs of lens type and projection. Types 2 and 3 both give 3, while 5, 13, 20 and -3 have no
  // projection of their own and give 0. Types 29 and 49 give the number less 20, that is 9 and 29.
  const std::vector<std::pair<int, int>> table = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 2},   {10, 4}, {11, 5},
                                                  {12, 6}, {14, 7}, {5, 0}, {13, 0}, {-3, 0}, {20, 0}, {29, 9}, {49, 29}};
  // The table is checked on the function and again through an o line, so a reader that stored the
  // raw lens type would fail.
  for (const auto& [lensType, projection] : table) {
    EXPECT_EQ(lensTypeToProjection(lensType), projection) << lensType;
    const Parsed parsed = parseScript("o f" + std::to_string(lensType) + "\n");
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.project.images[0].projection.code, projection) << lensType;
  }
}

TEST(ScriptReader, CropBox) {
  struct Case {
    const char* field;
    int left, right, top, bottom;
    // Expected when the field holds fewer than four numbers.
    bool warning;
  };
  // The order is left, right, top, bottom. Numbers that are missing keep their defaults: S10,20
  // sets left and right and leaves top at 0 and bottom at 999999999. A fifth number, the 99, is
  // ignored without a warning. Blanks separate the numbers as well as commas when the field is
  // quoted.
  const std::vector<Case> cases = {
      {"S0,0,10,0", 0, 0, 10, 0, false},
      {"S10,20", 10, 20, 0, 999999999, true},
      {"S\"5 6 7 8\"", 5, 6, 7, 8, false},
      {"S-1,4000,2,3000,99", -1, 4000, 2, 3000, false},
      {"S7", 7, 999999999, 0, 999999999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Parsed parsed = parseScript(std::string("o w10 h10 ") + c.field + " v50\n");
    ASSERT_EQ(parsed.result, 0) << parsed.out;
    const ImageParams& im = parsed.project.images[0];
    EXPECT_EQ(im.cropLeft, c.left);
    EXPECT_EQ(im.cropRight, c.right);
    EXPECT_EQ(im.cropTop, c.top);
    EXPECT_EQ(im.cropBottom, c.bottom);
    // The v50 behind the S field must still be read, so the field has to end where its numbers
    // end.
    EXPECT_DOUBLE_EQ(im.fov, 50);
    // Comparing two truth values checks both sides: the warning appears where it is expected and
    // is absent elsewhere.
    EXPECT_EQ(contains(parsed.out, "Warning: Incorrect/incomplete specification of S parameter in o line\n"),
              c.warning);
  }
}

TEST(ScriptReader, LinksCopyValuesAfterTheWholeScript) {
  // Image 1 links forward to image 2 and image 2 links back to image 1, but for different values,
  // so there is no circle. The q=4 names an image that does not exist, yet q is not an image value
  // and the script is still read.
  const Parsed parsed = parseScript(
      "o v50 a0.1 y10 X1.5\n"
      "o v70 a=0 y=2 X=0 V=2 q=4\n"  // y and V from the third image, which comes later
      "o v=1 a0.3 y30 V4\n"          // v from the second, itself linked to nothing for v
      "v v0 v1 v2 y1\n");
  ASSERT_EQ(parsed.result, kRequestGeometric) << parsed.out;
  const auto& im = parsed.project.images;
  EXPECT_DOUBLE_EQ(im[1].fov, 70);  // not linked
  EXPECT_DOUBLE_EQ(im[1].a, 0.1);
  // Image 2 comes after the link that names it, so 30 can only be copied once its own line has
  // been read.
  EXPECT_DOUBLE_EQ(im[1].yaw, 30);
  EXPECT_DOUBLE_EQ(im[1].X, 1.5);
  EXPECT_DOUBLE_EQ(im[1].V, 4);
  EXPECT_DOUBLE_EQ(im[2].fov, 70);
  const auto& vars = parsed.project.optimizeVars;
  // Plain values get 1 from the v line. A link is stored as the target's index plus 2: v=1 gives
  // 3, y=2 gives 4 and a=0 gives 2.
  EXPECT_EQ(vars[0].flags[OptimizeVars::v], 1);
  EXPECT_EQ(vars[1].flags[OptimizeVars::v], 1);
  EXPECT_EQ(vars[2].flags[OptimizeVars::v], 3);  // a link stays a link when asked to optimize
  // The v line asks for y1 too, but the link to image 2 is kept.
  EXPECT_EQ(vars[1].flags[OptimizeVars::y], 4);
  EXPECT_EQ(vars[1].flags[OptimizeVars::a], 2);
  EXPECT_EQ(parsed.project.photoVars[1].flags[PhotoVars::X], 2);
  EXPECT_EQ(parsed.project.photoVars[1].flags[PhotoVars::V], 4);
}

TEST(ScriptReader, LetterInsideANumberIsTheNextKey) {
  // Numbers are plain decimals: the e of 1e-05 is the lens shift e.
  const Parsed parsed = parseScript("o a1e-05 v50\n");
  ASSERT_EQ(parsed.result, 0);
  // Both checks hold together: a takes the whole text 1e-05, and the e inside it is then read once
  // more as a key with the value -05.
  EXPECT_DOUBLE_EQ(parsed.project.images[0].a, 1e-05);
  EXPECT_DOUBLE_EQ(parsed.project.images[0].e, -5);
}

// ---------------------------------------------------------------------------
// p line: format, crop, compression, quality and projection parameters.

TEST(ScriptReader, OutputFormatTexts) {
  struct Case {
    const char* text;
    int format, cropped, compression, quality;
    // Expected only where PackBits is asked for with a format other than TIFF.
    bool packbitsMessage;
  };
  // For JPEG the first q counts, and values outside the range such as 0 and 101 give 90. For
  // deflate the value without a usable q is 1, so q12 gives 1 while q7 and q9 are kept. ZIP and
  // DEFLATE mean the same, and _NOPRED selects the variant without predictor. TIFF_m is cropped
  // only with r:CROP. PNG has no keyword of its own, so the defaults stay: TIFF_m, cropped.
  const std::vector<Case> cases = {
      {"TIFF_m r:CROP c:LZW", kFormatTiffMulti, 1, kCompressionLzw, 0, false},
      {"TIFF_m c:LZW", kFormatTiffMulti, 0, kCompressionLzw, 0, false},
      {"JPEG q0", kFormatJpeg, 1, kCompressionNone, 90, false},
      {"JPEG", kFormatJpeg, 1, kCompressionNone, 90, false},
      {"JPEG q90 q85", kFormatJpeg, 1, kCompressionNone, 90, false},
      {"JPEG q101", kFormatJpeg, 1, kCompressionNone, 90, false},
      {"TIFF c:ZIP q12", kFormatTiff, 1, kCompressionDeflatePredictor, 1, false},
      {"TIFF c:DEFLATE_NOPRED q7", kFormatTiff, 1, kCompressionDeflate, 7, false},
      {"TIFF c:ZIP_NOPRED", kFormatTiff, 1, kCompressionDeflate, 1, false},
      {"TIFF c:PACKBITS", kFormatTiff, 1, kCompressionPackBits, 0, false},
      {"PSD c:PACKBITS", kFormatPsd, 1, kCompressionNone, 0, true},
      {"PSD_mask c:ZIP q3", kFormatPsdMask, 1, kCompressionDeflatePredictor, 3, false},
      {"PSD_nomask", kFormatPsdNoMask, 1, kCompressionNone, 0, false},
      {"PSB", kFormatPsb, 1, kCompressionNone, 0, false},
      {"PSB_mask", kFormatPsbMask, 1, kCompressionNone, 0, false},
      {"PSB_nomask c:DEFLATE q9", kFormatPsbNoMask, 1, kCompressionDeflatePredictor, 9, false},
      {"TIFF_multi", kFormatTiffMulti, 0, kCompressionNone, 0, false},  // keywords are found anywhere
      {"PNG", kFormatTiffMulti, 1, kCompressionNone, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed = parseScript(std::string("p w10 h10 n\"") + c.text + "\"\n");
    ASSERT_EQ(parsed.result, 0) << parsed.out;
    const OutputSpec& out = parsed.project.output;
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.cropped, c.cropped);
    EXPECT_EQ(out.compression, c.compression);
    EXPECT_EQ(out.quality, c.quality);
    // PackBits with PSD is no failure: the message is printed and the compression becomes none.
    EXPECT_EQ(contains(parsed.out, "Packbits compression only supported for TIFF files\n"), c.packbitsMessage);
  }
}

TEST(ScriptReader, AnOutputFormatWithoutAKnownKeywordIsNamedWithTheFormatWritten) {
  struct Case {
    std::string script;
    int format;
    std::string warning;  // empty: none
  };
  // An unknown text leaves the format as it was. In the second case the first p line has set JPEG,
  // so GIF is reported as written as JPEG and not as the default TIFF_m. An empty n"" is reported
  // too, but a p line without n is not.
  const std::vector<Case> cases = {
      {"p w10 h10 n\"BOGUS\"\n", kFormatTiffMulti,
       "Warning: Unknown output format in p line n\"BOGUS\"; the output is written as TIFF_m\n"},
      {"p w10 h10 n\"JPEG q80\"\np w10 h10 n\"GIF\"\n", kFormatJpeg,
       "Warning: Unknown output format in p line n\"GIF\"; the output is written as JPEG\n"},
      {"p w10 h10 n\"\"\n", kFormatTiffMulti, "Warning: Unknown output format in p line n\"\""},
      {"p w10 h10\n", kFormatTiffMulti, ""},
      {"p w10 h10 n\"PSB_mask\"\n", kFormatPsbMask, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Parsed parsed = parseScript(c.script);
    ASSERT_EQ(parsed.result, 0) << parsed.out;
    EXPECT_EQ(parsed.project.output.format, c.format);
    // An empty expectation means that the warning must be absent; searching for the empty text
    // would succeed on every output.
    if (c.warning.empty()) {
      EXPECT_FALSE(contains(parsed.out, "Unknown output format")) << parsed.out;
    } else {
      EXPECT_TRUE(contains(parsed.out, c.warning)) << parsed.out;
    }
  }
}

TEST(ScriptReader, PLineValuesAndUnsupportedCorrections) {
  // The keys k, b and d ask for corrections. They are answered with messages, and the result stays
  // 0.
  const Parsed parsed = parseScript("p w4000 h2000 f1 u10 v185.5 k1 b0 d2 n\"TIFF\" E0 R0\n");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const OutputSpec& out = parsed.project.output;
  EXPECT_EQ(out.width, 4000);
  EXPECT_EQ(out.height, 2000);
  EXPECT_EQ(out.projection.code, 1);
  EXPECT_DOUBLE_EQ(out.fov, 185.5);
  // Searched as one text, so the three messages must follow each other directly and in this order.
  EXPECT_TRUE(contains(parsed.out, "Color/Brightness correction not supported\n"
                                   "Brightness correction not supported\n"
                                   "Color correction not supported\n"));
}

TEST(ScriptReader, ProjectionParametersFillTheSlotsOfTheCode) {
  struct Case {
    const char* line;
    std::vector<double> expected;  // the slots of the code, in p-text order
  };
  // A code takes only as many numbers as it has slots: f13 reads 3 and 4 and drops the two zeros
  // behind them. Numbers that are missing keep the defaults, so f14 with only 20 gives 20,1,35,1,
  // and f18 without p gives 45.
  const std::vector<Case> cases = {
      {"p f13 p\"3,4,0,0\"", {3, 4}},
      {"p f14 p\"30 1.5, 25,2\"", {30, 1.5, 25, 2}},
      {"p f15 p\"1.4,1.1,0,0\"", {1.4, 1.1}},
      {"p f17 p\"30,60,0,0\"", {30, 60}},
      {"p f18 p\"37.5,0,0,0\"", {37.5}},
      {"p f21 p\"20\"", {20}},
      {"p f28 p\"0.75,0,0,0\"", {0.75}},
      {"p f29 p\"0.5,2,0,0\"", {0.5, 2}},
      {"p f14 p\"20\"", {20, 1, 35, 1}},  // missing values keep their defaults
      {"p f18", {45}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed parsed = parseScript(std::string(c.line) + "\n");
    ASSERT_EQ(parsed.result, 0) << parsed.out;
    ProjectionParams params = parsed.project.output.projection;
    std::vector<double> got;
    // Each code has its own array, and the length copied here is its number of slots. A code added
    // to the table without a case here leaves got empty, and the comparison fails.
    switch (params.code) {
      case 13: got.assign(params.rectiPerspective, params.rectiPerspective + 2); break;
      case 14: got.assign(params.squeezedRectilinear, params.squeezedRectilinear + 4); break;
      case 15: got.assign(params.compressedRectilinear, params.compressedRectilinear + 2); break;
      case 17: got.assign(params.rectiCylHybrid, params.rectiCylHybrid + 2); break;
      case 18: got.assign(params.cylEqualArea, params.cylEqualArea + 1); break;
      case 21: got.assign(params.cylEquidistant, params.cylEquidistant + 1); break;
      case 28: got.assign(params.cylEx, params.cylEx + 1); break;
      case 29: got.assign(params.rectilindrical, params.rectilindrical + 2); break;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ScriptReader, HybridParametersGoToEachQuadrantsProjection) {
  // The first four numbers are the projections of the quadrants, then four parameters follow for
  // each quadrant. Quadrant 2 has code 14 and takes numbers 12 to 15, counted from 0: 30,1.5,25,2.
  // Quadrant 3 has code 18 and takes only the 33. The nines belong to quadrant 0, whose code 0 has
  // no parameters.
  const Parsed parsed = parseScript(
      "p f26 p\"0,2.9,14,18,9,9,9,9,0,0,0,0,30,1.5,25,2,33,0,0,0\"\n");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const ProjectionParams& params = parsed.project.output.projection;
  EXPECT_EQ(params.hybrid[0], 0);
  EXPECT_EQ(params.hybrid[1], 2);  // truncated
  EXPECT_EQ(params.hybrid[2], 14);
  EXPECT_EQ(params.hybrid[3], 18);
  EXPECT_DOUBLE_EQ(params.squeezedRectilinear[0], 30);
  EXPECT_DOUBLE_EQ(params.squeezedRectilinear[1], 1.5);
  EXPECT_DOUBLE_EQ(params.squeezedRectilinear[2], 25);
  EXPECT_DOUBLE_EQ(params.squeezedRectilinear[3], 2);
  EXPECT_DOUBLE_EQ(params.cylEqualArea[0], 33);
  // This projection is named by no quadrant, so its default of 2 must survive.
  EXPECT_DOUBLE_EQ(params.rectiPerspective[0], 2.0);  // untouched

  // A quadrant that names Hybrid itself has no parameters; huge codes do not overflow.
  const Parsed odd = parseScript("p f26 p\"26,1e12,-1e12,0,13,13\"\n");
  ASSERT_EQ(odd.result, 0) << odd.out;
  EXPECT_EQ(odd.project.output.projection.hybrid[0], 26);
  // 1e12 does not fit an int and is held at the largest value; -1e12 is held at the smallest one
  // below.
  EXPECT_EQ(odd.project.output.projection.hybrid[1], 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so its negative is no int
  // literal.
  EXPECT_EQ(odd.project.output.projection.hybrid[2], -2147483647 - 1);
  // The two 13s stand in the parameters of quadrant 0, which is Hybrid itself, so they are
  // dropped.
  EXPECT_DOUBLE_EQ(odd.project.output.projection.rectiPerspective[0], 2.0);
}

// ---------------------------------------------------------------------------
// m, v, c, z, r and x lines.

TEST(ScriptReader, ModeLine) {
  struct Case {
    const char* line;
    int bytes, interpolator, halving;
    // Whether the line holds p1, the only value here that requests stitching; p2 does not.
    bool stitch;
    const char* message;
  };
  // Interpolators run from 0 to 9; 20 and -1 bring a warning and give 1. A b outside 0 to 2 is
  // reported and leaves 0. For d only 0 turns halving off, and 5 gives 1. Without the keys the
  // values are 0 for bytes and interpolator and 1 for halving.
  const std::vector<Case> cases = {
      {"m i2 g1 f0 b1 d1", 1, 2, 1, false, nullptr},
      {"m i20", 0, 1, 1, false, "Warning unknown interpolator: 20\n"},
      {"m i-1 b2 d0 p1", 2, 1, 0, true, "Warning unknown interpolator: -1\n"},
      {"m b5 m7 p2", 0, 0, 1, false, "Invalid value for m,b: 5 (valid values are 0, 1 or 2)\n"},
      {"m i9 d5", 0, 9, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed parsed = parseScript(std::string("o v50\n") + c.line + "\n");
    ASSERT_GE(parsed.result, 0) << parsed.out;
    const OutputSpec& out = parsed.project.output;
    EXPECT_EQ(out.bytesPerSample, c.bytes);
    EXPECT_EQ(out.interpolator, c.interpolator);
    EXPECT_EQ(out.halving, c.halving);
    // Stays 0 in every case, even for the m7 of the fourth one.
    EXPECT_EQ(out.mode, 0);
    EXPECT_EQ(parsed.result, c.stitch ? kRequestStitch : 0);
    if (c.message) {
      EXPECT_TRUE(contains(parsed.out, c.message)) << parsed.out;
    }
  }
}

TEST(ScriptReader, VariablesLineSetsFlagsAndRequests) {
  struct Case {
    const char* lines;
    int result;
  };
  // Requests are collected over the whole script: a geometric v line, a photometric v line and m
  // p1 give all three bits together. A v line that names no variable requests nothing.
  const std::vector<Case> cases = {
      {"v y1 p1 r1", kRequestGeometric},
      {"v X1 Y0", kRequestPhotometric},
      {"v y1\nv X0\nm p1", kRequestGeometric | kRequestPhotometric | kRequestStitch},
      {"v", 0},
      {"m p1", kRequestStitch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const Parsed parsed = parseScript(std::string("o v50\no v50\n") + c.lines + "\n");
    EXPECT_EQ(parsed.result, c.result) << parsed.out;
  }
  const Parsed parsed = parseScript("o v50\no v50\nv y1 p1 r1 a0 b0 c0 d0 e0 g0 t0 v1 A0 B0 C0 D0 E0 F0 G0 H0 X1 Z1 M0\n");
  const auto& vars = parsed.project.optimizeVars;
  // These four are asked for on image 1 only, so a flag set on the wrong image would show.
  for (int k : {OptimizeVars::y, OptimizeVars::p, OptimizeVars::r, OptimizeVars::v}) {
    EXPECT_EQ(vars[1].flags[k], 1) << k;
    EXPECT_EQ(vars[0].flags[k], 0) << k;
  }
  // The loop relies on the order of the indices: y, p and r come before a, and kCount ends the
  // list. The v is left out because the line asks for it on image 1.
  for (int k = OptimizeVars::a; k < OptimizeVars::kCount; ++k) {
    if (k != OptimizeVars::v) {
      EXPECT_EQ(vars[0].flags[k], 1) << k;
    }
  }
  EXPECT_EQ(parsed.project.photoVars[1].flags[PhotoVars::X], 1);
  EXPECT_EQ(parsed.project.photoVars[1].flags[PhotoVars::Z], 1);
  EXPECT_EQ(parsed.project.photoVars[0].flags[PhotoVars::M], 1);
  // The line does not name Y, and the X and Z set around it must not spill over into it.
  EXPECT_EQ(parsed.project.photoVars[0].flags[PhotoVars::Y], 0);
}

TEST(ScriptReader, ControlAndPhotometricPoints) {
  // Lower-case keys belong to the first image of a pair and upper-case ones to the second. The
  // second c line leaves out n and t, and both become 0.
  const Parsed parsed = parseScript(
      "o v50\no v50\n"
      "c n1 N0 x10.5 y-20 X30 Y40.125 t3\n"
      "c N1 x1 y2 X3 Y4\n"
      "z n0 N1 x5 y6 X7.5 Y8 r300 g-5 b128 R0 G255 B17\n");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  ASSERT_EQ(parsed.project.controlPointCount(), 2);
  const ControlPoint& cp = parsed.project.controlPoints[0];
  EXPECT_EQ(cp.n, 1);
  EXPECT_EQ(cp.N, 0);
  EXPECT_DOUBLE_EQ(cp.x, 10.5);
  EXPECT_DOUBLE_EQ(cp.y, -20);
  EXPECT_DOUBLE_EQ(cp.X, 30);
  EXPECT_DOUBLE_EQ(cp.Y, 40.125);
  EXPECT_EQ(cp.type, 3);
  EXPECT_EQ(parsed.project.controlPoints[1].n, 0);
  EXPECT_EQ(parsed.project.controlPoints[1].type, 0);
  ASSERT_EQ(parsed.project.photoPointCount(), 1);
  const PhotoPoint& zp = parsed.project.photoPoints[0];
  EXPECT_EQ(zp.first.image, 0);
  EXPECT_EQ(zp.second.image, 1);
  EXPECT_DOUBLE_EQ(zp.first.x, 5);
  EXPECT_DOUBLE_EQ(zp.second.x, 7.5);
  EXPECT_DOUBLE_EQ(zp.second.y, 8);
  // Colours are held within 0 to 255: r300 gives 255 and g-5 gives 0.
  EXPECT_EQ(zp.first.r, 255);
  EXPECT_EQ(zp.first.g, 0);
  EXPECT_EQ(zp.first.b, 128);
  EXPECT_EQ(zp.second.r, 0);
  EXPECT_EQ(zp.second.g, 255);
  EXPECT_EQ(zp.second.b, 17);
}

TEST(ScriptReader, MaskPolygonsGoToTheirImages) {
  const Parsed parsed = parseScript(
      "o v50\no v50\n"
      "r x0 y0 x10 y0 x10 y10\n"          // no i: every image so far (0 and 1)
      "r i1 m1 x0 y0 x10 y0 x10 y10\n"    // the triangle of the edge case
      "r i2 m5 x1 y1 x2 y2 x3 y3 x4 y4\n" // for the third image, before its line...
      "o v50\n"                           // ...which resets its masks
      "r i2 m0 x-5 y5 x50 y5 x50 y50\n");
  // The first i2 stands before the third o line and the script is still read, while an i3 with no
  // fourth image fails in the table of failing lines.
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const auto& im = parsed.project.images;
  ASSERT_EQ(im[0].masks.size(), 1u);
  // Image 1 has the mask without i as its first and its own as the second, so masks keep the order
  // of the script.
  ASSERT_EQ(im[1].masks.size(), 2u);
  ASSERT_EQ(im[2].masks.size(), 1u);
  EXPECT_EQ(im[1].masks[1].mode, 1);
  EXPECT_EQ(im[1].masks[1].pointCount(), 3);
  EXPECT_EQ(im[1].masks[1].points, (std::vector<double>{0, 0, 10, 0, 10, 10}));
  EXPECT_EQ(im[2].masks[0].points, (std::vector<double>{-5, 5, 50, 5, 50, 50}));
  EXPECT_EQ(im[2].masks[0].mode, 0);
}

TEST(ScriptReader, OptimizerLineClampsItsValues) {
  const Parsed plain = parseScript("o v50\nx m1 s0 x0.05 y1E-06 i0 p0\n");
  ASSERT_EQ(plain.result, 0) << plain.out;
  // The exponent is read as part of the number here, with an upper-case E as well.
  EXPECT_DOUBLE_EQ(plain.project.options.toleranceY, 1e-6);

  // Most of these values lie outside their range on purpose. Held at the upper limit are, for
  // example, s5 as 2, a9 as 5, p99 as 60, d20 as 8 and r200 as 144. Held at the lower limit are
  // u-4 as 0, e5 as 16 and the weight v-2 as 0.
  const Parsed parsed = parseScript(
      "o v50\nx s5 m3 a9 i250 x0.5 y0.25 A0 D2.5 L0 F-3 p99 d20 o300 u-4 e5 n9999 b2 v-2 r200\n");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const OptimizerOptions& o = parsed.project.options;
  EXPECT_EQ(o.strategy, 2);
  EXPECT_EQ(o.metric, 1);
  EXPECT_EQ(o.passes, 5);
  EXPECT_EQ(o.maxEvaluations, 250);
  EXPECT_DOUBLE_EQ(o.toleranceX, 0.5);
  EXPECT_DOUBLE_EQ(o.toleranceY, 0.25);
  // A scale of 0 is replaced by 1, for A as for L; a negative scale such as F-3 is kept.
  EXPECT_DOUBLE_EQ(o.scaleA, 1);
  EXPECT_DOUBLE_EQ(o.scaleD, 2.5);
  EXPECT_DOUBLE_EQ(o.scaleL, 1);
  EXPECT_DOUBLE_EQ(o.scaleF, -3);
  EXPECT_EQ(o.pause, 60);
  EXPECT_EQ(o.downsample, 8);
  EXPECT_EQ(o.upperValid, 255);
  EXPECT_EQ(o.lowerValid, 0);
  EXPECT_EQ(o.pointsCollected, 16);
  EXPECT_EQ(o.pointsAnalysed, 512);
  EXPECT_EQ(o.anchorImage, 2);
  EXPECT_DOUBLE_EQ(o.weight, 0);
  EXPECT_EQ(o.regions, 144);

  // The opposite limits: passes run from 1 to 5, strategy from 0 to 2, regions from 1 to 144,
  // collected points from 16 to 8192 and analysed points from 16 to 512.
  const Parsed low = parseScript("o v50\nx a0 s-1 r0 e99999 n1\n");
  EXPECT_EQ(low.project.options.passes, 1);
  EXPECT_EQ(low.project.options.strategy, 0);
  EXPECT_EQ(low.project.options.regions, 1);
  EXPECT_EQ(low.project.options.pointsCollected, 8192);
  EXPECT_EQ(low.project.options.pointsAnalysed, 16);
}

// ---------------------------------------------------------------------------
// The summary.

TEST(ScriptReader, SummaryOfAStitchingScript) {
  // The float path is a setting outside the parser that adds (*) to the interpolator line. It is
  // set here because the whole output is compared.
  setFloatPath(0);
  const Parsed parsed = parseScript("p w3000 h1500 f18 v360 n\"TIFF_m\"\no v50\no v50\n");
  ASSERT_EQ(parsed.result, 0);
  // The script's path differs from run to run, so it is taken from the project. The 45.00 is the
  // default parameter of projection 18.
  const std::string expected =
      "Parsed script file: " + parsed.project.scriptPath +
      "\nProject contains: 2 images\nOutput size: 3000x1500\nOutput FOV: 360.0 degrees\n"
      "Output projection: Cylindrical Equal Area\n  Params = 45.00\nInterpolator: Bicubic \n\n";
  EXPECT_EQ(parsed.out, expected);
}

TEST(ScriptReader, SummaryParametersProjectionFileAndFloatPath) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // The field of view has one decimal (100.04 gives 100.0) and parameters have two (2.126 gives
  // 2.13). In the third case "m i6" stands on the p line and is no m line, so the interpolator
  // stays Bicubic. Projection 25 without a file shows the identity projection.
  const std::vector<Case> cases = {
      {"p f14 v100.04\nm i1", "Output FOV: 100.0 degrees\nOutput projection: Squeezed Rectilinear\n"
                              "  Params = 35.00,1.00,35.00,1.00\nInterpolator: Spline16 (*)\n\n"},
      {"p f29 p\"0.5,2.126\"", "Output projection: Rectilindrical\n  Params = 0.50,2.13\nInterpolator: Bicubic (*)\n"},
      {"p f26 m i6", "Output projection: Hybrid\nInterpolator: Bicubic (*)\n"},
      {"p f25\nm i6", "Output projection: User Defined\nProjection file: Not specified (Equirectangular)\n"
                      "Interpolator: Nearest Neighbor (*)\n\n"},
      {"p f17", "Output projection: Rectilinear Cylindrical Hybird\n  Params = 40.00,50.00\n"},
  };
  setFloatPath(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Parsed parsed = parseScript(std::string(c.script) + "\n");
    ASSERT_GE(parsed.result, 0);
    EXPECT_TRUE(contains(parsed.out, c.expected)) << parsed.out;
  }
  // Set back because the setting outlives this test and would add (*) to later summaries.
  setFloatPath(0);
}

TEST(ScriptReader, SummaryOfAPhotometricOptimization) {
  // The two z lines are the two existing data points. In the x line e and n give the 100/50 of the
  // summary, and u and o the limits 10-240.
  const Parsed only = parseScript(
      "p w100 h50\no v50\no v50\nz n0 N1 x1 y1 X2 Y2\nz n0 N1 x3 y3 X4 Y4\nv X1\nx d2 e100 n50 r9 u10 o240\n");
  ASSERT_EQ(only.result, kRequestPhotometric);
  EXPECT_TRUE(contains(only.out,
                       "Project contains: 2 images\n"
                       "Photometric optimization requested (2 existing data points)\n Downsample: 2 times\n"
                       " Photometric data points per image pair (collect/analyze): 100/50\n Image regions: 9\n"
                       " Valid exposure range: 10-240\n\n"))
      << only.out;
  // With nothing but a photometric request there is no output image to describe, so these lines
  // are left out.
  EXPECT_FALSE(contains(only.out, "Output size"));

  // The y0 adds a geometric request, and the output size appears again behind the photometric
  // part. Without an x line the exposure range is the default, 3-255.
  const Parsed both = parseScript("p w100 h50\no v50\nv X0 y0\n");
  EXPECT_TRUE(contains(both.out, " Valid exposure range: 3-255\nOutput size: 100x50\n")) << both.out;
}

TEST(ScriptReader, NameTables) {
  EXPECT_STREQ(projectionName(0), "Rectilinear");
  EXPECT_STREQ(projectionName(22), "Miller Equidistant 1 (30.50 deg)");
  EXPECT_STREQ(projectionName(29), "Rectilindrical");
  // One past the last projection and one before the first both give an empty text, not null, which
  // EXPECT_STREQ tells apart. Interpolators behave the same after 9.
  EXPECT_STREQ(projectionName(30), "");
  EXPECT_STREQ(projectionName(-1), "");
  EXPECT_STREQ(interpolatorName(0), "Bicubic");
  EXPECT_STREQ(interpolatorName(9), "Sinc1024");
  EXPECT_STREQ(interpolatorName(10), "");
}

}  // namespace
