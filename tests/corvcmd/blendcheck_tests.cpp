// corvblendcheck: a blend that lost a region the layers hold fails the run; a
// sound blend, thin dark lines, dark scenes and places no layer covers do not.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shared/tiffpos.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace fs = std::filesystem;
using corv::test::programPath;
using corv::test::RunResult;
using corv::test::runProgram;
using corv::test::TempDir;

namespace {

// The scene on the panorama canvas: textured and bright, except a dim patch
// (a night sky, a shadow) at canvas x 150..189, y 20..59.
void scene(int x, int y, std::uint8_t* rgb) {
  const bool dim = x >= 150 && x < 190 && y >= 20 && y < 60;
  const int level = dim ? 12 + (x + y) % 10 : 60 + (x * 7 + y * 13) % 190;
  rgb[0] = static_cast<std::uint8_t>(level);
  rgb[1] = static_cast<std::uint8_t>(level / 2 + 10);
  rgb[2] = static_cast<std::uint8_t>(level / 3 + 5);
}

struct Rect {
  int x0, y0, x1, y1;  // canvas pixels, x1 and y1 outside
  bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A layer: the scene inside `covers`, transparent elsewhere; the file spans
// `file` on the canvas (its position tags say where).
void writeLayer(const fs::path& path, Rect file, Rect covers) {
  const int w = file.x1 - file.x0, h = file.y1 - file.y0;
  ASSERT_TRUE(corv::test::writeTiff8(path, w, h, 4, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const int cx = file.x0 + x, cy = file.y0 + y;
      if (covers.holds(cx, cy)) {
        scene(cx, cy, p);
        p[3] = 255;
      } else {
        p[0] = p[1] = p[2] = p[3] = 0;
      }
    }
  }, {.rowsPerStrip = 8, .alpha = EXTRASAMPLE_UNASSALPHA, .compression = COMPRESSION_LZW,
      .moreTags = [&](TIFF* t) { corv::writeTiffPosition(t, true, file.x0, file.y0); }}));
}

// What the blend holds at a canvas pixel: the scene, black, or nothing.
enum class Px { scene, black, empty };

void writeBlend(const fs::path& path, Rect file, bool sixteenBits, const std::function<Px(int, int)>& at) {
  const int w = file.x1 - file.x0, h = file.y1 - file.y0;
  const auto tags = corv::test::TiffLayout{.alpha = EXTRASAMPLE_UNASSALPHA,
                                           .moreTags = [&](TIFF* t) { corv::writeTiffPosition(t, true, file.x0, file.y0); }};
  if (!sixteenBits) {
    ASSERT_TRUE(corv::test::writeTiff8(path, w, h, 4, [&](int y, std::uint8_t* row) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        const Px what = at(file.x0 + x, file.y0 + y);
        scene(file.x0 + x, file.y0 + y, p);
        if (what == Px::black) p[0] = p[1] = p[2] = 3;
        p[3] = what == Px::empty ? 0 : 255;
      }
    }, tags));
  } else {
    ASSERT_TRUE(corv::test::writeTiff16(path, w, h, 4, [&](int y, std::uint16_t* row) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t rgb[3];
        const Px what = at(file.x0 + x, file.y0 + y);
        scene(file.x0 + x, file.y0 + y, rgb);
        std::uint16_t* p = row + static_cast<std::size_t>(x) * 4;
        for (int c = 0; c < 3; ++c) p[c] = what == Px::black ? 600 : static_cast<std::uint16_t>(rgb[c] * 257);
        p[3] = what == Px::empty ? 0 : 65535;
      }
    }, tags));
  }
}

}  // namespace

