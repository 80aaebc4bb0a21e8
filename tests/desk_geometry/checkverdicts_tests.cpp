// The sentence a user reads for each verdict of the checks of a result and of
// the precision of a layout: one case per kind of verdict, with the figures
// rounded as the sentence shows them.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "desk/project/checkverdicts.h"

namespace corv::desk {
namespace {

// Pins, word for word, the sentences that describe gives for verdicts on a result and on the
// precision of a placement. Each table pairs a function that fills the fields of one kind of
// verdict with the sentence expected. The loops start every case from a fresh verdict, so no field
// carries over, and check found() along with the text, an empty sentence standing for nothing
// found. The photographs get a name made from their number, so a sentence shows whether it uses
// the number alone or both.
NamedPhotograph photograph(std::int32_t number) { return {number, "IMG_" + std::to_string(number) + ".jpg"}; }

TEST(CheckVerdicts, EachResultVerdictReadsAsItsSentence) {
  struct Case {
    const char* what;
    // A function and not a ready verdict, because each kind fills different fields and the rest
    // should stay at their defaults.
    std::function<void(ResultVerdict&)> set;
    const char* sentence;
  };
  const Case cases[] = {
      {"nothing found", [](ResultVerdict&) {}, ""},
      {"separate groups",
       [](ResultVerdict& v) {
         v.check = ResultCheck::SeparateGroups;
         // File names are shown without folders where they are unique; the two d.jpg would look
         // the same, so they keep their paths. A bar separates the groups.
         v.groups = {{"a.jpg", "b.jpg"}, {"c.jpg"}, {"/one/d.jpg", "/two/d.jpg"}};
       },
       "the photographs fall into 3 groups that share no control points (a.jpg, b.jpg | c.jpg | /one/d.jpg, "
       "/two/d.jpg)"},
      {"an impossible rectilinear lens",
       [](ResultVerdict& v) {
         v.check = ResultCheck::ImpossibleRectilinearLens;
         // Rounded to one decimal: 185.04 reads 185.0.
         v.fieldOfView = 185.04;
       },
       "the optimizer gave a rectilinear lens a field of view of 185.0 degrees, which no such lens has"},
      {"a lens narrower than any camera's",
       [](ResultVerdict& v) {
         v.check = ResultCheck::LensNarrowerThanAnyCamera;
         // Such a narrow lens gets two decimals, since 0.016 with one would read 0.0.
         v.fieldOfView = 0.016;
       },
       "the optimizer gave the lens a field of view of 0.02 degrees, narrower than any camera lens: the photographs "
       "do not look like turns of one camera (photographs of a flat subject taken side by side cannot be stitched as "
       "a panorama)"},
      {"points far on average",
       [](ResultVerdict& v) {
         v.check = ResultCheck::PointsFarOnAverage;
         // Distances and their limits have two decimals, so 43.004 reads 43.00 and the whole
         // number 10 reads 10.00.
         v.distance = 43.004;
         v.allowed = 10;
       },
       "the control points lie 43.00 pixels from where the optimized positions put them on average (more than "
       "10.00): the photographs are not placed right"},
      {"points far on average, false matches left out",
       [](ResultVerdict& v) {
         v.check = ResultCheck::PointsFarOnAverage;
         v.distance = 12.5;
         v.allowed = 10;
         // A count above 0 adds the remark in parentheses; the case before leaves it at its
         // default and the sentence goes without.
         v.falseMatchesLeftOut = 3;
       },
       "the control points lie 12.50 pixels from where the optimized positions put them on average (3 control "
       "point(s) far beyond all the others, false matches, left out) (more than 10.00): the photographs are not "
       "placed right"},
      {"a lens that does not fit",
       [](ResultVerdict& v) {
         v.check = ResultCheck::LensMisfitsPoints;
         v.distance = 5.3;
         v.allowed = 3;
         // A single match keeps the same wording, point(s), as three do.
         v.falseMatchesLeftOut = 1;
       },
       "the control points lie 5.30 pixels from where the optimized positions put them on average (1 control "
       "point(s) far beyond all the others, false matches, left out), many times what a finder's points give on a "
       "lens that fits (more than 3.00): the rectilinear lens taken does not fit the photographs, and the positions "
       "it gives are not right"},
      {"one point far",
       [](ResultVerdict& v) {
         v.check = ResultCheck::PointFar;
         v.distance = 400;
         v.allowed = 60;
       },
       "a control point lies 400.00 pixels from where the optimized positions put it (more than 60.00): the "
       "photographs are not placed right"},
      {"one pair far",
       [](ResultVerdict& v) {
         v.check = ResultCheck::PairFar;
         // Only the numbers appear in this sentence, although the photographs carry names too.
         v.first = photograph(3);
         v.second = photograph(4);
         v.distance = 90;
         v.allowed = 10;
       },
       "the control points between images 3 and 4 lie 90.00 pixels from where the optimized positions put them (more "
       "than 10.00): the photographs are not placed right"},
      {"a canvas too large",
       [](ResultVerdict& v) {
         v.check = ResultCheck::CanvasTooLarge;
         v.width = 8000;
         v.height = 37029;
       },
       "the panorama would be 8000 x 37029 pixels, far more than the photographs can fill"},
      {"one spot, different things",
       [](ResultVerdict& v) {
         v.check = ResultCheck::OneSpotShowsDifferentThings;
         v.first = photograph(1);
         v.second = photograph(4);
         // The two counts are shown as a share: 7 of 20 is 35%.
         v.count = 7;
         v.outOf = 20;
       },
       "images 1 and 4 are placed on one spot, but they show different things over 35% of it: the photographs are "
       "not placed right (a repeated pattern can make different places look alike)"},
      {"an overlap without points",
       [](ResultVerdict& v) {
         v.check = ResultCheck::OverlapWithoutPoints;
         v.first = photograph(1);
         v.second = photograph(2);
         // Here the share is given directly as a fraction, and 0.716 is rounded to 72%.
         v.overlap = 0.716;
       },
       "images 1 (IMG_1.jpg) and 2 (IMG_2.jpg) overlap by 72% where they are placed, but the finder found no "
       "control point between them: the photographs are not placed right"},
      {"a turn its points do not hold",
       [](ResultVerdict& v) {
         v.check = ResultCheck::TurnNotHeldByPoints;
         // The photographs are named in the order given, last then first, because this pair closes
         // the turn; they are not sorted.
         v.first = photograph(6);
         v.second = photograph(1);
       },
       "the photographs go all the way round, but images 6 (IMG_6.jpg) and 1 (IMG_1.jpg), which close the turn, "
       "share no control points: the points do not hold the turn (the lens alone closes it, and a lens other than "
       "the one taken closes it with every step wrong)"},
      {"a canvas too small",
       [](ResultVerdict& v) {
         v.check = ResultCheck::CanvasTooSmall;
         v.width = 102;
         v.height = 34;
       },
       "the panorama would be 102 x 34 pixels, a small part of one photograph"},
      {"a full turn cut",
       [](ResultVerdict& v) {
         v.check = ResultCheck::FullTurnCut;
         // In this verdict the field holds the span of the panorama, where the lens verdicts above
         // use it for the lens.
         v.fieldOfView = 320;
       },
       "the photographs go all the way round, but the panorama would span only 320.0 degrees: part of the scene "
       "would be left out"},
      {"photographs cut",
       [](ResultVerdict& v) {
         v.check = ResultCheck::PhotographsCut;
         v.fieldOfView = 120;
         // The reach is measured from the centre, so it compares with half the span: 75 degrees
         // against 60, which is why something is cut.
         v.reach = 74.96;
       },
       "the panorama would span 120.0 degrees, but the photographs reach 75.0 degrees from its centre: part of them "
       "would be left out"},
      {"a lens that holds few of the finder's points",
       [](ResultVerdict& v) {
         v.check = ResultCheck::LensHoldsFewPoints;
         v.count = 12;
         v.outOf = 90;
         // The flag selects the wording: true gives "a rectilinear lens of", false "the lens of".
         // The angle is rounded to one decimal.
         v.lens = {true, 50.04};
       },
       "no turn of a camera with the lens taken (a rectilinear lens of 50.0 degrees across) holds most of the "
       "finder's control points (12 of 90): the lens does not fit the photographs"},
      {"points removed: a lens that does not fit",
       [](ResultVerdict& v) {
         v.check = ResultCheck::RemovedPointsMisfitLens;
         // The image numbers are listed with spaces between them.
         v.images = {2, 5};
         // This count does not appear in the sentence, which gives only the 80 points found.
         v.count = 10;
         v.outOf = 80;
         v.lens = {false, 180};
       },
       "the finder found 80 control points for image numbers: 2 5, and none of them fit the layout: no turn of a "
       "camera with the lens taken (the lens of 180.0 degrees across) holds them, so they were removed: the lens does "
       "not fit the photographs"},
      {"points removed: they contradict the layout",
       [](ResultVerdict& v) {
         v.check = ResultCheck::RemovedPointsContradictLayout;
         v.images = {5};
         v.count = 40;
         v.outOf = 40;
         // The same lens wording as before, but set in parentheses near the end, because here the
         // lens is only one of two possible causes.
         v.lens = {true, 70};
       },
       "the finder found 40 control points for image numbers: 5, and none of them fit the layout: they contradict "
       "where the other photographs' points place the photographs, so they were removed: the lens taken (a "
       "rectilinear lens of 70.0 degrees across) does not fit the photographs, or they are false matches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so a count or lens set by one can't slip into the next sentence.
    ResultVerdict v;
    c.set(v);
    // The first character of an empty sentence is the terminating zero, so this asks whether a
    // sentence is expected.
    EXPECT_EQ(v.found(), *c.sentence != 0);
    EXPECT_EQ(describe(v), c.sentence);
  }
}

TEST(CheckVerdicts, EachPlacementVerdictReadsAsItsSentence) {
  // Infinity stands for a step that nothing holds once the one point is taken away.
  constexpr double kFree = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void(PlacementVerdict&)> set;
    const char* sentence;
  };
  const Case cases[] = {
      {"precise", [](PlacementVerdict&) {}, ""},
      {"the lens free",
       [](PlacementVerdict& v) { v.check = PlacementCheck::LensFree; },
       "the control points do not measure the lens: add control points, or give the lens's focal length"},
      {"a photograph free",
       [](PlacementVerdict& v) {
         v.check = PlacementCheck::PhotographFree;
         // Placement sentences give the file name next to the number, so the user can find the
         // photograph.
         v.first = photograph(3);
       },
       "the control points do not place photograph 3 (IMG_3.jpg): add control points between it and its "
       "neighbours"},
      {"a step imprecise",
       [](PlacementVerdict& v) {
         v.check = PlacementCheck::StepImprecise;
         v.first = photograph(1);
         v.second = photograph(2);
         v.stepError = 0.914;
         // The limit is set but not shown: these sentences give the error alone, unlike the
         // distance verdicts on a result, which name both.
         v.stepAllowed = 0.5;
       },
       "the control points do not place photographs 1 (IMG_1.jpg) and 2 (IMG_2.jpg) precisely enough: the step "
       "between them may be off by 0.91 degrees; add control points between them, spread over where they overlap"},
      {"a step one point moves",
       [](PlacementVerdict& v) {
         v.check = PlacementCheck::StepHeldByOnePoint;
         v.first = photograph(7);
         v.second = photograph(8);
         // Two decimals again: 2.346 reads 2.35.
         v.stepError = 2.346;
         v.stepAllowed = 0.5;
       },
       "the control points do not place photographs 7 (IMG_7.jpg) and 8 (IMG_8.jpg) precisely enough: one of their "
       "control points alone moves the step between them by 2.35 degrees; add control points between them, spread "
       "over where they overlap"},
      {"a step one point holds alone",
       [kFree](PlacementVerdict& v) {
         v.check = PlacementCheck::StepHeldByOnePoint;
         v.first = photograph(7);
         v.second = photograph(8);
         // An infinite error can't be printed as degrees, so the sentence changes from "moves the
         // step by" to "holds the step" and gives no figure.
         v.stepError = kFree;
         v.stepAllowed = 0.5;
       },
       "the control points do not place photographs 7 (IMG_7.jpg) and 8 (IMG_8.jpg) precisely enough: one of their "
       "control points alone holds the step between them; add control points between them, spread over where they "
       "overlap"},
      {"the lens imprecise",
       [](PlacementVerdict& v) {
         // This flag is separate from the check, which stays at its default here, and found() must
         // still be true.
         v.lensImprecise = true;
         // Already a percentage and shown with one decimal: 4.26 reads 4.3 %.
         v.lensError = 4.26;
         v.lensAllowed = 3;
       },
       "the control points do not measure the lens precisely enough: its field of view may be off by 4.3 %; add "
       "control points, or give the lens's focal length"},
      {"a step and the lens imprecise",
       [](PlacementVerdict& v) {
         v.check = PlacementCheck::StepImprecise;
         v.first = photograph(2);
         v.second = photograph(3);
         v.stepError = 0.6;
         v.stepAllowed = 0.5;
         // Both findings can hold at once. The step comes first and the lens follows after ";
         // and", each with its own advice.
         v.lensImprecise = true;
         v.lensError = 3.5;
         v.lensAllowed = 3;
       },
       "the control points do not place photographs 2 (IMG_2.jpg) and 3 (IMG_3.jpg) precisely enough: the step "
       "between them may be off by 0.60 degrees; add control points between them, spread over where they overlap; "
       "and the control points do not measure the lens precisely enough: its field of view may be off by 3.5 %; add "
       "control points, or give the lens's focal length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlacementVerdict v;
    c.set(v);
    // Has to hold for a lens finding alone as well as for a step, since either one gives a
    // sentence.
    EXPECT_EQ(v.found(), *c.sentence != 0);
    EXPECT_EQ(describe(v), c.sentence);
  }
}

}  // namespace
}  // namespace corv::desk
