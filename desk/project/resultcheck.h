// What a user checks before trusting an optimized panorama, for runs that
// nobody watches: every photograph tied to the others by control points, the
// points lying where the optimizer put them, a lens that can exist, and a
// panorama no larger than the photographs can fill.
#pragma once

#include <string>

namespace corv::desk {

class cPTObject;

// Empty when the optimized project is credible; otherwise why it is not, as
// one sentence for the user.
std::string incredibleOptimizerResult(const cPTObject& project);

}  // namespace corv::desk
