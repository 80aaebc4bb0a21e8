/*
 * Translates projection parameters between the shared settings, which hold real values, and the
 * whole-number slider positions a dialog edits. Construction picks a page and loads the values;
 * edits and presets then change only those values until storeToSettings() writes them back. The
 * field-of-view label and the seam test need the library to see unsaved choices, so they write
 * them into the shared settings, compute, and put the old ones back. A slider's index ties
 * together its table row, its settings field and the presets, so these must change together.
 */
#include "desk/preview/cProjectionConfig.h"

#include <algorithm>
#include <cmath>

#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cProjectionMapper.h"
#include "desk/project/comboitems.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {

namespace {

// The settings field behind each slider.
double sliderSetting(const cSettings& s, int index) {
  // The case numbers are positions in the projectionSliders() table and must match
  // setSliderSetting(). Index 14 has no case of its own and is served by the default, as would be
  // an index out of range.
  switch (index) {
    case 0: return s.projectionSqueezedRectilinearHorizStart;
    case 1: return s.projectionSqueezedRectilinearVertStart;
    case 2: return s.projectionSqueezedRectilinearHorizAmount;
    case 3: return s.projectionSqueezedRectilinearVertAmount;
    case 4: return s.projectionCylindricalEquidistantStandardLatitude;
    case 5: return s.projectionRectiCylindricalTransitionStart;
    case 6: return s.projectionRectiCylindricalTransitionEnd;
    case 7: return s.projectionCylindricalEqualAreaStandardLatitude;
    case 8: return s.projectionCompressedRectilinearYawFactor;
    case 9: return s.projectionCompressedRectilinearPitchFactor;
    case 10: return s.projectionRectiPerspectiveYawFactor;
    case 11: return s.projectionRectiPerspectivePitchFactor;
    case 12: return s.projectionCylindricalExFactor;
    case 13: return s.projectionRectilindricalYawFactor;
    default: return s.projectionRectilindricalPitchFactor;
  }
}

void setSliderSetting(cSettings& s, int index, double value) {
  switch (index) {
    // The two squeeze start fields are whole numbers, hence the rounding. Their sliders have scale
    // 1, so a slider position passes through unchanged.
    case 0: s.projectionSqueezedRectilinearHorizStart = static_cast<std::int32_t>(std::lround(value)); break;
    case 1: s.projectionSqueezedRectilinearVertStart = static_cast<std::int32_t>(std::lround(value)); break;
    case 2: s.projectionSqueezedRectilinearHorizAmount = value; break;
    case 3: s.projectionSqueezedRectilinearVertAmount = value; break;
    case 4: s.projectionCylindricalEquidistantStandardLatitude = value; break;
    case 5: s.projectionRectiCylindricalTransitionStart = value; break;
    case 6: s.projectionRectiCylindricalTransitionEnd = value; break;
    case 7: s.projectionCylindricalEqualAreaStandardLatitude = value; break;
    case 8: s.projectionCompressedRectilinearYawFactor = value; break;
    case 9: s.projectionCompressedRectilinearPitchFactor = value; break;
    case 10: s.projectionRectiPerspectiveYawFactor = value; break;
    case 11: s.projectionRectiPerspectivePitchFactor = value; break;
    case 12: s.projectionCylindricalExFactor = value; break;
    case 13: s.projectionRectilindricalYawFactor = value; break;
    default: s.projectionRectilindricalPitchFactor = value; break;
  }
}

// The pointers lead into the settings object passed in, so writing through them changes it
// directly. Their order is that of values.quadrants.
std::array<std::int32_t*, 4> quadrantSettings(cSettings& s) {
  return {&s.projectionHybridQuadrant1, &s.projectionHybridQuadrant2, &s.projectionHybridQuadrant3,
          &s.projectionHybridQuadrant4};
}

// Same order as values.formulas; loading and storing pair the two by position alone.
std::array<std::string*, 4> formulaSettings(cSettings& s) {
  return {&s.projectionUserDefinedXPos, &s.projectionUserDefinedYPos, &s.projectionUserDefinedYaw,
          &s.projectionUserDefinedPitch};
}

// Keeps the named sliders' settings and puts them back when it ends.
class KeptSliderSettings {
 public:
  explicit KeptSliderSettings(std::vector<int> indexes) : indexes_(std::move(indexes)) {
    // Reads the member, not the parameter, which has been moved from by now.
    for (int i : indexes_) kept_.push_back(sliderSetting(settings(), i));
  }
  // Running in the destructor, the restore also happens on an early return or an exception. Each
  // kept value goes back to the index at the same position in indexes_.
  ~KeptSliderSettings() {
    for (std::size_t k = 0; k < indexes_.size(); ++k) setSliderSetting(settings(), indexes_[k], kept_[k]);
  }
  KeptSliderSettings(const KeptSliderSettings&) = delete;
  KeptSliderSettings& operator=(const KeptSliderSettings&) = delete;

