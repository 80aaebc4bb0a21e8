// Paints a display list with a QPainter, in the painter's current coordinates:
// the one painter of the image viewers' drawings.
#pragma once

#include <QPainter>

#include "desk/services/displaylist.h"

namespace corv::desk {

void paintDisplayList(QPainter& painter, const DisplayList& list);

}  // namespace corv::desk
