#include "desk/services/mathroutines.h"

#include <cmath>
#include <utility>

#include "desk/services/cRect.h"
#include "desk/services/conversions.h"

namespace corv::desk {

float degToRad(float degrees) { return static_cast<float>(degrees * kDegToRad); }
float radToDeg(float radians) { return static_cast<float>(radians * kRadToDeg); }

double hyperbolicSine(double x) { return (std::exp(x) - std::exp(-x)) / 2; }
double hyperbolicCosine(double x) { return (std::exp(x) + std::exp(-x)) / 2; }
double hyperbolicArcSine(double x) { return std::log(x + std::sqrt(x * x + 1)); }

double hyperbolicArcTangent(double x) {
  if (!(x > -1 && x < 1)) return 999;
  return std::log((1 + x) / (1 - x)) / 2;
}

double arcSin(double x) {
  if (x >= 1) return 1.570796326794895;
  if (x <= -1) return -1.570796326794895;
  return std::atan(x / std::sqrt(1 - x * x));
}

double arcCos(double x) {
  if (x >= 1) return 0;
  if (x <= -1) return kPi;
  return std::atan(-x / std::sqrt(1 - x * x)) + 2 * std::atan(1.0);
}

double atan2(double y, double x) {
  if (std::fabs(x) < 1e-7) {
    if (std::fabs(y) < 1e-7) return 0;
    return y > 0 ? 1.5707963267949 : -1.5707963267949;
  }
  const double r = std::atan(y / x);
  if (x < 0) return y >= 0 ? r + kPi : r - kPi;
  return r;
}

PointF pixelToCentered(float x, float y, float width, float height) {
  return {x - width / 2, height / 2 - y};
}

PointF centeredToPixel(float x, float y, float width, float height) {
  return {x + width / 2, height / 2 - y};
}

PointI pixelToCenteredRounded(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const PointF p = pixelToCentered(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                   static_cast<float>(height));
  return {vbCLng(p.x), vbCLng(p.y)};
}

PointI centeredToPixelRounded(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const PointF p = centeredToPixel(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                   static_cast<float>(height));
  return {vbCLng(p.x), vbCLng(p.y)};
}

void rotatePointByOrientation(float& x, float& y, int orientation, float& width, float& height) {
  // Whole-pixel positions name pixel centres, so a turn maps pixel (x, y) onto
  // the pixel the turned picture shows it at: the last column is width - 1.
  const float nx = x, ny = y;
  switch (orientation) {
    case 3:  // half a turn
      x = width - 1 - nx;
      y = height - 1 - ny;
      return;
    case 6:  // a quarter turn clockwise
      x = height - 1 - ny;
      y = nx;
      break;
    case 8:  // a quarter turn anticlockwise
      x = ny;
      y = width - 1 - nx;
      break;
    default: return;
  }
  std::swap(width, height);
}

void unrotatePointByOrientation(float& x, float& y, int orientation, float width, float height) {
  float w = width, h = height;
  switch (orientation) {
    case 3: rotatePointByOrientation(x, y, 3, w, h); break;
    case 6: w = height, h = width, rotatePointByOrientation(x, y, 8, w, h); break;
    case 8: w = height, h = width, rotatePointByOrientation(x, y, 6, w, h); break;
    default: break;
  }
}

void unrotateRectByOrientation(cRect& rect, int orientation, float width, float height) {
  float x1 = static_cast<float>(rect.x), y1 = static_cast<float>(rect.y);
  float x2 = static_cast<float>(rect.x + rect.width), y2 = static_cast<float>(rect.y + rect.height);
  unrotatePointByOrientation(x1, y1, orientation, width, height);
  unrotatePointByOrientation(x2, y2, orientation, width, height);
  rect.init2(vbCLng(x1), vbCLng(y1), vbCLng(x2), vbCLng(y2));
}

}  // namespace corv::desk
