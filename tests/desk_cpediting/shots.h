// Pictures of the forms for people to look at, written when CORV_SHOTS_DIR
// names a folder.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdlib>

namespace corv::desk::test {

inline void saveShot(QWidget& widget, const char* name) {
  const char* folder = std::getenv("CORV_SHOTS_DIR");
  if (!folder || !*folder) return;
  widget.grab().save(QString::fromUtf8(folder) + "/" + name);
}

}  // namespace corv::desk::test
