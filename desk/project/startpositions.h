// Start values for the optimizer, read from the control points alone.
//
// An optimizer that starts every image at yaw 0 finds a row of photographs,
// but a full turn folds: the images far from the reference have to travel more
// than 90 degrees through positions where nothing fits. Here each pair of
// images that shares control points gives its relative turn (the rotation that
// best maps one image's point directions onto the other's), and a tree of the
// best-connected pairs, grown from the reference image, puts every image where
// its neighbours say it is. The optimizer then only refines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"

namespace corv::desk {

struct StartPositions {
  int pairsUsed = 0;      // image pairs whose points gave a turn
  int imagesPlaced = 0;   // images given a position (the reference included)
  int falsePairs = 0;     // pairs whose points were removed as false matches
  int pointsRemoved = 0;  // by those pairs, and outliers of sound pairs
  bool closesTurn = false;  // the pairs that agree with the positions go round the vertical
};

// Sets yaw, pitch and roll of every image reached from the reference image
// (1-based; an invalid one means image 1) through pairs with enough points,
// for the project's rectilinear field of view; an image no such pair reaches,
// through a pair of a few points that agree on one turn (the points of that
// pair that do not agree are removed). Images not reached keep their values.
// Ordinary control points only.
//
// Then removes the points that cannot be right (each removal written to the
// debug log): those of pairs that contradict the positions the other pairs
// give (finders match alike details of different places: foliage, rows of
// windows), unless they are all that ties an image to the others, and those
// of a sound pair that lie far off its own turn.
//
// found: the points as the finder gave them, before any thinning: the pairs
// are judged by all their points (the project's may hold a few per pair).
// trusted: image pairs (their file names, the lower first) taken as true
// whatever the others say: they place their images before any other pair,
// and their points stay.
using ImageNames = std::pair<std::string, std::string>;
StartPositions placeImagesFromControlPoints(cPTObject& project, std::int32_t referenceImage,
                                            const CPCollection* found = nullptr,
                                            const std::set<ImageNames>* trusted = nullptr);

// The control points of one image pair (ordinary points between the same two
// images) that agree on one turn of the camera for the project's lens: the
// turn most of them agree with, when no other turn is agreed by as many.
// Empty when fewer than two agree, or when the photographs or their lens
// cannot be judged. In the order of `points`.
CPCollection pointsAgreeingOnOneTurn(const cPTObject& project, const CPCollection& points);

// Of the matches of a pair of photographs, each seen in the direction a[k]
// by the first and b[k] by the second (unit vectors of one frame), those that
// agree on one turn of the camera (it takes a[k] within limit radians of
// b[k]): the turn most of them agree with.
struct TurnAgreement {
  std::vector<char> agreeing;  // per match
  int count = 0;
  std::vector<double> distances;  // per match: radians from where the turn takes its partner
  std::array<double, 9> turn{};   // row major: a[k] turned onto b[k]
};
TurnAgreement agreementOnOneTurn(const std::vector<std::array<double, 3>>& a,
                                 const std::vector<std::array<double, 3>>& b, double limit);

// How far the control points of one image pair that agree on one turn of the
// camera (with the project's rectilinear lens) spread over the overlap that
// turn gives: their bounding box in the first photograph against the part of
// it the second one sees (1 at most; 0 when fewer than two agree). Matches
// over a whole overlap spread over most of it; alike details of different
// places (a poster put up twice, a clock seen again) over a small part.
double overlapSpread(const cPTObject& project, const CPCollection& points);
// Below this spread a pair's matches tell no turn of the camera.
inline constexpr double kLeastOverlapSpread = 0.2;

// Whether two photographs, at their positions, can share any view: the angle
// between their axes below the sum of their half diagonals (rectilinear lens).
// True when their lens cannot be judged.
bool framesCanMeet(const cPTObject& project, const std::string& first, const std::string& second);

// Whether the images placed so far close a full turn: going round by yaw,
// every image shares control points with the next and no step is as wide as a
// photograph (images with control points only). Around a closed turn the
// lens's field of view must be right to a tenth of a degree, or the turn does
// not close.
bool imagesCloseAFullTurn(const cPTObject& project);

// Turns the whole panorama so that the photographs' horizontal axes lie level:
// a camera on a levelled head (any number of rows, any pitch) keeps its
// horizontal axis level, so the true up is the direction most nearly at right
// angles to all of them. The axes are those of the photographs as shown (an
// upright photograph stored on its side by its EXIF orientation has its
// horizontal axis along its stored height), and photographs that look nearly
// straight up or down count little: a turn about their own axis moves theirs
// out of level. Returns the tilt taken out (degrees), 0 when the images do not
// tell (fewer than two, or all turned alike).
double levelByHorizontalAxes(cPTObject& project);

// Turns the whole panorama about the vertical so that the arc of yaw its
// stitchable images cover is centred on yaw 0, and the widest gap they leave
// lies behind, at yaw 180: a panorama is sized symmetrically about yaw 0, and
// one centred anywhere else leaves out the images beyond the gap's near side.
// Returns the turn (degrees), 0 when the images cover the whole turn, or
// when two of them on either side of the gap share control points (found:
// the points as the finder gave them; the project's when none): then the gap
// is a seam that did not close, and the panorama is left as it is.
double centreOnCoveredArc(cPTObject& project, const CPCollection* found = nullptr);

}  // namespace corv::desk
