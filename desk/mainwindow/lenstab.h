// The handlers of the Lens and Global Settings tab (step 2) that act beyond
// copying values: the EXIF button, the presets buttons and Reset, the link
// check boxes and the FOV / focal-length choice (which boxes are editable),
// the focal-length boxes' focus and key handling, and the combo boxes that
// change the project at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desk/project/lensoperations.h"
#include "desk/services/tabhost.h"

namespace corv::desk {

// The "Configure..." button's colour for a projection that takes parameters
// (&HFF8080 as the window system takes colours), and the system button face.
inline constexpr std::int32_t kConfigurableProjectionColor = 0xFF8080;
inline constexpr std::int32_t kButtonFaceColor = -1;

class cLensTab {
 public:
  cLensTab(ITabsHost& host, IEditorDialogs& dialogs) : host_(host), dialogs_(dialogs) {}

  // "Calculate using image EXIF Data".
  int calculateFromExif(FocalLengthFields& fields);
  // cmdLensPreset: 0 "Load...", 1 "Save...", 2 "Reset".
  void lensPresetButton(int index);
  // The lens tab into the project, then the presets dialog (with addNew it
  // starts by adding a preset made of the project's values).
  void showLensPresets(bool addNew);

  // The global box a link check box enables while checked (a 1, b 2, c 3,
  // d 4, e 5, g 13, t 14); -1 for check box 7 (FOV), which enables the
  // field-of-view frame instead.
  static int globalBoxForLinkCheck(int checkBox);
  // optFOVFocal: 0 "Horizontal FOV:" makes box 0 editable and box 11 not, 1
  // "Focal Length:" the other way round. Returns the editable box.
  static int editableFocalBox(int option) { return option == 1 ? 11 : 0; }

  // The message that refuses a text typed into lens box `box` for a lens
  // type, naming the field; empty when the box takes it. Box 0 takes a field
  // of view the stitcher draws the lens type with, 6 a multiplier of at least
  // 0.001, 11 a focal length above 0, 7 to 10 (the ignored frame) a number of
  // pixels from 0 on, and a, b, c, d, e, g and t a number the project holds.
  static std::string boxRefusal(int box, const std::string& text, int lensType);

  // Box 0, 6 or 11 lost the focus. Only a box the user edited derives the
  // others: passing through a box unchanged would move the field of view by a
  // rounding step (focal length and back) and so change the project. A value
  // that gives a field of view the stitcher cannot draw the lens type with
  // (or no number the project holds, or a multiplier below 0.001) is refused
  // with a message naming the field: every box gets back what it showed when
  // the user came into the box (`entered`; what was typed there may have
  // moved the others) and false is returned.
  bool focalBoxLostFocus(FocalLengthFields& fields, int box, bool edited, const FocalLengthFields& entered);
  // Any other lens box (a to t, the ignored frame) lost the focus: a text it
  // cannot take is refused with a message naming the field, and the box gets
  // `before` back (its text when the user came into it). False when refused;
  // a value taken is written back as the project will hold it.
  bool lensBoxLostFocus(int box, bool edited, std::string& text, const std::string& before);
  // A key was released in box 0, 6 or 11: the other boxes follow at once; the
  // box being typed in keeps the user's text (a multiplier "0" on its way to
  // "0.62" is not turned into "1" under the cursor). A text the box would
  // refuse ("1e", "abc", a multiplier of 0) feeds no other box: they show
  // what they showed when the user came into the box (`entered`).
  LiveConversion focalBoxKeyReleased(FocalLengthFields& fields, int box, int selectedLensType,
                                     const FocalLengthFields& entered);

  // The combo boxes (the code of the chosen entry; none when nothing is chosen).
  void lensTypeChanged(std::optional<int> code);
  // Returns the "Configure..." button's colour.
  std::int32_t projectionChanged(std::optional<int> code);
  void outputFormatChanged(std::optional<int> code);
  static std::int32_t configureButtonColor(std::int32_t projection);

 private:
  ITabsHost& host_;
  IEditorDialogs& dialogs_;
};

}  // namespace corv::desk
