// What the checks of an optimized layout find, as verdicts: which check
// found what, which photographs it concerns and the figures it judged by.
// The runs decide by the fields; the one sentence a user reads is made from a
// verdict by describe, here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

// A photograph as a check names it: its number (1-based) and its file name.
struct NamedPhotograph {
  std::int32_t number = 0;
  std::string name;
};

// The lens a check judged the points with: rectilinear or another kind, and
// its field of view (degrees across).
struct LensTaken {
  bool rectilinear = true;
  double fieldOfView = 0;
};

// The checks of an optimized result (resultcheck.h).
enum class ResultCheck {
  Passed,
  // incredibleOptimizerResult
  SeparateGroups,             // the photographs fall into groups that share no control points
  ImpossibleRectilinearLens,  // a rectilinear lens of a field of view no such lens has
  LensNarrowerThanAnyCamera,  // a field of view narrower than any camera lens
  PointsFarOnAverage,         // the points' average distance beyond its limit
  LensMisfitsPoints,          // ... many times what a finder's points give on a rectilinear lens that fits
  PointFar,                   // the largest distance beyond its limit
  PairFar,                    // the points of one pair beyond the average's limit
  CanvasTooLarge,             // more pixels than the photographs can fill
  // photographsOnOneSpotDisagree (also part of incredibleOptimizerResult)
  OneSpotShowsDifferentThings,  // two photographs on one spot show different things
  // layoutNotHeldByPoints
  OverlapWithoutPoints,  // two photographs overlap widely, without a control point between them
  TurnNotHeldByPoints,   // a full turn whose closing photographs share no control points
  // incredibleCanvas
  CanvasTooSmall,  // a small part of one photograph
  FullTurnCut,     // the photographs go all the way round, the panorama does not
  PhotographsCut,  // the photographs reach beyond the panorama's edge
  // lensMisfit
  LensHoldsFewPoints,  // no relative rotation with the lens taken holds most of the finder's points
  // pointsRemovedFromImages: why images hold none of the points the finder found for them
  RemovedPointsMisfitLens,         // no relative rotation with the lens taken holds them
  RemovedPointsContradictLayout,   // they contradict where the other photographs' points place them
};

struct ResultVerdict {
  ResultCheck check = ResultCheck::Passed;
  bool found() const { return check != ResultCheck::Passed; }

  // The two photographs a check names: a pair, two on one spot, or the two
  // that close a turn.
  NamedPhotograph first, second;
  // SeparateGroups: the photographs' names (whole paths where two share a
  // name), group by group.
  std::vector<std::vector<std::string>> groups;
  // RemovedPoints...: the images (1-based).
  std::vector<std::int32_t> images;
  // PointsFarOnAverage, LensMisfitsPoints, PointFar, PairFar: the distance
  // found (pixels from where the optimized positions put the points) and the
  // most allowed; the points left out of it as false matches.
  double distance = 0, allowed = 0;
  std::size_t falseMatchesLeftOut = 0;
  // Degrees: the lens's field of view (ImpossibleRectilinearLens,
  // LensNarrowerThanAnyCamera), the panorama's (FullTurnCut, PhotographsCut).
  double fieldOfView = 0;
  // PhotographsCut: how far the photographs reach from the panorama's centre (degrees).
  double reach = 0;
  // OverlapWithoutPoints: the share of one frame the other shows.
  double overlap = 0;
  // The panorama's size in pixels (CanvasTooLarge, CanvasTooSmall).
  std::int32_t width = 0, height = 0;
  // OneSpotShowsDifferentThings: the parts with detail in both that show
  // different things, of those parts. LensHoldsFewPoints, RemovedPoints...:
  // the finder's points a relative rotation with the lens taken holds, of
  // all of them.
  std::size_t count = 0, outOf = 0;
  // LensHoldsFewPoints, RemovedPoints...: the lens taken.
  LensTaken lens;
};

// The checks of how precisely the points place a layout (placementprecision.h).
enum class PlacementCheck {
  Precise,
  LensFree,            // the points do not measure the lens at all
  PhotographFree,      // ... do not place a photograph at all
  StepImprecise,       // the step between two photographs may be off by more than its limit
  StepHeldByOnePoint,  // one control point of a pair moves the step past its limit
};

struct PlacementVerdict {
  PlacementCheck check = PlacementCheck::Precise;
  // Besides the photographs (or alone): the lens measured too loosely.
  bool lensImprecise = false;
  bool found() const { return check != PlacementCheck::Precise || lensImprecise; }

  // PhotographFree: first; Step...: the two photographs of the step.
  NamedPhotograph first, second;
  // Degrees: StepImprecise: how far the step may be off (a few times its
  // predicted error); StepHeldByOnePoint: how far one point moves it
  // (infinite where it alone holds it). And the limit.
  double stepError = 0, stepAllowed = 0;
  // Per cent: how far the lens's field of view may be off, and the limit.
  double lensError = 0, lensAllowed = 0;
};

// The sentence a user reads; empty for a check that found nothing.
std::string describe(const ResultVerdict& verdict);
std::string describe(const PlacementVerdict& verdict);

}  // namespace corv::desk
