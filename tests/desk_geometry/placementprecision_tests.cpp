// How precisely the control points an optimizer fit kept place a layout:
// the predicted error of every step between neighbours and of the lens, the
// steps one influential point of a pair holds against the others, and the
// lens the points measure without a distortion term, on projects whose points
// are made from known positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/lensfrompoints.h"
#include "desk/project/placementprecision.h"
#include "tests/desk_geometry/photographed_project.h"

namespace corv::desk {
namespace {

// ---- How precisely the points place a layout ------------------------------
// The photographs placed where they were taken, the first held, and points
// spread over an overlap or bunched on a small part of it.
class PlacementPrecisionTest : public StartPositionsTest {
 protected:
  void photographs(const std::vector<View>& views, double fov) {
    project = std::make_shared<cPTObject>();
    build(views, fov, 0);
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) {
      image->yaw = static_cast<float>(views[i].yaw);
      image->pitch = static_cast<float>(views[i].pitch);
      image->roll = static_cast<float>(views[i].roll);
      ++i;
    }
    project->referenceImage = 1;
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
      project->colControlPoints.add(match(i, j, x1, y1, x2, y2));
      ++made;
    }
  }

  double predictedStepError(std::int32_t first, std::int32_t second, const FitVariables& variables) const {
    for (const StepPrecision& s : placementPrecision(*project, variables).steps)
      if (s.first == first && s.second == second) return s.degrees;
    ADD_FAILURE() << "no step between " << first << " and " << second;
    return 0;
  }

  // The check names the step between photographs first and second (and
  // nothing of the lens).
  void expectStepNamed(const PlacementVerdict& verdict, PlacementCheck check, std::int32_t first,
                       std::int32_t second) const {
    EXPECT_EQ(verdict.check, check) << describe(verdict);
    EXPECT_EQ(verdict.first.number, first);
    EXPECT_EQ(verdict.first.name, "img" + std::to_string(first - 1) + ".jpg");
    EXPECT_EQ(verdict.second.number, second);
    EXPECT_EQ(verdict.second.name, "img" + std::to_string(second - 1) + ".jpg");
    EXPECT_GT(verdict.stepError, verdict.stepAllowed);
    EXPECT_EQ(verdict.stepAllowed, 0.5);
    EXPECT_FALSE(verdict.lensImprecise);
  }
};

// Two photographs 30 degrees apart through a 60 degree lens: a dozen points
// spread over their overlap place them to within the error no spread
// accounts for (a tenth of a degree at most); two
// to four points bunched on a patch of a degree leave them free to turn
// about it by far more than half a degree, and the check names the two.
TEST_F(PlacementPrecisionTest, PointsBunchedOnAPatchDoNotPlaceAPairPointsSpreadOverItDo) {
  photographs({{0, 0, 0}, {30, 0, 0}}, 60);
  tie(0, 1, 12, 3, 27, -18, 18);
  EXPECT_LT(predictedStepError(1, 2, {}), 0.1);
  EXPECT_FALSE(imprecisePlacement(*project, {}).found());
  for (const int bunched : {2, 3, 4}) {
    SCOPED_TRACE(std::to_string(bunched) + " points bunched");
    photographs({{0, 0, 0}, {30, 0, 0}}, 60);
    tie(0, 1, bunched, 14, 15, 2, 3);
    EXPECT_GT(predictedStepError(1, 2, {}), 0.5);
    expectStepNamed(imprecisePlacement(*project, {}), PlacementCheck::StepImprecise, 1, 2);
  }
}

