// Window tests of the preview viewer, the centre picker and the projection
// dialog: an offscreen application, a desk owner with scripted dialogs and an
// event pump that runs Qt's events, settings with a temporary folder.
#pragma once

#include <QApplication>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/stalefolders.h"
#include "desk/services/cSettings.h"
#include "tests/desk_services/desk_fixture.h"
#include "tests/support/qt_forms.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {

namespace fs = std::filesystem;

// Rendered windows for people to look at, when CORV_SHOTS_DIR names a folder.
using corv::test::saveShot;

class QtEventPump : public IEventPump {
 public:
  void pump() override { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }
};

class GuiTest : public DeskTest {
 protected:
  GuiTest() {
    corv::test::qtApp();
    app_.settings = std::make_shared<cSettings>();
    s().setDefaults();
    app_.setEventPump(std::make_shared<QtEventPump>());
    fs::create_directories(root / "tmp");
    s().temporaryDirectory = (root / "tmp").string();
  }
  cSettings& s() { return *app_.settings; }
  std::string path(const std::string& relative) const { return (root / relative).string(); }
  std::size_t messages(const std::string& start) {
    std::size_t n = 0;
    for (const auto& text : dialogs->texts("messageBox")) n += text.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }

  fs::path root = temp.path();
};

// No file anywhere below the folder (folders may remain, and the mark
// corvdesk writes into its private folder as it makes it).
inline bool noFilesIn(const std::filesystem::path& folder) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() != corv::platform::kFolderMarkName) return false;
  return true;
}

// Share of pixels that are not black.
inline double litShare(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  long long lit = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) lit += (row[x] & 0xffffff) != 0;
  }
  return static_cast<double>(lit) / (static_cast<double>(rgb.width()) * rgb.height());
}

// Share of pixels that differ by more than `tolerance` in some channel.
inline double differingShare(const QImage& a, const QImage& b, int tolerance = 8) {
  if (a.size() != b.size()) return 1.0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  long long differ = 0;
  for (int r = 0; r < x.height(); ++r) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c)
      if (std::abs(qRed(p[c]) - qRed(q[c])) > tolerance || std::abs(qGreen(p[c]) - qGreen(q[c])) > tolerance ||
          std::abs(qBlue(p[c]) - qBlue(q[c])) > tolerance)
        ++differ;
  }
  return static_cast<double>(differ) / (static_cast<double>(x.width()) * x.height());
}

}  // namespace corv::desk::test
