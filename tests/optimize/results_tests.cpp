// The results block and the rewrite of the script around it.
#include <gtest/gtest.h>

#include <string>

#include "engine/records.h"
#include "engine/results.h"

namespace corv::engine {
namespace {

// Builds the two-image project that the block tests render with resultsBlock, each test changing
// its own copy before rendering. The expected texts depend on these exact values, so a change here
// must be carried into them. The rewriting tests at the end use plain strings instead and check
// how rewrittenScript joins a script and a block.
Project smallProject() {
  Project project;
  setDefaultProject(project);
  project.images.resize(2);
  project.optimizeVars.resize(2);
  project.photoVars.resize(2);
  ImageParams& first = project.images[0];
  first.width = 100;
  first.height = 80;
  first.projection.code = 3;  // no lens type read: the one of the projection
  first.yaw = 1.5;
  first.pitch = -2.25;
  first.fov = 50.504;
  first.b = -0.01;
  // One digit more than the eight decimals printed for A to H, so the text must round to
  // 0.12345679.
  first.camera[0] = 0.123456789;
  // Distinct values from 1 to 13 make a swapped letter show up; the o line prints them in another
  // order, with P, Q, T, U and V before I.
  first.X = 1, first.Y = 2, first.Z = 3, first.I = 4, first.J = 5, first.K = 6, first.L = 7, first.M = 8;
  first.T = 9, first.U = 10, first.V = 11, first.P = 12, first.Q = 13;
  ImageParams& second = project.images[1];
  second.width = 100;
  second.height = 80;
  second.projection.code = 3;
  second.lensType = 3;  // full-frame fisheye, read from the script
  second.yaw = 40.0;
  second.fov = 50.504;
  // Together with p below this gives the two variables the block counts.
  project.optimizeVars[1].flags[OptimizeVars::y] = 1;
  project.optimizeVars[1].flags[OptimizeVars::p] = 1;
  project.optimizeVars[1].flags[OptimizeVars::v] = 2;  // linked: not counted
  project.controlPoints.resize(2);
  project.controlPoints[0] = {10, 20, 30, 40, 0, 0, 1, 0.3, 0.1, 0.2};
  // The negative distance separates the summary from the list: the summary takes magnitudes, so
  // MaxDist is 1.00 and AvgDist is (0.3 + 1.0) / 2 = 0.65, while the list keeps the sign as
  // -1.0000.
  project.controlPoints[1] = {10, 20, 30, 40, 1, 1, 0, -1.0, -1.0, 0.0};
  // The expected text still says Strategy=0, so the config line does not print this field.
  project.options.strategyInEffect = 2;
  project.options.iterations = 57;
  project.options.fovBefore = 50.0;
  project.options.fovAfter = 50.504;
  return project;
}

TEST(ResultsBlock, GeometricBlockTextsAndPrecisions) {
  const std::string expected =
      "*\n\n### Optimized output produced by corvweave ###\n\n"
      "# Number of position/lens variables optimized: 2\n"
      "# Control points: Count=2, MinDist=0.30, AvgDist=0.65, MaxDist=1.00\n"
      "# Average lens FOV: Initial=50.00, Final=50.50\n"
      "# Optimizer config: Strategy=0, Metric=1\n"
      "# Number of functions evaluated: 4\n"
      "# Number of iterations: 57\n"
      "\n\n=== Optimized Image Data ===\n\n"
      "# Image No 0:\n"
      "o w100 h80 f2 y1.500000 p-2.250000 r0.000000 A0.12345679 B0.00000000 C0.00000000 D0.00000000 E0.00000000 "
      "F0.00000000 G0.00000000 H0.00000000 v50.50 a0.000000 b-0.010000 c0.000000 d0.000000 e0.000000 g0.000000 "
      "t0.000000 X1.000000 Y2.000000 Z3.000000 P12.000000 Q13.000000 T9.000000 U10.000000 V11.000000 I4.000000 "
      "J5.000000 K6.000000 L7.000000 M8.000000\n\n"
      "# Image No 1:\n"
      "o w100 h80 f3 y40.000000 p0.000000 r0.000000 A0.00000000 B0.00000000 C0.00000000 D0.00000000 E0.00000000 "
      "F0.00000000 G0.00000000 H0.00000000 v50.50 a0.000000 b0.000000 c0.000000 d0.000000 e0.000000 g0.000000 "
      "t0.000000 X0.000000 Y0.000000 Z0.000000 P0.000000 Q0.000000 T0.000000 U0.000000 V0.000000 I0.000000 "
      "J0.000000 K0.000000 L0.000000 M0.000000\n\n"
      "\n\n=== Control Point Distances ===\n\n"
      "# CP No 0 (Image 0 & 1, type=0):  0.3000 (0.1000, 0.2000)\n"
      "# CP No 1 (Image 1 & 0, type=1):  -1.0000 (-1.0000, 0.0000)\n"
      "\n\n";
  // The whole text is compared, so spacing, blank lines and decimals all count: 50.504 must come
  // out as 50.50, and yaw with six decimals.
  EXPECT_EQ(resultsBlock(smallProject()), expected);
}

TEST(ResultsBlock, WithoutGeometricVariablesNoGeometricSections) {
  Project project = smallProject();
  // Image 1 held the only flags set, so resetting it leaves no position or lens variable.
  project.optimizeVars[1] = OptimizeVars{};
  project.options.strategyInEffect = 1;
  const std::string block = resultsBlock(project);
  EXPECT_EQ(block.find("# Control points"), std::string::npos);
  EXPECT_EQ(block.find("=== Control Point Distances ==="), std::string::npos);
  // The counts remain without geometric variables: the iterations are still 57, and the
  // evaluations read 2 where the full block has 4.
  EXPECT_NE(block.find("# Number of functions evaluated: 2\n# Number of iterations: 57\n"), std::string::npos);
}

TEST(ResultsBlock, LensTypeOfTheProjectionWhenNoneWasRead) {
  const int table[][2] = {{0, 0}, {1, 1}, {2, 4}, {3, 2}, {4, 10}, {5, 11}, {6, 12}, {7, 14}, {9, 29}, {25, 45}};
  for (const auto& row : table) {
    Project project = smallProject();
    // Only image 0 is kept, because image 1 has a lens type of its own that would override the
    // projection.
    project.images.resize(1);
    project.images[0].projection.code = row[0];
    const std::string block = resultsBlock(project);
    // The trailing " y" closes the number, so an expected f1 cannot match f10.
    EXPECT_NE(block.find("o w100 h80 f" + std::to_string(row[1]) + " y"), std::string::npos) << row[0];
  }
}

TEST(ResultsRewrite, KeepsTheScriptUpToTheFirstStarLine) {
  struct Case {
    const char* label;
    std::string script;
    std::string kept;
  };
  // Without a star line a CR LF is added even after an ended last line, hence the blank line in
  // the third case and the lone CR LF for an empty script. With a star line nothing is added, and
  // a byte order mark before it is dropped.
  const Case cases[] = {
      {"old block dropped", "p w10\n*\nold block\n*\n", "p w10\r\n"},
      {"no star, last line unended", "p w10\nc n0", "p w10\r\nc n0\r\n"},
      {"no star, last line ended", "p w10\n", "p w10\r\n\r\n"},
      {"every line end becomes CR LF", "a\rb\r\nc\n*x", "a\r\nb\r\nc\r\n"},
      {"star on the first line after a byte order mark", "\xEF\xBB\xBF*\nrest\n", ""},
      {"star inside a line is no end", "c n0 * x\n", "c n0 * x\r\n\r\n"},
      {"empty script", "", "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewrittenScript(c.script, "*\nblock\n"), c.kept + "*\r\nblock\r\n") << c.label;
    // Rewriting the result again gives the same text: one block, however often.
    const std::string once = rewrittenScript(c.script, "*\nblock\n");
    // Holds because the block itself starts with a star line: the second pass cuts there, finds CR
    // LF already in place and adds no further blank line.
    EXPECT_EQ(rewrittenScript(once, "*\nblock\n"), once) << c.label;
  }
}

}  // namespace
}  // namespace corv::engine