// In a row the bunched pair is named, not its well-tied neighbour; around a
// closed turn the other pairs hold the bunched pair's step (the lens known):
// the turn is placed precisely though one pair's points are few.
TEST_F(PlacementPrecisionTest, ABunchedPairIsNamedInARowAndHeldByTheOthersRoundAClosedTurn) {
  photographs({{0, 0, 0}, {30, 0, 0}, {60, 0, 0}}, 60);
  tie(0, 1, 12, 3, 27, -18, 18);
  tie(1, 2, 3, 44, 45, -5, -4);
  expectStepNamed(imprecisePlacement(*project, {}), PlacementCheck::StepImprecise, 2, 3);
  EXPECT_LT(predictedStepError(1, 2, {}), 0.1);

  photographs(fullTurn(8), 70);
  for (std::size_t k = 0; k < 8; ++k) {
    const double middle = 45.0 * k + 22.5;
    if (k == 3) tie(k, (k + 1) % 8, 3, middle - 0.5, middle + 0.5, 4, 5);
    else tie(k, (k + 1) % 8, 12, middle - 10, middle + 10, -20, 20);
  }
  // Well within the limit, though the loop's error is taken larger than the
  // covariance's.
  EXPECT_LT(predictedStepError(4, 5, {}), 0.25);
  EXPECT_FALSE(imprecisePlacement(*project, {}).found());
}

// Round a closed turn of nine: a pair whose own points are bunched (or of
// which none were kept) rests on the loop of the other eight steps, and its
// predicted error is the loop's, taken larger than the covariance's. Tied by
// five points a pair spread over each overlap, as Auto-Create keeps them, the
// loop holds it within the limit; tied by three, the loop no longer does, and
// the check names the bunched pair.
TEST_F(PlacementPrecisionTest, AStepOnlyTheLoopRoundATurnHoldsRestsOnTheOtherSteps) {
  enum class First { Spread, Bunched, NoneKept };
  const auto turn = [&](First first, int perPair) {
    photographs(fullTurn(9), 70);
    for (std::size_t k = 0; k < 9; ++k) {
      const double middle = 40.0 * k + 20;
      if (k == 0 && first == First::Bunched) tie(0, 1, 3, middle - 0.5, middle + 0.5, 4, 5);
      else tie(k, (k + 1) % 9, perPair, middle - 12, middle + 12, -25, 25);
    }
    CPCollection found = project->colControlPoints;
    if (first == First::NoneKept) {
      CPCollection kept;
      for (const auto& cp : project->colControlPoints)
        if (!(cp->Image1 == "img0.jpg" && cp->image2 == "img1.jpg")) kept.add(cp);
      project->colControlPoints = kept;
    }
    return found;
  };
  const auto step = [](const PlacementPrecision& precision, std::int32_t first, std::int32_t second) {
    for (const StepPrecision& s : precision.steps)
      if (s.first == first && s.second == second) return s;
    ADD_FAILURE() << "no step between " << first << " and " << second;
    return StepPrecision{};
  };

  turn(First::Spread, 5);
  const PlacementPrecision spread = placementPrecision(*project, {});
  for (const StepPrecision& s : spread.steps) EXPECT_FALSE(s.heldByLoop) << s.first << "-" << s.second;
  EXPECT_FALSE(imprecisePlacement(*project, {}).found());

  turn(First::Bunched, 5);
  const StepPrecision bunched = step(placementPrecision(*project, {}), 1, 2);
  EXPECT_TRUE(bunched.heldByLoop);
  EXPECT_GT(bunched.own, 10 * bunched.degrees);
  EXPECT_GT(bunched.fromPoints, step(spread, 1, 2).fromPoints);
  EXPECT_FALSE(imprecisePlacement(*project, {}).found());

  turn(First::Bunched, 3);
  expectStepNamed(imprecisePlacement(*project, {}), PlacementCheck::StepImprecise, 1, 2);

  // A pair none of whose points were kept is judged when the finder's
  // matches of it are given (the layout makes its photographs overlap).
  const CPCollection found = turn(First::NoneKept, 5);
  EXPECT_EQ(placementPrecision(*project, {}).steps.size(), 8u);
  const StepPrecision none = step(placementPrecision(*project, {}, &found), 1, 2);
  EXPECT_TRUE(none.heldByLoop);
  EXPECT_TRUE(std::isinf(none.own));
}

