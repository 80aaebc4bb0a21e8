// Sizing a panorama in its output projection: which directions the projection
// shows, how far its fields of view are worth opening, and how far up and down
// the photographs' visible parts reach on a canvas of a given width.
#pragma once

#include <cstdint>

#include "desk/project/panogeometry.h"

namespace corv::desk {

// Whether the output projection shows the direction: it maps it onto its plane
// and that point maps back onto the same direction (a projection that folds
// the sphere, or a direction beyond its reach, fails). x, y: the point on the
// plane of a panorama 2000000 pixels wide spanning 90 degrees, centre origin,
// y upwards.
bool projectionShows(std::int32_t projection, double yaw, double pitch, double& x, double& y);

// Lowers fov and vfov (degrees) to what a panorama in the projection can
// show at all: the mapper's limits, and the library's reach where that is
// shorter (a projection that folds the sphere beyond some yaw). The
// projection settings must have been passed to the library.
void limitFOVToProjection(std::int32_t projection, float& fov, float& vfov);

// ... and further to what it can usefully hold: no farther from the centre
// along either axis than where the projection has stretched the scene, on
// average, four times its scale at the centre (Mercator at its 179-degree
// limit stays within that; a rectilinear panorama stops near 160 degrees wide,
// a cylindrical one near 160 degrees high).
void limitFOVToUsable(std::int32_t projection, float& fov, float& vfov);

// How far up and down the stitchable images reach, in degrees, counting only
// what the project's output projection shows within a panorama fov degrees
// wide: the largest pitch, and the pitch of the highest point's row on the
// centre column; the same downwards. Each image's border is followed (and its
// centre lines), and where it leaves the canvas or the projection's reach the
// crossing itself is taken. Where the projection stretches the scene upwards
// away from the centre column (the sides of the rectilinear family, what an
// azimuthal projection shows beyond the pole), a point counts no higher than
// four times the height its pitch has on the centre column.
struct VerticalReach {
  bool any = false;  // some part of some image lies on the canvas
  float top = 0;     // degrees
  float bottom = 0;  // degrees (negative below the horizon)
};
VerticalReach verticalReach(const GeometryProject& project, float fov);

}  // namespace corv::desk
