/*
 * Checks the lookup tables that turn projection, lens type, file format, interpolator and
 * alignment numbers into names, and names back into numbers. In the tables of fixed length an
 * index out of range gives empty text rather than an error; a failed search gives -1 or, for
 * alignment, no value. Lens types and projections are numbered differently, so two static
 * functions convert between them.
 */
#include <gtest/gtest.h>

#include "desk/project/cPanoConstantConverter.h"

using namespace corv::desk;

namespace {

TEST(Vocabulary, CountsAreHighestIndices) {
  const cPanoConstantConverter c(true);
  // A count is the index of the last entry: 29 means thirty projections, 0 to 29, so a loop must
  // include the count itself.
  EXPECT_EQ(c.projectionFormatsCount(), 29);
  EXPECT_EQ(c.lensTypesCount(), 49);
  EXPECT_EQ(c.panoFileFormatsCount(), 17);
  EXPECT_EQ(c.interpolatorSettingsCount(), 9);
  EXPECT_EQ(c.alignmentTypesCount(), 2);
  // Every index up to and including the count has an entry in the full tables.
  for (int i = 0; i <= c.projectionFormatsCount(); ++i) EXPECT_FALSE(c.projectionFormatStringForIndex(i).empty()) << i;
  for (int i = 0; i <= c.panoFileFormatsCount(); ++i) EXPECT_FALSE(c.panoFormatTypeStringForIndex(i).empty()) << i;
  EXPECT_EQ(c.projectionFormatStringForIndex(c.projectionFormatsCount() + 1), "");
}

TEST(Vocabulary, LookupsAndRanges) {
  const cPanoConstantConverter c(true);
  EXPECT_EQ(c.projectionFormatStringForIndex(26), "Hybrid");
  EXPECT_EQ(c.projectionFormatStringForIndex(12), "Unused");
  EXPECT_EQ(c.projectionFormatStringForIndex(30), "");
  EXPECT_EQ(c.projectionFormatStringForIndex(-1), "");
  EXPECT_EQ(c.panoFormatTypeStringForIndex(-1), "");
  EXPECT_EQ(c.panoFormatTypeStringForIndex(14), "TIFF_m");
  EXPECT_EQ(c.panoFormatStringForIndex(14), "Blended, single layer TIFF");
  EXPECT_EQ(c.panoFileFormatsExtensionsForIndex(11), "");
  EXPECT_EQ(c.panoFileFormatsExtensionsForIndex(7), "jpg");
  EXPECT_EQ(c.lensTypesStringForIndex(40), "Behrmann Cylindrical Equal Area");
  EXPECT_EQ(c.lensTypesStringForIndex(29), "Fisheye (Equisolid)");
  EXPECT_EQ(c.lensTypesStringForIndex(30), c.projectionFormatStringForIndex(10));
  EXPECT_EQ(c.lensTypesStringForIndex(5), "");
  EXPECT_EQ(c.lensTypesStringForIndex(50), "");
  // The empty name's first index is 5.
  EXPECT_EQ(c.lensTypeIndexForString(""), 5);
  EXPECT_EQ(c.lensTypeIndexForString("Stereographic"), 10);
  EXPECT_EQ(c.lensTypeIndexForString("stereographic"), -1);
  // Alignment numbers past the named ones get a name made from the number; the search below
  // doesn't read such a name back.
  EXPECT_EQ(c.alignmentTypeForIndex(7), "Line#7");
  EXPECT_EQ(c.alignmentTypeForIndex(1), "Vertical Line");
  EXPECT_EQ(c.alignmentTypeForIndex(-1), "");
  EXPECT_EQ(c.alignmentIndexForType("Horizontal Line"), 2);
  EXPECT_FALSE(c.alignmentIndexForType("Line#3").has_value());
}

TEST(Vocabulary, FormatTokens) {
  const cPanoConstantConverter c(true);
  EXPECT_EQ(c.indexForPanoFormat("JPEG q90"), 7);
  // Formats 11 and 14 both carry TIFF_m, and the lower index wins, so 14 can't be recovered from
  // the token alone.
  EXPECT_EQ(c.indexForPanoFormat("TIFF_m"), 11);
  EXPECT_EQ(c.indexForPanoFormat("tiff"), -1);
  EXPECT_EQ(c.indexForPanoFormat("PSB_nomask"), 17);
  EXPECT_EQ(c.indexForPanoFormat("TIFF_m c:LZW"), -1);  // callers cut the options first
}

TEST(Vocabulary, LensTypesAndProjections) {
  EXPECT_EQ(cPanoConstantConverter::lensTypeForProjection(9), 29);
  EXPECT_EQ(cPanoConstantConverter::projectionFormatForLensType(29), 9);
  EXPECT_EQ(cPanoConstantConverter::projectionFormatForLensType(3), 3);
  EXPECT_EQ(cPanoConstantConverter::lensTypeForProjection(3), 2);
  EXPECT_EQ(cPanoConstantConverter::lensTypeForProjection(2), 4);
  EXPECT_EQ(cPanoConstantConverter::projectionFormatForLensType(4), 2);
  EXPECT_EQ(cPanoConstantConverter::lensTypeForProjection(29), 49);
  // The rule takes 20 off the lens type, as 29 - 20 is 9; for 7 it goes below zero instead of
  // failing.
  EXPECT_EQ(cPanoConstantConverter::projectionFormatForLensType(7), -13);  // unlisted: the offset rule
  for (int p = 0; p <= 29; ++p) {
    // Projection 3 becomes lens type 2, while it is lens type 3 that leads to projection 3, so it
    // is left out of the round trip.
    if (p == 3) continue;
    EXPECT_EQ(cPanoConstantConverter::projectionFormatForLensType(cPanoConstantConverter::lensTypeForProjection(p)), p);
  }
}

TEST(Vocabulary, InterpolatorNamesFollowTheStitcher) {
  // The constructor flag changes some of the names: index 3 is Sinc36/Lanczos with true and
  // Sinc256 with false.
  EXPECT_EQ(cPanoConstantConverter(true).interpolatorSettingsForIndex(3), "Sinc36/Lanczos");
  EXPECT_EQ(cPanoConstantConverter(false).interpolatorSettingsForIndex(3), "Sinc256");
  EXPECT_EQ(cPanoConstantConverter(false).interpolatorSettingsForIndex(9), "Sinc1024");
  EXPECT_EQ(cPanoConstantConverter(false).interpolatorSettingsForIndex(6), "Nearest Neighbor");
  EXPECT_EQ(cPanoConstantConverter(true).interpolatorSettingsForIndex(10), "");
}

}  // namespace