// A row of three photographs 40 degrees apart through a 60 degree lens, its
// lens measured by the points (no EXIF data): points down the middle of each
// overlap are seen alike by both photographs whatever the lens, and measure
// it hardly at all; spread over the overlaps they measure it. A lens an
// earlier fit measured precisely and held stands.
TEST_F(PlacementPrecisionTest, ALensThePointsBarelyTellIsNamedUnlessAnEarlierFitMeasuredIt) {
  const FitVariables lensFree{true, false, 0};
  photographs({{0, 0, 0}, {40, 0, 0}, {80, 0, 0}}, 60);
  tie(0, 1, 10, 11, 29, -20, 20);
  tie(1, 2, 10, 51, 69, -20, 20);
  const PlacementPrecision spread = placementPrecision(*project, lensFree);
  EXPECT_TRUE(spread.determined);
  EXPECT_GT(spread.lensShare, 0);
  EXPECT_FALSE(imprecisePlacement(*project, lensFree).found());

  photographs({{0, 0, 0}, {40, 0, 0}, {80, 0, 0}}, 60);
  tie(0, 1, 10, 19.5, 20.5, -20, 20);
  tie(1, 2, 10, 59.5, 60.5, -20, 20);
  const PlacementPrecision middle = placementPrecision(*project, lensFree);
  EXPECT_GT(middle.lensShare, 5 * spread.lensShare);
  const PlacementVerdict verdict = imprecisePlacement(*project, lensFree);
  EXPECT_TRUE(verdict.lensImprecise) << describe(verdict);
  EXPECT_EQ(verdict.lensAllowed, 3);
  EXPECT_GT(verdict.lensError, verdict.lensAllowed);
  // The same points with the lens held as an earlier fit measured it.
  EXPECT_FALSE(imprecisePlacement(*project, {false, false, 0.001}).found());
  // ... and with it given (EXIF): the points place the photographs.
  EXPECT_FALSE(imprecisePlacement(*project, {}).found());
}

// A lens an earlier fit measured and the last fit held (it refined only the
// orientations): its error stays that fit's, however many points the last
// fit keeps (they did not move it, and that fit counted them already), and a
// row's steps, fitted for it, carry it: a lens 1 % long makes every step of a
// row long together.
TEST_F(PlacementPrecisionTest, AHeldLensKeepsTheErrorItWasMeasuredWithAndARowsStepsCarryIt) {
  photographs({{0, 0, 0}, {40, 0, 0}, {80, 0, 0}}, 60);
  tie(0, 1, 10, 11, 29, -20, 20);
  tie(1, 2, 10, 51, 69, -20, 20);
  const FitVariables precise{false, false, 0.001}, loose{false, false, 0.01};
  EXPECT_NEAR(placementPrecision(*project, loose).focalShare, 0.01, 1e-9);
  EXPECT_LT(predictedStepError(1, 2, precise), 0.1);
  EXPECT_FALSE(imprecisePlacement(*project, precise).found());
  // About 0.37 degrees of a 40 degree step a per cent of focal length.
  EXPECT_GT(predictedStepError(1, 2, loose), 0.3);
  EXPECT_GT(predictedStepError(2, 3, loose), 0.3);
  EXPECT_EQ(imprecisePlacement(*project, loose).check, PlacementCheck::StepImprecise);
}

// A photograph tied by a single point can turn about it: the points do not
// place it at all.
TEST_F(PlacementPrecisionTest, APhotographTiedByOnePointIsNotPlaced) {
  photographs({{0, 0, 0}, {30, 0, 0}, {60, 0, 0}}, 60);
  tie(0, 1, 12, 3, 27, -18, 18);
  tie(1, 2, 1, 40, 50, -10, 10);
  const PlacementPrecision precision = placementPrecision(*project, {});
  EXPECT_FALSE(precision.determined);
  EXPECT_EQ(precision.loose, 3);
  const PlacementVerdict verdict = imprecisePlacement(*project, {});
  EXPECT_EQ(verdict.check, PlacementCheck::PhotographFree);
  EXPECT_EQ(verdict.first.number, 3);
  EXPECT_EQ(verdict.first.name, "img2.jpg");
}

