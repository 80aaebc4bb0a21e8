// The lens the control points measure. Photographs taken from one place
// differ by pure rotations only through the right lens: the field of view
// under which the finder's points fit relative rotations best is the lens's.
// A layout the optimizer made with a distortion term may hide a wrong lens:
// refitted with the term held at 0, its points tell how far the focal length
// lies from the one taken.
#pragma once

#include <optional>

#include "desk/project/cPTObject.h"

namespace corv::desk {

// The horizontal field of view (degrees) of a rectilinear lens under which the
// control points (points: the given ones, else the project's) fit pure
// rotations best; none when too few pairs have enough well-spread points to
// tell.
std::optional<double> estimateRectilinearFieldOfView(const cPTObject& project, const CPCollection* points = nullptr);

// The field of view those control points measure (as above), and how well
// they fit pure turns of a camera with a rectilinear lens of the given field
// of view and of the one measured: over the pairs that measure the lens and
// fit a turn under both, the middle of the pairs' root mean square distances
// of their agreeing points from the turn (pixels); no comparison when no pair
// tells. None when the points measure no lens.
struct LensComparison {
  int pairs = 0;
  double given = 0, measured = 0;
};
struct MeasuredLens {
  double fov = 0;
  std::optional<LensComparison> fit;
};
std::optional<MeasuredLens> measureRectilinearLens(const cPTObject& project, double given,
                                                   const CPCollection* points = nullptr);

// The lens the control points measure with the distortion term held at 0
// (a rectilinear lens), the layout refitted for it from where it stands: how
// far its focal length lies from the project's (a share of it), the root mean
// square error of that measure (a share), and its field of view (degrees,
// across the first photograph's width). None when the points leave the lens
// or a photograph free. A distortion term cannot make up for a wrong lens
// here: a layout whose lens the points measure many errors away from it
// holds its steps only by the distortion term.
struct LensWithoutDistortion {
  double focalShift = 0, focalError = 0, fov = 0;
};
// points: those to measure with (the project's when none).
std::optional<LensWithoutDistortion> lensWithoutDistortion(const cPTObject& project,
                                                           const CPCollection* points = nullptr);

}  // namespace corv::desk
