// The thirty map projections of the engine, as output projection of the
// panorama and as lens type of a source image.
//
// Angles are degrees at every interface; points are in the projection plane,
// y upwards, multiplied by the scale (pixels per projection unit). A direction
// or point outside a projection's domain gives the no-position marker
// (kNoPosition in both coordinates) and a failure result.
#pragma once

#include <cstdint>

#include "engine/expression.h"
#include "engine/names.h"
#include "engine/records.h"
#include "shared/angles.h"

namespace corv::engine {

inline constexpr int kProjectionOk = 0;
inline constexpr int kProjectionFailed = -1;

// The formulas of projection 25, prepared once per run.
struct UserFormulas {
  Formula xpos;   // of YAW and PITCH (radians)
  Formula ypos;
  Formula yaw;    // of XPOS and YPOS (projection units)
  Formula pitch;
};

// What every projection function reads besides its arguments: the output's
// parameter block (also used when a projection serves as a lens type) and the
// user-defined formulas. Built once before remapping or optimizing, then only
// read, so any number of threads may share one.
struct ProjectionContext {
  ProjectionParams params{};
  UserFormulas user;
};

// A context from the output's parameters and the user-defined projection.
ProjectionContext makeProjectionContext(const ProjectionParams& params, const UserProjection& user);
// A context with default parameters and the identity user projection.
ProjectionContext makeDefaultProjectionContext();

// Direction to point. 0 on success; on failure the marker is written (for an
// unsupported projection a message is printed and nothing is written).
int projectForward(const ProjectionContext& context, double yaw, double pitch, double& x, double& y, double scale,
                   int projection);

// Point to direction; the point is divided by the scale first.
int projectInverse(const ProjectionContext& context, double& yaw, double& pitch, double x, double y, double scale,
                   int projection);

// The search that inverts projections without a closed-form inverse (14, 17):
// the target is in projection units, the tolerance a quarter pixel.
int invertNumerically(const ProjectionContext& context, int projection, double tolerance, double& yaw,
                      double& pitch, double targetX, double targetY);

// Pixels per projection unit for an image or panorama of this width and FOV.
double projectionScale(const ProjectionContext& context, double width, double fov, int projection);

// Whether projectionScale gives a sound scale for this field of view: from the
// centre out to half of it along the horizon, every direction lies further out
// on the plane than the ones before it. Past its edge a projection fails, gives
// no number, or turns back (a fisheye beyond a full turn, a squeezed
// rectilinear beyond its widest point), and a scale taken there draws nothing
// or draws part of the scene twice. A user-defined projection needs only a
// position other than 0 at half the field of view; the Hybrid projection needs
// this of each of its four parts.
bool scalesFieldOfView(const ProjectionContext& context, double fov, int projection);

// Where a projection stops scaling, for a field of view it does not scale:
// edge, to a hundredth of a degree, is the widest field of view it scales
// (reached true) or the one every narrower field of view stays below (reached
// false). False where no edge can be given: the user-defined and Hybrid
// projections, a field of view that is no number, and parameters with which
// the projection scales no field of view at all.
bool fieldOfViewEdge(const ProjectionContext& context, double fov, int projection, double& edge, bool& reached);

// Pixels per degree of an image or panorama record at a direction; -1 for the
// Hybrid projection.
double localPixelScale(const ProjectionContext& context, const ImageParams& record, double yaw, double pitch);

// True for the projections the dispatchers can serve (0..29 except 26).
constexpr bool isDirectProjection(int projection) {
  return projection >= 0 && projection < kProjectionCount && projection != kProjHybrid;
}

}  // namespace corv::engine
