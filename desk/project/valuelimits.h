// What a number typed into the window must be before the project takes it:
// a value the project can hold (a single, a whole number), and a lens's
// horizontal field of view or focal length the stitcher can draw a
// photograph with. Each judge gives the message that refuses the text, or an
// empty text when the value is taken.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace corv::desk {

// A field held as a single: `field` must be a number from -3.402823E+38 to
// 3.402823E+38 ("1e400" is refused).
std::string singleFieldRefusal(const std::string& field, const std::string& text);
// The same for a number the user types, which must also be written whole:
// "abc", "3abc" and "0+5" are refused; "+5", " 12.5 ", "1,5" and "1e2" are
// numbers. The judges below read typed numbers so.
std::string typedSingleRefusal(const std::string& field, const std::string& text);

// A focal length multiplier: below this the lens tab would work with 1
// instead, so a smaller one (0, a negative one) is refused.
inline constexpr float kSmallestMultiplier = 0.001f;
std::string multiplierRefusal(const std::string& field, const std::string& text);

// A field held as a whole number (the number typed is rounded): `field` must
// be a number from `lowest` to `highest`.
std::string wholeFieldRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                              std::int32_t highest);

// The fields of view the stitcher draws a photograph of a lens type with:
// above 0 and up to (widestIncluded) or below `widest` degrees. The stitcher
// judges each lens type by its projection; no lens shows more than a full turn.
struct FovRange {
  double widest = 360;
  bool widestIncluded = true;
  bool contains(double fov) const { return fov > 0 && (widestIncluded ? fov <= widest : fov < widest); }
};
FovRange lensFovRange(int lensType);
// "above 0 and below 180 degrees", "above 0 and at most 360 degrees".
std::string lensFovRangeText(int lensType);

// The horizontal field of view typed for a lens type: a number the project
// holds, within lensFovRange.
std::string lensFovRefusal(int lensType, const std::string& text);
// A focal length typed (millimetres): a number above 0.
std::string focalLengthRefusal(const std::string& text);

// A box that must hold a number written out ("1,5" reads 1.5; an empty box
// reads 0): a text that is no number ("nan", "abc", "12x") or one beyond the
// single range is refused with the single range.
std::string numberFieldRefusal(const std::string& field, const std::string& text);
// A box that must hold a number above 0 written out; `unit` ("degrees")
// follows the 0 in the message.
std::string positiveNumberRefusal(const std::string& field, const std::string& unit, const std::string& text);
// The panorama's field of view for an output projection code, with the
// projection parameters the settings hold: above 0 and as wide as the
// stitcher can scale the projection. "above 0 and below 180 degrees", "above
// 0 degrees" where every width scales.
std::string panoramaFovRangeText(int projection, double typed = 360);
// Whether the stitcher can scale a panorama of this projection and field of
// view with the projection parameters the settings hold.
bool panoramaFovScales(int projection, double fov);
// The field of view typed for the panorama: a number the project holds that
// the stitcher can draw the projection with.
std::string panoramaFovRefusal(int projection, const std::string& text);

// ---- Counts, ranges and names of dialogs ----------------------------------------

// The value of a box that takes only a number: the whole text one number
// ("1,5" reads as 1.5) that a double holds; none for "abc", "nan", "1e400", "".
bool typedNumber(const std::string& text, double& value);
// `field` must be a whole number from `lowest` to `highest` (kNoWholeLimit:
// the largest a whole number field holds, 2147483647); a fraction is taken
// rounded, halves to even. The rounded value is given back in `kept` when it
// is taken.
inline constexpr std::int32_t kNoWholeLimit = std::numeric_limits<std::int32_t>::max();
std::string wholeNumberRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                               std::int32_t highest, std::int32_t* kept = nullptr);
// The same for a box that holds a count or a number of seconds: only a whole
// number is taken ("2.5" is refused too), so what is kept is what was typed.
std::string countRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                         std::int32_t highest, std::int32_t* kept = nullptr);
// `field` must be a number from `lowest` to `highest`, both included; with
// `highest` infinite, a number of at least `lowest` that a single holds.
std::string numberRangeRefusal(const std::string& field, const std::string& text, double lowest, double highest);
// A box of an editable list that takes only one of the list's items: the
// text (blanks around it ignored) must be one of `items`, or, for a list of
// percentages ("25%"), that number without its "%". The item is given back
// in `kept` when it is taken.
std::string listItemRefusal(const std::string& field, const std::string& text, const std::vector<std::string>& items,
                            std::string* kept = nullptr);
// A name the program cannot work without: `field` must not be empty (blanks
// alone count as empty).
std::string requiredNameRefusal(const std::string& field, const std::string& text);

}  // namespace corv::desk
