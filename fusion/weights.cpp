/*
 * Turns the settings into two lookup tables, and rows of pixels, four 16-bit values each, into
 * 16-bit weights. buildTables must run before printCurve and exposureWeightRow, which read the
 * weight curve it fills. The contrast and saturation weights come straight from the pixels and
 * need no table. No function keeps state between calls.
 */
#include "fusion/weights.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace corv::fusion {

void buildTables(const Settings& s, Tables& t) {
  // Both tables have an entry for every 16-bit index, so a std::uint16_t lookup stays in range;
  // entries from 16384 up keep the fill value.
  t.gamma.assign(65536, kMaxColour);
  for (int v = 0; v < 16384; ++v)
    t.gamma[static_cast<std::size_t>(v)] =
        static_cast<std::uint16_t>(std::pow(v / 16383.0, s.gamma) * 16383.0);

  const double g = std::pow(2.0, s.brightness), h = std::pow(2.0, s.shadows), l = std::pow(2.0, s.highlights);
  const double a = 2.0 * std::pow(2.0, s.contrast);
  const double fs = std::pow(1.2, s.floorShadow) - 1.0, fh = std::pow(1.2, s.floorHighlight) - 1.0;
  // The exponents of d and 1 - d stand in the ratio g to 1 whether g is above or below 1, so both
  // curves peak at d = g / (1 + g): brightness 0 gives 1/2, brightness 1 gives 2/3.
  const double gmax = std::max(g, 1.0), gmin = std::min(g, 1.0);
  std::vector<double> left(16384), right(16384);
  double maxLeft = 0, maxRight = 0;
  for (int i = 0; i < 16384; ++i) {
    const double d = i / 16383.0;
    left[static_cast<std::size_t>(i)] = std::pow(1.0 - d, a * h / gmin) * std::pow(d, a * h * gmax);
    right[static_cast<std::size_t>(i)] = std::pow(1.0 - d, a * l / gmin) * std::pow(d, a * l * gmax);
    maxLeft = std::max(maxLeft, left[static_cast<std::size_t>(i)]);
    maxRight = std::max(maxRight, right[static_cast<std::size_t>(i)]);
  }
  // Scales each curve to a peak of 1, which the floor then leaves at 1. With floorShadow 1, fs is
  // 0.2 and a zero rises to 0.2 / 1.2, about 0.167.
  for (int i = 0; i < 16384; ++i) {
    double& L = left[static_cast<std::size_t>(i)];
    double& R = right[static_cast<std::size_t>(i)];
    L = ((maxLeft > 0 ? L / maxLeft : 0) + fs) / (fs + 1.0);
    R = ((maxRight > 0 ? R / maxRight : 0) + fh) / (fh + 1.0);
  }
  t.weight.assign(65536, 65535);
  bool useRight = false;
  for (int i = 0; i < 16384; ++i) {
    const double next = i < 16383 ? left[static_cast<std::size_t>(i) + 1] : right[0];
    // Follows left up to its peak and right from there on, without switching back. Both peak at
    // the same index with the value 1, so the join has no step.
    if (!useRight && left[static_cast<std::size_t>(i)] > next) useRight = true;
    double v = useRight ? right[static_cast<std::size_t>(i)] : left[static_cast<std::size_t>(i)];
    // The negated test also turns NaN into 0; a negative floor setting can bring v below 0.
    if (!(v > 0)) v = 0;
    const double scaled = std::round(v * 65535.0);  // halves away from zero
    t.weight[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::min(scaled, 65535.0));
  }
}

void printCurve(const Tables& t) {
  for (int i = 0; i < 16384; i += 64)
    std::printf("exposure: %i -> weight: %.5f\n", i / 64, t.weight[static_cast<std::size_t>(i)] / 65535.0);
  std::string data;
  for (int i = 0; i < 16384; i += 320) {
    if (!data.empty()) data += ',';
    data += std::to_string(static_cast<int>(t.weight[static_cast<std::size_t>(i)] * 100 / 65535));
  }
  const std::string url = "https://quickchart.io/chart?c={type:'line',data:{labels:[" + data +
                          "],datasets:[{label:'Exposure weight',data:[" + data + "]}]}}";
  std::printf("\nURL For Exposure Curve Chart:\n\n%s\n\n", url.c_str());
}

void exposureWeightRow(const Settings& s, const Tables& t, const std::int16_t* p, std::size_t count,
                       std::uint16_t* out) {
  const std::uint16_t* w = t.weight.data();
  if (s.ycc) {
    for (std::size_t i = 0; i < count; ++i, p += 4) out[i] = w[static_cast<std::uint16_t>(p[1])];
  } else if (s.weightMode == 1) {
    for (std::size_t i = 0; i < count; ++i, p += 4)
      out[i] = static_cast<std::uint16_t>((w[static_cast<std::uint16_t>(p[0])] + w[static_cast<std::uint16_t>(p[1])] +
                                           w[static_cast<std::uint16_t>(p[2])]) / 3);
  } else {
    // Grey level (mode 0, and any mode other than 1).
    for (std::size_t i = 0; i < count; ++i, p += 4)
      out[i] = w[static_cast<std::uint16_t>((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100)];
  }
}

void contrastWeightRow(const Settings& s, const std::int16_t* p, std::size_t count, std::uint16_t* out) {
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    // Differences are signed but count by size: -100, 50, 0 without ycc gives m = (3000 + 2950) /
    // 100 = 59 and the weight 236.
    const int a = std::abs(p[0]), b = std::abs(p[1]), c = std::abs(p[2]);
    const int m = s.ycc ? (20 * a + 60 * b + 20 * c) / 100 : (30 * a + 59 * b + 11 * c) / 100;
    out[i] = m < 16384 ? static_cast<std::uint16_t>(4 * m) : 65535;
  }
}

void saturationWeightRow(const Settings& s, const std::int16_t* p, int width, std::uint16_t* o,
                         std::vector<std::int16_t>& scratch) {
  if (s.ycc) {
    scratch.resize(static_cast<std::size_t>(width) * 4);
    std::memcpy(scratch.data(), p, static_cast<std::size_t>(width) * 8);
    yccToRgb(scratch.data(), static_cast<std::size_t>(width));
    p = scratch.data();
  }
  for (int x = 0; x < width; ++x, p += 4) {
    const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    if (mx == mn) {
      o[x] = 1;
    } else {
      const long long den = static_cast<long long>(mx) + mn;
      // Spread over sum: 3000, 2000, 1000 gives 2000 * 65535 / 4000 = 32767. Negative samples can
      // push the quotient outside 0..65535, hence the clamp, and the product can exceed 32 bits.
      long long v = den != 0 ? static_cast<long long>(mx - mn) * 65535 / den : 65535;
      o[x] = static_cast<std::uint16_t>(std::clamp<long long>(v, 0, 65535));
    }
  }
}

}  // namespace corv::fusion
