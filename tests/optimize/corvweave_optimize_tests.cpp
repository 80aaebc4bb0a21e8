// corvweave optimizing scripts as the desktop program runs it: the results
// block written back into the script, threads, repeated runs and the stop file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/optimize/synthetic_problem.h"
#include "tests/support/run_program.h"

namespace {
using namespace corv::test;
namespace fs = std::filesystem;
using corv::synthetic::Problem;
using corv::synthetic::ScriptOptions;
using corv::synthetic::View;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// Thirty views in three rows with a shared lens, 3000 points with 0.5 px noise.
Problem rowsProblem(int points) {
  Problem problem;
  problem.lens = {60.0, 0.0, -0.01, 0.0};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 10; ++column)
      problem.views.push_back({-180.0 + 36.0 * column + (row == 1 ? 18.0 : 0.0), -30.0 + 30.0 * row, 0.5 * row});
  corv::synthetic::placePoints(problem, points, 0.5, 5);
  return problem;
}

std::string rowsScript(const Problem& problem, const std::string& xLine) {
  ScriptOptions options;
  corv::synthetic::Random random(3);
  for (std::size_t i = 0; i < problem.views.size(); ++i) {
    View v = problem.views[i];
    if (i > 0) v.yaw += random.uniform() - 0.5, v.pitch += random.uniform() - 0.5;
    options.start.push_back(v);
  }
  options.startLens = {62.0, 0.0, -0.005, 0.0};
  options.optimizeLens = true;
  options.xLine = xLine;
  return corv::synthetic::scriptText(problem, options, true);
}

TEST(CorvweaveOptimize, ResultsDoNotDependOnTheThreadCount) {
  const std::string script = rowsScript(rowsProblem(600), "");
  TempDir one, eight;
  writeFile(one / "script.txt", script);
  writeFile(eight / "script.txt", script);
  const RunResult r1 = weave({"-t", "1", "script.txt"}, one);
  const RunResult r8 = weave({"-t", "8", "script.txt"}, eight);
  ASSERT_EQ(r1.exitCode, 0) << r1.out;
  ASSERT_EQ(r8.exitCode, 0) << r8.out;
  const std::string text = readFile(one / "script.txt");
  EXPECT_EQ(text, readFile(eight / "script.txt"));
  auto table = [](const std::string& out) {
    const std::size_t start = out.find("Iteration");
    return out.substr(start, out.find("Elapsed time") - start);
  };
  EXPECT_EQ(table(r1.out), table(r8.out));

  // Without -t and NUMBER_OF_PROCESSORS: the machine's processors, the same results.
  TempDir machine;
  writeFile(machine / "script.txt", script);
  RunOptions options;
  options.workDir = machine.path();
  options.env["TMP"] = machine.path().string();
  options.unsetEnv = {"NUMBER_OF_PROCESSORS"};
  const RunResult rm = runProgram(programPath("corvweave"), {"script.txt"}, options);
  ASSERT_EQ(rm.exitCode, 0) << rm.out;
  EXPECT_EQ(text, readFile(machine / "script.txt"));
  EXPECT_EQ(table(r1.out), table(rm.out));

  // The run: the table, strategy 1 then 2 (x-line default s0), the rewrite.
  EXPECT_TRUE(contains(r1.out, "Iteration\tMinDist\t\tAvgDist\t\tMaxDist\t\tSumSqrs\n"
                               "=========\t=======\t\t=======\t\t=======\t\t=======\n1. 0\t\t"));
  EXPECT_TRUE(contains(r1.out, "\nStrategy 1 complete after "));
  EXPECT_TRUE(contains(r1.out, " iterations:\n1. Relative error in the sum of squares is at most ftol"));
  EXPECT_TRUE(contains(r1.out, "(ftol=0.05)\n"));
  EXPECT_TRUE(contains(r1.out, "(ftol=1e-06)\nWriting optimized data to script.txt\nElapsed time: "));
  EXPECT_TRUE(contains(r1.out, "\n2. "));

  // The block: after the script's lines, CR LF throughout, no temporary file left.
  const std::size_t star = text.find("\r\n*\r\n");
  ASSERT_NE(star, std::string::npos);
  const std::string header = "\r\n*\r\n\r\n### Optimized output produced by corvweave ###\r\n\r\n";
  EXPECT_EQ(text.compare(star, header.size(), header), 0);
  EXPECT_EQ(count(text, "\n"), count(text, "\r\n"));
  EXPECT_TRUE(contains(text, "# Number of position/lens variables optimized: 91\r\n# Control points: Count=600, "))
      << text.substr(star, 400);
  EXPECT_TRUE(contains(text, "# Average lens FOV: Initial=62.00, Final="));
  EXPECT_TRUE(contains(text, "# Optimizer config: Strategy=0, Metric=1\r\n# Number of functions evaluated: 1200\r\n"));
  EXPECT_EQ(count(text, "\r\no w1200 h800 f0 y"), 30);
  EXPECT_EQ(count(text, "\r\n# CP No "), 600);
  EXPECT_EQ(std::vector<std::string>{"script.txt"}, r1.filesWritten);
}

