#include "desk/workflow/optimizerconfig.h"

#include "desk/project/scripttext.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

std::string scaleText(double value) { return formatFixed(value, 1, 1); }

std::string wholeText(std::int32_t value) { return std::to_string(value); }

// The leading number of the text, to the nearest whole number.
std::int32_t leadingWholeNumber(const std::string& text) { return vbCLng(vbVal(text)); }

// A text that must be a number as a whole (error 13 otherwise), to the
// nearest whole number.
std::int32_t wholeNumber(const std::string& text) { return vbCLng(strictNumber(text)); }

}  // namespace

OptimizerConfigValues optimizerConfigFromSettings(const cSettings& s) {
  OptimizerConfigValues v;
  v.metric = s.optimizerMetric;
  v.strategy = s.optimizerStrategy;
  v.tolerance1 = vbText(s.optimizerFTol1);
  v.tolerance2 = vbText(s.optimizerFTol2);
  v.maxEvaluations = wholeText(s.optimizerMaxFev);
  v.pause = wholeText(s.optimizerPause);
  v.scaleFactors = {scaleText(s.optimizerCameraYawPitchScaleFactor), scaleText(s.optimizerCameraXYZScaleFactor),
                    scaleText(s.optimizerLensabcScaleFactor), scaleText(s.optimizerLensFOVScaleFactor)};
  v.photometric = {wholeText(s.photometricOptimizerEvaluatePointsPerImage),
                   wholeText(s.photometricOptimizerMaxPointsPerImage),
                   wholeText(s.photometricDownsampleIterations),
                   wholeText(s.photometricOverexposureThreshold),
                   wholeText(s.photometricUnderexposureThreshold),
                   wholeText(s.photometricRegionCount)};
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
  // A field read leniently (as the optimizer's own fields always were) is
  // refused only when it names no value the setting can hold.
  const auto readable = [](const std::string& field, const std::string& text, auto read,
                           const std::string& what) -> std::string {
    try {
      read(text);
      return {};
    } catch (const std::exception&) {
      return field + " must be " + what + ", not " + quoteString(text) + ".";
    }
  };
  const auto real = [](const std::string& text) { mCDbl(text); };
  const auto whole = [](const std::string& text) { leadingWholeNumber(text); };
  const std::string aNumber = "a number";
  const std::string aWholeNumber = "a whole number from -2147483648 to 2147483647";
  const char* const scaleNames[4] = {"The CYaw, CPitch scale factor", "The CX, CY, CZ scale factor",
                                     "The lens a,b,c scale factor", "The lens FOV scale factor"};
  std::string refusal = readable("The strategy 1 tolerance", v.tolerance1, real, aNumber);
  if (refusal.empty()) refusal = readable("The strategy 2 tolerance", v.tolerance2, real, aNumber);
  if (refusal.empty()) refusal = readable("The maximum number of evaluations", v.maxEvaluations, whole, aWholeNumber);
  if (refusal.empty()) refusal = readable("The pause after completion", v.pause, whole, aWholeNumber);
  for (std::size_t k = 0; k < 4 && refusal.empty(); ++k)
    refusal = readable(scaleNames[k], v.scaleFactors[k], real, aNumber);
  const auto& limits = photometricCountLimits();
  for (std::size_t k = 0; k < limits.size() && refusal.empty(); ++k)
    refusal = wholeNumberRefusal(limits[k].field, v.photometric[k], limits[k].lowest, limits[k].highest);
  if (refusal.empty()) {
    // With the under-exposure threshold at or above the over-exposure one no
    // pixel counts as exposed well enough to be sampled.
    const std::int32_t over = vbCLng(mCDbl(v.photometric[3])), under = vbCLng(mCDbl(v.photometric[4]));
    if (under >= over)
      refusal = "The underexposure threshold (" + std::to_string(under) +
                ") must be below the overexposure threshold (" + std::to_string(over) +
                "): no pixel lies between them.";
  }
  return refusal;
}

bool applyOptimizerConfig(const OptimizerConfigValues& v, cSettings& s) {
  // Every field is judged before any is taken: all or nothing.
  if (const std::string refusal = optimizerConfigRefusal(v); !refusal.empty()) {
    app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return false;
  }
  try {
    cSettings defaults;
    defaults.setOptimizerDefaults();
    const auto tolerance = [](double value, double fallback) { return value < 0 || value > 1 ? fallback : value; };
    const auto scale = [](double value) { return value < 0.01 ? 10.0 : value; };

    cSettings taken = s;
    taken.optimizerMetric = v.metric;
    taken.optimizerStrategy = v.strategy;
    taken.optimizerFTol1 = tolerance(mCDbl(v.tolerance1), defaults.optimizerFTol1);
    taken.optimizerFTol2 = tolerance(mCDbl(v.tolerance2), defaults.optimizerFTol2);
    const std::int32_t evaluations = leadingWholeNumber(v.maxEvaluations);
    taken.optimizerMaxFev = evaluations < 0 ? 0 : evaluations;
    const std::int32_t seconds = leadingWholeNumber(v.pause);
    taken.optimizerPause = seconds > 30 || seconds < 0 ? 0 : seconds;
    taken.optimizerCameraYawPitchScaleFactor = scale(mCDbl(v.scaleFactors[0]));
    taken.optimizerCameraXYZScaleFactor = scale(mCDbl(v.scaleFactors[1]));
    taken.optimizerLensabcScaleFactor = scale(mCDbl(v.scaleFactors[2]));
    taken.optimizerLensFOVScaleFactor = scale(mCDbl(v.scaleFactors[3]));

    taken.photometricOptimizerEvaluatePointsPerImage = wholeNumber(v.photometric[0]);
    taken.photometricOptimizerMaxPointsPerImage = wholeNumber(v.photometric[1]);
    taken.photometricDownsampleIterations = wholeNumber(v.photometric[2]);
    taken.photometricOverexposureThreshold = wholeNumber(v.photometric[3]);
    taken.photometricUnderexposureThreshold = wholeNumber(v.photometric[4]);
    taken.photometricRegionCount = wholeNumber(v.photometric[5]);
    s = taken;
    return true;
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error " + std::to_string(e.number()) +
                                   " updating optimizer settings from screen: " + e.description(),
                               vb::Exclamation, "");
    return false;
  }
}

}  // namespace corv::desk
