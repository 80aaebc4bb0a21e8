/*
 * Moves settings both ways between a cPTObject project and plain screen structs for the lens,
 * optimizer and create tabs. For the lens and create tabs, filling a screen also stores a snapshot
 * of it, and the matching take compares the returned texts with that snapshot so that only boxes
 * the user changed reach the project. Without a snapshot every box counts as changed, and the
 * snapshot moves forward only after a take in which nothing was refused or skipped. The combo
 * lists have to be filled before either of those tabs is. The optimizer tab keeps no snapshot: its
 * check states are written back row by row, found by file name, so its screen must come from the
 * same set of images.
 */
#include "desk/mainwindow/screensync.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "desk/mainwindow/lenstab.h"
#include "desk/project/cPTObject.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/lensoperations.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/vberror.h"

namespace corv::desk {

// Needs fovFocal and linkParams to be set already. Exactly one of box 0 (field of view) and box 11
// (focal length) is open, by fovFocal 0 or 1; box 12 is display only, because its text is derived
// from the others.
void deriveLensEnabledStates(LensScreen& s) {
  s.lensParamEnabled.fill(true);
  s.lensParamEnabled[0] = s.fovFocal == 0;
  s.lensParamEnabled[11] = s.fovFocal == 1;
  s.lensParamEnabled[12] = false;
  // Link box k enables the global box of its parameter (the FOV's, the frame).
  for (int k = 0; k < 7; ++k)
    s.lensParamEnabled[static_cast<std::size_t>(cLensTab::globalBoxForLinkCheck(k))] = s.linkParams[k];
  s.fovFrameEnabled = s.linkParams[7];
}

namespace {

std::string singleText(float value) { return vbTextSingle(value); }
std::string wholeText(long long value) { return std::to_string(value); }

// A whole-number box: error 13 when the text (spaces around it aside) is not a number.
std::int32_t wholeNumber(const std::string& text) {
  // Tested before converting so that a blank or half-numeric text ends as a type mismatch, which
  // takeStep turns into the message naming the screen.
  if (!isNumberText(text, " ")) throw VbError(vberr::TypeMismatch);
  return vbCLng(mCDbl(text));
}

// As wholeNumber, but for 16-bit fields: 40000 passes the number test and then does not fit, so
// takeStep reports it as too large and the field keeps its value.
std::int16_t wholeNumber16(const std::string& text) {
  if (!isNumberText(text, " ")) throw VbError(vberr::TypeMismatch);
  return vbCInt(mCDbl(text));
}

void reportUnderstand(const std::string& screen) {
  app().dialogs().messageBox(
      std::string(kProgramTitle) + " cannot understand what you've entered in one of the fields on the " + screen,
      vb::OKOnly, "Error");
}

// Runs one step of a take: a type mismatch or a number too large to hold
// shows the screen's message, every other error is logged; either way only
// this step is skipped. False when it was.
template <class F>
bool takeStep(const std::string& screen, F&& step) {
  // No exception derived from std::exception leaves here, so a caller can go on with its next step
  // after a failed one. Callers collect the result with "allTaken &= takeStep(...)", which still
  // runs the step when an earlier one has failed; "&&" would skip it.
  try {
    step();
    return true;
  } catch (const VbError& e) {
    if (e.number() == vberr::TypeMismatch) reportUnderstand(screen);
    else if (e.number() == vberr::Overflow)
      app().dialogs().messageBox("A number entered in one of the fields on the " + screen + " is too large for " +
                                     kProgramTitle + "; the field keeps its value.",
                                 vb::Exclamation, "Error " + std::to_string(vberr::Overflow));
    else debugOutput("Screen update error: " + e.description());
  } catch (const std::exception& e) {
    debugOutput(std::string("Screen update error: ") + e.what());
  }
  return false;
}

// A value refused before it is taken: the message, and false.
bool refuse(const std::string& refusal) {
  // The fixed false lets a caller show the message and mark its take as incomplete in one
  // statement.
  app().dialogs().messageBox(refusal, vb::Exclamation, "");
  return false;
}

}  // namespace

// ---- Combo boxes -----------------------------------------------------------------

std::string formatValueInParentheses(double value, int decimals) {
  // The leading blank lets the result be appended straight to a name: 12.34 with 1 decimal after
  // "Img1" gives "Img1 (12.3)". The value is rounded to at most 6 decimals before it is formatted.
  const int d = std::clamp(decimals, 0, 6);
  return " (" + formatFixed(vbRound(value, d), 0, decimals) + ")";
}

// updateGUIFromProject and updateCreateTabFromProject look the project's codes up in these lists,
// so this has to run before them.
void cScreenSync::populateGlobalComboBoxes() {
  combos_[combo::LensType] = lensTypeComboItems();
  combos_[combo::Projection] = projectionComboItems({});
  combos_[combo::OutputFormat] = outputFormatComboItems();
  combos_[combo::Interpolator] = interpolatorComboItems();
}

// Makes the next take of the lens and create tabs treat every box as changed. Needed when the
// snapshots no longer describe the project that will be written to, as a box equal to an old
// snapshot would otherwise be skipped.
void cScreenSync::forgetShownValues() {
  lensShown_ = false;
  createShown_ = false;
}

// ---- Tab 1 ---------------------------------------------------------------------

LensScreen cScreenSync::updateGUIFromProject(cPTObject& project) {
  // Builds the whole lens tab in a local struct and only at the end stores it as the snapshot that
  // updateProjectFromLensTab compares with. The project is read through a const reference, except
  // where a called function needs it writable.
  LensScreen s;
  const cPTObject& p = project;
  s.fovFocal = 0;
  s.lensParams[0] = singleText(p.lens_FOV);
  s.lensParams[6] = singleText(p.focal_length_multiplier);
  {
    // The focal-length boxes and the orientation label follow from the FOV.
    FocalLengthFields fields{s.lensParams[0], s.lensParams[6], s.lensParams[11], s.lensParams[12], s.orientation};
    // The 0 names the field of view as the box the others are worked out from;
    // updateProjectFromLensTab passes 11 to go the other way, from the focal length.
    syncFocalLengthAndFOV(fields, 0, project);
    s.lensParams[0] = fields.fov;
    s.lensParams[6] = fields.multiplier;
    s.lensParams[11] = fields.focalLength;
    s.lensParams[12] = fields.focal35;
    s.orientation = fields.orientation;
  }
  s.lensParams[1] = singleText(p.lens_a);
  s.lensParams[2] = singleText(p.lens_b);
  s.lensParams[3] = singleText(p.lens_c);
  s.lensParams[4] = singleText(p.lens_d);
  s.lensParams[5] = singleText(p.lens_e);
  s.lensParams[13] = singleText(p.lens_g);
  s.lensParams[14] = singleText(p.lens_t);
  // This order (a, b, c, d, e, g, t, FOV) is a contract: deriveLensEnabledStates and the links
  // table in updateProjectFromLensTab index by it. It differs from kLensLists, where FOV is
  // fourth.
  s.linkParams = {p.link_a, p.link_b, p.link_c, p.link_d, p.link_e, p.link_g, p.link_t, p.link_FOV};
  s.lensParams[7] = wholeText(p.lens_ignore_left);
  s.lensParams[8] = wholeText(p.lens_ignore_right);
  s.lensParams[9] = wholeText(p.lens_ignore_top);
  s.lensParams[10] = wholeText(p.lens_ignore_bottom);
  s.blend = p.color_correct_mode;
  s.colorConstant = p.color_correct_ref_image_select_mode;
  s.colorConstantImageNum = wholeText(p.color_correct_ref_image_num);
  s.morphToFit = p.morphToFit;
  s.lensType = comboCodeToShow(combos_[combo::LensType], p.LENS_TYPE, 0);
  s.projection = comboCodeToShow(combos_[combo::Projection], p.projection, 1);
  s.interpolator = comboCodeToShow(combos_[combo::Interpolator], p.interpolatorSetting, 0);
  s.showGetExif = false;
  // Image indexes start at 1, so an empty project must not ask for the first image. The button is
  // offered only when that image's focal length reads as a number above 0; a VbError while reading
  // it counts as having none.
  if (project.colImageFiles.count() > 0) {
    try {
      const std::string focal = project.fileDataForIndex(1)->getExifFocalLength();
      s.showGetExif = !focal.empty() && mcSng(focal) > 0;
    } catch (const VbError&) {
      s.showGetExif = false;
    }
  }
  const bool pt = usesPTStitcher();
  s.showMorphToFitFrame = pt;
  s.showColorCorrectionFrame = pt;
  deriveLensEnabledStates(s);
  // Stored last, so that the snapshot holds the derived texts and enabled states too. Anything set
  // on s after this point would look like a user's edit at the next take.
  shownLens_ = s;
  lensShown_ = true;
  return s;
}

// Works in two phases: it judges the changed lens and frame boxes and, if any is refused, returns
// false with the project untouched; then it takes them step by step. A step failing in the second
// phase also gives false, but the other steps stay taken and the old snapshot remains. On success
// kept, if given, receives the texts as the project now holds them, for the caller to show.
bool cScreenSync::updateProjectFromLensTab(const LensScreen& s, cPTObject& project, LensScreen* kept) {
  const LensScreen* shown = lensShown_ ? &shownLens_ : nullptr;
  // Compares texts, not numbers: a box shows a value in text form, and converting an untouched box
  // back could alter the stored value.
  auto changedBox = [&](int k) { return !shown || shown->lensParams[k] != s.lensParams[k]; };
  const std::string screen = "lens settings screen";
  bool lensChanged = false;
  bool allTaken = true;

  // Lens values and link flags. The field of view must be one the stitcher
  // draws the lens type with. Every box the tab is taken from is judged
  // before anything is taken: one refusal leaves the project as it was.
  struct Value {
    int box;
    float cPTObject::*field;
  };
  const Value values[] = {{0, &cPTObject::lens_FOV}, {6, &cPTObject::focal_length_multiplier},
                          {1, &cPTObject::lens_a},   {2, &cPTObject::lens_b},
                          {3, &cPTObject::lens_c},   {4, &cPTObject::lens_d},
                          {5, &cPTObject::lens_e},   {13, &cPTObject::lens_g},
                          {14, &cPTObject::lens_t}};
  // The type chosen on the tab is the one to judge by, since it is stored in this same take; -1
  // means the combo box has no choice, and the project's type stays.
  const int lensType = s.lensType != -1 ? s.lensType : project.LENS_TYPE;
  // With "Focal Length:" chosen the field of view is the one the focal length
  // and the multiplier typed give: the focal length is judged with them.
  std::string fov = s.lensParams[0];
  bool fovChanged = changedBox(0);
  std::vector<std::string> refusals;
  // A new multiplier alone also changes the field of view here, as the focal length typed stays
  // fixed. The derivation runs only when both texts are acceptable; a changed multiplier that is
  // not is reported by the loop over values below.
  if (s.fovFocal == 1 && (changedBox(11) || changedBox(6))) {
    if (std::string refusal = cLensTab::boxRefusal(11, s.lensParams[11], lensType); !refusal.empty()) {
      refusals.push_back(refusal);
    } else if (cLensTab::boxRefusal(6, s.lensParams[6], lensType).empty()) {
      FocalLengthFields derived{s.lensParams[0], s.lensParams[6], s.lensParams[11], s.lensParams[12], s.orientation};
      syncFocalLengthAndFOV(derived, 11, project);
      fov = derived.fov;
      // A focal length retyped in another form may give the same field of view, and then the lens
      // value is left alone. The tab's own field-of-view box is not compared, because it can still
      // show the text from before the derivation.
      fovChanged = !shown || fov != shown->lensParams[0];
      if (std::string refusal = lensFovRefusal(lensType, fov); !refusal.empty())
        refusals.push_back("A focal length of " + s.lensParams[11] + " mm gives a field of view of " + fov +
                           " degrees. " + refusal);
    }
  }
  // The text a value is taken from (the field of view as derived), none
  // when its box did not change.
  const auto changedText = [&](int box) -> const std::string* {
    if (box == 0) return fovChanged ? &fov : nullptr;
    return changedBox(box) ? &s.lensParams[box] : nullptr;
  };
  for (const Value& v : values)
    if (const std::string* text = changedText(v.box))
      if (std::string refusal = cLensTab::boxRefusal(v.box, *text, lensType); !refusal.empty())
        refusals.push_back(refusal);
  for (int k = 0; k < 4; ++k)
    if (changedBox(7 + k))
      if (std::string refusal = cLensTab::boxRefusal(7 + k, s.lensParams[7 + k], lensType); !refusal.empty())
        refusals.push_back(refusal);
  if (!refusals.empty()) {
    // The user sees one message per refused box, so several mistakes can be corrected in one go.
    for (const std::string& refusal : refusals) refuse(refusal);
    return false;
  }

  for (const Value& v : values) {
    const std::string* text = changedText(v.box);
    if (!text) continue;
    // lensChanged is set after the assignment, inside the step, so a text that fails to convert
    // does not by itself cause the images to be updated.
    allTaken &= takeStep(screen, [&] {
      project.*(v.field) = mcSng(*text);
      lensChanged = true;
    });
  }
  // Must keep the order of linkParams and of the arguments to propogateLensParamsToImages, since
  // the index k of take and links serves for all three.
  bool cPTObject::*const links[8] = {&cPTObject::link_a, &cPTObject::link_b, &cPTObject::link_c,
                                     &cPTObject::link_d, &cPTObject::link_e, &cPTObject::link_g,
                                     &cPTObject::link_t, &cPTObject::link_FOV};
  // A value the images shared until now stays theirs, each image's own to
  // edit from here on: the images take it as the link goes.
  bool take[8] = {};
  for (int k = 0; k < 8; ++k) {
    // Example: link_a is on, the user types a new a and clears the link in the same take. The flag
    // on the tab is false, but take[0] becomes true, so the images get the new value once and are
    // separate afterwards. A parameter unlinked before and after keeps take false, and the images'
    // own values survive.
    take[k] = s.linkParams[k];
    if (shown && shown->linkParams[k] == s.linkParams[k]) continue;
    // Reads the project's old flag, so it has to come before the next line overwrites it.
    if (project.*(links[k]) && !s.linkParams[k]) take[k] = true;
    project.*(links[k]) = s.linkParams[k];
    lensChanged = true;
  }
  // Comes after both loops because the images copy the project's values, which must be the new
  // ones by now. A change of a link alone is enough to get here.
  if (lensChanged)
    takeStep(screen, [&] {
      project.propogateLensParamsToImages(take[0], take[1], take[2], take[3], take[4], take[5], take[6], take[7]);
    });

  // Ignored frame.
  std::int32_t cPTObject::*const ignore[4] = {&cPTObject::lens_ignore_left, &cPTObject::lens_ignore_right,
                                              &cPTObject::lens_ignore_top, &cPTObject::lens_ignore_bottom};
  for (int k = 0; k < 4; ++k) {
    if (!changedBox(7 + k)) continue;
    allTaken &= takeStep(screen, [&] { project.*(ignore[k]) = wholeNumber(s.lensParams[7 + k]); });
  }

  // Morph-to-fit and colour correction: PTStitcher's options. With another
  // stitcher their frames are hidden: morph-to-fit is switched off, the colour
  // correction keeps its values.
  if (!usesPTStitcher()) project.morphToFit = 0;
  if (usesPTStitcher()) {
    // The four options form one step: if one of them throws, the ones after it are skipped as
    // well, and the take counts as incomplete.
    allTaken &= takeStep(screen, [&] {
      if (!shown || shown->morphToFit != s.morphToFit) project.morphToFit = s.morphToFit;
      if (!shown || shown->blend != s.blend) project.color_correct_mode = static_cast<std::int16_t>(s.blend);
      if (!shown || shown->colorConstant != s.colorConstant)
        project.color_correct_ref_image_select_mode = static_cast<std::int16_t>(s.colorConstant);
      if (!shown || shown->colorConstantImageNum != s.colorConstantImageNum)
        project.color_correct_ref_image_num = vbCInt(vbVal(s.colorConstantImageNum));
    });
    // Only a warning: the number stays as taken and the return value is not affected. With no
    // images there is no range to name, so nothing is shown.
    if (project.color_correct_ref_image_select_mode == 1 && project.color_correct_ref_image_num <= 0 &&
        project.colImageFiles.count() > 0)
      app().dialogs().messageBox("You have chosen to keep color constant in image #" +
                                     std::to_string(project.color_correct_ref_image_num) + ".\r\n" +
                                     "However, the current project contains images numbering 1 to " +
                                     std::to_string(project.colImageFiles.count()) + ".  Please enter " +
                                     "one of these values!",
                                 vb::OKOnly, "");
  }

  // Combo boxes: only a choice the user made.
  if (s.lensType != -1 && (!shown || shown->lensType != s.lensType))
    project.LENS_TYPE = static_cast<std::int16_t>(s.lensType);
  // As with the other combo boxes, -1 stands for no choice and never reaches the project, and a
  // choice equal to the snapshot is not written.
  if (s.projection != -1 && (!shown || shown->projection != s.projection)) project.projection = s.projection;
  if (s.interpolator != -1 && (!shown || shown->interpolator != s.interpolator))
    project.interpolatorSetting = static_cast<std::int16_t>(s.interpolator);

  // What was taken is what the tab shows now: a value typed back to what the
  // tab showed before is a change again.
  if (allTaken) {
    shownLens_ = s;
    // The frame boxes are written back from the numbers stored, so a text with spaces around it,
    // such as " 12 ", becomes "12" in the snapshot and in kept.
    for (int k = 0; k < 4; ++k) shownLens_.lensParams[static_cast<std::size_t>(7 + k)] = wholeText(project.*(ignore[k]));
    // In focal-length mode s still carries the earlier field-of-view text; the derived one is what
    // the project now holds, and the next take compares its own derivation with it.
    if (s.fovFocal == 1) shownLens_.lensParams[0] = fov;
    lensShown_ = true;
    if (kept) *kept = shownLens_;
  }
  return allTaken;
}

// ---- Tab 3 ---------------------------------------------------------------------

namespace {

// One row ties a lens parameter to its list, label and buttons on the optimizer tab and to its
// members in the image and the project. The loops below treat all eight parameters alike through
// these member pointers, so a wrong pointer in a row silently shows or stores another parameter.
struct LensList {
  const char* param;  // "a", ..., tag of list 3
  int list;           // per-image list
  int label;          // labelMisc index - 14
  int all, none, equalize;  // cmdParameterUtilities, -1 none
  // Used for the per-image lists only; the rows of list 3 choose their own 4 or 2 decimals.
  int decimals;
  float cFileData::*imageValue;
  std::string cFileData::*link;
  bool cFileData::*imageOptimize;
  bool cPTObject::*projectLink;
  bool cPTObject::*projectOptimize;
  float cPTObject::*projectValue;
};

// The order matters: kAllImagesOrder indexes into it, and populateOptimizerLists takes the first
// four rows (a, b, c, FOV) as those shown with 4 decimals in list 3.
const LensList kLensLists[8] = {
    {"a", 6, 0, 9, 10, -1, 4, &cFileData::lens_a, &cFileData::link_a, &cFileData::optimize_a, &cPTObject::link_a,
     &cPTObject::optimize_a, &cPTObject::lens_a},
    {"b", 7, 1, 11, 12, -1, 4, &cFileData::lens_b, &cFileData::link_b, &cFileData::optimize_b, &cPTObject::link_b,
     &cPTObject::optimize_b, &cPTObject::lens_b},
    {"c", 8, 2, 13, 14, -1, 4, &cFileData::lens_c, &cFileData::link_c, &cFileData::optimize_c, &cPTObject::link_c,
     &cPTObject::optimize_c, &cPTObject::lens_c},
    {"FOV", 9, 3, 15, 16, -1, 1, &cFileData::lens_FOV, &cFileData::link_v, &cFileData::optimize_FOV,
     &cPTObject::link_FOV, &cPTObject::optimize_FOV, &cPTObject::lens_FOV},
    {"d", 10, 4, 17, 18, 25, 1, &cFileData::lens_d, &cFileData::link_d, &cFileData::optimize_d, &cPTObject::link_d,
     &cPTObject::optimize_d, &cPTObject::lens_d},
    {"e", 11, 5, 19, 20, 26, 1, &cFileData::lens_e, &cFileData::link_e, &cFileData::optimize_e, &cPTObject::link_e,
     &cPTObject::optimize_e, &cPTObject::lens_e},
    {"g", 12, 6, 21, 22, 27, 1, &cFileData::lens_g, &cFileData::link_g, &cFileData::optimize_g, &cPTObject::link_g,
     &cPTObject::optimize_g, &cPTObject::lens_g},
    {"t", 13, 7, 23, 24, 28, 1, &cFileData::lens_t, &cFileData::link_t, &cFileData::optimize_t, &cPTObject::link_t,
     &cPTObject::optimize_t, &cPTObject::lens_t},
};

// List 3 shows FOV first, then a, b, c, d, e, g, t.
const int kAllImagesOrder[8] = {3, 0, 1, 2, 4, 5, 6, 7};

// A link is kept as the file name of another image and shown as its position: a link to the third
// image gives " [=3]". No link, or a name not found in the project, gives an empty text.
std::string linkSuffix(const cPTObject& project, const std::string& link) {
  if (link.empty()) return {};
  const int position = project.indexForFilename(link, false);
  if (position <= 0) return {};
  return " [=" + std::to_string(position) + "]";
}

// The pointer goes into the vector passed in and is valid only while that vector lives unchanged.
// With equal keys the first row wins; null means no such row.
const CheckRow* rowByKey(const std::vector<CheckRow>& rows, const std::string& key) {
  for (const auto& r : rows)
    if (r.key == key) return &r;
  return nullptr;
}

}  // namespace

// Goes by place, not by key. List 3 holds only linked parameters, so rows 0 and 2 are FOV and b
// when FOV, a and b are all linked. The size tests cover shorter lists, and the remaining rows
// keep their checks.
void cScreenSync::setDefaultOptimizerLensChecks(OptimizerScreen& s) {
  auto& list = s.lists[3];
  if (list.size() >= 1) list[0].checked = false;
  if (list.size() >= 3) list[2].checked = true;
}

// Fills lists 0 to 2 with yaw, pitch and roll, 3 with the parameters linked across images, 4 with
// the control point choice, 5 with the reference image, and 6 to 13 with the unlinked lens
// parameters. It can also write to the project: a reference image that is not valid is reset to
// -1.
OptimizerScreen cScreenSync::populateOptimizerLists(cPTObject& project) {
  OptimizerScreen s;
  s.configureOptimizerVisible = usesOwnOptimizer();
  s.listVisible.fill(true);
  s.utilityVisible.fill(true);
  // These buttons belong to yaw, pitch and roll and start hidden; the loop over nonZero shows them
  // again once some image has a value other than 0.
  for (int k : {0, 1, 2, 31, 32, 33}) s.utilityVisible[k] = false;

  bool allLinked = true;
  for (const LensList& l : kLensLists) {
    const bool linked = project.*(l.projectLink);
    allLinked = allLinked && linked;
    // A parameter is on view in one place only: in its per-image list when unlinked, or as a row
    // of list 3 when linked.
    s.listVisible[l.list] = !linked;
    s.lensLabelVisible[l.label] = !linked;
    s.utilityVisible[l.all] = !linked;
    s.utilityVisible[l.none] = !linked;
    if (l.equalize >= 0) s.utilityVisible[l.equalize] = !linked;
  }
  s.lensFrameVisible = !allLinked;

  // List 3: the linked parameters of all images.
  for (int order : kAllImagesOrder) {
    const LensList& l = kLensLists[order];
    if (!(project.*(l.projectLink))) continue;
    // order is the index in kLensLists, not the place in list 3. A linked a of 0.01234 shows as "a
    // (0.0123)", while d of 12.345 is cut to 2 decimals.
    const int d = (order <= 3) ? 4 : 2;
    CheckRow row;
    row.key = std::string("all_images_") + l.param;
    row.tag = l.param;
    row.text = std::string(l.param) + formatValueInParentheses(project.*(l.projectValue), d);
    row.checked = project.*(l.projectOptimize);
    s.lists[3].push_back(row);
  }

  // One row per image in the per-image lists.
  bool nonZero[3] = {false, false, false};
  const int n = static_cast<int>(project.colImageFiles.count());
  for (int i = 1; i <= n; ++i) {
    const auto fd = project.fileDataForIndex(i);
    const std::string img = "Img" + std::to_string(i);
    auto add = [&](int list, const std::string& text, bool checked) {
      CheckRow row;
      // The file name is the key by which updateOptimizerSettings finds the row again; the text
      // shown, "Img" and a number, is never read back.
      row.key = fd->name;
      row.text = text;
      row.checked = checked;
      s.lists[list].push_back(row);
    };
    add(0, img + formatValueInParentheses(fd->yaw, 1) + linkSuffix(project, fd->link_yaw), fd->optimizeYaw);
    add(1, img + formatValueInParentheses(fd->pitch, 1) + linkSuffix(project, fd->link_pitch), fd->optimizePitch);
    add(2, img + formatValueInParentheses(fd->roll, 1) + linkSuffix(project, fd->link_roll), fd->optimizeRoll);
    add(4, img, fd->useControlPoint);
    add(5, img, false);
    // Rows are added for linked parameters too, although their list is hidden, so that each
    // per-image list has one row per image in project order.
    for (const LensList& l : kLensLists)
      add(l.list, img + formatValueInParentheses((*fd).*(l.imageValue), l.decimals) +
                      linkSuffix(project, (*fd).*(l.link)),
          (*fd).*(l.imageOptimize));
    nonZero[0] = nonZero[0] || fd->yaw != 0;
    nonZero[1] = nonZero[1] || fd->pitch != 0;
    nonZero[2] = nonZero[2] || fd->roll != 0;
  }
  for (int k = 0; k < 3; ++k) {
    s.utilityVisible[k] = nonZero[k];
    s.utilityVisible[31 + k] = nonZero[k];
  }

  // Camera parameters button.
  s.cameraButtonVisible = usesOwnOptimizer();
  const bool optimized = project.optimizesCameraParams();
  const bool used = project.usesCameraParams();
  if (optimized && used) {
    s.cameraButtonColor = 0x80BB80;
    s.cameraButtonTip = "Click to configure camera parameters (Some are non-zero and configured to be optimized)";
  } else if (optimized) {
    s.cameraButtonColor = 0xFF8080;
    s.cameraButtonTip =
        "Click to configure camera parameters (All are currently zero, but some are configured to be optimized)";
  } else if (used) {
    s.cameraButtonColor = 0x8080FF;
    s.cameraButtonTip =
        "Click to configure camera parameters (Some are non-zero, but none are configured to be optimized)";
  } else {
    s.cameraButtonColor = -1;
    s.cameraButtonTip = "Click to configure camera parameters";
  }

  // Reference image.
  if (project.isReferenceImageValid()) {
    // referenceImage counts from 1 and the rows from 0: image 1 selects row 0.
    const auto index = static_cast<std::size_t>(project.referenceImage - 1);
    if (index < s.lists[5].size()) s.lists[5][index].selected = true;
    s.focusReferenceList = true;
  } else {
    project.referenceImage = -1;
  }
  return s;
}

// Writes every check state back without comparing. The number of images comes from list 0, and a
// mismatch with the project or a missing row throws a VbError, leaving the images before it
// already updated.
void cScreenSync::updateOptimizerSettings(const OptimizerScreen& s, cPTObject& project) {
  const auto& list0 = s.lists[0];
  for (std::size_t k = 1; k <= list0.size(); ++k) {
    const auto fd = project.fileDataForIndex(static_cast<std::int32_t>(k));
    if (!fd) throw VbError(vberr::SubscriptOutOfRange);
    debugOutput("updateOptimizerSettings: Updating " + fd->name);
    auto state = [&](int list) {
      const CheckRow* row = rowByKey(s.lists[list], fd->name);
      if (!row) throw VbError(vberr::InvalidCall);
      return row->checked;
    };
    fd->optimizeYaw = state(0);
    fd->optimizePitch = state(1);
    fd->optimizeRoll = state(2);
    fd->useControlPoint = state(4);
    // For a linked parameter the per-image list is hidden, so the image's own flag is left as it
    // is; the shared flag is taken from list 3 at the end.
    for (const LensList& l : kLensLists)
      if (!(project.*(l.projectLink))) (*fd).*(l.imageOptimize) = state(l.list);
  }
  project.referenceImage = -1;
  // Reset to -1 first, so no selection means no reference image. If several rows are selected, the
  // last one counts.
  for (std::size_t i = 0; i < s.lists[5].size(); ++i)
    if (s.lists[5][i].selected) project.referenceImage = static_cast<std::int16_t>(i + 1);
  try {
    for (const LensList& l : kLensLists) {
      if (!(project.*(l.projectLink))) continue;
      // Looks up the key that populateOptimizerLists gave the row; a parameter without a row keeps
      // its flag.
      if (const CheckRow* row = rowByKey(s.lists[3], std::string("all_images_") + l.param))
        project.*(l.projectOptimize) = row->checked;
    }
  } catch (...) {
  }
}

// ---- Tab 4 ---------------------------------------------------------------------

CreateScreen cScreenSync::updateCreateTabFromProject(cPTObject& project) {
  CreateScreen s;
  // Every setting other than 1 means the external viewer, and only then are the preview size
  // controls shown.
  const bool external = settings().useInternalPreviewViewer != 1;
  s.previewSizeVisible = external;
  if (external) {
    s.previewButtonTip =
        "Create a preview panorama (JPG format), displayed in an external preview viewer application.  "
        "(Keyboard shortcut: p)";
    s.previewFrameCaption = "Create Preview (Small) Panorama";
  } else {
    s.previewButtonTip =
        "Create and fine-tune a preview panorama before creating full size version. Shift-click to launch "
        "preview with current FOV/size choices. (Keyboard shortcut: p)";
    s.previewFrameCaption = "Edit/Adjust Preview (Small) Panorama";
  }
  s.fov = singleText(project.full_FOV);
  s.feather = wholeText(project.full_feather_Width);
  s.sizes = {wholeText(project.preview_width), wholeText(project.preview_height), wholeText(project.full_width),
             wholeText(project.full_height)};
  // Blended TIFF is a choice in the list but is driven by runBlenderOnOutput in the project, so
  // the flag takes precedence over the stored format code.
  s.outputFormat =
      comboCodeToShow(combos_[combo::OutputFormat], project.runBlenderOnOutput ? kOutputBlendedTiff : project.output_file_format, 1);
  s.featherVisible = usesPTStitcher();
  shownCreate_ = s;
  createShown_ = true;
  return s;
}

// Unlike the lens tab, each box is judged and taken on its own: a refused width does not hold back
// a good height. The result is false if any box was refused or failed, and the snapshot then stays
// as it was, so the refused box is judged again next time.
bool cScreenSync::updateProjectFromGUI(const CreateScreen& s, cPTObject& project) {
  const CreateScreen* shown = createShown_ ? &shownCreate_ : nullptr;
  const std::string screen = "create screen";
  bool allTaken = true;
  // The field of view must be one the stitcher draws the panorama's
  // projection with, every size a whole number of pixels above 0.
  if (!shown || shown->fov != s.fov) {
    // Judged by the projection stored in the project, which updateProjectFromLensTab sets, so a
    // new projection has to be taken from the lens tab before this runs.
    if (const std::string refusal = panoramaFovRefusal(project.projection, s.fov); !refusal.empty())
      allTaken = refuse(refusal);
    else allTaken &= takeStep(screen, [&] { project.full_FOV = mcSng(s.fov); });
  }
  if (!shown || shown->feather != s.feather)
    allTaken &= takeStep(screen, [&] { project.full_feather_Width = wholeNumber16(s.feather); });
  std::int32_t cPTObject::*const sizes[4] = {&cPTObject::preview_width, &cPTObject::preview_height,
                                             &cPTObject::full_width, &cPTObject::full_height};
  const char* const sizeNames[4] = {"The preview's width", "The preview's height", "The panorama's width",
                                    "The panorama's height"};
  for (int k = 0; k < 4; ++k) {
    if (shown && shown->sizes[k] == s.sizes[k]) continue;
    std::int32_t kept = 0;
    // The check also delivers the converted number in kept, which is stored only when there is no
    // refusal; 0 is refused, as the lowest size is 1.
    if (const std::string refusal = wholeNumberRefusal(sizeNames[k], s.sizes[k], 1, kNoWholeLimit, &kept);
        !refusal.empty())
      allTaken = refuse(refusal);
    else project.*(sizes[k]) = kept;
  }
  // Format code and blender flag are set together, so that choosing another format also switches
  // the blender off. The next fill of the tab relies on the flag.
  if (s.outputFormat != -1 && (!shown || shown->outputFormat != s.outputFormat)) {
    project.output_file_format = static_cast<std::int16_t>(s.outputFormat);
    project.runBlenderOnOutput = s.outputFormat == kOutputBlendedTiff;
  }
  // What was taken is what the tab shows now.
  if (allTaken) {
    shownCreate_ = s;
    createShown_ = true;
  }
  return allTaken;
}

}  // namespace corv::desk