// Four photographs of a generated scene, 60 degree rectilinear lens, 36 degrees
// apart, no EXIF: every view starts at yaw 0 with a 50 degree guess (as
// Auto-Create starts), or with points only a far wider lens could explain.
// Whatever the search tries, a lens keeps what its kind can show.
TEST(CorvweaveOptimize, ALensStaysWithinWhatItsKindCanShow) {
  Problem problem;
  problem.lens = {60.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < 4; ++k) problem.views.push_back({36.0 * k, 0.0, 0.0});
  corv::synthetic::placePoints(problem, 120, 0.5, 11);
  ASSERT_GT(problem.points.size(), 60u);
  struct Case {
    const char* name;
    const char* lensType;   // i-line f of every image
    double startFov;
    double yawSpread;       // the fixed yaws of the script, times the true ones
    double widest;          // what the lens kind can show (as the script is written)
  };
  const Case cases[] = {
      {"rectilinear_from_yaw_0", "f0", 50.0, 0.0, 179.99},
      {"rectilinear_pulled_wide", "f0", 100.0, 4.0, 179.99},
      {"rectilinear_starting_near_its_widest", "f0", 179.5, 4.0, 179.99},
      {"fisheye_pulled_wide", "f3", 100.0, 4.0, 360.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptOptions options;
    options.startLens = {c.startFov, 0.0, 0.0, 0.0};
    for (const View& v : problem.views) options.start.push_back({v.yaw * c.yawSpread, 0.0, 0.0});
    std::string script = corv::synthetic::scriptText(problem, options, true);
    for (std::size_t at = script.find(" f0 "); at != std::string::npos; at = script.find(" f0 ", at + 1))
      script.replace(at + 1, 2, c.lensType);
    if (c.yawSpread != 0.0) {
      // Only the lens is free: the points pull it as wide as they can.
      const std::size_t first = script.find("\nv ");
      const std::size_t last = script.find("\nv\n");
      ASSERT_NE(first, std::string::npos);
      script.replace(first + 1, last - first, "v v0\n");
    }
    TempDir dir;
    writeFile(dir / "script.txt", script);
    const RunResult r = weave({"-t", "2", "script.txt"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const corv::synthetic::Solved solved = corv::synthetic::readSolution(readFile(dir / "script.txt"));
    ASSERT_EQ(solved.views.size(), 4u) << r.out;
    EXPECT_GT(solved.lens.fov, 0.0);
    EXPECT_LT(solved.lens.fov, c.widest) << r.out;  // not held at the limit
    if (c.widest > 180.0) {
      EXPECT_GT(solved.lens.fov, 180.0);  // a fisheye may see more than a half turn
    }
  }
}

// Photographs taken with a lens near the widest its kind can show, exact
// points, the lens and the views optimized from a narrower start: the
// optimizer moves the field of view over everything the stitcher draws (a
// rectilinear lens up to just below 180 degrees, a cylindrical one past a
// full turn) and finds the lens, as Panorama Tools' optimizer does.
TEST(CorvweaveOptimize, ALensIsFitOverAllTheStitcherDraws) {
  struct Case {
    const char* name;
    int lensType;
    double fov, startFov;
    int views;
    double pitch;   // of every other view
    double offset;  // of the starting views' yaw and pitch
  };
  const Case cases[] = {
      {"rectilinear of 179.9 degrees", 0, 179.9, 170.0, 8, 20.0, 0.0},
      {"rectilinear of 179.5 degrees", 0, 179.5, 170.0, 8, 20.0, 2.0},
      {"cylindrical of 400 degrees", 1, 400.0, 380.0, 4, 20.0, 2.0},
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<Problem> problems;
  std::vector<std::future<RunResult>> runs;
  for (const Case& c : cases) {
    Problem problem;
    problem.lensType = c.lensType;
    problem.lens = {c.fov, 0.0, 0.0, 0.0};
    for (int k = 0; k < c.views; ++k)
      problem.views.push_back({360.0 * k / c.views, (k % 2 ? c.pitch : -c.pitch) * 0.5, k % 3 - 1.0});
    corv::synthetic::placePoints(problem, 300, 0.0, 17);
    ScriptOptions options;
    options.startLens = {c.startFov, 0.0, 0.0, 0.0};
    for (const View& v : problem.views) options.start.push_back({v.yaw + c.offset, v.pitch - c.offset, v.roll});
    options.start[0] = problem.views[0];
    auto& dir = *dirs.emplace_back(std::make_unique<TempDir>());
    writeFile(dir / "script.txt", corv::synthetic::scriptText(problem, options, true));
    problems.push_back(problem);
    runs.push_back(std::async(std::launch::async, [&dir] { return weave({"-t", "2", "script.txt"}, dir); }));
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    ASSERT_GT(problems[k].points.size(), 200u);
    const RunResult r = runs[k].get();
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const corv::synthetic::Solved solved = corv::synthetic::readSolution(readFile(*dirs[k] / "script.txt"));
    ASSERT_EQ(solved.views.size(), problems[k].views.size()) << r.out;
    EXPECT_NEAR(solved.lens.fov, c.fov, 0.02) << r.out;
    EXPECT_LT(corv::synthetic::averageDistance(problems[k], solved, 3600), 1.0) << r.out;
  }
}

// Points that only a lens wider than its kind can show explains (taken with
// a wide cylindrical lens, the script says otherwise): the search goes past
// the limit and the fit ends there. That is no fit: the run fails naming the
// image, the limit and how far apart the points stay, and the script stays as
// it was.
TEST(CorvweaveOptimize, AFitHeldAtWhatItsLensCanShowFails) {
  struct Case {
    const char* name;
    int takenWith;      // lens type of the true lens
    double trueFov;
    int scriptLens;     // lens type the script gives
    double startFov;
    const char* limit;  // the message's end
  };
  const Case cases[] = {
      {"rectilinear, taken with a 250 degree cylindrical lens", 1, 250.0, 0, 170.0,
       "beyond 179.99 degrees (held there, its control points stay up to "},
      {"rectilinear, taken with a 230 degree cylindrical lens, started at 90", 1, 230.0, 0, 90.0,
       "beyond 179.99 degrees (held there, its control points stay up to "},
  };
  // Two views back to back: what both show lies more than a quarter turn
  // from one of them, which no rectilinear lens shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem problem;
    problem.lensType = c.takenWith;
    problem.lens = {c.trueFov, 0.0, 0.0, 0.0};
    problem.views = {{0.0, 0.0, 0.0}, {180.0, 0.0, 0.0}};
    corv::synthetic::placePoints(problem, 150, 0.0, 23);
    ASSERT_GT(problem.points.size(), 100u);
    problem.lensType = c.scriptLens;
    ScriptOptions options;
    options.startLens = {c.startFov, 0.0, 0.0, 0.0};
    std::string script = corv::synthetic::scriptText(problem, options, true);
    // The views as they were taken; only the lens is free.
    const std::size_t first = script.find("\nv ");
    const std::size_t last = script.find("\nv\n");
    ASSERT_NE(first, std::string::npos);
    script.replace(first + 1, last - first, "v v0\n");
    TempDir dir;
    writeFile(dir / "script.txt", script);
    const RunResult r = weave({"-t", "2", "script.txt"}, dir);
    EXPECT_EQ(r.exitCode, parentExitCode(-1)) << r.out << readFile(dir / "script.txt").substr(script.size());
    const std::string message = "Cannot optimize: the fit of image 0 (img0.tif) needs a field of view (v) ";
    const std::size_t at = r.out.find(message);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.compare(at + message.size(), std::strlen(c.limit), c.limit), 0) << r.out;
    EXPECT_TRUE(contains(r.out.substr(at), " pixels apart); a Rectilinear image can show less than 180\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Writing optimized data")) << r.out;
    EXPECT_EQ(readFile(dir / "script.txt"), script);
  }
}

// A lens that no stitch can draw (a rectilinear one of 180 degrees or more)
// has no picture to fit: the optimizer refuses it before optimizing, with the
// stitcher's own message and exit code, also when the field of view is to be
// optimized from there, and leaves the script as it was. What a lens can
// show is optimized.
TEST(CorvweaveOptimize, ALensTheStitcherRefusesIsRefusedBeforeOptimizing) {
  struct Case {
    const char* name;
    const char* lens0;  // the i lines' type and field of view
    const char* lens1;
    const char* vLine;
    const char* refusal;  // the message after "Cannot optimize: ", or null
  };
  const Case cases[] = {
      {"rectilinear of 200 degrees", "f0 v200", "f0 v200", "v y1 p1 r1",
       "the field of view (v) of image 0 (a.tif) is 200 degrees; a Rectilinear image can show less than 180 "
       "(script line 2)"},
      {"rectilinear of 180 degrees, the other at 60", "f0 v60", "f0 v180", "v y1 p1 r1",
       "the field of view (v) of image 1 (b.tif) is 180 degrees; a Rectilinear image can show less than 180 "
       "(script line 3)"},
      {"rectilinear of 180 degrees, its field of view optimized", "f0 v180", "f0 v60", "v v0 y1 p1 r1",
       "the field of view (v) of image 0 (a.tif) is 180 degrees; a Rectilinear image can show less than 180 "
       "(script line 2)"},
      {"rectilinear of 179.9 degrees", "f0 v179.9", "f0 v179.9", "v y1 p1 r1", nullptr},
      {"fisheye of 200 degrees", "f3 v200", "f3 v200", "v y1 p1 r1", nullptr},
  };
  // A refused run waits three seconds before it ends: all runs at once.
  struct Runs {
    TempDir dir;
    std::string script;
    std::future<RunResult> optimize, stitch;
  };
  std::vector<std::unique_ptr<Runs>> runs;
  for (const Case& c : cases) {
    auto& r = *runs.emplace_back(std::make_unique<Runs>());
    r.script = std::string("p f2 w3000 h1500 v360 n\"TIFF_m\"\n") + "i w1000 h800 " + c.lens0 +
               " y0 p0 r0 n\"a.tif\"\n" + "i w1000 h800 " + c.lens1 + " y30 p0 r0 n\"b.tif\"\n" + c.vLine +
               "\nv\n" +
               "c n0 N1 x800 y300 X200 Y310\nc n0 N1 x850 y600 X260 Y590\n"
               "c n0 N1 x900 y100 X300 Y120\nc n0 N1 x700 y400 X120 Y410\n";
    writeFile(r.dir / "script.txt", r.script);
    // The stitcher is given the same photographs.
    writeFile(r.dir / "stitch.txt", r.script.substr(0, r.script.find(c.vLine)));
    r.optimize = std::async(std::launch::async, [&r] { return weave({"script.txt"}, r.dir); });
    if (c.refusal) r.stitch = std::async(std::launch::async, [&r] { return weave({"-o", "pano", "stitch.txt"}, r.dir); });
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Case& c = cases[k];
    Runs& run = *runs[k];
    SCOPED_TRACE(c.name);
    const RunResult r = run.optimize.get();
    if (!c.refusal) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_TRUE(contains(r.out, "Writing optimized data")) << r.out;
      EXPECT_NE(readFile(run.dir / "script.txt"), run.script);
      continue;
    }
    EXPECT_EQ(r.exitCode, parentExitCode(-102)) << r.out;
    EXPECT_TRUE(contains(r.out, std::string("Cannot optimize: ") + c.refusal + "\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Iteration")) << r.out;
    EXPECT_FALSE(contains(r.out, "Writing optimized data")) << r.out;
    EXPECT_EQ(readFile(run.dir / "script.txt"), run.script);
    // The stitcher says the same, with the same code.
    const RunResult stitch = run.stitch.get();
    EXPECT_EQ(stitch.exitCode, r.exitCode) << stitch.out;
    EXPECT_TRUE(contains(stitch.out, std::string("Cannot stitch: ") + c.refusal + "\n")) << stitch.out;
  }
}

TEST(CorvweaveOptimize, OptimizingTwiceLeavesOneBlock) {
  TempDir dir;
  const std::string script = rowsScript(rowsProblem(300), "x s1");
  writeFile(dir / "script.txt", script);
  ASSERT_EQ(weave({"script.txt"}, dir).exitCode, 0);
  const std::string first = readFile(dir / "script.txt");
  const RunResult again = weave({"script.txt"}, dir);
  ASSERT_EQ(again.exitCode, 0) << again.out;
  const std::string second = readFile(dir / "script.txt");
  EXPECT_EQ(count(second, "\r\n*\r\n"), 1);
  EXPECT_EQ(count(second, "### Optimized output produced by corvweave ###"), 1);
  EXPECT_EQ(first.substr(0, first.find("\r\n*\r\n")), second.substr(0, second.find("\r\n*\r\n")));
  EXPECT_FALSE(contains(again.out, "Strategy 2"));  // x s1: strategy 1 only
}

TEST(CorvweaveOptimize, PassesAndTheirStrategies) {
  TempDir dir;
  writeFile(dir / "script.txt", rowsScript(rowsProblem(300), "x a3 s0"));
  const RunResult r = weave({"script.txt"}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::size_t p1 = r.out.find("\n\t\t\t\t=== Pass 1/3 ===\n\n");
  const std::size_t p2 = r.out.find("\n\t\t\t\t=== Pass 2/3 ===\n\n");
  const std::size_t p3 = r.out.find("\n\t\t\t\t=== Pass 3/3 ===\n\n");
  ASSERT_TRUE(p1 != std::string::npos && p2 != std::string::npos && p3 != std::string::npos) << r.out;
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, p3);
  EXPECT_EQ(count(r.out, "Strategy 1 complete"), 3);
  EXPECT_EQ(count(r.out, "Strategy 2 complete"), 1);
  EXPECT_GT(r.out.find("Strategy 2 complete"), p3);
}

TEST(CorvweaveOptimize, RefusedAndUnrunOptimizationsKeepTheScriptSound) {
  // No usable p line: refused, the script untouched.
  {
    TempDir dir;
    const std::string script = "p f2 v360\ni w100 h80 f0 v50\ni w100 h80 f0 v50 y40\nv y1\nc n0 N1 x90 y40 X10 Y40\n";
    writeFile(dir / "script.txt", script);
    const RunResult r = weave({"script.txt"}, dir);
    EXPECT_EQ(r.exitCode, parentExitCode(-102));
    EXPECT_TRUE(contains(r.out, "FATAL ERROR @ optimize:")) << r.out;
    EXPECT_TRUE(contains(r.out, "Cannot optimize: the p line gives no usable output width")) << r.out;
    EXPECT_EQ(readFile(dir / "script.txt"), script);
  }
  // More variables than points: no run, but the block reports real distances
  // and the lens types as read (3 is a full-frame fisheye, not 2).
  {
    TempDir dir;
    writeFile(dir / "script.txt",
              "p f2 w3600 h1800 v360\ni w100 h80 f3 v100\ni w100 h80 f3 v100 y40\nv y1 p1 r1\n"
              "c n0 N1 x90 y40 X10 Y40\nc n0 N1 x80 y20 X5 Y20\n");
    const RunResult r = weave({"script.txt"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.out, "Error: Too many variables to optimize (3), given number of control points (2)\n"));
    const std::string text = readFile(dir / "script.txt");
    EXPECT_EQ(count(text, "\r\no w100 h80 f3 y"), 2) << text;
    EXPECT_TRUE(contains(text, "o w100 h80 f3 y40.000000 p0.000000 r0.000000 "));
    EXPECT_TRUE(contains(text, "# Control points: Count=2, MinDist=")) << text;
    EXPECT_FALSE(contains(text, "AvgDist=0.00")) << text;
    EXPECT_FALSE(contains(text, "(Image 0 & 1, type=0):  0.0000")) << text;
  }
}

TEST(CorvweaveOptimize, RectilinearOutputWithWideFovWarns) {
  TempDir dir;
  writeFile(dir / "script.txt",
            "p f0 w2000 h1000 v190\ni w100 h80 f0 v50\ni w100 h80 f0 v50 y40\nv y1\n"
            "c n0 N1 x90 y40 X10 Y40\nc n0 N1 x80 y20 X5 Y20\n");
  const RunResult r = weave({"script.txt"}, dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "WARNING: Output FOV (190.0) incompatible with rectilinear projection\n"
                              "Use an alternate projection (e.g. equirectangular) when stitching\n\n"))
      << r.out;
}

