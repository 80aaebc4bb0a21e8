/*
 * Edits the camera values and optimize flags of clones of the project's images, so nothing reaches
 * the project until updateModelFromLocalModel writes them back by name. After load, localImages
 * and rows run in parallel, and the loops pair them by index. Checks and flags are kept in step in
 * both directions: updateScreenFromLocalModel reads the flags into the rows,
 * updateLocalModelFromScreen writes them back. The numbers take another path, from the value boxes
 * into the selected images. Two free functions at the end turn the stored window size and place
 * into an opening placement and back.
 */
#include "desk/cpeditor/cameraparams.h"

#include <algorithm>

#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

namespace {

// Value and flag of parameter letter A (0) to F (5).
double& value(cFileData& image, int letter) {
  // Letters run one behind the lists: list 1 is letter 0, list 6 is letter 5. A letter outside 0
  // to 4 ends at f without an error, here and in flag().
  cCameraParams& c = image.camera;
  switch (letter) {
    case 0: return c.a;
    case 1: return c.b;
    case 2: return c.c;
    case 3: return c.d;
    case 4: return c.e;
    default: return c.f;
  }
}

bool& flag(cFileData& image, int letter) {
  switch (letter) {
    case 0: return image.optimize_camera_A;
    case 1: return image.optimize_camera_B;
    case 2: return image.optimize_camera_C;
    case 3: return image.optimize_camera_D;
    case 4: return image.optimize_camera_E;
    default: return image.optimize_camera_F;
  }
}

// Letters 0 to 2 are the angles, shown with two decimals; 3 to 5 are the shifts, shown with four.
int decimalsFor(int letter) { return letter < 3 ? 2 : 4; }

}  // namespace

void cCameraParamsModel::load(const cPTObject& project) {
  localImages.clear();
  rows.clear();
  cameraRollEnabled = false;
  for (const auto& fd : project.colImageFiles) {
    // Null entries get no clone and no row, so the number in "Img<n>" counts the clones, not the
    // project's slots.
    if (!fd) continue;
    localImages.push_back(fd->clone());
    // One image with a roll value or flag is enough to offer roll for all of them. This has to be
    // settled before updateScreenFromLocalModel below, which blanks the roll checks while it is
    // false.
    if (fd->camera.c != 0 || fd->optimize_camera_C) cameraRollEnabled = true;
  }
  for (const auto& fd : localImages) rows.push_back(Row{fd->name, {}, false});
  updateScreenFromLocalModel();
  syncAllSimpleChecks();
}

std::string cCameraParamsModel::rowText(int list, int row) const {
  if (row < 0 || row >= static_cast<int>(localImages.size())) return {};
  cFileData& image = *localImages[static_cast<std::size_t>(row)];
  const std::string head = "Img" + std::to_string(row + 1);
  if (list == 0) {
    float azimuth = 0, elevation = 0;
    image.getAzimuthElevtion(azimuth, elevation);
    return head + " (Azm,Elv)=(" + formatSingle(azimuth, 2) + "," + formatSingle(elevation, 2) + ")";
  }
  const int letter = list - 1;
  if (list == kRollList && !cameraRollEnabled) return head;
  return head + " (" + formatSingle(value(image, letter), decimalsFor(letter)) + ")";
}

void cCameraParamsModel::updateScreenFromLocalModel() {
  for (std::size_t i = 0; i < rows.size() && i < localImages.size(); ++i) {
    cFileData& image = *localImages[i];
    Row& row = rows[i];
    for (int letter = 0; letter < 6; ++letter) {
      const int list = letter + 1;
      row.checked[static_cast<std::size_t>(list)] =
          (list == kRollList && !cameraRollEnabled) ? false : flag(image, letter);
    }
    // The simple check is the OR of the parameter flags, with roll counted only while it is
    // offered.
    row.checked[0] = image.optimize_camera_A || image.optimize_camera_B || image.optimize_camera_D ||
                     image.optimize_camera_E || image.optimize_camera_F ||
                     (cameraRollEnabled && image.optimize_camera_C);
  }
}

