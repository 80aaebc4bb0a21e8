// The logic of the photometric adjustment dialog ("Exposure, whitebalance and
// vignetting adjustment"): the photometric values of the project's images
// edited, shifted, reset, taken from EXIF data, saved to and loaded from
// presets, and the photometric optimization of a tailored copy of the project
// whose results come back into the project, with one level of undo.
//
// The dialog works directly on the program's project (app().project); undo
// puts the copy taken before the last optimization in its place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/workflow/cPhotometricPresets.h"

namespace corv::desk {

class cPTObject;

class PhotometricAdjustModel {
 public:
  PhotometricAdjustModel();

  // ---- What the controls hold ---------------------------------------------------
  std::vector<std::string> imageItems;          // cmbCurrentImage: "1: name.jpg", ...
  int currentImage = -1;                        // index into imageItems; -1 none
  std::array<std::string, 8> parameters;        // txtPhotometric 0..7: x, y, z, t, U, v, p, Q
  std::string responseCurveText;                // lblResponseCurve
  static constexpr int kSliderMaximum = 600;
  int sliderValue = kSliderMaximum / 2;
  std::vector<std::string> referenceItems;      // "Auto-select", then the images
  int referenceIndex = 0;
  std::array<bool, 5> adjust{};                 // exposure, white balance, vignetting, centre, response curve
  std::vector<std::string> optimizeRows;        // lvPhotometricOptimize
  std::vector<bool> optimizeMarks;
  std::string statusText;                       // sbOpimizerStatus

  int exitCode = 0;                             // 0 closed, 1 closed to show a preview

  // The amount of the exposure slider in stops, and as the label shows it.
  double sliderStops() const;
  std::string sliderText() const;
  static std::string stopsText(double stops);   // "+1.50", "-0.42"

  // ---- Enabled controls ------------------------------------------------------------
  bool hasUndo() const { return undo_ != nullptr; }  // "Undo last optimization", "Show summary charts"
  // While an optimization runs only its Cancel is meant to work: Close, Escape
  // and "Show preview viewer" are off (closing the dialog under a running
  // optimizer would take the project away from it).
  bool optimizing() const { return optimizing_; }
  bool closeEnabled() const { return !optimizing_; }
  // "Cancel" takes the place of "&Optimize" while the suite's own engine
  // optimizes (only it listens for the stop file); another optimizer's run
  // leaves "&Optimize" in place, disabled.
  bool cancelVisible() const { return optimizing_ && ownRun_; }
  // Whether this program can run the optimization from the dialog.
  bool optimizeAvailable() const { return static_cast<bool>(runOptimizer); }

  // ---- Filling ------------------------------------------------------------------------
  // Opening: no undo copy, the lists filled, everything from the project.
  void open();
  void populateComboBoxes();
  void updateGUIFromProject();
  // The options and the optimize marks into the project ("take the screen").
  void updateProjectFromGUI();
  // The current image's values into the boxes, the status line.
  void showCurrentImage();
  void chooseImage(int index);

  // ---- Buttons ----------------------------------------------------------------------------
  void updateThisImage();     // "Update this image"
  void resetThisImage();      // "Reset this image"
  // "Reset all images" (shift: "Load from EXIF" instead).
  void resetAllImages(bool shift);
  void updateAllImages();     // the slider's amount onto every exposure
  void loadFromExif();
  void pickImages(int button);  // 0 All, 1 Invert, 2 None
  void resetToDefaults();     // "Reset to Defaults"
  void undoLastOptimization();
  // "Show summary charts" (shift: the optimizer script file instead).
  void showSummaryCharts(bool shift);
  void showPreviewViewer();   // exitCode 1
  void close();               // photometric points removed, exitCode 0

  // ---- Presets -------------------------------------------------------------------------------
  // The presets file (the per-user one unless set).
  std::string presetsFile = photometricPresetsFilePath();
  // Shows the Save dialog with a proposed name; the name chosen, or nothing.
  std::function<std::optional<std::string>(const std::string& proposal)> askPresetName;
  // Shows the Load dialog (filled, closest match highlighted) modally.
  std::function<void(PresetLoadModel& dialog)> showPresetLoad;
  void savePreset();
  void loadPreset();

  // ---- Optimization -----------------------------------------------------------------------------
  struct OptimizationRun {
    std::shared_ptr<cPTObject> copy;  // the tailored copy the optimizer works on
    std::string scriptPath;           // the optimizer script, written
    std::string commandLine;          // quoted optimizer and script
    bool ownOptimizer = false;        // the suite's engine: Cancel and the stop file apply
  };
  // Steps before the optimizer runs: the screen into the project, the undo
  // copy, the tailored copy and its script written. Nothing (after a message
  // where the user must know) when there is nothing to optimize.
  std::optional<OptimizationRun> prepareOptimization();
  // Steps after it ended: the script file read back, the results into the
  // project, the error statistics, the dialog refilled.
  void finishOptimization(const OptimizationRun& run);
  // "&Optimize": prepare, run, finish. Does nothing without runOptimizer.
  void optimize();
  // Runs the optimizer command line and waits while the window keeps working;
  // with the suite's engine it removes a stale stop file first and after the
  // run. Lent by the engine-runs code; while unset the dialog cannot optimize.
  std::function<void(const OptimizationRun& run)> runOptimizer;
  // "Cancel" during a run of the suite's engine: asks it to stop.
  std::function<void(const std::string& scriptPath)> cancelOptimizer;
  // Called when the optimizing state changes (the window shows Cancel in the
  // place of Optimize and disables Close and Preview).
  std::function<void()> optimizingChanged;

  // ---- Parts of the optimization that tests check -----------------------------------------------
  // The 1-based position of the automatically chosen reference among count
  // images: 1 + count / 2, halves to the even neighbour.
  static int autoReferencePosition(int count);
  // The three numbers after "# Mean error stats (unadjusted, before
  // optimization, after optimization) = (" in the first such line.
  static std::optional<std::array<double, 3>> readErrorStatistics(const std::vector<std::string>& lines);
  // The lines of the summary page: from the first that opens the page (its
  // "<!DOCTYPE html" or "<html" tag) to the next holding "</html>".
  static std::vector<std::string> summaryLines(const std::vector<std::string>& lines);
  // Whether an optimization's result is worse than its start (the error after
  // it above the error before it): such a result is not applied.
  static bool worseThanStart(const std::array<double, 3>& stats);
  const std::array<double, 3>& errorStatistics() const { return errorStats_; }
  // The last optimization's result was worse than its start: the images kept their values.
  bool valuesKept() const { return valuesKept_; }
  // The last optimization had no point to compare (its output holds no z
  // line): it measured and changed nothing, and the status line says so
  // instead of showing errors of 0.
  bool noPoints() const { return noPoints_; }
  const std::vector<std::string>& optimizerOutput() const { return optimizerOutput_; }
  // The error text of the status line (after an optimization).
  std::string errorText() const;

 private:
  cPTObject& project() const;
  void setOptimizing(bool on);

  std::shared_ptr<cPTObject> undo_;
  std::vector<std::string> optimizerOutput_;
  std::array<double, 3> errorStats_{};
  bool valuesKept_ = false;
  bool noPoints_ = false;
  bool optimizing_ = false;
  bool ownRun_ = false;
};

}  // namespace corv::desk
