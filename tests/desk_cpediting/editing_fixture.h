// The editor against the recording view, with pictures that are either plain
// sizes or textures (a noise picture, and the same noise shifted, for
// micro-positioning).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/desk_cpeditor/editor_fixture.h"

namespace corv::desk::test {

// Deterministic noise: a hash of the position, offset by (dx, dy), so that
// pixel (x, y) of the shifted picture is pixel (x - dx, y - dy) of the plain one.
struct NoisePicture : IPicture {
  SizeI s;
  std::int32_t dx = 0, dy = 0;
  NoisePicture(SizeI size, std::int32_t shiftX, std::int32_t shiftY) : s(size), dx(shiftX), dy(shiftY) {}
  SizeI size() const override { return s; }
  std::optional<RgbColor> pixel(std::int32_t x, std::int32_t y) const override {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return std::nullopt;
    std::uint32_t h = static_cast<std::uint32_t>(x - dx) * 73856093u ^ static_cast<std::uint32_t>(y - dy) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const auto v = static_cast<std::uint8_t>(h & 255);
    return RgbColor{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>((h >> 8) & 255)};
  }
};

// Pictures by file name; other files get a sized picture.
struct PictureLoader : IPictureLoader {
  std::map<std::string, std::shared_ptr<IPicture>> pictures;
  std::map<std::string, SizeI> sizes;
  std::shared_ptr<IPicture> load(const std::string& path, std::int32_t) override {
    const auto it = pictures.find(path);
    if (it != pictures.end()) return it->second;
    const auto s = sizes.find(path);
    return std::make_shared<SizedPicture>(s == sizes.end() ? SizeI{1000, 800} : s->second);
  }
};

class EditingTest : public ProjectTest {
 protected:
  EditingTest() {
    settings().setDefaults();
    view.editor = &editor;
  }

  std::string name(int i) const { return "/p/img" + std::to_string(i) + ".jpg"; }
  void addImages(int count, SizeI size = {1000, 800}) {
    for (int i = 1; i <= count; ++i) {
      addImage(name(i), size.width, size.height);
      loader->sizes[name(i)] = size;
    }
  }

  // A left click (press and release) at a viewer pixel.
  void click(int viewer, double x, double y, MouseButton button = MouseButton::Left) {
    editor.viewerMouseDown(viewer, button, x, y);
    editor.viewerMouseUp(viewer, button, x, y);
  }
  // A drag with a button from one viewer pixel to another.
  void drag(int viewer, PointI from, PointI to, MouseButton button) {
    editor.viewerMouseDown(viewer, button, from.x, from.y);
    editor.viewerMouseMove(viewer, to.x, to.y, static_cast<int>(button));
    editor.viewerMouseUp(viewer, button, to.x, to.y);
  }
  std::size_t pointCount() const { return project->colControlPoints.count(); }
  std::shared_ptr<cControlPoint> point(std::size_t i) const { return project->colControlPoints.item(i); }

  std::shared_ptr<PictureLoader> loader = std::make_shared<PictureLoader>();
  RecordingView view;
  cControlPointEditor editor{view, loader};
};

}  // namespace corv::desk::test
