// corvweave stitching end to end: generated images, real scripts, layers read
// back with libtiff; agreement with Panorama Tools' PTmender (black box) when
// it is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "engine/projections.h"
#include "tests/remap/layers.h"
#include "tests/support/run_program.h"

namespace corv::test {
namespace {

namespace fs = std::filesystem;

struct View {
  double yaw, pitch, roll;
};

class Stitch : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<std::string> images;

  void makeImages(int count, int width, int height) {
    for (int i = 0; i < count; ++i) {
      const fs::path path = dir / ("src" + std::to_string(i) + ".tif");
      ASSERT_TRUE(writeSceneImage(path, width, height, i + 1));
      images.push_back(path.string());
    }
  }

  // i lines for the views; extra is appended to the i line of image 0.
  std::string script(const std::string& pLine, const std::string& mLine, const std::vector<View>& views, int width,
                     int height, const std::string& extra = "", const std::string& tail = "") const {
    std::string s = pLine + "\n" + mLine + "\n";
    for (std::size_t i = 0; i < views.size(); ++i) {
      s += "i w" + std::to_string(width) + " h" + std::to_string(height) + " f0 v60 y" +
           std::to_string(views[i].yaw) + " p" + std::to_string(views[i].pitch) + " r" +
           std::to_string(views[i].roll) + (i == 0 ? extra : "") + " n\"" + images[i % images.size()] + "\"\n";
    }
    return s + tail;
  }

  RunResult run(const fs::path& program, const std::string& scriptText, const std::string& name,
                const std::vector<std::string>& options = {}) {
    writeFile(dir / (name + ".txt"), scriptText);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", (dir / name).string(), (dir / (name + ".txt")).string()});
    RunOptions runOptions;
    runOptions.workDir = dir.path();
    runOptions.env["TMPDIR"] = dir.path().string();
    runOptions.unsetEnv = {"TMP", "TEMP"};
    return runProgram(program, args, runOptions);
  }
};

const std::vector<View> kFourViews = {{-40, 5, 3}, {0, -8, 0}, {40, 12, -6}, {80, 0, 90}};

TEST_F(Stitch, ThreadCountDoesNotChangeAnyOutputByte) {
  makeImages(4, 240, 180);
  // Masks, photometric corrections and (in the narrow panorama) halving on the
  // way, on the float path and with "-c" on the integer samplers.
  const std::string tail = "r i1 m0 x60 y40 x120 y50 x90 y120\nr i2 m1 x20 y20 x200 y20 x200 y160 x20 y160\n";
  struct Output {
    const char* pLine;
    std::vector<std::string> files;
  };
  for (const Output& output :
       {Output{"p f2 w800 h300 v240 n\"TIFF_m r:CROP\"", {"0000.tif", "0001.tif", "0002.tif", "0003.tif"}},
        Output{"p f2 w300 h120 v240 n\"TIFF_m r:CROP\"", {"0000.tif", "0003.tif"}},
        Output{"p f2 w800 h300 v240 n\"TIFF_m\"", {"0000.tif", "0003.tif"}}}) {
    for (const char* interpolator : {"i0", "i6", "i8"}) {
      for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"-c"}}) {
        const std::string text = script(output.pLine, std::string("m g1 ") + interpolator, kFourViews, 240, 180,
                                        " X0.6 Z0.3 V0.2", tail);
        std::vector<std::string> one = extra, eight = extra;
        one.insert(one.end(), {"-t", "1"});
        eight.insert(eight.end(), {"-t", "8"});
        const RunResult first = run(programPath("corvweave"), text, "one", one);
        const RunResult second = run(programPath("corvweave"), text, "eight", eight);
        ASSERT_EQ(first.exitCode, 0) << first.out;
        ASSERT_EQ(second.exitCode, 0) << second.out;
        EXPECT_NE(second.out.find("Simultaneous processing threads: 8"), std::string::npos) << second.out;
        EXPECT_NE(first.out.find("[4/4] Remapping src3.tif (3:8)"), std::string::npos) << first.out;
        for (const std::string& suffix : output.files) {
          const std::string a = readFile(dir / ("one" + suffix)), b = readFile(dir / ("eight" + suffix));
          ASSERT_FALSE(a.empty()) << output.pLine << " " << suffix;
          EXPECT_TRUE(a == b) << output.pLine << " " << interpolator << " " << suffix << (extra.empty() ? "" : " -c");
        }
      }
    }
  }
}

