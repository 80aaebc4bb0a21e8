// corvweave optimizing photometry on photographs cut from one scene with
// known exposure, white balance and vignetting: what it recovers, the results
// block and its HTML page, thread-count independence, imported points, and
// the seams of a stitch with the values it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/photometric/page_check.h"
#include "tests/photometric/photo_views.h"
#include "tests/remap/layers.h"
#include "tests/support/run_program.h"

namespace {
using namespace corv::test;
namespace fs = std::filesystem;

// Matching is case-sensitive and takes the whole part literally, so the CR LF or tabs inside an
// expected text must match as well.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each search restarts one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// The photometric values of every o line of a results block.
std::vector<PhotoView> optimizedValues(const std::string& script) {
  std::vector<PhotoView> values;
  // Without the marker, find gives npos and substr throws std::out_of_range, so a script with no
  // results fails the calling test instead of yielding an empty list.
  std::istringstream in(script.substr(script.find("=== Optimized Image Data ===")));
  std::string line;
  // The space before the key makes it match only at the start of a word, and the first match wins.
  // For key "V" in " V0.4", parsing begins two characters past the space's position and gives 0.4.
  // A missing key gives NaN, which no EXPECT_NEAR accepts.
  auto field = [](const std::string& text, const std::string& key) {
    const std::size_t pos = text.find(" " + key);
    return pos == std::string::npos ? std::nan("") : std::strtod(text.c_str() + pos + 1 + key.size(), nullptr);
  };
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    if (line.rfind("o ", 0) != 0) continue;
    // The order must follow the members of PhotoView: yaw first, then X, Y, Z and V.
    values.push_back({field(line, "y"), field(line, "X"), field(line, "Y"), field(line, "Z"), field(line, "V")});
  }
  return values;
}

// Takes everything from the first '<' after the marker to the end of the script and drops the
// carriage returns. An empty string means that the marker or the page is absent, which the test
// without points relies on.
std::string htmlPage(const std::string& script) {
  const std::string marker = "=== HTML Summary ===";
  const std::size_t start = script.find(marker);
  if (start == std::string::npos) return {};
  const std::size_t open = script.find('<', start);
  if (open == std::string::npos) return {};
  std::string page;
  for (char c : script.substr(open)) {
    if (c != '\r') page += c;
  }
  return page;
}

// Three views: the optimization of their exposure, white balance and shared
// vignetting, run once with one thread and once with eight.
class PhotometricRecovery : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The program writes its results back into the script it is
  // given, so each run gets its own file with the same starting text; otherwise the second run
  // would start from the first one's output.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    set_ = standardViewSet();
    ASSERT_TRUE(writePhotoViews(dir_->path(), set_));
    // The empty value list leaves X, Y and Z out of the image lines, so the optimizer is not told
    // the true values. Image 0 has no X, Y or Z among the variables, which makes it the anchor,
    // and V0 stands for all three images because the others are linked to it.
    const std::string script =
        photoScriptHead(dir_->path(), set_, {}, true) + "v X1 X2 Y1 Z1 Y2 Z2 V0\nx b1 n200 e2000\n";
    writeFile(*dir_ / "one.txt", script);
    writeFile(*dir_ / "eight.txt", script);
    one_ = new RunResult(weave({"-t", "1", "one.txt"}, *dir_));
    eight_ = new RunResult(weave({"-t", "8", "eight.txt"}, *dir_));
  }
  // Deleting a null pointer does nothing, so this also works when the setup stopped before the
  // runs.
  static void TearDownTestSuite() {
    delete one_;
    delete eight_;
    delete dir_;
  }
  // Shared by all tests of the suite, which only read them. A test that needs another run writes
  // its script into a TempDir of its own and takes just the images from here.
  static TempDir* dir_;
  static PhotoViewSet set_;
  static RunResult* one_;
  static RunResult* eight_;
};
TempDir* PhotometricRecovery::dir_ = nullptr;
PhotoViewSet PhotometricRecovery::set_;
RunResult* PhotometricRecovery::one_ = nullptr;
RunResult* PhotometricRecovery::eight_ = nullptr;

