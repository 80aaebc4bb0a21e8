// Pi and the factors between degrees and radians, to the precision of a double.
// (corvdesk's own geometry keeps the shorter pi of its project files in
// desk/services/mathroutines.h.)
#pragma once

namespace corv {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDegToRad = 0.017453292519943295;  // kPi / 180
inline constexpr double kRadToDeg = 57.29577951308232;     // 180 / kPi

}  // namespace corv