// The single-file outputs merge every image's rows into one canvas, where an
// overlap goes to the later image in the script: whatever the timing of the
// threads, every run and every thread count gives the same bytes, and the
// overlaps hold the later image's pixels.
TEST_F(Stitch, SingleFileOutputsAreTheSameForEveryRunAndThreadCount) {
  makeImages(4, 320, 240);
  const std::vector<View> views = {{-24, 0, 0}, {-8, 3, 2}, {8, -3, -2}, {24, 1, 0}};
  const auto text = [&](const std::string& format) {
    return script("p f2 w900 h300 v140 n\"" + format + "\"", "m i2", views, 320, 240);
  };
  struct Format {
    const char* pLine;
    const char* name;
  };
  for (const Format& format : {Format{"TIFF", "single.tif"}, Format{"JPEG q90", "single.jpg"},
                               Format{"PSD", "single.psd"}, Format{"PSB", "single.psb"}}) {
    SCOPED_TRACE(format.pLine);
    std::string first;
    for (const char* threads : {"1", "2", "8", "1", "2", "8"}) {
      const RunResult result = run(programPath("corvweave"), text(format.pLine), format.name, {"-t", threads});
      ASSERT_EQ(result.exitCode, 0) << result.out;
      const std::string bytes = readFile(dir / format.name);
      ASSERT_GT(bytes.size(), 1000u);
      if (first.empty()) first = bytes;
      else EXPECT_TRUE(bytes == first) << "-t " << threads;
    }
  }

  // Pixel for pixel, the single TIFF is each place's last opaque layer.
  ASSERT_EQ(run(programPath("corvweave"), text("TIFF_m"), "layer", {"-t", "8"}).exitCode, 0);
  Layer single;
  ASSERT_TRUE(readLayer(dir / "single.tif", single));
  ASSERT_EQ(single.channels, 3);
  std::vector<Layer> layers(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    ASSERT_TRUE(readLayer(dir / ("layer000" + std::to_string(i) + ".tif"), layers[i]));
    ASSERT_EQ(layers[i].width, single.width);
    ASSERT_EQ(layers[i].channels, 4);
  }
  long overlapping = 0, differing = 0;
  for (int y = 0; y < single.height; ++y) {
    for (int x = 0; x < single.width; ++x) {
      const std::uint8_t* expected = nullptr;
      int opaque = 0;
      for (const Layer& layer : layers) {
        const std::uint8_t* p = layer.at(x, y);
        if (p[3] == 255) {
          expected = p;
          ++opaque;
        }
      }
      if (opaque < 2) continue;
      ++overlapping;
      if (std::memcmp(expected, single.at(x, y), 3) != 0) ++differing;
    }
  }
  EXPECT_GT(overlapping, 20000);
  EXPECT_EQ(differing, 0);
}

TEST_F(Stitch, MasksRemoveInsideOrKeepOnlyInside) {
  makeImages(1, 240, 180);
  const std::vector<View> views = {{0, 0, 0}};
  const std::string p = "p f2 w600 h300 v180 n\"TIFF_m r:CROP\"";
  Layer plain, inside, outside;
  ASSERT_EQ(run(programPath("corvweave"), script(p, "m i5", views, 240, 180), "plain").exitCode, 0);
  ASSERT_EQ(run(programPath("corvweave"),
                script(p, "m i5", views, 240, 180, "", "r i0 m1 x80 y60 x160 y60 x160 y120 x80 y120\n"), "keep")
                .exitCode,
            0);
  ASSERT_EQ(run(programPath("corvweave"),
                script(p, "m i5", views, 240, 180, "", "r i0 m0 x80 y60 x160 y60 x160 y120 x80 y120\n"), "drop")
                .exitCode,
            0);
  ASSERT_TRUE(readLayer(dir / "plain0000.tif", plain));
  ASSERT_TRUE(readLayer(dir / "keep0000.tif", inside));
  ASSERT_TRUE(readLayer(dir / "drop0000.tif", outside));
  // The panorama centre is the image centre, which lies inside the square.
  const int cx = 300 - plain.x0, cy = 150 - plain.y0;
  EXPECT_EQ(plain.at(cx, cy)[3], 255);
  EXPECT_EQ(inside.at(cx, cy)[3], 255);
  EXPECT_EQ(outside.at(cx, cy)[3], 0);
  // A point near the image's corner lies outside the square.
  const int ex = cx - 45, ey = cy - 30;
  EXPECT_EQ(plain.at(ex, ey)[3], 255);
  EXPECT_EQ(inside.at(ex, ey)[3], 0);
  EXPECT_EQ(outside.at(ex, ey)[3], 255);
}

// Layers hold straight colour (every alpha is 0 or full, a masked pixel may
// keep its colour): their extra sample says unassociated alpha, so blenders
// take it as it is.
TEST_F(Stitch, LayersTagTheirAlphaAsUnassociated) {
  makeImages(2, 160, 120);
  const std::string mask = "r i0 m0 x40 y30 x120 y30 x120 y90 x40 y90\n";
  for (const char* depth : {"m i5 b1", "m i5 b2"}) {
    SCOPED_TRACE(depth);
    const std::string name = depth[6] == '1' ? "eight" : "sixteen";
    const RunResult r = run(programPath("corvweave"),
                            script("p f2 w500 h250 v180 n\"TIFF_m r:CROP c:LZW\"", depth, {{-20, 0, 0}, {20, 0, 0}}, 160,
                                   120, "", mask),
                            name);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (int k = 0; k < 2; ++k) {
      const fs::path layer = dir / (name + "000" + std::to_string(k) + ".tif");
      TIFF* tif = TIFFOpen(layer.c_str(), "r");
      ASSERT_NE(tif, nullptr) << layer;
      std::uint16_t count = 0, bits = 0, samples = 0;
      std::uint16_t* kinds = nullptr;
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds));
      TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
      ASSERT_EQ(count, 1);
      EXPECT_EQ(kinds[0], EXTRASAMPLE_UNASSALPHA);
      EXPECT_EQ(samples, 4);
      EXPECT_EQ(bits, depth[6] == '1' ? 8 : 16);
      // Straight colour: no alpha between transparent and opaque.
      std::uint32_t width = 0, height = 0;
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
      std::vector<unsigned char> row(TIFFScanlineSize(tif));
      const unsigned full = bits == 8 ? 255u : 65535u;
      long opaque = 0, clear = 0, between = 0;
      for (std::uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y), 1);
        for (std::uint32_t x = 0; x < width; ++x) {
          unsigned alpha = 0;
          if (bits == 8) {
            alpha = row[x * 4 + 3];
          } else {
            std::uint16_t a16 = 0;
            std::memcpy(&a16, row.data() + (x * 4 + 3) * 2, 2);
            alpha = a16;
          }
          (alpha == full ? opaque : alpha == 0 ? clear : between)++;
        }
      }
      TIFFClose(tif);
      EXPECT_EQ(between, 0);
      EXPECT_GT(opaque, 1000);
      if (k == 0) {
        EXPECT_GT(clear, 1000);  // the masked square
      }
    }
  }
}

