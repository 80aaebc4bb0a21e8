// Real scripts of each engine dialect, as the desktop program writes them for
// corvweave and for the Panorama Tools stitchers and optimizer, read into the
// records the engine works from. The scripts live in the fuzz corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/script/script_test_support.h"

namespace {
using namespace corv::test;
using namespace corv::engine;

// Loads stored scripts from the corpus and checks the project records that the reader makes of
// them. Each test names its file to parseCorpusScript, which passes the text to parseScript and
// hands back the return code, the printed output and the project together. The code is checked
// first: 0 is a script that was read and requests nothing, a positive code carries request bits,
// and a failed line would give a negative one. An ASSERT on a count ends the test before a list
// that came out too short is indexed.
Parsed parseCorpusScript(const char* name) {
  // The corpus test walks this same folder, expects at least five files in it and requires each to
  // be read, so a script that is meant to fail cannot be stored here.
  return parseScript(readFile(std::filesystem::path(CORV_CORPUS_DIR) / "script" / name));
}

TEST(ScriptDialects, OwnEngineOptimizerScript) {
  const Parsed parsed = parseCorpusScript("own_optimizer.txt");
  ASSERT_EQ(parsed.result, kRequestGeometric) << parsed.out;
  const Project& p = parsed.project;
  ASSERT_EQ(p.imageCount(), 3);
  EXPECT_EQ(p.output.projection.code, 0);
  EXPECT_DOUBLE_EQ(p.output.fov, 100);
  EXPECT_EQ(p.output.compression, kCompressionLzw);
  // The yaws step by 35 degrees, so images 0, 1 and 2 must hold 0, 35 and 70, while the linked
  // fields repeat the value of image 0.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.images[i].width, 3008);
    EXPECT_DOUBLE_EQ(p.images[i].fov, 50);       // linked to image 0
    EXPECT_DOUBLE_EQ(p.images[i].b, 0.000001);   // linked to image 0
    EXPECT_DOUBLE_EQ(p.images[i].yaw, 35.0 * i);
  }
  EXPECT_EQ(p.images[2].fileName, "IMG_0003.JPG");
  ASSERT_EQ(p.controlPointCount(), 3);
  EXPECT_EQ(p.controlPoints[1].n, 1);
  EXPECT_EQ(p.controlPoints[1].N, 2);
  EXPECT_DOUBLE_EQ(p.controlPoints[1].x, 2750);
  EXPECT_DOUBLE_EQ(p.controlPoints[1].Y, 410);
  EXPECT_EQ(p.controlPoints[2].type, 1);
  // v  p1 r1 y1 p2 r2 y2 b0 v0
  EXPECT_EQ(p.optimizeVars[0].flags[OptimizeVars::y], 0);
  // A flag is 0 for a value left alone, 1 for one to optimize, and the target's index plus 2 for a
  // link.
  EXPECT_EQ(p.optimizeVars[0].flags[OptimizeVars::b], 1);
  EXPECT_EQ(p.optimizeVars[0].flags[OptimizeVars::v], 1);
  EXPECT_EQ(p.optimizeVars[1].flags[OptimizeVars::p], 1);
  EXPECT_EQ(p.optimizeVars[2].flags[OptimizeVars::y], 1);
  // Image 1 takes v from image 0, so the flag is 0 + 2 = 2; t of image 2 below is linked in the
  // same way.
  EXPECT_EQ(p.optimizeVars[1].flags[OptimizeVars::v], 2);
  EXPECT_EQ(p.optimizeVars[2].flags[OptimizeVars::t], 2);
  EXPECT_EQ(p.options.metric, 1);
  EXPECT_DOUBLE_EQ(p.options.toleranceX, 0.05);
  EXPECT_DOUBLE_EQ(p.options.toleranceY, 1e-6);
  EXPECT_DOUBLE_EQ(p.options.scaleD, 100);
  EXPECT_DOUBLE_EQ(p.options.scaleF, 10);
}

TEST(ScriptDialects, OwnEngineStitcherScript) {
  const Parsed parsed = parseCorpusScript("own_stitcher.txt");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const Project& p = parsed.project;
  ASSERT_EQ(p.imageCount(), 2);
  EXPECT_EQ(p.output.width, 4000);
  EXPECT_EQ(p.output.height, 2000);
  EXPECT_EQ(p.output.projection.code, 2);
  EXPECT_DOUBLE_EQ(p.output.fov, 360);
  EXPECT_EQ(p.output.format, kFormatTiffMulti);
  EXPECT_EQ(p.output.cropped, 1);
  EXPECT_EQ(p.output.compression, kCompressionLzw);
  EXPECT_EQ(p.output.interpolator, 1);
  EXPECT_EQ(p.output.bytesPerSample, 1);
  EXPECT_EQ(p.output.halving, 1);
  EXPECT_EQ(p.images[0].fileName, "IMG_0001.JPG");
  EXPECT_DOUBLE_EQ(p.images[1].yaw, 45.5);
  EXPECT_DOUBLE_EQ(p.images[1].pitch, -1.25);
  EXPECT_DOUBLE_EQ(p.images[1].b, -0.0123);
  ASSERT_EQ(p.images[0].masks.size(), 1u);
  // Corners are stored flat as alternating x and y, so these six numbers are the triangle (10,10),
  // (100,10), (100,100).
  EXPECT_EQ(p.images[0].masks[0].points, (std::vector<double>{10, 10, 100, 10, 100, 100}));
  EXPECT_TRUE(p.images[1].masks.empty());
  // The searched text stops after the blank behind the name, so it matches with or without the (*)
  // that the float path adds there.
  EXPECT_TRUE(contains(parsed.out, "Output projection: Equirectangular\nInterpolator: Spline16 "));
}

