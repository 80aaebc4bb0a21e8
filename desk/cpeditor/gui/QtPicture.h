// A source image held for the viewers: the full-size picture (32 bits per
// pixel, display orientation) and the copies scaled to the magnifications
// in use. A copy is made once per magnification and kept (the few most recent
// ones), so painting and scrolling never scale.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "desk/cpeditor/cppicture.h"

namespace corv::desk {

// A Qt colour as the desk's colour (its alpha dropped).
inline RgbColor rgbColorOf(QRgb c) {
  return {static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)), static_cast<std::uint8_t>(qBlue(c))};
}

class QtPicture : public IPicture {
 public:
  explicit QtPicture(QImage full);

  SizeI size() const override { return {full_.width(), full_.height()}; }
  std::optional<RgbColor> pixel(std::int32_t x, std::int32_t y) const override;

  const QImage& full() const { return full_; }
  // The picture at a magnification (the full picture at 1); a null image when
  // the copy cannot be made.
  const QImage& scaled(float magnification);
  // How many scaled copies have been made so far.
  int scalingCount() const { return scalings_; }
  // Copies kept besides the full picture.
  static constexpr std::size_t kKeptCopies = 3;

 private:
  struct Copy {
    float magnification = 1;
    QImage image;
    std::uint64_t lastUse = 0;
  };
  QImage full_;
  std::vector<Copy> copies_;
  std::uint64_t clock_ = 0;
  int scalings_ = 0;
  QImage none_;
};

// Reads pictures through QImageReader (counting the files it decodes).
class QtPictureLoader : public IPictureLoader {
 public:
  std::shared_ptr<IPicture> load(const std::string& path, std::int32_t orientation) override;
  int decodeCount() const { return decodes_; }

 private:
  int decodes_ = 0;
};

}  // namespace corv::desk