// An image that misses the panorama is skipped; the warning about it (and
// its advice to turn cropping off) comes only where the p line asked for
// cropped output: a single picture is written whole anyway.
TEST_F(Stitch, ImageOutsideACroppedPanoramaIsSkippedWithAWarning) {
  makeImages(2, 160, 120);
  const std::vector<View> views = {{0, 0, 0}, {180, 0, 0}};
  struct Case {
    const char* format;
    const char* name;
    bool warns;
  };
  const Case cases[] = {{"TIFF_m r:CROP", "out", true},         {"TIFF", "flat.tif", false},
                        {"JPEG q90", "flat.jpg", false},        {"PSD", "flat.psd", false},
                        {"JPEG r:CROP q90", "asked.jpg", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string pLine = std::string("p f0 w400 h300 v90 n\"") + c.format + "\"";
    const RunResult result = run(programPath("corvweave"), script(pLine, "m i0", views, 160, 120), c.name);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("src1.tif is outside boundary of panorama...ignoring image\nTo avoid this message "
                              "disable cropped image processing") != std::string::npos,
              c.warns)
        << result.out;
    EXPECT_EQ(result.out.find("src0.tif is outside"), std::string::npos) << result.out;
  }
  EXPECT_TRUE(fs::exists(dir / "out0000.tif"));
  EXPECT_FALSE(fs::exists(dir / "out0001.tif"));
  EXPECT_TRUE(fs::exists(dir / "flat.jpg"));
}

// A picture that none of its images reaches is no result: the run says so,
// fails, and writes nothing (an output of the same name from before stays as
// it was), whether the images lie behind the view or are masked away whole.
TEST_F(Stitch, APictureThatNoImageReachesFailsAndWritesNothing) {
  makeImages(2, 160, 120);
  const std::vector<View> behind = {{180, 0, 0}, {150, 0, 0}}, ahead = {{-10, 0, 0}, {10, 0, 0}};
  const std::string masked = "r i0 m0 x-1 y-1 x200 y-1 x200 y200 x-1 y200\nr i1 m0 x-1 y-1 x200 y-1 x200 y200 x-1 y200\n";
  struct Case {
    const char* format;
    const char* name;
    const char* file;  // the output the run would write
    const std::vector<View>& views;
    std::string tail;
  };
  const Case cases[] = {{"TIFF_m", "layers", "layers0000.tif", behind, ""},
                        {"TIFF_m r:CROP", "cropped", "cropped0000.tif", behind, ""},
                        {"JPEG q90", "masked.jpg", "masked.jpg", ahead, masked}};
  std::vector<std::future<RunResult>> runs;
  for (const Case& c : cases) {
    writeFile(dir / c.file, "before");
    const std::string text = script(std::string("p f0 w800 h600 v120 n\"") + c.format + "\"", "m i0", c.views, 160,
                                    120, "", c.tail);
    runs.push_back(std::async(std::launch::async, [this, text, name = std::string(c.name)] {
      return run(programPath("corvweave"), text, name);
    }));
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(cases[k].format);
    const RunResult r = runs[k].get();
    EXPECT_EQ(r.exitCode, parentExitCode(-1)) << r.out;
    EXPECT_NE(r.out.find("No image shows in the panorama"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir / cases[k].file), "before");
    EXPECT_FALSE(fs::exists(dir / (std::string(cases[k].name) + "0001.tif")));
  }
}

// Which pixels of a W x H panorama the files light: alpha above 0 in layers,
// anything but black in a single RGB file; layers placed by their position tags.
std::vector<std::uint8_t> litPixels(const std::vector<fs::path>& files, int W, int H) {
  std::vector<std::uint8_t> lit(static_cast<std::size_t>(W) * H, 0);
  for (const fs::path& file : files) {
    Layer layer;
    EXPECT_TRUE(readLayer(file, layer)) << file;
    for (int y = 0; y < layer.height; ++y)
      for (int x = 0; x < layer.width; ++x) {
        const std::uint8_t* p = layer.at(x, y);
        const bool on = layer.channels == 4 ? p[3] > 0 : (p[0] | p[1] | p[2]) != 0;
        const int X = layer.x0 + x, Y = layer.y0 + y;
        if (on && X >= 0 && X < W && Y >= 0 && Y < H) lit[static_cast<std::size_t>(Y) * W + X] = 1;
      }
  }
  return lit;
}

long countLit(const std::vector<std::uint8_t>& lit) { return static_cast<long>(std::count(lit.begin(), lit.end(), 1)); }