TEST(ScriptDialects, OwnEnginePhotometricScript) {
  const Parsed parsed = parseCorpusScript("own_photometric.txt");
  // This is equality and not a bit test: a geometric or stitch request besides the photometric one
  // would fail here.
  ASSERT_EQ(parsed.result, kRequestPhotometric) << parsed.out;
  const Project& p = parsed.project;
  ASSERT_EQ(p.photoPointCount(), 2);
  EXPECT_EQ(p.photoPoints[0].first.r, 200);
  EXPECT_EQ(p.photoPoints[0].second.b, 160);
  EXPECT_DOUBLE_EQ(p.photoPoints[1].second.y, 1490);
  EXPECT_DOUBLE_EQ(p.images[1].X, 0.25);
  EXPECT_EQ(p.photoVars[1].flags[PhotoVars::P], 2);
  EXPECT_EQ(p.photoVars[1].flags[PhotoVars::X], 1);
  EXPECT_EQ(p.photoVars[0].flags[PhotoVars::T], 1);
  EXPECT_EQ(p.options.downsample, 2);
  EXPECT_EQ(p.options.upperValid, 250);
  EXPECT_EQ(p.options.lowerValid, 5);
  EXPECT_EQ(p.options.anchorImage, 1);
  EXPECT_TRUE(contains(parsed.out, "Photometric optimization requested (2 existing data points)\n"));
}

TEST(ScriptDialects, PanoramaToolsStitcherScript) {
  const Parsed parsed = parseCorpusScript("pt_stitcher.txt");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const Project& p = parsed.project;
  // An unsupported correction is only reported; the result asserted above is still 0.
  EXPECT_TRUE(contains(parsed.out, "Color/Brightness correction not supported\n"));
  EXPECT_EQ(p.output.projection.code, 1);
  EXPECT_DOUBLE_EQ(p.output.fov, 180);
  EXPECT_EQ(p.output.format, kFormatTiffMulti);
  EXPECT_EQ(p.output.cropped, 1);
  EXPECT_EQ(p.output.compression, kCompressionNone);
  ASSERT_EQ(p.imageCount(), 2);  // C and t lines are skipped
  EXPECT_EQ(p.controlPointCount(), 0);
  EXPECT_EQ(p.images[0].fileName, "a.tif");
  EXPECT_EQ(p.images[1].fileName, "b.tif");
  EXPECT_DOUBLE_EQ(p.images[1].yaw, 50);
  EXPECT_DOUBLE_EQ(p.images[1].fov, 60);
  EXPECT_EQ(p.images[1].cropTop, 10);
  // 0 is an edge given in the script. An absent value would leave 999999999 and bring the warning
  // that the last check rules out.
  EXPECT_EQ(p.images[1].cropBottom, 0);
  EXPECT_FALSE(contains(parsed.out, "Warning: Incorrect/incomplete"));
}

TEST(ScriptDialects, PanoramaToolsOptimizerScriptWithResultsBlock) {
  const Parsed parsed = parseCorpusScript("pt_optimizer.txt");
  ASSERT_EQ(parsed.result, kRequestGeometric) << parsed.out;
  const Project& p = parsed.project;
  ASSERT_EQ(p.imageCount(), 2);  // the o lines after "*" are not read
  EXPECT_EQ(p.output.format, kFormatJpeg);
  EXPECT_EQ(p.output.quality, 90);
  EXPECT_DOUBLE_EQ(p.images[1].fov, 60);
  EXPECT_DOUBLE_EQ(p.images[1].yaw, 60);
  EXPECT_EQ(p.optimizeVars[0].flags[OptimizeVars::v], 1);
  // The v of image 1 is a link to image 0 (0 + 2), so only image 0 carries the request to optimize
  // v.
  EXPECT_EQ(p.optimizeVars[1].flags[OptimizeVars::v], 2);
  EXPECT_EQ(p.optimizeVars[1].flags[OptimizeVars::r], 1);
  EXPECT_EQ(p.controlPointCount(), 2);
}

TEST(ScriptDialects, HybridPsdScriptWithCarriageReturns) {
  const Parsed parsed = parseCorpusScript("hybrid_cr.txt");
  ASSERT_EQ(parsed.result, 0) << parsed.out;
  const Project& p = parsed.project;
  EXPECT_EQ(p.output.projection.code, kProjHybrid);
  // The third quadrant uses projection 14, whose parameters land in the squeezedRectilinear slots
  // checked next.
  EXPECT_EQ(p.output.projection.hybrid[2], 14);
  EXPECT_DOUBLE_EQ(p.output.projection.squeezedRectilinear[1], 1.5);
  EXPECT_EQ(p.output.format, kFormatPsdMask);
  EXPECT_EQ(p.output.compression, kCompressionDeflatePredictor);
  EXPECT_EQ(p.output.quality, 3);
  EXPECT_EQ(p.output.interpolator, 2);
  EXPECT_EQ(p.output.bytesPerSample, 2);
  EXPECT_EQ(p.output.halving, 0);
  ASSERT_EQ(p.imageCount(), 1);
  EXPECT_EQ(p.images[0].projection.code, 3);  // lens type 2: fisheye
  ASSERT_EQ(p.images[0].masks.size(), 1u);
  // pointCount counts corners, not numbers: 4 corners are 8 entries in the flat list.
  EXPECT_EQ(p.images[0].masks[0].pointCount(), 4);
}

}  // namespace
