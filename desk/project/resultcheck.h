// What a user checks before trusting an optimized panorama, for runs that
// nobody watches: every photograph tied to the others by control points, the
// points lying where the optimizer put them, a lens that can exist, and a
// panorama no larger than the photographs can fill and no smaller than one of
// them, that shows every photograph whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/checkverdicts.h"

namespace corv::desk {

// The narrowest field of view of a camera lens (degrees): the longest lenses
// made see about a degree and a half across.
inline constexpr float kNarrowestLens = 1;

// Nothing found when the optimized project is credible; otherwise why it is
// not.
ResultVerdict incredibleOptimizerResult(const cPTObject& project);

// Photographs the optimizer put on one spot (a bracket, a focus stack) must
// show the same thing there once their exposures are matched: nothing found
// when they do, or when their pixels cannot be read; otherwise which two do
// not. A
// panorama of repeated texture can be folded onto a few spots with tiny
// distances: the texture matches, the things between its repeats do not. Part of
// incredibleOptimizerResult.
ResultVerdict photographsOnOneSpotDisagree(const cPTObject& project);

// Whether the points the finder gave (found: as it gave them, less the pairs
// judged false matches) hold the layout, for a finder that compared every
// pair of photographs: nothing found when they do; otherwise which
// photographs the layout makes neighbours that share no control point. Two
// photographs the layout makes overlap by half a frame or more
// must share points; and photographs that go all the way round must be tied
// by points round the loop, neighbour to neighbour: a loop whose closing
// photographs share none is closed by the lens alone, and a lens taken
// wrongly (a fisheye for a rectilinear lens) closes it with every relative
// rotation wrong.
ResultVerdict layoutNotHeldByPoints(const cPTObject& project, const CPCollection& found);

// Why the images given (1-based) hold no control point although the finder
// found some for them (found: the points as it gave them): the run removed
// them, as points that do not fit, with the images and the lens taken: where
// no relative rotation of a camera with that lens has most of an image's
// points as inliers, the lens does not fit the photographs; else the points
// contradict where the others place the photographs. Nothing found for no
// images.
ResultVerdict pointsRemovedFromImages(const cPTObject& project, const CPCollection& found,
                                      const std::vector<std::int32_t>& images);

// Nothing found when, pair by pair, most of the finder's control points
// (found) are inliers of one relative rotation of a camera with the lens
// taken, as they are when the lens fits; otherwise that the lens does not fit
// the photographs (told with the reason a result is refused: a fisheye lens
// taken for a rectilinear one scatters the photographs, and the user learns
// why).
ResultVerdict lensMisfit(const cPTObject& project, const CPCollection& found);

// Terms used below. A pair's relative rotation is the rotation of the camera
// between its two photographs (the lens held as taken). Its inliers are the
// matches that agree on one relative rotation (its consensus set); a pair has
// consensus when enough inliers, spread over the overlap, fix that rotation.
// Repeated texture is detail of different places that looks alike (a poster
// put up twice, a regular pattern): its matches can agree among themselves on
// a rotation the photographs never had.

// Every image pair of the finder's matches (found: as the finder gave them,
// before any was removed) weighed against the layout: the inliers of the
// pair's own relative rotation, their residual about it, and how far the
// layout puts them from their partners. A pair whose inliers lie many times
// farther from their rotation than the layout holds the others is weighed by
// those of them as precise as the others' (true matches beside repeated
// texture a few pixels off), where enough are.
struct PairWeighed {
  std::int32_t first = 0, second = 0;  // 1-based, first < second
  int found = 0;      // the finder's matches of the pair
  int inliers = 0;    // ... that are inliers of one relative rotation, with the lens taken
  double own = 0;     // pixels: the median residual of the inliers about that rotation
  double pixels = 0;  // ... their median distance from their partners where the layout puts them
  double apart = 0;   // the same in degrees
  double spread = 0;  // the share of the overlap the rotation gives that the inliers cover (consensus sets only)
  CPCollection inlierPoints;
  bool narrowed = false;  // the inliers are the precise ones of a pair whose others lie pixels off
};
std::vector<PairWeighed> weighFinderPairs(const cPTObject& project, const CPCollection& found);

// Whether the layout contradicts a pair: the pair has consensus (scattered
// false matches seldom do; repeated texture covers a small part of the
// overlap) and the layout puts its inliers clearly farther from their
// partners than the pair's own relative rotation does.
bool layoutContradicts(const PairWeighed& pair);

// Whether the layout contradicts a pair without consensus (few inliers, or
// bunched over a small part of the overlap, as the finder gives for an
// overlap with little detail): two or more inliers fit one relative rotation
// closely, and the layout puts them degrees from their partners, many times
// their residual. Such a pair may be a true one the layout breaks, or
// repeated texture; only another layout tells which.
bool layoutContradictsWeakPair(const PairWeighed& pair);

// Whether a pair has consensus: enough inliers, spread over the overlap their
// relative rotation gives, to fix that rotation.
bool pairHasConsensus(const PairWeighed& pair);

// How closely the layout holds the finder's matches: the median distance
// (pixels) of the pairs with consensus that it holds; 0 when it holds none. A
// layout made with a lens other than the photographs' holds them less
// closely: the distortion term and the rotations make up for part of the
// lens, not all of it.
double layoutPrecision(const std::vector<PairWeighed>& weighed);

// Whether the layout holds a pair: two or more inliers, and the layout puts
// them no farther from their partners than the distances that make a
// contradiction.
bool layoutHolds(const PairWeighed& pair);

// Whether a pair's inliers lie many times farther from their own relative
// rotation than the layout holds the others (precision: layoutPrecision's).
bool matchesImprecise(const PairWeighed& pair, double precision);

// The project's control points the layout is better without: those of pairs
// without consensus whose inliers lie far from their partners where the
// layout puts the photographs (false matches, repeated texture, that the
// thinnings kept and that would swamp the distances the result is judged
// by), and those of pairs whose inliers lie many times farther from their own
// relative rotation than the layout holds the others (matches on plain or
// blurred detail, which pull the photographs off where the other pairs place
// them; of a pair narrowed to its precise inliers, the others). Points that
// alone tie an image to the others stay.
CPCollection matchesToLeaveOut(const cPTObject& project, const std::vector<PairWeighed>& weighed);

// The same for the panorama as sized for the output: one that leaves out part
// of a placed photograph, or one of a few dozen pixels.
ResultVerdict incredibleCanvas(const cPTObject& project);

}  // namespace corv::desk