// Close to the edge of what a projection can show, one source pixel spreads
// over many panorama pixels and the panorama's resolution at a photograph's
// centre says little about the rest of it. Whatever the halving, a cropped
// picture holds exactly what the uncropped layers hold (every photograph's
// visible part), and halving takes next to nothing away from them.
TEST_F(Stitch, CroppedPicturesHoldWhatTheLayersHoldNearAProjectionsEdge) {
  constexpr int W = 300, H = 200;
  makeImages(5, 320, 240);
  // Every 40 degrees round the horizon; those in the back only where the
  // projection shows more than a hemisphere.
  std::vector<View> front, round;
  for (int yaw = -160; yaw <= 160; yaw += 40) {
    round.push_back({static_cast<double>(yaw), 0, 0});
    if (yaw >= -80 && yaw <= 80) front.push_back(round.back());
  }
  struct Case {
    int projection;
    const char* fov;  // just inside the widest field of view the projection shows
    bool wholeCropped;  // also a cropped picture without halving
  };
  const std::vector<Case> cases = {
      {0, "179", true},     {0, "179.98", true},  {3, "359.9", false},  {4, "358.3", false}, {6, "179.9", false},
      {9, "179.9", false},  {10, "179.9", false}, {11, "179.9", false}, {13, "359.9", true}, {14, "146.1", false},
      {15, "179.9", false}, {16, "179.9", false}, {27, "179.9", false}, {29, "179.9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("p f" + std::to_string(c.projection) + " v" + c.fov);
    const std::vector<View>& views = std::stod(c.fov) > 180 ? round : front;
    const std::string pLine = "p f" + std::to_string(c.projection) + " w" + std::to_string(W) + " h" +
                              std::to_string(H) + " v" + c.fov + " n\"";
    // Lit pixels of the layers, of the cropped picture: m line "m i0" + halving.
    const auto lit = [&](const std::string& halving, bool cropped) {
      const std::string format = cropped ? "TIFF" : "TIFF_m";
      const RunResult r = run(programPath("corvweave"), script(pLine + format + "\"", "m i0" + halving, views, 320, 240),
                              cropped ? "cropped.tif" : "layer");
      EXPECT_EQ(r.exitCode, 0) << r.out;
      if (cropped) return litPixels({dir / "cropped.tif"}, W, H);
      std::vector<fs::path> layers;
      for (std::size_t i = 0; i < views.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "layer%04zu.tif", i);
        layers.push_back(dir / name);
      }
      return litPixels(layers, W, H);
    };
    const auto expectSame = [](const std::vector<std::uint8_t>& layers, const std::vector<std::uint8_t>& picture) {
      long differing = 0;
      for (std::size_t k = 0; k < layers.size(); ++k) differing += layers[k] != picture[k] ? 1 : 0;
      EXPECT_EQ(differing, 0) << "lit: layers " << countLit(layers) << ", cropped picture " << countLit(picture);
    };
    const std::vector<std::uint8_t> halved = lit("", false), whole = lit(" d0", false);
    expectSame(halved, lit("", true));
    if (c.wholeCropped) expectSame(whole, lit(" d0", true));
    // The photographs around the centre light a good part of each of these.
    EXPECT_GT(countLit(whole), W * H / 8);
    EXPECT_GE(countLit(halved), countLit(whole) * 0.98) << "halved " << countLit(halved) << ", whole " << countLit(whole);

    // Hugin's nona (which shows at most 179 degrees of a rectilinear panorama)
    // lights as much of the same script's layers.
    const fs::path nona = findOnPath("nona");
    if (c.projection != 0 || std::string(c.fov) != "179" || nona.empty()) continue;
    const RunResult theirs =
        run(nona, script(pLine + "TIFF_m\"", "m i0", views, 320, 240), "nona", {"-m", "TIFF_m"});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.out << theirs.err;
    std::vector<fs::path> layers;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("nona", 0) == 0 && entry.path().extension() == ".tif")
        layers.push_back(entry.path());
    const long reference = countLit(litPixels(layers, W, H));
    EXPECT_NEAR(static_cast<double>(countLit(halved)), static_cast<double>(reference), reference * 0.015)
        << "corvweave " << countLit(halved) << " (without halving " << countLit(whole) << "), nona " << reference;
  }
}

// Whether the centre of a pixel of a panorama in this projection (W x H, scale
// pixels per unit) has a direction: one the inverse gives, within half a
// turn and the poles, whose forward projection comes back to the centre
// (where the forward formula gives one: the stereographic one keeps away
// from the back pole).
bool hasDirection(const engine::ProjectionContext& context, int projection, double scale, int W, int H, int X,
                  int Y) {
  const double x = X - (W * 0.5 - 0.5), y = (H * 0.5 - 0.5) - Y;
  double yaw = 0, pitch = 0, x2 = 0, y2 = 0;
  if (engine::projectInverse(context, yaw, pitch, x, y, scale, projection) != 0 || std::fabs(pitch) > 90.0 ||
      std::fabs(yaw) > 180.0)
    return false;
  return engine::projectForward(context, yaw, pitch, x2, y2, scale, projection) != 0 ||
         std::hypot(x2 - x, y2 - y) < 0.5;
}