TEST_F(PhotometricRecovery, FindsExposureWhiteBalanceAndVignetting) {
  ASSERT_EQ(one_->exitCode, 0) << one_->out;
  const std::string script = readFile(*dir_ / "one.txt");
  const std::vector<PhotoView> found = optimizedValues(script);
  ASSERT_EQ(found.size(), 3u) << script.substr(0, 3000);
  // Values relative to the anchor, view 0 (the balance shifts all of them alike).
  for (std::size_t k = 1; k < 3; ++k) {
    // For view 1 the true differences are 1.0, 0 and 0; for view 2 they are 0.3, 0.15 and 0.25.
    const PhotoView& truth = set_.views[k];
    EXPECT_NEAR(found[k].X - found[0].X, truth.X - set_.views[0].X, 0.05) << "view " << k;
    EXPECT_NEAR(found[k].Y - found[0].Y, truth.Y - set_.views[0].Y, 0.05) << "view " << k;
    EXPECT_NEAR(found[k].Z - found[0].Z, truth.Z - set_.views[0].Z, 0.05) << "view " << k;
  }
  // Vignetting is compared as an absolute value, since every view was rendered with 0.4 and the
  // three share one variable.
  for (const PhotoView& view : found) EXPECT_NEAR(view.V, 0.4, 0.05);
  // Balanced around the anchor: the exposures of the optimized images and view 0 average 0.
  EXPECT_NEAR(found[0].X + found[1].X + found[2].X, 0.0, 1e-5);

  // The run and its report.
  EXPECT_TRUE(contains(one_->out, "Photometric optimization requested (0 existing data points)"));
  EXPECT_TRUE(contains(one_->out, "Images 0 and 1. Overlap = "));
  EXPECT_TRUE(contains(one_->out, "Images 1 and 2. Overlap = "));
  EXPECT_FALSE(contains(one_->out, "Images 0 and 2."));  // 60 degrees apart: no overlap
  // The v line holds two X variables and seven variables in all, the counts expected for the first
  // and the last pass.
  EXPECT_TRUE(contains(one_->out, "\n\t\t\t=== Pass 0 (2 params) ===\n"));
  EXPECT_TRUE(contains(one_->out, "\n\t\t\t=== Pass 8 (7 params) ===\n"));
  EXPECT_FALSE(contains(one_->out, "=== Pass 2 "));  // the response curve was not asked for
  EXPECT_TRUE(contains(one_->out, "Iteration\tMean Error\tError StDev\tPenalty\n"));
  EXPECT_TRUE(contains(one_->out, "Balancing exposures by "));
  // Eight passes have variables (pass 2 frees only the response curve); the last
  // one (x-line s0) runs strategy 1, 2 and 1.
  EXPECT_EQ(count(one_->out, "Optimization completed "), 7 + 3);
  EXPECT_TRUE(contains(one_->out, "(ftol=5e-05)\n"));

  EXPECT_TRUE(contains(script, "# Number of photometric variables optimized: 7\r\n"));
  const std::size_t stats = script.find("# Mean error stats (unadjusted, before optimization, after optimization) = (");
  ASSERT_NE(stats, std::string::npos);
  double unadjusted = 0, before = 0, after = 0;
  // The first parenthesis of the found text is at offset 19, so searching from offset 20 reaches
  // the one that opens the three numbers.
  ASSERT_EQ(std::sscanf(script.c_str() + script.find('(', stats + 20), "(%lf, %lf, %lf)", &unadjusted, &before,
                        &after),
            3);
  EXPECT_GT(before, 5.0 * after);
  const std::size_t reduced = script.find("# Optimizer reduced average error by ");
  ASSERT_NE(reduced, std::string::npos);
  // The searched text is 37 characters long, so parsing starts right at the number. A fall to a
  // fifth is a reduction of 80 percent, which makes this the same bound as the factor of 5 above.
  EXPECT_GT(std::atof(script.c_str() + reduced + 37), 80.0);
  EXPECT_TRUE(contains(script, "# Photometric correction reduces average error by "));
  EXPECT_TRUE(contains(script, "# Vignetting of 0.4"));  // log2(1.4) = 0.49 stops
  EXPECT_FALSE(contains(script, "=== Control Point Distances ==="));
  EXPECT_FALSE(contains(script, "nan"));

  const std::size_t data = script.find("=== Photometric Point Data (count=");
  ASSERT_NE(data, std::string::npos);
  // Offset 4 skips the three leading '=' signs and the space, so the next '=' is the one after
  // "count".
  const int points = std::atoi(script.c_str() + script.find('=', data + 4) + 1);
  EXPECT_GT(points, 150);
  // The line break in the pattern ties each hit to the start of a line, so the announced count
  // must equal the number of z lines written.
  EXPECT_EQ(count(script, "\r\nz n"), points);
  EXPECT_TRUE(contains(script, "# Number of functions evaluated: " + std::to_string(points) + "\r\n"));
}

