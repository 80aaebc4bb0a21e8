// The optimizer configuration dialog's logic: the settings the project writes
// into the optimizer script's x lines for the suite's own engine (distance
// metric, strategy, tolerances, evaluation limit, pause, scale factors) and
// the photometric optimizer's six options, as the dialog's texts and choices.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corv::desk {

class cSettings;

// What the dialog shows: the two option groups as the checked index, every
// other field as the text of its box.
struct OptimizerConfigValues {
  int metric = 1;    // 0 plane (Euclidean), 1 sphere (angular)
  int strategy = 0;  // 0 hybrid, 1 distance, 2 distance and direction
  std::string tolerance1, tolerance2;
  std::string maxEvaluations, pause;
  // CYaw/CPitch, CX/CY/CZ, lens a/b/c, lens FOV
  std::array<std::string, 4> scaleFactors;
  // points to collect, points to analyze, downsample iterations,
  // over-exposure and under-exposure thresholds, region count
  std::array<std::string, 6> photometric;
};

// updateGUIFromSettings: the settings as the dialog shows them.
OptimizerConfigValues optimizerConfigFromSettings(const cSettings& settings);
// resetDefaults: every field its default (the settings are not touched).
OptimizerConfigValues optimizerConfigDefaults();
// The counts and thresholds of the photometric optimizer's sampling, in the
// order of OptimizerConfigValues::photometric: what it can work with.
struct PhotometricCountLimit {
  const char* field;
  std::int32_t lowest, highest;
};
const std::array<PhotometricCountLimit, 6>& photometricCountLimits();
// The message that refuses the dialog's texts, naming the first field that
// cannot be taken: a text that is not one number, a tolerance outside 0..1,
// negative evaluations, a pause outside 0..30 seconds, a scale factor below
// 0.01, a photometric count or threshold that is no whole number within
// photometricCountLimits, an underexposure threshold not below the
// overexposure one; empty when every field can be taken.
std::string optimizerConfigRefusal(const OptimizerConfigValues& values);
// updateSettingsFromGUI (OK): all or nothing. A refused field is said
// (optimizerConfigRefusal) and no setting changes: false. Otherwise every
// field is stored as the number its box shows: true.
bool applyOptimizerConfig(const OptimizerConfigValues& values, cSettings& settings);

}  // namespace corv::desk
