// Paints a display list with a QPainter (in the painter's current coordinates).
#pragma once

#include <QPainter>

#include "desk/cpeditor/displaylist.h"

namespace corv::desk {

void paintDisplayList(QPainter& painter, const DisplayList& list);

}  // namespace corv::desk