TEST_F(PhotometricRecovery, ResultsDoNotDependOnTheThreadCount) {
  ASSERT_EQ(eight_->exitCode, 0) << eight_->out;
  // The files are compared byte for byte, so even a last-digit change from adding up numbers in
  // another order would show.
  EXPECT_EQ(readFile(*dir_ / "one.txt"), readFile(*dir_ / "eight.txt"));
  // Cuts the report from the first iteration table to the message about writing, leaving out what
  // is printed before and after the optimization.
  auto table = [](const std::string& out) {
    const std::size_t start = out.find("Iteration");
    return out.substr(start, out.find("Writing optimized data") - start);
  };
  EXPECT_EQ(table(one_->out), table(eight_->out));
}

TEST_F(PhotometricRecovery, SummaryPageIsValidAndSelfContained) {
  const std::string page = htmlPage(readFile(*dir_ / "one.txt"));
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(contains(page, "<title>Corvanta Optimization Summary</title>"));
  EXPECT_TRUE(contains(page, "[0, \"view0.tif\", "));
  EXPECT_TRUE(contains(page, "With adjustments, the average error in this project is "));
  // A doubled percent sign would be a printf escape that reached the page unformatted.
  EXPECT_FALSE(contains(page, "%%"));
  // No line of the page may pass for a line the desktop reads back.
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    // The program's results live in the script file itself, page included, so a page line
    // beginning like a script line could be taken for one.
    for (const char* start : {"c ", "o ", "z ", "C "}) EXPECT_NE(line.rfind(start, 0), 0u) << line;
    EXPECT_FALSE(contains(line, "CP No"));
    EXPECT_FALSE(contains(line, "# Image No "));
  }
  std::string problem;
  const PageCheck check = checkSummaryPage(page, problem);
  // Skipping comes last so that the text checks above still count on a machine without the tools.
  if (check == PageCheck::kSkipped) GTEST_SKIP() << problem;
  EXPECT_EQ(check, PageCheck::kValid) << problem;
}

