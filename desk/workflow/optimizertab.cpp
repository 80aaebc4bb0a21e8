/*
 * Carries out the clicks of a tab whose check lists steer the optimizer, working on two states:
 * the marks and selections, reached through IOptimizerLists, and the project's lens values, image
 * values and links. Check marks are written straight to the lists, while values and links go into
 * the project, and the returned TabRefresh tells the page which side to take over when it shows
 * the tab again. Menu actions gather the selected rows first, ask the user through a callback
 * passed in by the caller, and test the answer before they write. Per-image lists find their field
 * through one table of member pointers, so the same code serves yaw as well as lens shear. Rows
 * and images count from 1 throughout.
 */
#include "desk/workflow/optimizertab.h"

#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"
#include "desk/workflow/workflowcommon.h"

namespace corv::desk {

namespace {

// The value and link of a per-image list.
struct ImageParameter {
  // Shown to the user as the prompt's parameter name and used again in the text that refuses an
  // answer.
  const char* name;
  // Pointer to member: (*image).*(parameter->value) reaches the same field in whichever image a
  // row stands for.
  float cFileData::*value;
  // Holds the file name of the image this parameter is linked to; an empty string means it is not
  // linked.
  std::string cFileData::*link;
};

// Gives null for the lens, control-point and reference lists, which have no per-image value, and
// for unknown numbers; callers must test for it. The entries are static, so the pointer stays
// valid after the call.
const ImageParameter* imageParameterOf(int list) {
  static const ImageParameter yaw{"Yaw", &cFileData::yaw, &cFileData::link_yaw};
  static const ImageParameter pitch{"Pitch", &cFileData::pitch, &cFileData::link_pitch};
  static const ImageParameter roll{"Roll", &cFileData::roll, &cFileData::link_roll};
  static const ImageParameter a{"Distortion a", &cFileData::lens_a, &cFileData::link_a};
  static const ImageParameter b{"Distortion b", &cFileData::lens_b, &cFileData::link_b};
  static const ImageParameter c{"Distortion c", &cFileData::lens_c, &cFileData::link_c};
  static const ImageParameter fov{"Lens FOV", &cFileData::lens_FOV, &cFileData::link_v};
  static const ImageParameter d{"Horiz Shift d", &cFileData::lens_d, &cFileData::link_d};
  static const ImageParameter e{"Vert Shift e", &cFileData::lens_e, &cFileData::link_e};
  static const ImageParameter g{"Horiz Shear g", &cFileData::lens_g, &cFileData::link_g};
  static const ImageParameter t{"Vert Shear t", &cFileData::lens_t, &cFileData::link_t};
  switch (list) {
    case optlist::Yaw: return &yaw;
    case optlist::Pitch: return &pitch;
    case optlist::Roll: return &roll;
    case optlist::A: return &a;
    case optlist::B: return &b;
    case optlist::C: return &c;
    case optlist::FOV: return &fov;
    case optlist::D: return &d;
    case optlist::E: return &e;
    case optlist::G: return &g;
    case optlist::T: return &t;
    default: return nullptr;
  }
}

// The project's lens value that a row of the lens list stands for.
float* projectLensValue(cPTObject& project, const std::string& tag) {
  // Tags are compared exactly, so "FOV" is in capitals and the others are small letters. The
  // pointer leads into the project itself: writing through it changes the project at once.
  if (tag == "FOV") return &project.lens_FOV;
  if (tag == "a") return &project.lens_a;
  if (tag == "b") return &project.lens_b;
  if (tag == "c") return &project.lens_c;
  if (tag == "d") return &project.lens_d;
  if (tag == "e") return &project.lens_e;
  if (tag == "g") return &project.lens_g;
  if (tag == "t") return &project.lens_t;
  return nullptr;
}

// The selected rows in ascending order, so front() is the topmost one. Callers use that row as the
// default source of a link or as the lens row to change.
std::vector<int> selectedRows(IOptimizerLists& lists, int list) {
  std::vector<int> rows;
  const int count = lists.rowCount(list);
  for (int row = 1; row <= count; ++row)
    if (lists.isSelected(list, row)) rows.push_back(row);
  return rows;
}

// Marks set by code pass through here so that rows of the control-points list take yaw, pitch and
// roll along; calling setChecked directly would leave out that step.
void setCheckFollowing(IOptimizerLists& lists, int list, int row, bool checked, int controlPointSettingOption) {
  lists.setChecked(list, row, checked);
  if (list == optlist::UseControlPoints) useControlPointsChanged(lists, row, checked, controlPointSettingOption);
}

// With add, an entry of 5 on a current 10 gives 15; without it the result is 5 whatever the value
// was.
float newValue(const std::string& answer, bool add, float current) {
  const float entered = mcSng(answer);
  return add ? entered + current : entered;
}

// The message that refuses an answer for the values of some rows (a number
// the project cannot hold, alone or added to a value; a field of view the
// stitcher cannot draw the lens type with); empty when every row takes it.
std::string answerRefusal(const std::string& name, const std::string& answer, bool add,
                          const std::vector<float>& currents, bool fieldOfView, int lensType) {
  // The entry itself is tested first, because the loop below does no test when there are no
  // current values.
  if (std::string refusal = typedSingleRefusal(name, answer); !refusal.empty()) return refusal;
  for (const float current : currents) {
    // The sum is formed in double so that a result too big for a float is still a number that can
    // be tested: 3e38 added to 3e38 gives 6e38, beyond a float's limit of about 3.4e38.
    const double result = add ? static_cast<double>(mcSng(answer)) + current : mcSng(answer);
    const std::string text = vbText(result);
    const std::string refusal =
        fieldOfView ? lensFovRefusal(lensType, text) : typedSingleRefusal(name, text);
    if (!refusal.empty()) return refusal;
  }
  // An empty text is the sign of acceptance, so callers test for a refusal with !empty().
  return {};
}

}  // namespace

// ---- The lists in memory ------------------------------------------------------

int OptimizerListsModel::rowCount(int list) {
  // An unknown list counts as having no rows. The row checks of the other methods rely on this:
  // with a count of 0 no row passes, and the array is not indexed out of bounds.
  return list >= 0 && list < optlist::Count ? static_cast<int>(lists[list].size()) : 0;
}

bool OptimizerListsModel::isChecked(int list, int row) {
  // Rows start at 1 and the vector at 0, hence row - 1; a row outside the list reads as unchecked.
  return row >= 1 && row <= rowCount(list) && lists[list][static_cast<std::size_t>(row - 1)].checked;
}

void OptimizerListsModel::setChecked(int list, int row, bool checked) {
  if (row >= 1 && row <= rowCount(list)) lists[list][static_cast<std::size_t>(row - 1)].checked = checked;
}

bool OptimizerListsModel::isSelected(int list, int row) {
  return row >= 1 && row <= rowCount(list) && lists[list][static_cast<std::size_t>(row - 1)].selected;
}

void OptimizerListsModel::setSelected(int list, int row, bool selected) {
  if (row >= 1 && row <= rowCount(list)) lists[list][static_cast<std::size_t>(row - 1)].selected = selected;
}

std::string OptimizerListsModel::rowTag(int list, int row) {
  return row >= 1 && row <= rowCount(list) ? lists[list][static_cast<std::size_t>(row - 1)].tag : std::string();
}

// ---- Reference image and control points ------------------------------------------

int getSelectedReferenceImage(IOptimizerLists& lists) {
  const int count = lists.rowCount(optlist::Reference);
  for (int row = 1; row <= count; ++row)
    if (lists.isSelected(optlist::Reference, row)) return row;
  return -1;
}

void setReferenceImage(IOptimizerLists& lists, int referenceImage) {
  // Without this check a reference of 0 would match no row, so the loops would check every row and
  // leave no image fixed.
  if (referenceImage < 1 || referenceImage > lists.rowCount(optlist::Yaw)) return;
  for (int list : {optlist::Yaw, optlist::Pitch, optlist::Roll, optlist::D, optlist::E}) {
    const int count = lists.rowCount(list);
    // The reference image is the one left unchecked, which keeps it out of the parameters to
    // optimize: with three images and reference 2, rows 1 and 3 are checked and row 2 is cleared.
    for (int row = 1; row <= count; ++row) lists.setChecked(list, row, row != referenceImage);
  }
  const int count = lists.rowCount(optlist::Reference);
  // Writes each row, not just the new one, so that an earlier selection is cleared and a single
  // row stays selected.
  for (int row = 1; row <= count; ++row) lists.setSelected(optlist::Reference, row, row == referenceImage);
  lists.focusList(optlist::Reference);
}

void referenceListClicked(IOptimizerLists& lists, cPTObject& project) {
  const int selected = getSelectedReferenceImage(lists);
  // With nothing selected, both the marks and the project's reference image stay as they are.
  if (selected < 0) return;
  setReferenceImage(lists, selected);
  project.referenceImage = static_cast<std::int16_t>(selected);
}

void useControlPointsChanged(IOptimizerLists& lists, int row, bool checked, int controlPointSettingOption) {
  if (controlPointSettingOption != 1) return;
  for (int list : {optlist::Yaw, optlist::Pitch, optlist::Roll}) lists.setChecked(list, row, checked);
}

// ---- Buttons ---------------------------------------------------------------------

int listOfAllNoneButton(int button, bool& all) {
  // Odd buttons are "All" and even ones "None". This is set even when the function returns -1, so
  // it means something only together with a valid list.
  all = button % 2 == 1;
  // Each list has two neighbouring buttons, and integer division maps both to it: 5 and 6 give 1,
  // pitch. In the next range 17 gives 6 + 4 = 10, the d list. This depends on the consecutive
  // numbers in optlist.
  if (button >= 3 && button <= 8) return (button - 3) / 2;                // yaw, pitch, roll
  if (button >= 9 && button <= 24) return optlist::A + (button - 9) / 2;  // a, b, c, FOV, d, e, g, t
  if (button == 29 || button == 30) return optlist::UseControlPoints;
  return -1;
}

TabRefresh parameterUtilityClicked(int button, IOptimizerLists& lists, cPTObject& project,
                                   int controlPointSettingOption) {
  if ((button >= 0 && button <= 2) || (button >= 25 && button <= 28)) {
    // The button number itself is passed on as the code of what to equalize, so renumbering the
    // buttons would change what this call does.
    project.equalizeParams(static_cast<std::int16_t>(button));
  } else if (button >= 31 && button <= 33) {
    // Counted up before the comparison, so the first image is 1, as in referenceImage. If
    // referenceImage matches no position, no image is skipped and all are reset.
    std::int32_t position = 0;
    for (const auto& image : project.colImageFiles) {
      ++position;
      if (position == project.referenceImage) continue;
      if (button == 31) image->yaw = 0;
      else if (button == 32) image->pitch = 0;
      else image->roll = 0;
    }
  } else {
    bool all = false;
    const int list = listOfAllNoneButton(button, all);
    if (list < 0) return TabRefresh::None;
    const int count = lists.rowCount(list);
    for (int row = 1; row <= count; ++row) setCheckFollowing(lists, list, row, all, controlPointSettingOption);
  }
  return TabRefresh::AfterOptimizerTab;
}

// ---- Pop-up menu -------------------------------------------------------------------

bool checkMenuShowsModifyValues(int list) { return list != optlist::UseControlPoints; }
// These two lists have no entry in imageParameterOf, so linkParameters could do nothing for them.
bool checkMenuShowsLinkUnlink(int list) { return list != optlist::Lens && list != optlist::UseControlPoints; }

// The rows are collected before the first mark changes, so the marks set here cannot alter which
// rows are visited.
void checkSelectedRows(IOptimizerLists& lists, int list, bool checked, int controlPointSettingOption) {
  for (int row : selectedRows(lists, list)) setCheckFollowing(lists, list, row, checked, controlPointSettingOption);
}

TabRefresh modifyValues(IOptimizerLists& lists, int list, cPTObject& project, const ModifiedValuePrompt& prompt) {
  const std::vector<int> rows = selectedRows(lists, list);
  if (rows.empty()) return TabRefresh::None;
  debugOutput("First selected list item: " + std::to_string(rows.front()));
  bool add = false;
  // The lens list holds values of the whole project, so it is handled apart from the images, and
  // just the first selected row is changed even when several are selected.
  if (list == optlist::Lens) {
    const std::string tag = lists.rowTag(list, rows.front());
    float* value = projectLensValue(project, tag);
    if (!value) {
      app().dialogs().messageBox("Sorry, this parameter can't be changed on this screen", vb::OKOnly, "");
    } else {
      const std::string name = tag == "FOV" ? "Lens FOV" : tag;
      const std::string answer = prompt(add, vbTextSingle(*value), name);
      if (answer.empty()) return TabRefresh::AfterOptimizerTab;
      // Only the "FOV" row is tested against the lens type; the other rows need only fit the
      // number range.
      if (const std::string refusal = answerRefusal(name, answer, add, {*value}, tag == "FOV", project.LENS_TYPE);
          !refusal.empty()) {
        app().dialogs().messageBox(refusal + " Nothing was updated.", vb::Exclamation, "");
        return TabRefresh::None;
      }
      *value = newValue(answer, add, *value);
    }
    return TabRefresh::AfterOptimizerTab;
  }
  const ImageParameter* parameter = imageParameterOf(list);
  if (!parameter) return TabRefresh::None;
  // Several rows may hold different values, so the prompt shows "*" instead of a number; a single
  // row shows its own value.
  std::string current = "*";
  if (rows.size() == 1) {
    const auto image = project.fileDataForIndex(rows.front());
    if (image) current = vbTextSingle((*image).*(parameter->value));
  }
  const std::string answer = prompt(add, current, parameter->name);
  if (!answer.empty()) {
    // The values of all target images are gathered and tested before any is written. If adding 5
    // suits one row but not another, none changes, as the message promises.
    std::vector<float> currents;
    for (int row : rows)
      if (const auto image = project.fileDataForIndex(row)) currents.push_back((*image).*(parameter->value));
    if (const std::string refusal = answerRefusal(parameter->name, answer, add, currents,
                                                  parameter->value == &cFileData::lens_FOV, project.LENS_TYPE);
        !refusal.empty()) {
      app().dialogs().messageBox(refusal + " Nothing was updated.", vb::Exclamation, "");
      return TabRefresh::None;
    }
    // Each row adds to its own value: 10 and 20 with an added 5 become 15 and 25. Rows without an
    // image are passed over, as they were in the test above.
    for (int row : rows) {
      const auto image = project.fileDataForIndex(row);
      if (!image) continue;
      float& value = (*image).*(parameter->value);
      value = newValue(answer, add, value);
    }
  }
  return TabRefresh::AfterOptimizerTab;
}

TabRefresh linkParameters(IOptimizerLists& lists, int list, cPTObject& project, const LinkSourceChooser& choose) {
  const ImageParameter* parameter = imageParameterOf(list);
  if (!parameter) return TabRefresh::None;
  const std::vector<int> rows = selectedRows(lists, list);
  if (rows.empty()) return TabRefresh::None;
  int source = rows.front();
  // Declared outside the try block, like source, so that the error message can name them. It
  // counts from 0 within the selected rows and is not an image number.
  std::size_t counter = 0;
  try {
    source = choose(static_cast<int>(rows.size()), source);
    // A negative choice cancels before anything is changed; 0 goes on with an empty target, which
    // unlinks.
    if (source < 0) return TabRefresh::None;
    std::string target;
    if (source > 0) {
      const auto sourceImage = project.fileDataForIndex(source);
      if (!sourceImage) throw VbError(vberr::SubscriptOutOfRange);
      // An image that is itself linked for this parameter is refused as a source, so the link made
      // here does not point at an image that follows another.
      if (!((*sourceImage).*(parameter->link)).empty()) {
        const std::string k = std::to_string(source);
        app().dialogs().messageBox("Cannot link target image" + std::string(rows.size() > 1 ? "s" : "") +
                                       " to image " + k + " (" + sourceImage->name + "), because " + "image " + k +
                                       " is already linked to another image." + kCRLF + kCRLF + "Unlink image " + k +
                                       " first, and try again.",
                                   vb::Information, "");
        return TabRefresh::None;
      }
      target = sourceImage->name;
    }
    for (counter = 0; counter < rows.size(); ++counter) {
      const int row = rows[counter];
      // The source may be among the selected rows; it is skipped so that it is not linked to
      // itself. When unlinking, source is 0 and no row matches.
      if (row == source) continue;
      const auto image = project.fileDataForIndex(row);
      if (!image) throw VbError(vberr::SubscriptOutOfRange);
      std::string& link = (*image).*(parameter->link);
      // Unlinked, an image keeps the value it shared with its source.
      if (target.empty() && !link.empty()) {
        // Must run before the link is overwritten below, since the old file name is what finds the
        // former source. If no image has that name any more, the image's own value stays.
        const std::int16_t shared = project.indexForFilename(link, false);
        if (const auto source = shared > 0 ? project.fileDataForIndex(shared) : nullptr)
          (*image).*(parameter->value) = (*source).*(parameter->value);
      }
      // Linking sets the name alone and leaves the image's stored value as it was.
      link = target;
    }
  } catch (const std::exception& ex) {
    // Rows handled before the error keep their new links; nothing is rolled back.
    const VbError e = toVbError(ex);
    app().dialogs().messageBox("Error " + std::to_string(e.number()) + " linking/unlinking parameter choices: " +
                                   e.description() + kCRLF + kCRLF + "i=" + std::to_string(counter) +
                                   "index=" + std::to_string(source),
                               vb::OKOnly, "");
  }
  // Reached after an error too, since some links may have changed by then.
  return TabRefresh::FromProject;
}

TabRefresh checkMenuClicked(int entry, int list, IOptimizerLists& lists, cPTObject& project,
                            int controlPointSettingOption, const ModifiedValuePrompt& prompt,
                            const LinkSourceChooser& choose) {
  try {
    switch (entry) {
      case checkmenu::Check:
      case checkmenu::Uncheck:
        checkSelectedRows(lists, list, entry == checkmenu::Check, controlPointSettingOption);
        // The marks are already on the lists, so the tab need not be shown again.
        return TabRefresh::None;
      case checkmenu::ModifyValues:
        return modifyValues(lists, list, project, prompt);
      case checkmenu::LinkUnlink:
        return linkParameters(lists, list, project, choose);
      default:
        app().dialogs().messageBox("Unknown menu option!", vb::Exclamation, "");
        return TabRefresh::None;
    }
  } catch (const std::exception& ex) {
    // Errors that modifyValues lets through end here in the log; those raised while linking are
    // shown by linkParameters itself.
    const VbError e = toVbError(ex);
    debugOutput("mnuCheckUseControlPoint_Click error: " + e.description() + " : " + std::to_string(e.number()));
    return TabRefresh::None;
  }
}

}  // namespace corv::desk
