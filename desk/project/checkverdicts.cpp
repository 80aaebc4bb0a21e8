/*
 * Turns the verdicts of the layout checks into the text a user reads. Nothing is judged here: the
 * check field selects a sentence, and the figures, numbers and names stored in the verdict are put
 * into it. Whoever makes a verdict must therefore have filled the fields its check uses, because a
 * field left at its default is printed as it stands. The small helpers supply phrases that several
 * sentences share. The results start in lower case and have no closing full stop, and an empty
 * string means there is nothing to report.
 */
#include "desk/project/checkverdicts.h"

#include <cmath>
#include <string>

#include "desk/services/conversions.h"

namespace corv::desk {

namespace {

// "3 (IMG_0003.jpg)"
std::string named(const NamedPhotograph& photograph) {
  return std::to_string(photograph.number) + " (" + photograph.name + ")";
}

// "a.jpg, b.jpg | d.jpg"
std::string groupsText(const std::vector<std::vector<std::string>>& groups) {
  std::string text;
  for (const auto& group : groups) {
    // The bar depends on text already written, not on the group's position, so the result never
    // starts with one.
    if (!text.empty()) text += " | ";
    for (std::size_t k = 0; k < group.size(); ++k) text += (k ? ", " : "") + group[k];
  }
  return text;
}

std::string lensText(const LensTaken& lens) {
  // Only a rectilinear lens is named by kind; for others the sentence speaks just of "the lens".
  return std::string(lens.rectilinear ? "a rectilinear" : "the") + " lens of " + formatFixed(lens.fieldOfView, 1, 1) +
         " degrees across";
}

// What the distances leave out.
std::string falseMatchesText(std::size_t count) {
  // The phrase brings its own leading space and is empty for a count of zero, so callers can
  // insert it in mid-sentence without a condition.
  return count ? " (" + std::to_string(count) + " control point(s) far beyond all the others, " +
                     "false matches, left out)"
               : std::string();
}

// The common opening of both RemovedPoints verdicts. It ends in a colon and a space because the
// caller adds the reason right after it. The number of points comes from outOf, not from the
// length of the image list, which is written with spaces: images 3 and 7 appear as "3 7".
std::string removedPointsText(const ResultVerdict& v) {
  std::string list;
  for (const std::int32_t image : v.images) list += (list.empty() ? "" : " ") + std::to_string(image);
  return "the finder found " + std::to_string(v.outOf) + " control points for image numbers: " + list +
         ", and none of them fit the layout: ";
}

}  // namespace

std::string describe(const ResultVerdict& v) {
  // There is no default case, so a compiler can warn when a new enumerator has no sentence. Each
  // case returns, and the empty result after the switch serves only values outside the
  // enumeration.
  switch (v.check) {
    case ResultCheck::Passed: return {};
    case ResultCheck::SeparateGroups:
      return "the photographs fall into " + std::to_string(v.groups.size()) +
             " groups that share no control points (" + groupsText(v.groups) + ")";
    case ResultCheck::ImpossibleRectilinearLens:
      return "the optimizer gave a rectilinear lens a field of view of " + formatFixed(v.fieldOfView, 1, 1) +
             " degrees, which no such lens has";
    case ResultCheck::LensNarrowerThanAnyCamera:
      return "the optimizer gave the lens a field of view of " + formatFixed(v.fieldOfView, 2, 2) +
             " degrees, narrower than any camera lens: the photographs do not look like turns of one camera " +
             "(photographs of a flat subject taken side by side cannot be stitched as a panorama)";
    // The note on false matches follows the average directly, because those points are not part of
    // that figure; the limit comes after it.
    case ResultCheck::PointsFarOnAverage:
      return "the control points lie " + formatFixed(v.distance, 2, 2) +
             " pixels from where the optimized positions put them on average" +
             falseMatchesText(v.falseMatchesLeftOut) + " (more than " + formatFixed(v.allowed, 2, 2) +
             "): the photographs are not placed right";
    // Opens with the same words as PointsFarOnAverage but blames the lens taken instead of the
    // placement, so a change to the shared wording has to be made in both.
    case ResultCheck::LensMisfitsPoints:
      return "the control points lie " + formatFixed(v.distance, 2, 2) +
             " pixels from where the optimized positions put them on average" +
             falseMatchesText(v.falseMatchesLeftOut) +
             ", many times what a finder's points give on a lens that fits (more than " +
             formatFixed(v.allowed, 2, 2) +
             "): the rectilinear lens taken does not fit the photographs, and the positions it gives are not right";
    case ResultCheck::PointFar:
      return "a control point lies " + formatFixed(v.distance, 2, 2) +
             " pixels from where the optimized positions put it" + falseMatchesText(v.falseMatchesLeftOut) +
             " (more than " + formatFixed(v.allowed, 2, 2) + "): the photographs are not placed right";
    // This sentence carries no note on false matches, so falseMatchesLeftOut goes unmentioned if
    // it is set. The pair is given by number only, without file names.
    case ResultCheck::PairFar:
      return "the control points between images " + std::to_string(v.first.number) + " and " +
             std::to_string(v.second.number) + " lie " + formatFixed(v.distance, 2, 2) +
             " pixels from where the optimized positions put them (more than " + formatFixed(v.allowed, 2, 2) +
             "): the photographs are not placed right";
    // Multiplying by 100.0 first makes the division a floating-point one; two whole counts would
    // give 0 for every share below one. 30 of 40 parts read as 75 %. The verdict must bring an
    // outOf above zero.
    case ResultCheck::OneSpotShowsDifferentThings:
      return "images " + std::to_string(v.first.number) + " and " + std::to_string(v.second.number) +
             " are placed on one spot, but they show different things over " +
             formatFixed(100.0 * v.count / v.outOf, 0, 0) +
             "% of it: the photographs are not placed right (a repeated pattern can make different places "
             "look alike)";
    // The overlap is stored as a fraction, so 0.35 is shown as 35 %.
    case ResultCheck::OverlapWithoutPoints:
      return "images " + named(v.first) + " and " + named(v.second) + " overlap by " +
             formatFixed(100 * v.overlap, 0, 0) +
             "% where they are placed, but the finder found no control point between them: the photographs are "
             "not placed right";
    case ResultCheck::TurnNotHeldByPoints:
      return "the photographs go all the way round, but images " + named(v.first) + " and " + named(v.second) +
             ", which close the turn, share no control points: the points do not hold the turn (the lens alone "
             "closes it, and a lens other than the one taken closes it with every step wrong)";
    case ResultCheck::CanvasTooLarge:
      return "the panorama would be " + std::to_string(v.width) + " x " + std::to_string(v.height) +
             " pixels, far more than the photographs can fill";
    case ResultCheck::CanvasTooSmall:
      return "the panorama would be " + std::to_string(v.width) + " x " + std::to_string(v.height) +
             " pixels, a small part of one photograph";
    case ResultCheck::FullTurnCut:
      return "the photographs go all the way round, but the panorama would span only " +
             formatFixed(v.fieldOfView, 1, 1) + " degrees: part of the scene would be left out";
    // The two figures are measured differently: the span runs from edge to edge, the reach from
    // the centre. A span of 200 degrees ends 100 from the centre, so photographs reaching 120 lose
    // 20 on that side.
    case ResultCheck::PhotographsCut:
      return "the panorama would span " + formatFixed(v.fieldOfView, 1, 1) +
             " degrees, but the photographs reach " + formatFixed(v.reach, 1, 1) +
             " degrees from its centre: part of them would be left out";
    // Here count is the part of the finder's points that the best turn still holds, and outOf is
    // all of them.
    case ResultCheck::LensHoldsFewPoints:
      return "no turn of a camera with the lens taken (" + lensText(v.lens) + ") holds most of the finder's " +
             "control points (" + std::to_string(v.count) + " of " + std::to_string(v.outOf) +
             "): the lens does not fit the photographs";
    case ResultCheck::RemovedPointsMisfitLens:
      return removedPointsText(v) + "no turn of a camera with the lens taken (" + lensText(v.lens) +
             ") holds them, so they were removed: the lens does not fit the photographs";
    // Unlike the case above, this one leaves two explanations open, a wrong lens or false matches.
    case ResultCheck::RemovedPointsContradictLayout:
      return removedPointsText(v) +
             "they contradict where the other photographs' points place the photographs, so they were removed: "
             "the lens taken (" +
             lensText(v.lens) + ") does not fit the photographs, or they are false matches";
  }
  return {};
}

// Builds the sentence in up to two parts, one on the photographs and one on the lens. LensFree and
// PhotographFree return at once, so lensImprecise adds nothing to them; the two step cases only
// fill text and go on to the lens part. With Precise and no loose lens the result is empty, in
// agreement with found(). The limits stepAllowed and lensAllowed are not shown.
std::string describe(const PlacementVerdict& v) {
  const std::string photographs = "the control points do not place photographs " + named(v.first) + " and " +
                                  named(v.second) + " precisely enough: ";
  const std::string addBetween = "; add control points between them, spread over where they overlap";
  std::string text;
  switch (v.check) {
    case PlacementCheck::Precise: break;
    case PlacementCheck::LensFree:
      return "the control points do not measure the lens: add control points, or give the lens's focal length";
    case PlacementCheck::PhotographFree:
      return "the control points do not place photograph " + named(v.first) +
             ": add control points between it and its neighbours";
    case PlacementCheck::StepImprecise:
      text = photographs + "the step between them may be off by " + formatFixed(v.stepError, 2, 2) + " degrees" +
             addBetween;
      break;
    case PlacementCheck::StepHeldByOnePoint:
      // An infinite stepError means that the one point alone holds the step, so there is no number
      // to print and the wording changes.
      text = photographs + "one of their control points alone " +
             (std::isfinite(v.stepError) ? "moves the step between them by " + formatFixed(v.stepError, 2, 2) +
                                               " degrees"
                                         : std::string("holds the step between them")) +
             addBetween;
      break;
  }
  if (v.lensImprecise) {
    // The joining words are needed only after a step sentence; with Precise the lens part stands
    // alone.
    if (!text.empty()) text += "; and ";
    // lensError is already in per cent and is printed as it is, unlike the overlap fraction in the
    // other describe.
    text += "the control points do not measure the lens precisely enough: its field of view may be off by " +
            formatFixed(v.lensError, 1, 1) + " %; add control points, or give the lens's focal length";
  }
  return text;
}

}  // namespace corv::desk