void cCameraParamsModel::setFlagsFromChecks(cFileData& image, const Row& row) const {
  for (int letter = 0; letter < 6; ++letter) {
    const int list = letter + 1;
    // The roll check is forced to false while roll is not offered, so it says nothing about the
    // image; its flag is left alone.
    if (list == kRollList && !cameraRollEnabled) continue;
    flag(image, letter) = row.checked[static_cast<std::size_t>(list)];
  }
}

void cCameraParamsModel::updateLocalModelFromScreen() {
  for (std::size_t i = 0; i < rows.size() && i < localImages.size(); ++i) setFlagsFromChecks(*localImages[i], rows[i]);
}

void cCameraParamsModel::applySimpleCheck(int row, bool check) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  Row& r = rows[static_cast<std::size_t>(row)];
  for (int list = 1; list < kListCount; ++list) r.checked[static_cast<std::size_t>(list)] = check;
  // The simple check never switches roll on. Where roll is offered, the update below therefore
  // clears the image's roll flag, whichever way the simple check went.
  r.checked[kRollList] = false;
  updateLocalModelFromScreen();
}

void cCameraParamsModel::syncSimpleCheck(int row) {
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  Row& r = rows[static_cast<std::size_t>(row)];
  bool any = false;
  for (int list = 1; list < kListCount; ++list) {
    if (list == kRollList && !cameraRollEnabled) continue;
    any = any || r.checked[static_cast<std::size_t>(list)];
  }
  r.checked[0] = any;
}

void cCameraParamsModel::syncAllSimpleChecks() {
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) syncSimpleCheck(i);
}

void cCameraParamsModel::listMouseUp(int list, int row, bool checked) {
  if (row < 0 || row >= static_cast<int>(rows.size()) || list < 0 || list >= kListCount) return;
  // The clicked check must be stored first, because syncSimpleCheck derives list 0 from lists 1 to
  // 6. A click on list 0 is first spread over those lists, so the derived value agrees with the
  // click.
  rows[static_cast<std::size_t>(row)].checked[static_cast<std::size_t>(list)] = checked;
  if (list == 0) applySimpleCheck(row, checked);
  syncSimpleCheck(row);
  updateLocalModelFromScreen();
  if (list == 0) updateParameterValueBoxes();
}

void cCameraParamsModel::parameterUtility(int buttonIndex) {
  // Buttons come in pairs per list, the even one checking and the odd one clearing: 5 gives list 2
  // and clears it, 12 gives list 6 and checks it.
  const int list = buttonIndex / 2;
  const bool check = buttonIndex % 2 == 0;
  if (list < 0 || list >= kListCount) return;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    rows[static_cast<std::size_t>(i)].checked[static_cast<std::size_t>(list)] = check;
    if (list == 0) applySimpleCheck(i, check);
  }
  if (list != 0) syncAllSimpleChecks();
  updateLocalModelFromScreen();
}

void cCameraParamsModel::updateParameterValueBoxes() {
  valueFrameCaption = "Modify Parameter Values";
  int selected = 0;
  for (std::size_t i = 0; i < rows.size() && i < localImages.size(); ++i) {
    if (!rows[i].selected) continue;
    ++selected;
    cFileData& image = *localImages[i];
    const std::string n = std::to_string(i + 1);
    // The first selected image fills the boxes; each later one is only compared with them. With no
    // image selected the boxes keep their old text.
    if (selected == 1) {
      valueFrameCaption += " (img" + n;
      for (int letter = 0; letter < 6; ++letter) valueBoxes[static_cast<std::size_t>(letter)] = vbText(value(image, letter));
      continue;
    }
    // Three images are named and the fourth adds the dots: images 1, 2, 3, 5 and 6 give "(img1,
    // img2, img3, ...)".
    if (selected <= 3) valueFrameCaption += ", img" + n;
    else if (selected == 4) valueFrameCaption += ", ...";
    for (int letter = 0; letter < 6; ++letter) {
      std::string& box = valueBoxes[static_cast<std::size_t>(letter)];
      float shown = 0;
      try {
        shown = mcSng(box);
      } catch (const std::exception&) {
        shown = 0;
      }
      // Compared in single precision, since the box text is read back as a single. A box that
      // already shows "*" stays so, as nothing in this branch writes a number.
      if (static_cast<float>(value(image, letter)) != shown) box = "*";
    }
  }
  if (selected > 0) valueFrameCaption += ")";
}

