/*
 * Finds how far the right-hand point of a pair must move so that the picture around it matches the
 * left picture best. autoAlignCPPosition() first copies both neighbourhoods into arrays through
 * sample(), then scores every offset within the search radius from those arrays. The best offset
 * is kept as the shift, and all scores are kept sorted for getItensityDiff(). Pictures must be set
 * before a run, because without them no sample is usable and the run throws.
 */
#include "desk/project/cAlignmentChecker.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "desk/services/cHourGlass.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {

ArrayIntensitySource::ArrayIntensitySource(std::int32_t width, std::int32_t height, std::vector<std::int32_t> values)
    : width_(width), height_(height), values_(std::move(values)) {
  // The signs are tested first because a negative size would turn into a huge number in the
  // unsigned product. The test reads values_, since the parameter has already been moved from.
  if (width_ < 0 || height_ < 0 ||
      values_.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_))
    throw VbError(vberr::InvalidCall, "Intensity array does not match the picture size");
}

std::int32_t ArrayIntensitySource::intensity(std::int32_t x, std::int32_t y) const {
  // No range check here: the caller keeps x and y inside the picture, as sample() does. With a
  // width of 4, position (1, 2) is entry 2 * 4 + 1 = 9.
  return values_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void cAlignmentChecker::setSearchRadius(std::int32_t radius) {
  // A rejected radius leaves the old radius and the old results in place.
  if (radius < 0) throw VbError(vberr::InvalidPropertyValue);
  radius_ = radius;
  // The scores belong to the old radius, so getItensityDiff() answers -1 until the next run.
  sortedDiffs_.clear();
}

void cAlignmentChecker::setSrcPicture(std::shared_ptr<const IIntensitySource> left,
                                      std::shared_ptr<const IIntensitySource> right) {
  left_ = std::move(left);
  right_ = std::move(right);
}

std::vector<std::int32_t> cAlignmentChecker::sample(const IIntensitySource* picture, std::int32_t cx, std::int32_t cy,
                                                    std::int32_t reach, int viewer) const {
  const std::int64_t n = 2 * std::int64_t{reach} + 1;
  std::vector<std::int32_t> out(static_cast<std::size_t>(n * n), -1);
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t y = cy - reach + j;
    std::string line = "Viewer" + std::to_string(viewer) + ": " + std::to_string(y) + "--->";
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t x = cx - reach + i;
      std::int32_t value = -1;
      // A missing picture and a position outside it both give -1, which cannot be mistaken for an
      // intensity because those start at 0.
      if (picture && x >= 0 && y >= 0 && x < picture->width() && y < picture->height())
        value = picture->intensity(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      out[static_cast<std::size_t>(j * n + i)] = value;
      if (i == reach && j == reach)
        line += "*" + std::to_string(value) + "*,";
      else
        line += " " + std::to_string(value) + " ,";
    }
    debugOutput(line);
  }
  return out;
}

int cAlignmentChecker::autoAlignCPPosition(std::int32_t xLeft, std::int32_t yLeft, std::int32_t xRight,
                                           std::int32_t yRight) {
  cHourGlass wait;
  xLeft_ = xLeft;
  yLeft_ = yLeft;
  xRight_ = xRight;
  yRight_ = yRight;
  xShift_ = 0;
  yShift_ = 0;
  sortedDiffs_.clear();

  const std::int32_t R = radius_;
  // The left window moves by up to R and itself reaches R further, hence 2R. With R = 7 the left
  // array is 29 samples wide and the right one 15.
  const std::int64_t nl = 4 * std::int64_t{R} + 1;  // left samples: out to 2R
  const std::int64_t nr = 2 * std::int64_t{R} + 1;  // right samples: out to R
  const std::vector<std::int32_t> left = sample(left_.get(), xLeft, yLeft, 2 * R, 1);
  const std::vector<std::int32_t> right = sample(right_.get(), xRight, yRight, R, 2);

  std::vector<std::int32_t> diffs;
  diffs.reserve(static_cast<std::size_t>(nr * nr));
  // For a radius of 1 or more this start lies above any possible score (1020 at R = 1, against at
  // most 765), so the first offset always replaces it. For radius 0 it is 0 and the shift stays
  // 0,0.
  std::int64_t best = 4 * std::int64_t{R} * R * 255;
  for (std::int32_t dy = -R; dy <= R; ++dy) {
    for (std::int32_t dx = -R; dx <= R; ++dx) {
      double total = 0.0;
      double weights = 0.0;
      for (std::int32_t v = -R; v <= R; ++v) {
        for (std::int32_t u = -R; u <= R; ++u) {
          // Index 2R is the left point itself. With R = 7 the offsets run from entry 0 to 28 * 29
          // + 28 = 840, the last of the 841.
          const std::int32_t L = left[static_cast<std::size_t>((2 * R + dy + v) * nl + (2 * R + dx + u))];
          const std::int32_t Rv = right[static_cast<std::size_t>((R + v) * nr + (R + u))];
          if (L < 0 || Rv < 0) {
            debugOutput("Ignoring point close to edge");
            continue;
          }
          // The weight falls with distance from the centre: with R = 7 it is 16 in the middle and
          // 9 in the corners. It never reaches 0, so a weight sum of 0 means that every point was
          // skipped.
          const float w = static_cast<float>(2 * R + 2) - 0.5f * static_cast<float>(std::abs(u) + std::abs(v));
          // The running total is rounded after each point, not once at the end, so moving the
          // rounding or reordering the loops can change the scores.
          total = vbRound(total + static_cast<double>(w) * std::abs(L - Rv));
          weights += w;
        }
      }
      if (weights == 0.0)
        throw VbError(vberr::DivisionByZero, "No intensity samples overlap for shift " + std::to_string(dx) + "," +
                                                 std::to_string(dy));
      // Dividing by the weights actually used keeps offsets near an edge comparable with full
      // ones. Differences of 10 at weight 16 and 20 at weight 15.5 give 470 / 31.5, rounded to 15.
      const std::int64_t D = static_cast<std::int64_t>(vbRound(total / weights));
      diffs.push_back(static_cast<std::int32_t>(D));
      // The strict comparison keeps the first of equal scores, that is the lowest dy and then the
      // lowest dx.
      if (D < best) {
        best = D;
        // The left window was moved, but the answer moves the right point, so the sign turns: a
        // best dx of 2 means the right point goes 2 pixels to the left.
        xShift_ = -dx;
        yShift_ = -dy;
      }
    }
  }
  sortedDiffs_ = diffs;
  std::stable_sort(sortedDiffs_.begin(), sortedDiffs_.end());
  debugOutput("Right Image shift needed produce lowest intensity diff = " + std::to_string(xShift_) + "," +
              std::to_string(yShift_));
  debugOutput("Lowest intensity diff = " + std::to_string(best));
  return 0;
}

std::int32_t cAlignmentChecker::getItensityDiff(std::int32_t arrayIndex) const {
  if (arrayIndex < 0 || static_cast<std::size_t>(arrayIndex) >= sortedDiffs_.size()) return -1;
  return sortedDiffs_[static_cast<std::size_t>(arrayIndex)];
}

}  // namespace corv::desk
