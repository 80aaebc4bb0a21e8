/*
 * Works out what five small dialogs show and what their buttons do, with public fields standing in
 * for the widgets. The dialogs with check rows are filled from the project first. Bulk commands
 * then change only the check marks, and for the image selection nothing reaches the project until
 * the marks are written back. The script and angle dialogs test the typed texts before they use
 * them, and a false result tells the form to stay open. A project is passed into the calls that
 * need one and is not kept between them.
 */
#include "desk/cpeditor/cpdialogs.h"

#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

// ---- frmSelectBoxes ----------------------------------------------------------------------

void frmSelectBoxesLogic::populate(const cPTObject& project) {
  rows.clear();
  cFileChecker files;
  // Counts empty entries as well, so the number shown is the entry's 1-based place in the
  // collection: with an empty second entry the captions read Image 1 and Image 3.
  std::size_t n = 0;
  for (const auto& image : project.colImageFiles) {
    ++n;
    if (!image) continue;
    DialogCheckRow row;
    row.key = image->name;
    row.text = "Image " + std::to_string(n) + " (Y=" + formatFixed(image->yaw, 1, 1) +
               ", P=" + formatFixed(image->pitch, 1, 1) + "): " + files.ShortName(image->name);
    row.checked = image->useWhenStitching;
    rows.push_back(std::move(row));
  }
}

void frmSelectBoxesLogic::all() {
  for (DialogCheckRow& r : rows) r.checked = true;
}

void frmSelectBoxesLogic::none() {
  for (DialogCheckRow& r : rows) r.checked = false;
}

void frmSelectBoxesLogic::invert() {
  for (DialogCheckRow& r : rows) r.checked = !r.checked;
}

void frmSelectBoxesLogic::quadrant(const cPTObject& project, int which, bool withFieldOfView) {
  for (DialogCheckRow& row : rows) {
    const auto* found = project.colImageFiles.find(row.key);
    if (!found || !*found) continue;
    const cFileData& image = **found;
    // With both half angles left at 0 the tests below look at the image's centre alone.
    double c = 0, b = 0;
    if (withFieldOfView) {
      const double f = project.link_FOV ? project.lens_FOV : image.lens_FOV;
      c = f / 2;
      // The vertical half angle follows from the horizontal one by the picture's proportions. A
      // lens angle of 60 on a 3000 by 2000 image gives c = 30 and b = 20, so an image at yaw 20
      // reaches back to -10 and counts as left. A width of 0 would divide by zero, hence the 0.
      b = image.width != 0 ? c * image.height / image.width : 0;
    }
    bool match = false;
    switch (which) {
      case 0: match = image.yaw - c <= 0; break;
      case 1: match = image.pitch + b >= 0; break;
      case 2: match = image.yaw + c >= 0; break;
      case 3: match = image.pitch - b <= 0; break;
      default: break;
    }
    // Reverses the mark instead of setting it, so a second press of the same button undoes the
    // first. An image at yaw 0 belongs to both left and right, and pressing both leaves it as it
    // was.
    if (match) row.checked = !row.checked;
  }
}

void frmSelectBoxesLogic::updateProjectFromSettings(cPTObject& project) const {
  try {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The project numbers its images from 1 while rows start at 0.
      const auto image = project.fileDataForIndex(static_cast<std::int32_t>(i + 1));
      if (image) image->useWhenStitching = rows[i].checked;
    }
  } catch (const std::exception& ex) {
    // An error ends the loop and is only logged; the rows handled before it have already reached
    // their images.
    const VbError e = toVbError(ex);
    debugOutput("updateProjectFromSettings error " + std::to_string(e.number()) + ": " + e.description());
  }
}

// ---- frmControlPointSettings ----------------------------------------------------------------

void frmControlPointSettingsLogic::updateGUI() {
  // A value outside 0 and 1, such as the mixed 100, becomes -1 and so selects no button.
  optOptimize = optimizeIndex >= 0 && optimizeIndex < 2 ? optimizeIndex : -1;
  optMorph = morphIndex >= 0 && morphIndex < 2 ? morphIndex : -1;
}

void frmControlPointSettingsLogic::updateFromGUI() {
  // With no button chosen the index keeps its value, so a mixed 100 survives OK untouched and is
  // not turned into a yes or a no.
  if (optOptimize >= 0) optimizeIndex = static_cast<std::int16_t>(optOptimize);
  if (optMorph >= 0) morphIndex = static_cast<std::int16_t>(optMorph);
}

// ---- frmInterpolateParams ------------------------------------------------------------------------

void frmInterpolateParamsLogic::fillImageRows(cPTObject& project, const std::vector<int>& selectedRows) {
  rows.clear();
  cFileChecker files;
  for (int row : selectedRows) {
    const auto image = project.fileDataForIndex(row);
    if (!image) continue;
    DialogCheckRow r;
    // key2Idx later cuts the first five characters off this key to get the row number back, so the
    // prefix must keep that length.
    r.key = "index" + std::to_string(row);
    r.text = std::to_string(row) + ". " + files.ShortName(image->name) + " (" +
             std::to_string(project.getControlPointCount(row, 0)) + " control points)";
    rows.push_back(std::move(r));
  }
}

