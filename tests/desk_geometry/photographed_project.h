// A project of photographs taken from one place with a rectilinear lens, and
// control points made by projecting shared directions into them: the truth
// of every placement is known.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "engine/transform.h"
#include "tests/desk_geometry/desk_fixture.h"

namespace corv::desk {

inline constexpr double kPi = 3.14159265358979323846;

struct View {
  double yaw, pitch, roll;
};

inline double wrapDegrees(double a) {
  while (a > 180) a -= 360;
  while (a <= -180) a += 360;
  return a;
}

// A project of photographs taken from one place with a rectilinear lens, and
// control points between every pair that overlaps, made by projecting shared
// directions into both photographs (whole pixels, as finders give them).
class StartPositionsTest : public ::testing::Test, public test::DeskFixture {
 protected:
  void build(const std::vector<View>& views, double fov, int pointsPerPair, int width = 1200, int height = 900,
             double wrongShare = 0) {
    views_ = views;
    fov_ = fov;
    width_ = width;
    height_ = height;
    for (std::size_t i = 0; i < views.size(); ++i) {
      auto f = std::make_shared<cFileData>();
      f->name = "img" + std::to_string(i) + ".jpg";
      f->width = width;
      f->height = height;
      f->lens_FOV = static_cast<float>(fov);
      if (i == 0) {  // the reference image: where the others are placed from
        f->yaw = static_cast<float>(views[0].yaw);
        f->pitch = static_cast<float>(views[0].pitch);
        f->roll = static_cast<float>(views[0].roll);
      }
      project->addFileData(f);
    }
    project->lens_FOV = static_cast<float>(fov);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (std::size_t i = 0; i < views.size(); ++i)
      for (std::size_t j = i + 1; j < views.size(); ++j) {
        int made = 0;
        for (int tries = 0; tries < 20000 && made < pointsPerPair; ++tries) {
          // A direction near the two views.
          const View& a = views[i];
          const double yaw = a.yaw + (unit(random) - 0.5) * fov * 1.2;
          const double pitch = a.pitch + (unit(random) - 0.5) * fov;
          double x1, y1, x2, y2;
          if (!pixelOf(i, yaw, pitch, x1, y1) || !pixelOf(j, yaw, pitch, x2, y2)) continue;
          auto cp = match(i, j, x1, y1, x2, y2);
          if (unit(random) < wrongShare) {  // a false match anywhere in the second image
            cp->x2 = static_cast<std::int32_t>(unit(random) * width);
            cp->y2 = static_cast<std::int32_t>(unit(random) * height);
          }
          project->colControlPoints.add(cp);
          ++made;
        }
      }
  }

  // Where a direction lands in photograph i, by the engine's own orientation
  // matrix (camera frame: x ahead, y to the left, z up).
  bool pixelOf(std::size_t i, double yaw, double pitch, double& x, double& y) const {
    double r[9];
    engine::rotationMatrix(views_[i].yaw, views_[i].pitch, views_[i].roll, r, false);
    const double l = yaw * kPi / 180, f = pitch * kPi / 180;
    const double d[3] = {std::cos(l) * std::cos(f), -std::sin(l) * std::cos(f), std::sin(f)};
    // Camera frame = R^T d.
    const double c0 = r[0] * d[0] + r[3] * d[1] + r[6] * d[2];
    const double c1 = r[1] * d[0] + r[4] * d[1] + r[7] * d[2];
    const double c2 = r[2] * d[0] + r[5] * d[1] + r[8] * d[2];
    if (c0 < 0.1) return false;
    const double focal = width_ / 2.0 / std::tan(fov_ * kPi / 360);
    x = width_ / 2.0 - focal * c1 / c0;
    y = height_ / 2.0 - focal * c2 / c0;
    return x >= 0 && x < width_ && y >= 0 && y < height_;
  }

  // A true match between photographs i and j: the direction (yaw, pitch)
  // in both, whole pixels; the optimizer distance given.
  std::shared_ptr<cControlPoint> trueMatch(std::size_t i, std::size_t j, double yaw, double pitch,
                                           float distance = -1) const {
    double x1, y1, x2, y2;
    EXPECT_TRUE(pixelOf(i, yaw, pitch, x1, y1) && pixelOf(j, yaw, pitch, x2, y2)) << yaw << "," << pitch;
    return match(i, j, x1, y1, x2, y2, distance);
  }
  static std::shared_ptr<cControlPoint> match(std::size_t i, std::size_t j, double x1, double y1, double x2,
                                              double y2, float distance = -1) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = "img" + std::to_string(i) + ".jpg";
    cp->image2 = "img" + std::to_string(j) + ".jpg";
    cp->x1 = static_cast<std::int32_t>(std::lround(x1));
    cp->y1 = static_cast<std::int32_t>(std::lround(y1));
    cp->x2 = static_cast<std::int32_t>(std::lround(x2));
    cp->y2 = static_cast<std::int32_t>(std::lround(y2));
    cp->optimizerDistance = distance;
    return cp;
  }
  // The points between photographs i and j replaced by the given ones.
  void tieOnly(std::size_t i, std::size_t j, const std::vector<std::shared_ptr<cControlPoint>>& points) {
    const std::string a = "img" + std::to_string(i) + ".jpg", b = "img" + std::to_string(j) + ".jpg";
    CPCollection kept;
    for (const auto& cp : project->colControlPoints)
      if (!((cp->Image1 == a && cp->image2 == b) || (cp->Image1 == b && cp->image2 == a))) kept.add(cp);
    for (const auto& cp : points) kept.add(cp);
    project->colControlPoints = kept;
  }

  // Largest difference of each image's orientation from the truth, in degrees.
  double worstPlacement() const {
    double worst = 0;
    std::size_t i = 0;
    for (const auto& image : project->colImageFiles) {
      worst = std::max({worst, std::fabs(wrapDegrees(image->yaw - views_[i].yaw)),
                        std::fabs(image->pitch - views_[i].pitch), std::fabs(wrapDegrees(image->roll - views_[i].roll))});
      ++i;
    }
    return worst;
  }

  std::shared_ptr<cPTObject> project = std::make_shared<cPTObject>();
  std::vector<View> views_;
  double fov_ = 0;
  int width_ = 0, height_ = 0;
};

inline std::vector<View> fullTurn(int count, double pitch = 0) {
  std::vector<View> v;
  for (int k = 0; k < count; ++k) v.push_back({wrapDegrees(360.0 * k / count), pitch, 0});
  return v;
}

}  // namespace corv::desk
