// The Processing Options dialog's logic: which stages the final panorama goes
// through (pre-processing, stitching with its output format and bit depth,
// post-processing, stacking, blending, cropping) and what happens to the
// intermediate and input files, with one status line per stage computed from
// a file-name map of a copy of the project.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desk/workflow/cFileNameMapper.h"

namespace corv::desk {

class cPTObject;
class cSettings;

// One entry of an output-format list: the format's name and its code.
struct OutputFormatChoice {
  std::string name;
  std::int16_t code = 0;
};
// Every output format the configured stitcher writes, in code order: codes 2
// to 6, 9 and 13 only with PTStitcher, 15 to 17 (PSB) only with the suite's
// own engine.
std::vector<OutputFormatChoice> outputFormatChoices();

class ProcessingOptionsModel {
 public:
  // Reads the project and the settings; the controls hold their values and the
  // status map is built for the format shown.
  ProcessingOptionsModel(cPTObject& project, cSettings& settings);

  // ---- What the controls hold -------------------------------------------------
  std::vector<OutputFormatChoice> formats;
  bool preProcess = false;
  std::int16_t formatCode = 0;   // the chosen format's code
  int bitDepthOption = 0;        // 0 Auto, 1 8 bit, 2 16 bit
  bool deleteInputImages = false;
  bool postProcess = false;
  int stackBehavior = 0;         // 0 none, 1 stacking groups, 2 by position
  bool removeIntermediate = false;
  bool cropFinalImage = false;

  // The three bit-depth options and their label: only with the suite's own engine.
  bool bitDepthVisible() const;
  // "Delete intermediate files (used as blender input) after processing", or
  // with recycleIntermediateFiles the same sent to the trash.
  std::string removeIntermediateCaption() const;
  // The project's interpolator, with " (aa)" when output anti-aliasing is on.
  std::string interpolatorText() const;

  // ---- Status lines --------------------------------------------------------------
  std::string preprocessingStatus() const;
  std::string stitchingStatus() const;
  std::string stackingStatus() const;
  std::string blendingStatus() const;
  std::string croppingStatus() const;

  // Frames enabled for the chosen format: stacking and cropping (with their
  // options and lines) for the multiple-TIFF formats, blending and the
  // intermediate-files box for the blended format.
  bool stackingEnabled() const;
  bool croppingEnabled() const;
  bool blendingEnabled() const;

  // ---- Events -------------------------------------------------------------------------
  // Another format: the status map is built again for it.
  void chooseFormat(std::int16_t code);
  // Builds the status map again (after the Preferences changed the programs).
  void rebuildStatusMap();
  // OK: every control into the project and the settings.
  void store();

  const cFileNameMapper& statusMap() const { return statusMap_; }

 private:
  cPTObject& project_;
  cSettings& settings_;
  cFileNameMapper statusMap_;
};

}  // namespace corv::desk
