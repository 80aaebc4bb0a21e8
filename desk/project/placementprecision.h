// How precisely the control points an optimizer fit kept place the
// photographs: the spread the fit leaves in the points, carried through the
// fit (linearised) to the step between every two neighbouring photographs and
// to the lens's field of view, where the fit measured it. A few points, or
// points bunched on a small part of an overlap, hold a layout loosely: a fit
// that agrees with them to a pixel may still be a degree off where two
// photographs meet, and a lens measured by few points a few per cent off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "desk/project/checkverdicts.h"

namespace corv::desk {

// What the fit changed besides the orientations of the photographs other
// than the reference (which it holds).
struct FitVariables {
  bool fieldOfView = false;  // the lens's field of view (one for all photographs)
  bool distortion = false;   // the lens's b distortion term
  // The lens measured by an earlier fit (more points, or other pairs) and
  // held since: the root mean square error of its focal length as a share of
  // it; 0 for none. This fit's points did not move it: its error stays the
  // earlier fit's, and the orientations fitted for it carry that error too.
  double focalMeasured = 0;
  // The passes started from the lens the photographs' EXIF data give, kept
  // after comparing it with the points' own: a measurement of the lens besides
  // the earlier fit's, which then weighs only as one more beside this fit's
  // points.
  bool focalGiven = false;
};

// A step is the relative rotation between two photographs as the layout
// gives it; its precision is the predicted error the fit's covariance gives it.
struct StepPrecision {
  std::int32_t first = 0, second = 0;  // 1-based, first < second
  double degrees = 0;  // the predicted (root mean square) error of their step, calibrated
  double own = 0;  // ... as their own points alone measure it (infinite: they leave it free)
  // Their own points fix the step less than two thirds as precisely as the
  // fit: it is held by the loop of the other photographs' steps, and its
  // predicted error is the fit's covariance's, taken larger.
  bool heldByLoop = false;
  double fromPoints = 0;  // the part of `degrees` this fit's points give (a lens it held aside)
  // The influence of their most influential control point: how far the step
  // moves when that point is left out (degrees; infinite where it alone holds
  // some variable of the fit); that point; and its deleted residual, how far
  // (pixels) the other points put it from where it lies.
  double influence = 0;
  const cControlPoint* mostInfluential = nullptr;
  double deletedResidual = 0;
  std::int32_t pointCount = 0;  // their control points in the fit
};

struct PlacementPrecision {
  bool determined = false;  // false: the points leave some variable of the fit free (or there are none)
  std::int32_t loose = -1;  // ... the 1-based photograph whose orientation they leave free; 0: the lens
  double spread = 0;        // pixels: the points' spread about the fit (no less than a finder's precision)
  double foundSpread = 0;   // ... and the finder's matches' about the layout, per axis (0: not given)
  std::vector<StepPrecision> steps;  // every two photographs that share points (or that found ones tie)
  double lensShare = 0;          // the field of view's root mean square error as a share of it (0: not measured)
  double focalShare = 0;         // ... the focal length's
};

// The precision of the project's layout as the fit of its control points
// (ordinary ones, between stitched photographs) over those variables leaves
// it.
// found: the finder's points (those of pairs taken for repeated texture left
// out); a pair of them the layout makes overlap whose points all went is
// judged too: its step rests on the other pairs alone.
PlacementPrecision placementPrecision(const cPTObject& project, const FitVariables& variables,
                                      const CPCollection* found = nullptr);

// The most influential control point of a step between two photographs when
// it is an outlier: leaving it out moves the step past its limit, and its
// deleted residual is large (many times the points' spread). None when there
// is no such point (of several, the one of the largest deleted residual).
const cControlPoint* influentialOutlier(const cPTObject& project, const FitVariables& variables);

// Nothing found when the layout is precise enough for a right panorama: a few
// times the root mean square error of every step between neighbours within
// half a degree, no step moved past that by leaving out one point of its
// pair, and a lens the points measure within 3 %. Otherwise which photographs
// (or the lens) the points do not place precisely enough.
PlacementVerdict imprecisePlacement(const cPTObject& project, const FitVariables& variables,
                                    const CPCollection* found = nullptr);

}  // namespace corv::desk
