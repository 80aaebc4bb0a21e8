/*
 * Holds two fixed tables of control names: the routes that lead to each form, and the controls
 * that start work instead of opening one. The code presses nothing and checks nothing; it only
 * hands out the tables for others to follow. Entries are plain strings matched to Qt object names,
 * such as the "txtName" set in frmPresetNameEntry, so renaming a control means changing its
 * entries here as well. The compiler does not notice a name that no longer fits.
 */
#include "desk/mainwindow/gui/formdoors.h"

namespace corv::desk {

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and callers need no copy. The order matters to a caller that wants a form's main door, as the
// first entry for a form is the first door. LensPage is listed twice with the same path because
// the second entry needs the focal length chosen, which gives the page another state to go
// through.
const std::vector<FormDoor>& formDoors() {
  using N = DoorNeed;
  // Fields are given by position: form, path, needs, apply, close, keepsValues, textBoxes, filled,
  // refusalShowsHeld. Omitted ones at the end take their defaults, but one in the middle must be
  // written out, as frmPreviewViewer does with {} twice to reach its last true. For
  // frmStackLayers, mnuViewS_0 and then mnuStackControls_30 are pressed with a stacked row
  // selected; cmdAction_0 takes the ID and cmdAction_1 cancels. Names belong to their own window:
  // cmdAction_0 closes frmPhotometricSimple but applies frmPhotometricPresetSave.
  // frmOptimizerConfig's buttons have no underscore.
  static const std::vector<FormDoor> doors = {
      // ---- The step pages ------------------------------------------------------------------
      {"SourceImagesPage", {"mnuViewS_0"}, {N::UnlinkedLens, N::SourceRows}, {"cmdYawPitchRollUpdate_0"}},
      {"LensPage", {"mnuViewS_1"}, {}, {"mnuFile_3"}},
      {"LensPage", {"mnuViewS_1"}, {N::FocalLength}, {"mnuFile_3"}},
      {"ControlPointsStep", {"mnuViewS_2"}},
      {"OptimizerPage", {"mnuViewS_3"}},
      {"CreatePage", {"mnuViewS_4"}, {}, {"mnuFile_3"}},

      // ---- File ------------------------------------------------------------------------------
      {"formProperties", {"mnuFile_16"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"formPreferences", {"mnuFile_20"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmAutopanoConfiguration", {"mnuFile_20", "cmdConfigure_0_0"}, {}, {"cmdControls_0"}, "cmdControls_1"},
      {"frmAutopanoConfiguration", {"mnuFile_20", "cmdConfigure_0_1"}, {}, {"cmdControls_0"}, "cmdControls_1"},
      {"frmAutopanoConfiguration", {"mnuFile_20", "cmdConfigure_0_2"}, {}, {"cmdControls_0"}, "cmdControls_1"},
      {"frmAutopanoConfiguration", {"mnuFile_20", "cmdConfigure_0_3"}, {}, {"cmdControls_0"}, "cmdControls_1"},
      {"formPreProcessConfig", {"mnuFile_20", "cmdConfigure_1_0"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmNoisePreviewer", {"mnuFile_20", "cmdConfigure_1_1"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmStackingProgramConfig", {"mnuFile_20", "cmdConfigure_2_0"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmStackingProgramConfig", {"mnuFile_20", "cmdConfigure_2_1"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmStackingProgramConfig", {"mnuFile_20", "cmdConfigure_2_2"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmBlendingProgramConfig", {"mnuFile_20", "cmdConfigure_3_0"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmBlendingProgramConfig", {"mnuFile_20", "cmdConfigure_3_1"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmBlendingProgramConfig", {"mnuFile_20", "cmdConfigure_3_2"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmAutoOptimizePresets", {"mnuFile_20", "cmdAutoOptimizerSettings"}, {}, {"cmdActions0"}, "cmdActions1"},
      {"frmOptimizerConfig", {"mnuFile_25"}, {}, {"cmdAction0"}, "cmdAction1"},
      {"frmOptimizerConfig", {"mnuViewS_3", "cmdConfigureOptimizer"}, {}, {"cmdAction0"}, "cmdAction1"},

      // ---- View ------------------------------------------------------------------------------
      {"frmPhotometricSimple", {"mnuShowPhotometric"}, {}, {"cmdAction_4"}, "cmdAction_0"},
      {"frmPhotometricPresetSave", {"mnuShowPhotometric", "cmdAction_11"}, {}, {"cmdAction_0"}, "cmdAction_1",
       false, {"txtPresetName"}},
      {"frmPhotometricPresetLoad", {"mnuShowPhotometric", "cmdAction_12"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmPreviewViewer", {"mnuShowPhotometric", "cmdAction_10"}, {}, {"cmdRedraw"}, "cmdAction_1", false, {}, {},
       true},
      {"frmControlPointInfo", {"mnuShowAllControlPoints"}, {}, {"cmdControl_0"}},
      {"frmControlPointSettings", {"mnuShowAllControlPoints", "lvControlPoints", "mnuControl_2"}},

      // ---- Tools -----------------------------------------------------------------------------
      {"formCenterPicker", {"mnuHelpers_5"}},
      {"formCenterPicker", {"mnuViewS_3", "cmdSetCenterPanoPoint"}},
      {"frmLensData", {"mnuShowLensPresets"}, {}, {}, "cmdLensSettings_1"},
      {"frmLensData", {"mnuViewS_1", "cmdLensPreset_0"}, {}, {}, "cmdLensSettings_1"},
      {"frmPresetNameEntry", {"mnuShowLensPresets", "cmdLensSettings_6"}, {}, {"cmdAction_0"}, "cmdAction_1", false,
       {"txtName", "txtDescription"}, {{"txtName", "Wide zoom"}}},
      {"frmPresetNameEntry", {"mnuViewS_1", "cmdLensPreset_1"}, {}, {"cmdAction_0"}, "cmdAction_1", false,
       {"txtName", "txtDescription"}, {{"txtName", "Wide zoom"}}},
      {"formLensCalculator", {"mnuShowLensCalculator"}, {}, {"cmdCompute_0", "cmdCompute_1"}, "", false},
      {"formLensCalculator", {"mnuViewS_0", "mnuSourceLensCalculator"}, {N::SourceRows}, {"cmdCompute_0",
       "cmdCompute_1"}, "", false},
      {"formBatch", {"mnuTools_1"}},
      {"frmNumericalTransform", {"mnuNumericalTransform"}, {}, {"cmdControls_0"}, "cmdControls_1", false},
      {"frmQRVinterpolateOptions", {"mnuViewS_2", "mnuRunQRVInterpolate"}, {}, {"cmdControls_0"}, "cmdControls_1", false,
       {"txtOutputName"}},
      {"TipWindow", {"mnuHelpS_2"}},
      {"AboutDialog", {"mnuAbout"}},

      // ---- Source Images ---------------------------------------------------------------------
      {"frmInterpolateParams", {"mnuViewS_0", "mnuSourceInterpolate"}, {N::SourceRows}},
      {"frmImageSelect", {"mnuViewS_0", "mnuSourceLinkParams"}, {N::SourceRows}},
      {"frmStackLayers", {"mnuViewS_0", "mnuStackControls_30"}, {N::StackedRows}, {"cmdAction_0"}, "cmdAction_1"},
      {"frmAutopanoBatch", {"mnuViewS_0", "cmdAutopanoSelected"}, {N::SourceRows, N::Shift}, {"cmdAction_0"},
       "cmdAction_1", false},

      // ---- Lens and Global Settings -------------------------------------------------------------
      {"frmProjectionConfiguration", {"mnuViewS_1", "cmdProjectionConfig"}, {}, {"cmdAction_0"}, "cmdAction_1"},

      // ---- Optimizer -------------------------------------------------------------------------------
      {"frmParamEdit", {"mnuViewS_3", "lvOptimizeParams_0", "mnuCheckUseControlPoint_2"}, {}, {"cmdControls_0"},
       "cmdControls_1"},
      {"frmLinkChoice", {"mnuViewS_3", "lvOptimizeParams_0", "mnuCheckUseControlPoint_11"}, {}, {}, "cmdAction_1"},
      {"CameraParamsDialog", {"mnuViewS_3", "cmdShowCameraParams"}, {N::CameraImage},
       {"cmdSetParameterValues", "cmdAction_0"}, "cmdAction_1"},

      // ---- Preview and Create ------------------------------------------------------------------------
      {"frmSelectBoxes", {"mnuViewS_4", "cmdSelectImages"}},
      {"frmProcessingOptions", {"mnuViewS_4", "cmdProcessingOptions"}, {}, {"cmdAction_0"}, "cmdAction_1"},
      {"formPreferences", {"mnuViewS_4", "cmdProcessingOptions", "cmdConfigure_0"}, {}, {"cmdAction_0"},
       "cmdAction_1"},
      {"formPreferences", {"mnuViewS_4", "cmdProcessingOptions", "cmdConfigure_1"}, {}, {"cmdAction_0"},
       "cmdAction_1"},
      {"formPostProcess", {"mnuViewS_4", "cmdProcessingOptions", "cmdConfigure_2"}, {}, {"cmdAction_0"},
       "cmdAction_1"},
  };
  return doors;
}

// Lets a caller that presses controls in search of forms know which ones to leave alone. The names
// stand without a path, so an entry applies to a control of that name wherever it is met.
const std::vector<std::string>& doorsThatStartWork() {
  // cmdAutopanoSelected is in both tables: formDoors reaches frmAutopanoBatch through it, but only
  // with Shift held. A caller that skips every name in this list would therefore miss that form.
  // Near names can differ as well: mnuHelpS_1 is listed here, while mnuHelpS_2 opens TipWindow.
  static const std::vector<std::string> doors = {
      // Stitches, optimizer runs and finders.
      "cmdRunPTools_0", "cmdRunPTools_1", "cmdRunPTools_2", "cmdRunPTools_3", "cmdRunPTools_4", "cmdRunPTools_5",
      "cmdAutoCreate", "cmdAutopanoSelected", "cmdAddRemove_4", "mnuSourceLaunchPreview", "mnuCreateLayoutImage",
      "mnuMicropositionAll", "cmdControlPointFuncs_0",
      // Another program: the help page, the readme, the settings file, the links and user tools.
      "mnuHelpS_1", "mnuViewReadme", "mnuShowIniFile", "mnuHelpLinks", "mnuUserTools",
      // The end of the program.
      "mnuFile_40"};
  return doors;
}

}  // namespace corv::desk
