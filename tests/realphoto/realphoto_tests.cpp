// corvweave on real photographs: five overlapping views cut at test time from
// one real photo (a Debian wallpaper that scripts/bootstrap installs), as a
// photographer's panorama would have them. Their layers are compared with
// Hugin's nona (a peer, run as a black box; Panorama Tools' PTmender where
// nona is missing) and with themselves cropped and uncropped; one view is
// made a stop darker and the photometric optimizer must find an exposure
// that evens out its seams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/photometric/page_check.h"
#include "tests/remap/layers.h"
#include "tests/support/run_program.h"

namespace corv::test {
namespace {

namespace fs = std::filesystem;

// 3088 x 2056, a landscape with sky, rock, autumn trees and grass.
const fs::path kPhoto = "/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg";
constexpr int kViews = 5;
constexpr double kYawStep = 15.0;

double viewYaw(int k) { return (k - kViews / 2) * kYawStep; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The i lines of the five views; values[k] is view k's exposure X.
std::string viewLines(const std::vector<std::string>& names, const std::vector<double>& exposures = {}) {
  std::string lines;
  for (int k = 0; k < kViews; ++k) {
    lines += "i w1200 h900 f0 v60 y" + number(viewYaw(k)) + " p0 r0";
    if (k < static_cast<int>(exposures.size())) lines += " X" + number(exposures[static_cast<std::size_t>(k)]);
    lines += " n\"" + names[static_cast<std::size_t>(k)] + "\"\n";
  }
  return lines;
}

// Mean of R, G and B of each layer over the panorama pixels both cover opaquely.
struct OverlapMeans {
  long pixels = 0;
  double first = 0, second = 0;
};
OverlapMeans overlapMeans(const Layer& a, const Layer& b) {
  OverlapMeans means;
  const int x0 = std::max(a.x0, b.x0), x1 = std::min(a.x0 + a.width, b.x0 + b.width);
  const int y0 = std::max(a.y0, b.y0), y1 = std::min(a.y0 + a.height, b.y0 + b.height);
  double sumA = 0, sumB = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* pa = a.at(x - a.x0, y - a.y0);
      const std::uint8_t* pb = b.at(x - b.x0, y - b.y0);
      if (pa[3] != 255 || pb[3] != 255) continue;
      sumA += pa[0] + pa[1] + pa[2];
      sumB += pb[0] + pb[1] + pb[2];
      ++means.pixels;
    }
  if (means.pixels > 0) {
    means.first = sumA / (3.0 * means.pixels);
    means.second = sumB / (3.0 * means.pixels);
  }
  return means;
}

std::string layerName(const std::string& base, int k) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%04d.tif", k);
  return base + suffix;
}

// The views, cut once for all tests of the suite: a 60-degree camera turned
// 15 degrees between shots, the photograph filling 150 degrees of the scene.
class RealPhotographs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kPhoto)) return;
    dir_ = new TempDir;
    for (int k = 0; k < kViews; ++k) {
      const std::string cut = "p f0 w1200 h900 v60 n\"JPEG q95\"\nm i2\ni w3088 h2056 f4 v150 y" +
                              number(-viewYaw(k)) + " p-14 r0 n\"" + kPhoto.string() + "\"\n";
      const std::string name = "cut" + std::to_string(k);
      writeFile(*dir_ / (name + ".txt"), cut);
      const RunResult result = weave({"-o", "view" + std::to_string(k) + ".jpg", name + ".txt"});
      if (result.exitCode != 0) {
        cutFailure_ = result.out;
        return;
      }
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!fs::exists(kPhoto)) GTEST_SKIP() << kPhoto << " is missing (scripts/bootstrap installs lomiri-wallpapers-16.04)";
    ASSERT_TRUE(cutFailure_.empty()) << cutFailure_;
  }

  static RunResult run(const fs::path& program, const std::vector<std::string>& args) {
    RunOptions options;
    options.workDir = dir_->path();
    options.env["TMPDIR"] = dir_->path().string();
    options.unsetEnv = {"TMP", "TEMP"};
    return runProgram(program, args, options);
  }
  static RunResult weave(const std::vector<std::string>& args) { return run(programPath("corvweave"), args); }
  static std::vector<std::string> views() {
    std::vector<std::string> names;
    for (int k = 0; k < kViews; ++k) names.push_back("view" + std::to_string(k) + ".jpg");
    return names;
  }

  static TempDir* dir_;
  static std::string cutFailure_;
};
TempDir* RealPhotographs::dir_ = nullptr;
std::string RealPhotographs::cutFailure_;

