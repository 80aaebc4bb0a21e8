// Photographs for the end-to-end runs: a textured 360 x 180 degree scene made
// by ImageMagick, photographed by corvweave in chosen directions with a lens
// whose field of view the EXIF focal lengths give exactly (36 mm, 35 mm
// equivalent 36 mm), so the true yaw of every photograph is known. corvdesk
// itself runs as a user starts it: its own binary, offscreen, a fresh
// configuration folder and no settings file, a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desk/project/cPTObject.h"
#include "tests/support/run_program.h"

namespace corv::desk::test {

namespace fs = std::filesystem;

// The horizontal field of view of a 4:3 photograph at 36 mm (35 mm
// equivalent), as corvdesk computes it from the EXIF data.
inline double photographFieldOfView() {
  const double frameWidth = 0.8 * std::sqrt(36.0 * 36.0 + 24.0 * 24.0);
  return 2 * std::atan(frameWidth / 72.0) * 180.0 / M_PI;
}

// The scene every photograph is cut from, made in folder on first use.
inline fs::path makeScene(const fs::path& folder) {
  const fs::path path = folder / "scene.tif";
  if (!fs::exists(path)) {
    const auto r = corv::test::runProgram("/usr/bin/convert", {"-seed", "11", "-size", "2400x1200", "plasma:fractal",
                                                               "-blur", "0x1", "-depth", "8", path.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  return path;
}


// A direction a photograph is taken in: a level camera turned by yaw, then
// tilted by pitch, as on a panoramic head, and turned about its own axis by
// roll (degrees, as an image line's y, p and r: R = Ry(yaw) Rx(pitch) Rz(roll)
// on a frame of x right, y down, z ahead; a positive roll turns the
// photograph clockwise).
struct Aim {
  double yaw = 0, pitch = 0, roll = 0;
};

// The orientation the scene takes in a photograph's own frame: the inverse of
// the camera's turn, as the yaw, pitch and roll of an image line.
inline void sceneAnglesFor(const Aim& aim, double& yaw, double& pitch, double& roll) {
  const double d = M_PI / 180;
  using M = std::array<double, 9>;
  const auto mul = [](const M& a, const M& b) {
    M m{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
  };
  const double cy = std::cos(aim.yaw * d), sy = std::sin(aim.yaw * d), cp = std::cos(aim.pitch * d),
               sp = std::sin(aim.pitch * d), cr = std::cos(aim.roll * d), sr = std::sin(aim.roll * d);
  const M turn = mul(mul(M{cy, 0, sy, 0, 1, 0, -sy, 0, cy}, M{1, 0, 0, 0, cp, -sp, 0, sp, cp}),
                     M{cr, -sr, 0, sr, cr, 0, 0, 0, 1});
  const M scene{turn[0], turn[3], turn[6], turn[1], turn[4], turn[7], turn[2], turn[5], turn[8]};
  pitch = -std::asin(std::clamp(scene[5], -1.0, 1.0)) / d;
  if (std::fabs(scene[5]) > 1 - 1e-12) {  // straight up or down: the roll is folded into the yaw
    yaw = std::atan2(-scene[6], scene[0]) / d;
    roll = 0;
  } else {
    yaw = std::atan2(scene[2], scene[8]) / d;
    roll = std::atan2(scene[3], scene[4]) / d;
  }
}

// Photographs img_0001.jpg ... of the scene (another one of 360 x 180
// degrees, sceneWidth pixels wide, when given) in chosen directions with a
// lens of the given field of view across their width, 640 x 480 unless told;
// focalLength > 0 writes those EXIF focal lengths (35 mm equivalent the
// same), 0 leaves the photographs without EXIF.
inline std::vector<std::string> photographAims(const fs::path& work, const fs::path& folder,
                                               const std::vector<Aim>& aims, double fov, double focalLength,
                                               const fs::path& scene = {}, int width = 640, int height = 480,
                                               int sceneWidth = 2400) {
  fs::create_directories(folder);
  const fs::path source = scene.empty() ? makeScene(work) : scene;
  std::vector<std::string> photos;
  for (std::size_t k = 0; k < aims.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "img_%04zu.jpg", k + 1);
    const fs::path photo = folder / name;
    const fs::path script = work / ("photo" + std::to_string(k) + ".txt");
    double y = 0, p = 0, r = 0;
    sceneAnglesFor(aims[k], y, p, r);
    std::ostringstream text;
    text.precision(12);
    text << "p f0 w" << width << " h" << height << " v" << fov << " n\"JPEG q92\"\nm i2\n"
         << "i w" << sceneWidth << " h" << sceneWidth / 2 << " f4 v360 y" << y << " p" << p << " r" << r << " n\"" << source.string() << "\"\n";
    corv::test::writeFile(script, text.str());
    const auto run = corv::test::runProgram(corv::test::programPath("corvweave"), {"-o", photo.string(), script.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    fs::remove(script);
    photos.push_back(photo.string());
  }
  if (focalLength > 0) {
    const std::string f = std::to_string(focalLength);
    std::vector<std::string> args = {"-q", "-overwrite_original", "-FocalLength=" + f, "-FocalLengthIn35mmFormat=" + f};
    args.insert(args.end(), photos.begin(), photos.end());
    EXPECT_EQ(corv::test::runProgram("/usr/bin/exiftool", args).exitCode, 0);
  }
  return photos;
}

// The pixel sizes of a written project: its photographs and its panorama.
struct ProjectSizes {
  int photoWidth = 640, photoHeight = 480;
  int panoramaWidth = 900, panoramaHeight = 300;
};

// A project of the photographs at their true places (cylindrical, 110
// degrees, 900 x 300 unless told) in the given output format, written to path
// (returned). Formats 11 and 14 blend the layers (the blender runs on the output).
inline std::string writePhotographProject(const fs::path& path, const std::vector<std::string>& photos,
                                          const std::vector<int>& yaws, int format, const ProjectSizes& sizes = {}) {
  cPTObject p;
  for (std::size_t k = 0; k < photos.size(); ++k) {
    auto image = std::make_shared<cFileData>();
    image->name = photos[k];
    image->width = sizes.photoWidth;
    image->height = sizes.photoHeight;
    image->lens_FOV = static_cast<float>(photographFieldOfView());
    image->lens_b = 0;
    image->yaw = static_cast<float>(yaws[k]);
    p.addFileData(image);
  }
  p.lens_FOV = static_cast<float>(photographFieldOfView());
  p.lens_b = 0;
  p.projection = 1;
  p.full_FOV = 110;
  p.full_width = sizes.panoramaWidth;
  p.full_height = sizes.panoramaHeight;
  p.output_file_format = format;
  p.runBlenderOnOutput = format == 11 || format == 14;
  p.currentProjectName = path.string();
  corv::test::writeFile(p.currentProjectName, p.createProjectFile() + "\r\n");
  return p.currentProjectName;
}

// Photographs img_0001.jpg ... in folder, one per yaw, 640 x 480, cut out of
// the scene made in work, with the EXIF focal lengths (36 mm) that give their
// field of view; extra exiftool arguments go to the first photograph.
inline std::vector<std::string> photograph(const fs::path& work, const fs::path& folder, const std::vector<int>& yaws,
                                           const std::vector<std::string>& firstPhotoTags = {}) {
  std::vector<Aim> aims;
  for (const int yaw : yaws) aims.push_back({double(yaw), 0});
  const std::vector<std::string> photos = photographAims(work, folder, aims, photographFieldOfView(), 36);
  if (!firstPhotoTags.empty()) {
    std::vector<std::string> args = {"-q", "-overwrite_original"};
    args.insert(args.end(), firstPhotoTags.begin(), firstPhotoTags.end());
    args.push_back(photos.front());
    EXPECT_EQ(corv::test::runProgram("/usr/bin/exiftool", args).exitCode, 0);
  }
  return photos;
}

class DeskRunTest : public ::testing::Test {
 protected:
  DeskRunTest() {
    for (const char* f : {"config", "tmp", "runtime"}) fs::create_directories(dir / f);
    fs::permissions(dir / "runtime", fs::perms::owner_all);
  }

  std::vector<std::string> photograph(const fs::path& folder, const std::vector<int>& yaws,
                                      const std::vector<std::string>& firstPhotoTags = {}) {
    return desk::test::photograph(dir, folder, yaws, firstPhotoTags);
  }

  // The environment of a first start: a configuration folder without a
  // settings file, a state folder and a temporary folder of corvdesk's own,
  // no display.
  corv::test::RunOptions deskOptions() const {
    corv::test::RunOptions o;
    o.workDir = dir;
    o.env = {{"XDG_CONFIG_HOME", (dir / "config").string()},
             {"XDG_STATE_HOME", (dir / "state").string()},
             {"TMPDIR", (dir / "tmp").string()},
             {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
             // Several tests' blenders run at once: their threads wait for
             // each other without spinning.
             {"OMP_WAIT_POLICY", "PASSIVE"}};
    o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TMP", "TEMP", "QRV_DEBUG"};
    // The final stitch runs at idle priority (the default setting): on a busy
    // machine it waits for free processors.
    o.timeoutSeconds = 600;
    return o;
  }

  corv::test::RunResult desk(const std::vector<std::string>& args, const corv::test::RunOptions& options) {
    return corv::test::runProgram(corv::test::programPath("corvdesk"), args, options);
  }
  corv::test::RunResult desk(const std::vector<std::string>& args) { return desk(args, deskOptions()); }

  // The files of a folder (names only), sorted.
  static std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The yaw of every image line ("o ...") of a project file, in order.
  static std::vector<double> projectYaws(const fs::path& project) {
    std::vector<double> yaws;
    std::istringstream in(corv::test::readFile(project));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("o ", 0) != 0) continue;
      std::istringstream words(line);
      std::string word;
      while (words >> word)
        if (word.size() > 1 && word[0] == 'y') {
          yaws.push_back(std::stod(word.substr(1)));
          break;
        }
    }
    return yaws;
  }

  // The value of a "#-<key> " line of a project file ("" when none).
  static std::string projectValue(const fs::path& project, const std::string& key) {
    std::istringstream in(corv::test::readFile(project));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("#-" + key + " ", 0) == 0) return line.substr(key.size() + 3);
    }
    return {};
  }

  // The project's lens field of view (its "#-GlobalLensParams" v).
  static double projectFieldOfView(const fs::path& project) {
    const std::string lens = projectValue(project, "GlobalLensParams");
    return std::stod(lens.substr(lens.find(" v") + 2));
  }

  static bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  corv::test::TempDir temp;
  const fs::path dir = temp.path();
};

// The lines of a project file that start with the given text.
inline std::vector<std::string> projectLines(const fs::path& project, const std::string& start) {
  std::vector<std::string> out;
  std::istringstream in(corv::test::readFile(project));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(start, 0) == 0) out.push_back(line);
  }
  return out;
}

// The number after " <key>" in a line (the first such word), NaN when none.
inline double wordValue(const std::string& line, char key) {
  std::istringstream words(line);
  std::string word;
  while (words >> word)
    if (word.size() > 1 && word[0] == key) {
      try {
        return std::stod(word.substr(1));
      } catch (...) {
      }
    }
  return std::nan("");
}

}  // namespace corv::desk::test