// A full turn of nine through a 50 degree lens as a tripod head leaves it
// (yaw, pitch and roll each up to 1.5 degrees off even steps), five points a
// pair spread over each overlap but between the seventh and the eighth, which
// keep three: two true, one a match 14 pixels off. Its influence moves their
// step by degrees, and its deleted residual is large: an influential outlier,
// found and named. Without it the turn is held.
TEST_F(PlacementPrecisionTest, AnInfluentialOutlierOfAWeakPairIsFoundAndTheStepItBendsNamed) {
  const std::vector<View> views = {{-1.3, -1.2, -0.3}, {41.2, -1.4, 0.1},  {81.1, -1.0, -0.5},
                                   {119.2, -1.5, -0.2}, {160.3, -1.3, -0.6}, {-158.8, -1.2, -1.1},
                                   {-121.4, 1.2, 0.2},  {-79.0, 0.8, -0.5},  {-40.9, 0.3, 0.1}};
  const auto arrange = [&](bool outlier) {
    photographs(views, 50);
    for (std::size_t k = 0; k < 9; ++k) {
      const std::size_t next = (k + 1) % 9;
      const double from = views[k].yaw, to = views[next].yaw + (next == 0 ? 360 : 0);
      const double middle = views[k].yaw + std::remainder(to - from, 360.0) / 2;
      tie(k, next, k == 6 ? 2 : 5, middle - 4, middle + 4, -12, 12);
    }
    if (!outlier) return std::shared_ptr<cControlPoint>();
    // A match of the seventh's and the eighth's overlap whose partner lies 14
    // pixels off where the truth puts it.
    double x1, y1, x2, y2;
    const double yaw = views[6].yaw + std::remainder(views[7].yaw - views[6].yaw, 360.0) / 2 + 2;
    EXPECT_TRUE(pixelOf(6, yaw, 9, x1, y1) && pixelOf(7, yaw, 9, x2, y2));
    auto cp = match(6, 7, x1, y1, x2 + 10, y2 - 10);
    project->colControlPoints.add(cp);
    return cp;
  };
  const auto planted = arrange(true);
  const cControlPoint* outlier = influentialOutlier(*project, {});
  ASSERT_NE(outlier, nullptr);
  EXPECT_EQ(outlier, planted.get());
  expectStepNamed(imprecisePlacement(*project, {}), PlacementCheck::StepImprecise, 7, 8);

  arrange(false);
  EXPECT_EQ(influentialOutlier(*project, {}), nullptr);
  EXPECT_FALSE(imprecisePlacement(*project, {}).found());
}

// A row of six 40 degrees apart through a lens of 61.9 degrees: held at its
// right field of view, the lens the points measure without a distortion term
// is the one taken, within its error; held at 58.7 degrees (the 35 mm value
// of another camera's crop factor), it lies some 6 % of the focal length
// away, many times its error.
TEST_F(PlacementPrecisionTest, TheLensThePointsMeasureWithoutADistortionTermTellsAWrongOne) {
  std::vector<View> row;
  for (int k = 0; k < 6; ++k) row.push_back({-100.0 + 40 * k, 0, 0});
  const double truth = 61.93;
  photographs(row, truth);
  for (std::size_t k = 0; k + 1 < 6; ++k) tie(k, k + 1, 12, row[k].yaw + 12, row[k].yaw + 28, -18, 18);
  const auto right = lensWithoutDistortion(*project);
  ASSERT_TRUE(right.has_value());
  EXPECT_LT(right->focalError, 0.01);
  EXPECT_LT(std::fabs(right->focalShift), 3 * right->focalError) << right->focalShift;
  EXPECT_NEAR(right->fov, truth, 0.3);

  const double wrong = 58.72;
  project->lens_FOV = static_cast<float>(wrong);
  for (const auto& image : project->colImageFiles) {
    image->lens_FOV = static_cast<float>(wrong);
    image->lens_b = 0.0027f;  // what an optimizer gives to make up for it
  }
  const auto held = lensWithoutDistortion(*project);
  ASSERT_TRUE(held.has_value());
  const double expected = std::tan(wrong * kPi / 360) / std::tan(truth * kPi / 360) - 1;
  EXPECT_NEAR(held->focalShift, expected, std::max(3 * held->focalError, 0.005));
  EXPECT_GT(std::fabs(held->focalShift), 4 * held->focalError);
  EXPECT_NEAR(held->fov, truth, 0.5);
}

}  // namespace
}  // namespace corv::desk
