// The user-defined projection file given with "-p".
#pragma once

#include <cstdio>

#include "engine/records.h"

namespace corv::engine {

// Reads projection.path; 0 on success, -1 on failure. A file that cannot be
// opened is fatal (-101).
int readUserProjection(UserProjection& projection);

// As readUserProjection, on a file the caller opened (and closes).
int readUserProjectionStream(UserProjection& projection, std::FILE* file);

// The identity projection used when no "-p" file is given.
void setIdentityUserProjection(UserProjection& projection);

}  // namespace corv::engine
