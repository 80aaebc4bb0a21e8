// Optimizer problems with a known answer (tests/optimize/synthetic_problem.h)
// as corvdesk projects: the panorama and lens on the project, the problem's
// points as control points between the project's images, and the two problems
// the desk's optimizer runs are tested on.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>

#include "desk/project/cControlPoint.h"
#include "desk/project/cPTObject.h"
#include "tests/optimize/synthetic_problem.h"

namespace corv::desk::test {

// Three views with known yaw, pitch and roll, 60 points without noise.
inline synthetic::Problem threeViewProblem() {
  synthetic::Problem problem;
  problem.views = {{0, 0, 0}, {40, 3, 1.5}, {-38, -2, -1}};
  synthetic::placePoints(problem, 60, 0.0, 7);
  return problem;
}

// Thirty views in three rows and 6000 points with 0.5 px noise: with tight
// tolerances an optimizer run of many seconds.
inline synthetic::Problem thirtyViewProblem() {
  synthetic::Problem problem;
  problem.lens = {60.0, 0.0, 0.0, 0.0};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 10; ++column)
      problem.views.push_back({-180.0 + 36.0 * column + (row == 1 ? 18.0 : 0.0), -30.0 + 30.0 * row, 0.5 * row});
  synthetic::placePoints(problem, 6000, 0.5, 5);
  return problem;
}

// A 360-degree equirectangular panorama of 3600 x 1800 pixels and the
// problem's lens (without distortion) as the project's.
inline void describePanorama(cPTObject& p, const synthetic::Problem& problem) {
  p.projection = 2;
  p.full_FOV = 360;
  p.full_width = 3600;
  p.full_height = 1800;
  p.lens_FOV = static_cast<float>(problem.lens.fov);
  p.lens_b = 0;
}

// The problem's points, rounded to whole pixels, as control points between the
// project's images (image k + 1 stands for view k); image 1 is the reference
// and yaw, pitch and roll are optimized.
inline void describePoints(cPTObject& p, const synthetic::Problem& problem) {
  const auto image = [&](int k) { return p.colImageFiles.item(static_cast<std::size_t>(k)); };
  for (const auto& pt : problem.points) {
    auto cp = std::make_shared<cControlPoint>();
    cp->Image1 = image(pt.n + 1)->name;
    cp->image2 = image(pt.N + 1)->name;
    cp->x1 = static_cast<int>(std::lround(pt.x));
    cp->y1 = static_cast<int>(std::lround(pt.y));
    cp->x2 = static_cast<int>(std::lround(pt.X));
    cp->y2 = static_cast<int>(std::lround(pt.Y));
    p.colControlPoints.add(cp);
  }
  p.referenceImage = 1;
  p.updateOptimizerSettingsFromInstructionSet("opyaw_oppitch_oproll");
}

}  // namespace corv::desk::test