// Two layers side by side on a 200 x 80 canvas, overlapping in x 80..119; the
// second one's file starts at canvas 70,0 with a transparent margin.
TEST(BlendCheck, RegionsTheBlenderLostFailTheRunAndNothingElseDoes) {
  const Rect layerA{0, 0, 120, 80}, layerB{80, 0, 200, 80};
  struct Case {
    const char* what;
    Rect blendFile;
    bool sixteenBits;
    std::function<Px(int, int)> at;
    int exitCode;
    const char* firstBlock;  // where the message says the first failed block is
  };
  const Rect black{88, 16, 120, 48};  // two blocks wide, in the overlap
  const std::vector<Case> cases = {
      {"a sound blend", {0, 0, 200, 80}, false, [](int, int) { return Px::scene; }, 0, nullptr},
      {"a black region in the overlap", {0, 0, 200, 80}, false,
       [&](int x, int y) { return black.holds(x, y) ? Px::black : Px::scene; }, 1, "80,16"},
      {"a black region only one layer covers", {0, 0, 200, 80}, false,
       [](int x, int y) { return Rect{16, 32, 48, 64}.holds(x, y) ? Px::black : Px::scene; }, 1, "16,32"},
      {"an empty region", {0, 0, 200, 80}, false,
       [](int x, int y) { return Rect{32, 0, 64, 16}.holds(x, y) ? Px::empty : Px::scene; }, 1, "32,0"},
      {"a thin dark line along the seam", {0, 0, 200, 80}, false,
       [](int x, int) { return x == 100 || x == 101 || x == 102 ? Px::black : Px::scene; }, 0, nullptr},
      {"black where the layers are dark too", {0, 0, 200, 80}, false,
       [](int x, int y) { return Rect{150, 20, 190, 60}.holds(x, y) ? Px::black : Px::scene; }, 0, nullptr},
      {"black beyond every layer", {0, 0, 240, 80}, false,
       [](int x, int) { return x >= 200 ? Px::black : Px::scene; }, 0, nullptr},
      {"16 bits, placed on the canvas, sound", {40, 8, 200, 80}, true, [](int, int) { return Px::scene; }, 0, nullptr},
      {"16 bits, placed on the canvas, a black region", {40, 8, 200, 80}, true,
       [&](int x, int y) { return black.holds(x, y) ? Px::black : Px::scene; }, 1, "88,8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeLayer(dir / "pano0000.tif", layerA, layerA);
    writeLayer(dir / "pano0001.tif", {70, 0, 200, 80}, layerB);
    writeBlend(dir / "pano_blended.tif", c.blendFile, c.sixteenBits, c.at);
    const RunResult r = runProgram(programPath("corvblendcheck"),
                                   {(dir / "pano_blended.tif").string(), (dir / "pano0000.tif").string(),
                                    (dir / "pano0001.tif").string()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (c.firstBlock) {
      EXPECT_NE(r.err.find("black or empty where the layers hold image"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(std::string("the first at ") + c.firstBlock + " "), std::string::npos) << r.err;
    }
  }
}

TEST(BlendCheck, FilesItCannotReadFailTheRunAndFormsItDoesNotReadAreLetPass) {
  TempDir dir;
  const Rect layer{0, 0, 64, 32};
  writeLayer(dir / "pano0000.tif", layer, layer);
  corv::test::writeFile(dir / "text.tif", "not a tiff");
  const std::string l = (dir / "pano0000.tif").string();
  EXPECT_EQ(runProgram(programPath("corvblendcheck"), {(dir / "text.tif").string(), l}).exitCode, 1);
  EXPECT_EQ(runProgram(programPath("corvblendcheck"), {(dir / "gone.tif").string(), l}).exitCode, 1);
  EXPECT_EQ(runProgram(programPath("corvblendcheck"), {l, (dir / "text.tif").string()}).exitCode, 1);
  EXPECT_EQ(runProgram(programPath("corvblendcheck"), {l}).exitCode, 2) << "no layer named, nothing checked";

  // A tiled blend: said, not judged.
  TIFF* t = TIFFOpen((dir / "tiled.tif").c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 32);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 32);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
  TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
  std::vector<std::uint8_t> tile(16 * 16 * 3, 0);
  for (std::uint32_t y = 0; y < 32; y += 16)
    for (std::uint32_t x = 0; x < 32; x += 16) TIFFWriteTile(t, tile.data(), x, y, 0, 0);
  TIFFClose(t);
  const RunResult tiled = runProgram(programPath("corvblendcheck"), {(dir / "tiled.tif").string(), l});
  EXPECT_EQ(tiled.exitCode, 0);
  EXPECT_NE(tiled.out.find("not checked"), std::string::npos) << tiled.out;
}
