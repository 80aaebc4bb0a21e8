// Row spans: every column a row's span planning fills in lands on the same
// side of the photograph's edge as its exact position, over every output
// projection, the lens types 0 to 4, photographs across the seam, near a
// pole and near the outline, and widths from one column up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/pixelmapper.h"
#include "engine/projections.h"
#include "engine/rowspans.h"
#include "engine/transform.h"
#include "engine/userprojection.h"

namespace corv::engine {
namespace {

struct Output {
  int projection;
  double fov;
  int hybrid[4];
};
const Output kOutputs[] = {
    {0, 120, {}},  {1, 360, {}},  {2, 360, {}},  {3, 360, {}},  {4, 300, {}},  {5, 360, {}},  {6, 170, {}},
    {7, 360, {}},  {8, 360, {}},  {9, 170, {}},  {10, 180, {}}, {11, 170, {}}, {12, 360, {}}, {13, 300, {}},
    {14, 140, {}}, {15, 170, {}}, {16, 170, {}}, {17, 360, {}}, {18, 360, {}}, {19, 360, {}}, {20, 360, {}},
    {21, 360, {}}, {22, 360, {}}, {23, 360, {}}, {24, 360, {}}, {25, 360, {}}, {26, 360, {7, 2, 7, 2}},
    {26, 360, {3, 2, 3, 2}}, {26, 360, {1, 2, 5, 2}}, {27, 170, {}}, {28, 360, {}}, {29, 170, {}},
};
struct Lens {
  int type;
  double fov;
};
const Lens kLenses[] = {{0, 60}, {1, 100}, {2, 180}, {3, 120}, {4, 90}};
struct Place {
  double yaw, pitch, roll;
};
// Across the seam, near the north pole, low on the far side, near the edge
// of a narrower view.
const Place kPlaces[] = {{-179.5, 5, 10}, {40, 78, -20}, {-150, -40, 5}, {-55, -25, 30}};
const int kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 16, 23, 31, 47, 64, 99, 100, 127, 128, 129, 160, 199, 200, 255, 256, 257, 299};

TEST(RowSpans, FilledColumnsFallOnTheSideOfThePhotographsEdgeTheirExactPositionsDo) {
  UserProjection identity;
  setIdentityUserProjection(identity);
  long checked = 0;
  int combination = 0;
  for (const Output& output : kOutputs)
    for (const Lens& lens : kLenses)
      for (const Place& place : kPlaces) {
        ++combination;
        ImageParams panorama;
        setDefaultImageParams(panorama);
        panorama.fov = output.fov;
        panorama.projection.code = output.projection;
        if (output.projection == kProjHybrid) std::copy(output.hybrid, output.hybrid + 4, panorama.projection.hybrid);
        const ProjectionContext context = makeProjectionContext(panorama.projection, identity);
        ImageParams image;
        setDefaultImageParams(image);
        image.width = 64;
        image.height = 48;
        image.fov = lens.fov;
        image.projection.code = projectionForLensType(lens.type);
        image.yaw = place.yaw;
        image.pitch = place.pitch;
        image.roll = place.roll;
        buildRadiusTables(image);
        const SourceArea area = drawnArea(image, cropBoxOf(image));
        SourceBounds bounds;
        bounds.left = area.left - (image.width * 0.5 - 0.5);
        bounds.right = area.right - (image.width * 0.5 - 0.5);
        bounds.top = (image.height * 0.5 - 0.5) - area.top;
        bounds.bottom = (image.height * 0.5 - 0.5) - area.bottom;
        // Within this of an edge either side is right (the fill's error is at
        // most a twentieth of a pixel): a column filled on the other side
        // beyond it is wrong.
        constexpr double kSlack = 0.06;
        const auto side = [&](const Point& p) {
          const double inside = std::min({p.x - bounds.left, bounds.right - p.x, bounds.top - p.y, p.y - bounds.bottom});
          return inside > kSlack ? 1 : inside < -kSlack ? -1 : 0;
        };
        // Three widths per scene, a different three each time, so the table
        // covers every width many times over.
        for (int k = 0; k < 3; ++k) {
          const int W = kWidths[(combination * 7 + k * 9) % std::size(kWidths)];
          const int H = k % 3 == 0 ? std::max(1, W / 2) : k % 3 == 1 ? W / 3 + 1 : W;
          panorama.width = W;
          panorama.height = H;
          TransformStack stack;
          buildInverseStack(stack, panorama, image, context);
          const double cx = W * 0.5 - 0.5, cy = H * 0.5 - 0.5;
          std::vector<Point> mapped(static_cast<std::size_t>(W));
          long wrong = 0;
          std::string first;
          for (int y = 0; y < H; ++y) {
            mapRow(stack, cy - y, -cx, W - 1 - cx, panoramaRow(panorama), mapped.data(), &bounds);
            for (int x = 0; x < W; ++x) {
              Point exact;
              runTransformStack(stack, Point{x - cx, cy - y}, exact);
              const int want = side(exact), got = side(mapped[static_cast<std::size_t>(x)]);
              ++checked;
              if (want * got < 0) {
                if (wrong++ == 0)
                  first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + (want > 0 ? "on" : "off") +
                          " the photograph, filled " + (got > 0 ? "on" : "off") + " it";
              }
            }
          }
          freeTransformStack(stack);
          EXPECT_EQ(wrong, 0) << "projection " << output.projection << " v" << output.fov << " hybrid "
                              << output.hybrid[0] << output.hybrid[1] << output.hybrid[2] << output.hybrid[3]
                              << ", lens f" << lens.type << " at y" << place.yaw << " p" << place.pitch << ", " << W
                              << " x " << H << ": first " << first;
        }
        freeRadiusTables(image);
      }
  EXPECT_GT(checked, 500000);
}

}  // namespace
}  // namespace corv::engine
