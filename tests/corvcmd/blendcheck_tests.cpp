// corvblendcheck: a blend that lost a region the layers hold fails the run,
// however the blend is stored and wherever it lies, and so does a thin band or
// a small spot blackened where the layers show image, bright or dim; a sound
// blend, the black the layers hold themselves, near-black layers darkened by
// the blender, the blender's own edges (float blends ringing below zero
// there included) and places no layer covers do not. Files the check
// cannot read or place are not passed and say why, and no crafted file makes
// it crash, hang or take memory the file gives no reason for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/tiffpos.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace fs = std::filesystem;
using corv::test::findOnPath;
using corv::test::programPath;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::runProgram;
using corv::test::TempDir;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Rect {
  int x0, y0, x1, y1;  // canvas pixels, x1 and y1 outside
  bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  Rect shifted(int dx, int dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
};

// The scene at a canvas pixel, colours 0..1: textured, at `gain` of its full
// brightness (a night scene is dim everywhere); at full brightness lit
// everywhere (levels 66 to 254 of 255).
void scene(int x, int y, double gain, double* rgb) {
  const int level = 66 + (x * 7 + y * 13) % 189;
  rgb[0] = level * gain / 255.0;
  rgb[1] = (level / 2 + 10) * gain / 255.0;
  rgb[2] = (level / 3 + 5) * gain / 255.0;
}

// How a file is stored.
struct Storage {
  const char* name;
  int bits;
  bool floating = false;
  bool tiled = false;
  bool planar = false;
  std::uint16_t compression = COMPRESSION_LZW;
  bool alpha = true;  // else RGB only
};

template <class T>
void put(unsigned char* out, double v) {
  T t;
  if constexpr (std::is_floating_point_v<T>) {
    t = static_cast<T>(v);
  } else {
    const double top = static_cast<double>(std::numeric_limits<T>::max());
    t = static_cast<T>(std::lround(std::clamp(v, 0.0, 1.0) * top));
  }
  std::memcpy(out, &t, sizeof t);
}

void putSample(const Storage& st, unsigned char* out, double v) {
  if (st.floating) {
    if (st.bits == 32) put<float>(out, v);
    else put<double>(out, v);
    return;
  }
  switch (st.bits) {
    case 8: put<std::uint8_t>(out, v); break;
    case 16: put<std::uint16_t>(out, v); break;
    default: put<std::uint32_t>(out, v); break;
  }
}

// An RGBA file (RGB without the storage's alpha) spanning `file` on the
// canvas; rgba(x, y, out) gives each canvas pixel (0..1). With tags the
// position tags say where it lies.
using PixelFn = std::function<void(int x, int y, double* rgba)>;
bool writeImage(const fs::path& path, const Storage& st, Rect file, bool tags, const PixelFn& rgba) {
  const int width = file.x1 - file.x0, height = file.y1 - file.y0;
  std::vector<double> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba(file.x0 + x, file.y0 + y, &pixels[(static_cast<std::size_t>(y) * width + x) * 4]);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  const int channels = st.alpha ? 4 : 3;
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, st.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, st.floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, st.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, st.compression);
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  if (st.alpha) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  corv::writeTiffPosition(tif, tags, file.x0, file.y0);
  const int bytes = st.bits / 8;
  const int planes = st.planar ? channels : 1, perPixel = st.planar ? 1 : channels;
  auto fill = [&](unsigned char* out, int plane, int x, int y) {
    for (int c = 0; c < perPixel; ++c)
      putSample(st, out + static_cast<std::size_t>(c) * bytes,
                x < width && y < height ? pixels[(static_cast<std::size_t>(y) * width + x) * 4 + plane + c] : 0.0);
  };
  bool ok = true;
  if (st.tiled) {
    constexpr int kTile = 16;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    std::vector<unsigned char> tile(static_cast<std::size_t>(kTile) * kTile * perPixel * bytes);
    for (int plane = 0; plane < planes; ++plane)
      for (int ty = 0; ty < height; ty += kTile)
        for (int tx = 0; tx < width; tx += kTile) {
          for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x)
              fill(&tile[(static_cast<std::size_t>(y) * kTile + x) * perPixel * bytes], plane, tx + x, ty + y);
          ok = ok && TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0,
                                   static_cast<std::uint16_t>(plane)) >= 0;
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * perPixel * bytes);
    for (int plane = 0; plane < planes; ++plane)
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) fill(&row[static_cast<std::size_t>(x) * perPixel * bytes], plane, x, y);
        ok = ok &&
             TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane)) >= 0;
      }
  }
  TIFFClose(tif);
  return ok;
}

const Storage kStrips8{"8-bit strips", 8};
const Storage kStrips8NoAlpha{"8-bit RGB strips", 8, false, false, false, COMPRESSION_LZW, false};

// What the blend holds at a canvas pixel: the layers' picture, that picture
// darkened by 12 levels of 255 (as a multiresolution blend darkens dark
// content), near black, black to the last bit (opaque where the file has
// alpha), or nothing.
enum class Px { scene, darkened, black, zero, empty };

