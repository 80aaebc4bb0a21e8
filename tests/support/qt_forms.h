// Helpers of the form tests: a form's controls found and pressed by object
// name, a blank area told from a drawn one, and pictures of the forms for
// people to look at, written when CORV_SHOTS_DIR names a folder (the older
// name CORV_SHOT_DIR serves too).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace corv::test {

// The folder for pictures of the forms; empty when none is named.
inline std::filesystem::path shotsFolder() {
  for (const char* variable : {"CORV_SHOTS_DIR", "CORV_SHOT_DIR"})
    if (const char* folder = std::getenv(variable); folder && *folder) return folder;
  return {};
}

// Writes the picture into the shots folder as `name` (".png" added when the
// name has no extension). True when it was written or no folder is named.
inline bool saveShot(const QImage& picture, const std::string& name) {
  const std::filesystem::path folder = shotsFolder();
  if (folder.empty()) return true;
  std::filesystem::path file = folder / name;
  if (!file.has_extension()) file += ".png";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return picture.save(QString::fromStdString(file.string()));
}

// The widget as it is now, into the shots folder; it is grabbed only when a
// folder is named.
inline bool saveShot(QWidget& widget, const std::string& name) {
  if (shotsFolder().empty()) return true;
  return saveShot(widget.grab().toImage(), name);
}

// Shows the form, lets it lay out and gives back its picture, which also goes
// into the shots folder.
inline QImage shot(QWidget& form, const std::string& name) {
  form.show();
  QApplication::processEvents();
  QImage picture = form.grab().toImage();
  saveShot(picture, name);
  return picture;
}

// The number of distinct colours in a rectangle, every second pixel in both
// directions: a blank area has one or two.
inline int colours(const QImage& image, const QRect& area) {
  std::set<QRgb> seen;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// The control of that type and object name below the parent; the test fails
// when there is none.
template <class T>
T* child(QObject& parent, const char* name) {
  T* found = parent.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// A left click on the named push button.
inline void click(QObject& parent, const char* name) {
  QTest::mouseClick(child<QPushButton>(parent, name), Qt::LeftButton);
}

}  // namespace corv::test
