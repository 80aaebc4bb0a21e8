// Points per second through a full inverse transform stack on one thread: a
// rectilinear image with radial distortion, shift and shear, remapped into an
// equirectangular panorama, with radius tables as the remapper uses them.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/transform.h"

using namespace corv::engine;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  ImageParams image;
  image.projection.code = 0;
  image.width = 4000;
  image.height = 3000;
  image.fov = 70;
  image.yaw = 25;
  image.pitch = -10;
  image.roll = 3;
  image.a = 0.01;
  image.b = -0.03;
  image.c = 0.015;
  image.d = 12;
  image.e = -7;
  image.g = 1.5;
  image.t = -1.0;
  buildRadiusTables(image);

  ImageParams panorama;
  panorama.projection.code = 2;
  panorama.width = 16000;
  panorama.height = 8000;
  panorama.fov = 360;

  const ProjectionContext context = makeDefaultProjectionContext();
  TransformStack inverse;
  buildInverseStack(inverse, panorama, image, context);

  // The panorama area that the image covers, scanned row by row.
  const int x0 = 700, x1 = 4300, y0 = -2200, y1 = 1000;
  double checksum = 0.0;
  long long points = 0;
  double best = 0.0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    long long n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        Point out;
        if (runTransformStack(inverse, {x + 0.5, y + 0.5}, out)) checksum += out.x + out.y;
        ++n;
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = n / seconds;
    if (rate > best) best = rate;
    points += n;
  }
  std::printf("bench_geometry: %lld points, best %.1f million points/second (one thread), checksum %.6g\n", points,
              best / 1e6, checksum);
  return 0;
}
