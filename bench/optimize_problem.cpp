// The optimizer benchmark's problem: 30 rectilinear views in three rows, 3000
// control points with 0.5 px noise (fixed seed), all positions but the first
// image's and a shared lens (v, a, b, c) free, from perturbed starting values.
//
//   optimize_problem write <folder>    writes ours.txt (corvweave) and pt.txt (PToptimizer)
//   optimize_problem exact <script>    optimizes the (unoptimized) script in this process with
//                                      the engine's own code, as corvweave does, and scores the
//                                      solution before the results block rounds it (v%.2f)
//   optimize_problem score <script>... prints the average control point distance of each
//                                      optimized script on one yardstick: the spherical
//                                      distance in pixels at the images' centre (and in
//                                      pixels of a 5400 pixel wide panorama)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cmath>
#include <string>

#include "engine/optimize.h"
#include "engine/script.h"
#include "tests/optimize/synthetic_problem.h"
#include "tests/support/run_program.h"

namespace {
using namespace corv::synthetic;

constexpr int kPanoramaWidth = 5400;

void printScore(const char* label, const Problem& problem, const Solved& solved) {
  double rmsImage = 0.0, rmsPanorama = 0.0;
  const double image = averageDistance(problem, solved, kPanoramaWidth, true, &rmsImage);
  const double panorama = averageDistance(problem, solved, kPanoramaWidth, false, &rmsPanorama);
  std::printf("%s:\n  image px: average %.6f, rms %.6f; panorama px: average %.6f, rms %.6f\n"
              "  FOV %.4f, a %.6f, b %.6f, c %.6f\n",
              label, image, rmsImage, panorama, rmsPanorama, solved.lens.fov, solved.lens.a, solved.lens.b,
              solved.lens.c);
}

Problem benchProblem() {
  Problem problem;
  problem.width = 1200;
  problem.height = 800;
  problem.lens = {60.0, 0.003, -0.012, 0.004};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 10; ++column) {
      View v;
      v.yaw = -180.0 + 36.0 * column + (row == 1 ? 18.0 : 0.0);
      v.pitch = -30.0 + 30.0 * row;
      v.roll = ((column * 7 + row * 3) % 5 - 2) * 0.5;
      problem.views.push_back(v);
    }
  }
  placePoints(problem, 3000, 0.5, 987654321);
  return problem;
}

ScriptOptions benchStart(const Problem& problem) {
  ScriptOptions options;
  Random random(42);
  for (std::size_t i = 0; i < problem.views.size(); ++i) {
    View v = problem.views[i];
    if (i > 0) {
      v.yaw += (random.uniform() - 0.5) * 2.0;
      v.pitch += (random.uniform() - 0.5) * 2.0;
      v.roll += (random.uniform() - 0.5) * 2.0;
    }
    options.start.push_back(v);
  }
  options.startLens = {62.0, 0.001, -0.002, 0.001};
  options.optimizeLens = true;
  options.panoramaWidth = kPanoramaWidth;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
    const Problem problem = benchProblem();
    const ScriptOptions options = benchStart(problem);
    const std::string folder = argv[2];
    corv::test::writeFile(folder + "/ours.txt", scriptText(problem, options, true));
    corv::test::writeFile(folder + "/pt.txt", scriptText(problem, options, false));
    std::printf("%zu images, %zu control points\n", problem.views.size(), problem.points.size());
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "score") == 0) {
    const Problem problem = benchProblem();
    for (int i = 2; i < argc; ++i) {
      const Solved solved = readSolution(corv::test::readFile(argv[i]));
      if (solved.views.size() != problem.views.size()) {
        std::printf("%s: no solution\n", argv[i]);
        return 1;
      }
      printScore(argv[i], problem, solved);
    }
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "exact") == 0) {
    const Problem problem = benchProblem();
    corv::engine::Project project;
    corv::engine::setDefaultProject(project);
    project.scriptPath = argv[2];
    std::fflush(stdout);
    if (corv::engine::readScript(project) < 0) return 1;
    if (project.threadCount < 1) project.threadCount = 1;
    // The optimizer's table is not wanted here.
    const int console = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    corv::engine::optimizeGeometry(project);
    std::fflush(stdout);
    if (console >= 0) ::dup2(console, 1);
    Solved solved;
    for (const auto& image : project.images) solved.views.push_back({image.yaw, image.pitch, image.roll});
    const auto& first = project.images[0];
    solved.lens = {first.fov, first.a, first.b, first.c};
    printScore("corvweave's solution before rounding", problem, solved);
    return 0;
  }
  std::fprintf(stderr, "usage: optimize_problem write <folder> | score <script>...\n");
  return 2;
}
