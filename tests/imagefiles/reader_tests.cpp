// Readers of source images and the in-place sample conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/fatal.h"
#include "engine/qrvimage.h"
#include "engine/runstate.h"
#include "shared/memory.h"
#include "tests/imagefiles/testimages.h"
#include "tests/support/run_program.h"

namespace corv::engine {
namespace {
using test::TempDir;
using test::TiffSpec;

// One row of the layout table: the file to write and the shape the reader must return. The
// returned shape is stated apart from the layout because grey files are widened: one sample in the
// file becomes 3 channels, two become 4.
struct ReadCase {
  const char* name;
  TiffSpec layout;
  int channels;       // after the reader's conversion
  int bytesPerSample;
};

// Carries no state of its own; a fixture class is needed so that the table below can be attached
// to the test by name.
class TiffReadTest : public ::testing::TestWithParam<ReadCase> {};

// What the reader must give for pixel i, channel c, from the samples the file holds.
double expectedSample(const ReadCase& k, const std::vector<unsigned char>& file, std::size_t pixel, int c) {
  // Whole bytes are assumed, so this works for the 8, 16 and 32-bit layouts of the table and not
  // for 1-bit data.
  const int bytes = k.layout.bits / 8;
  const bool grey = k.layout.photometric == PHOTOMETRIC_MINISBLACK || k.layout.photometric == PHOTOMETRIC_MINISWHITE;
  // A grey file repeats its first sample in channels 0 to 2 and takes channel 3 from its second
  // sample, the alpha. For two 16-bit samples, pixel 10 channel 3 is sample 10 * 2 + 1 = 21, at
  // byte 42.
  const int fileChannel = grey ? (c < 3 ? 0 : 1) : c;
  const unsigned char* at = file.data() + (pixel * k.layout.samples + fileChannel) * bytes;
  double v = 0;
  // Wider samples are copied out with memcpy because the byte vector gives no typed object to read
  // through a cast pointer.
  if (bytes == 1) v = *at;
  else if (bytes == 2) { std::uint16_t s; std::memcpy(&s, at, 2); v = s; }
  else { float f; std::memcpy(&f, at, 4); v = f; }
  // MINISWHITE stores white as 0, so grey is inverted against full scale: an 8-bit 10 is expected
  // back as 245. Alpha (c == 3) keeps its value. Float samples use 255 as full scale, not 1.0.
  if (k.layout.photometric == PHOTOMETRIC_MINISWHITE && c < 3) v = (bytes == 1 ? 255 : bytes == 2 ? 65535 : 255) - v;
  return v;
}

// Writes the layout, checks what the header pass reports, then decodes the same file and compares
// it sample by sample with the data that was written.
TEST_P(TiffReadTest, ReadsEveryLayoutBackExactly) {
  const ReadCase& k = GetParam();
  TempDir dir;
  const std::string path = (dir / "source.jpg").string();  // the name does not decide the type
  const std::vector<unsigned char> file = test::writeTestTiff(path, k.layout);

  // The header pass must already describe the converted image: a one-sample 8-bit grey TIFF is
  // expected as 3 bytes per pixel, not 1.
  const ImageInfo info = readImageInfo(path);
  EXPECT_EQ(info.width, k.layout.width);
  EXPECT_EQ(info.height, k.layout.height);
  EXPECT_EQ(info.bitsPerSample, k.bytesPerSample * 8);
  EXPECT_EQ(info.bytesPerPixel, k.channels * k.bytesPerSample);
  // The file holds the position in inches at 300 dpi, so 1234 is stored as about 4.1133. The
  // reader has to get the exact whole pixel back; being one off through truncation fails here.
  EXPECT_EQ(info.offsetX, k.layout.withPosition ? k.layout.x : 0);
  EXPECT_EQ(info.offsetY, k.layout.withPosition ? k.layout.y : 0);

  ImageParams image;
  image.fileName = path;
  readImage(image);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.channels, k.channels);
  EXPECT_EQ(image.bytesPerSample, k.bytesPerSample);
  EXPECT_EQ(image.bytesPerPixel, k.channels * k.bytesPerSample);
  const std::size_t pixels = static_cast<std::size_t>(k.layout.width) * k.layout.height;
  // JPEG is lossy, so 12 levels of difference are allowed. With the other compressions the samples
  // must be equal, floats included.
  const double tolerance = k.layout.compression == COMPRESSION_JPEG ? 12 : 0;
  int mismatches = 0;
  // The limit keeps a wholly wrong image from flooding the log. It is tested once per pixel, so
  // the last pixel can still add its remaining channels: at most 4 + 4 = 8 failures are printed.
  for (std::size_t i = 0; i < pixels && mismatches < 5; ++i)
    for (int c = 0; c < k.channels; ++c) {
      // The index runs across row ends without a stride, so the reader must deliver rows packed
      // with no padding.
      const unsigned char* at = image.pixels + (i * k.channels + c) * k.bytesPerSample;
      double got = 0;
      if (k.bytesPerSample == 1) got = *at;
      else if (k.bytesPerSample == 2) { std::uint16_t s; std::memcpy(&s, at, 2); got = s; }
      else { float f; std::memcpy(&f, at, 4); got = f; }
      if (std::fabs(got - expectedSample(k, file, i, c)) > tolerance) {
        ++mismatches;
        ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << got << " vs " << expectedSample(k, file, i, c);
      }
    }
  // The decoded buffer belongs to the caller of readImage and has to be released with freeAligned.
  freeAligned(image.pixels);
}

// Makes 32-bit layouts float unless the caller changes sampleFormat afterwards, as uint32Rgb does.
// For other depths the format stays at the default of TiffSpec.
TiffSpec layout(int samples, int bits, int photometric = PHOTOMETRIC_RGB) {
  TiffSpec s;
  s.samples = samples;
  s.bits = bits;
  s.photometric = photometric;
  if (bits == 32) s.sampleFormat = SAMPLEFORMAT_IEEEFP;
  return s;
}
// Takes and returns the spec by value, as positioned does, so that calls can be nested inside the
// table without touching a shared spec.
TiffSpec with(TiffSpec s, int compression, bool tiled = false) {
  s.compression = compression;
  s.tiled = tiled;
  return s;
}
TiffSpec positioned(TiffSpec s, int x, int y) {
  s.withPosition = true;
  s.x = x;
  s.y = y;
  return s;
}

// The lambda turns the name field into the last part of the test name, so names in the table must
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffReadTest,
    ::testing::Values(
        ReadCase{"Rgb8Strips", layout(3, 8), 3, 1},
        ReadCase{"Rgba8PositionLzw", positioned(with(layout(4, 8), COMPRESSION_LZW), 1234, 567), 4, 1},
        ReadCase{"Rgb16Deflate", with(layout(3, 16), COMPRESSION_ADOBE_DEFLATE), 3, 2},
        ReadCase{"Rgba16Tiles", with(layout(4, 16), COMPRESSION_NONE, true), 4, 2},
        ReadCase{"Rgb8TilesPackBits", with(layout(3, 8), COMPRESSION_PACKBITS, true), 3, 1},
        ReadCase{"Grey8", layout(1, 8, PHOTOMETRIC_MINISBLACK), 3, 1},
        ReadCase{"GreyAlpha16Tiles", with(layout(2, 16, PHOTOMETRIC_MINISBLACK), COMPRESSION_NONE, true), 4, 2},
        ReadCase{"MinIsWhite8", layout(1, 8, PHOTOMETRIC_MINISWHITE), 3, 1},
        ReadCase{"FloatRgb", layout(3, 32), 3, 4},
        ReadCase{"JpegYCbCr", with(layout(3, 8, PHOTOMETRIC_YCBCR), COMPRESSION_JPEG), 3, 1}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A layout the decoder must turn down, with the kind of failure and a piece of the message that
// should tell the user why.
struct RefusedCase {
  const char* name;
  TiffSpec layout;
  imagefile::Failure failure;
  const char* words;  // part of the message
};

class TiffRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Runs the probe and the full decode on the same file, because callers may stop at either and both
// have to report the problem.
TEST_P(TiffRefusedTest, EndsWithAClearReason) {
  const RefusedCase& k = GetParam();
  TempDir dir;
  const std::string path = (dir / "bad.tif").string();
  test::writeTestTiff(path, k.layout);
  imagefile::TiffLayout layout;
  imagefile::Result probe = imagefile::probeTiff(path, layout);
  imagefile::Pixels pixels;
  imagefile::Result decode = imagefile::decodeTiff(path, pixels);
  // A refused file must leave no buffer behind; the test relies on this and frees nothing.
  EXPECT_EQ(pixels.data, nullptr);
  EXPECT_EQ(decode.failure, k.failure) << decode.message;
  EXPECT_NE(decode.message.find(k.words), std::string::npos) << decode.message;
  // For planar files the decoder's answer is the one that counts here; the probe result is left
  // unchecked.
  if (k.failure != imagefile::Failure::kPlanar) {
    EXPECT_EQ(probe.failure, k.failure);
  }
}

TiffSpec oneBit() {
  TiffSpec s = layout(1, 1, PHOTOMETRIC_MINISBLACK);
  return s;
}
// With extraSamples at -1 and a photometric other than RGB, the writer leaves out the EXTRASAMPLES
// tag, so the fourth sample is plain ink and not alpha.
TiffSpec cmyk() {
  TiffSpec s = layout(4, 8, PHOTOMETRIC_SEPARATED);
  s.extraSamples = -1;
  return s;
}
// layout() marks 32-bit samples as float; overriding that here makes the writer store real 32-bit
// integers under the integer tag.
TiffSpec uint32Rgb() {
  TiffSpec s = layout(3, 32);
  s.sampleFormat = SAMPLEFORMAT_UINT;
  return s;
}
TiffSpec planarRgb() {
  TiffSpec s = layout(3, 8);
  s.planar = true;
  return s;
}
// The sample bytes are the same as for unsigned 16-bit data. The format tag alone makes the file
// unsupported.
TiffSpec signed16() {
  TiffSpec s = layout(3, 16);
  s.sampleFormat = SAMPLEFORMAT_INT;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TiffRefusedTest,
    ::testing::Values(RefusedCase{"OneBit", oneBit(), imagefile::Failure::kUnsupported, "1-bit"},
                      RefusedCase{"Cmyk", cmyk(), imagefile::Failure::kUnsupported, "CMYK"},
                      RefusedCase{"IntegerNot_IEEE32", uint32Rgb(), imagefile::Failure::kUnsupported, "IEEE"},
                      RefusedCase{"Signed16", signed16(), imagefile::Failure::kUnsupported, "unsigned"},
                      RefusedCase{"Planar", planarRgb(), imagefile::Failure::kPlanar, "Unsupported TIF Input format"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Damages files in three ways: cut short, scrambled pixel data, and a directory that lies about
// the size. The same Pixels object is passed to each decode, so it must still be empty after each
// failure.
TEST(TiffDamaged, TruncatedDataAndAbsurdSizesAreDamaged) {
  TempDir dir;
  const std::string good = (dir / "good.tif").string();
  TiffSpec s = layout(3, 8);
  s.width = 300;
  s.height = 200;
  test::writeTestTiff(good, s);
  const std::string bytes = test::readWholeFile(good);

  // A file cut short (its directory, at the end, is gone).
  const std::string truncated = (dir / "truncated.tif").string();
  test::writeWholeFile(truncated, bytes.substr(0, bytes.size() / 2));
  imagefile::Pixels pixels;
  imagefile::Result r = imagefile::decodeTiff(truncated, pixels);
  EXPECT_EQ(r.failure, imagefile::Failure::kDamaged) << r.message;
  EXPECT_EQ(pixels.data, nullptr);

  // Directory intact, compressed pixel data overwritten.
  TiffSpec z = s;
  z.compression = COMPRESSION_ADOBE_DEFLATE;
  const std::string zipped = (dir / "zipped.tif").string();
  test::writeTestTiff(zipped, z);
  std::string broken = test::readWholeFile(zipped);
  // Byte 40 onwards is scrambled, so the 8-byte TIFF header survives, and stopping at half the
  // size spares the directory at the end. Byte 40 becomes 0xA5 ^ 0x28 = 0x8D. As the directory
  // still reads, the failure has to come from decoding rows, hence kScanline and not kDamaged.
  for (std::size_t i = 40; i < broken.size() / 2; ++i) broken[i] = static_cast<char>(0xA5 ^ i);
  test::writeWholeFile(zipped, broken);
  r = imagefile::decodeTiff(zipped, pixels);
  EXPECT_EQ(r.failure, imagefile::Failure::kScanline) << r.message;
  EXPECT_EQ(pixels.data, nullptr);

  // A valid one-strip file whose directory is patched to claim 200000 x 200000 pixels (120 GB).
  TiffSpec small = s;
  // Four rows fit in one strip of the writer's 4-row strips, which leaves a single strip offset
  // and byte count to keep consistent.
  small.width = 3;
  small.height = 4;
  test::writeTestTiff((dir / "small.tif").string(), small);
  std::string huge = test::readWholeFile((dir / "small.tif").string());
  // Reads low byte first. TIFFOpen in mode "w" uses the byte order of the host, so the patching
  // below presumes a little-endian machine.
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(huge[at]) | (static_cast<unsigned char>(huge[at + 1]) << 8)); };
  // Bytes 4 to 7 of a classic TIFF header hold the offset of the first directory. The top byte is
  // widened before the shift so that it cannot land in the sign bit of an int.
  const std::size_t ifd = static_cast<unsigned char>(huge[4]) | (static_cast<unsigned char>(huge[5]) << 8) |
                          (static_cast<unsigned char>(huge[6]) << 16) | (static_cast<std::size_t>(static_cast<unsigned char>(huge[7])) << 24);
  const unsigned entries = u16(ifd);
  int patched = 0;
  for (unsigned e = 0; e < entries; ++e) {
    // A classic directory is a 2-byte entry count followed by 12-byte entries, so entry 3 starts
    // at ifd + 2 + 36.
    const std::size_t at = ifd + 2 + e * 12;
    const unsigned tag = u16(at);
    if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH || tag == TIFFTAG_ROWSPERSTRIP) {
      // The whole entry is replaced, not just its value, since a small size may be stored as a
      // 16-bit type. The new one reads: tag, type 4 (32-bit), count 1, value 0x00030D40 = 200000.
      // Rows per strip is patched too, so the claimed image still consists of one strip.
      const unsigned char entry[12] = {static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8), 4, 0, 1, 0, 0, 0,
                                       0x40, 0x0d, 0x03, 0x00};
      std::memcpy(huge.data() + at, entry, 12);
      ++patched;
    }
  }
  // Without all three patches the file would not make the intended claim and the checks below
  // would prove nothing.
  ASSERT_EQ(patched, 3);
  test::writeWholeFile((dir / "huge.tif").string(), huge);
  imagefile::TiffLayout layout;
  r = imagefile::probeTiff((dir / "huge.tif").string(), layout);
  EXPECT_EQ(r.failure, imagefile::Failure::kDamaged);
  EXPECT_NE(r.message.find("far more than its data can hold"), std::string::npos) << r.message;
  r = imagefile::decodeTiff((dir / "huge.tif").string(), pixels);
  EXPECT_EQ(r.failure, imagefile::Failure::kDamaged);
}

// The public reader ends the process on bad input instead of returning a Result, so the call runs
// in the child process of a death test and its exit code is compared.
TEST(TiffDamaged, PublicReaderEndsWithTheInputErrorCode) {
  TempDir dir;
  const std::string path = (dir / "cmyk.tif").string();
  test::writeTestTiff(path, cmyk());
  EXPECT_EXIT(readImageInfo(path), ::testing::ExitedWithCode(test::parentExitCode(kExitInput)), "");
}

TEST(ImageTypes, FirstBytesDecideAndUnknownFilesAreRefused) {
  TempDir dir;
  // The extensions are swapped on purpose: TIFF data under .jpg here and JPEG data under .tif
  // below, so a check by name would give the wrong answer for both.
  const std::string tiff = (dir / "a.jpg").string();
  test::writeTestTiff(tiff, layout(3, 8));
  const std::string jpeg = (dir / "b.tif").string();
  test::writeTestJpeg(jpeg, 8, 8, 3);
  EXPECT_TRUE(isTiffFile(tiff));
  EXPECT_FALSE(isJpegFile(tiff));
  EXPECT_TRUE(isJpegFile(jpeg));
  EXPECT_FALSE(isTiffFile(jpeg));
  // One byte is too short for a signature, even though "I" is how a little-endian TIFF begins. A
  // file that does not exist must also give false and not end the process.
  test::writeWholeFile((dir / "short").string(), "I");
  EXPECT_FALSE(isTiffFile((dir / "short").string()));
  EXPECT_FALSE(isJpegFile((dir / "missing").string()));
  test::writeWholeFile((dir / "text.tif").string(), "hello world");
  EXPECT_EXIT(readImageInfo((dir / "text.tif").string()), ::testing::ExitedWithCode(255), "");
}

TEST(Jpeg, RgbReadsBackWithinItsLoss) {
  TempDir dir;
  const std::string path = (dir / "rgb.jpg").string();
  // The returned samples are those from before compression, so the comparison below measures the
  // loss of the JPEG round trip at quality 98.
  const std::vector<unsigned char> written = test::writeTestJpeg(path, 50, 30, 3, 98);
  const JpegHeader header = readJpegHeader(path);
  EXPECT_EQ(header.width, 50);
  EXPECT_EQ(header.height, 30);
  EXPECT_EQ(header.components, 3);
  ImageParams image;
  image.fileName = path;
  readImage(image);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.channels, 3);
  EXPECT_EQ(image.bytesPerPixel, 3);
  double worst = 0;
  // Finds the largest difference over the 50 * 30 * 3 = 4500 samples. A wrong channel order would
  // show up too, because neighbouring channels lie 20 levels apart and the limit is 10.
  for (std::size_t i = 0; i < written.size(); ++i) worst = std::max(worst, std::fabs(double(image.pixels[i]) - written[i]));
  EXPECT_LE(worst, 10);
  freeAligned(image.pixels);
}

