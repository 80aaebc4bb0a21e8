/*
 * Judges typed texts: each judge returns an empty string when the value is taken, or the sentence
 * that refuses it. Text passes from a check that it is a number, through the conversions the
 * project itself uses, to a range test; a VbError from a conversion ends as a refusal. Lens limits
 * come from the stitcher's projection functions with default parameters, panorama limits from the
 * same functions with parameters built from the settings at each call.
 */
#include "desk/project/valuelimits.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "desk/project/cPanoConstantConverter.h"
#include "desk/project/scripttext.h"
#include "desk/services/cSettings.h"
#include "desk/services/programinfo.h"
#include "desk/services/conversions.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"
#include "engine/names.h"
#include "engine/projections.h"
#include "engine/script.h"

namespace corv::desk {

namespace {

// The text a refusal quotes: as typed, with line breaks and tabs (a pasted
// text keeps them) written out, so that the message shows them on its line.
std::string quotedTyped(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else if (c == '\t') shown += "\\t";
    else shown += c;
  }
  return quoteString(shown);
}

// The value the project would hold, or none when the text names a number
// beyond the single range.
bool readsAsSingle(const std::string& text, float& value) {
  // When mcSng throws, the assignment does not happen and value keeps what the caller put there.
  // The judges start it at 0, and panoramaFovRefusal relies on that when it words its message.
  try {
    value = mcSng(text);
    return true;
  } catch (const VbError&) {
    return false;
  }
}

// As readsAsSingle, for a text that must be a number written whole: none
// when anything but blanks stands around it ("3abc", "0+5", "abc").
bool readsAsTypedSingle(const std::string& text, float& value) {
  return isNumberText(text) && readsAsSingle(text, value);
}

std::string singleRangeRefusal(const std::string& field, const std::string& text) {
  const std::string limit = vbTextSingle(std::numeric_limits<float>::max());
  return field + " must be a number from -" + limit + " to " + limit + ", not " + quotedTyped(text) + ".";
}

// The stitcher's context for the panorama's projection, with the parameters
// the settings write into the p line.
engine::ProjectionContext panoramaContext(int projection) {
  engine::ProjectionParams params;
  params.code = projection;
  double values[20] = {};
  int count = 0;
  // A failure anywhere in the list drops the parts already read as well, so the engine never gets
  // half a list. The cap of 20 is the size of the array.
  try {
    for (const std::string& part : splitToCollection(createPLineExtraParams(projection, settings()), ",", true)) {
      if (count == 20) break;
      values[count++] = mCDbl(part);
    }
  } catch (const std::exception&) {
    count = 0;  // the defaults, as a fresh settings file has them
  }
  engine::setProjectionParams(values, count, params);
  // The user projection passed is empty, so this context says nothing about a user-defined one.
  // panoramaFovRangeText and panoramaFovRefusal answer for that code before they would come here.
  return engine::makeProjectionContext(params, engine::UserProjection{});
}

std::string lensName(int lensType) {
  std::string name = trimSpacesAndTabs(cPanoConstantConverter().lensTypesStringForIndex(lensType));
  return name.empty() ? "type " + std::to_string(lensType) : name;
}

}  // namespace

std::string singleFieldRefusal(const std::string& field, const std::string& text) {
  float value = 0;
  if (readsAsSingle(text, value)) return {};
  return singleRangeRefusal(field, text);
}

std::string typedSingleRefusal(const std::string& field, const std::string& text) {
  float value = 0;
  if (readsAsTypedSingle(text, value)) return {};
  return singleRangeRefusal(field, text);
}

std::string multiplierRefusal(const std::string& field, const std::string& text) {
  float value = 0;
  // Both sides are singles, so a typed 0.001 is compared with the limit at the limit's own
  // precision.
  if (readsAsTypedSingle(text, value) && value >= kSmallestMultiplier) return {};
  return field + " must be a number of at least " + vbTextSingle(kSmallestMultiplier) + ", not " + quotedTyped(text) +
         ".";
}

std::string wholeFieldRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                              std::int32_t highest) {
  if (isNumberText(text)) {
    try {
      // The number is compared as typed, before any rounding: with a range of 1 to 100, 100.4 is
      // refused here, while wholeNumberRefusal rounds it to 100 first and takes it.
      const double value = mCDbl(text);
      if (value >= lowest && value <= highest) return {};
    } catch (const VbError&) {
      // Beyond every range.
    }
  }
  return field + " must be a number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not " +
         quotedTyped(text) + ".";
}

