// Auto-Create's choices, each from a table of cases: the lens taken (the EXIF
// data's against the one the control points measure, and again with the
// distortion term held), which of two arrangements is kept, and when a
// layout or a result is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/project/autocreatedecisions.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {
namespace {

// ---- The lens taken

TEST(AutoCreateDecisions, TheEXIFLensIsOverruledOnlyByPointsThatFitTheirOwnLensClearlyBetter) {
  // The EXIF lens stays at 60 degrees while the lens the points measure, its fit and the
  // photograph's width vary.
  struct Case {
    const char* what;
    double exifFov;
    // Two levels can be empty: no measured lens at all, or a measured lens without a comparison
    // because no pair fits both lenses.
    std::optional<MeasuredLens> measured;
    // The limit for a close fit grows with the width: a residual of 2.0 is too loose at 1200
    // pixels, while 3.5 passes at 4000. At 200 pixels 1.0 still passes, because the limit doesn't
    // sink below one pixel.
    double width;
    ExifLensChoice expected;
  };
  // In the comparison the second figure tells how badly the points fit the EXIF lens, the third
  // how badly they fit their own.
  const auto lens = [](double fov, std::optional<LensComparison> fit) { return MeasuredLens{fov, fit}; };
  // 62 and 57.5 degrees count as agreement whatever the fit says. At 40 degrees the points' lens
  // has to pass two tests: fit closely (0.6 does, 2.0 doesn't at this width) and clearly better
  // than the EXIF lens (3.0 against 0.6 does, 0.66 against 0.6 doesn't). Failing either leaves the
  // choice unclear.
  const Case cases[] = {
      {"the points measure no lens", 60, std::nullopt, 1200, ExifLensChoice::NoMeasure},
      {"within the tolerance, however badly the EXIF lens fits", 60, lens(62, LensComparison{5, 9.0, 0.5}), 1200,
       ExifLensChoice::Agree},
      {"just within the tolerance", 60, lens(57.5, LensComparison{5, 9.0, 0.5}), 1200, ExifLensChoice::Agree},
      {"far off, fitting closely and clearly better (a crop factor taken wrongly)", 60,
       lens(40, LensComparison{5, 3.0, 0.6}), 1200, ExifLensChoice::PointsLens},
      {"far off, but no pair fits both lenses", 60, lens(40, std::nullopt), 1200, ExifLensChoice::Unclear},
      {"far off, but the points fit their own lens loosely (many false matches)", 60,
       lens(40, LensComparison{5, 6.0, 2.0}), 1200, ExifLensChoice::Unclear},
      {"far off, but they fit both alike (repeated texture matched onto itself)", 60,
       lens(40, LensComparison{5, 0.66, 0.6}), 1200, ExifLensChoice::Unclear},
      {"a wide photograph allows a looser close fit", 60, lens(40, LensComparison{5, 6.0, 3.5}), 4000,
       ExifLensChoice::PointsLens},
      {"... a narrow one never below a pixel", 60, lens(40, LensComparison{5, 6.0, 1.0}), 200,
       ExifLensChoice::PointsLens},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chooseLensAgainstExif(c.exifFov, c.measured, c.width), c.expected);
  }
}

