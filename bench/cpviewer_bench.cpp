// Speed of the Control Points tab on a pair of large photographs: reading the
// pair, zoom steps, scrolling with the wheel and painting. Runs the real tab
// page on Qt's offscreen platform; prints one line a figure.
//
//   cpviewer_bench [--width W] [--height H] [--folder DIR]
//
// Without --folder the two JPEG images are generated in a temporary folder
// (procedural scenes with fine detail, 8660 x 5773 = 50 megapixels each).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/cpeditor/gui/ImageViewer.h"
#include "desk/cpeditor/gui/QtPicture.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"

using namespace corv::desk;

namespace {

// Nanoseconds are divided down so that steps shorter than a millisecond still give a useful
// figure.
double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Samples of one measurement, in milliseconds. With no samples both statistics are 0.
struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  // Sorts the samples in place, so their order of arrival is lost. An even count gives the upper
  // of the two middle values: for 400 samples, the one at index 200.
  double median() {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  }
  double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// The seed changes only the noise; the waves are the same in both pictures. Equal seeds and sizes
// repeat the same pixels, which keeps runs comparable.
QImage scene(int width, int height, unsigned seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const double fy = y / static_cast<double>(height);
    for (int x = 0; x < width; ++x) {
      const double fx = x / static_cast<double>(width);
      const int r = static_cast<int>(120 + 80 * std::sin(fx * 37 + fy * 11)) + noise(random);
      const int g = static_cast<int>(110 + 90 * std::sin(fy * 29 - fx * 7)) + noise(random);
      const int b = static_cast<int>(100 + 60 * std::cos((fx + fy) * 53)) + noise(random);
      // The waves and noise stay between 8 and 212 (green: 110 - 90 - 12 and 110 + 90 + 12), so
      // clamping matters only if the constants above change.
      line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return image;
}

// Qt counts 120 units for one wheel notch. sendEvent delivers at once, so the scrolling has been
// handled on return and falls within the caller's timing.
void wheel(QWidget* target, int angleY) {
  const QPointF local(40, 40);
  QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

}  // namespace

int main(int argc, char** argv) {
  // This must precede QApplication, which picks its platform when constructed. A platform already
  // set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  int width = 8660, height = 5773;
  QString folder;
  // Arguments are read in pairs; an unknown option is skipped with its value, and a last option
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--folder")) folder = QString::fromUtf8(argv[i + 1]);
  }
  QTemporaryDir temporary;
  if (folder.isEmpty()) folder = temporary.path();
  const QString left = folder + "/pair_left.jpg", right = folder + "/pair_right.jpg";
  QElapsedTimer t;
  // A pair already in the folder is reused, whatever --width and --height say. If either picture
  // is missing, both are written again.
  if (!QFileInfo::exists(left) || !QFileInfo::exists(right)) {
    t.start();
    scene(width, height, 1).save(left, "JPG", 92);
    scene(width, height, 2).save(right, "JPG", 92);
    std::printf("generated two %dx%d JPEG images (%.1f MP each) in %.0f ms\n", width, height, width * height / 1e6,
                ms(t));
  }

  DeskApp owner;
  ScopedDeskApp use(owner);
  settings().setDefaults();
  settings().autoScrollSet = 0;
  auto project = std::make_shared<cPTObject>();
  installProject(project);
  for (const QString& path : {left, right}) {
    auto fd = std::make_shared<cFileData>();
    fd->name = path.toStdString();
    // The size is asked of the reader, not of a decoded image, so the pixels are not loaded before
    // the load step is timed.
    const QSize size = QImageReader(path).size();
    fd->width = size.width();
    fd->height = size.height();
    project->addFileData(fd);
  }

  ControlPointsPage page;
  page.resize(1600, 1000);
  page.show();
  // Pending show and layout events are handled here so that they do not count towards the load
  // time.
  QCoreApplication::processEvents();
  ImageViewer* viewer = page.viewer(1);

  t.start();
  page.refreshControlPointsTab();
  std::printf("load: both pictures read and shown at 100%%: %.0f ms\n", ms(t));
  const auto picture = viewer->picture();
  if (!picture) {
    std::fprintf(stderr, "the pictures could not be read\n");
    return 1;
  }

  cControlPointEditor& editor = page.editor();
  // repaint() draws immediately, where update() would only queue the work, so the time covers both
  // viewers being redrawn at the new zoom.
  auto step = [&](int key, Qt::KeyboardModifiers modifiers, const char* what) {
    QElapsedTimer s;
    s.start();
    page.handleKeyPress(key, modifiers);
    viewer->viewport()->repaint();
    page.viewer(2)->viewport()->repaint();
    std::printf("zoom %-26s -> %5.1f%%: %6.1f ms (scaled copies made so far: %d)\n", what,
                editor.getViewerMagnification() * 100.0, ms(s), picture->scalingCount());
  };
  for (int i = 0; i < 3; ++i) step(Qt::Key_BracketLeft, Qt::NoModifier, "out ([)");
  for (int i = 0; i < 3; ++i) step(Qt::Key_BracketRight, Qt::NoModifier, "in (])");
  step(Qt::Key_BraceLeft, Qt::ShiftModifier, "fit (Shift+[)");
  step(Qt::Key_BraceRight, Qt::ShiftModifier, "100% (Shift+])");
  // These two steps follow a round of zooming; the running count of copies tells whether they
  // needed new ones.
  step(Qt::Key_BracketLeft, Qt::NoModifier, "out again ([)");
  step(Qt::Key_BracketRight, Qt::NoModifier, "in again (])");

  for (float magnification : {1.0f, 0.5f}) {
    editor.setViewerMagnification(magnification);
    page.showActiveTab();
    // The baseline is taken after the zoom change, so the difference printed below leaves out
    // copies made by the change itself.
    const int copies = picture->scalingCount();
    Figures scroll, paint;
    for (int i = 0; i < 400; ++i) {
      QElapsedTimer s;
      s.start();
      // Fifty notches one way are followed by fifty back, so each hundred has a net turn of zero;
      // 400 passes make four such rounds.
      wheel(viewer->viewport(), i % 100 < 50 ? -120 : 120);
      viewer->viewport()->repaint();
      scroll.add(ms(s));
    }
    // Repaints without scrolling give the cost of painting alone, to set against the wheel
    // figures.
    for (int i = 0; i < 100; ++i) {
      QElapsedTimer s;
      s.start();
      viewer->viewport()->repaint();
      paint.add(ms(s));
    }
    std::printf("at %3.0f%%: wheel notch + repaint median %.2f ms, max %.2f ms; full repaint median %.2f ms, max "
                "%.2f ms; scaled copies made while scrolling and painting: %d\n",
                magnification * 100.0, scroll.median(), scroll.max(), paint.median(), paint.max(),
                picture->scalingCount() - copies);
  }
  return 0;
}