// How soon after the stop file appears the run has written its results and ended.
// Sanitizers slow the writing of the results several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kStopLatencySeconds = 4.0;
#else
constexpr double kStopLatencySeconds = 1.0;
#endif

TEST(CorvweaveOptimize, StopFileEndsALongRunWithResults) {
  TempDir dir;
  // Five passes with tolerances too tight to stop early: a run of several seconds.
  writeFile(dir / "script.txt", rowsScript(rowsProblem(6000), "x a5 s0 x0.0000000001 y0.0000000001"));
  writeFile(dir / "script.txt.stop", "left from an earlier run");
  std::filesystem::last_write_time(dir / "script.txt.stop",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  using Clock = std::chrono::steady_clock;
  Clock::time_point touched;
  std::thread stopper([&] {
    // The optimizer clears the stale request when it starts; wait for that (a slow
    // start, as under a sanitizer, must not swallow the new request), then let it
    // run for a while before asking it to stop.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    while (std::filesystem::exists(dir / "script.txt.stop") && Clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    touched = Clock::now();
    writeFile(dir / "script.txt.stop", "");
  });
  const RunResult r = weave({"-t", "1", "script.txt"}, dir, 60);
  const Clock::time_point ended = Clock::now();
  stopper.join();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const double seconds = std::chrono::duration<double>(ended - touched).count();
  EXPECT_LT(seconds, kStopLatencySeconds) << "stopped " << seconds << " s after the stop file appeared";
  // The stopped run never completed its last pass; a stop stays a stop for the
  // passes after it, so none of them ran on either.
  EXPECT_TRUE(contains(r.out, "=== Pass 5/5 ===")) << r.out;
  EXPECT_FALSE(contains(r.out, "Strategy 2 complete")) << r.out;
  EXPECT_TRUE(contains(r.out, "Writing optimized data to script.txt\n")) << r.out;
  // The stale file from before did not stop it at its first evaluation: the
  // run went on for many evaluations before the new file appeared.
  const std::string text = readFile(dir / "script.txt");
  const std::size_t at = text.find("# Number of iterations: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(std::stoi(text.substr(at + 24)), 100) << text.substr(at, 40);
  EXPECT_EQ(count(text, "### Optimized output produced by corvweave ###"), 1);
  EXPECT_EQ(count(text, "\r\n# CP No "), 6000);
}

// Cancel pressed while corvweave is still reading its script (the stop file is
// newer than the process): the optimizer must not take it for a stale request
// and clear it, but stop at once with the values it has.
TEST(CorvweaveOptimize, AStopFileWrittenSinceTheRunStartedStopsIt) {
  TempDir dir;
  writeFile(dir / "script.txt", rowsScript(rowsProblem(6000), "x a5 s0 x0.0000000001 y0.0000000001"));
  writeFile(dir / "script.txt.stop", "");
  // Written "after" the start: stamped a minute ahead of it.
  std::filesystem::last_write_time(dir / "script.txt.stop",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::minutes(1));
  const RunResult r = weave({"-t", "1", "script.txt"}, dir, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Strategy 2 complete")) << r.out;
  EXPECT_TRUE(contains(r.out, "Writing optimized data to script.txt\n")) << r.out;
  // Stopped at its first look at the stop file: a handful of evaluations,
  // where a run that clears the file goes on for hundreds.
  const std::string text = readFile(dir / "script.txt");
  const std::size_t at = text.find("# Number of iterations: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(std::stoi(text.substr(at + 24)), 20) << text.substr(at, 40);
  EXPECT_EQ(count(text, "### Optimized output produced by corvweave ###"), 1);
}

}  // namespace