// Two layers side by side on a 200 x 80 canvas, overlapping in x 80..119;
// the second one's file starts at canvas 70,0 with a transparent margin. All
// of it shifted by dx, dy on the canvas, the scene at `gain`; where the
// photographs show something truly black, the black patch. The layers' top
// rows may have a soft edge: the alpha there is edgeAlpha. A dark scene
// instead (darkFrom > 0) is dark brown ground, its brightest colour textured
// from darkFrom to darkTo levels of 255.
struct Layers {
  int dx = 0, dy = 0;
  double gain = 1.0;
  Rect blackPatch{0, 0, 0, 0};
  double edgeAlpha = 1.0;
  int darkFrom = 0, darkTo = 0;
  double secondGain = 0;  // the second layer's gain, as a photograph of another exposure; 0: gain
  static constexpr int kEdgeRows = 3;
  // The picture at an unshifted canvas pixel.
  void picture(int x, int y, double* rgb) const {
    scene(x, y, gain, rgb);
    if (darkFrom > 0) {
      const int level = darkFrom + (x * 7 + y * 13) % (darkTo - darkFrom + 1);
      rgb[0] = level / 255.0;
      rgb[1] = rgb[0] * 0.4;
      rgb[2] = rgb[0] * 0.25;
    }
    if (blackPatch.holds(x, y)) rgb[0] = rgb[1] = rgb[2] = 0.0;
  }
  void write(const fs::path& dir) const {
    const Rect a = Rect{0, 0, 120, 80}.shifted(dx, dy), b = Rect{80, 0, 200, 80}.shifted(dx, dy);
    for (const auto& [name, file, covers] : {std::tuple{"pano0000.tif", a, a},
                                             std::tuple{"pano0001.tif", Rect{70, 0, 200, 80}.shifted(dx, dy), b}})
      ASSERT_TRUE(writeImage(dir / name, kStrips8, file, true, [&](int x, int y, double* p) {
        picture(x - dx, y - dy, p);
        if (secondGain > 0 && std::string(name) == "pano0001.tif")
          for (int c = 0; c < 3; ++c) p[c] *= secondGain / gain;
        p[3] = covers.holds(x, y) ? (y - dy < kEdgeRows ? edgeAlpha : 1.0) : 0.0;
        if (p[3] == 0.0) p[0] = p[1] = p[2] = 0.0;
      }));
  }
  // A blend spanning `file` (canvas, shifted), whose pixels `at` gives in the
  // unshifted coordinates of the scene.
  void writeBlend(const fs::path& path, const Storage& st, Rect file, bool tags,
                  const std::function<Px(int, int)>& at) const {
    ASSERT_TRUE(writeImage(path, st, file.shifted(dx, dy), tags, [&](int x, int y, double* p) {
      const Px what = at(x - dx, y - dy);
      picture(x - dx, y - dy, p);
      if (what == Px::darkened)
        for (int c = 0; c < 3; ++c) p[c] = std::max(0.0, p[c] - 12.0 / 255.0);
      if (what == Px::black) p[0] = p[1] = p[2] = 3.0 / 255.0;
      if (what == Px::zero) p[0] = p[1] = p[2] = 0.0;
      p[3] = what == Px::empty ? 0.0 : 1.0;
    }));
  }
};

RunResult checkBlend(const fs::path& dir, const std::vector<std::string>& names) {
  std::vector<std::string> args;
  for (const std::string& name : names) args.push_back((dir / name).string());
  RunOptions options;
  options.timeoutSeconds = 20;
  return runProgram(programPath("corvblendcheck"), args, options);
}

RunResult checkBlend(const fs::path& dir) {
  return checkBlend(dir, {"pano_blended.tif", "pano0000.tif", "pano0001.tif"});
}

// The verdict of a run: its exit code, and for a lost region where the
// message places its first block or spot; a run that cannot judge never says
// the blender failed.
void expectVerdict(const RunResult& r, int exitCode, const std::string& said) {
  EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
  EXPECT_FALSE(r.timedOut);
  if (exitCode == 1) {
    EXPECT_TRUE(contains(r.err, "black or empty where the layers hold image")) << r.err;
    EXPECT_TRUE(contains(r.err, " at " + said + " of the panorama")) << r.err;
  } else if (exitCode == 3) {
    EXPECT_TRUE(contains(r.err, "cannot judge")) << r.err;
    EXPECT_TRUE(contains(r.err, said)) << r.err;
    EXPECT_FALSE(contains(r.err, "blender failed")) << r.err;
  } else if (exitCode == 0) {
    EXPECT_TRUE(contains(r.out, "holds image wherever its 2 layers do")) << r.out;
  }
}

const Rect kCanvas{0, 0, 200, 80};
const Rect kBlackInOverlap{88, 16, 120, 48};  // two blocks wide, in the overlap
Px sound(int, int) { return Px::scene; }
Px blackInOverlap(int x, int y) { return kBlackInOverlap.holds(x, y) ? Px::black : Px::scene; }
Px emptyCorner(int x, int y) { return Rect{32, 0, 64, 16}.holds(x, y) ? Px::empty : Px::scene; }
Px thinDarkSeam(int x, int) { return x >= 100 && x <= 102 ? Px::black : Px::scene; }
// Black where the photographs hold image, in the given rectangles.
std::function<Px(int, int)> blackIn(std::vector<Rect> rects, Px black = Px::black) {
  return [rects, black](int x, int y) {
    for (const Rect& r : rects)
      if (r.holds(x, y)) return black;
    return Px::scene;
  };
}

}  // namespace