// Past a pole, outside an outline or a circle, a projection's point has no
// direction, and nothing is drawn there whatever its inverse formula gives.
// Photographs at the poles, at the seam and beside them, on a square panorama
// as wide as each projection shows (so that the equirectangular kin reach
// past the poles): the uncropped layers, the cropped ones and the flat picture
// light the same pixels, all of which have a direction.
TEST_F(Stitch, NothingIsDrawnWhereAProjectionsPointsHaveNoDirection) {
  constexpr int W = 200, H = 200;
  makeImages(1, 120, 90);
  const std::vector<View> views = {{0, 89, 0}, {180, -89, 0}, {178, 0, 0}, {-60, 70, 0}, {-85, -40, 0}};
  struct Case {
    int projection;
    const char* fov;  // the widest the projection shows, or nearly
    const char* values = "";  // its parameters, as the p line's p text
    double cylEx = 0.0;       // the same for the domain test
  };
  const Case cases[] = {{0, "160"},  {1, "360"},  {2, "360"},  {3, "360"},  {4, "358"},  {5, "360"},
                        {6, "179"},  {7, "360"},  {8, "360"},  {9, "179"},  {10, "179"}, {11, "179"},
                        {12, "360"}, {13, "359"}, {14, "146"}, {15, "179"}, {16, "179"}, {17, "179"},
                        {18, "360"}, {19, "360"}, {20, "360"}, {21, "360"}, {22, "360"}, {23, "360"},
                        {24, "360"}, {25, "360"}, {27, "179"}, {28, "360", "0.5", 0.5}, {29, "179"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("p f" + std::to_string(c.projection) + " v" + c.fov + " p\"" + c.values + "\"");
    const std::string pLine = "p f" + std::to_string(c.projection) + " w" + std::to_string(W) + " h" +
                              std::to_string(H) + " v" + c.fov + " p\"" + c.values + "\" n\"";
    // The three outputs at once, with the last case's files out of the way.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().extension() == ".tif" && entry.path().filename().string().rfind("src", 0) != 0)
        fs::remove(entry.path());
    const std::pair<const char*, std::string> outputs[] = {
        {"TIFF_m", "whole"}, {"TIFF_m r:CROP", "cropped"}, {"TIFF", "flat.tif"}};
    std::vector<std::future<RunResult>> runs;
    for (const auto& [format, name] : outputs) {
      const std::string text = script(pLine + format + "\"", "m i0", views, 120, 90);
      runs.push_back(std::async(std::launch::async, [this, text, name = name] {
        return run(programPath("corvweave"), text, name, {"-t", "1"});
      }));
    }
    std::vector<std::vector<std::uint8_t>> lit;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const RunResult r = runs[k].get();
      EXPECT_EQ(r.exitCode, 0) << r.out;
      std::vector<fs::path> files;
      for (std::size_t i = 0; i < views.size(); ++i) {
        char layer[32];
        std::snprintf(layer, sizeof layer, "%s%04zu.tif", outputs[k].second.c_str(), i);
        if (fs::exists(dir / layer)) files.push_back(dir / layer);
      }
      if (std::string(outputs[k].first) == "TIFF") files = {dir / outputs[k].second};
      lit.push_back(litPixels(files, W, H));
    }
    const std::vector<std::uint8_t>&layers = lit[0], &cropped = lit[1], &flat = lit[2];
    engine::ProjectionParams params;
    params.cylEx[0] = c.cylEx;
    engine::UserProjection identity;
    identity.xposFormula = "YAW";
    identity.yposFormula = "PITCH";
    identity.yawFormula = "XPOS";
    identity.pitchFormula = "YPOS";
    const engine::ProjectionContext context = engine::makeProjectionContext(params, identity);
    const double scale = engine::projectionScale(context, W, std::stod(c.fov), c.projection);
    long differing = 0, withoutDirection = 0;
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < W; ++X) {
        const std::size_t k = static_cast<std::size_t>(Y) * W + X;
        differing += cropped[k] != layers[k] || flat[k] != layers[k] ? 1 : 0;
        if (layers[k] && !hasDirection(context, c.projection, scale, W, H, X, Y)) ++withoutDirection;
      }
    }
    EXPECT_EQ(differing, 0) << "lit: layers " << countLit(layers) << ", cropped " << countLit(cropped) << ", flat "
                            << countLit(flat);
    EXPECT_EQ(withoutDirection, 0) << "of " << countLit(layers) << " lit";
    EXPECT_GT(countLit(layers), 300);
  }
}

