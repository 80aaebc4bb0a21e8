/*
 * Turns variable indexes into references to image fields, resets records and copies whole
 * projects. A caller reads or writes the image itself through the returned reference. The resets
 * assign a fresh record, so most defaults live in the struct definitions.
 */
#include "engine/records.h"

#include <cstdio>
#include <new>

#include "engine/fatal.h"
#include "shared/memory.h"
#include "shared/sysutil.h"

namespace corv::engine {

// The value behind each variable letter, in the order of OptimizeVars and PhotoVars.
double& geometricValue(ImageParams& image, int index) {
  switch (index) {
    case OptimizeVars::y: return image.yaw;
    case OptimizeVars::p: return image.pitch;
    case OptimizeVars::r: return image.roll;
    case OptimizeVars::a: return image.a;
    case OptimizeVars::b: return image.b;
    case OptimizeVars::c: return image.c;
    case OptimizeVars::d: return image.d;
    case OptimizeVars::e: return image.e;
    case OptimizeVars::g: return image.g;
    case OptimizeVars::t: return image.t;
    case OptimizeVars::v: return image.fov;
    // A to H are consecutive from 11, so C (13) gives camera[2]; an index above H would run past
    // the eight elements.
    default: return image.camera[index - OptimizeVars::A];
  }
}

double& photometricValue(ImageParams& image, int index) {
  switch (index) {
    case PhotoVars::X: return image.X;
    case PhotoVars::Y: return image.Y;
    case PhotoVars::Z: return image.Z;
    case PhotoVars::I: return image.I;
    case PhotoVars::J: return image.J;
    case PhotoVars::K: return image.K;
    case PhotoVars::L: return image.L;
    case PhotoVars::M: return image.M;
    case PhotoVars::P: return image.P;
    case PhotoVars::Q: return image.Q;
    case PhotoVars::T: return image.T;
    case PhotoVars::U: return image.U;
    default: return image.V;
  }
}

void setDefaultProjectionParams(ProjectionParams& params) {
  // Saved first because the assignment below resets the code to 0.
  const std::int32_t code = params.code;
  params = ProjectionParams{};
  params.code = code;
}

// Drops the pixel pointer without freeing its buffer, so the owner must release that first.
void setDefaultImageParams(ImageParams& image) { image = ImageParams{}; }

void setDefaultOptimizerOptions(OptimizerOptions& options) { options = OptimizerOptions{}; }

// The user projection also keeps its old value.
void setDefaultProject(Project& project) {
  project.outputName = "output";
  project.output = OutputSpec{};
  setDefaultOptimizerOptions(project.options);
  project.images.clear();
  project.controlPoints.clear();
  project.optimizeVars.clear();
  project.photoPoints.clear();
  project.photoVars.clear();
  project.threadCount = processorsToUse();
}

void copyProject(const Project& source, Project& destination) {
  try {
    // Pixel pointers and the canvas file handle are copied as they are, so only one project may
    // release them.
    destination = source;
  } catch (const std::bad_alloc&) {
    // A lower estimate: strings, masks, radius tables and variable flags are not counted.
    std::printf("Error allocating %zu bytes of memory\n",
                source.images.size() * sizeof(ImageParams) +
                    source.controlPoints.size() * sizeof(ControlPoint) +
                    source.photoPoints.size() * sizeof(PhotoPoint));
    exitOutOfMemory();
  }
}

}  // namespace corv::engine
