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
  // A rectangle's corners lie on the pixels' edges, half a pixel before the
  // centres that the point mapping turns: moved there, turned and moved back,
  // a rectangle covering pixels x to x + width - 1 covers exactly their
  // turned pixels, and the whole turned image is the whole stored one.
  const auto corner = [&](std::int32_t x, std::int32_t y) {
    float cx = static_cast<float>(x) - 0.5f, cy = static_cast<float>(y) - 0.5f;
    unrotatePointByOrientation(cx, cy, orientation, width, height);
    return PointI{vbCLng(cx + 0.5f), vbCLng(cy + 0.5f)};
  };
  const PointI a = corner(rect.x, rect.y);
  const PointI b = corner(rect.x + rect.width, rect.y + rect.height);
  rect.init2(a.x, a.y, b.x, b.y);
}

}  // namespace corv::desk
