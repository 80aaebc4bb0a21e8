// Optimizer problems with a known answer: views with chosen yaw, pitch, roll,
// FOV and lens, and control points placed by our own inverse transform stacks
// (a direction of the sphere taken into both images), optionally with
// Gaussian noise from a fixed seed. Writes the problem as a corvweave script
// and as a Panorama Tools optimizer script, and reads o lines back.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/projections.h"
#include "engine/records.h"
#include "engine/transform.h"

namespace corv::synthetic {

struct View {
  double yaw = 0, pitch = 0, roll = 0;
};

struct Lens {
  double fov = 60.0;
  double a = 0, b = 0, c = 0;
};

struct Problem {
  int width = 1200, height = 800;  // every image
  int lensType = 0;                 // the i lines' f (0: rectilinear)
  Lens lens;                        // shared by every image (linked to image 0)
  std::vector<View> views;
  std::vector<engine::ControlPoint> points;
};

// Uniform numbers in [0, 1) and normal numbers, the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  double uniform() { return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0); }
  double normal() {
    double u = uniform();
    while (u <= 0.0) u = uniform();
    const double v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937_64 engine_;
};

// The equirectangular panorama of the whole sphere, `width` pixels wide, that
// control points are taken through.
inline engine::ImageParams spherePanorama(int width = 3600) {
  engine::ImageParams panorama;
  panorama.width = width;
  panorama.height = width / 2;
  panorama.fov = 360.0;
  panorama.projection.code = engine::kProjEquirectangular;
  return panorama;
}

inline engine::ImageParams imageOf(const Problem& problem, int index) {
  engine::ImageParams image;
  image.width = problem.width;
  image.height = problem.height;
  image.fov = problem.lens.fov;
  image.a = problem.lens.a;
  image.b = problem.lens.b;
  image.c = problem.lens.c;
  image.yaw = problem.views[static_cast<std::size_t>(index)].yaw;
  image.pitch = problem.views[static_cast<std::size_t>(index)].pitch;
  image.roll = problem.views[static_cast<std::size_t>(index)].roll;
  image.projection.code = engine::projectionForLensType(problem.lensType);
  image.lensType = problem.lensType;
  return image;
}

// Angle between two view axes in degrees.
inline double axisAngle(const View& a, const View& b) {
  const double d = 0.017453292519943295;
  const double x1 = std::cos(a.pitch * d) * std::cos(a.yaw * d), y1 = std::cos(a.pitch * d) * std::sin(a.yaw * d),
               z1 = std::sin(a.pitch * d);
  const double x2 = std::cos(b.pitch * d) * std::cos(b.yaw * d), y2 = std::cos(b.pitch * d) * std::sin(b.yaw * d),
               z2 = std::sin(b.pitch * d);
  return std::acos(std::fmax(-1.0, std::fmin(1.0, x1 * x2 + y1 * y2 + z1 * z2))) / d;
}

// Where the direction (yaw, pitch) appears in an image of the problem, in
// pixels from the top left corner; false when it is not inside the image.
inline bool imagePointOf(const Problem& problem, int index, double yaw, double pitch, double& x, double& y) {
  using namespace engine;
  const ProjectionContext context = makeDefaultProjectionContext();
  const ImageParams panorama = spherePanorama();
  const double scale = projectionScale(context, panorama.width, panorama.fov, kProjEquirectangular);
  const ImageParams image = imageOf(problem, index);
  TransformStack stack;
  buildInverseStack(stack, panorama, image, context);
  Point pano, out;
  if (projectForward(context, yaw, pitch, pano.x, pano.y, scale, kProjEquirectangular) != kProjectionOk) return false;
  if (!runTransformStack(stack, pano, out)) return false;
  x = out.x + problem.width * 0.5 - 0.5;
  y = problem.height * 0.5 - 0.5 - out.y;
  return x >= 0.0 && y >= 0.0 && x <= problem.width - 1.0 && y <= problem.height - 1.0;
}

// Places `count` control points over the overlapping pairs (views whose axes
// are less than 0.8 FOV apart), spread evenly over the pairs.
inline void placePoints(Problem& problem, int count, double noise, std::uint64_t seed) {
  using namespace engine;
  Random random(seed);
  const int n = static_cast<int>(problem.views.size());
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (axisAngle(problem.views[i], problem.views[j]) < problem.lens.fov * 0.8) pairs.emplace_back(i, j);
  if (pairs.empty()) return;

  const ProjectionContext context = makeDefaultProjectionContext();
  const ImageParams panorama = spherePanorama();
  const double scale = projectionScale(context, panorama.width, panorama.fov, kProjEquirectangular);
  std::vector<ImageParams> images;
  for (int i = 0; i < n; ++i) images.push_back(imageOf(problem, i));
  std::vector<TransformStack> stacks(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) buildInverseStack(stacks[i], panorama, images[i], context);

  const double cx = problem.width * 0.5 - 0.5, cy = problem.height * 0.5 - 0.5;
  auto toImage = [&](int image, double yaw, double pitch, double& x, double& y) {
    Point pano;
    if (projectForward(context, yaw, pitch, pano.x, pano.y, scale, kProjEquirectangular) != kProjectionOk) return false;
    Point out;
    if (!runTransformStack(stacks[static_cast<std::size_t>(image)], pano, out)) return false;
    x = out.x + cx;
    y = cy - out.y;
    return x >= 2.0 && y >= 2.0 && x <= problem.width - 3.0 && y <= problem.height - 3.0;
  };

  int placed = 0;
  int tries = 0;
  while (placed < count && tries < count * 1000) {
    ++tries;
    const auto [i, j] = pairs[static_cast<std::size_t>(placed) % pairs.size()];
    // A direction between the two axes, scattered by up to a half FOV.
    const View& a = problem.views[i];
    const View& b = problem.views[j];
    double dyaw = b.yaw - a.yaw;
    while (dyaw > 180) dyaw -= 360;
    while (dyaw < -180) dyaw += 360;
    const double t = random.uniform();
    double yaw = a.yaw + dyaw * t + (random.uniform() - 0.5) * problem.lens.fov * 0.6;
    const double pitch = a.pitch + (b.pitch - a.pitch) * t + (random.uniform() - 0.5) * problem.lens.fov * 0.5;
    if (pitch > 89.0 || pitch < -89.0) continue;
    while (yaw > 180) yaw -= 360;
    while (yaw < -180) yaw += 360;
    ControlPoint point;
    point.n = i;
    point.N = j;
    if (!toImage(i, yaw, pitch, point.x, point.y) || !toImage(j, yaw, pitch, point.X, point.Y)) continue;
    point.x += noise * random.normal();
    point.y += noise * random.normal();
    point.X += noise * random.normal();
    point.Y += noise * random.normal();
    problem.points.push_back(point);
    ++placed;
  }
}

inline std::string number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10f", v);
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

struct ScriptOptions {
  std::vector<View> start;      // starting positions (the problem's views when empty)
  Lens startLens;               // starting lens
  bool anchorFirst = true;      // image 0 keeps its yaw, pitch and roll
  bool optimizeLens = false;    // v, a, b, c of image 0 (the others are linked to it)
  bool optimizeFov = true;      // v of image 0 (when the lens is not optimized)
  std::string xLine;            // corvweave only, e.g. "x s2 a1"
  int panoramaWidth = 3600;
};

// The i, v and c lines shared by both dialects; the p line makes a 360x180
// equirectangular reference.
inline std::string scriptText(const Problem& problem, const ScriptOptions& options, bool ours) {
  std::string s = "p f2 w" + std::to_string(options.panoramaWidth) + " h" +
                  std::to_string(options.panoramaWidth / 2) + " v360 n\"TIFF_m\"\n";
  s += ours ? "m i0\n" : "m g1 i0\n";
  if (ours && !options.xLine.empty()) s += options.xLine + "\n";
  s += "\n";
  for (std::size_t i = 0; i < problem.views.size(); ++i) {
    const View& v = options.start.empty() ? problem.views[i] : options.start[i];
    s += "i w" + std::to_string(problem.width) + " h" + std::to_string(problem.height) + " f" +
         std::to_string(problem.lensType);
    if (i == 0) {
      s += " v" + number(options.startLens.fov) + " a" + number(options.startLens.a) + " b" +
           number(options.startLens.b) + " c" + number(options.startLens.c);
    } else {
      s += " v=0 a=0 b=0 c=0";
    }
    s += " y" + number(v.yaw) + " p" + number(v.pitch) + " r" + number(v.roll) + " d0 e0 g0 t0 n\"img" +
         std::to_string(i) + ".tif\"\n";
  }
  s += "\n";
  for (std::size_t i = 0; i < problem.views.size(); ++i) {
    const int k = static_cast<int>(i);
    std::string line = "v";
    if (i > 0 || !options.anchorFirst)
      line += " y" + std::to_string(k) + " p" + std::to_string(k) + " r" + std::to_string(k);
    if (i == 0 && options.optimizeLens) line += " v0 a0 b0 c0";
    else if (i == 0 && options.optimizeFov) line += " v0";
    if (line.size() > 1) s += line + "\n";
  }
  s += "v\n\n";
  for (const engine::ControlPoint& p : problem.points) {
    s += "c n" + std::to_string(p.n) + " N" + std::to_string(p.N) + " x" + number(p.x) + " y" + number(p.y) + " X" +
         number(p.X) + " Y" + number(p.Y) + " t0\n";
  }
  s += "\n";
  return s;
}

struct Solved {
  std::vector<View> views;
  Lens lens;
};

inline bool readKey(std::string_view line, char key, double& value) {
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] == key && line[i - 1] == ' ') {
      value = std::strtod(std::string(line.substr(i + 1, 40)).c_str(), nullptr);
      return true;
    }
  }
  return false;
}

