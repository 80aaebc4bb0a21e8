// Per-image TIFF layers, position tags, the canvas file and the single TIFF/JPEG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/wait.h>

#include "engine/canvas.h"
#include "engine/fatal.h"
#include "engine/qrvimage.h"
#include "engine/tiffwriter.h"
#include "shared/memory.h"
#include "shared/tiffpos.h"
#include "tests/imagefiles/testimages.h"
#include "tests/support/run_program.h"

namespace corv::engine {
namespace {
using test::TempDir;

using test::writeLayer;

// One row of the compression table: the engine's compression code and bytes per sample go in, the
// Compression and Predictor tag values have to come out. A predictor of 0 equals the value
// TiffRead starts with.
struct LayerCase {
  int compression;
  int bytes;
  std::uint16_t tiffCompression;
  std::uint16_t predictor;
};

class TiffLayerTest : public ::testing::TestWithParam<LayerCase> {};

// Writes a 61 x 19 layer with writeLayer, then reads it back twice: with test::readTestTiff for
// tags and samples, and with the engine's readImageInfo for the offset. A mistake shared by the
// engine's writer and reader would still show in the first reading.
TEST_P(TiffLayerTest, RoundTripsWithTagsAndPosition) {
  const LayerCase& k = GetParam();
  TempDir dir;
  const std::string path = (dir / "layer0000.tif").string();
  std::vector<unsigned char> written;
  writeLayer(path, 61, 19, k.bytes, 1234, 567, k.compression, &written);

  const test::TiffRead back = test::readTestTiff(path);
  EXPECT_EQ(back.width, 61u);
  EXPECT_EQ(back.height, 19u);
  EXPECT_EQ(back.samples, 4);
  EXPECT_EQ(back.bits, 8 * k.bytes);
  EXPECT_EQ(back.compression, k.tiffCompression);
  EXPECT_EQ(back.predictor, k.predictor);
  EXPECT_EQ(back.extraCount, 1);
  EXPECT_EQ(back.extra, EXTRASAMPLE_UNASSALPHA);  // straight colour
  EXPECT_FLOAT_EQ(back.xResolution, 300.0f);
  EXPECT_FLOAT_EQ(back.yResolution, 300.0f);
  // Positions are stored in resolution units, not pixels: 1234 / 300 = 4.11333 and 567 / 300 =
  // 1.89.
  EXPECT_NEAR(back.xPosition, 4.1133333f, 1e-6);
  EXPECT_NEAR(back.yPosition, 1.89f, 1e-6);
  EXPECT_EQ(back.data, written);  // bit-exact

  // The engine's own reader sees the same pixels and the offset.
  const ImageInfo info = readImageInfo(path);
  EXPECT_EQ(info.offsetX, 1234);
  EXPECT_EQ(info.offsetY, 567);
}

// Depth varies along with compression, so both 8-bit and 16-bit layers pass through here. Plain
// deflate expects no predictor, while LZW expects predictor 2 without a separate code for it.
INSTANTIATE_TEST_SUITE_P(Compressions, TiffLayerTest,
                         ::testing::Values(LayerCase{kCompressionNone, 1, COMPRESSION_NONE, 0},
                                           LayerCase{kCompressionPackBits, 2, COMPRESSION_PACKBITS, 0},
                                           LayerCase{kCompressionDeflate, 1, COMPRESSION_ADOBE_DEFLATE, 0},
                                           LayerCase{kCompressionDeflatePredictor, 2, COMPRESSION_ADOBE_DEFLATE, 2},
                                           LayerCase{kCompressionLzw, 1, COMPRESSION_LZW, 2}));

TEST(TiffTools, TiffdumpAndTiffinfoShowTheTags) {
  TempDir dir;
  const std::string path = (dir / "layer.tif").string();
  writeLayer(path, 20, 10, 2, 1234, 567, kCompressionLzw);
  int code = 0;
  const std::string dump = test::runCommand({"/usr/bin/tiffdump", path}, code);
  // Skips only when the command failed and printed nothing. A tiffdump that printed something goes
  // on to the comparisons, which show its output on failure.
  if (code != 0 && dump.empty()) GTEST_SKIP() << "tiffdump is not installed";
  // The expected strings follow from the call above: 2 bytes per sample give 16 16 16 16, and LZW
  // is compression 5 with predictor 2. With 8 rows per strip the 10 rows make two strips, of 8 and
  // 2 rows.
  for (const char* tag : {"ExtraSamples (338) SHORT (3) 1<2>", "XPosition (286) RATIONAL", "YPosition (287) RATIONAL",
                          "XResolution (282) RATIONAL (5) 1<300>", "ResolutionUnit (296) SHORT (3) 1<2>",
                          "SamplesPerPixel (277) SHORT (3) 1<4>", "BitsPerSample (258) SHORT (3) 4<16 16 16 16>",
                          "Predictor (317) SHORT (3) 1<2>", "Compression (259) SHORT (3) 1<5>",
                          "RowsPerStrip (278) SHORT (3) 1<8>", "PlanarConfig (284) SHORT (3) 1<1>"})
    EXPECT_NE(dump.find(tag), std::string::npos) << tag << "\n" << dump;
  const std::string info = test::runCommand({"/usr/bin/tiffinfo", path}, code);
  EXPECT_NE(info.find("Position: 4.11333, 1.89"), std::string::npos) << info;
  EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
}

TEST(TiffPosition, ConventionRoundTripsAndMissingTagsAreZero) {
  TempDir dir;
  // The offsets sit on and next to whole inches at 300 pixels per inch: 299 is one pixel short of
  // an inch, 300 and 600 are exact, and 17999 is one short of 60 inches. The position has to come
  // back as the same integer, although a value such as 1 / 300 has no exact binary form.
  for (const auto& [x, y] : {std::pair{0, 0}, {1234, 567}, {1, 299}, {45000, 17999}, {300, 600}}) {
    const std::string path = (dir / "p.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    writeTiffPosition(tif, true, x, y);
    unsigned char row[3] = {};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFWriteScanline(tif, row, 1, 0);
    // Closing writes the TIFF directory, so the file must be closed before it is opened for
    // reading.
    TIFFClose(tif);
    tif = TIFFOpen(path.c_str(), "r");
    const TiffPosition position = readTiffPosition(tif);
    TIFFClose(tif);
    EXPECT_EQ(position.x, x);
    EXPECT_EQ(position.y, y);
    EXPECT_EQ(position.width, 3);
    EXPECT_EQ(position.height, 2);
  }
  // The default TiffSpec has withPosition off, so this file carries no position tags and both
  // offsets must read as 0.
  test::TiffSpec plain;
  const std::string path = (dir / "plain.tif").string();
  test::writeTestTiff(path, plain);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  const TiffPosition position = readTiffPosition(tif);
  TIFFClose(tif);
  EXPECT_EQ(position.x, 0);
  EXPECT_EQ(position.y, 0);
  EXPECT_EQ(tiffPositionToPixels(300.0f, 1234.0f / 300.0f), 1234);
  // The resolution passed in is what counts, not a fixed 300: one inch at 72 pixels per inch is 72
  // pixels.
  EXPECT_EQ(tiffPositionToPixels(72.0f, 1.0f), 72);
}

// ---------------------------------------------------------------- canvas

struct CanvasFixture : ::testing::Test {
  TempDir dir;
  CanvasFile canvas;
  // Has to run before anything else uses the canvas: createCanvas takes the path and geometry from
  // the fields set here.
  void make(int width, int height, int bytes) {
    canvas.path = (dir / "pano0000.qrv").string();
    canvas.width = width;
    canvas.height = height;
    canvas.channels = 4;
    canvas.bytesPerSample = bytes;
    createCanvas(canvas);
  }
  // Closes the canvas file while the temporary folder still exists, since the fixture's members
  // are destroyed only after TearDown.
  void TearDown() override { closeCanvas(canvas); }
  // Returns the pixels of the whole canvas. readCanvasHeader comes first because it leaves the
  // file position just behind the header, at pixel (0, 0).
  std::vector<unsigned char> readAll() {
    readCanvasHeader(canvas);
    std::vector<unsigned char> data(canvasRowBytes(canvas) * canvas.height);
    // The file may end before the last canvas row. The first resize cuts the buffer to the bytes
    // really read, the second fills the rest with zeros, so rows nobody wrote read as transparent
    // black.
    data.resize(std::fread(data.data(), 1, data.size(), canvas.file));
    data.resize(canvasRowBytes(canvas) * canvas.height, 0);
    return data;
  }
};

TEST_F(CanvasFixture, HeaderMergeRuleAndUntouchedAreas) {
  make(10, 4, 1);
  EXPECT_FALSE(std::filesystem::exists(canvas.path));  // gone from the folder, alive while open
  const unsigned char red[4 * 4] = {200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255};
  const unsigned char blue[4 * 4] = {0, 0, 90, 255, 0, 0, 90, 0, 0, 0, 90, 255, 0, 0, 90, 128};
  // Calling through RowWriter also checks that writeCanvasRow can still be used wherever a row
  // callback is expected.
  RowWriter writer = writeCanvasRow;
  // The canvas row is the first RowInfo value plus the third, here 1 + 1 and below 0 + 2. The two
  // writes overlap at x 5 and 6, where the merge rule decides.
  writer(&canvas, red, RowInfo{1, 3, 1, 4, 1, 0});   // canvas row 2, x 3..6
  writer(&canvas, blue, RowInfo{0, 5, 2, 4, 1, 0});  // canvas row 2, x 5..8
  std::fflush(canvas.file);
  fseeko(canvas.file, 0, SEEK_SET);
  unsigned char header[22];
  ASSERT_EQ(std::fread(header, 1, 22, canvas.file), 22u);
  // Compared byte by byte, which pins the layout as well as the values: after the magic, numbers
  // are stored low byte first, so the width is 10, 0, 0, 0.
  const unsigned char expectedHeader[22] = {'Q', 'R', 'V', 'F', 1, 0, 4, 0, 0, 0, 10, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(header, expectedHeader, 22));

  const std::vector<unsigned char> all = readAll();
  // Address of a pixel in this canvas of width 10 with four 1-byte channels: px(3, 2) starts at
  // byte (2 * 10 + 3) * 4 = 92.
  auto px = [&](int x, int y) { return all.data() + (static_cast<std::size_t>(y) * 10 + x) * 4; };
  const unsigned char zero[4] = {};
  EXPECT_EQ(0, std::memcmp(px(0, 0), zero, 4));   // never written
  EXPECT_EQ(0, std::memcmp(px(9, 3), zero, 4));   // past the end of the file
  EXPECT_EQ(0, std::memcmp(px(3, 2), red, 4));
  EXPECT_EQ(0, std::memcmp(px(5, 2), blue, 4));       // equal alphas: the later write wins
  EXPECT_EQ(0, std::memcmp(px(6, 2), red, 4));        // alpha 0 does not erase
  EXPECT_EQ(0, std::memcmp(px(7, 2), blue + 8, 4));
  EXPECT_EQ(0, std::memcmp(px(8, 2), blue + 12, 4));  // onto nothing, any alpha wins
}

TEST_F(CanvasFixture, RowsOfOtherDepthsAreConverted) {
  make(4, 2, 2);
  // Widening multiplies by 257, which maps 0 to 0 and 255 to 65535 exactly; 10 becomes 2570. The
  // second pixel has alpha 0 but lands on alpha 0, so its colour is stored too.
  const unsigned char row8[8] = {1, 2, 3, 255, 10, 20, 30, 0};
  writeCanvasRow(&canvas, row8, RowInfo{0, 1, 1, 2, 1, 0});
  const std::vector<unsigned char> all = readAll();
  std::uint16_t px[8];
  // Row 1, x 1 of a canvas 4 pixels wide at 8 bytes per pixel, hence byte 40; the 16 bytes are the
  // two written pixels.
  std::memcpy(px, all.data() + (4 + 1) * 8, 16);
  const std::uint16_t expected[8] = {257, 514, 771, 65535, 2570, 5140, 7710, 0};
  EXPECT_EQ(0, std::memcmp(px, expected, 16));
}

TEST_F(CanvasFixture, CorruptMagicEndsTheRun) {
  make(4, 2, 1);
  fseeko(canvas.file, 0, SEEK_SET);
  std::fwrite("XRVF", 1, 4, canvas.file);
  // The changed magic must leave the stream's buffer before the death test, whose child process
  // reads it from the file.
  std::fflush(canvas.file);
  EXPECT_EXIT(readCanvasHeader(canvas), ::testing::ExitedWithCode(test::parentExitCode(kExitCanvas)), "");
}

// ---------------------------------------------------------------- flatten

struct FlattenFixture : CanvasFixture {
  Project project;
  // Creates the canvas, fills it with opaque gradients and returns the same pixels as the
  // reference for the flattened output. The unwritten last row stays zero in the reference, so it
  // is expected to come out black.
  std::vector<unsigned char> fill(int width, int height) {
    make(width, height, 1);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    for (int y = 0; y < height - 1; ++y) {  // the last row stays unwritten
      std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
      for (int x = 0; x < width; ++x) {
        unsigned char* p = row.data() + x * 4;
        // Stays within a byte up to x = 51 (255); a wider canvas would wrap to 4 at x = 52 and put
        // a hard edge into the gradient. The widest one used here is 48.
        p[0] = static_cast<unsigned char>(x * 5);
        p[1] = static_cast<unsigned char>(y * 9);
        p[2] = static_cast<unsigned char>(100 + (x + y) % 50);
        p[3] = 255;
      }
      std::memcpy(rgba.data() + static_cast<std::size_t>(y) * width * 4, row.data(), row.size());
      writeCanvasRow(&canvas, row.data(), RowInfo{y, 0, 0, width, 1, 0});
    }
    return rgba;
  }
};

TEST_F(FlattenFixture, EightBitCanvasToSixteenBitTiff) {
  const std::vector<unsigned char> rgba = fill(40, 12);
  project.outputName = (dir / "pano.tif").string();
  project.output.format = kFormatTiff;
  project.output.bytesPerSample = 2;
  project.output.compression = kCompressionDeflatePredictor;
  flattenCanvas(canvas, project);
  const test::TiffRead back = test::readTestTiff(project.outputName);
  EXPECT_EQ(back.samples, 3);
  EXPECT_EQ(back.extraCount, 0);
  EXPECT_EQ(back.bits, 16);
  // TiffRead starts xPosition at -1, so 0 has to come from the reading.
  EXPECT_FLOAT_EQ(back.xPosition, 0.0f);
  // Asserted, not just expected, because the loop below indexes the data by this size.
  ASSERT_EQ(back.data.size(), 40u * 12 * 3 * 2);
  for (std::size_t i = 0; i < 40u * 12; ++i)
    for (int c = 0; c < 3; ++c) {
      std::uint16_t v;
      std::memcpy(&v, back.data.data() + (i * 3 + c) * 2, 2);
      // The canvas has 8 bits and the file 16, so each sample is 257 times the reference: at x =
      // 39 red is 195 and becomes 50115.
      ASSERT_EQ(v, rgba[i * 4 + c] * 257) << "pixel " << i;
    }
}

TEST_F(FlattenFixture, JpegWithinItsLoss) {
  const std::vector<unsigned char> rgba = fill(48, 16);
  project.outputName = (dir / "pano.jpg").string();
  project.output.format = kFormatJpeg;
  project.output.quality = 100;
  flattenCanvas(canvas, project);
  int width = 0, height = 0;
  const std::vector<unsigned char> back = test::readTestJpeg(project.outputName, width, height);
  ASSERT_EQ(width, 48);
  ASSERT_EQ(height, 16);
  double total = 0;
  for (std::size_t i = 0; i < 48u * 16; ++i)
    for (int c = 0; c < 3; ++c) total += std::fabs(double(back[i * 3 + c]) - rgba[i * 4 + c]);
  // The limit is on the mean error over all samples, under 3 of 255 levels; single samples may
  // differ by more.
  EXPECT_LT(total / (48 * 16 * 3), 3.0);
}

// ---------------------------------------------------------------- full disk

TEST(FullDisk, TiffLayerOnAFullDiskIsAnOutputError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  // The header or the first strips fail: an output error either way, never exit 0.
  EXPECT_EXIT(writeLayer("/dev/full", 200, 200, 2, 0, 0, kCompressionNone),
              [](int status) {
                // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a
                // signal fails the test.
                return WIFEXITED(status) && (WEXITSTATUS(status) == test::parentExitCode(kExitIo) ||
                                             WEXITSTATUS(status) == test::parentExitCode(kExitOutput));
              },
              "");
}

// The rows are one flat grey and compress to very little, so the failing write may not happen
// before closeJpegWriter; that call therefore belongs inside the block run by the child.
TEST(FullDisk, JpegOnAFullDiskIsAnOutputError) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  EXPECT_EXIT(
      {
        JpegWriter* writer = openJpegWriter("/dev/full", 64, 64, 90);
        std::vector<unsigned char> row(64 * 3, 77);
        for (int y = 0; y < 64; ++y) writeJpegRow(writer, row.data());
        closeJpegWriter(writer);
      },
      ::testing::ExitedWithCode(test::parentExitCode(kExitIo)), "");
}

}  // namespace
}  // namespace corv::engine
