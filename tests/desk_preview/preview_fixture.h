// A preview session on a generated project, with the stand-in stitcher (or
// the real corvweave) behind the real corvrun, a recording canvas and window,
// and scripted dialogs. corvrun is reached through a wrapper that keeps a
// copy of every command file it is given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desk/metadata/TIFFFunctions.h"
#include "desk/preview/cPreviewSession.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/fakes.h"
#include "platform/stalefolders.h"
#include "tests/desk_services/desk_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk::test {

namespace fs = std::filesystem;

// Records what is painted; keeps its size; saves a real TIFF of its size.
class RecordingCanvas : public ILayerCanvas {
 public:
  struct Painted {
    std::string file;
    int x = 0, y = 0;
  };
  std::vector<Painted> layers;
  std::vector<Painted> pictures;
  int burns = 0;

  void resize(int width, int height) override {
    w_ = width;
    h_ = height;
  }
  void clear() override {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  bool paintLayer(const std::string& file, int x, int y) override {
    if (!isTIFF(file)) return false;
    layers.push_back({file, x, y});
    return true;
  }
  bool showPicture(const std::string& file, int x, int y) override {
    if (!isTIFF(file)) return false;
    pictures.push_back({file, x, y});
    return true;
  }
  void burn(const DisplayList&) override { ++burns; }
  bool saveTiff(const std::string& path) override {
    return corv::test::writeTiff8(path, w_, h_, 3, [this](int, std::uint8_t* row) { std::fill_n(row, w_ * 3, 90); });
  }

 private:
  int w_ = 1, h_ = 1;
};

class RecordingWindow : public IPreviewWindow {
 public:
  int containerWidth = 800, containerHeight = 400;
  int refreshes = 0;
  int hides = 0;
  void containerSize(int& width, int& height) override {
    width = containerWidth;
    height = containerHeight;
  }
  void screenSize(int& width, int& height) override {
    width = 1920;
    height = 1080;
  }
  void place(const PreviewPlacement&) override {}
  PreviewPlacement placement() override { return {}; }
  void layoutWindow() override {}
  void refresh() override { ++refreshes; }
  void hideWindow() override { ++hides; }
};

class PreviewTest : public DeskTest {
 protected:
  PreviewTest() {
    app_.settings = std::make_shared<cSettings>();
    s().setDefaults();
    app_.setEventPump(pump);
    for (const char* d : {"tmp", "in", "prog", "ext"}) fs::create_directories(root / d);
    s().temporaryDirectory = path("tmp");
    s().processorCount = 4;
    useStandIn("corvweave");
    // corvrun behind a wrapper that keeps each command file.
    const fs::path corvrun = corv::test::programPath("corvrun");
    corv::test::writeFile(root / "prog" / "corvrun",
                          "#!/bin/sh\ncat \"$1\" >> \"" + path("commands.txt") + "\"\necho '--end--' >> \"" +
                              path("commands.txt") + "\"\nexec \"" + corvrun.string() + "\" \"$@\"\n");
    fs::permissions(root / "prog" / "corvrun", fs::perms::owner_all);
    mainProject = std::make_shared<cPTObject>();
  }

  cSettings& s() { return *app_.settings; }
  std::string path(const std::string& relative) const { return (root / relative).string(); }

  // The stitcher: the stand-in under that program name.
  void useStandIn(const std::string& programName) {
    const fs::path link = root / "ext" / programName;
    if (!fs::exists(link)) fs::create_symlink(PREVIEW_STANDIN_PATH, link);
    s().PTStitcherLocation = link.string();
  }

  // n images around the horizon (equirectangular lens, 400 x 300, 60 degrees
  // wide), their files present, in the main project and its copy.
  void makeProject(int n, float fov = 60) {
    mainProject = std::make_shared<cPTObject>();
    mainProject->LENS_TYPE = 0;
    mainProject->projection = 2;
    mainProject->lens_FOV = fov;
    mainProject->lens_b = 0;
    mainProject->full_FOV = 360;
    mainProject->full_width = 2000;
    mainProject->full_height = 1000;
    mainProject->currentProjectName = path("in/scene.cvn");
    for (int k = 0; k < n; ++k) {
      auto image = std::make_shared<cFileData>();
      image->name = path("in/img" + std::to_string(k + 1) + ".jpg");
      corv::test::writeFile(image->name, "jpeg");
      image->width = 400;
      image->height = 300;
      image->lens_FOV = fov;
      image->yaw = static_cast<float>(-180.0 + (k + 0.5) * 360.0 / n);
      mainProject->addFileData(image);
    }
    app_.project = mainProject;
  }

  // A session on a copy of the main project.
  cPreviewSession& open(PreviewWorkflow workflow = {}) {
    sessions.push_back(std::make_unique<Viewer>());
    Viewer& v = *sessions.back();
    v.session = std::make_unique<cPreviewSession>(mainProject->clone(), mainProject, v.canvas, v.window,
                                                  std::move(workflow));
    v.session->programFolder = path("prog");
    v.session->stitchAndDisplayUponActivate = true;
    return *v.session;
  }
  RecordingCanvas& canvas(std::size_t k = 0) { return sessions[k]->canvas; }
  RecordingWindow& window(std::size_t k = 0) { return sessions[k]->window; }

  // Every file (not folder) below the folder, relative names; the mark
  // corvdesk writes into its private folder as it makes it is no run's file.
  std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename() != corv::platform::kFolderMarkName)
        out.push_back(fs::relative(e.path(), folder).string());
    return out;
  }
  // The command files corvrun was given, one list of lines each.
  std::vector<std::vector<std::string>> commandFiles() {
    std::vector<std::vector<std::string>> out(1);
    std::ifstream in(path("commands.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "--end--") out.emplace_back();
      else out.back().push_back(line);
    }
    out.pop_back();
    return out;
  }
  std::vector<std::string> stitcherRuns() {
    std::vector<std::string> out;
    std::ifstream in(path("runs.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::size_t messages(const std::string& start) {
    std::size_t n = 0;
    for (const auto& text : dialogs->texts("messageBox")) n += text.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }

  struct Viewer {
    RecordingCanvas canvas;
    RecordingWindow window;
    std::unique_ptr<cPreviewSession> session;
  };

  fs::path root = temp.path();
  std::shared_ptr<FakeEventPump> pump = std::make_shared<FakeEventPump>();
  std::shared_ptr<cPTObject> mainProject;
  std::vector<std::unique_ptr<Viewer>> sessions;
  ScopedEnv record{"CORV_RECORD", (temp.path() / "runs.txt").c_str()};
  ScopedEnv concurrency{"CORV_CONCURRENCY", (temp.path() / "running.txt").c_str()};
  ScopedEnv nothing{"CORV_STANDIN_NOTHING", nullptr};
  ScopedEnv quick{"CORV_STANDIN_MS", "20"};
};

}  // namespace corv::desk::test
