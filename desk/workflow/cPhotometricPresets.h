// Photometric presets: the exposure, white-balance, vignetting and
// response-curve values of one image kept under a name with the camera model,
// aperture and focal length they were measured with, so that later projects
// shot with the same equipment can take them. They live in the text file
// "photometric_settings.txt" of the per-user data folder, one preset a line:
//
//   name|cameraModel|aperture|focalLength|setting
//
// with CR LF line ends; numbers are written with "." whatever the locale and
// read with "." or ",". Also the logic of the Save and Load dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/services/keyedcollection.h"

namespace corv::desk {

class cPhotometricPreset {
 public:
  std::string name = "unnamed";
  std::string cameraModel = "unspecified";
  double aperture = 8.0;       // f-number
  double focalLength = 50.0;   // mm
  // Parameter letters each followed by its value, separated by blanks.
  std::string setting = "X0 Y0 Z0 I0 J0 K0 L0 M0 P0 Q0 T0 U0 V0";

  // The value after the letter in the setting (0 when the letter is absent).
  double getParam(const std::string& letter) const;
  std::string getExposure() const;       // X "0.00"
  std::string getWhitebalance() const;   // "Y,Z"
  std::string getVignette() const;       // "T,U,V (P,Q)"
  std::string getResponseCurve() const;  // "I,J,K,L,M"
  // The sum of the relative differences of aperture and focal length; 999999
  // when the preset's aperture or focal length is 0.
  double distanceFrom(double otherAperture, double otherFocalLength) const;
  std::shared_ptr<cPhotometricPreset> clone() const { return std::make_shared<cPhotometricPreset>(*this); }
};

// The setting text of an image's thirteen values, in the order X Y Z P Q T U V
// I J K L M, each formatted "0.0#####".
std::string photometricSettingText(double x, double y, double z, double p, double Q, double t, double U, double v,
                                   double i, double J, double K, double L, double M);

class cPhotometricPresets {
 public:
  // The file in the per-user data folder, read at once.
  cPhotometricPresets();
  // Another file (tests), read at once.
  explicit cPhotometricPresets(std::string filePath);

  // The collection from the file (a missing file gives none); the first
  // preset of a name wins. A failure shows "Error <n> loading photometric
  // setting: ..." and keeps what was read so far.
  void loadPresets();
  // Every preset as a line, the file replaced whole; false after "Error <n>
  // saving photometric setting: ...".
  bool savePresets();
  bool containsPreset(const std::string& name) const;
  // "|" becomes "_" in name and camera model; the numbers are read with "."
  // or ","; a preset of that name is replaced and moves to the end.
  void addPreset(const std::string& name, const std::string& setting, const std::string& cameraModel,
                 const std::string& apertureText, const std::string& focalLengthText);
  void deletePreset(const std::string& name);
  std::shared_ptr<cPhotometricPreset> getPreset(const std::string& name) const;
  const KeyedCollection<std::shared_ptr<cPhotometricPreset>>& getPresets() const { return presets_; }
  // A copy of the preset of exactly that camera model with the smallest
  // distance below 999999 (the first wins a tie); none when none qualifies.
  std::shared_ptr<cPhotometricPreset> getPresetClosestTo(const std::string& cameraModel, double aperture,
                                                         double focalLength) const;
  const std::string& filePath() const { return filePath_; }

  // The file's text for the presets held.
  std::string fileText() const;

 private:
  std::string filePath_;
  KeyedCollection<std::shared_ptr<cPhotometricPreset>> presets_;
};

// "photometric_settings.txt" in the per-user data folder.
std::string photometricPresetsFilePath();

// ---- Save dialog ------------------------------------------------------------------------

// The name the Save dialog proposes: the name itself when the file has none of
// it, else the name + " (001)", " (002)", ... the first that is free (at most
// " (254)").
std::string proposePresetName(const cPhotometricPresets& presets, const std::string& name);

// ---- Load dialog --------------------------------------------------------------------------

// One row of the list: name, camera model, aperture, focal length, exposure,
// white balance, vignetting, response curve.
std::vector<std::string> presetRow(const cPhotometricPreset& preset);

enum class MatchColour { Black, Green, Red };

class PresetLoadModel {
 public:
  // Reads the file (a new presets object) and sets the defaults: nothing
  // chosen, all images, vignetting only.
  explicit PresetLoadModel(std::string filePath = photometricPresetsFilePath());

  cPhotometricPresets presets;
  // The rows' names in list order.
  std::vector<std::string> rowNames() const;

  // Controls.
  bool loadExposure = false, loadWhitebalance = false, loadVignette = true, loadResponseCurve = false;
  int imagesOption = 0;          // 0 all images, 1 current image
  int selectedRow = -1;          // -1: none
  std::string currentImageLabel;
  MatchColour labelColour = MatchColour::Black;

  // Results read by the caller.
  std::shared_ptr<cPhotometricPreset> preset;
  int updateSettings = 2;        // 0 cancelled, 1 current image, 2 all images

  // The current image's camera data: shows it in the label and selects the
  // closest preset (nothing for an empty model or a number of 0 or less).
  void highlightClosestMatch(const std::string& cameraModel, double aperture, double focalLength);
  // "Load", a double click on a row: the flags and the selected preset.
  void load();
  // "Cancel", and the Escape key: nothing is loaded.
  void cancel();
  // The context menu's "DeletePreset": the selected preset is removed, the
  // file saved and the list read again.
  void deleteSelected();
};

}  // namespace corv::desk
