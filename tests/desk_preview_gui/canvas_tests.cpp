// The QImage canvas: layers painted at their offsets with black transparent,
// pictures shown, drawings burnt in, and the composite written as a TIFF the
// engine reads.
#include <tiffio.h>

#include <type_traits>

#include "desk/metadata/TIFFFunctions.h"
#include "desk/metadata/cExifFormatter.h"
#include "desk/preview/gui/QImageLayerCanvas.h"
#include "shared/tiffpos.h"
#include "tests/desk_preview_gui/gui_fixture.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk::test {
namespace {

// A w x h RGB TIFF (8 or 16 bits) placed at (xOffset, yOffset); pixel(x, y)
// gives its colour.
template <class F>
void writeTiff(const std::string& path, int w, int h, int bits, F pixel, int xOffset = 0, int yOffset = 0) {
  // Serves both depths: the row's element type is deduced and scale stretches the 8-bit channels
  // to fit it. With 257, 255 becomes 65535 and 200 becomes 51400 (0xC8C8), so the high byte of a
  // 16-bit sample equals the 8-bit value and the tests can compare exact colours at either depth.
  const auto fill = [&](int y, auto* row, int scale) {
    for (int x = 0; x < w; ++x) {
      const QRgb c = pixel(x, y);
      const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<std::remove_reference_t<decltype(*row)>>(v[k] * scale);
    }
  };
  const corv::test::TiffLayout placed{.moreTags = [&](TIFF* t) { corv::writeTiffPosition(t, true, xOffset, yOffset); }};
  const bool written =
      bits == 16 ? corv::test::writeTiff16(path, w, h, 3, [&](int y, std::uint16_t* row) { fill(y, row, 257); }, placed)
                 : corv::test::writeTiff8(path, w, h, 3, [&](int y, std::uint8_t* row) { fill(y, row, 1); }, placed);
  // ASSERT_TRUE leaves just this helper; a test that calls it runs on, already marked as failed.
  ASSERT_TRUE(written);
}

class CanvasTest : public GuiTest {};

// A layer at (120, 40) of 300 x 200 lands at 120..419 x 40..239; its black
// pixels leave what lay below unchanged.
TEST_F(CanvasTest, LayerLandsAtItsOffsetAndBlackIsTransparent) {
  const std::string grey = path("grey.tif"), layer = path("layer.tif");
  writeTiff(grey, 600, 400, 8, [](int, int) { return qRgb(90, 90, 90); });
  // Red, with black squares every 20 pixels and a black first column.
  const auto pattern = [](int x, int y) {
    return (x == 0 || ((x / 20 + y / 20) % 2 == 1)) ? qRgb(0, 0, 0) : qRgb(220, 30, 10);
  };
  writeTiff(layer, 300, 200, 8, pattern, 120, 40);
  std::int32_t ox = 0, oy = 0;
  cExifFormatter tags;
  ASSERT_TRUE(tags.ReadFile(layer));
  // The offsets come back out of the file's tags, so paintLayer below is fed what a reader of the
  // layer finds and not the constants given to writeTiff.
  ASSERT_TRUE(tags.getOffsets(ox, oy));
  ASSERT_EQ(ox, 120);
  ASSERT_EQ(oy, 40);

  QImageLayerCanvas canvas;
  canvas.resize(600, 400);
  ASSERT_TRUE(canvas.paintLayer(grey, 0, 0));
  ASSERT_TRUE(canvas.paintLayer(layer, ox, oy));
  const QImage& image = canvas.image();
  const QRgb red = qRgb(220, 30, 10), below = qRgb(90, 90, 90);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600; ++x) {
      const bool inside = x >= 120 && x <= 419 && y >= 40 && y <= 239;
      const QRgb expected = inside && pattern(x - 120, y - 40) != qRgb(0, 0, 0) ? red : below;
      // The mask drops the alpha byte, so only red, green and blue are compared.
      ASSERT_EQ(image.pixel(x, y) & 0xffffff, expected & 0xffffff) << x << "," << y;
    }
  EXPECT_EQ(image.pixel(121, 40) & 0xffffff, red & 0xffffff);
  // The bottom right corner (419, 239) cannot serve here: it is layer pixel (299, 199), where 14 +
  // 9 = 23 is odd and so black. Row 219 gives 14 + 8 = 22 and (141, 239) gives 1 + 9 = 10, both
  // red.
  EXPECT_EQ(image.pixel(419, 219) & 0xffffff, red & 0xffffff);
  EXPECT_EQ(image.pixel(420, 219) & 0xffffff, below & 0xffffff);
  EXPECT_EQ(image.pixel(141, 239) & 0xffffff, red & 0xffffff);
  EXPECT_EQ(image.pixel(141, 240) & 0xffffff, below & 0xffffff);
  EXPECT_EQ(image.pixel(120, 40) & 0xffffff, below & 0xffffff) << "black first column";
  EXPECT_FALSE(canvas.paintLayer(path("missing.tif"), 0, 0));
}

TEST_F(CanvasTest, LayersPartlyOffTheCanvasAndSixteenBitLayers) {
  const std::string deep = path("deep.tif");
  writeTiff(deep, 50, 40, 16, [](int, int) { return qRgb(200, 100, 50); });
  QImageLayerCanvas canvas;
  canvas.resize(100, 80);
  // 50 x 40 pixels at (80, -10) span columns 80..129 and rows -10..29, of which 80..99 x 0..29 lie
  // on the canvas. Pixels (79, 0) and (99, 30) are just outside that part and must still have the
  // black of the resized canvas.
  ASSERT_TRUE(canvas.paintLayer(deep, 80, -10));
  EXPECT_EQ(canvas.image().pixel(99, 0) & 0xffffff, qRgb(200, 100, 50) & 0xffffff);
  EXPECT_EQ(canvas.image().pixel(79, 0) & 0xffffff, 0u);
  EXPECT_EQ(canvas.image().pixel(99, 30) & 0xffffff, 0u);
  ASSERT_TRUE(canvas.showPicture(deep, 10, 20));
  EXPECT_EQ(canvas.image().pixel(10, 20) & 0xffffff, qRgb(200, 100, 50) & 0xffffff);
  EXPECT_EQ(canvas.image().pixel(9, 20) & 0xffffff, 0u);
}

TEST_F(CanvasTest, CompositeIsATiffOfTheCanvas) {
  QImageLayerCanvas canvas;
  canvas.resize(64, 32);
  DisplayList line;
  line.add(drawLine(0, 10, 63, 10, RgbColor{10, 180, 10}, 1));
  canvas.burn(line);
  // The line has to be in the image itself, since saveTiff below is given no display list.
  EXPECT_EQ(canvas.image().pixel(30, 10) & 0xffffff, qRgb(10, 180, 10) & 0xffffff);
  const std::string out = path("composite.tif");
  ASSERT_TRUE(canvas.saveTiff(out));
  ASSERT_TRUE(isTIFF(out));
  std::int32_t w = 0, h = 0;
  ASSERT_TRUE(getImageDimensions(out, w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  TIFF* t = TIFFOpen(out.c_str(), "r");
  ASSERT_NE(t, nullptr);
  // libtiff stores these two tags through pointers to 16-bit integers, so the variables need
  // exactly that type.
  std::uint16_t samples = 0, bits = 0;
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFClose(t);
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bits, 8);
  EXPECT_FALSE(canvas.saveTiff(path("no/such/folder/x.tif")));
}

}  // namespace
}  // namespace corv::desk::test
