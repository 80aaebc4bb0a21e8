#include "desk/mainwindow/lenscalculatorform.h"

#include <cstdint>
#include <limits>

#include "desk/metadata/cLensCalculator.h"
#include "desk/project/cPTObject.h"
#include "desk/project/valuelimits.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"

namespace corv::desk {

formLensCalculatorLogic::formLensCalculatorLogic() { populateGUI(); }

void formLensCalculatorLogic::showForImage(const cFileData* image, const cPTObject* project) {
  try {
    if (!image && project) {
      const auto first = project->fileDataForIndex(1);
      if (first) image = first.get();
    }
    if (image) {
      img_width = static_cast<float>(image->width);
      img_height = static_cast<float>(image->height);
      field_of_view = image->lens_FOV;
      cLensCalculator rectilinear;
      focal_length = rectilinear.focalLength(field_of_view, image->width, image->height);
    }
  } catch (const std::exception&) {
    // The calculator opens with what it has.
  }
  populateGUI();
  // An image whose values are out of the calculator's range opens without
  // those results, and without a message.
  compute(1, false);
  compute(0, false);
}

void formLensCalculatorLogic::populateGUI() {
  txtEntry[0] = vbTextSingle(focal_length);
  txtEntry[1] = vbTextSingle(field_of_view);
  txtEntry[2] = vbTextSingle(img_width);
  txtEntry[3] = vbTextSingle(img_height);
  txtEntry[4] = vbTextSingle(resultHFov_);
  txtEntry[5] = vbTextSingle(resultVFov_);
  txtEntry[6] = vbTextSingle(resultFocal_);
}

void formLensCalculatorLogic::getUserInput(int which) {
  if (which != 0) field_of_view = mcSng(txtEntry[1]);
  else focal_length = mcSng(txtEntry[0]);
  img_width = mcSng(txtEntry[2]);
  img_height = mcSng(txtEntry[3]);
}

std::string formLensCalculatorLogic::inputRefusal(int which) const {
  // The rectilinear formulas: a focal length above 0, a field of view the
  // stitcher draws a rectilinear lens with, and an image (or film) at least
  // 1 wide and high, which the formulas take as whole numbers.
  constexpr int kRectilinear = 0;
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  std::string refusal = which == 0 ? focalLengthRefusal(txtEntry[0]) : lensFovRefusal(kRectilinear, txtEntry[1]);
  if (refusal.empty()) refusal = wholeFieldRefusal("The width", txtEntry[2], 1, kLargest);
  if (refusal.empty()) refusal = wholeFieldRefusal("The height", txtEntry[3], 1, kLargest);
  return refusal;
}

bool formLensCalculatorLogic::compute(int which, bool showMessages) {
  // The boxes the computation reads are judged first, each named when it is
  // refused; the box the other computation reads does not stop this one.
  if (const std::string refusal = inputRefusal(which); !refusal.empty()) {
    if (showMessages) app().dialogs().messageBox(refusal, vb::Exclamation, "");
    return false;
  }
  cLensCalculator calculator;
  try {
    getUserInput(which);
    if (which == 0) {
      const std::int32_t width = vbCLng(img_width);
      const std::int32_t height = vbCLng(img_height);
      resultHFov_ = calculator.fieldOfView(focal_length, width, height);
      resultVFov_ = calculator.fieldOfView(focal_length, height, width);
      txtEntry[4] = vbTextSingle(resultHFov_);
      txtEntry[5] = vbTextSingle(resultVFov_);
    } else {
      resultFocal_ = calculator.focalLength(field_of_view, vbCLng(img_width), vbCLng(img_height));
      txtEntry[6] = vbTextSingle(resultFocal_);
    }
  } catch (const std::exception&) {
    if (showMessages) app().dialogs().messageBox("There was an error understanding your input", vb::OKOnly, "");
    return false;
  }
  return true;
}

}  // namespace corv::desk
