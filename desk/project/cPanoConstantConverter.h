// The fixed vocabularies corvdesk shares between its windows, its script
// writers and its readers: output projections, lens types, output file
// formats, interpolators and control-point alignment types. Every table is
// indexed by the number the project stores and the scripts carry. Cheap to
// make; each user creates its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace corv::desk {

class cPanoConstantConverter {
 public:
  // The interpolator names follow the stitcher configured at this moment.
  cPanoConstantConverter();
  // The same tables with the own engine's interpolator names or the others'.
  explicit cPanoConstantConverter(bool ownStitcherNames);

  // The highest valid index of each table (callers loop 0..value inclusive).
  std::int16_t projectionFormatsCount() const { return 29; }
  std::int16_t lensTypesCount() const { return 49; }
  std::int16_t panoFileFormatsCount() const { return 17; }
  std::int16_t interpolatorSettingsCount() const { return 9; }
  std::int16_t alignmentTypesCount() const { return 2; }

  // Names and tokens; "" for an index outside the table.
  std::string projectionFormatStringForIndex(std::int32_t index) const;
  std::string lensTypesStringForIndex(std::int32_t index) const;
  std::string panoFormatStringForIndex(std::int32_t index) const;
  std::string panoFormatTypeStringForIndex(std::int32_t index) const;
  std::string panoFileFormatsExtensionsForIndex(std::int32_t index) const;
  std::string interpolatorSettingsForIndex(std::int32_t index) const;
  // 0-2 the table's name, above 2 "Line#<code>", below 0 "".
  std::string alignmentTypeForIndex(std::int32_t code) const;

  // The index whose alignment name equals the text exactly; none otherwise.
  std::optional<std::int16_t> alignmentIndexForType(const std::string& name) const;
  // The lowest lens-type index whose name equals the text exactly; -1 when none.
  std::int16_t lensTypeIndexForString(const std::string& name) const;
  // The output format of a script token (a " q" quality suffix is dropped);
  // -1 when the token is not in the table.
  std::int16_t indexForPanoFormat(const std::string& token) const;

  // The lens type of an image taken in a projection's geometry, and back.
  static std::int16_t lensTypeForProjection(std::int32_t projection);
  static std::int32_t projectionFormatForLensType(std::int32_t lensType);

 private:
  std::array<std::string, 18> formatTokens_;
  std::array<std::string, 18> formatNames_;
  std::array<std::string, 18> formatExtensions_;
  std::array<std::string, 30> projections_;
  std::array<std::string, 50> lensTypes_;
  std::array<std::string, 3> alignmentTypes_;
  std::array<std::string, 10> interpolators_;
};

}  // namespace corv::desk