 private:
  std::vector<int> indexes_;
  std::vector<double> kept_;
};

}  // namespace

// Each row gives name, scale, minimum, maximum, large step and tip. The range is in slider units,
// that is the setting times the scale: 80 to 200 at scale 100 stands for 0.8 to 2.0, and 0 to 50
// at scale 10 for 0 to 5. Moving a row changes the meaning of its index in the switches and
// presets.
const std::array<ProjectionSlider, 15>& projectionSliders() {
  static const char* const squeezeStart =
      "Distance from the image centre, in degrees along the horizontal axis, where the squeezing starts";
  static const char* const squeezeStartV =
      "Distance from the image centre, in degrees along the vertical axis, where the squeezing starts";
  static const char* const squeeze = "Amount by which image is squeezed (higher values = more squeezing)";
  static const char* const xAxis = "Amount by which the x axis (yaw) is compressed";
  static const char* const yAxis = "Amount by which the y axis (pitch) is compressed";
  static const std::array<ProjectionSlider, 15> table{{
      {"projectionSqueezedRectilinearHorizStart", 1, 10, 80, 5, squeezeStart},
      {"projectionSqueezedRectilinearVertStart", 1, 10, 80, 5, squeezeStartV},
      {"projectionSqueezedRectilinearHorizAmount", 10, 0, 50, 5, squeeze},
      {"projectionSqueezedRectilinearVertAmount", 10, 0, 50, 5, squeeze},
      // A standard latitude of 90 leaves the panorama no width: the sliders stop short of it.
      {"projectionCylindricalEquidistantStandardLatitude", 1, 0, 89, 5,
       "Larger values emphasize regions near center of image"},
      {"projectionRectiCylindricalTransitionStart", 1, 10, 80, 5,
       "Degrees from center of image along horizontal axis where transition from rectilinear to cylindrical "
       "projection begins"},
      {"projectionRectiCylindricalTransitionEnd", 1, 10, 80, 5,
       "Degrees from center of image along horizontal axis where transition from rectilinear to cylindrical "
       "projection ends"},
      {"projectionCylindricalEqualAreaStandardLatitude", 1, 0, 89, 5, "Larger values create taller images"},
      {"projectionCompressedRectilinearYawFactor", 100, 80, 200, 5, xAxis},
      {"projectionCompressedRectilinearPitchFactor", 100, 80, 200, 5, yAxis},
      {"projectionRectiPerspectiveYawFactor", 100, 50, 500, 5, xAxis},
      {"projectionRectiPerspectivePitchFactor", 100, 50, 200, 5, yAxis},
      {"projectionCylindricalExFactor", 100, -100, 100, 40,
       "Larger values expand top/bottom of image.  Smaller values compress top/bottom of image. (1=Cylindrical, "
       "0=Equirectangular, -1=Lambert Cylindrical Equal Area)"},
      {"projectionRectilindricalYawFactor", 100, 0, 100, 5,
       "Adjusts projection between cylindrical (0) and rectilinear (1) along x (yaw) axis"},
      {"projectionRectilindricalPitchFactor", 100, -100, 100, 5,
       "Adjusts projection between Lambert Equal area cylindrical (-1), equirectangular (0) and "
       "cylindrical/rectilinear (1) along y (pitch) axis"},
  }};
  return table;
}