TEST(AutoCreateDecisions, AKeptEXIFLensGoesWhenTheDistortionTermAloneMadeUpForIt) {
  struct Case {
    const char* what;
    double keptFov;
    // The shift is a share of the focal length, so 0.06 means 6 % longer, and the error is in the
    // same unit.
    LensWithoutDistortion lens;  // focalShift, focalError
    bool exifKept;
    // Being contradicted is only the finding. Overruling also needs the kept lens to come from the
    // EXIF data and the measured one to be a lens a camera could have.
    bool contradicted, overrule;
    // A longer focal length means a narrower field of view, so a positive shift gives 1 here.
    int narrower;  // the sign of keptFov - measuredFov
  };
  // A shift has to exceed both a fixed share and a multiple of its error: 0.03 with error 0.01 is
  // three times the error and still accepted, 0.06 with error 0.005 is twelve times and is not. In
  // the last case the focal length becomes 31 times as long, which turns 10 degrees into about
  // 0.3, so the lens is contradicted but not replaced.
  const Case cases[] = {
    {"the points measure the lens kept", 60, {0, 0.002}, true, false, false, 0},
    {"a rounded focal length, within the share", 60, {0.008, 0.0005}, true, false, false, 1},
    {"beyond the share, but within the measure's errors", 60, {0.03, 0.01}, true, false, false, 1},
    {"beyond both: a longer lens than the EXIF data give", 60, {0.06, 0.005}, true, true, true, 1},
    {"beyond both: a shorter lens", 60, {-0.06, 0.005}, true, true, true, -1},
    {"beyond both, but the lens was estimated, not the EXIF data's", 60, {0.06, 0.005}, false, true, false, 1},
    {"so long a lens that no camera has it", 10, {30, 0.5}, true, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeptLensCheck check = judgeLensWithDistortionHeld(c.keptFov, c.lens, c.exifKept);
    EXPECT_EQ(check.contradicted, c.contradicted);
    EXPECT_EQ(check.overrule, c.overrule);
    const double d = c.keptFov - check.measuredFov;
    // Yields 1, 0 or -1; the band of 1e-9 keeps rounding in the tangent and its inverse from
    // counting as a difference when the shift is 0.
    EXPECT_EQ((d > 1e-9) - (d < -1e-9), c.narrower) << check.measuredFov;
  }
  // The field of view follows the focal length: 5 % longer, tan(half) 5 % smaller.
  const KeptLensCheck longer = judgeLensWithDistortionHeld(90, {0.05, 0.001}, true);
  // Dividing by 360 takes half the angle and turns it into radians at once. The tangent of 45
  // degrees is 1, so the new one must be 1 / 1.05, a field of about 87.2 degrees.
  EXPECT_NEAR(std::tan(longer.measuredFov * M_PI / 360), 1 / 1.05, 1e-9);
}

TEST(AutoCreateDecisions, APointsLensIsFarFromTheEXIFDataBeyondAShareOfItsFieldOfView) {
  struct Case {
    double points, exif;
    bool far;
  };
  // The limit is a share and not a number of degrees: at 60 it lies between 2.9 and 3.1, at 10
  // between 0.4 and 0.6, both in line with one twentieth. It holds to either side, as 56.9 shows.
  const Case cases[] = {{60, 60, false}, {62.9, 60, false}, {63.1, 60, true}, {56.9, 60, true}, {10.4, 10, false},
                        {10.6, 10, true}};
  for (const Case& c : cases) EXPECT_EQ(pointsLensFarFromExif(c.points, c.exif), c.far) << c.points << " " << c.exif;
}

// ---- The layout kept between two arrangements

// A pair as weighed against a layout.
PairWeighed pair(std::int32_t a, std::int32_t b, int inliers, double spread, double residual, double pixels,
                 double degrees = 0) {
  PairWeighed w;
  w.first = a;
  w.second = b;
  // Three points more than the inliers, so even a pair without inliers had points found.
  w.found = inliers + 3;
  w.inliers = inliers;
  w.spread = spread;
  w.own = residual;
  w.pixels = pixels;
  w.apart = degrees;
  return w;
}
// Strong evidence that the layout respects: twelve inliers, well spread, 1 pixel and 0.05 degrees
// off.
PairWeighed held(std::int32_t a, std::int32_t b, double pixels = 1.0, int inliers = 12) {
  return pair(a, b, inliers, 0.8, 0.7, pixels, 0.05);
}
// The same evidence as a held pair; only the 40 pixels and 4 degrees by which the layout misses it
// differ, so the layout alone makes it contradicted.
PairWeighed contradicted(std::int32_t a, std::int32_t b, int inliers = 12) {
  return pair(a, b, inliers, 0.8, 0.7, 40, 4);
}
// Two inliers without spread are too little to accuse a layout, even though it misses them by 60
// pixels.
PairWeighed weak(std::int32_t a, std::int32_t b) { return pair(a, b, 2, 0, 0.4, 60, 5); }

// Reduces the pairs to their numbers but keeps their order, so the comparisons also check that the
// sorting leaves the input order alone.
std::vector<std::pair<int, int>> names(const std::vector<PairWeighed>& pairs) {
  std::vector<std::pair<int, int>> out;
  for (const PairWeighed& w : pairs) out.emplace_back(w.first, w.second);
  return out;
}

TEST(AutoCreateDecisions, PairsAreSortedByWhatTheLayoutDoesToThem) {
  using Names = std::vector<std::pair<int, int>>;
  const std::vector<PairWeighed> weighed = {
      held(1, 2, 1.0),
      contradicted(2, 3),
      weak(3, 4),
      pair(4, 5, 2, 0, 0.4, 1.0, 0.05),  // weak, held
      pair(5, 6, 0, 0, 0, 0, 0),         // no inliers
      held(1, 6, 2.0),
      pair(2, 6, 12, 0.1, 0.7, 40, 4),  // many inliers bunched: no consensus, contradicted
      held(3, 6, 3.0),
  };
  // Pairs 4-5 and 5-6 end up in none of the three lists: the first is weak but held, the second
  // has no inliers to weigh.
  const LayoutWeighing w = classifyPairs(weighed);
  EXPECT_EQ(names(w.contradicted), (Names{{2, 3}}));
  // Pair 2-6 has twelve inliers, but a spread of 0.1 isn't enough for consensus, so it counts as
  // weak and not as contradicted.
  EXPECT_EQ(names(w.weak), (Names{{3, 4}, {2, 6}}));
  EXPECT_EQ(names(w.consensus), (Names{{1, 2}, {1, 6}, {3, 6}}));
  // Taken from 1, 2 and 3 pixels; the weak pair 4-5, held at 1 pixel, has no say in it.
  EXPECT_DOUBLE_EQ(w.precision, 2.0);  // the median of the held pairs with consensus
  // Without pairs there is no median, and the precision is 0.
  EXPECT_DOUBLE_EQ(classifyPairs({}).precision, 0);
}

TEST(AutoCreateDecisions, TheRefinedLayoutIsKeptOnlyWhenItContradictsFewerInliersAndBreaksNoTrueNeighbour) {
  LayoutWeighing first;
  // Twenty contradicted inliers in all, ten in each pair: the figures a second layout has to beat.
  first.contradicted = {contradicted(2, 3, 10), contradicted(3, 4, 10)};
  first.precision = 1.0;
  struct Case {
    const char* what;
    std::vector<PairWeighed> secondContradicted;
    double secondPrecision;
    RefinedVerdict expected;
    // Only pairs the first layout did not contradict are listed here; those both break are left
    // out.
    std::vector<std::pair<int, int>> newly;
  };
  // With a first precision of 1.0 the second may reach 1.5 but not 1.6. Still breaking both old
  // pairs is no gain, 20 inliers against 20, while breaking one is, 10 against 20. A newly broken
  // pair of 6 inliers, weaker than the old ones with 10, makes both layouts doubtful and leads to
  // a refusal; one of 14 inliers speaks for the first layout.
  const Case cases[] = {
      {"contradicts nothing, as closely", {}, 1.2, RefinedVerdict::KeepRefined, {}},
      {"contradicts nothing, at the limit", {}, 1.5, RefinedVerdict::KeepRefined, {}},
      {"contradicts nothing, but holds the rest less closely (a bent lens)", {}, 1.6, RefinedVerdict::KeepFirst, {}},
      {"contradicts the same pairs still", {contradicted(2, 3, 10), contradicted(3, 4, 10)}, 1.0,
       RefinedVerdict::KeepFirst, {}},
      {"contradicts one of them still, and nothing else", {contradicted(3, 4, 10)}, 1.0, RefinedVerdict::KeepRefined,
       {}},
      {"contradicts a weaker pair the first held", {contradicted(4, 5, 6)}, 1.0, RefinedVerdict::Refuse, {{4, 5}}},
      {"breaks a stronger true neighbour (folded onto repeated texture)", {contradicted(1, 5, 14)}, 1.0,
       RefinedVerdict::KeepFirst, {{1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutWeighing second;
    second.contradicted = c.secondContradicted;
    second.precision = c.secondPrecision;
    const RefinedLayoutDecision d = chooseRefinedLayout(first, second);
    EXPECT_EQ(d.verdict, c.expected);
    EXPECT_EQ(names(d.newlyContradicted), c.newly);
  }
  // A first layout that held its pairs within a fraction of a pixel: the slack, not the gain, bounds the second.
  LayoutWeighing tight = first;
  // One and a half times 0.2 would be 0.3, yet 0.65 is still accepted and 0.75 is not. The second
  // layout contradicts nothing, so precision alone decides.
  tight.precision = 0.2;
  LayoutWeighing second;
  second.precision = 0.65;
  EXPECT_EQ(chooseRefinedLayout(tight, second).verdict, RefinedVerdict::KeepRefined);
  second.precision = 0.75;
  EXPECT_EQ(chooseRefinedLayout(tight, second).verdict, RefinedVerdict::KeepFirst);
}

TEST(AutoCreateDecisions, AWeakPairIsKeptOnlyByALayoutThatHoldsItAndEveryOtherPair) {
  LayoutWeighing first;
  first.weak = {weak(3, 4)};
  first.consensus = {held(1, 2), held(2, 3)};
  first.precision = 1.0;
  // What the rearrangement has to hold: the weak pair it was made for and the pairs with consensus
  // from the first layout.
  std::vector<PairWeighed> heldPairs = first.weak;
  heldPairs.insert(heldPairs.end(), first.consensus.begin(), first.consensus.end());
  // Returns an optional so that an empty one can stand for an arrangement that failed.
  const auto weighing = [](std::vector<PairWeighed> contra, std::vector<PairWeighed> weakOnes, double precision) {
    LayoutWeighing w;
    w.contradicted = std::move(contra);
    w.weak = std::move(weakOnes);
    w.precision = precision;
    return std::optional<LayoutWeighing>(w);
  };
  // Photographs a and b on one spot, showing different things.
  const auto oneSpot = [](std::int32_t a, std::int32_t b) {
    // Sets just the kind and the two numbers, the parts compared in the loop below.
    ResultVerdict v;
    v.check = ResultCheck::OneSpotShowsDifferentThings;
    v.first.number = a;
    v.second.number = b;
    return v;
  };
  struct Case {
    const char* what;
    std::optional<LayoutWeighing> second;
    ResultVerdict folded;
    WeakPairVerdict verdict;
    FirstAgainBecause because;
    bool foldAsked;
  };
  // The order of the cases follows the order of the checks: failure, a contradicted consensus
  // pair, a weak pair still broken, then the fold. The first four outcomes go back to the first
  // layout with a reason. Once the fold check has passed, another broken weak pair or a precision
  // of 1.6 against 1.0 means refusal, and only the last case is kept.
  const Case cases[] = {
      {"the arrangement failed", std::nullopt, {}, WeakPairVerdict::KeepFirst, FirstAgainBecause::Failed, false},
      {"it contradicts a pair with consensus", weighing({contradicted(1, 2)}, {}, 1.0), {}, WeakPairVerdict::KeepFirst,
       FirstAgainBecause::Contradicts, false},
      {"it contradicts the weak pair still", weighing({}, {weak(3, 4)}, 1.0), {}, WeakPairVerdict::KeepFirst,
       FirstAgainBecause::StillBroken, false},
      {"it holds them by folding photographs onto one spot", weighing({}, {}, 1.0), oneSpot(2, 5),
       WeakPairVerdict::KeepFirst, FirstAgainBecause::Folded, true},
      {"it holds them and breaks another weak pair", weighing({}, {weak(4, 5)}, 1.0), {}, WeakPairVerdict::Refuse,
       FirstAgainBecause::None, true},
      {"it holds them, the others less closely", weighing({}, {}, 1.6), {}, WeakPairVerdict::Refuse,
       FirstAgainBecause::None, true},
      {"it holds them and every other pair", weighing({}, {}, 1.1), {}, WeakPairVerdict::KeepRearranged,
       FirstAgainBecause::None, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    // The fold check is handed over as a function, and the counter shows that it runs once at most
    // and not at all when an earlier check has decided.
    const WeakPairDecision d = judgeWeakPairRearrangement(first, heldPairs, c.second, [&] {
      ++asked;
      return c.folded;
    });
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.because, c.because);
    // The fold verdict is handed on in the decision, and stays at its default when the check was
    // not run.
    EXPECT_EQ(d.folded.check, c.folded.check);
    EXPECT_EQ(d.folded.first.number, c.folded.first.number);
    EXPECT_EQ(d.folded.second.number, c.folded.second.number);
    EXPECT_EQ(asked, c.foldAsked ? 1 : 0) << "the photographs' pixels are read only for a layout that holds the pairs";
  }
}

// ---- Pairs judged false on the way

std::shared_ptr<cControlPoint> point(const std::string& a, const std::string& b, int alignment = 0) {
  auto cp = std::make_shared<cControlPoint>();
  cp->Image1 = a;
  cp->image2 = b;
  cp->alignmentCode = alignment;
  return cp;
}

TEST(AutoCreateDecisions, PairsGoneAreThoseWhoseOrdinaryPointsAllWent) {
  // The first two join the same photographs in opposite order and must count as one pair. Code 1
  // makes a line point, 0 an ordinary one.
  const auto ab = point("a.jpg", "b.jpg"), ba = point("b.jpg", "a.jpg"), bc = point("b.jpg", "c.jpg"),
             cdLine = point("c.jpg", "d.jpg", 1), cd = point("c.jpg", "d.jpg");
  CPCollection before;
  for (const auto& cp : {ab, ba, bc, cdLine, cd}) before.add(cp);
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<cControlPoint>> after;
    std::set<ImagePair> gone;
  };
  // Pair a-b survives on either of its two points. When the ordinary c-d point goes, the line
  // point between the same photographs does not save the pair. The expected pairs are written with
  // the lower name first.
  const Case cases[] = {
      {"nothing went", {ab, ba, bc, cdLine, cd}, {}},
      {"one point of a pair went, the pair stays (either order)", {ba, bc, cdLine, cd}, {}},
      {"a whole pair went", {ab, cdLine, cd}, {{"b.jpg", "c.jpg"}}},
      {"a line point does not hold a pair", {ab, ba, bc, cdLine}, {{"c.jpg", "d.jpg"}}},
      {"everything went", {}, {{"a.jpg", "b.jpg"}, {"b.jpg", "c.jpg"}, {"c.jpg", "d.jpg"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPCollection after;
    for (const auto& cp : c.after) after.add(cp);
    EXPECT_EQ(pairsGone(before, after), c.gone);
  }
  // Taken out again: every ordinary point of the pairs named, in either order, and no line point.
  const CPCollection kept = withoutPairs(before, {{"a.jpg", "b.jpg"}, {"c.jpg", "d.jpg"}});
  // Of the five points, both a-b points and the ordinary c-d point go; item counts from 1.
  ASSERT_EQ(kept.count(), std::size_t{2});
  EXPECT_EQ(kept.item(1), bc);
  EXPECT_EQ(kept.item(2), cdLine);
}

// ---- Refusals

TEST(AutoCreateDecisions, OnlyAFinderThatComparesEveryPairCountsNeighboursWithoutPointsAgainstALayout) {
  struct Case {
    bool cpfind;
    const char* arguments;
    bool everyPair;
  };
  // The same option gives opposite answers in the first and fourth rows: it only limits the search
  // when the finder is cpfind. In the last row the option is recognised among other arguments.
  const Case cases[] = {
      {false, "--linearmatch", true},
      {true, "", true},
      {true, "--fullscale --celeste", true},
      {true, "--linearmatch", false},
      {true, "--multirow -o %o %s", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(finderComparesEveryPair(c.cpfind, c.arguments), c.everyPair) << c.cpfind << " " << c.arguments;
}

TEST(AutoCreateDecisions, TheAverageDistanceRefusesOnlyAboveAThresholdThatIsOn) {
  struct Case {
    bool checked;
    double average, threshold;
    bool refused;
  };
  // An average equal to the threshold still passes, and with the check off even 50 against 5 does.
  const Case cases[] = {{false, 50, 5, false}, {true, 4.9, 5, false}, {true, 5, 5, false}, {true, 5.01, 5, true}};
  for (const Case& c : cases)
    EXPECT_EQ(averageDistanceAboveThreshold(c.checked, c.average, c.threshold), c.refused) << c.average;
}

// TEST_F needs a class derived from the googletest base; the desk fixture is added for the test
// that builds a project.
class AutoCreateDecisionsProject : public ::testing::Test, public test::DeskFixture {};

TEST_F(AutoCreateDecisionsProject, ImagesWithoutPointsAreNamedAsFoundNoneForOrRemoved) {
  // Images are numbered from 1 in the order they are added, so c, d and e are 3, 4 and 5 below.
  cPTObject project;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) {
    auto f = std::make_shared<cFileData>();
    f->name = name;
    project.addFileData(f);
  }
  CPCollection found;
  for (const auto& cp : {point("a.jpg", "b.jpg"), point("b.jpg", "c.jpg"), point("c.jpg", "d.jpg"),
                         point("e.jpg", "e.jpg", 1)})
    found.add(cp);
  // The passes kept a-b only: c and d lost theirs, e never had one with another photograph.
  project.colControlPoints.add(point("a.jpg", "b.jpg"));
  const ImagesWithoutPoints without = imagesWithoutPoints(project, found);
  // Photographs c and d had points among those found and have none left in the project, so theirs
  // were removed.
  EXPECT_EQ(without.removed, (std::vector<std::int32_t>{3, 4}));
  // The only point e had is a line point on itself, which does not tie it to another photograph.
  EXPECT_EQ(without.unplaced, (std::vector<std::int32_t>{5}));
  // Now the project holds all the points found, and the line point on e is enough to keep it off
  // both lists.
  project.colControlPoints = found;
  const ImagesWithoutPoints all = imagesWithoutPoints(project, found);
  EXPECT_TRUE(all.removed.empty());
  EXPECT_TRUE(all.unplaced.empty());
}

}  // namespace
}  // namespace corv::desk
