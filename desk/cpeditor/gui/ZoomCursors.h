// The two zoom pointers of the viewers: a magnifying glass with "+" (zoom in,
// Alt held) and with "-" (zoom out, Ctrl held).
#pragma once

#include <QCursor>

namespace corv::desk {

QCursor zoomInCursor();
QCursor zoomOutCursor();

}  // namespace corv::desk
