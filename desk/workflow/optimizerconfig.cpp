#include "desk/workflow/optimizerconfig.h"

#include <limits>

#include "desk/project/scripttext.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

// The scale factors as the dialog shows them: at least one decimal ("10.0"),
// and every further one the value holds, so that the box shows what is kept.
std::string scaleText(double value) { return formatFixed(value, 1, 15); }

std::string wholeText(std::int32_t value) { return std::to_string(value); }

// A text the judges took: its number (without the sign of a zero).
double taken(const std::string& text) { return mCDbl(text) + 0.0; }
std::int32_t takenWhole(const std::string& text) { return vbCLng(mCDbl(text)); }

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The settings of the scale factor and photometric boxes, in the order of
// OptimizerConfigValues::scaleFactors and ::photometric.
constexpr double cSettings::*kScaleFactorSettings[4] = {
    &cSettings::optimizerCameraYawPitchScaleFactor, &cSettings::optimizerCameraXYZScaleFactor,
    &cSettings::optimizerLensabcScaleFactor, &cSettings::optimizerLensFOVScaleFactor};
constexpr std::int32_t cSettings::*kPhotometricSettings[6] = {
    &cSettings::photometricOptimizerEvaluatePointsPerImage, &cSettings::photometricOptimizerMaxPointsPerImage,
    &cSettings::photometricDownsampleIterations,            &cSettings::photometricOverexposureThreshold,
    &cSettings::photometricUnderexposureThreshold,          &cSettings::photometricRegionCount};

}  // namespace

OptimizerConfigValues optimizerConfigFromSettings(const cSettings& s) {
  OptimizerConfigValues v;
  v.metric = s.optimizerMetric;
  v.strategy = s.optimizerStrategy;
  v.tolerance1 = vbText(s.optimizerFTol1);
  v.tolerance2 = vbText(s.optimizerFTol2);
  v.maxEvaluations = wholeText(s.optimizerMaxFev);
  v.pause = wholeText(s.optimizerPause);
  for (std::size_t k = 0; k < v.scaleFactors.size(); ++k) v.scaleFactors[k] = scaleText(s.*kScaleFactorSettings[k]);
  for (std::size_t k = 0; k < v.photometric.size(); ++k) v.photometric[k] = wholeText(s.*kPhotometricSettings[k]);
  return v;
}

OptimizerConfigValues optimizerConfigDefaults() {
  cSettings defaults;
  defaults.setOptimizerDefaults();
  defaults.setPhotometricOptimizerDefaults();
  return optimizerConfigFromSettings(defaults);
}

const std::array<PhotometricCountLimit, 6>& photometricCountLimits() {
  // What the photometric optimizer works with: fewer points than 16 or more
  // than it keeps, more halvings than 8 or brightness outside 0..255 it does
  // not take.
  static const std::array<PhotometricCountLimit, 6> limits = {{
      {"The number of data points to collect", 16, 8192},
      {"The number of data points to analyze", 16, 512},
      {"The number of downsample iterations", 0, 8},
      {"The overexposure threshold", 0, 255},
      {"The underexposure threshold", 0, 255},
      {"The region count", 1, 144},
  }};
  return limits;
}

std::string optimizerConfigRefusal(const OptimizerConfigValues& v) {
  // Each field is a number written out whole, within what the optimizer
  // works with: the tolerances from 0 to 1, the evaluations from 0 (none
  // means no limit), the pause 0 to 30 seconds, the scale factors from 0.01.
  const char* const scaleNames[4] = {"The CYaw, CPitch scale factor", "The CX, CY, CZ scale factor",
                                     "The lens a,b,c scale factor", "The lens FOV scale factor"};
  std::string refusal = numberRangeRefusal("The strategy 1 tolerance", v.tolerance1, 0, 1);
  if (refusal.empty()) refusal = numberRangeRefusal("The strategy 2 tolerance", v.tolerance2, 0, 1);
  if (refusal.empty())
    refusal = countRefusal("The maximum number of evaluations", v.maxEvaluations, 0, kNoWholeLimit);
  if (refusal.empty()) refusal = countRefusal("The pause after completion (seconds)", v.pause, 0, 30);
  for (std::size_t k = 0; k < 4 && refusal.empty(); ++k)
    refusal = numberRangeRefusal(scaleNames[k], v.scaleFactors[k], 0.01, kUnbounded);
  const auto& limits = photometricCountLimits();
  for (std::size_t k = 0; k < limits.size() && refusal.empty(); ++k)
    refusal = countRefusal(limits[k].field, v.photometric[k], limits[k].lowest, limits[k].highest);
  if (refusal.empty()) {
    // With the under-exposure threshold at or above the over-exposure one no
    // pixel counts as exposed well enough to be sampled.
    const std::int32_t over = takenWhole(v.photometric[3]), under = takenWhole(v.photometric[4]);
    if (under >= over)
      refusal = "The underexposure threshold (" + std::to_string(under) +
                ") must be below the overexposure threshold (" + std::to_string(over) +
                "): no pixel lies between them.";
  }
  return refusal;
}

bool applyOptimizerConfig(const OptimizerConfigValues& v, cSettings& s) {
  // Every field is judged before any is taken: all or nothing, and what is
  // taken is what the box shows.
  if (const std::string refusal = optimizerConfigRefusal(v); !refusal.empty()) {
    app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return false;
  }
  cSettings kept = s;
  kept.optimizerMetric = v.metric;
  kept.optimizerStrategy = v.strategy;
  kept.optimizerFTol1 = taken(v.tolerance1);
  kept.optimizerFTol2 = taken(v.tolerance2);
  kept.optimizerMaxFev = takenWhole(v.maxEvaluations);
  kept.optimizerPause = takenWhole(v.pause);
  for (std::size_t k = 0; k < v.scaleFactors.size(); ++k) kept.*kScaleFactorSettings[k] = taken(v.scaleFactors[k]);
  for (std::size_t k = 0; k < v.photometric.size(); ++k) kept.*kPhotometricSettings[k] = takenWhole(v.photometric[k]);
  s = kept;
  return true;
}

}  // namespace corv::desk
