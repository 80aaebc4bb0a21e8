// The projection configuration dialog without its window: the fifteen
// sliders and the settings they edit, the presets, the pages and their
// "Reset Defaults", the user-defined formulas, the Hybrid quadrants with
// their seam marks, and the maximum field-of-view labels. The form
// (frmProjectionConfiguration) copies its widgets into `values` and back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desk/project/comboitems.h"

namespace corv::desk {

class cSettings;

// One slider: the setting it edits, its scale and range, its steps.
struct ProjectionSlider {
  const char* setting;  // the settings field's name
  int scale;
  int minimum, maximum;
  int largeChange;
  const char* toolTip;
};

// The fifteen sliders, by index.
const std::array<ProjectionSlider, 15>& projectionSliders();

struct ProjectionConfigValues {
  std::array<int, 15> sliders{};
  std::array<std::string, 4> formulas;       // XPOS, YPOS, YAW, PITCH
  std::array<std::int32_t, 4> quadrants{};   // Hybrid quadrants 1..4 (-1: no selection)
};

// A preset button: the sliders it sets.
struct ProjectionPreset {
  const char* caption;
  int page;
  std::vector<std::pair<int, int>> sliders;  // (index, value)
};
const std::vector<ProjectionPreset>& projectionPresets();

class cProjectionConfig {
 public:
  // The page shown first and the values, from the settings.
  explicit cProjectionConfig(std::int32_t projection);

  ProjectionConfigValues values;
  int page = 5;

  // The page for a projection: 14 -> 0, 17 -> 1, 26 -> 2, 25 -> 3, 18/21/28 -> 4,
  // 15/29 -> 5, 13 -> 6, anything else 5.
  static int pageForProjection(std::int32_t projection);

  // The slider's text: its value / its scale.
  std::string sliderText(int index) const;
  // Sliders whose change updates the maximum field-of-view labels.
  static bool sliderMovesMaximumFov(int index);

  // Slider values from the settings (setting x scale, to the nearest integer),
  // the formulas and the quadrants (a quadrant not in the list becomes 2).
  void loadFromSettings();
  // OK and "Apply / ReDraw": the values into the settings. The transition end
  // is never below the transition start.
  void storeToSettings() const;
  // "Reset Defaults" of a page (button 2..8): that settings group gets its
  // defaults at once, then the values are loaded again.
  void resetDefaults(int button);
  void applyPreset(const ProjectionPreset& preset);

  // "Maximum FOV: Horizontal=..., Vertical=..." for projections 14, 13 and 29,
  // from the current slider values; the settings are restored afterwards.
  std::string maximumFovLabel(std::int32_t projection) const;
  // Whether each Hybrid seam (1 up, 2 left, 3 down, 4 right) is continuous
  // for the current quadrant choices; the settings are restored afterwards.
  std::array<bool, 4> seamCompatibility() const;

  // The quadrant projections offered (the projection list without 26).
  static std::vector<ComboItem> quadrantChoices();
};

}  // namespace corv::desk