// The o lines after the first "*" line of an optimized script, in order.
inline Solved readSolution(const std::string& text) {
  Solved solved;
  const std::size_t star = text.find("\n*");
  std::size_t pos = star == std::string::npos ? text.size() : star + 1;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > 2 && line[0] == 'o' && line[1] == ' ') {
      View v;
      readKey(line, 'y', v.yaw);
      readKey(line, 'p', v.pitch);
      readKey(line, 'r', v.roll);
      solved.views.push_back(v);
      if (first) {
        readKey(line, 'v', solved.lens.fov);
        readKey(line, 'a', solved.lens.a);
        readKey(line, 'b', solved.lens.b);
        readKey(line, 'c', solved.lens.c);
        first = false;
      }
    }
    pos = end + 1;
  }
  return solved;
}

// Average spherical distance of the control points for a solution, in pixels
// of a panorama `panoramaWidth` wide over 360 degrees; with `imagePixels`, in
// pixels at the centre of the solution's images instead (the angle times the
// focal length in pixels), which a smaller FOV cannot improve by shrinking
// every angle.
inline double averageDistance(const Problem& problem, const Solved& solved, int panoramaWidth,
                              bool imagePixels = false, double* rms = nullptr) {
  using namespace engine;
  Problem trial = problem;
  trial.views = solved.views;
  trial.lens = solved.lens;
  const ProjectionContext context = makeDefaultProjectionContext();
  const ImageParams panorama = spherePanorama(panoramaWidth);
  const double scale = projectionScale(context, panorama.width, panorama.fov, kProjEquirectangular);
  std::vector<ImageParams> images;
  for (std::size_t i = 0; i < trial.views.size(); ++i) images.push_back(imageOf(trial, static_cast<int>(i)));
  std::vector<TransformStack> stacks(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) buildForwardStack(stacks[i], images[i], panorama, context);
  const double cx = trial.width * 0.5 - 0.5, cy = trial.height * 0.5 - 0.5;
  double sum = 0.0, squares = 0.0;
  for (const ControlPoint& p : trial.points) {
    Point one, two;
    runTransformStack(stacks[static_cast<std::size_t>(p.n)], {p.x - cx, cy - p.y}, one);
    runTransformStack(stacks[static_cast<std::size_t>(p.N)], {p.X - cx, cy - p.Y}, two);
    double y1, p1, y2, p2;
    projectInverse(context, y1, p1, one.x, one.y, scale, kProjEquirectangular);
    projectInverse(context, y2, p2, two.x, two.y, scale, kProjEquirectangular);
    const double d = 0.017453292519943295;
    const double sp = std::sin((p1 - p2) * d * 0.5), sy = std::sin((y1 - y2) * d * 0.5);
    const double h = sp * sp + std::fabs(std::cos(p1 * d) * std::cos(p2 * d)) * sy * sy;
    const double distance = 2.0 * std::asin(std::sqrt(std::fmin(h, 1.0))) * scale;
    sum += distance;
    squares += distance * distance;
  }
  if (imagePixels) {
    const double toImage = (trial.width * 0.5 / std::tan(trial.lens.fov * 0.5 * 0.017453292519943295)) / scale;
    sum *= toImage;
    squares *= toImage * toImage;
  }
  if (rms) *rms = trial.points.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(trial.points.size()));
  return trial.points.empty() ? 0.0 : sum / static_cast<double>(trial.points.size());
}

}  // namespace corv::synthetic