TEST_F(PhotometricRecovery, ImportedPointsReplaceSampling) {
  // The z lines of the results block, given back as the script's own points.
  const std::string results = readFile(*dir_ / "one.txt");
  std::string zLines;
  std::istringstream in(results.substr(results.find("=== Photometric Point Data")));
  std::string line;
  // Each line is cut before its first " e" field, which also removes the carriage return at its
  // end. What is left goes back in as an input line.
  while (std::getline(in, line))
    if (line.rfind("z n", 0) == 0) zLines += line.substr(0, line.find(" e")) + "\n";
  TempDir dir;
  writeFile(dir / "again.txt", photoScriptHead(dir_->path(), set_, {}, true) + "v X1 X2 Y1 Z1 Y2 Z2 V0\nx b1\n" + zLines);
  const RunResult run = weave({"-t", "2", "again.txt"}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(contains(run.out, "Imported "));
  EXPECT_TRUE(contains(run.out, " data points for images 0 and 1.  Overlap region: size="));
  EXPECT_TRUE(contains(run.out, " data points for images 1 and 2.  Overlap region: size="));
  // This text belongs to the report of sampled overlaps, so its absence shows that the imported
  // points were used instead.
  EXPECT_FALSE(contains(run.out, "Data Points = "));
  const std::vector<PhotoView> found = optimizedValues(readFile(dir / "again.txt"));
  ASSERT_EQ(found.size(), 3u);
  // View 1 was rendered with an exposure of 1.0 and view 0 with 0, so the points alone must lead
  // back to a difference of 1.0.
  EXPECT_NEAR(found[1].X - found[0].X, 1.0, 0.05);
}

TEST_F(PhotometricRecovery, HalvedImagesGiveFullResolutionPositions) {
  TempDir dir;
  writeFile(dir / "halved.txt",
            photoScriptHead(dir_->path(), set_, {}, true) + "v X1 X2 Y1 Z1 Y2 Z2 V0\nx b1 n200 e2000 d1\n");
  const RunResult run = weave({"-t", "3", "halved.txt"}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string script = readFile(dir / "halved.txt");
  const std::vector<PhotoView> found = optimizedValues(script);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NEAR(found[1].X - found[0].X, 1.0, 0.05);
  EXPECT_NEAR(found[0].V, 0.4, 0.05);
  // Image 0's side of the overlap with image 1 lies in its right half, in full-resolution pixels.
  double largest = 0;
  std::istringstream in(script.substr(script.find("=== Photometric Point Data")));
  std::string line;
  // Keeps only the points of the pair 0 and 1 and takes the largest x, the field that belongs to
  // image 0.
  while (std::getline(in, line))
    if (line.rfind("z n0 N1 ", 0) == 0) largest = std::max(largest, std::strtod(line.c_str() + line.find(" x") + 2, nullptr));
  // Positions left in halved pixels would be half as large, under 240, and would fail here.
  EXPECT_GT(largest, 400.0);
  EXPECT_LT(largest, 480.0);
}

// Mean colour difference of neighbouring layers where both cover the panorama.
double seamDifference(const fs::path& folder, const std::string& base, int views) {
  // Compares layer k with layer k + 1 and averages over the views - 1 pairs, so at least two views
  // are needed. Three views give two seams.
  double sum = 0;
  for (int k = 0; k + 1 < views; ++k) {
    Layer a, b;
    char name[64];
    // The program numbers its layers with four digits after the output name: base "before" and k =
    // 0 give before0000.tif.
    std::snprintf(name, sizeof name, "%s%04d.tif", base.c_str(), k);
    EXPECT_TRUE(readLayer(folder / name, a)) << name;
    std::snprintf(name, sizeof name, "%s%04d.tif", base.c_str(), k + 1);
    EXPECT_TRUE(readLayer(folder / name, b)) << name;
    const Agreement agreement = compareLayers(a, b, 1);
    // Guards against a mean taken over a handful of pixels, which would say little about the seam.
    EXPECT_GT(agreement.compared, 10000);
    sum += agreement.mean;
  }
  return sum / (views - 1);
}

TEST_F(PhotometricRecovery, StitchWithTheFoundValuesHasNoExposureStep) {
  const std::vector<PhotoView> found = optimizedValues(readFile(*dir_ / "one.txt"));
  ASSERT_EQ(found.size(), 3u);
  TempDir dir;
  // Neither script has a v line, so both runs stitch. The first states no photometric values; the
  // second gives each image its own found values, V included, so nothing is linked.
  writeFile(dir / "before.txt", photoScriptHead(dir_->path(), set_, {}, false));
  writeFile(dir / "after.txt", photoScriptHead(dir_->path(), set_, found, false));
  const RunResult before = weave({"-t", "2", "-o", "before.tif", "before.txt"}, dir);
  const RunResult after = weave({"-t", "2", "-o", "after.tif", "after.txt"}, dir);
  ASSERT_EQ(before.exitCode, 0) << before.out;
  ASSERT_EQ(after.exitCode, 0) << after.out;
  const double stepBefore = seamDifference(dir.path(), "before", 3);
  const double stepAfter = seamDifference(dir.path(), "after", 3);
  std::printf("mean difference in the overlaps: %.2f before, %.2f after\n", stepBefore, stepAfter);
  // The first bound proves that the photographs really differ at their seams. Without it, a small
  // difference afterwards would show nothing.
  EXPECT_GT(stepBefore, 15.0);
  EXPECT_LT(stepAfter, 2.0);
}

TEST(CorvweavePhotometric, ImagesThatDoNotOverlapGiveNoPointsAndNoNan) {
  TempDir dir;
  PhotoViewSet set = standardViewSet();
  // The views look in opposite directions, 180 degrees apart. The exposures differ, so X1 would
  // have something to find if there were points.
  set.views = {{-90.0, 0, 0, 0, 0}, {90.0, 0.5, 0, 0, 0}};
  ASSERT_TRUE(writePhotoViews(dir.path(), set));
  writeFile(dir / "apart.txt", photoScriptHead(dir.path(), set, {}, false) + "v X1\n");
  const RunResult run = weave({"apart.txt"}, dir);
  // Too few points is reported as an error in the output, yet the run still ends with exit code 0
  // and writes a results block.
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(contains(run.out, "Error: Too many variables to optimize (1), given number of data points (0)"));
  const std::string script = readFile(dir / "apart.txt");
  EXPECT_TRUE(contains(script, "# Mean error stats (unadjusted, before optimization, after optimization) = "
                               "(0.00, 0.00, 0.00)\r\n"));
  // With a mean error of 0.00 before and after, a percentage would be zero divided by zero, so the
  // line has to be left out.
  EXPECT_FALSE(contains(script, "Optimizer reduced average error"));
  EXPECT_TRUE(contains(script, "=== Photometric Point Data (count=0) ==="));
  EXPECT_TRUE(contains(script, "=== HTML Summary ==="));
  EXPECT_TRUE(htmlPage(script).empty());  // no points: no page
  EXPECT_FALSE(contains(script, "nan"));
}

TEST(CorvweavePhotometric, FullySaturatedOverlapIsCountedNotSampled) {
  TempDir dir;
  PhotoViewSet set = standardViewSet();
  // Keeps views 0 and 1, which are 30 degrees apart and do overlap, so missing points can only
  // come from the brightness limits.
  set.views.resize(2);
  ASSERT_TRUE(writePhotoViews(dir.path(), set));
  // Every valid value lies below 20: the whole overlap is too bright.
  writeFile(dir / "bright.txt", photoScriptHead(dir.path(), set, {}, false) + "v X1\nx o20 u3\n");
  const RunResult run = weave({"bright.txt"}, dir);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(contains(run.out, "Images 0 and 1. Overlap = "));
  EXPECT_TRUE(contains(run.out, "Data Points = 0. +/- = "));
  // A share of 0 percent would mean that the rejected pixels were dropped without being counted.
  EXPECT_FALSE(contains(run.out, "+/- = 0%/"));
  EXPECT_FALSE(contains(readFile(dir / "bright.txt"), "nan"));
}

// Exposures far outside what a photograph holds: a stitch with such an X and a
// photometric optimization started far off end with a result or a script
// error naming the line, never with a signal.
TEST(CorvweavePhotometric, ExposuresFarOffGiveAResultOrAScriptErrorNeverASignal) {
  TempDir dir;
  PhotoViewSet set = standardViewSet();
  set.views.resize(2);
  ASSERT_TRUE(writePhotoViews(dir.path(), set));
  // Two value records make both image lines carry an explicit X, which gives the cases below a
  // text to replace.
  const std::string head = photoScriptHead(dir.path(), set, std::vector<PhotoView>(2), false);
  const std::string zero = " X0.000000 ";
  // The first match is in image 0's line; searching again from one character later finds image
  // 1's.
  const std::size_t second = head.find(zero, head.find(zero) + 1);  // on line 4, the second image
  ASSERT_NE(second, std::string::npos) << head;
  struct Case {
    const char* name;
    const char* exposure;
    // An empty tail leaves a script that stitches; a v line turns the run into an optimization.
    const char* tail;
    // The program's own code, before parentExitCode converts it to what the parent process sees; 0
    // is compared as it is.
    int code;
  };
  const Case cases[] = {
      {"stitch_x30", "X30", "", 0},
      {"stitch_x1e300", "X1e300", "", 0},
      {"stitch_nan", "XNaN", "", -102},
      {"stitch_inf", "Xinf", "", -102},
      {"optimize_from_minus_1_5", "X-1.5", "v X1\n", 0},
      {"optimize_from_minus_3", "X-3", "v X1 Y1 Z1 V0\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = head;
    // The pattern has 11 characters. Starting one later and replacing 9 swaps just "X0.000000" and
    // keeps the spaces on both sides.
    script.replace(second + 1, zero.size() - 2, c.exposure);
    script += c.tail;
    const std::string name = std::string(c.name) + ".txt";
    writeFile(dir / name, script);
    const RunResult run = weave({"-t", "2", "-o", c.name, name}, dir);
    // Checked before the exit code, so that a crash is reported as a signal. The ASSERT below ends
    // the whole test, cases still to come included.
    EXPECT_EQ(run.signal, 0) << run.out;
    ASSERT_EQ(run.exitCode, c.code == 0 ? 0 : parentExitCode(c.code)) << run.out;
    if (c.code != 0) {
      EXPECT_TRUE(contains(run.out, "Error parsing script file at line: 4")) << run.out;
    } else if (*c.tail == '\0') {
      // The layer of image 1, the one with the extreme exposure, must exist: "stitch_x30" gives
      // stitch_x300001.tif.
      EXPECT_TRUE(fs::is_regular_file(dir / (std::string(c.name) + "0001.tif"))) << run.out;
    } else {
      const std::string results = readFile(dir / name);
      EXPECT_EQ(optimizedValues(results).size(), 2u) << results;
      EXPECT_FALSE(contains(results, "nan")) << results;
    }
  }
}

}  // namespace
