/*
 * Default constructors that pass the application's own environment and pointer to the constructors
 * taking them.
 */
#include "desk/services/cHourGlass.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

cMsgBoxSuppressor::cMsgBoxSuppressor() : cMsgBoxSuppressor(app().environment()) {}

cHourGlass::cHourGlass() : cHourGlass(app().pointer()) {}

}  // namespace corv::desk
