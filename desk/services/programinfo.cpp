/*
 * Hands out the version numbers compiled in; a part the build leaves undefined takes its share of
 * 1.0.0.
 */
#include "desk/services/programinfo.h"

#ifndef CORV_VERSION_MAJOR
#define CORV_VERSION_MAJOR 1
#endif
#ifndef CORV_VERSION_MINOR
#define CORV_VERSION_MINOR 0
#endif
#ifndef CORV_VERSION_REVISION
#define CORV_VERSION_REVISION 0
#endif

namespace corv::desk {

ProgramVersion programVersion() { return {CORV_VERSION_MAJOR, CORV_VERSION_MINOR, CORV_VERSION_REVISION}; }

}  // namespace corv::desk
