#include "fuzz/deskfiles_target.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "desk/project/cPTObject.h"
#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"

namespace corv::fuzz {

namespace {

// A quiet owner: messages go to the (silent) debug log, never to a terminal.
struct QuietApp {
  desk::DeskApp app;
  desk::ScopedDeskApp use{app};
  QuietApp() {
    app.environment().setShowDialogs(false);
    app.settings = std::make_shared<desk::cSettings>();
    app.settings->setDefaults();
  }
};

}  // namespace

void runProjectFileReader(const std::uint8_t* data, std::size_t size) {
  QuietApp quiet;
  char path[] = "/tmp/corv_fuzz_cvn_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return;
  }
  close(fd);
  auto project = std::make_shared<desk::cPTObject>();
  if (project->populateFromProjectFile(path, true)) (void)project->createProjectFile();
  unlink(path);
}

void runResultsReader(const std::uint8_t* data, std::size_t size) {
  QuietApp quiet;
  auto project = std::make_shared<desk::cPTObject>();
  for (int i = 0; i < 3; ++i) {
    auto f = std::make_shared<desk::cFileData>();
    f->name = "/img" + std::to_string(i) + ".jpg";
    f->width = 400;
    f->height = 300;
    project->addFileData(f);
  }
  for (int i = 0; i < 4; ++i) {
    auto cp = std::make_shared<desk::cControlPoint>();
    cp->Image1 = project->filenameForIndex(1 + i % 2);
    cp->image2 = project->filenameForIndex(2 + i % 2);
    cp->x1 = 10 * i, cp->y1 = 20, cp->x2 = 30, cp->y2 = 5 * i;
    project->colControlPoints.add(cp);
  }
  const desk::LineList lines = desk::splitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)project->updateFromOptimizedScript(lines);
  (void)project->getCPWithLargestOptimizedDistance(lines);
  double a = 0, b = 0, c = 0;
  project->getPhotometricSummary(a, b, c);
}

}  // namespace corv::fuzz
