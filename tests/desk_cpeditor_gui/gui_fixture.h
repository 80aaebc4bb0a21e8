// The tab page on the offscreen platform, with a project of generated images.
#pragma once

#include <QImage>
#include <QString>
#include <memory>
#include <string>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/cpeditor/gui/ImageViewer.h"
#include "desk/cpeditor/gui/QtPicture.h"
#include "desk/services/cSettings.h"
#include "tests/desk_project/project_fixture.h"
#include "tests/support/qt_forms.h"
#include "tests/support/qt_offscreen.h"

namespace corv::desk::test {

// Pictures of the forms for people to look at, when CORV_SHOTS_DIR names a folder.
using corv::test::saveShot;

// A picture whose pixels tell where they are: red = x mod 256, green = y mod
// 256, blue = (x / 256 + 7 y / 256) mod 256.
inline QImage patternImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = qRgb(x & 255, y & 255, ((x >> 8) + 7 * (y >> 8)) & 255);
  }
  return image;
}

class PageTest : public ProjectTest {
 protected:
  PageTest() {
    corv::test::qtApp();
    settings().setDefaults();
  }

  // Writes a pattern image into the test folder and adds it to the project.
  std::string addPicture(const std::string& fileName, int width, int height, const char* format = "PNG",
                         int orientation = 1) {
    const std::string path = (temp / fileName).string();
    EXPECT_TRUE(patternImage(width, height).save(QString::fromStdString(path), format, 90));
    auto fd = addImage(path, width, height);
    fd->orientation = orientation;
    return path;
  }

  // A page of that size, shown.
  std::unique_ptr<ControlPointsPage> makePage(int width = 1200, int height = 800) {
    auto page = std::make_unique<ControlPointsPage>();
    page->resize(width, height);
    page->show();
    QCoreApplication::processEvents();
    return page;
  }
};

}  // namespace corv::desk::test
