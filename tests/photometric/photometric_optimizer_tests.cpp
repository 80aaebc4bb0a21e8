// The photometric optimizer's parts on records built in the test: colour
// differences, region quotas, pass variables, exposure balance, the results
// sections and the HTML summary's data.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/htmlsummary.h"
#include "engine/optimize_photometric.h"
#include "engine/photometric.h"
#include "engine/records.h"
#include "engine/results.h"
#include "tests/photometric/page_check.h"

namespace {
using namespace corv::engine;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

PhotoPoint colours(int r, int g, int b, int R, int G, int B) {
  PhotoPoint point;
  point.first.r = static_cast<std::uint8_t>(r);
  point.first.g = static_cast<std::uint8_t>(g);
  point.first.b = static_cast<std::uint8_t>(b);
  point.second.r = static_cast<std::uint8_t>(R);
  point.second.g = static_cast<std::uint8_t>(G);
  point.second.b = static_cast<std::uint8_t>(B);
  point.second.image = 1;
  return point;
}

TEST(PhotometricError, WeightsChannelsAndSurvivesZeroSums) {
  struct Case {
    PhotoPoint point;
    double expected;
  } cases[] = {
      {colours(100, 100, 100, 100, 100, 100), 0.0},
      {colours(0, 0, 0, 0, 0, 0), 0.0},                       // every sum 0: replaced by 1
      {colours(0, 10, 0, 0, 30, 0), 40.0 * 20.0 / 40.0},      // green weighs 40
      {colours(10, 0, 0, 30, 0, 0), 30.0 * 20.0 / 40.0},      // red 30
      {colours(0, 0, 0, 0, 0, 255), 30.0},                    // one side black: |b - B| / B
  };
  for (const Case& c : cases) EXPECT_NEAR(unadjustedError(c.point), c.expected, 1e-12);

  // A prediction below zero never divides by a sum of zero or less.
  const double predicted[3] = {-5.0, -5.0, -20.0};
  const double actual[3] = {5.0, 0.0, 5.0};
  const double e = colourDifference(predicted, actual);
  EXPECT_TRUE(std::isfinite(e));
  EXPECT_GT(e, 0.0);
}

PhotoPoint candidate(int region, double flatness, double x) {
  PhotoPoint point;
  point.region = region;
  point.flatness = flatness;
  point.first.x = x;
  point.second.x = x + 1000;
  return point;
}

TEST(PhotometricSampling, RegionQuotasKeepTheFlattestInSamplingOrder) {
  // Region 0: six candidates; region 1: one; 4 cells; 16 analysed of 7 accepted.
  std::vector<PhotoPoint> candidates = {candidate(0, 0.5, 1), candidate(0, 0.1, 2), candidate(1, 0.9, 3),
                                        candidate(0, 0.3, 4), candidate(0, 0.2, 5), candidate(0, 0.4, 6),
                                        candidate(0, 0.6, 7)};
  std::vector<PhotoPoint> out;
  // Region 0: quota min(6, max(min(6, 1 + 24 / 4), 6 * 16 / 7)) = 6: all; region 1 keeps its only point.
  EXPECT_EQ(selectRegionPoints(candidates, 4, 16, 1.0, out), 7);

  // Fewer analysed: region 0 keeps max(min(6, 7), 6 * 2 / 7) -> 6 as well; with 16 cells the least is 2.
  out.clear();
  EXPECT_EQ(selectRegionPoints(candidates, 16, 2, 2.0, out), 3);
  ASSERT_EQ(out.size(), 3u);
  // The two flattest of region 0 in sampling order, then region 1; positions scaled by 2.
  EXPECT_DOUBLE_EQ(out[0].first.x, 4.0);
  EXPECT_DOUBLE_EQ(out[1].first.x, 10.0);
  EXPECT_DOUBLE_EQ(out[1].second.x, 2010.0);
  EXPECT_DOUBLE_EQ(out[2].first.x, 6.0);

  // A fully saturated overlap accepts nothing: no quota, no division by zero.
  out.clear();
  EXPECT_EQ(selectRegionPoints({}, 16, 96, 1.0, out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(PhotometricSampling, OverlapOfPanoramaBoxesIsInclusive) {
  OutputBox overlap;
  EXPECT_TRUE(overlapBox({0, 0, 100, 50}, {60, 10, 100, 100}, overlap));
  EXPECT_EQ(overlap.x0, 60);
  EXPECT_EQ(overlap.y0, 10);
  EXPECT_EQ(overlap.width, 40);
  EXPECT_EQ(overlap.height, 40);
  EXPECT_TRUE(overlapBox({0, 0, 100, 50}, {100, 0, 10, 10}, overlap));  // touching edges meet
  EXPECT_EQ(overlap.width, 0);
  EXPECT_FALSE(overlapBox({0, 0, 100, 50}, {101, 0, 10, 10}, overlap));
}

TEST(PhotometricPasses, PassRowsFixGroupsAndKeepTheScriptsRequest) {
  Project copy;
  copy.images.resize(2);
  copy.photoVars.resize(2);
  for (int k = 0; k < PhotoVars::kCount; ++k) copy.photoVars[0].flags[k] = 1;
  copy.photoVars[1].flags[PhotoVars::X] = 1;
  copy.photoVars[1].flags[PhotoVars::V] = 2;  // linked to image 0
  Project project;
  project.images = copy.images;
  project.photoVars = copy.photoVars;

  const int expected[9] = {2, 5, 5, 7, 5, 7, 12, 7, 14};
  for (int pass = 0; pass < 9; ++pass)
    EXPECT_EQ(selectPassVariables(copy, project, kPhotometricPasses[pass]), expected[pass]) << "pass " << pass;
  // The last pass frees everything the script asked for, links included.
  EXPECT_EQ(project.photoVars[1].flags[PhotoVars::V], 2);
  selectPassVariables(copy, project, kPhotometricPasses[0]);
  EXPECT_EQ(project.photoVars[1].flags[PhotoVars::V], 0);
  EXPECT_EQ(project.photoVars[0].flags[PhotoVars::Y], 0);
}

TEST(PhotometricPasses, BalanceExposuresAroundTheAnchor) {
  Project project;
  project.images.resize(4);
  project.photoVars.resize(4);
  project.images[0].X = 5.0;  // fixed, not the anchor: untouched
  project.images[1].X = 1.0;  // anchor (b2), fixed
  project.images[2].X = 2.0;
  project.images[3].X = 3.0;
  project.images[2].Z = 0.5;
  project.photoVars[2].flags[PhotoVars::X] = 1;
  project.photoVars[3].flags[PhotoVars::X] = 3;  // linked counts too
  project.photoVars[2].flags[PhotoVars::Z] = 1;
  project.options.anchorImage = 2;
  balanceExposures(project);
  EXPECT_DOUBLE_EQ(project.images[0].X, 5.0);
  EXPECT_DOUBLE_EQ(project.images[1].X, -1.0);
  EXPECT_DOUBLE_EQ(project.images[2].X, 0.0);
  EXPECT_DOUBLE_EQ(project.images[3].X, 1.0);
  EXPECT_DOUBLE_EQ(project.images[2].Z, 0.25);  // Z set {1, 2}: mean 0.25
  EXPECT_DOUBLE_EQ(project.images[1].Z, -0.25);

  // An anchor outside the images changes nothing.
  project.options.anchorImage = 9;
  balanceExposures(project);
  EXPECT_DOUBLE_EQ(project.images[3].X, 1.0);
}

// Two images, the second one exposure step darker through the model: most
// points agree with that, a few (a cloud that moved, a reflection) do not
// change at all. The robust loss lets the few count linearly; lmdif must
// minimise that loss itself, not its square, or they pull the exposure
// towards them.
TEST(PhotometricFit, AFewWildPointsDoNotPullTheExposure) {
  Project project;
  project.images.resize(2);
  project.photoVars.resize(2);
  for (ImageParams& image : project.images) {
    image.width = 400;
    image.height = 300;
  }
  project.photoVars[1].flags[PhotoVars::X] = 1;
  project.options.strategyInEffect = 1;
  project.options.penalty = 0;
  project.threadCount = 2;

  ImageParams darker = project.images[1];
  darker.X = 1.0;
  auto linear = std::make_unique<PhotometricChain>();
  auto render = std::make_unique<PhotometricChain>();
  buildLinearisingChain(*linear, project.images[0], true);
  buildRenderingChain(*render, darker);
  for (int k = 0; k < 60; ++k) {
    const double in[4] = {40.0 + 3 * k, 35.0 + 3.2 * k, 30.0 + 2.5 * k, 255.0};
    double scene[4], out[4];
    runChain(*linear, 100, 100, in, scene);
    runChain(*render, 100, 100, scene, out);
    const bool wild = k % 10 == 3;  // unchanged in the second image
    auto level = [](double v) { return static_cast<int>(std::lround(v)); };
    PhotoPoint point = colours(level(in[0]), level(in[1]), level(in[2]), level(wild ? in[0] : out[0]),
                               level(wild ? in[1] : out[1]), level(wild ? in[2] : out[2]));
    point.first.x = point.second.x = 100;
    point.first.y = point.second.y = 100;
    project.photoPoints.push_back(point);
  }
  ASSERT_EQ(runPhotometricLmdif(project), 0);
  EXPECT_NEAR(project.images[1].X, 1.0, 0.1);  // the squared loss ends near 0.72
}

// A project as the summary sees it after an optimization.
Project summaryProject(int points, bool sameErrors) {
  Project project;
  project.images.resize(2);
  project.photoVars.resize(2);
  project.photoVars[1].flags[PhotoVars::X] = 1;
  for (ImageParams& image : project.images) {
    image.width = 400;
    image.height = 300;
    image.halfWidth = 200;
    image.halfHeight = 150;
  }
  project.images[0].fileName = "/photos/a\"b<script><b>&%s%n'c.tif";
  project.images[1].fileName = "C:\\photos\\caf\xC3\xA9 \xFF.jpg";
  for (int k = 0; k < points; ++k) {
    PhotoPoint point = colours(100 + k % 50, 90, 80, 110, 95 + k % 7, 70);
    point.first.x = k % 400;
    point.first.y = k % 300;
    point.second.x = 399 - k % 400;
    point.first.error = point.second.error = sameErrors ? 0.0 : 1.0 + (k % 13) * 0.5;
    project.photoPoints.push_back(point);
  }
  return project;
}

std::string tableOf(const std::string& page, const std::string& name) {
  const std::size_t start = page.find("var " + name + " = [");
  const std::size_t end = page.find("];", start);
  return page.substr(start, end - start);
}

TEST(HtmlSummary, ErrorSampleEveryFifthOfAThousandPoints) {
  const std::string page = buildHtmlSummary(summaryProject(1000, false));
  const std::string table = tableOf(page, "error_data");
  EXPECT_TRUE(contains(table, "\n   [0, 0, 1, "));
  EXPECT_TRUE(contains(table, "\n   [5, 0, 1, "));
  EXPECT_TRUE(contains(table, "\n   [995, 0, 1, "));
  EXPECT_FALSE(contains(table, "\n   [4, 0, 1, "));
  EXPECT_EQ(table.substr(table.size() - 4), "]\n  ") << "no comma after the last row";
}

TEST(HtmlSummary, NeutralValuesGiveEqualCurvesAndFullTransmission) {
  const std::string page = buildHtmlSummary(summaryProject(10, false));
  const std::string curves = tableOf(page, "photometric_data");
  std::size_t rows = 0;
  for (std::size_t pos = curves.find("\n   [", 1); pos != std::string::npos; pos = curves.find("\n   [", pos + 1)) {
    const std::size_t end = curves.find(']', pos);
    const std::string row = curves.substr(pos + 5, end - pos - 5);
    if (row.front() == '"') continue;  // the header
    double values[5];
    ASSERT_EQ(std::sscanf(row.c_str(), "%lf, %lf, %lf, %lf, %lf", &values[0], &values[1], &values[2], &values[3],
                          &values[4]),
              5)
        << row;
    EXPECT_EQ(values[1], values[2]) << row;
    EXPECT_EQ(values[4], 100.0) << row;
    ++rows;
  }
  EXPECT_EQ(rows, 256u);
}

TEST(HtmlSummary, NoDivisionByZeroOrNanWithoutSpreadOrErrors) {
  for (bool same : {true, false}) {
    Project project = summaryProject(same ? 40 : 0, same);
    project.options.errorBefore = 0.0;  // reported as a change of 0 percent
    project.options.errorAfter = std::nan("");
    project.images[0].V = -3.0;  // transmission would divide by a gain below 0
    std::string block;
    appendHtmlSummary(project, block);
    appendPhotometricStatistics(project, block);
    EXPECT_FALSE(contains(block, "nan")) << block.substr(0, 400);
    EXPECT_FALSE(contains(block, "inf"));
    EXPECT_TRUE(contains(block, "Optimization changed the average error by 0.0 percent."));
    EXPECT_TRUE(contains(block, "# Vignetting of 0.00 stops detected"));
  }
}

TEST(HtmlSummary, NamesAreEscapedAndThePageIsValid) {
  const std::string page = buildHtmlSummary(summaryProject(30, false));
  // Only the base names, as JavaScript strings that cannot end the script.
  EXPECT_TRUE(contains(page, "\"a\\\"b\\u003Cscript\\u003E\\u003Cb\\u003E\\u0026%s%n\\u0027c.tif\""));
  EXPECT_TRUE(contains(page, "\"caf\xC3\xA9 \\uFFFD.jpg\""));
  EXPECT_FALSE(contains(page, "photos"));
  EXPECT_EQ(page.find("</script>"), page.rfind("</script>"));
  EXPECT_FALSE(contains(page, "http"));  // nothing is loaded from the network

  std::string problem;
  const corv::test::PageCheck check = corv::test::checkSummaryPage(page, problem);
  if (check == corv::test::PageCheck::kSkipped) GTEST_SKIP() << problem;
  EXPECT_EQ(check, corv::test::PageCheck::kValid) << problem;
}

TEST(HtmlSummary, JavaScriptStrings) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain.tif", "\"plain.tif\""},
      {"a\nb\rc\td", "\"a\\u000Ab\\u000Dc\\u0009d\""},
      {"x\xE2\x80\xA8y", "\"x\\u2028y\""},
      {"\xC0\xAF", "\"\\uFFFD\\uFFFD\""},  // an overlong form is not UTF-8
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"it's", "\"it\\u0027s\""},
  };
  for (const auto& c : cases) EXPECT_EQ(javaScriptString(c.in), c.out) << c.in;
}

}  // namespace
