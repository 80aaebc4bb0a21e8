// Geometry and angle routines of the desktop program. Its pi is
// 3.14159265358979, and the angle factors come from it.
#pragma once

#include <cstdint>

namespace corv::desk {

class cRect;

inline constexpr double kPi = 3.14159265358979;
inline constexpr double kDegToRad = 0.017453292519943278;  // kPi / 180
inline constexpr double kRadToDeg = 57.29577951308238;     // 180 / kPi

float degToRad(float degrees);
float radToDeg(float radians);

double hyperbolicSine(double x);
double hyperbolicCosine(double x);
double hyperbolicArcSine(double x);
// 999 for x <= -1 or x >= 1.
double hyperbolicArcTangent(double x);
// Arguments beyond +-1 are taken as +-1 (rounding noise of callers).
double arcSin(double x);
double arcCos(double x);
// atan2 with the program's own limits: 0 at the origin, +-1.5707963267949 on
// the y axis, results in (-pi, pi] by the program's pi.
double atan2(double y, double x);

// On a tie the second argument.
template <class T>
T minOf(T a, T b) { return a < b ? a : b; }
template <class T>
T maxOf(T a, T b) { return a > b ? a : b; }
template <class T>
T clampTo(T value, T low, T high) { return minOf(maxOf(value, low), high); }

struct PointF {
  float x = 0, y = 0;
};
struct PointI {
  std::int32_t x = 0, y = 0;
  bool operator==(const PointI&) const = default;
};
struct SizeI {
  std::int32_t width = 0, height = 0;
  bool operator==(const SizeI&) const = default;
};
struct RectI {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectI&) const = default;
  std::int32_t right() const { return x + width; }
  std::int32_t bottom() const { return y + height; }
};

// Pixel coordinates (top left, y down) and centred coordinates (centre, y up).
PointF pixelToCentered(float x, float y, float width, float height);
PointF centeredToPixel(float x, float y, float width, float height);
// Each coordinate rounded to a whole number (halves to the even neighbour).
PointI pixelToCenteredRounded(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
PointI centeredToPixelRounded(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// Turns a pixel position of an image by its EXIF orientation (3, 6, 8; others
// change nothing) onto the position the turned picture shows that pixel at
// (6: (x, y) -> (height - 1 - y, x)); width and height become the turned
// image's size.
void rotatePointByOrientation(float& x, float& y, int orientation, float& width, float& height);
// Moves a point of the turned image back into the unturned image of size
// width x height.
void unrotatePointByOrientation(float& x, float& y, int orientation, float width, float height);
// The rectangle moved back from the turned image into the unturned one.
void unrotateRectByOrientation(cRect& rect, int orientation, float width, float height);

}  // namespace corv::desk
