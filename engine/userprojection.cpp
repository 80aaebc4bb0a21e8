#include "engine/userprojection.h"

#include <cstdio>

namespace corv::engine {

void setIdentityUserProjection(UserProjection& projection) {
  projection.path = "Not specified";
  projection.name = "Equirectangular";
  projection.xposFormula = "YAW";
  projection.yposFormula = "PITCH";
  projection.yawFormula = "XPOS";
  projection.pitchFormula = "YPOS";
}

int readUserProjection(UserProjection& projection) {
  std::FILE* file = std::fopen(projection.path.c_str(), "rb");
  if (!file) return -1;
  std::fclose(file);
  return -1;
}

}  // namespace corv::engine
