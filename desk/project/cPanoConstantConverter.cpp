/*
 * Fills the name tables once, in the constructor, and then answers lookups in both directions.
 * Index to text goes through one bounds-checked helper; text to index is a linear search for an
 * exact match, so the lowest index wins where a text occurs twice. After construction the lookups
 * only read the tables. The conversions between lens type and projection use no table here and are
 * passed to the engine.
 */
#include "desk/project/cPanoConstantConverter.h"

#include "desk/services/cSettings.h"
#include "desk/services/textutil.h"
#include "engine/names.h"

namespace corv::desk {

namespace {

// N comes from the array type, so the bound follows the table's size. The index stays signed until
// the negative case has been ruled out.
template <std::size_t N>
std::string at(const std::array<std::string, N>& table, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return {};
  return table[static_cast<std::size_t>(index)];
}

}  // namespace

// The stitcher setting is read once, here; an existing converter keeps its interpolator names if
// the setting changes later.
cPanoConstantConverter::cPanoConstantConverter() : cPanoConstantConverter(usesOwnStitcher()) {}

cPanoConstantConverter::cPanoConstantConverter(bool ownStitcherNames) {
  // The position is the stored project number, so entries must not be moved or dropped: "Unused"
  // holds 12 so that "Recti Perspective" stays 13. Adding an entry also means changing the array
  // size and the highest index returned in the header.
  projections_ = {"Rectilinear",
                  "Cylindrical",
                  "Equirectangular",
                  "Fisheye",
                  "Stereographic",
                  "Mercator",
                  "Transverse Mercator",
                  "Sinusoidal",
                  "Miller Cylindrical",
                  "Lambert Azimuthal Equal Area",
                  "Orthographic",
                  "Cassini",
                  "Unused",
                  "Recti Perspective",
                  "Squeezed Rectilinear",
                  "Compressed Rectilinear",
                  "Trans Merc Rectilinear",
                  "Recti-Cylindrical Hybrid",
                  "Cylindrical Equal Area",
                  "Lambert Cylindrical Equal Area",
                  "Behrmann Cylindrical Equal Area",
                  "Cylindrical Equidistant",
                  "Miller Equidistant 1",
                  "Miller Equidistant 2",
                  "Miller Equidistant 3",
                  "User Defined",
                  "Hybrid",
                  "Wrapped Rectilinear",
                  "Compressed Cylindrical",
                  "Rectilindrical"};

  // Numbers that get no assignment here or in the loop below, such as 5 to 9, keep an empty name.
  // The loop copies from projections_, which must therefore be filled first; its pair {10, 4}
  // gives lens type 10 the name "Stereographic".
  lensTypes_[0] = "Rectilinear (Normal Lenses)";
  lensTypes_[1] = "Panoramic (Cylindrical)";
  lensTypes_[2] = "Fisheye (Equidistant)";
  lensTypes_[3] = "Fisheye (Equidistant, Full-frame)";
  lensTypes_[4] = "PSphere (Equirectangular)";
  lensTypes_[29] = "Fisheye (Equisolid)";
  // Types of the same geometry as a projection show the projection's word.
  for (const auto& [lens, projection] : {std::pair{10, 4}, {11, 5}, {12, 6}, {14, 7}, {28, 8}, {30, 10},
                                        {31, 11}, {36, 16}, {39, 19}, {40, 20}, {42, 22}, {43, 23}, {44, 24}})
    lensTypes_[lens] = projections_[projection];

  // This table and the two after it run in parallel: one index gives the display name, the script
  // token and the file extension of the same format. Index 7 is "Single layer JPEG", "JPEG" and
  // "jpg". An insertion has to be made at the same place in all three.
  formatNames_ = {"Multi-layer PSD w/ masks",
                  "Multi-layer PSD no masks",
                  "SmoothMove movie",
                  "LivePicture IVR movie",
                  "LivePicture Java",
                  "VRML background",
                  "Apple QTVR-panomovie",
                  "Single layer JPEG",
                  "Single layer PSD",
                  "Single layer PNG",
                  "Single layer TIFF",
                  "Multiple image TIFF",
                  "Multiple image TIFF w/ masks",
                  "3DMF",
                  "Blended, single layer TIFF",
                  "Single layer PSB",
                  "Multi-layer PSB w/ masks",
                  "Multi-layer PSB no masks"};
  // "TIFF_m" stands at both 11 and 14, so the token alone does not tell these two formats apart;
  // indexForPanoFormat returns 11 for it.
  formatTokens_ = {"PSD_mask", "PSD_nomask", "PAN",    "IVR",  "IVR_java", "VRML",     "QVTR",
                   "JPEG",     "PSD",        "PNG",    "TIFF", "TIFF_m",   "TIFF_mask", "3DMF",
                   "TIFF_m",   "PSB",        "PSB_mask", "PSB_nomask"};
  formatExtensions_ = {"psd", "psd", "pan", "ivr", "ivr", "vrml", "qvtr", "jpg", "psd",
                       "png", "tif", "",    "",    "3dm", "",     "psb",  "psb", "psb"};

  alignmentTypes_ = {"Horiz & Vert", "Vertical Line", "Horizontal Line"};

  interpolators_ = {"Poly3 (Bicubic)", "Spline16", "Spline36", "Sinc36/Lanczos", "Spline64",
                    "Bilinear", "Nearest Neighbor", "Sinc64/Lanczos", "Sinc256/Lanczos", "Sinc1024/Lanczos"};
  // Only the shown names change for other stitchers; the index numbers keep their places. Entries
  // 7, 8 and 9 then share one name, so a name does not lead back to a single index.
  if (!ownStitcherNames) {
    interpolators_[3] = "Sinc256";
    interpolators_[7] = "Sinc1024";
    interpolators_[8] = "Sinc1024";
    interpolators_[9] = "Sinc1024";
  }
}

std::string cPanoConstantConverter::projectionFormatStringForIndex(std::int32_t index) const {
  return at(projections_, index);
}
std::string cPanoConstantConverter::lensTypesStringForIndex(std::int32_t index) const { return at(lensTypes_, index); }
std::string cPanoConstantConverter::panoFormatStringForIndex(std::int32_t index) const {
  return at(formatNames_, index);
}
std::string cPanoConstantConverter::panoFormatTypeStringForIndex(std::int32_t index) const {
  return at(formatTokens_, index);
}
std::string cPanoConstantConverter::panoFileFormatsExtensionsForIndex(std::int32_t index) const {
  return at(formatExtensions_, index);
}
std::string cPanoConstantConverter::interpolatorSettingsForIndex(std::int32_t index) const {
  return at(interpolators_, index);
}

// Codes from 3 up have no table entry and are written with their number, so 3 gives "Line#3".
std::string cPanoConstantConverter::alignmentTypeForIndex(std::int32_t code) const {
  if (code < 0) return {};
  if (code <= 2) return alignmentTypes_[static_cast<std::size_t>(code)];
  return "Line#" + std::to_string(code);
}

// Searches the three fixed names only; a text such as "Line#3" from alignmentTypeForIndex yields
// no index.
std::optional<std::int16_t> cPanoConstantConverter::alignmentIndexForType(const std::string& name) const {
  for (std::size_t i = 0; i < alignmentTypes_.size(); ++i)
    if (alignmentTypes_[i] == name) return static_cast<std::int16_t>(i);
  return std::nullopt;
}

std::int16_t cPanoConstantConverter::lensTypeIndexForString(const std::string& name) const {
  for (std::size_t i = 0; i < lensTypes_.size(); ++i)
    if (lensTypes_[i] == name) return static_cast<std::int16_t>(i);
  return -1;
}

// The text is cut at the first " q" and trimmed before the search: "JPEG q90" becomes "JPEG" and
// gives 7. Without a " q" the token is compared as it stands, blanks included.
std::int16_t cPanoConstantConverter::indexForPanoFormat(const std::string& token) const {
  std::string text = token;
  if (const auto q = text.find(" q"); q != std::string::npos) text = vbTrim(text.substr(0, q));
  for (std::size_t i = 0; i < formatTokens_.size(); ++i)
    if (formatTokens_[i] == text) return static_cast<std::int16_t>(i);
  return -1;
}

// The engine's correspondence, so that the desk and the engine's results agree.
std::int16_t cPanoConstantConverter::lensTypeForProjection(std::int32_t projection) {
  return static_cast<std::int16_t>(engine::lensTypeForProjection(projection));
}

std::int32_t cPanoConstantConverter::projectionFormatForLensType(std::int32_t lensType) {
  return engine::projectionForLensType(lensType);
}

}  // namespace corv::desk