bool cCameraParamsModel::updateLocalModelFromParameterValueBoxes() {
  // The boxes read: not empty, not "*" (the images differ), the roll only
  // while it is enabled.
  const auto read = [&](int letter) {
    const std::string& box = valueBoxes[static_cast<std::size_t>(letter)];
    return !box.empty() && box != "*" && (letter + 1 != kRollList || cameraRollEnabled);
  };
  // Every box judged before any image takes a value.
  for (int letter = 0; letter < 6; ++letter) {
    if (!read(letter)) continue;
    const std::string& box = valueBoxes[static_cast<std::size_t>(letter)];
    // The first refused box ends the update, so one press shows at most one message.
    if (const std::string refusal = typedSingleRefusal(kParameterNames[letter], box); !refusal.empty()) {
      app().dialogs().messageBox(refusal, vb::Exclamation, "");
      return false;
    }
  }
  try {
    for (std::size_t i = 0; i < rows.size() && i < localImages.size(); ++i) {
      if (!rows[i].selected) continue;
      for (int letter = 0; letter < 6; ++letter)
        if (read(letter)) value(*localImages[i], letter) = mcSng(valueBoxes[static_cast<std::size_t>(letter)]);
    }
  } catch (const std::exception& ex) {
    debugOutput("updateLocalModelFromParameterValueBoxes error " + std::to_string(toVbError(ex).number()));
  }
  updateScreenFromLocalModel();
  return true;
}

void cCameraParamsModel::resetCameraValues(int button) {
  // Runs over every image, selected or not, and then refreshes the boxes, which would otherwise
  // still show the old numbers.
  for (const auto& image : localImages) {
    if (button == 0) image->camera.init();
    else if (button >= 1 && button <= 6) value(*image, button - 1) = 0;
  }
  updateParameterValueBoxes();
  updateScreenFromLocalModel();
}

void cCameraParamsModel::updateModelFromLocalModel(cPTObject& project) const {
  try {
    for (const auto& local : localImages) {
      // Images are matched by name, not by position; a clone whose name is no longer in the
      // project is skipped.
      auto* target = project.colImageFiles.find(local->name);
      if (!target || !*target) continue;
      cFileData& image = **target;
      image.camera = local->camera.clone();
      for (int letter = 0; letter < 6; ++letter) {
        // The camera values are copied whole, roll included, but the roll flag stays as the
        // project has it while roll is not offered.
        if (letter + 1 == kRollList && !cameraRollEnabled) continue;
        flag(image, letter) = flag(*local, letter);
      }
    }
  } catch (const std::exception& ex) {
    debugOutput("updateModelFromLocalModel error " + std::to_string(toVbError(ex).number()));
  }
}

DialogPlacement cameraDialogPlacement(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top,
                                      std::int32_t screenWidth, std::int32_t screenHeight) {
  DialogPlacement p;
  if (width <= 0 || height <= 0) {
    // Both sizes negative, as storeCameraDialogPlacement writes them, mean maximised. Any other
    // pair with a size of zero or below, such as 0 and 0, leaves the defaults: no resize and no
    // move.
    p.maximized = width < 0 && height < 0;
    return p;
  }
  p.resize = true;
  p.width = std::min(width, screenWidth);
  p.height = std::min(height, screenHeight);
  // A place counts only when both parts are non-zero: left 0 with top 300 gives no move. Negative
  // parts are raised to 0, so left -50 with top 300 opens at 0, 300.
  if (left != 0 && top != 0) {
    p.move = true;
    p.left = std::max(0, left);
    p.top = std::max(0, top);
  }
  return p;
}

void storeCameraDialogPlacement(cSettings& s, bool maximized, double width, double height, double left, double top) {
  if (maximized) {
    s.cameraParamsWidth = -1;
    s.cameraParamsHeight = -1;
    s.cameraParamsLeft = 0;
    s.cameraParamsTop = 0;
    return;
  }
  s.cameraParamsWidth = vbCLng(width);
  s.cameraParamsHeight = vbCLng(height);
  s.cameraParamsLeft = vbCLng(left);
  s.cameraParamsTop = vbCLng(top);
}

}  // namespace corv::desk
