// The camera position parameters dialog without its window: a local copy of
// every image, the check lists (the simple one and one per parameter A to F),
// the value boxes of the selected images, the reset and update buttons, OK's
// write-back into the project, and the dialog's stored size and place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desk/cpeditor/viewergeometry.h"

namespace corv::desk {

class cPTObject;
class cFileData;
class cSettings;

class cCameraParamsModel {
 public:
  // List 0 is the simple list, lists 1 to 6 the parameters A to F.
  static constexpr int kListCount = 7;
  static constexpr int kRollList = 3;

  struct Row {
    std::string key;  // the image name
    std::array<bool, kListCount> checked{};
    bool selected = false;  // selection of the simple list
  };

  // Clones every project image, chooses whether roll is offered (an image
  // with a roll value or its flag set) and fills the lists.
  void load(const cPTObject& project);

  std::vector<std::shared_ptr<cFileData>> localImages;
  bool cameraRollEnabled = false;
  std::vector<Row> rows;
  std::string valueFrameCaption = "Modify Parameter Values";
  std::array<std::string, 6> valueBoxes;

  // "Img<n> (Azm,Elv)=(<a>,<e>)" for the simple list, "Img<n> (<value>)" for
  // the parameter lists ("Img<n>" for roll while it is not offered).
  std::string rowText(int list, int row) const;
  // The caption of the first value label.
  std::string rotationLabel() const { return cameraRollEnabled ? "Camera Yaw,Pitch,Roll:" : "Camera Yaw,Pitch:"; }

  void updateScreenFromLocalModel();
  void updateLocalModelFromScreen();
  void applySimpleCheck(int row, bool check);
  void syncSimpleCheck(int row);
  void syncAllSimpleChecks();
  // A mouse-up on a row of a list whose check now reads `checked`.
  void listMouseUp(int list, int row, bool checked);
  // "Check All" / "Check None" (0, 1) and the lists' "All" / "None" (2 .. 13).
  void parameterUtility(int buttonIndex);
  void updateParameterValueBoxes();
  // The parameters' names, as the lists' labels and the messages say them.
  static constexpr const char* kParameterNames[6] = {"Camera Yaw", "Camera Pitch", "Camera Roll",
                                                     "Camera X",   "Camera Y",     "Camera Z"};
  // "Update": the value boxes into the selected images. Every box read (not
  // empty, not "*") must hold a number written whole; else the box is named
  // in a message, nothing changes and false is returned.
  bool updateLocalModelFromParameterValueBoxes();
  // "Reset Values": 0 every camera value of every image, 1 to 6 one parameter.
  void resetCameraValues(int button);
  // OK: the local values and flags into the project's images of the same name.
  void updateModelFromLocalModel(cPTObject& project) const;

 private:
  void setFlagsFromChecks(cFileData& image, const Row& row) const;
};

// Where the dialog opens, from the stored placement (twips) and the screen's
// size (twips): maximised, or a size limited to the screen and maybe a place.
struct DialogPlacement {
  bool maximized = false;
  bool resize = false;
  std::int32_t width = 0, height = 0;
  bool move = false;
  std::int32_t left = 0, top = 0;
};
DialogPlacement cameraDialogPlacement(std::int32_t width, std::int32_t height, std::int32_t left, std::int32_t top,
                                      std::int32_t screenWidth, std::int32_t screenHeight);
// The placement stored on OK (twips; -1, -1, 0, 0 when maximised).
void storeCameraDialogPlacement(cSettings& settings, bool maximized, double width, double height, double left,
                                double top);

}  // namespace corv::desk
