#include "desk/project/valuelimits.h"

#include <cmath>
#include <limits>

#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/conversions.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"
#include "engine/names.h"
#include "engine/projections.h"

namespace corv::desk {

namespace {

// The value the project would hold, or none when the text names a number
// beyond the single range.
bool readsAsSingle(const std::string& text, float& value) {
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
  return field + " must be a number from -" + limit + " to " + limit + ", not " + quoteString(text) + ".";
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
  if (readsAsTypedSingle(text, value) && value >= kSmallestMultiplier) return {};
  return field + " must be a number of at least " + vbTextSingle(kSmallestMultiplier) + ", not " + quoteString(text) +
         ".";
}

std::string wholeFieldRefusal(const std::string& field, const std::string& text, std::int32_t lowest,
                              std::int32_t highest) {
  if (isNumberText(text)) {
    try {
      const double value = mCDbl(text);
      if (value >= lowest && value <= highest) return {};
    } catch (const VbError&) {
      // Beyond every range.
    }
  }
  return field + " must be a number from " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not " +
         quoteString(text) + ".";
}

FovRange lensFovRange(int lensType) {
  // The stitcher refuses a photograph whose projection does not grow toward
  // the edge of its field of view (a rectilinear lens cannot reach 180).
  FovRange range;
  const int projection = engine::projectionForLensType(lensType);
  if (!engine::isDirectProjection(projection)) return range;
  static const engine::ProjectionContext context = engine::makeDefaultProjectionContext();
  if (engine::scalesFieldOfView(context, range.widest, projection)) return range;
  double edge = 0;
  bool reached = false;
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
  if (readsAsTypedSingle(text, value) && lensFovRange(lensType).contains(value)) return {};
  return "The horizontal field of view of a " + lensName(lensType) + " lens must be " + lensFovRangeText(lensType) +
         ", not " + quoteString(text) + ".";
}

std::string focalLengthRefusal(const std::string& text) {
  float value = 0;
  if (readsAsTypedSingle(text, value) && value > 0) return {};
  return "The focal length must be a number above 0 mm, not " + quoteString(text) + ".";
}

std::string numberFieldRefusal(const std::string& field, const std::string& text) {
  float value = 0;
  if (trimSpacesAndTabs(text).empty()) return {};
  if (isNumberText(text) && readsAsSingle(text, value) && std::isfinite(value)) return {};
  const std::string limit = vbTextSingle(std::numeric_limits<float>::max());
  return field + " must be a number from -" + limit + " to " + limit + ", not " + quoteString(text) + ".";
}

std::string positiveNumberRefusal(const std::string& field, const std::string& unit, const std::string& text) {
  float value = 0;
  if (isNumberText(text) && readsAsSingle(text, value) && std::isfinite(value) && value > 0) return {};
  return field + " must be a number above 0" + (unit.empty() ? std::string() : " " + unit) + ", not " +
         quoteString(text) + ".";
}

}  // namespace corv::desk
