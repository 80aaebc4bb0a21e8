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

std::string lensName(int lensType) {
  std::string name = trimSpacesAndTabs(cPanoConstantConverter().lensTypesStringForIndex(lensType));
  return name.empty() ? "type " + std::to_string(lensType) : name;
}

}  // namespace

std::string singleFieldRefusal(const std::string& field, const std::string& text) {
  float value = 0;
  if (readsAsSingle(text, value)) return {};
  const std::string limit = vbTextSingle(std::numeric_limits<float>::max());
  return field + " must be a number from -" + limit + " to " + limit + ", not " + quoteString(text) + ".";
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
  if (readsAsSingle(text, value) && lensFovRange(lensType).contains(value)) return {};
  return "The horizontal field of view of a " + lensName(lensType) + " lens must be " + lensFovRangeText(lensType) +
         ", not " + quoteString(text) + ".";
}

std::string focalLengthRefusal(const std::string& text) {
  float value = 0;
  if (readsAsSingle(text, value) && value > 0) return {};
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