// A photograph is drawn up to the outer edge of its first and last column and
// row, and one of a full turn wraps at its seam: seen across the seam it
// leaves no column out, while a photograph short of a full turn leaves its
// gap. The layers, the cropped layers and the flat picture light the same
// pixels; where nona is installed, its layer lights them too, alike.
TEST_F(Stitch, APhotographIsDrawnToItsOuterEdgeAndAFullTurnAcrossItsSeam) {
  struct Case {
    const char* what;
    std::string pLine;  // up to the format
    std::string iLine;  // up to the name
    int width, height;  // of the photograph
    int gapFirst = 0, gapLast = -1;  // the columns left out
  };
  const Case cases[] = {
      {"equirectangular full turn, rectilinear view across its seam", "p f0 w240 h180 v60",
       "i w360 h180 f4 v360 y180", 360, 180},
      {"cylindrical full turn, cylindrical panorama across its seam", "p f1 w360 h120 v360",
       "i w360 h180 f1 v360 y180", 360, 180},
      {"equirectangular 350 degrees, cylindrical panorama across its gap", "p f1 w360 h120 v360",
       "i w350 h175 f4 v350 y180", 350, 175, 175, 184},
      {"rectilinear photograph into the same rectilinear picture", "p f0 w160 h120 v60", "i w160 h120 f0 v60", 160,
       120},
  };
  const fs::path nona = findOnPath("nona");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path photograph = dir / ("photo" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".tif");
    if (!fs::exists(photograph)) {
      ASSERT_TRUE(writeSceneImage(photograph, c.width, c.height, 3));
    }
    const auto text = [&](const std::string& format) {
      return c.pLine + " n\"" + format + "\"\nm i0\n" + c.iLine + " n\"" + photograph.string() + "\"\n";
    };
    int W = 0, H = 0;
    ASSERT_EQ(std::sscanf(c.pLine.c_str(), "p f%*d w%d h%d", &W, &H), 2);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> lit;
    for (const auto& [format, name, file] :
         {std::tuple<const char*, const char*, const char*>{"TIFF_m", "layer", "layer0000.tif"},
          {"TIFF_m r:CROP", "cropped", "cropped0000.tif"},
          {"TIFF", "flat.tif", "flat.tif"}}) {
      const RunResult r = run(programPath("corvweave"), text(format), name);
      ASSERT_EQ(r.exitCode, 0) << r.out;
      lit.emplace_back(format, litPixels({dir / file}, W, H));
    }
    Layer nonaLayer;
    if (!nona.empty()) {
      const RunResult r = run(nona, text("TIFF_m"), "nona", {"-m", "TIFF_m"});
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      lit.emplace_back("nona", litPixels({dir / "nona0000.tif"}, W, H));
      ASSERT_TRUE(readLayer(dir / "nona0000.tif", nonaLayer));
    }
    for (const auto& [who, pixels] : lit) {
      long wrong = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          wrong += pixels[static_cast<std::size_t>(y) * W + x] == (x >= c.gapFirst && x <= c.gapLast) ? 1 : 0;
      EXPECT_EQ(wrong, 0) << who << ": " << countLit(pixels) << " of " << W * H << " lit";
    }
    if (!nona.empty()) {
      Layer ours;
      ASSERT_TRUE(readLayer(dir / "layer0000.tif", ours));
      const Agreement agreement = compareLayers(ours, nonaLayer, 0);
      EXPECT_GT(agreement.compared, 3L * (W * H - (c.gapLast - c.gapFirst + 1) * H) * 9 / 10);
      EXPECT_LT(agreement.mean, 0.5);
      EXPECT_LE(agreement.largest, 2);
    }
  }
}

// Panorama pixel (X, Y) of a layer placed by its position tags: its samples,
// or null outside the layer or where it is transparent.
const std::uint8_t* shownAt(const Layer& layer, int X, int Y) {
  const int x = X - layer.x0, y = Y - layer.y0;
  if (x < 0 || y < 0 || x >= layer.width || y >= layer.height) return nullptr;
  const std::uint8_t* p = layer.at(x, y);
  return layer.channels == 4 && p[3] == 0 ? nullptr : p;
}

