// Test scenes for the demo and the benchmarks.
//
//   corvscene scene <out.tif> <width> <height>
//       writes a procedural 360 x 180 degree equirectangular scene (RGB, 8 bits):
//       sky with sun and clouds, a mountain ridge, a gridded ground and coloured
//       posts every 30 degrees of yaw, so overlaps are easy to judge by eye.
//   corvscene points <width> <height> <hfov> <yaw> <yaw> ...
//       prints control-point lines ("c n.. N.. x.. y.. X.. Y.. t0") between
//       neighbouring rectilinear views of that size and field of view, all at
//       pitch 0 and roll 0, computed with the engine's own transform stacks.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/projections.h"
#include "engine/records.h"
#include "engine/transform.h"

namespace {

using namespace corv::engine;

double hash2(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2147483647u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xffffff) / 16777215.0;
}

// Smooth value noise, periodic in x with the given period (in cells).
double noise(double x, double y, int period, int seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  auto at = [&](int cx, int cy) { return hash2(((cx % period) + period) % period, cy, seed); };
  const double a = at(xi, yi), b = at(xi + 1, yi), c = at(xi, yi + 1), d = at(xi + 1, yi + 1);
  return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

double fractal(double x, double y, int period, int seed) {
  double sum = 0, amplitude = 0.5;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * noise(x, y, period, seed + octave);
    x *= 2;
    y *= 2;
    period *= 2;
    amplitude *= 0.5;
  }
  return sum;
}

struct Rgb {
  double r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb sceneColour(double yaw, double pitch) {
  // yaw -180..180, pitch -90..90 (degrees)
  const double u = (yaw + 180.0) / 360.0;
  const double ridge = 6.0 + 7.0 * fractal(u * 12, 0.5, 12, 7) + 3.0 * std::sin(u * 6.2831853 * 3);
  if (pitch > ridge) {
    // Sky, sun, clouds.
    Rgb sky = mix({150, 190, 235}, {40, 90, 190}, std::min(1.0, (pitch - ridge) / 70.0));
    const double sunYaw = 40, sunPitch = 28;
    const double ang = std::hypot((yaw - sunYaw) * std::cos(pitch * 0.01745329), pitch - sunPitch);
    if (ang < 4) return {255, 250, 220};
    sky = mix(sky, {255, 240, 200}, std::exp(-ang / 10.0) * 0.6);
    const double cloud = fractal(u * 16, pitch / 12.0, 16, 3);
    const double cover = std::clamp((cloud - 0.5) * 4.0, 0.0, 1.0) * std::clamp((pitch - ridge) / 10.0, 0.0, 1.0);
    return mix(sky, {245, 245, 250}, cover * 0.85);
  }
  if (pitch > 0) {
    // Mountains with snow on the tops.
    const double shade = 0.6 + 0.4 * fractal(u * 60, pitch / 3.0, 60, 11);
    Rgb rock = {110 * shade, 100 * shade, 95 * shade};
    if (pitch > ridge - 2.5 && ridge > 11) rock = mix(rock, {240, 240, 245}, 0.8);
    return rock;
  }
  // Ground: grass with a grid every 10 degrees of yaw and posts every 30.
  const double post = std::fmod(yaw + 360.0 + 1.0, 30.0);
  if (post < 2.0 && pitch > -25) {
    static const Rgb colours[12] = {{220, 40, 40},  {240, 140, 30}, {230, 220, 40}, {120, 200, 50},
                                    {40, 170, 90},  {40, 190, 190}, {40, 120, 220}, {70, 60, 200},
                                    {150, 60, 200}, {210, 60, 160}, {250, 250, 250}, {30, 30, 30}};
    const int index = static_cast<int>(std::floor((yaw + 181.0) / 30.0)) % 12;
    return colours[(index + 12) % 12];
  }
  const double texture = 0.7 + 0.3 * fractal(u * 90, pitch / 2.0, 90, 5);
  Rgb grass = {70 * texture, 130 * texture, 50 * texture};
  const double gridYaw = std::fmod(yaw + 360.0, 10.0);
  const double gridPitch = std::fmod(-pitch, 5.0);
  if (gridYaw < 0.25 || gridPitch < 0.2) grass = mix(grass, {200, 190, 150}, 0.7);
  return mix(grass, {120, 140, 110}, std::exp(pitch / 3.0) * 0.5);
}

int writeScene(const char* path, int width, int height) {
  TIFF* tif = TIFFOpen(path, "w");
  if (!tif) {
    std::fprintf(stderr, "corvscene: cannot write %s\n", path);
    return 1;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const double pitch = 90.0 - (y + 0.5) * 180.0 / height;
    for (int x = 0; x < width; ++x) {
      const double yaw = (x + 0.5) * 360.0 / width - 180.0;
      const Rgb c = sceneColour(yaw, pitch);
      row[x * 3] = static_cast<std::uint8_t>(std::clamp(c.r, 0.0, 255.0));
      row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(c.g, 0.0, 255.0));
      row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(c.b, 0.0, 255.0));
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
      TIFFClose(tif);
      return 1;
    }
  }
  TIFFClose(tif);
  return 0;
}

