/*
 * Turns what the user does on the lens tab into changes of the open project. A typed text first
 * passes boxRefusal, which picks the rule for its box. For the three linked boxes (field of view,
 * multiplier, focal length) the other values are then derived from it. Leaving a box may end in a
 * message and the old texts, while a key release puts old values back silently. The combo box
 * handlers write to the project at once, and presets are opened only after the tab's values have
 * been stored there.
 */
#include "desk/mainwindow/lenstab.h"

#include <limits>

#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
// Throws ObjectNotSet when no project is open, so the handlers can use the result without a null
// check.
cPTObject& project() {
  if (!app().project) throw VbError(vberr::ObjectNotSet);
  return *app().project;
}
}  // namespace

int cLensTab::calculateFromExif(FocalLengthFields& fields) { return applyEXIFFocalLength(fields, true, project()); }

void cLensTab::lensPresetButton(int index) {
  switch (index) {
    case 0: showLensPresets(false); break;
    case 1: showLensPresets(true); break;
    case 2:
      project().resetLensParameters();
      host_.showActiveTab(-1, false);
      break;
    default: break;
  }
}

void cLensTab::showLensPresets(bool addNew) {
  // Must come before the dialog opens: a preset added from there is made of the project's values,
  // so numbers still only in the boxes would be missed.
  host_.updateProjectFromLensTab();
  dialogs_.showLensPresets(addNew);
}

int cLensTab::globalBoxForLinkCheck(int checkBox) {
  // Indexed by check box, and the box numbers are not continuous: check box 4 (e) gives box 5, but
  // check box 5 (g) gives box 13, because box 6 is the multiplier and 7 to 10 are the ignored
  // frame.
  static const int boxes[7] = {1, 2, 3, 4, 5, 13, 14};
  return (checkBox >= 0 && checkBox < 7) ? boxes[checkBox] : -1;
}

std::string cLensTab::boxRefusal(int box, const std::string& text, int lensType) {
  static const char* const kIgnored[4] = {"Ignore Pixels Left", "Ignore Pixels Right", "Ignore Pixels Top",
                                          "Ignore Pixels Bottom"};
  switch (box) {
    case 0: return lensFovRefusal(lensType, text);
    case 6: return multiplierRefusal("The focal length multiplier", text);
    case 7:
    case 8:
    case 9:
    case 10: return wholeFieldRefusal(kIgnored[box - 7], text, 0, std::numeric_limits<std::int32_t>::max());
    case 11: return focalLengthRefusal(text);
    case 1: return typedSingleRefusal("a", text);
    case 2: return typedSingleRefusal("b", text);
    case 3: return typedSingleRefusal("c", text);
    case 4: return typedSingleRefusal("d", text);
    case 5: return typedSingleRefusal("e", text);
    case 13: return typedSingleRefusal("g", text);
    case 14: return typedSingleRefusal("t", text);
    default: return {};
  }
}

bool cLensTab::focalBoxLostFocus(FocalLengthFields& fields, int box, bool edited, const FocalLengthFields& entered) {
  if (!edited || (box != 0 && box != 6 && box != 11)) return true;
  const int lensType = project().LENS_TYPE;
  const std::string& typed = box == 0 ? fields.fov : box == 6 ? fields.multiplier : fields.focalLength;
  std::string refusal = boxRefusal(box, typed, lensType);
  if (refusal.empty()) {
    // A focal length (or multiplier) is judged by the field of view it gives.
    FocalLengthFields derived = fields;
    // Works on a copy, so a value that turns out to be unusable leaves the caller's fields
    // untouched until the result has been judged. Box 0 was already judged as a field of view by
    // boxRefusal, so only boxes 6 and 11 need the second check.
    syncFocalLengthAndFOV(derived, box, project());
    if (box != 0) refusal = lensFovRefusal(lensType, derived.fov);
    if (refusal.empty()) {
      fields = derived;
      return true;
    }
    // Only the focal length gets this lead-in, since the user typed millimetres and the refusal
    // speaks of degrees.
    if (box == 11)
      refusal = "A focal length of " + typed + " mm gives a field of view of " + derived.fov + " degrees. " + refusal;
  }
  app().dialogs().messageBox(refusal, vb::Exclamation, "");
  fields = entered;
  return false;
}

bool cLensTab::lensBoxLostFocus(int box, bool edited, std::string& text, const std::string& before) {
  if (!edited) return true;
  const std::string refusal = boxRefusal(box, text, project().LENS_TYPE);
  if (refusal.empty()) {
    // The box shows the number as the project will hold it ("+5" as 5, a
    // count of pixels as the whole number it is rounded to).
    text = box >= 7 && box <= 10 ? std::to_string(vbCLng(mCDbl(text))) : vbTextSingle(mcSng(text));
    return true;
  }
  app().dialogs().messageBox(refusal, vb::Exclamation, "");
  text = before;
  return false;
}

LiveConversion cLensTab::focalBoxKeyReleased(FocalLengthFields& fields, int box, int selectedLensType,
                                             const FocalLengthFields& entered) {
  if (box != 0 && box != 6 && box != 11) return LiveConversion::Nothing;
  std::string& typed = box == 0 ? fields.fov : box == 6 ? fields.multiplier : fields.focalLength;
  // Kept aside because both branches below may overwrite the box being typed in: the conversion
  // works on all fields and the refusal copies `entered` over them. Putting it back at the end
  // leaves the user's text as it was.
  const std::string asTyped = typed;
  LiveConversion result = LiveConversion::Wait;
  // A negative selectedLensType means no choice in the combo box, and the project's own lens type
  // is used for the check.
  if (boxRefusal(box, asTyped, selectedLensType >= 0 ? selectedLensType : project().LENS_TYPE).empty())
    result = liveConversion(fields, box, selectedLensType, project());
  else fields = entered;
  typed = asTyped;
  return result;
}

void cLensTab::lensTypeChanged(std::optional<int> code) {
  if (code) project().LENS_TYPE = static_cast<std::int16_t>(*code);
}

std::int32_t cLensTab::configureButtonColor(std::int32_t projection) {
  return isConfigurableProjection(projection) ? kConfigurableProjectionColor : kButtonFaceColor;
}

// With no entry chosen the project keeps its projection, and the colour returned is the one for
// that projection.
std::int32_t cLensTab::projectionChanged(std::optional<int> code) {
  if (code) project().projection = *code;
  return configureButtonColor(project().projection);
}

void cLensTab::outputFormatChanged(std::optional<int> code) {
  // No chosen entry is treated as format code 0, so the blender setting is rewritten in that case
  // too.
  const bool blend = isBlendedOutputFormat(code.value_or(0));
  project().runBlenderOnOutput = blend;
  debugOutput(std::string("Run Blender: ") + (blend ? "True" : "False"));
}

}  // namespace corv::desk
