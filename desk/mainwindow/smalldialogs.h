// The rules of the small modal dialogs that ask for one value or one choice:
// "Linked Image Selection" (frmLinkChoice), "Modify Parameter" (frmParamEdit),
// "Lens Preset Editor" (frmPresetNameEntry), "Select Image" (frmImageSelect)
// and "Stack / Layer Configuration" (frmStackLayers). The opener sets the
// inputs, the form shows them and reports the buttons; the results are read
// from here afterwards. None of them changes the project.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desk/mainwindow/screenvalues.h"
#include "desk/metadata/cLensData.h"

namespace corv::desk {

class cPTObject;

// ---- frmLinkChoice -----------------------------------------------------------------------------

class frmLinkChoiceLogic {
 public:
  // Fills the choices from the project: "Unlink", then "k: <file name>".
  explicit frmLinkChoiceLogic(const cPTObject& project);

  std::vector<std::string> choices;
  int selectedChoice = -1;
  std::string lblInfo;
  static constexpr const char* kExplanation =
      "Linking a parameter for one or more images (targets) with another (source) means that whenever the optimizer "
      "is executed the target images' parameter value is set equal to the source image's parameter value.";

  void populateLinkChoices(const cPTObject& project);
  int sourceImageIndex() const { return sourceImageIndex_; }
  // Stores the index and selects that choice (an index the list lacks selects nothing new).
  void setSourceImageIndex(int index);
  int targetImageCount() const { return targetImageCount_; }
  void setTargetImageCount(int count);
  void ok() { sourceImageIndex_ = selectedChoice; }
  void cancel() { sourceImageIndex_ = -1; }

 private:
  int sourceImageIndex_ = 0;
  int targetImageCount_ = 0;
};

// ---- frmParamEdit --------------------------------------------------------------------------------

class frmParamEditLogic {
 public:
  std::string Message = "Current Value: --";
  std::string value = "0";
  // optValueOption: 0 replaces the current value, 1 is added to it (the opener's).
  int valueOption = 0;
  // The text box, filled from value when the dialog paints.
  std::string txtValue;

  // The parameter's name as the messages say it ("Yaw").
  std::string valueName = "New Value";

  void paint() { txtValue = value; }
  // OK: an empty box keeps the value (an empty answer); anything else must be
  // a number written whole, else the parameter is named in a message and
  // false is returned (the dialog stays with what was typed).
  bool ok();
  void cancel() { value.clear(); }
};

// ---- frmPresetNameEntry ------------------------------------------------------------------------------

class frmPresetNameEntryLogic {
 public:
  frmPresetNameEntryLogic();

  // The lens types the main window's lens-type box offers (lensTypeComboItems).
  std::vector<ComboItem> lensTypes;
  int selectedLensType = -1;  // index into lensTypes
  std::string txtName, txtDescription;
  // txtLensParam(0..8): a, b, c, v, d, e, g, t, multiplier.
  std::array<std::string, 9> txtLensParam;

  // The preset edited (not owned); none: the editor edits nothing.
  cLensData* myLensData() const { return preset_; }
  void setMyLensData(cLensData* preset);
  void updateGUIFromLensData();
  // The boxes into the preset; false (after a message) when a name or
  // description holds a double quote or a box cannot be read.
  bool updateLensDataFromGUI();
  // OK (0) / Cancel (1): the owner's Tag text, and whether the editor closes.
  struct Press {
    std::string tag;
    bool close = false;
  };
  Press press(int button);

 private:
  cLensData* preset_ = nullptr;
};

// ---- frmImageSelect ------------------------------------------------------------------------------------

class frmImageSelectLogic {
 public:
  // Lists the project's images: "k: <full file name>".
  explicit frmImageSelectLogic(const cPTObject& project);

  std::vector<std::string> entries;
  int selectedRow = -1;  // 0-based; -1 none
  std::string lblInstructions = "Select image from which parameters should be taken:";

  // Proposes the other image whose file name starts with the same 8
  // characters as destFilename's (the last such one).
  void setLikelySelection(const std::string& destFilename);
  // 1-based image position; 0 for none.
  int projectIndex() const { return projectIndex_ + 1; }
  void ok() { projectIndex_ = selectedRow; }
  void cancel() { projectIndex_ = -1; }

 private:
  int projectIndex_ = -1;
};

// ---- frmStackLayers -----------------------------------------------------------------------------------

class frmStackLayersLogic {
 public:
  frmStackLayersLogic();

  std::string txtLayerID;
  std::string instruction;

  int layerID() const { return layerID_; }
  // Values outside 1 to 31999 are ignored; others are shown in the box.
  void setLayerID(int id);
  // OK: true (the dialog hides) when the box holds a valid layer ID, which
  // becomes layerID; otherwise a message and the dialog stays.
  bool ok();
  void cancel() { layerID_ = -1; }

 private:
  int layerID_ = 1;
};

}  // namespace corv::desk