TEST(BlendCheck, RegionsTheBlenderLostFailTheRunAndNothingElseDoes) {
  struct Case {
    const char* what;
    Layers layers;
    Rect blendFile;
    bool tags;
    std::function<Px(int, int)> at;
    int exitCode;
    const char* said;  // where the first failed block is, or what a check that cannot judge says
    const Storage& blendStorage = kStrips8;
  };
  const double night = 0.2, dark = 0.03;  // a night scene (levels 12..50), a truly dark one (2..7)
  auto holes = [](Rect hole) { return [hole](int x, int y) { return hole.holds(x, y) ? Px::empty : Px::scene; }; };
  Layers blackInScene;  // the photographs show a black patch in the overlap
  blackInScene.blackPatch = kBlackInOverlap;
  Layers faintEdge, softEdge;  // the layers' top rows at alpha 0.4 and 0.6
  faintEdge.edgeAlpha = 0.4;
  softEdge.edgeAlpha = 0.6;
  const std::vector<Case> cases = {
      {"a sound blend", {}, kCanvas, true, sound, 0, ""},
      {"a black region in the overlap", {}, kCanvas, true, blackInOverlap, 1, "88,16"},
      {"a black region only one layer covers", {}, kCanvas, true,
       [](int x, int y) { return Rect{16, 32, 48, 64}.holds(x, y) ? Px::black : Px::scene; }, 1, "16,32"},
      {"an empty region", {}, kCanvas, true, emptyCorner, 1, "32,0"},
      // Lit everywhere: a line of three columns blackened along the seam is
      // lost (its top rows lie at the panorama's rim).
      {"a thin dark line along the seam", {}, kCanvas, true, thinDarkSeam, 1, "100,12"},
      {"black beyond every layer", {}, {0, 0, 240, 80}, true,
       [](int x, int) { return x >= 200 ? Px::black : Px::scene; }, 0, ""},
      {"a night scene, sound", {0, 0, night}, kCanvas, true, sound, 0, ""},
      {"a truly dark scene, black in the blend", {0, 0, dark}, kCanvas, true, blackInOverlap, 0, ""},
      {"placed on the canvas, sound", {40, 8}, kCanvas, true, sound, 0, ""},
      {"placed on the canvas, a black region", {40, 8}, kCanvas, true, blackInOverlap, 1, "128,24"},
      {"a blend cut short of its layers", {}, {0, 0, 160, 80}, true, sound, 1, "160,0"},
      {"a transparent blend where no layer lies", {}, {300, 0, 400, 80}, true,
       [](int, int) { return Px::empty; }, 1, "0,0"},
      {"without position tags, the whole canvas, sound", {}, kCanvas, false, sound, 0, ""},
      {"without position tags, the whole canvas, a black region", {}, kCanvas, false, blackInOverlap, 1, "88,16"},
      {"without position tags, cut to layers away from the origin", {40, 8}, kCanvas, false, sound, 3,
       "no position tags"},
      // Transparent where the layers hold image: lost however small, wherever
      // it lies against the blocks.
      {"a transparent band of 14 rows across the blend, between the blocks", {}, kCanvas, true, holes({0, 9, 200, 23}),
       1, "0,0"},
      {"a transparent band of 14 rows across the blend, on the blocks", {}, kCanvas, true, holes({0, 16, 200, 30}), 1,
       "0,16"},
      {"a transparent square of 22 x 22 pixels", {}, kCanvas, true, holes({41, 37, 63, 59}), 1, "32,32"},
      {"a transparent square of 22 x 22 pixels, placed on the canvas", {40, 8}, kCanvas, true, holes({41, 37, 63, 59}),
       1, "72,40"},
      {"one transparent pixel", {}, kCanvas, true, holes({150, 70, 151, 71}), 1, "144,64"},
      // Blenders leave out what the layers hold at less than half alpha.
      {"transparent where the layers' edge is faint", faintEdge, kCanvas, true,
       holes({0, 0, 200, Layers::kEdgeRows}), 0, ""},
      {"transparent where the layers' soft edge is above half", softEdge, kCanvas, true,
       holes({0, 0, 200, Layers::kEdgeRows}), 1, "0,0"},
      // Without alpha, black is only lost where the photographs are not black.
      {"without alpha, sound", {}, kCanvas, true, sound, 0, "", kStrips8NoAlpha},
      {"without alpha, the black the layers hold", blackInScene, kCanvas, true, sound, 0, "", kStrips8NoAlpha},
      {"with alpha, the black the layers hold", blackInScene, kCanvas, true, sound, 0, ""},
      {"without alpha, a thin black line along the seam", {}, kCanvas, true,
       [](int x, int) { return x >= 100 && x <= 102 ? Px::zero : Px::scene; }, 1, "100,12", kStrips8NoAlpha},
      {"without alpha, black where the layers hold image", {}, kCanvas, true,
       [](int x, int y) { return kBlackInOverlap.holds(x, y) ? Px::zero : Px::scene; }, 1, "88,16", kStrips8NoAlpha},
      {"without alpha, black beside the black the layers hold", blackInScene, kCanvas, true,
       [](int x, int y) { return Rect{16, 32, 48, 64}.holds(x, y) ? Px::zero : Px::scene; }, 1, "16,32",
       kStrips8NoAlpha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.layers.write(dir.path());
    c.layers.writeBlend(dir / "pano_blended.tif", c.blendStorage, c.blendFile, c.tags, c.at);
    expectVerdict(checkBlend(dir.path()), c.exitCode, c.said);
  }
}

// Black where the layers are lit is lost pixel by pixel: a band of any
// height, on the blocks or between them, or a spot of three pixels or more
// fails the blend, painted opaque into a blend with alpha, at 16 bits, or in
// a blend flattened on black. One or two lone pixels, a short row at the
// layers' edge (where enblend's seams end), the panorama's rim (12 pixels:
// columns 0 to 11 here) and the black the layers hold themselves do not.
// A region lost where the layers around it differ strongly in brightness
// (photographs of different exposure) says so, with an exit code of its own:
// the exposures are the cause, not the blender's arguments. The same loss
// between layers of like brightness does not.
TEST(BlendCheck, ALossWhereTheLayersDifferStronglyInBrightnessSaysSo) {
  struct Case {
    const char* what;
    double secondGain;
    std::function<Px(int, int)> at;
    int exitCode;
    const char* around = "";  // where the brightness was taken: the first failed block's middle, or the spot
  };
  const auto hole = [](int x, int y) { return Rect{88, 16, 120, 48}.holds(x, y) ? Px::empty : Px::scene; };
  const std::vector<Case> cases = {
      {"like exposures, a hole", 0.9, hole, 1},
      {"a stop apart, a hole", 0.6, hole, 1},
      {"two stops apart, a hole", 0.25, hole, 4, "88,24"},
      {"four stops apart, a hole", 0.0625, hole, 4, "88,24"},
      {"like exposures, a black square", 0.9, blackIn({{96, 24, 108, 36}}), 1},
      {"apart, a black square", 0.4, blackIn({{96, 24, 108, 36}}), 4, "96,24"},
      {"two stops apart, sound", 0.25, sound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Layers layers;
    layers.secondGain = c.secondGain;
    layers.write(dir.path());
    layers.writeBlend(dir / "pano_blended.tif", kStrips8, kCanvas, true, c.at);
    const RunResult r = checkBlend(dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << r.out;
    EXPECT_EQ(contains(r.err, "; the layers there differ strongly in brightness (from "), c.exitCode == 4) << r.err;
    if (c.exitCode == 4) {
      EXPECT_TRUE(contains(r.err, "black or empty where the layers hold image")) << r.err;
      EXPECT_TRUE(contains(r.err, " of 255 on average around " + std::string(c.around) +
                                      "): the photographs differ in exposure, which the blender does not even out\n"))
          << r.err;
    }
  }
}

TEST(BlendCheck, ThinAndSmallLossesWhereTheLayersAreLitFail) {
  struct Case {
    const char* what;
    std::vector<Rect> black;  // in the scene's own coordinates
    int exitCode;
    const char* firstSpot = "";
    Layers layers = {};
  };
  Layers placed;  // the layers elsewhere on the canvas
  placed.dx = 40;
  placed.dy = 8;
  Layers blackInScene;
  blackInScene.blackPatch = kBlackInOverlap;
  const std::vector<Case> cases = {
      {"one row across", {{0, 50, 200, 51}}, 1, "12,50"},
      {"3 rows across, between the blocks", {{0, 37, 200, 40}}, 1, "12,37"},
      {"6 rows across, between the blocks", {{0, 41, 200, 47}}, 1, "12,41"},
      {"8 rows across, on the blocks", {{0, 16, 200, 24}}, 1, "12,16"},
      {"14 rows across, between the blocks", {{0, 9, 200, 23}}, 1, "12,12"},  // rows 9 to 11 are at the rim
      {"3 rows across, placed on the canvas", {{0, 37, 200, 40}}, 1, "52,45", placed},
      {"a square of 12 x 12 pixels", {{100, 34, 112, 46}}, 1, "100,34"},
      {"a square of 10 x 10 pixels in the overlap", {{85, 55, 95, 65}}, 1, "85,55"},
      {"a square of 6 x 6 pixels one layer covers", {{133, 21, 139, 27}}, 1, "133,21"},
      {"a square of 2 x 2 pixels", {{150, 60, 152, 62}}, 1, "150,60"},
      {"three pixels corner to corner", {{150, 60, 151, 61}, {151, 61, 152, 62}, {152, 62, 153, 63}}, 1, "150,60"},
      {"a square half on the black the layers hold", {{84, 20, 92, 26}}, 1, "84,20", blackInScene},
      {"a square on the black the layers hold", {{96, 24, 104, 32}}, 0, "", blackInScene},
      {"one lone pixel", {{150, 60, 151, 61}}, 0},
      {"two pixels side by side", {{150, 60, 152, 61}}, 0},
      {"two lone pixels apart", {{150, 60, 151, 61}, {40, 20, 41, 21}}, 0},
      {"a short row at the layers' top edge", {{116, 0, 124, 1}}, 0},
  };
  const Storage sixteen{"16-bit strips", 16};
  const struct {
    const Storage& storage;
    Px black;
  } stores[] = {{kStrips8, Px::black}, {sixteen, Px::black}, {kStrips8NoAlpha, Px::zero}};
  for (const Case& c : cases) {
    TempDir dir;
    c.layers.write(dir.path());
    for (const auto& store : stores) {
      SCOPED_TRACE(std::string(c.what) + ", " + store.storage.name);
      c.layers.writeBlend(dir / "pano_blended.tif", store.storage, kCanvas, true, blackIn(c.black, store.black));
      const RunResult r = checkBlend(dir.path());
      expectVerdict(r, c.exitCode, c.firstSpot);
      if (c.exitCode == 1) {
        EXPECT_TRUE(
            contains(r.err, "black where every layer shows image, the first spot at " + std::string(c.firstSpot)))
            << r.err;
      }
    }
  }
}

namespace {

// Where the message places the first spot of black, if it names one.
std::optional<std::pair<int, int>> firstSpot(const std::string& err) {
  const std::string lead = "the first spot at ";
  const std::size_t at = err.find(lead);
  if (at == std::string::npos) return std::nullopt;
  int x = 0, y = 0;
  if (std::sscanf(err.c_str() + at + lead.size(), "%d,%d", &x, &y) != 2) return std::nullopt;
  return std::pair{x, y};
}

}  // namespace

// Where the layers are dim but plainly visible (levels 30 to 60 of 255),
// black is lost pixel by pixel as where they are lit: a band of one row or
// seven, a square of 4 or 12 pixels, a line one column wide, at 8 bits and in
// float blends. Where the layers are near black (brown ground at 11 to 15,
// as at a sphere's nadir) the blender darkening them to black is no loss,
// nor is darkening dim layers by a few levels.
TEST(BlendCheck, BlackWhereTheLayersAreDimButVisibleFails) {
  Layers dim, nearBlack;
  dim.darkFrom = 30;
  dim.darkTo = 60;
  nearBlack.darkFrom = 11;
  nearBlack.darkTo = 15;
  struct Case {
    const char* what;
    const Layers& layers;
    std::vector<Rect> black;
    Px paint;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"dim, sound", dim, {}, Px::scene, 0},
      {"dim, darkened by a few levels", dim, {kCanvas}, Px::darkened, 0},
      {"dim, a band of 1 row", dim, {{60, 40, 115, 41}}, Px::zero, 1},
      {"dim, a band of 7 rows", dim, {{100, 25, 155, 32}}, Px::zero, 1},
      {"dim, a square of 4 x 4 pixels", dim, {{140, 50, 144, 54}}, Px::zero, 1},
      {"dim, a square of 12 x 12 pixels", dim, {{30, 20, 42, 32}}, Px::zero, 1},
      {"dim, a line one column wide", dim, {{150, 14, 151, 66}}, Px::zero, 1},
      {"near black, darkened to black", nearBlack, {kCanvas}, Px::darkened, 0},
  };
  const Storage floats{"32-bit float strips", 32, true};
  for (const Case& c : cases) {
    TempDir dir;
    c.layers.write(dir.path());
    for (const Storage* storage : {&kStrips8, &floats}) {
      SCOPED_TRACE(std::string(c.what) + ", " + storage->name);
      c.layers.writeBlend(dir / "pano_blended.tif", *storage, kCanvas, true, blackIn(c.black, c.paint));
      const RunResult r = checkBlend(dir.path());
      EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
      if (c.exitCode != 1) continue;
      const auto spot = firstSpot(r.err);
      ASSERT_TRUE(spot) << r.err;
      EXPECT_TRUE(c.black.front().holds(spot->first, spot->second)) << r.err;
    }
  }
}

// Every way enblend and other blenders store a blend is read and judged: a
// sound one passes, a lost region fails, in each of them.
TEST(BlendCheck, EveryStorageKindIsReadAndJudged) {
  const Storage kinds[] = {
      {"16-bit strips", 16},
      {"32-bit integer strips", 32},
      {"32-bit float strips", 32, true},
      {"64-bit float strips", 64, true},
      {"uncompressed 8-bit strips", 8, false, false, false, COMPRESSION_NONE},
      {"8-bit tiles", 8, false, true},
      {"16-bit planar strips", 16, false, false, true},
      {"32-bit integer planar tiles", 32, false, true, true, COMPRESSION_ADOBE_DEFLATE},
      {"32-bit float tiles", 32, true, true},
      {"8-bit planar strips, packbits", 8, false, false, true, COMPRESSION_PACKBITS},
  };
  struct Case {
    const char* what;
    Px (*at)(int, int);
    int exitCode;
    const char* firstBlock;
  };
  const Case cases[] = {{"sound", sound, 0, ""},
                        {"a black region", blackInOverlap, 1, "88,16"},
                        {"an empty region", emptyCorner, 1, "32,0"}};
  TempDir dir;
  const Layers layers;
  layers.write(dir.path());
  for (const Storage& kind : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.what);
      layers.writeBlend(dir / "pano_blended.tif", kind, kCanvas, true, c.at);
      expectVerdict(checkBlend(dir.path()), c.exitCode, c.firstBlock);
    }
    // The same storage as a layer under a sound blend.
    SCOPED_TRACE(std::string(kind.name) + " as a layer");
    TempDir other;
    layers.write(other.path());
    ASSERT_TRUE(writeImage(other / "pano0000.tif", kind, {0, 0, 120, 80}, true, [](int x, int y, double* p) {
      scene(x, y, 1.0, p);
      p[3] = 1.0;
    }));
    layers.writeBlend(other / "pano_blended.tif", kStrips8, kCanvas, true, sound);
    expectVerdict(checkBlend(other.path()), 0, "");
    layers.writeBlend(other / "pano_blended.tif", kStrips8, kCanvas, true,
                      [](int x, int y) { return Rect{16, 32, 48, 64}.holds(x, y) ? Px::empty : Px::scene; });
    expectVerdict(checkBlend(other.path()), 1, "16,32");
  }
}