FovRange lensFovRange(int lensType) {
  // The stitcher refuses a photograph whose projection does not grow toward
  // the edge of its field of view (a rectilinear lens cannot reach 180).
  FovRange range;
  // A lens type without a direct projection keeps the default range, up to and including 360.
  const int projection = engine::projectionForLensType(lensType);
  if (!engine::isDirectProjection(projection)) return range;
  // Built at the first call and shared by all lens types. That holds because it uses default
  // parameters only and nothing from the settings.
  static const engine::ProjectionContext context = engine::makeDefaultProjectionContext();
  if (engine::scalesFieldOfView(context, range.widest, projection)) return range;
  double edge = 0;
  bool reached = false;
  // Reached only when a full turn does not scale. An edge of 180 that is not itself reached gives
  // a range that takes 179.9 and refuses 180; when no edge is found, 360 stays.
  if (engine::fieldOfViewEdge(context, range.widest, projection, edge, reached)) {
    range.widest = edge;
    range.widestIncluded = reached;
  }
  return range;
}

std::string lensFovRangeText(int lensType) {
  const FovRange range = lensFovRange(lensType);
  return std::string("above 0 and ") + (range.widestIncluded ? "at most " : "below ") + vbText(range.widest) +
         " degrees";
}

std::string lensFovRefusal(int lensType, const std::string& text) {
  float value = 0;
  // The single the project would hold is judged, not the digits typed: 179.99999999 becomes 180 as
  // a single, so a lens that must stay below 180 refuses it.
  if (readsAsTypedSingle(text, value) && lensFovRange(lensType).contains(value)) return {};
  return "The horizontal field of view of a " + lensName(lensType) + " lens must be " + lensFovRangeText(lensType) +
         ", not " + quotedTyped(text) + ".";
}

std::string focalLengthRefusal(const std::string& text) {
  float value = 0;
  if (readsAsTypedSingle(text, value) && value > 0) return {};
  return "The focal length must be a number above 0 mm, not " + quotedTyped(text) + ".";
}

std::string numberFieldRefusal(const std::string& field, const std::string& text) {
  float value = 0;
  // An empty box is taken before the number test, which would otherwise decide about it; it stands
  // for 0.
  if (trimSpacesAndTabs(text).empty()) return {};
  if (isNumberText(text) && readsAsSingle(text, value) && std::isfinite(value)) return {};
  const std::string limit = vbTextSingle(std::numeric_limits<float>::max());
  return field + " must be a number from -" + limit + " to " + limit + ", not " + quotedTyped(text) + ".";
}

std::string positiveNumberRefusal(const std::string& field, const std::string& unit, const std::string& text) {
  float value = 0;
  if (isNumberText(text) && readsAsSingle(text, value) && std::isfinite(value) && value > 0) return {};
  return field + " must be a number above 0" + (unit.empty() ? std::string() : " " + unit) + ", not " +
         quotedTyped(text) + ".";
}

std::string panoramaFovRangeText(int projection, double typed) {
  if (!engine::isDirectProjection(projection) || projection == engine::kProjUserDefined) return "above 0 degrees";
  const engine::ProjectionContext context = panoramaContext(projection);
  double edge = 0;
  bool reached = false;
  // The edge of the width typed, else of a full turn.
  for (const double fov : {typed, 360.0}) {
    // Only a width that fails to scale has an edge to report. If 120 was typed and scales, the
    // loop goes on to 360; if that scales too, the text names no upper limit. The negated
    // comparison also skips a NaN.
    if (!(fov > 0) || engine::scalesFieldOfView(context, fov, projection)) continue;
    if (engine::fieldOfViewEdge(context, fov, projection, edge, reached))
      return std::string("above 0 and ") + (reached ? "at most " : "below ") + vbText(edge) + " degrees";
  }
  return "above 0 degrees";
}

bool panoramaFovScales(int projection, double fov) {
  // The test for a positive width comes first, so the settings are read and a context built only
  // when there is something to scale.
  return fov > 0 && engine::scalesFieldOfView(panoramaContext(projection), fov, projection);
}