// Pixel of a direction in a view, or false when it is not inside.
bool viewPixel(const ProjectionContext& context, const ImageParams& panorama, ImageParams& view, double yaw,
               double pitch, double& x, double& y) {
  TransformStack stack;
  buildInverseStack(stack, panorama, view, context);
  const double px = yaw * panorama.width / 360.0, py = pitch * panorama.width / 360.0;
  Point out;
  if (!runTransformStack(stack, Point{px, py}, out)) return false;
  x = out.x + view.width * 0.5 - 0.5;
  y = view.height * 0.5 - 0.5 - out.y;
  return x >= 2 && y >= 2 && x <= view.width - 3 && y <= view.height - 3;
}

int printPoints(int width, int height, double hfov, const std::vector<double>& yaws) {
  const ProjectionContext context = makeDefaultProjectionContext();
  ImageParams panorama;
  setDefaultImageParams(panorama);
  panorama.width = 3600;
  panorama.height = 1800;
  panorama.fov = 360;
  panorama.projection.code = kProjEquirectangular;
  std::vector<ImageParams> views(yaws.size());
  for (std::size_t i = 0; i < yaws.size(); ++i) {
    setDefaultImageParams(views[i]);
    views[i].width = width;
    views[i].height = height;
    views[i].fov = hfov;
    views[i].yaw = yaws[i];
    views[i].projection.code = kProjRectilinear;
    buildRadiusTables(views[i]);
  }
  const std::size_t n = yaws.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    if (j == i) break;
    // Directions in the middle of the overlap, over the height of the views.
    double middle = (yaws[i] + yaws[j]) / 2;
    if (std::fabs(yaws[j] - yaws[i]) > 180) middle += 180;
    for (double dy : {-3.0, 0.0, 3.0})
      for (double pitch : {-15.0, -7.0, 0.0, 7.0, 15.0}) {
        double x1, y1, x2, y2;
        double yaw = middle + dy;
        if (yaw > 180) yaw -= 360;
        if (!viewPixel(context, panorama, views[i], yaw, pitch, x1, y1)) continue;
        if (!viewPixel(context, panorama, views[j], yaw, pitch, x2, y2)) continue;
        std::printf("c n%zu N%zu x%.3f y%.3f X%.3f Y%.3f t0\n", i, j, x1, y1, x2, y2);
      }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "scene") return writeScene(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc >= 6 && std::string(argv[1]) == "points") {
    std::vector<double> yaws;
    for (int i = 5; i < argc; ++i) yaws.push_back(std::atof(argv[i]));
    return printPoints(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]), yaws);
  }
  std::fprintf(stderr,
               "usage: corvscene scene <out.tif> <width> <height>\n"
               "       corvscene points <width> <height> <hfov> <yaw> <yaw> ...\n");
  return 2;
}
