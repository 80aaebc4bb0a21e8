// The values the main window's Lens, Optimizer and Preview and Create tabs
// show, as plain structs: the forms copy their widgets into these and back,
// and cScreenSync (screensync.h) fills them from the project and takes them
// into it. (The Source Images tab's state is cSourceList, sourcelist.h.)
// Control names of the window are in the comments; array elements are
// numbered as the window's controls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desk/project/comboitems.h"

namespace corv::desk {

// ---- Tab 1, Lens and Global Settings --------------------------------------------

struct LensScreen {
  // txtLensParams: 0 FOV, 1 a, 2 b, 3 c, 4 d, 5 e, 6 multiplier, 7-10 ignored
  // pixels left, right, top, bottom, 11 focal length, 12 35 mm focal length,
  // 13 g, 14 t.
  std::array<std::string, 15> lensParams;
  std::array<bool, 15> lensParamEnabled{};
  // chkLinkParams: 0 a, 1 b, 2 c, 3 d, 4 e, 5 g, 6 t, 7 FOV.
  std::array<bool, 8> linkParams{};
  int fovFocal = 0;       // optFOVFocal: 0 "Horizontal FOV:", 1 "Focal Length:"
  bool fovFrameEnabled = true;
  std::string orientation;  // lblOrientation
  int morphToFit = 0;       // optMorphToFit 0..2
  int blend = 3;            // optBlend 0..3
  int colorConstant = 0;    // optColorConstant 0..1
  std::string colorConstantImageNum;  // txtColorConstantImageNum
  // comboGlobalOptions 0, 1, 3: the code of the selected entry, -1 for none.
  int lensType = -1;
  int projection = -1;
  int interpolator = -1;
  bool showGetExif = false;           // cmdGetEXIF
  bool showMorphToFitFrame = false;   // "Morph-to-fit options"
  bool showColorCorrectionFrame = false;  // "Color/Brightness Correction"
};

// The enabled states the lens tab's option buttons and link boxes give:
// box 0 or 11 by the FOV/focal choice, boxes 1-5, 13, 14 while their link box
// is checked, the FOV frame while the FOV link is checked; 12 never.
void deriveLensEnabledStates(LensScreen& screen);

// ---- Tab 3, Optimizer ------------------------------------------------------------

struct CheckRow {
  std::string key;
  std::string text;
  std::string tag;
  bool checked = false;
  bool selected = false;
  bool operator==(const CheckRow&) const = default;
};

inline constexpr int kOptimizerListCount = 14;
inline constexpr int kParameterUtilityCount = 34;

struct OptimizerScreen {
  // lvOptimizeParams 0..13: 0-2 yaw, pitch, roll; 3 lens parameters of all
  // images; 4 images whose control points are used; 5 reference image; 6-13
  // per-image a, b, c, FOV, d, e, g, t.
  std::array<std::vector<CheckRow>, kOptimizerListCount> lists;
  std::array<bool, kOptimizerListCount> listVisible{};
  // cmdParameterUtilities 0..33.
  std::array<bool, kParameterUtilityCount> utilityVisible{};
  // labelMisc 14..21, the per-image lens list captions (index 0 = labelMisc(14)).
  std::array<bool, 8> lensLabelVisible{};
  bool lensFrameVisible = true;          // frmLensParams
  bool configureOptimizerVisible = false;  // cmdConfigureOptimizer
  bool cameraButtonVisible = false;      // cmdShowCameraParams
  // Its back colour as 0xRRGGBB, or -1 for the system's button face.
  int cameraButtonColor = -1;
  std::string cameraButtonTip;
  bool focusReferenceList = false;  // list 5 gets the focus
};

// ---- Tab 4, Preview and Create ------------------------------------------------------

struct CreateScreen {
  std::string fov;                   // txtPanoramaParams(0)
  std::string feather;               // txtPanoramaParams(1)
  std::array<std::string, 4> sizes;  // txtPanoSize 0-1 preview width, height; 2-3 final
  int outputFormat = -1;             // comboGlobalOptions(2): selected code, -1 none
  // The preview-size controls (txtPanoSize 0, 1, cmdShowScript(0), their
  // labels and cmdChangeSize 0, 1): shown for an external preview viewer.
  bool previewSizeVisible = false;
  std::string previewButtonTip;      // cmdRunPTools(0)
  std::string previewFrameCaption;   // the preview frame
  bool featherVisible = false;       // "Feather:", the box and "pixels"
};

}  // namespace corv::desk
