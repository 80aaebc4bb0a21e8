// Image sizes from file headers, and pictures converted by corvconv.
#include <gtest/gtest.h>

#include <filesystem>

#include "desk/metadata/JPEGUtils.h"
#include "desk/metadata/TIFFFunctions.h"
#include "desk/metadata/bmpUtils.h"
#include "tests/desk_metadata/fixture.h"
#include "tests/desk_metadata/tiffbuilder.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using namespace corv::desk;
using corv::desk::test::TiffBuilder;
using corv::test::readFile;
using corv::test::runProgram;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// Tests here write their input files into tmp and pass full paths, since the functions under test
// take path strings.
class HeaderTest : public corv::desk::test::DeskTest {
 protected:
  std::string path(const std::string& name) const { return (tmp / name).string(); }
  // An image made by ImageMagick: left half red, right half blue.
  std::string magick(const std::string& name, int w, int h, const std::vector<std::string>& extra = {}) {
    // The two widths add up to w also when w is odd: 7 gives 3 and 4. The +append joins them side
    // by side, so red stays on the left.
    std::vector<std::string> args{"-size", std::to_string(w / 2) + "x" + std::to_string(h), "xc:red",
                                  "-size", std::to_string(w - w / 2) + "x" + std::to_string(h), "xc:blue",
                                  "+append"};
    // The extra options stand after the joined image and before the output name, so they apply to
    // the file that is written.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path(name));
    const auto r = runProgram("/usr/bin/convert", args);
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. After a
    // failed run the path is still returned, and the test goes on without a usable file.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path(name);
  }
  // A 24-bit BMP header (54 bytes) followed by the pixel rows.
  static std::string bmp(std::int32_t w, std::int32_t h) {
    // The file header is 14 bytes, and all fields after the "BM" mark stay zero.
    std::string s = "BM" + std::string(12, '\0');
    std::string info(40, '\0');
    const auto put = [&](std::size_t at, std::uint32_t v) {
      // Writes the low byte first, as BMP requires. A height of -5 becomes FB FF FF FF.
      for (int k = 0; k < 4; ++k) info[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    put(0, 40);
    put(4, static_cast<std::uint32_t>(w));
    put(8, static_cast<std::uint32_t>(h));
    info[12] = 1;
    info[14] = 24;
    // Each row is padded to a multiple of 4 bytes: 7 pixels take 21 bytes, stored as 24, so 5 rows
    // take 120. A top-down bitmap has a negative height, hence the abs.
    return s + info + std::string(static_cast<std::size_t>((w * 3 + 3) / 4 * 4 * std::abs(h)), '\0');
  }
  // Settings that point at the built corvconv and keep temporary pictures inside this test's
  // directory.
  ConversionSettings conversion() const {
    ConversionSettings s;
    s.temporaryDirectory = tmp.path().string();
    s.programFolder = corv::test::programPath("corvconv").parent_path().string();
    return s;
  }

  TempDir tmp;
};

// The colour (R, G, B) of a pixel of a bottom-up 24-bit BMP.
std::array<int, 3> bmpPixel(const std::string& bytes, int w, int h, int x, int y) {
  // The same row padding as in bmp(): 20 pixels take exactly 60 bytes.
  const std::size_t stride = static_cast<std::size_t>((w * 3 + 3) / 4 * 4);
  // y counts from the top but the file starts with the lowest row. In a 20 by 40 picture, pixel
  // (10, 5) is at 54 + 34 * 60 + 30 = 2124. The 54 holds only for a 40-byte info header, and h
  // must be positive.
  const std::size_t at = 54 + static_cast<std::size_t>(h - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
  // BMP stores blue, green, red. Without the unsigned cast, values above 127 would turn negative
  // where char is signed.
  return {static_cast<unsigned char>(bytes[at + 2]), static_cast<unsigned char>(bytes[at + 1]),
          static_cast<unsigned char>(bytes[at])};
}

}  // namespace

TEST_F(HeaderTest, SizesFromJpegBmpAndTiffHeaders) {
  // x and y start at -1, so the 0 expected in x below can only come from the call.
  std::int32_t w = 0, h = 0, x = -1, y = -1;
  // A baseline JPEG whose frame header follows APP0 and a large EXIF APP1.
  TiffBuilder t;
  const int d = t.addDirectory();
  // The value is longer than 4 bytes and is therefore stored behind the directory. With its
  // headers the segment length comes to 60034, still below the 65535 that the two length bytes of
  // a JPEG segment can hold.
  t.add(d, 37500, 7, 60000, std::string(60000, 'x'));
  writeFile(tmp / "exif.jpg", t.buildJpeg(321, 123));
  EXPECT_TRUE(getImageDimensionsEx(path("exif.jpg"), w, h, x, y));
  EXPECT_EQ(w, 321);
  EXPECT_EQ(h, 123);
  EXPECT_EQ(x, 0);

  EXPECT_TRUE(getJPEGDimensions(magick("real.jpg", 40, 30), w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  // A progressive JPEG has another frame marker (C2) than the baseline C0, and the size is then
  // not reported. The next line reuses the file made here.
  EXPECT_FALSE(getJPEGDimensions(magick("progressive.jpg", 40, 30, {"-interlace", "JPEG"}), w, h));
  EXPECT_FALSE(getImageDimensions(path("progressive.jpg"), w, h));

  // BMP: as stored, also a top-down bitmap's negative height.
  writeFile(tmp / "topdown.bmp", bmp(7, -5));
  EXPECT_TRUE(isBMP(path("topdown.bmp")));
  EXPECT_TRUE(getImageDimensions(path("topdown.bmp"), w, h));
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, -5);
  // The cut at 30 bytes falls inside the info header. Width and height, in bytes 18 to 25, are
  // still present, yet the file must be refused.
  writeFile(tmp / "short.bmp", bmp(7, 5).substr(0, 30));
  EXPECT_FALSE(getBMPDimensions(path("short.bmp"), w, h));

  // TIFF: size and canvas offset from the tags.
  TiffBuilder layer;
  const int l = layer.addDirectory();
  // The width is a 32-bit value and the height below a 16-bit one; TIFF allows both, so the reader
  // has to look at the type.
  layer.add(l, 256, 4, 1, layer.u32(800));
  layer.shortValue(l, 257, 600);
  // The position tags 286 and 287 are in resolution units, so the offset in pixels is position
  // times resolution: 2 * 150 = 300 across and 1/2 * 150 = 75 down.
  layer.rationalValue(l, 282, 150, 1);
  layer.rationalValue(l, 283, 150, 1);
  layer.rationalValue(l, 286, 2, 1);
  layer.rationalValue(l, 287, 1, 2);
  writeFile(tmp / "layer.tif", layer.build());
  EXPECT_TRUE(getImageDimensionsEx(path("layer.tif"), w, h, x, y));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 75);

  // "II" followed by 42 in big-endian order is no TIFF; other files give false.
  writeFile(tmp / "wrong.tif", std::string("II\0\x2a\x08\0\0\0", 8));
  EXPECT_FALSE(isTIFF(path("wrong.tif")));
  writeFile(tmp / "text.txt", "hello");
  // A value no file here has, to show that a failed call leaves the width as it was.
  w = h = 77;
  EXPECT_FALSE(getImageDimensions(path("text.txt"), w, h));
  EXPECT_EQ(w, 77);
  EXPECT_FALSE(getImageDimensions(path("missing.jpg"), w, h));
}

TEST_F(HeaderTest, ConversionTurnsResizesAndReportsFailures) {
  const std::string in = magick("turn.jpg", 40, 20);
  // Orientation 6: turned clockwise, so the left (red) half comes on top.
  EXPECT_EQ(convertImageFile(in, path("turned.bmp"), -1, -1, 6, conversion()), path("turned.bmp"));
  std::int32_t w = 0, h = 0;
  // ASSERT, because w and h are used below to index into the file's bytes.
  ASSERT_TRUE(getBMPDimensions(path("turned.bmp"), w, h));
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 40);
  const std::string turned = readFile(tmp / "turned.bmp");
  // The source is a JPEG, which is lossy, so the test asks for a strong red and not for exactly
  // 255. Rows 5 and 35 lie well inside the two halves of the 40 rows.
  EXPECT_GT(bmpPixel(turned, w, h, 10, 5)[0], 200);   // red on top
  EXPECT_GT(bmpPixel(turned, w, h, 10, 35)[2], 200);  // blue below

  // Resized into a TIFF and back into a JPEG.
  EXPECT_FALSE(convertImageFile(in, path("small.tif"), 10, 5, 1, conversion()).empty());
  EXPECT_TRUE(getImageDimensions(path("small.tif"), w, h));
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 5);
  // Orientation 0 is accepted like 1, and -1 for both sides keeps the 10 by 5 size.
  EXPECT_FALSE(convertImageFile(path("small.tif"), path("back.jpg"), -1, -1, 0, conversion()).empty());
  EXPECT_TRUE(getImageDimensions(path("back.jpg"), w, h));
  EXPECT_EQ(w, 10);
  // The count of exactly one message further down relies on the conversions so far having shown
  // none.
  EXPECT_TRUE(messages().empty());

