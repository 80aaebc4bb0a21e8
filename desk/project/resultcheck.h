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

// The same for the panorama as sized for the output: one that leaves out part
// of a placed photograph, or one of a few dozen pixels.
std::string incredibleCanvas(const cPTObject& project);

}  // namespace corv::desk
