// What the operations of the Source Images and Lens tabs ask of the main
// window around them, and the dialogs they open. The main window implements
// ITabsHost; the dialogs' Qt forms implement IEditorDialogs; tests give
// scripted versions of both.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corv::desk {

class cFileData;
class cLensData;

class ITabsHost {
 public:
  virtual ~ITabsHost() = default;
  // Takes tab previousTab into the project (-1: none) and refreshes the
  // current tab from the project.
  virtual void showActiveTab(int previousTab, bool suppressWizard) = 0;
  // Opens a project file as File, Open does.
  virtual void openProject(const std::string& path) = 0;
  // The open dialog for a project file: the chosen path, "" when cancelled.
  virtual std::string openProjectDialog() = 0;
  // Fits the source list's column widths to their contents.
  virtual void resizeSourceImagesColumnWidths() = 0;
  // The lens tab's controls into the project, and back.
  virtual void updateProjectFromLensTab() = 0;
  virtual void updateGUIFromProject() = 0;
};

class IEditorDialogs {
 public:
  virtual ~IEditorDialogs() = default;
  // "Select Image": the 1-based position of the chosen project image, 0 for none.
  virtual int selectImage(const std::string& instruction, const std::string& likelyFile) = 0;
  // "Stack / Layer Configuration", preset with a layer ID (-1 none): the
  // chosen ID, -1 when cancelled.
  virtual int chooseLayerID(int presetLayerID) = 0;
  // "Lens Preset Editor" on the preset: true on OK (the preset then holds
  // the edited values).
  virtual bool editLensPreset(cLensData& preset) = 0;
  // The lens calculator (not modal), for the image or, without one, the
  // project's first image.
  virtual void showLensCalculator(const cFileData* image) = 0;
  // The lens presets dialog (not modal); with addNew it starts by adding a preset.
  virtual void showLensPresets(bool addNew) = 0;
};

// The answer of the interpolation dialog: which of yaw, pitch and roll to
// interpolate, and its rows (one per selected source row, in list order) with
// their keys ("index" + source row number) and check marks (checked: the
// image's values are interpolated; unchecked: a fixed end point).
struct InterpolationAnswer {
  bool yaw = false, pitch = false, roll = false;
  struct Row {
    std::string key;
    bool checked = false;
  };
  std::vector<Row> rows;
};
// Shows the interpolation dialog for the selected source rows and gives its answer.
using InterpolationDialog = std::function<InterpolationAnswer(const std::vector<int>& selectedRows)>;

// What the reference-point picker is given, and what it answers.
struct CenterPickerRequest {
  std::string fileName;
  int lensType = 0;
  int imageNumber = 0;
  float fov = 0;
  int orientation = 0;
  float yaw = 0, pitch = 0, roll = 0;
};
struct CenterPickerAnswer {
  bool shown = false;          // showImage succeeded and the picker was shown
  bool centerSelected = false;
  float yaw = 0, pitch = 0, roll = 0;
};
using CenterPicker = std::function<CenterPickerAnswer(const CenterPickerRequest&)>;

}  // namespace corv::desk
