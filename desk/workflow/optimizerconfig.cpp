#include "desk/workflow/optimizerconfig.h"

#include "desk/project/scripttext.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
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

bool applyOptimizerConfig(const OptimizerConfigValues& v, cSettings& s) {
  try {
    cSettings defaults;
    defaults.setOptimizerDefaults();
    const auto tolerance = [](double value, double fallback) { return value < 0 || value > 1 ? fallback : value; };
    const auto scale = [](double value) { return value < 0.01 ? 10.0 : value; };

    s.optimizerMetric = v.metric;
    s.optimizerStrategy = v.strategy;
    s.optimizerFTol1 = tolerance(mCDbl(v.tolerance1), defaults.optimizerFTol1);
    s.optimizerFTol2 = tolerance(mCDbl(v.tolerance2), defaults.optimizerFTol2);
    const std::int32_t evaluations = leadingWholeNumber(v.maxEvaluations);
    s.optimizerMaxFev = evaluations < 0 ? 0 : evaluations;
    const std::int32_t seconds = leadingWholeNumber(v.pause);
    s.optimizerPause = seconds > 30 || seconds < 0 ? 0 : seconds;
    s.optimizerCameraYawPitchScaleFactor = scale(mCDbl(v.scaleFactors[0]));
    s.optimizerCameraXYZScaleFactor = scale(mCDbl(v.scaleFactors[1]));
    s.optimizerLensabcScaleFactor = scale(mCDbl(v.scaleFactors[2]));
    s.optimizerLensFOVScaleFactor = scale(mCDbl(v.scaleFactors[3]));

    s.photometricOptimizerEvaluatePointsPerImage = wholeNumber(v.photometric[0]);
    s.photometricOptimizerMaxPointsPerImage = wholeNumber(v.photometric[1]);
    s.photometricDownsampleIterations = wholeNumber(v.photometric[2]);
    s.photometricOverexposureThreshold = wholeNumber(v.photometric[3]);
    s.photometricUnderexposureThreshold = wholeNumber(v.photometric[4]);
    s.photometricRegionCount = wholeNumber(v.photometric[5]);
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
