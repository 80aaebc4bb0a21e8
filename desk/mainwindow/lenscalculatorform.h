// The rules of the "Lens Calculator" window (formLensCalculator): between a
// 35 mm equivalent focal length and the horizontal and vertical field of view
// of an image of a given size, always with the rectilinear formulas.
#pragma once

#include <array>
#include <string>

namespace corv::desk {

class cFileData;
class cPTObject;

class formLensCalculatorLogic {
 public:
  // Image size in pixels (or a film size in mm), focal length (35 mm
  // equivalent, mm) and horizontal field of view (degrees).
  float img_width = 3000, img_height = 2000, focal_length = 50, field_of_view = 50;

  // txtEntry(0..6): 0 focal length to convert, 1 FOV to convert, 2 width,
  // 3 height, 4 and 5 the horizontal and vertical FOV results, 6 the focal
  // length result.
  std::array<std::string, 7> txtEntry;

  formLensCalculatorLogic();

  // Opening the calculator for an image or, without one, for the project's
  // first image (the defaults when the project has none); the boxes are
  // filled and both results computed.
  void showForImage(const cFileData* image, const cPTObject* project);
  // The properties into the four input boxes, the results as they are.
  void populateGUI();
  // cmdCompute(0): the field of view; cmdCompute(1): the focal length.
  // False, after a message naming the box and its range, when a box the
  // computation reads holds no number written whole, a focal length not
  // above 0, a field of view a rectilinear lens does not have or a width or
  // height below 1; the results then stay.
  bool compute(int which, bool showMessages = true);
  // The boxes computation `which` reads (0: the focal length, 1: the field
  // of view; the width and height both) into the properties, once
  // inputRefusal(which) has taken them.
  void getUserInput(int which);
  // The message that refuses the inputs cmdCompute(which) uses; empty when they are taken.
  std::string inputRefusal(int which) const;

 private:
  float resultHFov_ = 0, resultVFov_ = 0, resultFocal_ = 0;
};

}  // namespace corv::desk