// Small panoramas of a full turn (as previews and thumbnails make them), and
// of more than one, show what a large one shows. With the large one k times
// as wide and high (k odd), pixel (X, Y) of the small one looks where pixel
// (kX + (k - 1) / 2, kY + (k - 1) / 2) of the large one looks, so without
// halving each cropped layer of the small one lights exactly those pixels
// and gives them the same colours. Where nona is installed, its layers of a
// small full turn (even widths: it centres odd ones differently) light about
// as many pixels with about the same colours.
TEST_F(Stitch, ASmallFullTurnShowsWhatALargeOneShows) {
  makeImages(3, 160, 120);
  const fs::path turn = dir / "turn.tif";
  ASSERT_TRUE(writeSceneImage(turn, 360, 180, 4));
  const auto photo = [&](int k, const std::string& view) {
    return "i w160 h120 f0 v60 " + view + " n\"" + images[static_cast<std::size_t>(k)] + "\"";
  };
  struct Case {
    const char* what;
    const char* projection;  // the p line's f
    std::vector<std::string> iLines;
    int fov = 360;  // of the panorama
  };
  const Case cases[] = {
      // (-121, not -120: at width 2 a pixel would look exactly along an edge.)
      {"three photographs at yaw 0, 100 and -121", "f2",
       {photo(0, "y0 p0 r0"), photo(1, "y100 p0 r0"), photo(2, "y-121 p0 r0")}},
      {"a full-turn equirectangular photograph at yaw 180", "f2",
       {"i w360 h180 f4 v360 y180 p0 r0 n\"" + turn.string() + "\""}},
      {"one photograph at yaw 179", "f2", {photo(0, "y179 p0 r0")}},
      {"a cylinder, a photograph across its seam", "f1", {photo(1, "y-178 p6 r10"), photo(2, "y90 p-4 r0")}},
      {"three turns of a full-turn photograph at yaw 180", "f2",
       {"i w360 h180 f4 v360 y180 p0 r0 n\"" + turn.string() + "\""}, 1080},
  };
  const int widths[] = {1, 2, 3, 7, 8, 16, 31, 60, 64, 100, 127, 128, 129, 257};
  const fs::path nona = findOnPath("nona");

  struct Job {
    const Case* c;
    int width, height, k;
    std::string name;
    RunResult small, large, theirs;
  };
  std::vector<Job> jobs;
  for (const Case& c : cases)
    for (int width : widths) {
      const int height = std::max(1, width / 2);
      int k = 1;
      while (k * width < 600) k += 2;
      jobs.push_back({&c, width, height, k, "c" + std::to_string(&c - cases) + "w" + std::to_string(width), {}, {}, {}});
    }
  const auto text = [](const Job& job, int scale, const char* format) {
    std::string s = std::string("p ") + job.c->projection + " w" + std::to_string(job.width * scale) + " h" +
                    std::to_string(job.height * scale) + " v" + std::to_string(job.c->fov) + " n\"" + format +
                    "\"\nm i0 d0\n";
    for (const std::string& line : job.c->iLines) s += line + "\n";
    return s;
  };
  // Three runs at a time.
  std::vector<std::future<void>> workers;
  std::size_t next = 0;
  std::mutex claim;
  for (int t = 0; t < 3; ++t)
    workers.push_back(std::async(std::launch::async, [&] {
      for (;;) {
        Job* job;
        {
          std::lock_guard<std::mutex> lock(claim);
          if (next == jobs.size()) return;
          job = &jobs[next++];
        }
        job->small = run(programPath("corvweave"), text(*job, 1, "TIFF_m r:CROP"), job->name + "s");
        job->large = run(programPath("corvweave"), text(*job, job->k, "TIFF_m"), job->name + "l");
        if (!nona.empty() && job->width % 2 == 0 && job->c->fov == 360)
          job->theirs = run(nona, text(*job, 1, "TIFF_m"), job->name + "n", {"-m", "TIFF_m"});
      }
    }));
  for (auto& worker : workers) worker.get();

  for (const Job& job : jobs) {
    SCOPED_TRACE(std::string(job.c->what) + ", " + std::to_string(job.width) + " x " + std::to_string(job.height));
    ASSERT_EQ(job.large.exitCode, 0) << job.large.out;
    const int W = job.width, H = job.height, k = job.k;
    long shownAnywhere = 0;
    std::vector<Layer> small(job.c->iLines.size()), large(job.c->iLines.size());
    std::vector<bool> written(small.size());
    for (std::size_t i = 0; i < small.size(); ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%04zu.tif", i);
      ASSERT_TRUE(readLayer(dir / (job.name + "l" + number), large[i]));
      written[i] = fs::exists(dir / (job.name + "s" + number));
      if (written[i]) {
        ASSERT_TRUE(readLayer(dir / (job.name + "s" + number), small[i]));
      }
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) shownAnywhere += shownAt(large[i], k * X + (k - 1) / 2, k * Y + (k - 1) / 2) ? 1 : 0;
    }
    if (shownAnywhere == 0) {
      // No pixel of the small panorama looks at a photograph.
      EXPECT_EQ(job.small.exitCode, parentExitCode(-1)) << job.small.out;
      EXPECT_NE(job.small.out.find("No image shows in the panorama"), std::string::npos) << job.small.out;
      continue;
    }
    if (job.small.exitCode != 0) {
      ADD_FAILURE() << "exit code " << job.small.exitCode << "\n" << job.small.out;
      continue;
    }
    for (std::size_t i = 0; i < small.size(); ++i) {
      // A position within the rows' interpolation error of the edge of a
      // photograph may fall either side: such a pixel lies on the layer's
      // edge in the large panorama (its neighbours there differ).
      long lit = 0, wrong = 0, onEdge = 0, compared = 0, largest = 0;
      double sum = 0;
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          const int x = k * X + (k - 1) / 2, y = k * Y + (k - 1) / 2;
          const std::uint8_t* a = written[i] ? shownAt(small[i], X, Y) : nullptr;
          const std::uint8_t* b = shownAt(large[i], x, y);
          lit += a ? 1 : 0;
          if (!a != !b) {
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) edge |= !shownAt(large[i], x + dx, y + dy) != !b;
            ++(edge ? onEdge : wrong);
          }
          if (!a || !b) continue;
          for (int ch = 0; ch < 3; ++ch) {
            const int d = std::abs(a[ch] - b[ch]);
            sum += d;
            largest = std::max<long>(largest, d);
            ++compared;
          }
        }
      EXPECT_EQ(wrong, 0) << "layer " << i << ": " << lit << " lit";
      EXPECT_LE(onEdge, 2 + lit / 100) << "layer " << i << ": " << lit << " lit";
      if (compared > 0) {
        EXPECT_LT(sum / compared, 0.5) << "layer " << i;
        EXPECT_LE(largest, 3) << "layer " << i;
      }
      if (job.theirs.exitCode != 0 || nona.empty() || W % 2 != 0 || job.c->fov != 360) continue;
      // nona leaves out a rim of about a source pixel that we draw (to the
      // outer edge of a photograph's last pixels); a layer that shows nothing
      // it does not write.
      char number[32];
      std::snprintf(number, sizeof number, "%04zu.tif", i);
      Layer theirs;
      const bool theyWrote = fs::exists(dir / (job.name + "n" + number));
      if (theyWrote) {
        ASSERT_TRUE(readLayer(dir / (job.name + "n" + number), theirs));
      }
      long theirLit = 0;
      for (int Y = 0; Y < H && theyWrote; ++Y)
        for (int X = 0; X < W; ++X) theirLit += shownAt(theirs, X, Y) ? 1 : 0;
      EXPECT_LE(std::abs(lit - theirLit), 2 + std::max(lit, theirLit) / 25)
          << "layer " << i << ": " << lit << " lit, nona " << theirLit;
      if (written[i] && theyWrote) {
        const Agreement agreement = compareLayers(small[i], theirs, 0);
        EXPECT_GE(agreement.compared, 3 * (std::min(lit, theirLit) - 2 - std::max(lit, theirLit) / 25))
            << "layer " << i;
        EXPECT_LT(agreement.mean, 1.0) << "layer " << i;
        EXPECT_LE(agreement.largest, 4) << "layer " << i;
      }
    }
  }
}

