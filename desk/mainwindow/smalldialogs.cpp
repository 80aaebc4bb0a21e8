/*
 * Holds the state of small modal forms apart from their widgets: lists, texts and selections are
 * plain members that a form shows and writes back. The opener fills them from a project or a lens
 * preset, and pressing OK turns them into a result. Typed input is judged before a result is
 * stored, and a refusal is told in a message and returned as false, so that the form can stay
 * open. The two lists of images are numbered in the project's order, which lets a selected
 * position stand for an image.
 */
#include "desk/mainwindow/smalldialogs.h"

#include <cmath>

#include "desk/mainwindow/screensync.h"
#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

// ---- frmLinkChoice -----------------------------------------------------------------------------------

frmLinkChoiceLogic::frmLinkChoiceLogic(const cPTObject& project) {
  // The list has to be filled first, because setSourceImageIndex selects only a position the list
  // holds. With the starting index 0 the dialog opens on "Unlink".
  populateLinkChoices(project);
  setSourceImageIndex(sourceImageIndex_);
}

void frmLinkChoiceLogic::populateLinkChoices(const cPTObject& project) {
  choices.clear();
  // "Unlink" takes position 0, so position k is the project's k-th image and selectedChoice needs
  // no conversion: 0 means no source, 3 the third image.
  choices.push_back("Unlink");
  cFileChecker files;
  int k = 0;
  for (const auto& image : project.colImageFiles) choices.push_back(std::to_string(++k) + ": " + files.ShortName(image->name));
}

void frmLinkChoiceLogic::setSourceImageIndex(int index) {
  // The index is kept even when no choice has it, so sourceImageIndex() and selectedChoice may
  // differ until ok() copies the selection.
  sourceImageIndex_ = index;
  if (index >= 0 && index < static_cast<int>(choices.size())) selectedChoice = index;
}

void frmLinkChoiceLogic::setTargetImageCount(int count) {
  targetImageCount_ = count;
  // A count of 1 gives "1 target image: ", a count of 3 "3 target images: ".
  lblInfo = "Select source image with which to link " + std::to_string(count) + " target image" +
            (count > 1 ? "s" : "") + ": ";
}

// ---- frmParamEdit --------------------------------------------------------------------------------------

bool frmParamEditLogic::ok() {
  // A box with nothing but spaces or tabs is not judged as a number; its text goes into value as
  // it stands.
  if (!trimSpacesAndTabs(txtValue).empty())
    if (const std::string refusal = typedSingleRefusal(valueName, txtValue); !refusal.empty()) {
      app().dialogs().messageBox(refusal, vb::Exclamation, "");
      return false;
    }
  value = txtValue;
  return true;
}

// ---- frmPresetNameEntry ----------------------------------------------------------------------------------

frmPresetNameEntryLogic::frmPresetNameEntryLogic() : lensTypes(lensTypeComboItems()) {}

// The pointer is kept for the later OK, so the preset must live as long as the editor uses it.
// With null the boxes stay as they were.
void frmPresetNameEntryLogic::setMyLensData(cLensData* preset) {
  preset_ = preset;
  updateGUIFromLensData();
}

void frmPresetNameEntryLogic::updateGUIFromLensData() {
  if (!preset_) return;
  const cLensData& p = *preset_;
  txtName = p.name;
  txtDescription = p.description;
  // The order is that of the boxes, and kNames and fields in updateLensDataFromGUI follow it.
  // Position 3 (v) and position 8 (the multiplier) get checks of their own there, so a changed
  // order must be changed in all three places.
  const float values[9] = {p.a, p.b, p.c, p.v, p.d, p.e, p.g, p.t, p.multiplier};
  for (std::size_t i = 0; i < 9; ++i) txtLensParam[i] = vbTextSingle(values[i]);
  selectedLensType = selectComboItemByData(lensTypes, p.f, 0);
}