TEST(Jpeg, GreyPassesTheHeaderAndCmykAndDamageDoNot) {
  TempDir dir;
  const std::string grey = (dir / "grey.jpg").string();
  test::writeTestJpeg(grey, 16, 16, 1);
  // The header pass accepts a grey JPEG and reports its single byte per pixel, unlike grey TIFF,
  // which is reported as widened. The refusal comes only when pixels are decoded.
  EXPECT_EQ(readImageInfo(grey).bytesPerPixel, 1);
  imagefile::Pixels pixels;
  imagefile::Result r = imagefile::decodeJpeg(grey, pixels);
  EXPECT_EQ(r.failure, imagefile::Failure::kUnsupported);
  EXPECT_EQ(r.message, "JPEG Image must have 3 channels");

  const std::string cmyk = (dir / "cmyk.jpg").string();
  test::writeTestJpeg(cmyk, 16, 16, 4);
  JpegHeader header;
  // Four components are turned down by the probe already, before pixel data matters.
  r = imagefile::probeJpeg(cmyk, header);
  EXPECT_EQ(r.failure, imagefile::Failure::kUnsupported);
  EXPECT_NE(r.message.find("CMYK"), std::string::npos);

  const std::string good = (dir / "good.jpg").string();
  test::writeTestJpeg(good, 64, 64, 3);
  const std::string bytes = test::readWholeFile(good);
  const std::string cut = (dir / "cut.jpg").string();
  test::writeWholeFile(cut, bytes.substr(0, bytes.size() * 2 / 3));
  EXPECT_TRUE(imagefile::probeJpeg(cut, header).ok());  // the header is intact
  // libjpeg itself treats missing data as a warning and fills in the rest, so the decoder has to
  // turn that into a failure; otherwise a partly grey image would pass as good.
  r = imagefile::decodeJpeg(cut, pixels);
  EXPECT_EQ(r.failure, imagefile::Failure::kDamaged);
  EXPECT_EQ(pixels.data, nullptr);
  EXPECT_EXIT({ ImageParams image; image.fileName = cut; readImage(image); },
              ::testing::ExitedWithCode(test::parentExitCode(kExitInput)), "");
}

