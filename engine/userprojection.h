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

// Whether the four formulas can be evaluated: none has a syntax error, and
// each gives a value somewhere (the forward ones at some direction all round
// the sphere, the inverse ones at some point of the plane). 0, else the reason
// is printed and -1.
int checkUserProjectionFormulas(const UserProjection& projection);

// The identity projection used when no "-p" file is given.
void setIdentityUserProjection(UserProjection& projection);

}  // namespace corv::engine