// Same script through PTmender and corvweave: every layer lands at the same
// place (up to the one-pixel margin our boxes keep) and the pixels agree
// within the differences of the two interpolator implementations.
// NUMBER_OF_PROCESSORS is read one way by the whole engine: 0 is one
// processor for the remapper as for the rest. And when every remapping
// thread meets the same fault (no temporary folder for a layered output) the
// run reports it once, as the last thing it prints.
TEST_F(Stitch, OneProcessorCountAndOneFatalReportForAllThreads) {
  makeImages(6, 120, 90);
  const std::vector<View> views = {{-100, 0, 0}, {-60, 0, 0}, {-20, 0, 0}, {20, 0, 0}, {60, 0, 0}, {100, 0, 0}};
  const auto runWith = [&](const std::string& format, const std::map<std::string, std::string>& env) {
    writeFile(dir / "s.txt", script("p f2 w600 h150 v300 n\"" + format + "\"", "m i0", views, 120, 90));
    RunOptions options;
    options.workDir = dir.path();
    options.env = env;
    options.unsetEnv = {"TMP", "TEMP"};
    return runProgram(programPath("corvweave"), {"-o", (dir / "pano").string(), (dir / "s.txt").string()}, options);
  };
  for (const char* processors : {"0", "1"}) {
    const RunResult r = runWith("TIFF_m", {{"NUMBER_OF_PROCESSORS", processors}, {"TMPDIR", dir.path().string()}});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Simultaneous processing threads: 1 "), std::string::npos) << processors << "\n" << r.out;
  }
  const RunResult six = runWith("TIFF_m", {{"NUMBER_OF_PROCESSORS", "6"}, {"TMPDIR", dir.path().string()}});
  EXPECT_NE(six.out.find("Simultaneous processing threads: 6 "), std::string::npos) << six.out;

  const RunResult r =
      runWith("PSD_mask", {{"NUMBER_OF_PROCESSORS", "6"}, {"TMPDIR", (dir / "no such folder").string()}});
  EXPECT_EQ(r.exitCode, parentExitCode(-103)) << r.out;
  const std::size_t fatal = r.out.find("FATAL ERROR @ ");
  ASSERT_NE(fatal, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FATAL ERROR @ ", fatal + 1), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Exiting with code: ", fatal), r.out.rfind("Exiting with code: ")) << r.out;
  const std::string tail = r.out.substr(fatal);
  EXPECT_NE(tail.find("Cannot create a temporary file in "), std::string::npos) << r.out;
  EXPECT_EQ(tail.find("Remapping"), std::string::npos) << "the report is the run's last output:\n" << r.out;
  EXPECT_TRUE(tail.size() >= 24 && tail.substr(tail.size() - 24) == "Exiting with code: -103\n") << r.out;
}

TEST_F(Stitch, LayersAgreeWithPTmender) {
  const fs::path ptmender = findOnPath("PTmender");
  if (ptmender.empty()) GTEST_SKIP() << "PTmender is not installed";
  makeImages(3, 320, 240);
  const std::vector<View> views = {{-50, 10, 5}, {0, -5, 0}, {45, 25, -12}, {95, -30, 3}};
  for (const char* interpolator : {"i0", "i1"}) {
    const std::string text = script("p f2 w1400 h700 v360 n\"TIFF_m r:CROP\"", std::string("m g1 ") + interpolator,
                                    views, 320, 240);
    const RunResult theirs = run(ptmender, text, "theirs");
    ASSERT_EQ(theirs.exitCode, 0) << theirs.out << theirs.err;
    const RunResult ours = run(programPath("corvweave"), text, "ours");
    ASSERT_EQ(ours.exitCode, 0) << ours.out;
    for (int i = 0; i < static_cast<int>(views.size()); ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.tif", i);
      Layer a, b;
      ASSERT_TRUE(readLayer(dir / (std::string("ours") + name), a)) << name;
      ASSERT_TRUE(readLayer(dir / (std::string("theirs") + name), b)) << name;
      EXPECT_LE(std::abs(a.x0 - b.x0), 2) << name;
      EXPECT_LE(std::abs(a.y0 - b.y0), 2) << name;
      EXPECT_LE(std::abs((a.x0 + a.width) - (b.x0 + b.width)), 2) << name;
      EXPECT_LE(std::abs((a.y0 + a.height) - (b.y0 + b.height)), 2) << name;
      const Agreement agreement = compareLayers(a, b, 2);
      EXPECT_GT(agreement.compared, 3L * 200 * 150) << name;
      EXPECT_LT(agreement.mean, 1.0) << name;
      EXPECT_LE(agreement.p99, 3) << name;
      std::printf("%s layer %d: offsets ours %d,%d theirs %d,%d; %ld samples, mean %.3f, p99 %d, max %d\n",
                  interpolator, i, a.x0, a.y0, b.x0, b.y0, agreement.compared, agreement.mean, agreement.p99,
                  agreement.largest);
    }
  }
}

}  // namespace
}  // namespace corv::test