TEST(ImageInfoPass, BlueDotCropClampAndChannelCount) {
  TempDir dir;
  Project project;
  project.images.resize(2);
  // The blue dot is a reserved name: no file is written for it here, yet the info pass and
  // readImage must both handle it.
  project.images[0].fileName = kBlueDotName;
  const std::string path = (dir / "wide.tif").string();
  TiffSpec s = layout(4, 16);
  s.width = 400;
  s.height = 10;
  test::writeTestTiff(path, s);
  project.images[1].fileName = path;
  // A negative crop edge is expected to be raised to 0, while the valid top edge 3 stays. Right
  // and bottom are left unset and must become the last column and row, 400 - 1 = 399 and 10 - 1 =
  // 9.
  project.images[1].cropLeft = -5;
  project.images[1].cropTop = 3;
  EXPECT_EQ(readAllImageInfo(project), 2);
  EXPECT_EQ(project.images[0].width, 16);
  EXPECT_EQ(project.images[0].channels, 4);
  EXPECT_EQ(project.images[1].channels, 4);
  EXPECT_EQ(project.images[1].cropRight, 399);
  EXPECT_EQ(project.images[1].cropBottom, 9);
  EXPECT_EQ(project.images[1].cropLeft, 0);
  EXPECT_EQ(project.images[1].cropTop, 3);

  readImage(project.images[0]);
  ASSERT_NE(project.images[0].pixels, nullptr);
  // The dot is 16 x 16, so 256 pixels of 4 bytes, each with red 50, green 50, blue 255 and full
  // alpha.
  for (int i = 0; i < 256; ++i) {
    const unsigned char* p = project.images[0].pixels + i * 4;
    ASSERT_TRUE(p[0] == 50 && p[1] == 50 && p[2] == 255 && p[3] == 255);
  }
  freeAligned(project.images[0].pixels);

  // Five samples per pixel must end the info pass with the input error code. Setting extraSamples
  // to 0 makes the writer tag the surplus as unspecified data rather than alpha.
  TiffSpec five = layout(5, 8);
  five.extraSamples = 0;
  const std::string fivePath = (dir / "five.tif").string();
  test::writeTestTiff(fivePath, five);
  project.images[1].fileName = fivePath;
  EXPECT_EXIT(readAllImageInfo(project), ::testing::ExitedWithCode(test::parentExitCode(kExitInput)), "");
}

