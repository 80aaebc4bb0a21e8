// How precisely a layout's control points place the photographs and measure
// the lens: projects whose photographs stand where they were taken, with
// points made by projecting shared directions into both photographs (whole
// pixels, as the project stores them), spread over an overlap or bunched on a
// small part of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/placementprecision.h"
#include "engine/transform.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct View {
  double yaw, pitch;
};

class PlacementPrecisionTest : public ::testing::Test, public test::DeskFixture {
 protected:
  // The photographs placed where they were taken (the first held).
  void photographs(const std::vector<View>& views, double fov) {
    views_ = views;
    fov_ = fov;
    project = std::make_shared<cPTObject>();
    for (std::size_t i = 0; i < views.size(); ++i) {
      auto f = std::make_shared<cFileData>();
      f->name = "img" + std::to_string(i) + ".jpg";
      f->width = kWidth;
      f->height = kHeight;
      f->lens_FOV = static_cast<float>(fov);
      f->yaw = static_cast<float>(views[i].yaw);
      f->pitch = static_cast<float>(views[i].pitch);
      project->addFileData(f);
    }
    project->lens_FOV = static_cast<float>(fov);
    project->referenceImage = 1;
  }

  // Where a direction lands in photograph i, by the engine's own orientation
  // matrix (camera frame: x ahead, y to the left, z up).
  bool pixelOf(std::size_t i, double yaw, double pitch, double& x, double& y) const {
    double r[9];
    engine::rotationMatrix(views_[i].yaw, views_[i].pitch, 0, r, false);
    const double l = yaw * kPi / 180, f = pitch * kPi / 180;
    const double d[3] = {std::cos(l) * std::cos(f), -std::sin(l) * std::cos(f), std::sin(f)};
    const double c0 = r[0] * d[0] + r[3] * d[1] + r[6] * d[2];
    const double c1 = r[1] * d[0] + r[4] * d[1] + r[7] * d[2];
    const double c2 = r[2] * d[0] + r[5] * d[1] + r[8] * d[2];
    if (c0 < 0.1) return false;
    const double focal = kWidth / 2.0 / std::tan(fov_ * kPi / 360);
    x = kWidth / 2.0 - focal * c1 / c0;
    y = kHeight / 2.0 - focal * c2 / c0;
    return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
  }

  // count matches between photographs i and j of directions drawn (seeded)
  // from the given box of yaw and pitch (degrees).
  void tie(std::size_t i, std::size_t j, int count, double yawFrom, double yawTo, double pitchFrom, double pitchTo) {
    std::mt19937 random(static_cast<unsigned>(100 * i + j + count));
    std::uniform_real_distribution<double> yaw(yawFrom, yawTo), pitch(pitchFrom, pitchTo);
    for (int made = 0, tries = 0; made < count && tries < 10000; ++tries) {
      const double l = yaw(random), f = pitch(random);
      double x1, y1, x2, y2;
      if (!pixelOf(i, l, f, x1, y1) || !pixelOf(j, l, f, x2, y2)) continue;
      auto cp = std::make_shared<cControlPoint>();
      cp->Image1 = "img" + std::to_string(i) + ".jpg";
      cp->image2 = "img" + std::to_string(j) + ".jpg";
      cp->x1 = static_cast<std::int32_t>(std::lround(x1));
      cp->y1 = static_cast<std::int32_t>(std::lround(y1));
      cp->x2 = static_cast<std::int32_t>(std::lround(x2));
      cp->y2 = static_cast<std::int32_t>(std::lround(y2));
      project->colControlPoints.add(cp);
      ++made;
    }
  }

  double stepDoubt(std::int32_t first, std::int32_t second, const FitVariables& variables) const {
    for (const StepDoubt& s : placementPrecision(*project, variables).steps)
      if (s.first == first && s.second == second) return s.degrees;
    ADD_FAILURE() << "no step between " << first << " and " << second;
    return 0;
  }

  static constexpr int kWidth = 1200, kHeight = 900;
  std::shared_ptr<cPTObject> project;
  std::vector<View> views_;
  double fov_ = 0;
};

