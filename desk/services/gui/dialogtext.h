// Text between the dialogs' plain logic (UTF-8 std::string) and Qt.
#pragma once

#include <QString>
#include <string>

namespace corv::desk::dialogtext {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
inline std::string ss(const QString& text) { return text.toStdString(); }

}  // namespace corv::desk::dialogtext
