// The geometric optimizer on problems with a known answer, and against
// Panorama Tools' PToptimizer (run as a black box) on the same control points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/optimize.h"
#include "engine/records.h"
#include "engine/results.h"
#include "engine/script.h"
#include "engine/transform.h"
#include "tests/optimize/synthetic_problem.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

namespace corv::engine {
namespace {

namespace fs = std::filesystem;
using synthetic::Problem;
using synthetic::ScriptOptions;
using synthetic::Solved;
using synthetic::View;

// A full turn of rectilinear views around the horizon (crossing the +-180
// seam), one looking up and one down, with a lens of some barrel distortion.
Problem ringProblem(int points, double noise) {
  Problem problem;
  problem.width = 1200;
  problem.height = 800;
  problem.lens = {70.0, 0.0, -0.01, 0.0};
  const double yaws[8] = {0, 45, 90, 135, 180, -135, -90, -45};
  for (int i = 0; i < 8; ++i) problem.views.push_back({yaws[i], (i % 2 ? 3.0 : -2.0), (i % 3) - 1.0});
  problem.views.push_back({20.0, 45.0, 4.0});
  problem.views.push_back({-160.0, -44.0, -3.0});
  synthetic::placePoints(problem, points, noise, 20240611);
  return problem;
}

// Starting values: every position off by up to 1.5 degrees, the FOV by 4.
ScriptOptions perturbedStart(const Problem& problem, double startFov) {
  ScriptOptions options;
  synthetic::Random random(7);
  for (std::size_t i = 0; i < problem.views.size(); ++i) {
    View v = problem.views[i];
    if (i > 0) {
      v.yaw += (random.uniform() - 0.5) * 3.0;
      v.pitch += (random.uniform() - 0.5) * 3.0;
      v.roll += (random.uniform() - 0.5) * 3.0;
    }
    options.start.push_back(v);
  }
  options.startLens = problem.lens;
  options.startLens.fov = startFov;
  // 1 degree of image 0 is about 15 pixels of a 5400 pixel wide panorama,
  // so panorama pixels are about as large as image pixels.
  options.panoramaWidth = 5400;
  return options;
}

Solved solutionOf(const Project& project) {
  Solved solved;
  for (const ImageParams& image : project.images) solved.views.push_back({image.yaw, image.pitch, image.roll});
  solved.lens = {project.images[0].fov, project.images[0].a, project.images[0].b, project.images[0].c};
  return solved;
}

double angleError(double a, double b) {
  double d = a - b;
  while (d > 180) d -= 360;
  while (d < -180) d += 360;
  return std::fabs(d);
}

double largestAngleError(const std::vector<View>& a, const std::vector<View>& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    worst = std::max({worst, angleError(a[i].yaw, b[i].yaw), angleError(a[i].pitch, b[i].pitch),
                      angleError(a[i].roll, b[i].roll)});
  }
  return worst;
}

Project optimizeScript(const test::TempDir& dir, const std::string& script, int threads = 2) {
  const fs::path path = dir / "script.txt";
  test::writeFile(path, script);
  Project project;
  setDefaultProject(project);
  project.scriptPath = path.string();
  const int requests = readScript(project);
  EXPECT_EQ(requests & kRequestGeometric, kRequestGeometric);
  project.threadCount = threads;
  optimizeGeometry(project);
  return project;
}

TEST(GeometricOptimizer, RecoversKnownGeometryFromPerturbedStart) {
  const Problem problem = ringProblem(400, 0.0);
  ASSERT_EQ(problem.points.size(), 400u);
  test::TempDir dir;
  ScriptOptions options = perturbedStart(problem, 66.0);
  const Project project = optimizeScript(dir, synthetic::scriptText(problem, options, true));
  const Solved solved = solutionOf(project);
  EXPECT_LT(largestAngleError(solved.views, problem.views), 0.01);
  EXPECT_NEAR(solved.lens.fov, problem.lens.fov, 0.01);
  EXPECT_LT(synthetic::averageDistance(problem, solved, options.panoramaWidth), 0.01);
  // The links carried the solved FOV to every image.
  for (const ImageParams& image : project.images) EXPECT_EQ(image.fov, project.images[0].fov);
  EXPECT_DOUBLE_EQ(project.options.fovBefore, 66.0);
  EXPECT_NEAR(project.options.fovAfter, 70.0, 0.01);
}

TEST(GeometricOptimizer, NoisyPointsLeaveTheDistanceTheNoiseImplies) {
  const Problem problem = ringProblem(600, 0.5);
  test::TempDir dir;
  // Start at the true FOV so the FOV factor of the distances stays 1.
  ScriptOptions options = perturbedStart(problem, problem.lens.fov);
  const Project project = optimizeScript(dir, synthetic::scriptText(problem, options, true));
  const Solved solved = solutionOf(project);
  Solved truth{problem.views, problem.lens};
  const double implied = synthetic::averageDistance(problem, truth, options.panoramaWidth);
  const double fitted = synthetic::averageDistance(problem, solved, options.panoramaWidth);
  // 0.5 px on each coordinate of both sides: about 0.89 px between the sides.
  EXPECT_GT(implied, 0.6);
  EXPECT_LT(implied, 1.0);
  EXPECT_LE(fitted, implied * 1.001);
  EXPECT_GT(fitted, implied * 0.9);
  EXPECT_LT(largestAngleError(solved.views, problem.views), 0.05);
  // What the optimizer reports is the same measure, scaled by the FOV factor.
  double reported = 0.0;
  for (const ControlPoint& point : project.controlPoints) reported += std::fabs(point.distance);
  reported /= static_cast<double>(project.controlPoints.size());
  EXPECT_NEAR(reported, fitted * problem.lens.fov / project.images[0].fov, 1e-3);
}

// A full turn of nine photographs 40 degrees apart, found as an open chain:
// every neighbour is linked, the pair across the seam is not. Optimized as
// Auto-Create's first instruction string runs it: yaw and pitch from zero
// with strategy 1, then yaw, pitch and roll with strategies 1 and 2. A false
// match between the two middle photographs (the left edge of one on the right
// edge of the other) must not turn the far half of the ring over.
Problem openChain() {
  Problem problem;
  problem.width = 1200;
  problem.height = 900;
  problem.lens = {59.96, 0.0, 0.0, 0.0};
  for (int k = 0; k < 9; ++k) problem.views.push_back({-160.0 + 40.0 * k, (k % 3 - 1) * 0.8, (k % 4 - 1.5) * 0.6});
  synthetic::placePoints(problem, 120, 0.3, 4242);
  std::erase_if(problem.points, [](const ControlPoint& p) { return p.N != p.n + 1; });
  return problem;
}

constexpr int kChainReference = 4;

std::string chainScript(const Problem& problem, const std::vector<View>& start, bool roll, int strategy) {
  std::string s = "p f0 w1000 h2000 v100 n\"TIFF_m\"\n\n";
  for (std::size_t i = 0; i < start.size(); ++i) {
    s += "i w1200 h900 f0 ";
    s += i == 0 ? "v59.96 a0 b0 c0" : "v=0 a=0 b=0 c=0";
    s += " d0 e0 g0 t0 y" + synthetic::number(start[i].yaw) + " p" + synthetic::number(start[i].pitch) + " r" +
         synthetic::number(start[i].roll) + " n\"img" + std::to_string(i) + ".jpg\"\n";
  }
  s += "\nv";
  for (int i = 0; i < static_cast<int>(start.size()); ++i) {
    if (i == kChainReference) continue;
    s += " y" + std::to_string(i) + " p" + std::to_string(i) + (roll ? " r" + std::to_string(i) : "");
  }
  s += "\nv\nx m1 s" + std::to_string(strategy) + " x0.05 y1e-06\n\n";
  for (const ControlPoint& p : problem.points)
    s += "c n" + std::to_string(p.n) + " N" + std::to_string(p.N) + " x" + synthetic::number(p.x) + " y" +
         synthetic::number(p.y) + " X" + synthetic::number(p.X) + " Y" + synthetic::number(p.Y) + " t0\n";
  return s;
}

TEST(GeometricOptimizer, AnOpenRingGoesRoundDespiteAFalseMatch) {
  struct Case {
    const char* label;
    bool falseMatch;
  };
  for (const Case& c : {Case{"neighbours only", false}, Case{"and one false match", true}}) {
    SCOPED_TRACE(c.label);
    Problem problem = openChain();
    ASSERT_GE(problem.points.size(), 100u);
    for (int pair = 0; pair < 8; ++pair)
      ASSERT_GE(std::count_if(problem.points.begin(), problem.points.end(),
                              [&](const ControlPoint& p) { return p.n == pair; }),
                10);
    const int falseMatch = static_cast<int>(problem.points.size());
    if (c.falseMatch) {
      ControlPoint wrong;
      wrong.n = 4;
      wrong.N = 5;
      wrong.x = 20;
      wrong.y = 450;
      wrong.X = 1180;
      wrong.Y = 450;
      problem.points.push_back(wrong);
    }

    std::vector<View> start(problem.views.size());
    start[kChainReference] = problem.views[kChainReference];
    test::TempDir first;
    const Project yawPitch = optimizeScript(first, chainScript(problem, start, false, 1));
    for (std::size_t i = 0; i < start.size(); ++i)
      if (i != kChainReference) start[i] = {yawPitch.images[i].yaw, yawPitch.images[i].pitch, 0.0};

    test::TempDir second;
    ::testing::internal::CaptureStdout();
    const Project project = optimizeScript(second, chainScript(problem, start, true, 0));
    const std::string out = ::testing::internal::GetCapturedStdout();

    const Solved solved = solutionOf(project);
    for (std::size_t i = 0; i < problem.views.size(); ++i) {
      EXPECT_LT(angleError(solved.views[i].yaw, problem.views[i].yaw), 0.1) << "image " << i;
      EXPECT_LT(angleError(solved.views[i].pitch, problem.views[i].pitch), 0.25) << "image " << i;
      EXPECT_LT(angleError(solved.views[i].roll, problem.views[i].roll), 0.25) << "image " << i;
    }
    if (c.falseMatch) {
      // The false match keeps its true distance, for thinning to find, and is named.
      EXPECT_GT(std::fabs(project.controlPoints[static_cast<std::size_t>(falseMatch)].distance), 500.0);
      EXPECT_NE(out.find("control point " + std::to_string(falseMatch) + " (images 4 and 5)"), std::string::npos)
          << out;
    }
  }
}

class AgainstPToptimizer : public ::testing::TestWithParam<double> {};

TEST_P(AgainstPToptimizer, SameSolutionAndNoLargerDistance) {
  const fs::path ptoptimizer = corv::test::findOnPath("PToptimizer");
  if (ptoptimizer.empty()) GTEST_SKIP() << "PToptimizer is not installed";
  const double noise = GetParam();
  const Problem problem = ringProblem(400, noise);
  ScriptOptions options = perturbedStart(problem, 66.0);

  test::TempDir ours;
  const Project project = optimizeScript(ours, synthetic::scriptText(problem, options, true));
  const Solved solved = solutionOf(project);

  test::TempDir theirs;
  test::writeFile(theirs / "pt.txt", synthetic::scriptText(problem, options, false));
  test::RunOptions run;
  run.workDir = theirs.path();
  run.timeoutSeconds = 120;
  const test::RunResult result = test::runProgram(ptoptimizer, {(theirs / "pt.txt").string()}, run);
  const Solved reference = synthetic::readSolution(test::readFile(theirs / "pt.txt"));
  ASSERT_EQ(reference.views.size(), problem.views.size()) << result.out;

  EXPECT_LT(largestAngleError(solved.views, reference.views), 0.02);
  EXPECT_NEAR(solved.lens.fov, reference.lens.fov, 0.02);
  const double ourDistance = synthetic::averageDistance(problem, solved, options.panoramaWidth);
  const double theirDistance = synthetic::averageDistance(problem, reference, options.panoramaWidth);
  EXPECT_LE(ourDistance, theirDistance + 1e-6) << "ours " << ourDistance << " theirs " << theirDistance;
}

INSTANTIATE_TEST_SUITE_P(NoiseFreeAndNoisy, AgainstPToptimizer, ::testing::Values(0.0, 0.5));

// Lines fix the horizon of a single view: vertical lines (type 1) are world
// verticals, and a numbered line (type 3) runs along the horizon.
TEST(GeometricOptimizer, LinesLevelASingleView) {
  Problem problem;
  problem.lens = {70.0, 0, 0, 0};
  problem.views.push_back({0.0, 8.0, 5.0});
  std::string lines;
  auto add = [&](double y1, double p1, double y2, double p2, int type) {
    double x1, v1, x2, v2;
    ASSERT_TRUE(synthetic::imagePointOf(problem, 0, y1, p1, x1, v1));
    ASSERT_TRUE(synthetic::imagePointOf(problem, 0, y2, p2, x2, v2));
    lines += "c n0 N0 x" + synthetic::number(x1) + " y" + synthetic::number(v1) + " X" + synthetic::number(x2) +
             " Y" + synthetic::number(v2) + " t" + std::to_string(type) + "\n";
  };
  for (double yaw : {-25.0, -10.0, 12.0, 27.0}) add(yaw, -5.0, yaw, 20.0, 1);
  add(-30.0, 0.0, -5.0, 0.0, 3);
  add(10.0, 0.0, 30.0, 0.0, 3);
  test::TempDir dir;
  const Project project = optimizeScript(
      dir, "p f0 w2000 h1500 v100 n\"TIFF\"\ni w1200 h800 f0 v70 y0 p0 r0\nv p0 r0\n" + lines, 1);
  EXPECT_NEAR(project.images[0].pitch, 8.0, 0.01);
  EXPECT_NEAR(project.images[0].roll, 5.0, 0.01);
  for (const ControlPoint& point : project.controlPoints) EXPECT_LT(std::fabs(point.distance), 0.01);
  // The rectilinear output was optimized as Rectilinear Wrapped and is put back.
  EXPECT_EQ(project.output.projection.code, kProjRectilinear);
}

// Without a usable measure there is no optimization: a p line without width
// would report every distance as 0, a perfect fit.
TEST(GeometricOptimizerDeathTest, NoUsableOutputIsRefused) {
  test::TempDir dir;
  const std::string script = "p f2 w0 h0 v360\ni w100 h80 f0 v50\ni w100 h80 f0 v50 y40\nv y1\n"
                             "c n0 N1 x90 y40 X10 Y40\nc n0 N1 x80 y20 X5 Y20\n";
  EXPECT_EXIT(optimizeScript(dir, script), ::testing::ExitedWithCode(154),
              "");
}

TEST(GeometricOptimizer, WithoutARunTheDistancesAreStillMeasured) {
  struct Case {
    const char* label;
    const char* variables;
    const char* message;
  };
  const Case cases[] = {
      {"more variables than points", "v y1 p1 r1\n", "Error: Too many variables to optimize (3), given number of "
                                                       "control points (2)\n"},
      {"only linked variables", "v v1\n", "Strategy 1 skipped: no variables to optimize\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const std::string script = std::string("p f2 w3600 h1800 v360\ni w100 h80 f0 v50\ni w100 h80 f0 v=0 y40\n") +
                               c.variables + "c n0 N1 x90 y40 X10 Y40\nc n0 N1 x80 y20 X5 Y20\n";
    ::testing::internal::CaptureStdout();
    const Project project = optimizeScript(dir, script);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(project.images[1].yaw, 40.0);  // unchanged
    for (const ControlPoint& point : project.controlPoints) EXPECT_GT(point.distance, 1.0);
    EXPECT_EQ(project.options.fovAfter, 50.0);
  }
}

}  // namespace
TEST(OptimizerThreads, TheCommandLineElseTheMachinesProcessors) {
  {
    corv::test::ScopedEnv env("NUMBER_OF_PROCESSORS", nullptr);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(optimizerThreadCount(0), std::clamp<int>(static_cast<int>(online), 1, 64));
    EXPECT_EQ(optimizerThreadCount(5), 5);
  }
  {
    corv::test::ScopedEnv env("NUMBER_OF_PROCESSORS", "3");
    EXPECT_EQ(optimizerThreadCount(0), 3);
    EXPECT_EQ(optimizerThreadCount(7), 7);
  }
  {
    corv::test::ScopedEnv env("NUMBER_OF_PROCESSORS", "500");
    EXPECT_EQ(optimizerThreadCount(0), 64);
  }
  {
    corv::test::ScopedEnv env("NUMBER_OF_PROCESSORS", "0");  // as the remapper reads it: one
    EXPECT_EQ(optimizerThreadCount(0), 1);
  }
}

}  // namespace corv::engine
