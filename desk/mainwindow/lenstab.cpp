#include "desk/mainwindow/lenstab.h"

#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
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
  host_.updateProjectFromLensTab();
  dialogs_.showLensPresets(addNew);
}

int cLensTab::globalBoxForLinkCheck(int checkBox) {
  static const int boxes[7] = {1, 2, 3, 4, 5, 13, 14};
  return (checkBox >= 0 && checkBox < 7) ? boxes[checkBox] : -1;
}

bool cLensTab::focalBoxLostFocus(FocalLengthFields& fields, int box, bool edited, const std::string& before) {
  if (!edited || (box != 0 && box != 6 && box != 11)) return true;
  const int lensType = project().LENS_TYPE;
  std::string& typed = box == 0 ? fields.fov : box == 6 ? fields.multiplier : fields.focalLength;
  std::string refusal = box == 0   ? lensFovRefusal(lensType, typed)
                        : box == 6 ? singleFieldRefusal("The focal length multiplier", typed)
                                   : focalLengthRefusal(typed);
  if (refusal.empty()) {
    // A focal length (or multiplier) is judged by the field of view it gives.
    FocalLengthFields derived = fields;
    syncFocalLengthAndFOV(derived, box, project());
    if (box != 0) refusal = lensFovRefusal(lensType, derived.fov);
    if (refusal.empty()) {
      fields = derived;
      return true;
    }
    if (box == 11)
      refusal = "A focal length of " + typed + " mm gives a field of view of " + derived.fov + " degrees. " + refusal;
  }
  app().dialogs().messageBox(refusal, vb::Exclamation, "");
  typed = before;
  syncFocalLengthAndFOV(fields, box, project());
  return false;
}

LiveConversion cLensTab::focalBoxKeyReleased(FocalLengthFields& fields, int box, int selectedLensType) {
  if (box != 0 && box != 6 && box != 11) return LiveConversion::Nothing;
  std::string& typed = box == 0 ? fields.fov : box == 6 ? fields.multiplier : fields.focalLength;
  const std::string asTyped = typed;
  const LiveConversion result = liveConversion(fields, box, selectedLensType, project());
  typed = asTyped;
  return result;
}

void cLensTab::lensTypeChanged(std::optional<int> code) {
  if (code) project().LENS_TYPE = static_cast<std::int16_t>(*code);
}

std::int32_t cLensTab::configureButtonColor(std::int32_t projection) {
  return isConfigurableProjection(projection) ? kConfigurableProjectionColor : kButtonFaceColor;
}

std::int32_t cLensTab::projectionChanged(std::optional<int> code) {
  if (code) project().projection = *code;
  return configureButtonColor(project().projection);
}

void cLensTab::outputFormatChanged(std::optional<int> code) {
  const bool blend = isBlendedOutputFormat(code.value_or(0));
  project().runBlenderOnOutput = blend;
  debugOutput(std::string("Run Blender: ") + (blend ? "True" : "False"));
}

}  // namespace corv::desk
