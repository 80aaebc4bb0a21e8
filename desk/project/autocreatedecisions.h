// The choices Auto-Create makes between its passes, as plain functions: the
// lens taken (the EXIF data's or the one the control points measure), which
// of two arrangements of the photographs is kept, and when the run refuses a
// layout. The run gathers the evidence (optimizer passes, the finder's
// matches weighed against a layout) and tells the user; these functions only
// decide.
//
// Terms (see also resultcheck.h): a pair's relative rotation, its inliers and
// consensus; a layout contradicts a pair when it puts the pair's inliers
// clearly farther apart than their own relative rotation does. A weak pair
// is one without consensus. An arrangement is one run of the passes from the
// photographs as added; the first is made from the first lens, a second one
// from the lens the points measure or with the matches of chosen pairs held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/checkverdicts.h"
#include "desk/project/lensfrompoints.h"
#include "desk/project/resultcheck.h"

namespace corv::desk {

// ---- The lens taken

// The share of the field of view by which the lens the control points
// measure may differ from the EXIF data's and still count as the same lens:
// rounded focal lengths and approximate multipliers stay within it; a crop
// factor taken wrongly or a teleconverter is far beyond.
inline constexpr double kExifLensTolerance = 0.05;
// How much worse (ratio of root mean square residuals about pure relative
// rotations) the points must fit the EXIF lens than their own before theirs
// is taken.
inline constexpr double kExifMisfitGain = 1.15;
// How closely the points must fit their own lens for it to be taken: a
// finder's precision on a right lens (pixels, or this share of the
// photograph's width, whichever is larger).
inline constexpr double kCloseFitFloor = 1.0, kCloseFitShare = 0.001;
// With the distortion term held at 0, a focal length measured more than this
// share and this many of its standard errors away from the lens kept shows
// that the distortion term made up for a wrong lens.
inline constexpr double kLensShiftFloor = 0.01, kLensShiftErrors = 4.0;

// Whether a field of view the points measure lies farther from the EXIF
// data's than the tolerance.
bool pointsLensFarFromExif(double pointsFov, double exifFov);

enum class ExifLensChoice {
  NoMeasure,   // the points measure no lens: the EXIF data's is taken
  Agree,       // the two lie within the tolerance: the EXIF data's is taken
  Unclear,     // they differ, but the points do not fit their own lens clearly better
  PointsLens,  // the points' lens is taken (and the passes refine it)
};
// The EXIF data's lens (exifFov, degrees) against the one the finder's points
// measure; photographWidth (pixels) scales the close-fit limit. The points'
// lens is taken only when it is far from the EXIF data's, fits them as
// closely as a finder's points fit a right lens, and fits clearly better:
// points that fit every lens alike (repeated texture matched onto itself) or
// none well (many false matches) say nothing of it.
ExifLensChoice chooseLensAgainstExif(double exifFov, const std::optional<MeasuredLens>& measured,
                                     double photographWidth);

// A lens kept from the EXIF data, checked with the distortion term held.
struct KeptLensCheck {
  double measuredFov = 0;     // degrees: the field of view the points measure without distortion
  bool contradicted = false;  // the focal length lies beyond the share and the error limits
  bool overrule = false;      // the points' lens replaces the kept one
};
// keptFov: the field of view the arrangement was made with (degrees);
// exifKept: it is the EXIF data's, kept after comparing. A lens narrower than
// any camera's is never taken: the points then do not look like relative
// rotations of one camera, which the checks of the layout tell.
KeptLensCheck judgeLensWithDistortionHeld(double keptFov, const LensWithoutDistortion& lens, bool exifKept);

// ---- The layout kept between two arrangements

// A layout against the finder's matches, pair by pair.
struct LayoutWeighing {
  std::vector<PairWeighed> contradicted;  // pairs with consensus the layout contradicts
  std::vector<PairWeighed> weak;          // pairs without consensus the layout contradicts
  std::vector<PairWeighed> consensus;     // pairs with consensus the layout holds
  double precision = 0;                   // layoutPrecision of all the pairs
};
LayoutWeighing classifyPairs(std::vector<PairWeighed> weighed);

// A second layout is held to hold the finder's matches no less closely than
// this many times, and these pixels more, than the first.
inline constexpr double kCloserGain = 1.5, kCloserSlack = 0.5;
// Whether a layout of that precision holds the matches less closely than one
// of firstPrecision, beyond the gain and the slack.
bool holdsLessClosely(double precision, double firstPrecision);

// The inliers of all the pairs, and the most any one pair has.
int inliersOf(const std::vector<PairWeighed>& pairs);
int strongestOf(const std::vector<PairWeighed>& pairs);
// Whether the pairs hold the photographs w weighs.
bool amongPairs(const std::vector<PairWeighed>& pairs, const PairWeighed& w);

// The first layout contradicted pairs with consensus, and a second one was
// refined with their matches held and the lens the points measure.
enum class RefinedVerdict {
  KeepFirst,    // the first layout is made again
  KeepRefined,  // the refined layout stands
  Refuse,       // the refined layout contradicts a pair the first held: the places are uncertain
};
struct RefinedLayoutDecision {
  RefinedVerdict verdict = RefinedVerdict::KeepFirst;
  std::vector<PairWeighed> newlyContradicted;  // pairs the refined layout contradicts that the first held
};
// The refined layout is taken when it contradicts fewer inliers, holds the
// others about as closely (a lens bent to hold repeated texture holds every
// pair less closely), and contradicts no pair the first held with more
// inliers than any pair it was refined with (a layout folded onto repeated
// texture breaks the photographs' true neighbours). Taken, a pair it
// contradicts that the first held is a refusal.
RefinedLayoutDecision chooseRefinedLayout(const LayoutWeighing& first, const LayoutWeighing& second);

// The first layout contradicted weak pairs only; the photographs were
// arranged again with the weak pairs' matches held (held: those pairs and the
// pairs with consensus the first layout held).
enum class WeakPairVerdict {
  KeepFirst,       // the weak pairs were repeated texture: the first layout is made again
  KeepRearranged,  // the new layout holds them and every other pair as closely
  Refuse,          // it holds them only by giving up others, or less closely
};
enum class FirstAgainBecause { None, Failed, Contradicts, StillBroken, Folded };
struct WeakPairDecision {
  WeakPairVerdict verdict = WeakPairVerdict::KeepFirst;
  FirstAgainBecause because = FirstAgainBecause::None;
  ResultVerdict folded;  // with Folded: which photographs on one spot disagree
};
// second: the new layout's weighing, none when the arrangement failed.
// foldedPhotographs is asked only for a layout that holds every held pair
// and contradicts none with consensus: nothing found when photographs it puts
// on one spot show the same thing.
WeakPairDecision judgeWeakPairRearrangement(const LayoutWeighing& first, const std::vector<PairWeighed>& held,
                                            const std::optional<LayoutWeighing>& second,
                                            const std::function<ResultVerdict()>& foldedPhotographs);

// ---- Pairs judged false on the way

using ImagePair = std::pair<std::string, std::string>;
// The photographs a control point ties, in name order.
ImagePair pairOf(const cControlPoint& cp);
// The image pairs that held ordinary points before a judgement and hold none
// after it: the judgement found them false matches.
std::set<ImagePair> pairsGone(const CPCollection& before, const CPCollection& after);
// The points without the ordinary points of those pairs.
CPCollection withoutPairs(const CPCollection& points, const std::set<ImagePair>& pairs);

// ---- Refusals

// Whether the finder compares every pair of the photographs it is given (so
// that neighbours without shared points count against a layout): CPFind told
// to match only photographs taken one after the other (--linearmatch) or row
// by row (--multirow) does not; other finders do.
bool finderComparesEveryPair(bool finderIsCPFind, const std::string& finderArguments);

// Whether the average control point distance the last pass left refuses the
// result (checked: the threshold setting is on).
bool averageDistanceAboveThreshold(bool checked, double average, double threshold);

// The photographs without control points after the passes (1-based): those
// the finder found none for, and those whose points the run removed.
struct ImagesWithoutPoints {
  std::vector<std::int32_t> unplaced;  // the finder found no point for them
  std::vector<std::int32_t> removed;   // the finder did, and the run removed them all
};
ImagesWithoutPoints imagesWithoutPoints(cPTObject& project, const CPCollection& found);

}  // namespace corv::desk
