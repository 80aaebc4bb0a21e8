// Text between the preview's plain side (UTF-8 std::string) and Qt's QString.
#pragma once

#include <QString>

#include <string>

namespace corv::desk {

inline QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
inline std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace corv::desk