  // A file corvconv cannot read.
  writeFile(tmp / "broken.jpg", "\xFF\xD8 not really");
  EXPECT_EQ(convertImageFile(path("broken.jpg"), path("out.bmp"), -1, -1, 0, conversion()), "");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "Corvanta cannot read " + path("broken.jpg") +
                               ".  Perhaps it is corrupt or not a format that Corvanta recognizes.  Try using a BMP "
                               "file to verify.");
  // A failed conversion must not leave an output file that could be taken for a result.
  EXPECT_FALSE(fs::exists(tmp / "out.bmp"));

  // A missing converter.
  ConversionSettings none = conversion();
  none.programFolder = path("nowhere");
  EXPECT_EQ(convertImageFile(in, path("x.bmp"), -1, -1, 6, none), "");
  EXPECT_EQ(messages().back(), "Corvanta cannot load " + in + " because the file \"" + path("nowhere") +
                                   "/corvconv\" is missing.");
}

TEST_F(HeaderTest, PicturesComeUprightFromLoadableFiles) {
  const std::string jpeg = magick("plain.jpg", 40, 20);
  // With orientation 0 or 1 there is nothing to turn, and a JPEG comes back under its own path
  // without a conversion.
  EXPECT_EQ(LoadImageFile(jpeg, 0, conversion()), jpeg);
  EXPECT_EQ(LoadImageFile(jpeg, 1, conversion()), jpeg);

  // Orientation 8 is a quarter turn, so the sides swap from 40 by 20 to 20 by 40 and the result is
  // a BMP in the temporary directory.
  const auto turned = LoadImageFile(jpeg, 8, conversion());
  ASSERT_TRUE(turned.has_value());
  EXPECT_EQ(*turned, path("QRV_TempImage.bmp"));
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(getBMPDimensions(*turned, w, h));
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 40);

  const std::string tiff = magick("plain.tif", 30, 10);
  // The TIFF needs no turning, but it is converted all the same: the result must be readable as a
  // BMP.
  const auto converted = LoadImageFile(tiff, 0, conversion());
  ASSERT_TRUE(converted.has_value());
  ASSERT_TRUE(getBMPDimensions(*converted, w, h));
  EXPECT_EQ(w, 30);

  ConversionSettings none = conversion();
  none.programFolder = path("nowhere");
  // Without the converter the result is empty; the path of the TIFF is not handed back in its
  // place.
  EXPECT_FALSE(LoadImageFile(tiff, 0, none).has_value());
}

TEST(Corvconv, CommandLineAndExitCodes) {
  TempDir tmp;
  const auto conv = corv::test::programPath("corvconv");
  ASSERT_EQ(runProgram("/usr/bin/convert", {"-size", "8x6", "xc:green", (tmp / "in.bmp").string()}).exitCode, 0);
  EXPECT_EQ(runProgram(conv, {(tmp / "in.bmp").string(), (tmp / "out.jpg").string(), "-resize", "4x3"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(tmp / "out.jpg"));
  EXPECT_NE(runProgram(conv, {(tmp / "in.bmp").string(), (tmp / "out.png").string()}).exitCode, 0);
  // Orientations run from 1 to 8, so 9 is refused although the input file is good.
  EXPECT_NE(runProgram(conv, {(tmp / "in.bmp").string(), (tmp / "o.bmp").string(), "-orientation", "9"}).exitCode, 0);
  EXPECT_NE(runProgram(conv, {(tmp / "none.bmp").string(), (tmp / "o.bmp").string()}).exitCode, 0);
  // Covers both failed runs above, which name the same output file.
  EXPECT_FALSE(fs::exists(tmp / "o.bmp"));
  EXPECT_NE(runProgram(conv, {}).exitCode, 0);
}
