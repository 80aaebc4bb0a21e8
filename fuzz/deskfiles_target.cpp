#include "fuzz/deskfiles_target.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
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

namespace {

// Writes the bytes to a new temporary file; its path, or "" on failure.
std::string temporaryFile(const char* data, std::size_t size) {
  char path[] = "/tmp/corv_fuzz_cvn_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!written) {
    unlink(path);
    return {};
  }
  return path;
}

// What every written project file holds, whatever was read: the file's own
// line ends only, and each keyword line once (images and comment lines aside).
void checkWrittenFile(const std::string& text) {
  std::set<std::string> keys;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end != std::string::npos && text.compare(end, 2, "\r\n") != 0) std::abort();  // a lone CR or LF
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.rfind("#-", 0) == 0) {
      // The key: its first word ("#-EXIF" keys: the first two).
      const std::size_t blank = line.find(' ');
      const std::string key =
          line.substr(0, line.rfind("#-EXIF ", 0) == 0 ? line.find(' ', blank + 1) : blank);
      if (key != "#-imgfile" && key != "#-ImageComment" && !keys.insert(key).second) std::abort();
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

}  // namespace

// The file is opened as a saved project (the layout check, the older layout),
// else read as a finder's output; what was read is written, and the written
// file reads back to as many images and control points.
void runProjectFileReader(const std::uint8_t* data, std::size_t size) {
  QuietApp quiet;
  const std::string path = temporaryFile(reinterpret_cast<const char*>(data), size);
  if (path.empty()) return;
  auto project = std::make_shared<desk::cPTObject>();
  const bool read = project->populateFromProjectFile(path, true, true) || project->populateFromProjectFile(path, true);
  unlink(path.c_str());
  if (!read) return;
  const std::string text = project->createProjectFile();
  if (text.size() <= 1) return;
  checkWrittenFile(text);
  const std::string saved = temporaryFile(text.data(), text.size());
  if (saved.empty()) return;
  auto reread = std::make_shared<desk::cPTObject>();
  const bool again = reread->populateFromProjectFile(saved, true, true);
  unlink(saved.c_str());
  if (!again || reread->colImageFiles.count() != project->colImageFiles.count() ||
      reread->colControlPoints.count() != project->colControlPoints.count())
    std::abort();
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