// Values are slider positions, not settings: {8, 100} means a factor of 1 at scale 100. Captions
// repeat, with "Rectilinear" on pages 4, 5 and 6, so a caption identifies a preset only together
// with its page.
const std::vector<ProjectionPreset>& projectionPresets() {
  static const std::vector<ProjectionPreset> presets{
      {"Equirectangular", 4, {{4, 0}}},
      {"Miller 1", 4, {{4, 31}}},
      {"Miller 2", 4, {{4, 43}}},
      {"Lambert", 4, {{7, 0}}},
      {"Behrmann", 4, {{7, 30}}},
      {"Gall", 4, {{7, 45}}},
      {"Rectilinear", 5, {{8, 100}, {9, 100}}},
      {"Cylindrical", 5, {{13, 0}, {14, 100}}},
      {"Equirectangular", 5, {{13, 0}, {14, 0}}},
      {"Rectilinear", 5, {{13, 100}, {14, 100}}},
      {"Rectilinear", 6, {{10, 100}, {11, 100}}},
  };
  return presets;
}

cProjectionConfig::cProjectionConfig(std::int32_t projection) : page(pageForProjection(projection)) {
  loadFromSettings();
}

int cProjectionConfig::pageForProjection(std::int32_t projection) {
  switch (projection) {
    case 14: return 0;
    case 17: return 1;
    case 26: return 2;
    case 25: return 3;
    case 18: case 21: case 28: return 4;
    case 15: case 29: return 5;
    case 13: return 6;
    default: return 5;
  }
}

// A position of 125 on slider 8, with scale 100, reads as 1.25. The index is not checked and must
// lie between 0 and 14.
std::string cProjectionConfig::sliderText(int index) const {
  const ProjectionSlider& s = projectionSliders()[static_cast<std::size_t>(index)];
  return vbText(static_cast<double>(values.sliders[static_cast<std::size_t>(index)]) / s.scale);
}

bool cProjectionConfig::sliderMovesMaximumFov(int index) {
  // Leaves out sliders 5 to 9 and 12, so a change to one of those need not refresh the labels.
  return (index >= 0 && index <= 4) || index == 10 || index == 11 || index == 13 || index == 14;
}

std::vector<ComboItem> cProjectionConfig::quadrantChoices() {
  return projectionComboItems({26});
}

void cProjectionConfig::loadFromSettings() {
  cSettings& s = settings();
  for (std::size_t i = 0; i < values.sliders.size(); ++i) {
    const ProjectionSlider& slider = projectionSliders()[i];
    // Bounded before the conversion so that an extreme setting cannot exceed a 32-bit integer. The
    // next step then limits it to the slider's range: 1.25 on slider 8 becomes 125, while 3.0
    // becomes 300 and ends at 200.
    const double scaled = clampTo(sliderSetting(s, static_cast<int>(i)) * slider.scale, -1.0e9, 1.0e9);
    values.sliders[i] = clampTo(vbCLng(scaled), slider.minimum, slider.maximum);
  }
  const auto formulas = formulaSettings(s);
  for (std::size_t i = 0; i < 4; ++i) values.formulas[i] = *formulas[i];
  const auto choices = quadrantChoices();
  const auto quadrants = quadrantSettings(s);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int32_t code = *quadrants[i];
    // The choices exclude 26, the hybrid projection itself, so a quadrant holding that code falls
    // back to 2 like an unknown one.
    const bool offered =
        std::any_of(choices.begin(), choices.end(), [code](const ComboItem& entry) { return entry.code == code; });
    values.quadrants[i] = offered ? code : 2;
  }
}

void cProjectionConfig::storeToSettings() const {
  cSettings& s = settings();
  for (std::size_t i = 0; i < values.sliders.size(); ++i)
    setSliderSetting(s, static_cast<int>(i),
                     static_cast<double>(values.sliders[i]) / projectionSliders()[i].scale);
  // Must follow the loop, since it reads the start just stored and replaces the end. A start of 60
  // with an end of 40 stores 60 for both; the slider value itself stays 40 until the next load.
  // The end is used undivided because its scale is 1.
  s.projectionRectiCylindricalTransitionEnd =
      maxOf(s.projectionRectiCylindricalTransitionStart, static_cast<double>(values.sliders[6]));
  const auto formulas = formulaSettings(s);
  for (std::size_t i = 0; i < 4; ++i) *formulas[i] = values.formulas[i];
  const auto quadrants = quadrantSettings(s);
  // A quadrant without a selection is -1 and is stored as 0.
  for (std::size_t i = 0; i < 4; ++i) *quadrants[i] = values.quadrants[i] < 0 ? 0 : values.quadrants[i];
}