// Two photographs 30 degrees apart through a 60 degree lens: a dozen points
// spread over their overlap place them to a few hundredths of a degree; two
// to four points bunched on a patch of a degree leave them free to turn
// about it by far more than half a degree, and the check names the two.
TEST_F(PlacementPrecisionTest, PointsBunchedOnAPatchDoNotPlaceAPairPointsSpreadOverItDo) {
  photographs({{0, 0}, {30, 0}}, 60);
  tie(0, 1, 12, 3, 27, -18, 18);
  EXPECT_LT(stepDoubt(1, 2, {}), 0.05);
  EXPECT_EQ(imprecisePlacement(*project, {}), "");
  for (const int bunched : {2, 3, 4}) {
    SCOPED_TRACE(std::to_string(bunched) + " points bunched");
    photographs({{0, 0}, {30, 0}}, 60);
    tie(0, 1, bunched, 14, 15, 2, 3);
    EXPECT_GT(stepDoubt(1, 2, {}), 0.5);
    const std::string problem = imprecisePlacement(*project, {});
    EXPECT_NE(problem.find("photographs 1 (img0.jpg) and 2 (img1.jpg) precisely enough"), std::string::npos)
        << problem;
  }
}

// In a row the bunched pair is named, not its well-tied neighbour; around a
// closed turn the other pairs hold the bunched pair's step (the lens known):
// the turn is placed precisely though one pair's points are few.
TEST_F(PlacementPrecisionTest, ABunchedPairIsNamedInARowAndHeldByTheOthersRoundAClosedTurn) {
  photographs({{0, 0}, {30, 0}, {60, 0}}, 60);
  tie(0, 1, 12, 3, 27, -18, 18);
  tie(1, 2, 3, 44, 45, -5, -4);
  const std::string problem = imprecisePlacement(*project, {});
  EXPECT_NE(problem.find("photographs 2 (img1.jpg) and 3 (img2.jpg) precisely enough"), std::string::npos)
      << problem;
  EXPECT_LT(stepDoubt(1, 2, {}), 0.05);

  std::vector<View> turn;
  for (int k = 0; k < 8; ++k) turn.push_back({std::remainder(45.0 * k, 360.0), 0});
  photographs(turn, 70);
  for (std::size_t k = 0; k < 8; ++k) {
    const double middle = 45.0 * k + 22.5;
    if (k == 3) tie(k, (k + 1) % 8, 3, middle - 0.5, middle + 0.5, 4, 5);
    else tie(k, (k + 1) % 8, 12, middle - 10, middle + 10, -20, 20);
  }
  EXPECT_LT(stepDoubt(4, 5, {}), 0.1);
  EXPECT_EQ(imprecisePlacement(*project, {}), "");
}

// A row of three photographs 40 degrees apart through a 60 degree lens, its
// lens measured by the points (no EXIF data): points down the middle of each
// overlap are seen alike by both photographs whatever the lens, and measure
// it hardly at all; spread over the overlaps they measure it. A lens an
// earlier fit measured precisely and held stands.
TEST_F(PlacementPrecisionTest, ALensThePointsBarelyTellIsNamedUnlessAnEarlierFitMeasuredIt) {
  const FitVariables lensFree{true, false, 0};
  photographs({{0, 0}, {40, 0}, {80, 0}}, 60);
  tie(0, 1, 10, 11, 29, -20, 20);
  tie(1, 2, 10, 51, 69, -20, 20);
  const PlacementPrecision spread = placementPrecision(*project, lensFree);
  EXPECT_TRUE(spread.determined);
  EXPECT_GT(spread.lensShare, 0);
  EXPECT_EQ(imprecisePlacement(*project, lensFree), "");

  photographs({{0, 0}, {40, 0}, {80, 0}}, 60);
  tie(0, 1, 10, 19.5, 20.5, -20, 20);
  tie(1, 2, 10, 59.5, 60.5, -20, 20);
  const PlacementPrecision middle = placementPrecision(*project, lensFree);
  EXPECT_GT(middle.lensShare, 5 * spread.lensShare);
  const std::string problem = imprecisePlacement(*project, lensFree);
  EXPECT_NE(problem.find("lens"), std::string::npos) << problem;
  // The same points with the lens held as an earlier fit measured it.
  EXPECT_EQ(imprecisePlacement(*project, {false, false, 0.001}), "");
  // ... and with it given (EXIF): the points place the photographs.
  EXPECT_EQ(imprecisePlacement(*project, {}), "");
}

// A photograph tied by a single point can turn about it: the points do not
// place it at all.
TEST_F(PlacementPrecisionTest, APhotographTiedByOnePointIsNotPlaced) {
  photographs({{0, 0}, {30, 0}, {60, 0}}, 60);
  tie(0, 1, 12, 3, 27, -18, 18);
  tie(1, 2, 1, 40, 50, -10, 10);
  const PlacementPrecision precision = placementPrecision(*project, {});
  EXPECT_FALSE(precision.determined);
  EXPECT_EQ(precision.loose, 3);
  const std::string problem = imprecisePlacement(*project, {});
  EXPECT_NE(problem.find("do not place photograph 3 (img2.jpg)"), std::string::npos) << problem;
}

}  // namespace
}  // namespace corv::desk