void frmInterpolateParamsLogic::setImageCheckboxes(cPTObject& project) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The first and last rows stay unchecked because they supply the end values: of five rows the
    // middle three are checked, of two rows none. The other methods check the images without
    // control points, and in method 2 this is just the starting state the user may change.
    if (method == 0) rows[i].checked = i != 0 && i + 1 != rows.size();
    else rows[i].checked = !project.hasControlPoints(key2Idx(rows[i].key), 0);
  }
}

void frmInterpolateParamsLogic::methodClicked(cPTObject& project, int index) {
  // An unknown index leaves both the method and the check marks as they are.
  if (index < 0 || index > 2) return;
  method = index;
  setImageCheckboxes(project);
}

bool frmInterpolateParamsLogic::validateSelection() const {
  // Methods 0 and 1 set the marks themselves, so only the user's own choice in method 2 has to be
  // tested.
  if (method != 2) return true;
  int unchecked = 0;
  for (const DialogCheckRow& r : rows) unchecked += r.checked ? 0 : 1;
  if (unchecked >= 2) return true;
  guardedMsgBox(kTooFewUnchecked, vb::Information, kProgramTitle);
  return false;
}

int frmInterpolateParamsLogic::key2Idx(const std::string& key) {
  // "index12" gives 12; a key of five characters or fewer has no number part and gives 0.
  return key.size() > 5 ? static_cast<int>(vbVal(key.substr(5))) : 0;
}

// ---- frmQRVinterpolateOptions ---------------------------------------------------------------------

void frmQRVinterpolateOptionsLogic::populateGUI(cPTObject& project) {
  txtOutputName = m_outputPrefix;
  // Fills the script text that the advanced form edits and runs. The simple form ignores it and
  // has scriptToRun build another from its three boxes.
  script = project.getQRVInterpolateScript(m_leftImageIndex, m_rightImageIndex, 0, 1, 0.25f);
}

std::string frmQRVinterpolateOptionsLogic::scriptToRun(cPTObject& project) const {
  if (complexity == 1) return script;
  return project.getQRVInterpolateScript(m_leftImageIndex, m_rightImageIndex, mcSng(txtA), mcSng(txtB), mcSng(txtC));
}

bool frmQRVinterpolateOptionsLogic::ok(cPTObject& project) {
  if (complexity == 0) {
    // The boxes are tested in order and the first refusal found is the one shown. The advanced
    // form skips this, since its script does not read these boxes.
    std::string refusal = typedSingleRefusal("Start (0=left)", txtA);
    if (refusal.empty()) refusal = typedSingleRefusal("End (1=Right)", txtB);
    if (refusal.empty()) refusal = positiveNumberRefusal("Increment", "", txtC);
    if (!refusal.empty()) {
      app().dialogs().messageBox(refusal, vb::Exclamation, kProgramTitle);
      return false;
    }
  }
  // QRVInterpolate runs in corvdesk's private temporary folder: a name
  // without its folder would be joined to that one (and "../" lead out of it).
  if (!txtOutputName.empty() && txtOutputName.front() != '/') {
    app().dialogs().messageBox("The Output Name \"" + txtOutputName +
                                   "\" must be a full path, the folder and the start of the names of the pictures "
                                   "QRVInterpolate writes (Browse... chooses one): a name without its folder would "
                                   "be joined to " + kProgramTitle + "'s own temporary folder, which goes when " +
                                   kProgramTitle + " ends.",
                               vb::Exclamation, kProgramTitle);
    return false;
  }
  const std::string text = scriptToRun(project);
  // An empty script still counts as accepted, so the dialog may close although nothing runs.
  if (text.empty()) return true;
  debugOutput("QRVInterpolate Script: \n" + text);
  // Calling an empty std::function would throw, so without a starter the script is just logged.
  if (startQRVInterpolate) startQRVInterpolate(text, txtOutputName);
  return true;
}

// ---- frmNumericalTransform ----------------------------------------------------------------------------

bool frmNumericalTransformLogic::press(int button) {
  if (button == 0) {
    // Each angle a number written whole: "3abc" turns nothing by 3.
    static const char* const names[3] = {"Yaw", "Pitch", "Roll"};
    // All three boxes are tested before one is stored, so a refusal leaves yaw, pitch, roll and
    // the exit code as they were.
    for (std::size_t i = 0; i < 3; ++i)
      if (const std::string refusal = typedSingleRefusal(names[i], txtNumericalTransform[i]); !refusal.empty()) {
        app().dialogs().messageBox(refusal, vb::Exclamation, kProgramTitle);
        return false;
      }
    yaw = mCDbl(txtNumericalTransform[0]);
    pitch = mCDbl(txtNumericalTransform[1]);
    roll = mCDbl(txtNumericalTransform[2]);
  }
  // Reached by a button other than 0 without reading the boxes, so the angles keep their former
  // values.
  exitCode = button;
  return true;
}

}  // namespace corv::desk
