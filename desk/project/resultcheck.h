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

namespace corv::desk {

// The narrowest field of view of a camera lens (degrees): the longest lenses
// made see about a degree and a half across.
inline constexpr float kNarrowestLens = 1;

// Empty when the optimized project is credible; otherwise why it is not, as
// one sentence for the user.
std::string incredibleOptimizerResult(const cPTObject& project);

// Photographs the optimizer put on one spot (a bracket, a focus stack) must
// show the same thing there once their exposures are matched: empty when they
// do, or when their pixels cannot be read; otherwise which two do not. A turn
// over a repeated pattern can be folded onto a few spots with tiny distances:
// the pattern matches, the things between its repeats do not. Part of
// incredibleOptimizerResult.
std::string photographsOnOneSpotDisagree(const cPTObject& project);

// Whether the points the finder gave (found: as it gave them, less the pairs
// judged false matches) hold the layout, for a finder that compared every
// pair of photographs: empty when they do; otherwise which photographs the
// layout makes neighbours that share no control point, as one sentence for
// the user. Two photographs the layout makes overlap by half a frame or more
// must share points; and photographs that go all the way round must be tied
// by points round the turn, neighbour to neighbour: a turn whose closing
// photographs share none is placed by the lens alone, and a lens taken
// wrongly (a fisheye for a rectilinear lens) closes it with every step wrong.
std::string layoutNotHeldByPoints(const cPTObject& project, const CPCollection& found);

// Why the images given (1-based) hold no control point although the finder
// found some for them (found: the points as it gave them): the run removed
// them, as points that do not fit. One sentence for the user, naming the
// images and the lens taken: where no turn of a camera with that lens holds
// most of an image's points, the lens does not fit the photographs; else the
// points contradict where the others place the photographs. Empty for no
// images.
std::string pointsRemovedFromImages(const cPTObject& project, const CPCollection& found,
                                    const std::vector<std::int32_t>& images);

// Empty when a turn of a camera with the lens taken holds most of the
// finder's control points (found), pair by pair, as it does when the lens
// fits; otherwise that the lens does not fit the photographs, as one clause
// for the user (added to the reason a result is refused: a fisheye lens taken
// for a rectilinear one scatters the photographs, and the user learns why).
std::string lensMisfitNote(const cPTObject& project, const CPCollection& found);

// Every image pair of the finder's matches (found: as the finder gave them,
// before any was removed) weighed against the layout: how many of its matches
// agree among themselves on one turn of the camera, how closely they agree
// with it, and how far the layout puts them from their partners. A pair whose
// matches lie many times farther from their turn than the layout holds the
// others is weighed by those of them that agree as closely as the others'
// (true matches beside alike details a few pixels off), where enough do.
struct PairWeighed {
  std::int32_t first = 0, second = 0;  // 1-based, first < second
  int found = 0;      // the finder's matches of the pair
  int agreeing = 0;   // ... that agree on one turn of the camera, with the lens taken
  double own = 0;     // pixels: the middle distance of those from their own turn
  double pixels = 0;  // ... from their partners where the layout puts them
  double apart = 0;   // the same in degrees
  double spread = 0;  // the share of the overlap their own turn gives that they spread over (enough of them only)
  CPCollection agreeingPoints;
  bool narrowed = false;  // the agreeing matches are the precise ones of a pair whose others lie pixels off
};
std::vector<PairWeighed> weighFinderPairs(const cPTObject& project, const CPCollection& found);

// Whether the layout contradicts a pair: enough of its matches agree on one
// turn to tell it (scattered false matches seldom do), spread over the
// overlap that turn gives (alike details of different places cover a small
// part of it), and the layout puts them clearly farther from their partners
// than that turn does.
bool layoutContradicts(const PairWeighed& pair);

// Whether the layout puts far apart a pair too weak to tell a turn of its own
// (fewer matches agreeing, or bunched over a small part of the overlap, as
// the finder gives for an overlap with little detail): two or more of its
// matches agree closely on one turn, and the layout puts them degrees from
// their partners, many times farther than that turn does. Such a pair may be
// a true one the layout breaks, or alike details of different places; only
// another layout tells which.
bool layoutBreaksWeakPair(const PairWeighed& pair);

// Whether enough of a pair's matches agree on one turn, spread over the
// overlap it gives, to tell that turn.
bool pairTellsATurn(const PairWeighed& pair);

// How closely the layout holds the finder's matches: the middle of the
// distances (pixels) of the pairs of enough agreeing matches to tell a turn
// that it holds; 0 when it holds none. A layout made with a lens other than
// the photographs' holds them less closely: the distortion term and the
// steps make up for part of the lens, not all of it.
double layoutPrecision(const std::vector<PairWeighed>& weighed);

// Whether the layout holds a pair: two or more of its matches agree on one
// turn of the camera, and the layout puts them no farther from their
// partners than the distances that make a contradiction.
bool layoutHolds(const PairWeighed& pair);

// Whether a pair's agreeing matches lie many times farther from their own
// turn than the layout holds the others (precision: layoutPrecision's).
bool matchesImprecise(const PairWeighed& pair, double precision);

// The project's control points the layout is better without: those of pairs
// whose finder's matches are too few or too bunched to tell a turn of their
// own that lie far from their partners where the layout puts the
// photographs (false matches, alike details of different places, that the
// thinnings kept and that would swamp the distances the result is judged
// by), and those of pairs whose matches lie many times farther from their own
// turn than the layout holds the others (matches on plain or blurred detail,
// which pull the photographs off where the other pairs place them; of a
// pair narrowed to its precise matches, the others). Points that alone tie
// an image to the others stay.
CPCollection matchesToLeaveOut(const cPTObject& project, const std::vector<PairWeighed>& weighed);

// The same for the panorama as sized for the output: one that leaves out part
// of a placed photograph, or one of a few dozen pixels.
std::string incredibleCanvas(const cPTObject& project);

}  // namespace corv::desk