std::string panoramaFovRefusal(int projection, const std::string& text) {
  float value = 0;
  double typed = 0;
  if (typedNumber(text, typed) && readsAsSingle(text, value) && value > 0) {
    // A user-defined projection's formulas are the user's own: any width
    // above 0; a projection the engine does not have is refused by it when run.
    if (projection == engine::kProjUserDefined ||
        (!engine::isDirectProjection(projection) && projection != engine::kProjHybrid))
      return {};
    // The width is tested as the single the project would hold, not as the double that typedNumber
    // read.
    if (panoramaFovScales(projection, value)) return {};
  }
  const std::string name = trimSpacesAndTabs(cPanoConstantConverter().projectionFormatStringForIndex(projection));
  // The typed width is handed on so that the limit named is the edge found for it. A text that
  // could not be read left value at 0, and it and a negative number get the edge of a full turn.
  return "The panorama's field of view" + (name.empty() ? std::string() : " (" + name + ")") + " must be " +
         panoramaFovRangeText(projection, value > 0 ? value : 360.0) + ", not " + quotedTyped(text) + ".";
}

bool typedNumber(const std::string& text, double& value) {
  if (!isNumberText(text)) return false;
  try {
    value = mCDbl(text);
    // An infinite result is already stored in value when this returns false, so callers must go by
    // the return value.
    return std::isfinite(value);
  } catch (const VbError&) {
    return false;
  }
}

namespace {

std::string wholeRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                         std::int32_t highest, std::int32_t* kept, bool fractionTaken) {
  double value = 0;
  // These bounds let through only numbers that round into 32 bits, so vbCLng cannot overflow:
  // 2147483647.5 would round to the even 2147483648. Where fractions are taken, the range is
  // tested after rounding: with 1 to 100, 100.5 rounds to 100 and is kept, 0.5 rounds to 0 and is
  // refused.
  if (typedNumber(text, value) && value > -2147483648.5 && value < 2147483647.5 &&
      (fractionTaken || value == std::floor(value))) {
    const std::int32_t whole = vbCLng(value);
    if (whole >= lowest && whole <= highest) {
      // Written only on acceptance, so after a refusal the caller's earlier value stands.
      if (kept) *kept = whole;
      return {};
    }
  }
  return field + " must be a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
         ", not " + quotedTyped(text) + ".";
}

}  // namespace

std::string wholeNumberRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                               std::int32_t highest, std::int32_t* kept) {
  return wholeRefusal(field, text, lowest, highest, kept, true);
}

std::string countRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                         std::int32_t highest, std::int32_t* kept) {
  return wholeRefusal(field, text, lowest, highest, kept, false);
}

std::string numberRangeRefusal(const std::string& field, const std::string& text, double lowest, double highest) {
  double value = 0;
  // Without an upper limit the single range takes its place: 1e39 fits a double but is refused.
  // With a finite limit, that limit alone decides.
  if (typedNumber(text, value) && value >= lowest && value <= highest &&
      (std::isinf(highest) ? std::fabs(value) <= std::numeric_limits<float>::max() : true))
    return {};
  const std::string range =
      std::isinf(highest) ? "of at least " + vbText(lowest) : "from " + vbText(lowest) + " to " + vbText(highest);
  return field + " must be a number " + range + ", not " + quotedTyped(text) + ".";
}

std::string listItemRefusal(const std::string& field, const std::string& text, const std::vector<std::string>& items,
                            std::string* kept) {
  const std::string typed = trimSpacesAndTabs(text);
  // Items are compared as text, not as numbers: 25 finds "25%", but 025 does not. kept gets the
  // item's own spelling, with its percent sign, and a blank text matches nothing.
  for (const std::string& item : items)
    if (!typed.empty() && (item == typed || item == typed + "%")) {
      if (kept) *kept = item;
      return {};
    }
  // Consecutive whole numbers read as their first and last.
  bool consecutive = items.size() > 2;
  // Each item must equal the first plus its place: 1, 2, 3, 4 is shown as "1 to 4", while 1, 2, 4
  // fails at the third, where 3 is expected. Percentages fail at once because of their sign, and
  // lists of one or two items are written out.
  for (std::size_t k = 0; consecutive && k < items.size(); ++k)
    consecutive = items[k] == std::to_string(std::atoi(items.front().c_str()) + static_cast<int>(k));
  std::string listed;
  if (consecutive) listed = items.front() + " to " + items.back();
  else
    for (const std::string& item : items) listed += (listed.empty() ? "" : ", ") + item;
  return field + " must be one of the list's values (" + listed + "), not " + quotedTyped(text) + ".";
}

std::string requiredNameRefusal(const std::string& field, const std::string& text) {
  if (!trimSpacesAndTabs(text).empty()) return {};
  return field + " must not be empty: " + kProgramTitle + " cannot work without it.";
}

}  // namespace corv::desk