// ---------------------------------------------------------------- samples

TEST(Samples, ConversionTable) {
  // from and to are bytes per sample and stand for the type as well: 1 and 2 are unsigned
  // integers, 4 is float, 8 is double. The last two fields are the results expected with the float
  // path on and off.
  struct Case { int from, to; double in, floatPathOn, floatPathOff; };
  // Wide integers scale by 257, float and double use the 0-255 scale. From 16 to 8 bits rounds to
  // nearest: 128 / 257 gives 0, 129 / 257 gives 1. Float 1.5 becomes 385.5, which is 386 with the
  // float path and 385 without it. Doubles truncate in both modes, as 254.9 to 254 shows. Values
  // out of range are clamped, and NaN becomes 0.
  const Case cases[] = {
      {2, 1, 65535, 255, 255}, {2, 1, 257, 1, 1}, {2, 1, 128, 0, 0}, {2, 1, 129, 1, 1},
      {1, 2, 200, 51400, 51400}, {2, 4, 514, 2, 2}, {1, 4, 7, 7, 7},
      {4, 2, 100.9, 25931, 25931}, {4, 2, 1.5, 386, 385}, {4, 2, 300, 65535, 65535}, {4, 2, -3, 0, 0},
      {4, 1, 2.5, 2, 2}, {4, 1, 2.6, 3, 2}, {4, 1, 256, 255, 255},
      {8, 4, 12.25, 12.25, 12.25}, {8, 2, 1.5, 385, 385}, {8, 1, 254.9, 254, 254}, {8, 1, -1, 0, 0},
      {4, 8, 3.5, 3.5, 3.5}, {1, 8, 9, 9, 9}, {2, 8, 257, 1, 1},
      {4, 1, std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  // Table inputs must fit the source type, because the integer branches cast without a check;
  // negative, oversized and NaN inputs appear only in float and double rows.
  auto put = [](unsigned char* at, int size, double v) {
    if (size == 1) *at = static_cast<unsigned char>(v);
    else if (size == 2) { std::uint16_t s = static_cast<std::uint16_t>(v); std::memcpy(at, &s, 2); }
    else if (size == 4) { float f = static_cast<float>(v); std::memcpy(at, &f, 4); }
    else std::memcpy(at, &v, 8);
  };
  auto get = [](const unsigned char* at, int size) -> double {
    if (size == 1) return *at;
    if (size == 2) { std::uint16_t s; std::memcpy(&s, at, 2); return s; }
    if (size == 4) { float f; std::memcpy(&f, at, 4); return f; }
    double d; std::memcpy(&d, at, 8); return d;
  };
  // The float path is global state. It is put back at the end so that later tests run with the
  // setting they expect, and the EXPECT checks in the loop do not leave early.
  const int saved = floatPath();
  for (const Case& k : cases) {
    for (int path = 0; path < 2; ++path) {
      setFloatPath(path);
      // Three samples, so in-place growth and shrinking are both exercised.
      unsigned char buffer[3 * 8] = {};
      for (int i = 0; i < 3; ++i) put(buffer + i * k.from, k.from, k.in);
      // From 1 to 8 bytes the first result covers bytes 0 to 7, where samples 1 and 2 still wait
      // at bytes 1 and 2. A growing conversion therefore has to work without overwriting unread
      // input.
      convertSamples(buffer, 3, k.from, k.to);
      for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(get(buffer + i * k.to, k.to), path ? k.floatPathOn : k.floatPathOff)
            << k.from << "->" << k.to << " of " << k.in << " float path " << path;
    }
  }
  setFloatPath(saved);
}

TEST(Samples, RgbRgbaInPlace) {
  std::uint16_t data[8] = {1, 2, 3, 4, 5, 6, 0, 0};
  // 12 is the size in bytes of two RGB pixels with 16-bit samples. The array has eight elements
  // because the result grows to 16 bytes in place, with alpha filled as 65535.
  rgbToRgba(data, 12, 16);
  const std::uint16_t rgba[8] = {1, 2, 3, 65535, 4, 5, 6, 65535};
  EXPECT_EQ(0, std::memcmp(data, rgba, sizeof rgba));
  // Now the input is 16 bytes. Just the first 12 are compared afterwards, as the tail no longer
  // holds pixels.
  rgbaToRgb(data, 16, 16);
  const std::uint16_t rgb[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(0, std::memcmp(data, rgb, sizeof rgb));

  ImageParams image;
  image.width = 2;
  image.height = 1;
  image.channels = 3;
  image.bytesPerSample = 1;
  image.bytesPerPixel = 3;
  // Room is requested for the RGB data only, while the result needs 8 bytes. The checks therefore
  // go through image.pixels again after the call and do not keep an old pointer.
  image.pixels = static_cast<unsigned char*>(allocAligned(6));
  const unsigned char px[6] = {9, 8, 7, 6, 5, 4};
  std::memcpy(image.pixels, px, 6);
  EXPECT_EQ(addAlphaChannel(image, true), 0);
  const unsigned char expected[8] = {9, 8, 7, 255, 6, 5, 4, 255};
  EXPECT_EQ(0, std::memcmp(image.pixels, expected, 8));
  EXPECT_EQ(image.channels, 4);
  EXPECT_EQ(image.bytesPerPixel, 4);
  EXPECT_EQ(addAlphaChannel(image, true), -1);  // already 4 channels
  freeAligned(image.pixels);
}

}  // namespace
}  // namespace corv::engine
