/*
 * Checks reading, scaling and copying pictures, and reporting wheel turns, without building the
 * tab page. The images are tiny or patterned, so expected sizes and colours can be worked out by
 * hand. Refused input gives a null image from the plain functions but an exception from the loader
 * object. The scaled-copy test depends on the order of its requests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include "desk/services/gui/cMouseWheel.h"
#include "desk/services/gui/pictureio.h"
#include "tests/desk_cpeditor_gui/gui_fixture.h"

namespace corv::desk::test {
namespace {

// Adds nothing to the page fixture; it gives these tests their own suite name and keeps its
// application object, default settings and temporary folder.
class Pictures : public PageTest {};

TEST_F(Pictures, ReadUprightByTheProjectsOrientation) {
  QImage stored(3, 2, QImage::Format_RGB32);
  // Stored pixels: row 0 = A B C, row 1 = D E F.
  const QRgb A = qRgb(10, 0, 0), B = qRgb(20, 0, 0), C = qRgb(30, 0, 0), D = qRgb(40, 0, 0), E = qRgb(50, 0, 0),
             F = qRgb(60, 0, 0);
  stored.setPixel(0, 0, A), stored.setPixel(1, 0, B), stored.setPixel(2, 0, C);
  stored.setPixel(0, 1, D), stored.setPixel(1, 1, E), stored.setPixel(2, 1, F);
  const std::string path = (temp / "o.png").string();
  ASSERT_TRUE(stored.save(QString::fromStdString(path)));
  // Orientation 6 turns the stored picture a quarter clockwise: the left column, A over D, becomes
  // the top row D A, and 3 x 2 becomes 2 x 3. Orientation 8 turns it the other way, giving C F,
  // and 3 turns it by half. Orientation 2 is expected to come out as stored.
  struct Case {
    int orientation;
    QSize size;
    QRgb topLeft, topRight;
  } cases[] = {{1, {3, 2}, A, C}, {3, {3, 2}, F, D}, {6, {2, 3}, D, A}, {8, {2, 3}, C, F}, {2, {3, 2}, A, C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const QImage image = loadPicture(path, c.orientation);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(0, 0), c.topLeft);
    EXPECT_EQ(image.pixel(image.width() - 1, 0), c.topRight);
  }
  // The limit is process-wide and counted in megabytes; 0, which Qt takes as no limit, would fail
  // here.
  EXPECT_GE(QImageReader::allocationLimit(), 1024);
  QString error;
  EXPECT_TRUE(loadPicture((temp / "missing.jpg").string(), 1, &error).isNull());
  EXPECT_FALSE(error.isEmpty());
  // A file that is no picture.
  corv::test::writeFile(temp / "bad.jpg", "not a picture");
  EXPECT_TRUE(loadPicture((temp / "bad.jpg").string(), 1).isNull());
  // A FIFO named as a photograph is refused at once: nobody writes to it, and
  // a reader that opened it would wait for ever.
  const std::filesystem::path fifo = temp / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  error.clear();
  EXPECT_TRUE(loadPicture(fifo.string(), 1, &error).isNull());
  EXPECT_EQ(error, "Not a regular file");
  QtPictureLoader loader;
  // A name that is not UTF-8 (Latin-1 "café") is read by its bytes.
  const std::string latin1 = (temp / "caf\xe9.png").string();
  std::filesystem::copy_file(path, latin1);
  EXPECT_EQ(loadPicture(latin1, 6).size(), QSize(2, 3));
  EXPECT_EQ(loader.load(latin1, 1)->size().width, 3);
  // Only a load that does not throw reaches the failure line.
  try {
    loader.load(fifo.string(), 1);
    ADD_FAILURE() << "a FIFO loaded as a picture";
  } catch (const VbError& e) {
    EXPECT_NE(e.description().find("Not a regular file"), std::string::npos) << e.description();
  }
}

TEST_F(Pictures, ScaledAndCopiedPictures) {
  const QImage source = patternImage(64, 48);
  EXPECT_TRUE(scalePicture(QImage(), 10, 10).isNull());
  EXPECT_TRUE(scalePicture(source, 0, 10).isNull());
  const QImage half = scalePicture(source, 32, 24);
  // Pixel 5 of the half-size row covers source columns 10 and 11, whose reds average 10.5; the
  // tolerance of 1 allows rounding either way.
  EXPECT_EQ(half.size(), QSize(32, 24));
  // Area averaging: a 2 x 2 block's mean.
  EXPECT_NEAR(qRed(half.pixel(5, 0)), (10 + 11) / 2.0, 1);
  const QImage same = copyBitmap(source, 0, 0, 0, 0);
  EXPECT_EQ(same, source);
  // The last argument selects the depth: 24 gives RGB888, 0 keeps the source's format, and 12 is
  // refused.
  EXPECT_TRUE(copyBitmap(source, 0, 0, 0, 12).isNull());
  EXPECT_EQ(copyBitmap(source, 2, -32, -24, 24).size(), QSize(32, 24));
  EXPECT_EQ(copyBitmap(source, 2, 0, 0, 24).format(), QImage::Format_RGB888);
  EXPECT_EQ(himetricToPixelsX(0), 0);
  EXPECT_GT(himetricToPixelsX(2540), 0);
}

TEST_F(Pictures, AScaledCopyIsMadeOncePerMagnificationAndFromTheNearestLargerOne) {
  QtPicture picture(patternImage(1000, 800));
  EXPECT_EQ(&picture.scaled(1.0f), &picture.full());
  const QImage& half = picture.scaled(0.5f);
  EXPECT_EQ(half.size(), QSize(500, 400));
  picture.scaled(0.5f);
  EXPECT_EQ(picture.scalingCount(), 1);
  picture.scaled(0.25f);
  picture.scaled(0.125f);
  // This hit makes 0.5 the most recently used, leaving 0.25 the oldest of three copies when 0.3
  // arrives. The count then stays at 4 for 0.5 and reaches 5 when 0.25 is made again.
  picture.scaled(0.5f);
  EXPECT_EQ(picture.scalingCount(), 3);
  picture.scaled(0.3f);  // a fourth copy pushes out the least recently used (0.25)
  picture.scaled(0.5f);
  EXPECT_EQ(picture.scalingCount(), 4);
  picture.scaled(0.25f);
  EXPECT_EQ(picture.scalingCount(), 5);
  // 999 mod 256 is 231 and 799 mod 256 is 31; both quotients are 3, so blue is 3 + 21 = 24.
  EXPECT_EQ(picture.pixel(999, 799), (RgbColor{231, 31, static_cast<std::uint8_t>((3 + 7 * 3) & 255)}));
  EXPECT_FALSE(picture.pixel(1000, 0).has_value());
}

TEST_F(Pictures, TheWheelOfAFormIsReportedOnceAndTiltsEndThere) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* label = new QLabel(QStringLiteral("child"), &form);
  layout->addWidget(label);
  form.resize(200, 100);
  form.show();
  QWidget stranger;
  stranger.resize(50, 50);
  stranger.show();
  QCoreApplication::processEvents();
  struct Turn {
    int delta;
    bool horizontal;
  };
  std::vector<Turn> turns;
  // Declared after the form and the list its callback fills, so it is destroyed before both.
  cMouseWheel wheel;
  wheel.start(&form, [&](int delta, bool horizontal, int, int) { turns.push_back({delta, horizontal}); });
  auto send = [](QWidget* w, QPoint angle) {
    const QPointF local(5, 5);
    QWheelEvent e(local, w->mapToGlobal(local), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivery is synchronous, so the turns can be counted as soon as this returns.
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  };
  send(label, QPoint(0, -120));  // the label ignores it: it travels to the form, reported once
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].delta, -120);
  EXPECT_FALSE(turns[0].horizontal);
  EXPECT_TRUE(send(label, QPoint(-120, 0)));  // tilt right: reported and consumed
  ASSERT_EQ(turns.size(), 2u);
  // A tilt is reported with its sign reversed, -120 becoming 120, while the vertical turn above
  // kept its sign.
  EXPECT_EQ(turns[1].delta, 120);
  EXPECT_TRUE(turns[1].horizontal);
  send(&stranger, QPoint(0, 120));  // another window: not ours
  EXPECT_EQ(turns.size(), 2u);
  wheel.stop();
  send(label, QPoint(0, 120));
  EXPECT_EQ(turns.size(), 2u);
}

}  // namespace
}  // namespace corv::desk::test