namespace {

// A little-endian TIFF made by hand: the IFD entries given (tag, type, count,
// value), sorted, then `data` bytes that strip or tile offsets of 0 point at.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};
std::string craftTiff(std::vector<Entry> entries, std::size_t dataBytes = 16) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const std::uint32_t dataAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  std::string out = std::string("II*\0", 4);
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(8, 4);
  put(entries.size(), 2);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(e.count, 4);
    const bool offset = e.tag == TIFFTAG_STRIPOFFSETS || e.tag == TIFFTAG_TILEOFFSETS;
    put(offset ? dataAt : e.value, e.type == TIFF_SHORT && e.count == 1 ? 2 : 4);
    if (e.type == TIFF_SHORT && e.count == 1) put(0, 2);
  }
  put(0, 4);
  out += std::string(dataBytes, '\x55');
  return out;
}

std::vector<Entry> stripped(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint16_t bits,
                            std::uint16_t format = SAMPLEFORMAT_UINT) {
  return {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width},
          {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height},
          {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, bits},
          {TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE},
          {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, samples >= 3 ? 2u : 1u},
          {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, 0},
          {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, samples},
          {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, height},
          {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, 16},
          {TIFFTAG_SAMPLEFORMAT, TIFF_SHORT, 1, format}};
}

// Runs the check with its address space bounded, so a giant allocation fails
// the test instead of passing on a machine with memory to spare.
RunResult boundedCheck(const std::vector<std::string>& args) {
  RunOptions options;
  options.timeoutSeconds = 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return runProgram(programPath("corvblendcheck"), args, options);  // sanitizers reserve address space of their own
#else
  const fs::path prlimit = findOnPath("prlimit");
  if (prlimit.empty()) return runProgram(programPath("corvblendcheck"), args, options);
  std::vector<std::string> limited = {"--as=" + std::to_string(512u << 20), "--",
                                      programPath("corvblendcheck").string()};
  limited.insert(limited.end(), args.begin(), args.end());
  return runProgram(prlimit, limited, options);
#endif
}

}  // namespace

