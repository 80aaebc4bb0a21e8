// "GREYCStoration Configuration": the location of the noise reducer
// GREYCstoration and its six smoothing parameters (global preferences), and a
// preview that runs the program on a crop of a test image. The settings change
// only on OK. The preview's command is built from the numbers read out of the
// boxes (never from their raw text), and its two picture files live in the
// temporary folder, where the program also runs.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corv::desk {

class cSettings;

// Box numbers of txtParam.
namespace greycbox {
inline constexpr int Alpha = 0, Sigma = 1, P = 2, A = 3, Iter = 4, Dt = 5, Location = 6;
}

class cNoisePreviewer {
 public:
  // txtParam(0..6): alpha, sigma, p, a, iter, dt, location.
  std::array<std::string, 7> boxes;

  // The boxes from the settings; a parameter that is not given (-1; for iter
  // any negative value) shows an empty box.
  void updateGUIFromSettings(const cSettings& s);
  // OK: the settings from the boxes, each as it shows (an empty box: not
  // given). A box that is neither empty nor one number GREYCstoration takes
  // (alpha, sigma, p and dt from 0, a from 0 to 1, iter a whole number from
  // 0) is refused naming it (false), and nothing is stored.
  bool updateSettingsFromGUI(cSettings& s);
  // "Reset Defaults": the six parameter boxes (not the location).
  void resetDefaults();
  // "Browse...": the program's location into box 6.
  void browse();
  // "Load Test Image...": the chosen image, or nothing.
  std::optional<std::string> chooseTestImage();

  // The picture files of the preview: "qrv_greyc.bmp" and "qrv_greyc_out.bmp"
  // in the private temporary folder (error 75 when it cannot be made).
  static std::string inputFile();
  static std::string outputFile();

  // The preview's argument vector (program first) for the boxes as they
  // stand; nothing (after a message) when a box is refused as at OK.
  std::optional<std::vector<std::string>> previewCommand(const std::string& input, const std::string& output) const;

  // "Redraw" and a new crop: saveCrop writes the crop as a BMP file to the path
  // it is given (false when it could not); loadOutput shows the processed
  // picture. True when a processed picture was shown.
  bool runGreycPreview(const std::function<bool(const std::string& path)>& saveCrop,
                       const std::function<bool(const std::string& path)>& loadOutput);
};

// The rubber-band selection of a crop on the test image, in viewer pixels.
class cCropSelection {
 public:
  int anchorX = -1, anchorY = -1;  // (-1, -1): no selection under way
  int cornerX = 0, cornerY = 0;    // the rectangle's other corner
  bool bandVisible = false;

  void press(int x, int y);
  // With the left button held: the corner follows the pointer, no further
  // from the anchor than the crop box is wide and high.
  void move(int x, int y, int maxWidth, int maxHeight);
  struct Crop {
    int x, y, width, height;
  };
  // Button up: the crop, or nothing (no anchor, or narrower or lower than 2 pixels).
  std::optional<Crop> release();
};

// A scroll bar over the test image: enabled only when the image is larger than its container.
struct TestImageScrollBar {
  bool enabled = false;
  int maximum = 0;
  int largeChange = 0;
  int smallChange = 1;
};
TestImageScrollBar testImageScrollBar(int viewerExtent, int containerExtent);

}  // namespace corv::desk
