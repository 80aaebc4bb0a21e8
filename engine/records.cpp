#include "engine/records.h"

#include <cstdio>
#include <new>

#include "engine/fatal.h"
#include "shared/memory.h"
#include "shared/sysutil.h"

namespace corv::engine {

void setDefaultProjectionParams(ProjectionParams& params) {
  const std::int32_t code = params.code;
  params = ProjectionParams{};
  params.code = code;
}

void setDefaultImageParams(ImageParams& image) { image = ImageParams{}; }

void setDefaultOptimizerOptions(OptimizerOptions& options) { options = OptimizerOptions{}; }

void setDefaultProject(Project& project) {
  project.outputName = "output";
  project.output = OutputSpec{};
  setDefaultOptimizerOptions(project.options);
  project.images.clear();
  project.controlPoints.clear();
  project.optimizeVars.clear();
  project.photoPoints.clear();
  project.photoVars.clear();
  const int processors = processorCount();
  project.threadCount = processors < 1 ? 1 : processors;
}

void copyProject(const Project& source, Project& destination) {
  try {
    destination = source;
  } catch (const std::bad_alloc&) {
    std::printf("Error allocating %zu bytes of memory\n",
                source.images.size() * sizeof(ImageParams) +
                    source.controlPoints.size() * sizeof(ControlPoint) +
                    source.photoPoints.size() * sizeof(PhotoPoint));
    exitOutOfMemory();
  }
}

}  // namespace corv::engine