TEST(BlendCheck, CraftedAndOddFilesAreNotPassedAndCostNothing) {
  TempDir dir;
  const Layers layers;
  layers.write(dir.path());
  layers.writeBlend(dir / "pano_blended.tif", kStrips8, kCanvas, true, sound);
  const std::string blend = (dir / "pano_blended.tif").string(), layer = (dir / "pano0000.tif").string();

  std::vector<Entry> tiled = stripped(4000, 4000, 4, 8);
  tiled.erase(std::remove_if(tiled.begin(), tiled.end(),
                             [](const Entry& e) {
                               return e.tag == TIFFTAG_STRIPOFFSETS || e.tag == TIFFTAG_STRIPBYTECOUNTS ||
                                      e.tag == TIFFTAG_ROWSPERSTRIP;
                             }),
              tiled.end());
  tiled.insert(tiled.end(), {{TIFFTAG_TILEWIDTH, TIFF_LONG, 1, 65536},
                             {TIFFTAG_TILELENGTH, TIFF_LONG, 1, 65536},
                             {TIFFTAG_TILEOFFSETS, TIFF_LONG, 1, 0},
                             {TIFFTAG_TILEBYTECOUNTS, TIFF_LONG, 1, 16}});
  const std::string real = corv::test::readFile(layer);
  struct Case {
    const char* what;
    std::string content;  // written to odd.tif; empty: made otherwise below
    const char* said;
  };
  const std::vector<Case> cases = {
      {"1,000,000 x 1 pixels of 65,535 samples", craftTiff(stripped(1000000, 1, 65535, 8)), "samples per pixel"},
      {"8,000 samples in a file of 64 bytes", craftTiff(stripped(196000, 1, 8000, 8)), "samples per pixel"},
      {"a million pixels square in a few bytes", craftTiff(stripped(1000000, 1000000, 4, 8)), "in a file of"},
      {"16 samples of 64 bits, far more than the file holds",
       craftTiff(stripped(100000, 1000, 16, 64, SAMPLEFORMAT_IEEEFP)), "in a file of"},
      {"tiles of 65536 x 65536 in a few bytes", craftTiff(tiled), "pixels"},
      {"more than a million pixels wide", craftTiff(stripped(2000000, 1, 3, 8)), "on a side"},
      {"no width", craftTiff(stripped(0, 10, 3, 8)), ""},
      {"signed samples", craftTiff(stripped(4, 1, 4, 8, SAMPLEFORMAT_INT)), "holds samples of"},
      {"a real layer cut short", real.substr(0, real.size() / 3), ""},
      {"not a TIFF", "not a tiff at all", "not a TIFF file"},
  };
  auto bothWays = [&](const std::string& odd, const std::string& said) {
    {
      SCOPED_TRACE("as the blend");
      expectVerdict(boundedCheck({odd, layer}), 3, said);
    }
    {
      SCOPED_TRACE("as a layer");
      expectVerdict(boundedCheck({blend, layer, odd}), 3, said);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    corv::test::writeFile(dir / "odd.tif", c.content);
    bothWays((dir / "odd.tif").string(), c.said);
  }
  {
    SCOPED_TRACE("a file that does not exist");
    bothWays((dir / "gone.tif").string(), "cannot be opened");
  }
  {
    SCOPED_TRACE("a folder");
    bothWays(dir.path().string(), "not a regular file");
  }
  {
    SCOPED_TRACE("a pipe no one writes to");  // opening it must not wait for a writer
    ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
    bothWays((dir / "pipe.tif").string(), "not a regular file");
  }
  EXPECT_EQ(runProgram(programPath("corvblendcheck"), {layer}).exitCode, 2) << "no layer named, nothing checked";
}

namespace {

// Real blends: photographs cut by corvweave out of one generated scene (360
// x 180 degrees of soft waves at `gain` of full brightness), their layers
// woven by corvweave and blended by enblend (a black box), in a folder of
// their own.
struct WaveWorld {
  TempDir dir;
  RunOptions run;
  explicit WaveWorld(double gain) {
    run.workDir = dir.path();
    run.env["TMPDIR"] = dir.path().string();
    run.unsetEnv = {"TMP", "TEMP"};
    // enblend's worker threads wait for each other by spinning: on a machine
    // busy with other work (a parallel test run) one thread is many times faster.
    run.env["OMP_NUM_THREADS"] = "1";
    EXPECT_TRUE(corv::test::writeTiff8(dir / "scene.tif", 1440, 720, 3, [&](int y, std::uint8_t* row) {
      for (int x = 0; x < 1440; ++x) {
        const double wave = 0.5 + 0.25 * std::sin(x * 0.05) + 0.2 * std::cos(y * 0.07);
        for (int c = 0; c < 3; ++c)
          row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(255.0 * gain * wave * (0.6 + 0.2 * c), 0.0, 255.0));
      }
    }));
  }
  // Photograph `name` (its o line's size and field of view, "w160 h120 v60"),
  // with the scene turned by `turn` ("y.. p.. r..").
  bool cut(const std::string& name, const std::string& lens, const std::string& turn) const {
    corv::test::writeFile(dir / "cut.txt", "p f0 " + lens + " n\"TIFF\"\nm i0\ni w1440 h720 f4 v360 " + turn +
                                               " n\"scene.tif\"\n");
    const RunResult r = runProgram(programPath("corvweave"), {"-o", name, "cut.txt"}, run);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.exitCode == 0;
  }
  // The layers pano0000.tif ... of `script`.
  bool weave(const std::string& script) const {
    corv::test::writeFile(dir / "s.txt", script);
    const RunResult r = runProgram(programPath("corvweave"), {"-o", "pano", "s.txt"}, run);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.exitCode == 0;
  }
  // enblend -d depth into pano_blended.tif.
  bool blend(const fs::path& enblend, const std::string& depth, const std::vector<std::string>& layers) const {
    std::vector<std::string> args = {"-d", depth, "-o", "pano_blended.tif"};
    args.insert(args.end(), layers.begin(), layers.end());
    const RunResult r = runProgram(enblend, args, run);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.exitCode == 0;
  }
};

}  // namespace

