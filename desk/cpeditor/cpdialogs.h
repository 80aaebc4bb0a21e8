// The rules of the editor's small dialogs: "Select Images" (frmSelectBoxes),
// "Control Point Settings" (frmControlPointSettings), "Interpolation
// Parameters" (frmInterpolateParams), "QRVInterpolate Options"
// (frmQRVinterpolateOptions) and "Numerical Transform"
// (frmNumericalTransform). The forms copy their widgets into these objects
// and back and forward their buttons.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corv::desk {

class cPTObject;

// ---- frmSelectBoxes ----------------------------------------------------------------------

struct DialogCheckRow {
  std::string key;
  std::string text;
  bool checked = false;
};

class frmSelectBoxesLogic {
 public:
  static constexpr const char* kQuadrantCaptions[4] = {"Left", "Top", "Right", "Bottom"};
  static constexpr const char* kQuadrantTips[4] = {
      "Select all images in left part of panorama (i.e. yaw<=0)",
      "Select all images in top part of panorama (i.e. pitch>=0)",
      "Select all images in right part of panorama (i.e. yaw>=0)",
      "Select all images in bottom part of panorama (i.e. pitch<=0)"};

  // One row per project image: "Image <n> (Y=<yaw>, P=<pitch>): <file>".
  std::vector<DialogCheckRow> rows;

  void populate(const cPTObject& project);
  void all();
  void none();
  void invert();
  // 0 left, 1 top, 2 right, 3 bottom: reverses the rows of the images in that
  // half; withFieldOfView (Shift) also takes images that reach into it.
  void quadrant(const cPTObject& project, int which, bool withFieldOfView);
  // Each row's check mark into its image's useWhenStitching.
  void updateProjectFromSettings(cPTObject& project) const;
};

// ---- frmControlPointSettings ----------------------------------------------------------------

class frmControlPointSettingsLogic {
 public:
  static constexpr const char* kIntro =
      "Use these options to modify the way in which control points are used in this project.";
  // 0 yes, 1 no, 100 (any value of 2 or more) mixed: no choice shown.
  std::int16_t optimizeIndex = 100;
  std::int16_t morphIndex = 100;
  bool bShowMorphOptions = false;
  // The option buttons: the index chosen in each group, -1 none.
  int optOptimize = -1;
  int optMorph = -1;

  void updateGUI();
  void updateFromGUI();
};

// ---- frmInterpolateParams ------------------------------------------------------------------------

class frmInterpolateParamsLogic {
 public:
  static constexpr const char* kMethods[3] = {"Interpolate values between first and last selected",
                                              "Interpolate values for all images without control points",
                                              "Choose images for which to interpolate values..."};
  static constexpr const char* kTooFewUnchecked =
      "At least two images must be unchecked, in order to provide interpolation start and end points";

  bool yaw = true, pitch = true, roll = true;
  int method = 0;
  // One row per selected source row; checked: the image's values are interpolated.
  std::vector<DialogCheckRow> rows;
  // Whether the user may change the rows' checks (method 2 only).
  bool rowsEnabled() const { return method == 2; }

  // Rows for the source list's selected rows (1-based; the project's images
  // are in the list's order): "<n>. <file> (<count> control points)".
  void fillImageRows(cPTObject& project, const std::vector<int>& selectedRows);
  void setImageCheckboxes(cPTObject& project);
  void methodClicked(cPTObject& project, int index);
  // OK: true when the dialog may hide (else the message was shown).
  bool validateSelection() const;
  void cancel() { yaw = pitch = roll = false; }
  static int key2Idx(const std::string& key);
};

// ---- frmQRVinterpolateOptions ---------------------------------------------------------------------

class frmQRVinterpolateOptionsLogic {
 public:
  std::int16_t m_leftImageIndex = 1, m_rightImageIndex = 2;
  std::string m_outputPrefix = "output";
  int complexity = 0;  // 0 simple, 1 advanced
  std::string txtA = "0", txtB = "1", txtC = "0.2";
  std::string script;
  std::string txtOutputName;
  // Runs the interpolation program on a script with an output name.
  std::function<void(const std::string& script, const std::string& outputName)> startQRVInterpolate;

  void setOutputPrefix(const std::string& outputName) { m_outputPrefix = outputName; }
  void setImages(std::int16_t left, std::int16_t right) {
    m_leftImageIndex = left;
    m_rightImageIndex = right;
  }
  void populateGUI(cPTObject& project);
  // The script OK runs: the simple form's, or the edited one.
  std::string scriptToRun(cPTObject& project) const;
  // OK: logs and runs a script that is not empty. In the simple form start
  // and end must be numbers written whole and the increment one above 0; an
  // output name given must be a full path (the program runs in the private
  // temporary folder); else the box is named and false is returned (nothing
  // runs, the dialog stays).
  bool ok(cPTObject& project);
};

// ---- frmNumericalTransform ----------------------------------------------------------------------------

class frmNumericalTransformLogic {
 public:
  static constexpr const char* kExplanation =
      "Adjust the yaw, pitch and roll of the project.  The relative positioning of the images in the project "
      "will be maintained. ";
  std::array<std::string, 3> txtNumericalTransform{"0", "0", "0"};
  double yaw = 0, pitch = 0, roll = 0;
  int exitCode = 1;
  // OK: the three boxes read as numbers ("1,5" is 1.5), each a number
  // written whole, else the box is named and false is returned (the dialog
  // stays with what was typed); Cancel reads nothing. The button's index
  // becomes the exit code.
  bool press(int button);
};

}  // namespace corv::desk