bool frmPresetNameEntryLogic::updateLensDataFromGUI() {
  // Judged before the test for a preset, so a quote is refused here even when there is nothing to
  // edit.
  if (txtName.find('"') != std::string::npos || txtDescription.find('"') != std::string::npos) {
    app().dialogs().messageBox("Cannot use the quote character in the name or description fields", vb::OKOnly,
                               "Error");
    return false;
  }
  if (!preset_) return true;
  // A preset is found by its name: an empty one (or one with a line break in
  // it) could not be added to the list, and the editor keeps what was typed.
  if (std::string refusal = requiredNameRefusal("Preset Name", txtName); !refusal.empty()) {
    app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return false;
  }
  if (txtName.find_first_of("\r\n") != std::string::npos) {
    app().dialogs().messageBox("Preset Name cannot hold a line break.", vb::Exclamation, "");
    return false;
  }
  try {
    // The preset changes only when every value is taken: a number the
    // project holds, the field of view one the stitcher draws the lens type
    // with, a multiplier the lens tab works with.
    if (selectedLensType < 0 || selectedLensType >= static_cast<int>(lensTypes.size()))
      throw VbError(vberr::InvalidPropertyValue);
    // The field of view is judged with the lens type selected now, not with the one the preset
    // still holds, since both are stored together.
    const int lensType = lensTypes[static_cast<std::size_t>(selectedLensType)].code;
    static const char* const kNames[9] = {"Distortion (a)",   "Distortion (b)",  "Distortion (c)",
                                          "Field Of View (v)", "Horiz. Shift (d)", "Vert. Shift (e)",
                                          "Horiz. Shear (g)", "Vert. Shear (t)",  "The focal length multiplier"};
    for (std::size_t i = 0; i < 9; ++i) {
      const std::string refusal = i == 3   ? lensFovRefusal(lensType, txtLensParam[i])
                                  : i == 8 ? multiplierRefusal(kNames[i], txtLensParam[i])
                                           : typedSingleRefusal(kNames[i], txtLensParam[i]);
      if (refusal.empty()) continue;
      app().dialogs().messageBox(refusal, vb::Exclamation, "");
      return false;
    }
    // All nine texts are converted into a local array first: if a conversion throws, the preset
    // has not been touched yet.
    float values[9] = {};
    for (std::size_t i = 0; i < 9; ++i) values[i] = mcSng(txtLensParam[i]);
    cLensData& p = *preset_;
    p.name = txtName;
    p.description = txtDescription;
    float* fields[9] = {&p.a, &p.b, &p.c, &p.v, &p.d, &p.e, &p.g, &p.t, &p.multiplier};
    for (std::size_t i = 0; i < 9; ++i) *fields[i] = values[i];
    p.f = static_cast<std::int16_t>(lensType);
    return true;
  } catch (const std::exception& ex) {
    // A lens type selection outside the list ends here as well, thrown before any field was
    // written.
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error parsing lens parameters: " + e.description(), vb::OKOnly,
                               std::to_string(e.number()));
    return false;
  }
}

frmPresetNameEntryLogic::Press frmPresetNameEntryLogic::press(int button) {
  Press result;
  // The tests run from left to right, so the boxes are taken only for an OK with a preset. Cancel,
  // or an editor without a preset, closes at once.
  if (!preset_ || button == 1 || updateLensDataFromGUI()) {
    result.close = true;
    result.tag = button == 1 ? "1" : "0";
  }
  // A refused OK leaves the owner's Tag alone, so that Escape afterwards
  // still means Cancel.
  return result;
}

// ---- frmImageSelect -------------------------------------------------------------------------------------------

frmImageSelectLogic::frmImageSelectLogic(const cPTObject& project) {
  int k = 0;
  for (const auto& image : project.colImageFiles) entries.push_back(std::to_string(++k) + ": " + image->name);
}

void frmImageSelectLogic::setLikelySelection(const std::string& destFilename) {
  try {
    cFileChecker files;
    // substr takes a shorter name whole, so "a.jpg" is compared with all its characters.
    // "IMG_0001_x.tif" and "IMG_0001.jpg" both give "IMG_0001"; upper and lower case count as
    // different.
    const std::string wanted = files.ShortName(destFilename).substr(0, 8);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The first ": " ends the number put in front by the constructor, so a later one inside the
      // path stays part of the name.
      const auto colon = entries[i].find(": ");
      const std::string name = colon == std::string::npos ? entries[i] : entries[i].substr(colon + 2);
      // The image itself is passed over, and the loop runs on after a match so that a later match
      // replaces an earlier one. Without a match selectedRow stays as it was.
      if (name != destFilename && files.ShortName(name).substr(0, 8) == wanted) selectedRow = static_cast<int>(i);
    }
  } catch (const std::exception& ex) {
    debugOutput("setLikelySelection error " + std::to_string(toVbError(ex).number()));
  }
}

// ---- frmStackLayers --------------------------------------------------------------------------------------------

frmStackLayersLogic::frmStackLayersLogic()
    : instruction(
          "Use this screen to assign a layer ID to one or more images.  An image must be assigned a stack ID before it "
          "can be assigned a layer ID.  Images that share the same layer ID can be blended together before stacking "
          "(\"layer blending\") if desired.  Within any single stack, no two images can have the same layer ID.  "
          "However, the same layer ID may be assigned to images in different stacks.") {
  // Goes through the setter so that the number and the text in the box start out the same.
  setLayerID(1);
}

void frmStackLayersLogic::setLayerID(int id) {
  if (id < 1 || id > 31999) return;
  layerID_ = id;
  txtLayerID = std::to_string(id);
}

bool frmStackLayersLogic::ok() {
  try {
    // Every refusal is said: a number beyond every range ("1e400") too.
    double value = 0;
    if (!typedNumber(txtLayerID, value)) {
      app().dialogs().messageBox("Layer ID must be numeric", vb::Information, "");
      return false;
    }
    // The range is judged on the double, which keeps the conversion to an integer below from
    // overflowing. "0.5" is refused here, while "2.5" passes and is refused as a fraction, since
    // its floor is 2.
    if (value < 1 || value > 31999) {
      app().dialogs().messageBox("Layer ID must be greater than 0 and less than 32000", vb::Information, "");
      return false;
    }
    // The dialog closes as it takes the number: a fraction it would round is
    // refused rather than taken as another number than the one shown.
    if (value != std::floor(value)) {
      app().dialogs().messageBox("Layer ID must be a whole number", vb::Information, "");
      return false;
    }
    layerID_ = static_cast<std::int32_t>(value);
    return true;
  } catch (const std::exception& ex) {
    debugOutput("frmStackLayers validate error " + std::to_string(toVbError(ex).number()));
    return false;
  }
}

}  // namespace corv::desk
