// The optimizer configuration dialog's logic: the settings the project writes
// into the optimizer script's x lines for the suite's own engine (distance
// metric, strategy, tolerances, evaluation limit, pause, scale factors) and
// the photometric optimizer's six options, as the dialog's texts and choices.
#pragma once

#include <array>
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
// updateSettingsFromGUI (OK): the texts read into the settings in the order
// of the dialog, each corrected into its range (a tolerance outside 0..1 its
// default, negative evaluations 0, a pause outside 0..30 0, a scale factor
// below 0.01 10). A field that cannot be read stops there with the message
// "Error <n> updating optimizer settings from screen: ..."; the fields before
// it keep their new values. False after such an error.
bool applyOptimizerConfig(const OptimizerConfigValues& values, cSettings& settings);

}  // namespace corv::desk
