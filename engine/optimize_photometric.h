// The photometric optimizer: pairs of pixel colours at the same panorama
// position in two overlapping images (sampled, or the script's z lines), and
// Levenberg-Marquardt over the images' exposure, white balance, vignetting
// and response values so that both sides of every pair agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pixelmapper.h"
#include "engine/projections.h"
#include "engine/records.h"

namespace corv::engine {

// Groups of photometric values that a pass frees or fixes.
enum PhotoGroup : int { kGroupExposure, kGroupWhiteBalance, kGroupVignetting, kGroupCentre, kGroupResponse, kGroupCount };

// Per pass: 1 leaves the group as the script asked, 0 fixes it.
inline constexpr int kPhotometricPasses[9][kGroupCount] = {
    {1, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 1, 0, 0},
    {1, 1, 1, 0, 0}, {1, 1, 1, 0, 1}, {1, 0, 1, 1, 0}, {1, 1, 1, 1, 1},
};

// The group of a PhotoVars index.
int photoGroupOf(int index);

// Runs the whole optimization; returns the result of the last lmdif run
// (0, the negative stop code, or -1 when a run had too many variables).
int optimizePhotometry(Project& project);

// Appends sampled points for every overlapping pair that the script gave no
// z lines for, and prints a line per pair.
void collectPhotoPoints(Project& project);

// Sampling counters of one pair.
struct PairCounters {
  std::int32_t added = 0;
  std::int32_t tooBright = 0;
  std::int32_t tooDark = 0;
};

// The overlap of two panorama boxes (inclusive edges); false when they do not meet.
bool overlapBox(const OutputBox& a, const OutputBox& b, OutputBox& overlap);

// Samples one pair of prepared images (8-bit RGBA, halved d times, radius
// tables built) over the overlap box and appends the selected points.
void samplePair(Project& project, int i, ImageParams& imageI, int j, ImageParams& imageJ,
                const ImageParams& panorama, const OutputBox& overlap, const ProjectionContext& context,
                PairCounters& counters);

// Mean absolute deviation of the brightness of the 3 x 3 block around the
// nearest pixel, divided by its mean (0 for a black block).
double pointFlatness(const ImageParams& image, double x, double y);

// The quota of each region: keeps the flattest points of every region, as
// many as its share of `analysed`; appends them in sampling order with their
// positions scaled by `scale`. Returns the number appended.
int selectRegionPoints(const std::vector<PhotoPoint>& candidates, int cells, int analysed, double scale,
                       std::vector<PhotoPoint>& out);

// Copies the copy's flags into the Project and fixes the groups whose flag is
// 0; returns the number of free variables.
int selectPassVariables(const Project& copy, Project& project, const int flags[kGroupCount]);

// One lmdif run with the Project's current flags and strategy in effect.
int runPhotometricLmdif(Project& project);

// Shifts exposures and white balances so that their means over the optimized
// images and the anchor (x-line b, 1-based) are 0.
void balanceExposures(Project& project);

// Every point's errors with the current values; the mean unadjusted and
// corrected errors (0 without points).
void photometricErrors(Project& project, double& unadjusted, double& corrected);

// The colour difference of two colours (40 % green, 30 % red, 30 % blue).
double colourDifference(const double predicted[3], const double actual[3]);
// The unadjusted difference of a point's raw colours.
double unadjustedError(const PhotoPoint& point);

}  // namespace corv::engine
