// The user-defined projection file given with "-p".
#pragma once

#include "engine/records.h"

namespace corv::engine {

// Reads projection.path; 0 on success, -1 on failure.
int readUserProjection(UserProjection& projection);

// The identity projection used when no "-p" file is given.
void setIdentityUserProjection(UserProjection& projection);

}  // namespace corv::engine
