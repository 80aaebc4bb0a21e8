// Refines the right-hand position of a control point by image intensity: the
// window around the right point is compared with windows of the left image
// around the left point shifted by every offset within the search radius, and
// the offset with the smallest weighted intensity difference wins. Whole
// pixels only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace corv::desk {

// The intensity (red + green + blue, 0..765) of each whole pixel of a picture.
class IIntensitySource {
 public:
  virtual ~IIntensitySource() = default;
  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
  // Only called for positions inside the picture.
  virtual std::int32_t intensity(std::int32_t x, std::int32_t y) const = 0;
};

// A picture held as an array of intensities, rows top to bottom.
class ArrayIntensitySource : public IIntensitySource {
 public:
  ArrayIntensitySource(std::int32_t width, std::int32_t height, std::vector<std::int32_t> values);
  std::int32_t width() const override { return width_; }
  std::int32_t height() const override { return height_; }
  std::int32_t intensity(std::int32_t x, std::int32_t y) const override;

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::int32_t> values_;
};

class cAlignmentChecker {
 public:
  // Runs the search; always 0. The answer is in x_shift and y_shift: the right
  // point belongs at (xRight + x_shift, yRight + y_shift).
  int autoAlignCPPosition(std::int32_t xLeft, std::int32_t yLeft, std::int32_t xRight, std::int32_t yRight);
  // The difference of that rank (0 is the lowest) of the last run, or -1.
  std::int32_t getItensityDiff(std::int32_t arrayIndex) const;

  std::int32_t x_shift() const { return xShift_; }
  std::int32_t y_shift() const { return yShift_; }
  std::int32_t searchRadius() const { return radius_; }
  void setSearchRadius(std::int32_t radius);

  void setSrcPicture(std::shared_ptr<const IIntensitySource> left, std::shared_ptr<const IIntensitySource> right);

 private:
  // Samples (2 * reach + 1)^2 intensities around (cx, cy), -1 outside, and logs them.
  std::vector<std::int32_t> sample(const IIntensitySource* picture, std::int32_t cx, std::int32_t cy,
                                   std::int32_t reach, int viewer) const;

  std::int32_t radius_ = 7;
  std::int32_t xShift_ = 0;
  std::int32_t yShift_ = 0;
  std::int32_t xLeft_ = -1, yLeft_ = -1, xRight_ = -1, yRight_ = -1;
  std::shared_ptr<const IIntensitySource> left_;
  std::shared_ptr<const IIntensitySource> right_;
  std::vector<std::int32_t> sortedDiffs_;
};

}  // namespace corv::desk