// Spline36 into a 130-degree equirectangular panorama at about the views' own
// resolution. A panorama pixel takes the same value in a cropped layer as in
// a full-canvas one, and the layers match nona's (or PTmender's) closely.
TEST_F(RealPhotographs, LayersMatchTheReferenceAndDoNotDependOnTheCrop) {
  fs::path reference = findOnPath("nona");
  if (reference.empty()) reference = findOnPath("PTmender");
  if (reference.empty()) GTEST_SKIP() << "neither nona (hugin-tools) nor PTmender (libpano13-bin) is installed";

  const std::string head = "m i2\n" + viewLines(views());
  writeFile(*dir_ / "cropped.txt", "p f2 w2400 h1000 v130 n\"TIFF_m r:CROP\"\n" + head);
  writeFile(*dir_ / "full.txt", "p f2 w2400 h1000 v130 n\"TIFF_m\"\n" + head);
  ASSERT_EQ(weave({"-t", "8", "-o", "cropped", "cropped.txt"}).exitCode, 0);
  ASSERT_EQ(weave({"-t", "3", "-o", "full", "full.txt"}).exitCode, 0);
  const RunResult theirs = run(reference, {"-o", "theirs", "cropped.txt"});
  ASSERT_EQ(theirs.exitCode, 0) << theirs.out << theirs.err;

  double sumOfMeans = 0;
  for (int k = 0; k < kViews; ++k) {
    Layer cropped, full, other;
    ASSERT_TRUE(readLayer(*dir_ / layerName("cropped", k), cropped)) << k;
    ASSERT_TRUE(readLayer(*dir_ / layerName("full", k), full)) << k;
    ASSERT_TRUE(readLayer(*dir_ / layerName("theirs", k), other)) << k;
    EXPECT_EQ(full.width, 2400);
    EXPECT_LT(cropped.width, 1400);

    const Agreement same = compareLayers(cropped, full, 0);
    EXPECT_GT(same.compared, 3L * 1000 * 700) << k;
    EXPECT_LE(same.largest, 1) << "view " << k;

    const Agreement agreement = compareLayers(cropped, other, 2);
    EXPECT_GT(agreement.compared, 3L * 1000 * 700) << k;
    EXPECT_LE(agreement.mean, 0.25) << "view " << k;
    EXPECT_LE(agreement.p99, 2) << "view " << k;
    sumOfMeans += agreement.mean;
    std::printf("view %d: cropped/full largest %d over %ld samples; %s: mean %.3f, p99 %d, largest %d\n", k,
                same.largest, same.compared, reference.filename().c_str(), agreement.mean, agreement.p99,
                agreement.largest);
  }
  std::printf("mean difference to %s over the views: %.3f levels\n", reference.filename().c_str(),
              sumOfMeans / kViews);
}

// The values of one key of every o line of a results block.
std::vector<double> optimizedValues(const std::string& script, const std::string& key) {
  std::vector<double> values;
  const std::size_t block = script.find("=== Optimized Image Data ===");
  if (block == std::string::npos) return values;
  std::istringstream in(script.substr(block));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("o ", 0) != 0) continue;
    const std::size_t at = line.find(" " + key);
    values.push_back(at == std::string::npos ? std::nan("") : std::strtod(line.c_str() + at + 1 + key.size(), nullptr));
  }
  return values;
}

double numberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The second view a stop darker in linear light, as a photographer's
// bracketing would give it; everything but the exposures at defaults.
TEST_F(RealPhotographs, ADarkerViewGetsTheExposureThatEvensOutItsSeams) {
  const fs::path convert = findOnPath("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  std::vector<std::string> names = views();
  names[1] = "darker1.jpg";
  const RunResult darken = run(convert, {"view1.jpg", "-colorspace", "RGB", "-evaluate", "multiply", "0.5",
                                         "-colorspace", "sRGB", "darker1.jpg"});
  ASSERT_EQ(darken.exitCode, 0) << darken.err;

  const std::string panorama = "p f2 w6000 h3000 v360 n\"TIFF_m r:CROP\"\nm i2\n";
  const std::string script = panorama + viewLines(names) + "v X0 X1 X3 X4\n";
  writeFile(*dir_ / "exposure1.txt", script);
  writeFile(*dir_ / "exposure8.txt", script);
  const RunResult one = weave({"-t", "1", "exposure1.txt"});
  const RunResult eight = weave({"-t", "8", "exposure8.txt"});
  ASSERT_EQ(one.exitCode, 0) << one.out;
  ASSERT_EQ(eight.exitCode, 0) << eight.out;
  const std::string results = readFile(*dir_ / "exposure1.txt");
  EXPECT_EQ(results, readFile(*dir_ / "exposure8.txt"));  // whatever the thread count

  const std::vector<double> found = optimizedValues(results, "X");
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kViews)) << results.substr(0, 2000);
  EXPECT_EQ(found[2], 0.0);  // not asked for
  EXPECT_GT(found[1] - found[0], 0.9);
  EXPECT_GT(found[1] - found[2], 0.9);
  for (int k : {0, 3, 4}) EXPECT_LT(std::fabs(found[static_cast<std::size_t>(k)]), 0.1) << "view " << k;

  // Stitched without and with the found exposures: the dark view's overlaps
  // with both neighbours.
  writeFile(*dir_ / "asshot.txt", panorama + viewLines(names));
  writeFile(*dir_ / "evened.txt", panorama + viewLines(names, found));
  ASSERT_EQ(weave({"-t", "8", "-o", "asshot", "asshot.txt"}).exitCode, 0);
  ASSERT_EQ(weave({"-t", "8", "-o", "evened", "evened.txt"}).exitCode, 0);
  for (int neighbour : {0, 2}) {
    Layer dark, other, darkAfter, otherAfter;
    ASSERT_TRUE(readLayer(*dir_ / layerName("asshot", 1), dark));
    ASSERT_TRUE(readLayer(*dir_ / layerName("asshot", neighbour), other));
    ASSERT_TRUE(readLayer(*dir_ / layerName("evened", 1), darkAfter));
    ASSERT_TRUE(readLayer(*dir_ / layerName("evened", neighbour), otherAfter));
    const OverlapMeans before = overlapMeans(dark, other);
    const OverlapMeans after = overlapMeans(darkAfter, otherAfter);
    ASSERT_GT(after.pixels, 100000) << neighbour;
    std::printf("overlap of the dark view with view %d: %.2f against %.2f as shot, %.2f against %.2f evened (X %s)\n",
                neighbour, before.first, before.second, after.first, after.second, number(found[1]).c_str());
    EXPECT_GT(before.second - before.first, 20.0) << neighbour;
    EXPECT_LE(std::fabs(after.first - after.second), 2.0) << neighbour;
  }

  // The summary page tells what the run did.
  const std::string statsLabel = "(unadjusted, before optimization, after optimization) = (";
  const std::size_t statsAt = results.find(statsLabel);
  ASSERT_NE(statsAt, std::string::npos);
  std::istringstream stats(results.substr(statsAt + statsLabel.size()));
  double unadjusted = 0, before = 0, after = 0;
  char comma = 0;
  stats >> unadjusted >> comma >> before >> comma >> after;
  const double reduced = numberAfter(results, "# Optimizer reduced average error by ");
  ASSERT_FALSE(std::isnan(reduced));
  EXPECT_GT(reduced, 70.0);
  const std::size_t summary = results.find("=== HTML Summary ===");
  ASSERT_NE(summary, std::string::npos);
  const std::size_t pageStart = results.find('<', summary);
  ASSERT_NE(pageStart, std::string::npos);
  std::string page;
  for (char c : results.substr(pageStart))
    if (c != '\r') page += c;
  EXPECT_NEAR(numberAfter(page, "adjustments, the average error in this project is "), unadjusted, 0.051);
  EXPECT_NEAR(numberAfter(page, "With adjustments, the average error in this project is "), after, 0.051);
  EXPECT_NEAR(numberAfter(page, "Optimization changed the average error by "), -reduced, 0.051);
  for (int k = 0; k < kViews; ++k) {
    const std::string row = "[" + std::to_string(k) + ", \"" + names[static_cast<std::size_t>(k)] + "\", ";
    ASSERT_TRUE(contains(page, row)) << row;
    EXPECT_NEAR(numberAfter(page, row), found[static_cast<std::size_t>(k)], 0.0051) << row;
  }
  std::string problem;
  const PageCheck check = checkSummaryPage(page, problem);
  if (check != PageCheck::kSkipped) {
    EXPECT_EQ(check, PageCheck::kValid) << problem;
  }
}

}  // namespace
}  // namespace corv::test
