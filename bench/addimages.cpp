// Adding photographs to a project as the Source Images tab does: each file is
// added (header size, EXIF orientation), then the source list is filled
// (file sizes, texts, shared control points). Prints the time of each step.
//
//   bench_addimages <image>...
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desk/mainwindow/sourceimages.h"
#include "desk/project/cPTObject.h"
#include "desk/services/deskapp.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The window around the tab: nothing to show.
class NoWindow : public corv::desk::ITabsHost, public corv::desk::IEditorDialogs {
 public:
  void showActiveTab(int, bool) override {}
  void openProject(const std::string&) override {}
  std::string openProjectDialog() override { return {}; }
  void resizeSourceImagesColumnWidths() override {}
  void updateProjectFromLensTab() override {}
  void updateGUIFromProject() override {}
  int selectImage(const std::string&, const std::string&) override { return 0; }
  int chooseLayerID(int) override { return -1; }
  bool editLensPreset(corv::desk::cLensData&) override { return false; }
  void showLensCalculator(const corv::desk::cFileData*) override {}
  void showLensPresets(bool) override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace corv::desk;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_addimages <image>...\n");
    return 2;
  }
  DeskApp owner;
  ScopedDeskApp use(owner);
  installProject(std::make_shared<cPTObject>());
  NoWindow window;
  cSourceList list;
  cSourceImages tab(list, window, window);

  double total = 0, slowest = 0;
  for (int i = 1; i < argc; ++i) {
    const auto start = Clock::now();
    const bool added = tab.addImageFromFilename(argv[i]);
    const double ms = msSince(start);
    total += ms;
    if (ms > slowest) slowest = ms;
    const auto image = app().project->fileDataForIndex(static_cast<std::int32_t>(app().project->colImageFiles.count()));
    std::printf("add %-40s %s %6d x %-6d orientation %d  %8.1f ms\n", argv[i], added ? "ok  " : "FAIL",
                added ? image->width : 0, added ? image->height : 0, added ? image->orientation : 0, ms);
  }
  const auto start = Clock::now();
  tab.refreshFileList();
  const double refresh = msSince(start);
  std::printf("adding: %d images, %.1f ms per image on average, %.1f ms the slowest\n", argc - 1,
              total / (argc - 1), slowest);
  std::printf("source list filled: %d rows in %.1f ms\n", list.rowCount(), refresh);
  return 0;
}