void cProjectionConfig::resetDefaults(int button) {
  cSettings& s = settings();
  switch (button) {
    case 2: s.setProjectionSqueezedRectilinearDefaults(); break;
    case 3: s.setProjectionUserDefinedDefaults(); break;
    case 4: s.setProjectionCylindricalDefaults(); break;
    case 5: s.setProjectionRectiCylindricalDefaults(); break;
    case 6: s.setProjectionHybridDefaults(); break;
    case 7:
      // This button covers two groups, as page 5 holds the sliders of both.
      s.setProjectionCompressedRectilinearDefaults();
      s.setProjectionRectilindricalDefaults();
      break;
    case 8: s.setProjectionRectiPerspectiveDefaults(); break;
    // An unknown button leaves settings and values untouched, so it does not reach the reload.
    default: return;
  }
  // Reloads all values, not just the group that was reset, so edits on other pages that were not
  // stored are replaced by the settings.
  loadFromSettings();
}

void cProjectionConfig::applyPreset(const ProjectionPreset& preset) {
  // Sliders the preset does not name keep their position. Values are taken without a range check,
  // so a new preset must stay within the table's limits.
  for (const auto& [index, value] : preset.sliders) values.sliders[static_cast<std::size_t>(index)] = value;
}

std::string cProjectionConfig::maximumFovLabel(std::int32_t projection) const {
  // Squeezed rectilinear, recti-perspective and rectilindrical: the sliders
  // count only for this computation.
  KeptSliderSettings kept({0, 1, 2, 3, 10, 11, 13, 14});
  try {
    for (int i : {0, 1, 2, 3, 10, 11, 13, 14})
      setSliderSetting(settings(), i,
                       static_cast<double>(values.sliders[static_cast<std::size_t>(i)]) /
                           projectionSliders()[static_cast<std::size_t>(i)].scale);
    applyProjectionSettings();
    float maxYaw = 0, maxPitch = 0;
    maxAnglesForProjection(projection, maxYaw, maxPitch);
    // The maximum angles count from the centre to one side, so they are doubled for the full
    // field: 60 degrees gives 120.
    return "Maximum FOV: Horizontal=" + vbTextSingle(2 * maxYaw) + ", Vertical=" + vbTextSingle(2 * maxPitch);
  } catch (const std::exception& e) {
    debugOutput(std::string("Maximum FOV error: ") + e.what());
    return {};
  }
}

std::array<bool, 4> cProjectionConfig::seamCompatibility() const {
  // Seams start as compatible, so those not yet tested when an error occurs are reported as true.
  std::array<bool, 4> out{true, true, true, true};
  cSettings& s = settings();
  const auto quadrants = quadrantSettings(s);
  std::array<std::int32_t, 4> kept{};
  // Copies the codes, not the pointers, because the trial choices overwrite the same fields.
  for (std::size_t i = 0; i < 4; ++i) kept[i] = *quadrants[i];
  try {
    for (std::size_t i = 0; i < 4; ++i) *quadrants[i] = values.quadrants[i] < 0 ? 0 : values.quadrants[i];
    applyProjectionSettings();
    cProjectionMapper mapper;
    for (int seam = 1; seam <= 4; ++seam) out[static_cast<std::size_t>(seam - 1)] = mapper.isHybridCompatible(seam);
  } catch (const VbError& error) {
    debugOutput("cmdProjectionQuadrant error: " + std::to_string(error.number()));
  } catch (const std::exception& e) {
    debugOutput(std::string("cmdProjectionQuadrant error: ") + e.what());
  }
  // Both handlers above fall through to here, so the old quadrants return after a failure as well.
  // They must be back before the second applyProjectionSettings(), which would otherwise pass on
  // the trial choices again. An error there is dropped, and the result already found is still
  // returned.
  for (std::size_t i = 0; i < 4; ++i) *quadrants[i] = kept[i];
  try {
    applyProjectionSettings();
  } catch (const std::exception&) {
  }
  return out;
}

}  // namespace corv::desk