// Real blends: enblend on corvweave's layers, at every depth enblend writes,
// by day and at night (at night the 8-bit blend only). They pass as they are
// and fail once a region is blacked out.
TEST(BlendCheck, RealEnblendBlendsOfCorvweaveLayers) {
  const fs::path enblend = findOnPath("enblend");
  if (enblend.empty()) GTEST_SKIP() << "enblend is not installed";
  for (const double gain : {1.0, 0.2}) {
    SCOPED_TRACE(gain == 1.0 ? "by day" : "at night");
    const WaveWorld world(gain);
    const fs::path& dir = world.dir.path();
    // Three photographs of it, turned 40 degrees apart, and their layers.
    std::string script = "p f2 w600 h200 v160 n\"TIFF_m r:CROP\"\nm i0\n";
    for (int i = 0; i < 3; ++i) {
      const int yaw = -40 + 40 * i;
      const std::string name = "photo" + std::to_string(i) + ".tif";
      ASSERT_TRUE(world.cut(name, "w160 h120 v60", "y" + std::to_string(-yaw) + " p0 r0"));
      script += "i w160 h120 f0 v60 y" + std::to_string(yaw) + " p0 r0 n\"" + name + "\"\n";
    }
    ASSERT_TRUE(world.weave(script));
    const std::vector<std::string> names = {"pano_blended.tif", "pano0000.tif", "pano0001.tif", "pano0002.tif"};
    const std::vector<const char*> depths =
        gain == 1.0 ? std::vector<const char*>{"16", "32", "r32", "r64", "8"} : std::vector<const char*>{"8"};
    for (const char* depth : depths) {
      SCOPED_TRACE(std::string("enblend -d ") + depth);
      ASSERT_TRUE(world.blend(enblend, depth, {names.begin() + 1, names.end()}));
      const RunResult r = checkBlend(dir, names);
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    // The 8-bit blend as it is, flattened on black, and with black painted
    // in: a region where two layers overlap (20 degrees right of the
    // centre); by day also a band of three rows across and a square of 6 x 6
    // pixels where the blend is bright.
    corv::test::Raster8 blend;
    ASSERT_TRUE(corv::test::readTiff(dir / "pano_blended.tif", blend, {.minChannels = 4, .maxChannels = 4}));
    auto lit = [&](int x0, int y0, int size) {
      for (int y = y0 - 2; y < y0 + size + 2; ++y)
        for (int x = x0 - 2; x < x0 + size + 2; ++x) {
          if (x < 0 || y < 0 || x >= blend.width || y >= blend.height) return false;
          const std::uint8_t* p = blend.at(x, y);
          if (p[3] != 255 || std::max({p[0], p[1], p[2]}) < 128) return false;
        }
      return true;
    };
    const int cx = 375 - blend.x0, cy = 100 - blend.y0;
    struct Painted {
      const char* what;
      bool flatten;
      Rect black;  // in the blend's own pixels
      int exitCode;
    };
    std::vector<Painted> painted = {
        {"as it is, flattened on black", true, {0, 0, 0, 0}, 0},
        {"a region blacked out", false, {cx - 20, cy - 19, cx + 20, cy + 20}, 1},
    };
    if (gain == 1.0) {
      Rect square{0, 0, 0, 0};  // in the blend's own pixels
      for (int y = blend.height / 2; y < blend.height && square.x1 == 0; ++y)
        for (int x = blend.width / 2; x < blend.width && square.x1 == 0; ++x)
          if (lit(x, y, 6)) square = {x, y, x + 6, y + 6};
      ASSERT_NE(square.x1, 0) << "no bright place in the blend";
      painted.insert(painted.end(), {{"a band of 3 rows", false, {0, cy + 3, blend.width, cy + 6}, 1},
                                     {"a band of 3 rows, flattened on black", true, {0, cy + 3, blend.width, cy + 6}, 1},
                                     {"a square of 6 x 6 pixels", false, square, 1},
                                     {"a square of 6 x 6 pixels, flattened on black", true, square, 1}});
    }
    for (const Painted& p : painted) {
      SCOPED_TRACE(p.what);
      const int channels = p.flatten ? 3 : 4;
      ASSERT_TRUE(corv::test::writeTiff8(
          dir / "painted.tif", blend.width, blend.height, channels,
          [&](int y, std::uint8_t* row) {
            for (int x = 0; x < blend.width; ++x) {
              const std::uint8_t* from = blend.at(x, y);
              for (int c = 0; c < channels; ++c)
                row[x * channels + c] = p.black.holds(x, y) && c < 3 ? 0
                                        : p.flatten ? static_cast<std::uint8_t>(from[c] * from[3] / 255)
                                                    : from[c];
            }
          },
          {.moreTags = [&](TIFF* t) { corv::writeTiffPosition(t, true, blend.x0, blend.y0); }}));
      std::vector<std::string> withPainted = names;
      withPainted.front() = "painted.tif";
      const RunResult r = checkBlend(dir, withPainted);
      EXPECT_EQ(r.exitCode, p.exitCode) << r.out << r.err;
      if (p.exitCode == 1) {
        EXPECT_TRUE(contains(r.err, "blender failed")) << r.err;
      }
    }
  }
}

namespace {

// A float blend as enblend writes it (32-bit RGBA, contiguous), and where
// it lies on the canvas.
struct FloatBlend {
  Rect file{0, 0, 0, 0};
  std::vector<float> rgba;
};
bool readFloatBlend(const fs::path& path, FloatBlend& blend) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  std::uint16_t samples = 0, bits = 0, format = 0, planar = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const corv::TiffPosition at = corv::readTiffPosition(t);
  bool ok = samples == 4 && bits == 32 && format == SAMPLEFORMAT_IEEEFP && planar == PLANARCONFIG_CONTIG;
  blend.file = {at.x, at.y, at.x + at.width, at.y + at.height};
  blend.rgba.assign(ok ? static_cast<std::size_t>(at.width) * at.height * 4 : 0, 0.0f);
  for (int y = 0; ok && y < at.height; ++y) {
    float* row = blend.rgba.data() + static_cast<std::size_t>(y) * at.width * 4;
    ok = TIFFReadScanline(t, row, static_cast<std::uint32_t>(y)) >= 0;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace

// Where one layer's edge meets the other's side, enblend pulls its own rim
// towards black: its 8-bit blend goes black a few pixels into the panorama,
// and its float blend rings below zero there (two photographs 18 degrees
// apart, 3 degrees up and 3 down, 1200 x 900 pixels: the smallest on which it
// happens). Both blends pass; a band lost in the middle of the float blend
// still fails it.
TEST(BlendCheck, BlendsPassWhereEnblendDarkensItsOwnRim) {
  const fs::path enblend = findOnPath("enblend");
  if (enblend.empty()) GTEST_SKIP() << "enblend is not installed";
  const WaveWorld world(1.0);
  const fs::path& dir = world.dir.path();
  ASSERT_TRUE(world.cut("photo0.tif", "w1200 h900 v65", "y-9.012 p-2.963 r0.470"));
  ASSERT_TRUE(world.cut("photo1.tif", "w1200 h900 v65", "y-27.032 p2.673 r-1.363"));
  ASSERT_TRUE(world.weave("p f2 w1400 h900 v120 n\"TIFF_m r:CROP\"\nm i0\n"
                          "i w1200 h900 f0 v65 y9 p3 r0 n\"photo0.tif\"\n"
                          "i w1200 h900 f0 v65 y27 p-3 r0 n\"photo1.tif\"\n"));
  const std::vector<std::string> names = {"pano_blended.tif", "pano0000.tif", "pano0001.tif"};
  for (const char* depth : {"8", "r32"}) {
    SCOPED_TRACE(std::string("enblend -d ") + depth);
    ASSERT_TRUE(world.blend(enblend, depth, {names.begin() + 1, names.end()}));
    const RunResult r = checkBlend(dir, names);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  // Three rows across the middle of the float blend.
  FloatBlend blend;
  ASSERT_TRUE(readFloatBlend(dir / "pano_blended.tif", blend));
  const Rect& f = blend.file;
  const Rect band{(3 * f.x0 + f.x1) / 4, (f.y0 + f.y1) / 2, (f.x0 + 3 * f.x1) / 4, (f.y0 + f.y1) / 2 + 3};
  ASSERT_TRUE(writeImage(dir / "painted.tif", {"32-bit float strips", 32, true}, f, true, [&](int x, int y, double* p) {
    const float* from = &blend.rgba[(static_cast<std::size_t>(y - f.y0) * (f.x1 - f.x0) + (x - f.x0)) * 4];
    for (int c = 0; c < 4; ++c) p[c] = c < 3 && band.holds(x, y) ? 0.0 : from[c];
  }));
  const RunResult r = checkBlend(dir, {"painted.tif", names[1], names[2]});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const auto spot = firstSpot(r.err);
  ASSERT_TRUE(spot) << r.err;
  EXPECT_TRUE(band.holds(spot->first, spot->second)) << r.err;
}
