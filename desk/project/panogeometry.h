// The whole-panorama geometry of a project on plain values: rotating every
// image together, the extremes of yaw, roll and pitch, levelling the horizon,
// centring a parameter, the panorama size the images need and the image
// nearest a direction. The project object's members of the same names hand
// their images to these routines and take the changed angles back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desk/project/PanoToolsAPI.h"
#include "engine/records.h"

namespace corv::desk {

class cFileData;
class cPTObject;

// The values of an image record that the projection library needs (defined
// with the project's geometry members).
PanoImageValues panoImageValues(const cFileData& fileData);

struct GeometryImage {
  PanoImageValues values;  // size, lens, orientation, camera
  bool useWhenStitching = true;
  std::string name;
};

struct GeometryProject {
  std::vector<GeometryImage> images;
  std::int32_t lensProjection = 0;  // the projection of the project's lens type
  float lens_FOV = 50;
  bool link_FOV = true;
  std::int32_t projection = engine::kProjEquirectangular;  // output projection
};

// The project's images and the settings these routines read.
GeometryProject geometryOf(const cPTObject& project);

// Rotates every image by the whole-panorama rotation.
void numericalTransform(GeometryProject& project, double dYaw, double dPitch, double dRoll);
void getExtremeYawAndRoll(const GeometryProject& project, float& leftMostYaw, float& leftMostRoll,
                          float& rightMostYaw, float& rightMostRoll);
// maxPitch - minPitch over every image's corners.
float getExtremePitch(const GeometryProject& project, float& maxPitch, float& minPitch);
// 0 and the pitch that levels the horizon, or -10, -20, -30, -40 (pitch 0).
std::int32_t levelHorizon(const GeometryProject& project, float& pitchChange);
// 0 yaw, 1 pitch, 2 roll, 25 d, 26 e, 27 g, 28 t: shifts that value of every
// image so that its range is centred on 0; returns the shift.
float equalizeParams(GeometryProject& project, std::int32_t index);
bool determinePanoDimensions(const GeometryProject& project, float& panoFOV, float& panoFOVUnadjusted,
                             float& panoVFOVUnadjusted, std::int32_t& fullWidth, std::int32_t& fullHeight);
// Output projections whose columns are evenly spaced yaws, so that a panorama
// of 360 degrees joins at its left and right edges.
bool projectionWrapsRound(std::int32_t projection);
// ... and those in which each column shows one yaw (the rectilinear too).
bool projectionColumnsAreYaws(std::int32_t projection);

// How the stitchable images cover the circle of yaw, each image taken whole
// from its centre outwards (an image across yaw 180 reaches past it instead of
// wrapping to the other side).
struct YawCoverage {
  bool fullTurn = false;  // no direction of yaw left uncovered
  float reach = 0;        // the widest |yaw| any image reaches, unwrapped (degrees)
  // Less than a full turn: the arc the images cover, from the far side of the
  // widest direction they leave uncovered round to its near side (degrees),
  // and the yaw of its middle, in [-180, 180).
  float arc = 0;
  float arcMiddle = 0;
};
YawCoverage yawCoverage(const GeometryProject& project);

// Whether two images (0-based positions), where they are placed, show any
// direction in common: some point of either one's border or centre lines
// falls within the other's frame, each frame taken larger by margin (a share
// of its width and height) on every side. Images whose frames cannot be mapped
// count as overlapping.
bool framesOverlap(const GeometryProject& project, std::size_t first, std::size_t second, double margin);

// The direction in which an image (0-based position), where it is placed and
// through its lens, sees its pixel (x, y): a unit vector of one frame for
// every image (x towards yaw 0 and pitch 0, z straight up). False when the
// pixel does not map.
bool pixelDirection(const GeometryProject& project, std::size_t image, double x, double y,
                    std::array<double, 3>& direction);

// 1-based position of the image whose centre is nearest (yaw, pitch); 1 when none is near.
std::int16_t getImageClosestToPanoPosition(const GeometryProject& project, float yaw, float pitch);

}  // namespace corv::desk
