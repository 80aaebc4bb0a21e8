/*
 * Answers geometric questions about output projections, partly from fixed lists of projection
 * numbers and partly by asking the panorama library where a direction or a pixel lands. The two
 * conversion wrappers add the stored projection_ and turn exceptions into a report, and the height
 * and vertical field of view calculations are built on them, so setProjection has to come first.
 * The field of view limits, the straight-line lists and the reference-image choice take the
 * projection as an argument instead. The Hybrid test uses neither: it calls the library directly
 * with the Hybrid number.
 */
#include "desk/project/cProjectionMapper.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include "desk/project/PanoToolsAPI.h"
#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/mathroutines.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

constexpr std::int32_t kHybrid = 26;

// A VbError keeps its own number and description; other exceptions are converted first. The
// pointer form of the cast gives null for them instead of throwing.
VbError asVbError(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
  return toVbError(e);
}

}  // namespace

void cProjectionMapper::constrainFOVForProjection(std::int32_t proj, float& fov, float& vfov) {
  switch (proj) {
    case 0: case 3: case 6: case 9: case 10: case 11: case 16:
      fov = minOf(fov, 179.0f);
      vfov = minOf(vfov, 179.0f);
      return;
    // Only the vertical field is capped in this group; fov passes through unchanged.
    case 1: case 5: case 7: case 8: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
    case 27: case 28:
      vfov = minOf(vfov, 179.0f);
      return;
    case 13: case 14: case 15: case 25: case 29: case kHybrid: {
      float maxYaw = 0, maxPitch = 0;
      if (proj == kHybrid) {
        const cSettings& s = settings();
        const std::int32_t quadrants[4] = {s.projectionHybridQuadrant1, s.projectionHybridQuadrant2,
                                           s.projectionHybridQuadrant3, s.projectionHybridQuadrant4};
        // A quadrant that names the Hybrid projection itself has no limits of
        // its own: such a configuration is refused and the values stay.
        for (std::int32_t q : quadrants) {
          if (q == kHybrid) {
            debugOutput("constrainFOVForProjection: hybrid quadrant cannot be Hybrid (" + std::to_string(q) + ")");
            return;
          }
        }
        // The four quadrants share one canvas, so the tightest yaw and the tightest pitch count,
        // even if they come from different quadrants. The first pass seeds both values, because
        // the initial zeros would win each comparison.
        for (int i = 0; i < 4; ++i) {
          float y = 0, p = 0;
          maxAnglesForProjection(quadrants[i], y, p);
          if (i == 0 || y < maxYaw) maxYaw = y;
          if (i == 0 || p < maxPitch) maxPitch = p;
        }
      } else {
        maxAnglesForProjection(proj, maxYaw, maxPitch);
      }
      // The limits are half angles from the centre, hence the doubling, and one degree is held
      // back from the edge: a maxPitch of 90 caps vfov at 179.
      vfov = minOf(vfov, 2.0f * maxPitch - 1.0f);
      fov = minOf(fov, 2.0f * maxYaw - 1.0f);
      return;
    }
    default:
      return;
  }
}

std::int32_t cProjectionMapper::yawPitchToPixels(float yaw, float pitch, std::int32_t imgPixWidth, float imgFovWidth,
                                                 std::int32_t& ansXPixels, std::int32_t& ansYPixels) {
  try {
    return yawPitchToPixelsAPI(yaw, pitch, imgPixWidth, imgFovWidth, projection_, ansXPixels, ansYPixels);
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    // The user sees this failure in a dialog, together with the inputs; pixelsToYawPitch only
    // writes its own to the debug output.
    app().dialogs().messageBox("yawPitchToPixels: Error " + std::to_string(error.number()) + ": " +
                                   error.description() + ". yaw,pitch=" + vbTextSingle(yaw) + "," +
                                   vbTextSingle(pitch) + ".  Projection=" + std::to_string(projection_) +
                                   ". FOV=" + vbTextSingle(imgFovWidth) + ". Width=" + std::to_string(imgPixWidth),
                               vb::OKOnly, "");
    return 0;
  }
}

std::int32_t cProjectionMapper::pixelsToYawPitch(float x, float y, std::int32_t imgPixWidth, float imgFovWidth,
                                                 float& ansYaw, float& ansPitch) {
  try {
    return pixelsToYawPitchAPI(x, y, imgPixWidth, imgFovWidth, projection_, ansYaw, ansPitch);
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("pixelsToYawPitch: Error " + std::to_string(error.number()) + ". x,y position=" + vbTextSingle(x) +
                "," + vbTextSingle(y) + ".  Projection=" + std::to_string(projection_) +
                ". FOV=" + vbTextSingle(imgFovWidth) + ". Width=" + std::to_string(imgPixWidth));
    return 0;
  }
}

// Asks for the pitch at the middle of the top edge, half the height above the centre, and doubles
// it because the view is symmetrical about the centre: a pitch of 30 gives 60 degrees. Where the
// library cannot map that point, 179 is returned, the same cap constrainFOVForProjection uses.
float cProjectionMapper::VFovFromFov(float fov, std::int32_t imgWidth, std::int32_t imgHeight) {
  float yaw = 0, pitch = 0;
  const std::int32_t result =
      pixelsToYawPitch(0.0f, static_cast<float>(imgHeight) / 2.0f, imgWidth, fov, yaw, pitch);
  if (result != 0) return 179.0f;
  return 2.0f * pitch;
}

// The reverse of VFovFromFov: it finds the pixel row of the direction half of vfov above the
// centre and doubles it, so a mapped height is always even.
std::int32_t cProjectionMapper::imageHeightFromVFov(float fov, float vfov, std::int32_t imgWidth) {
  std::int32_t x = 0, y = 0;
  const std::int32_t result = yawPitchToPixels(0.0f, vfov / 2.0f, imgWidth, fov, x, y);
  if (result == 0) return 2 * y;
  debugOutput("imageHeightFromVFov: invalid result.  fov=" + vbTextSingle(fov) + ", vfov=" + vbTextSingle(vfov) +
              ", imgWidth=" + std::to_string(imgWidth));
  // The fallback takes degrees as proportional to pixels: vfov 90 with fov 180 on a width of 2000
  // gives 1000.
  return vbCLng(static_cast<double>(vfov) / fov * imgWidth);
}

bool cProjectionMapper::isHybridCompatible(int axis) {
  try {
    bool compatible = true;
    for (int a = 0; a <= 80 && compatible; a += 20) {
      float y1 = 0, p1 = 0, y2 = 0, p2 = 0;
      const float d = static_cast<float>(a);
      switch (axis) {
        case 1: y1 = -0.01f; p1 = d; y2 = 0.01f; p2 = d; break;
        case 2: y1 = -d; p1 = -0.01f; y2 = -d; p2 = 0.01f; break;
        case 3: y1 = -0.01f; p1 = -d; y2 = 0.01f; p2 = -d; break;
        case 4: y1 = d; p1 = -0.01f; y2 = d; p2 = 0.01f; break;
        // Thrown into this method's own catch, so a wrong axis is logged and answered with false.
        default: throw VbError(vberr::InvalidCall);
      }
      std::int32_t x1 = 0, py1 = 0, x2 = 0, py2 = 0;
      // A side the projection cannot map at all is no continuity either.
      if (yawPitchToPixelsAPI(y1, p1, 1000, 100.0f, kHybrid, x1, py1) != 0 ||
          yawPitchToPixelsAPI(y2, p2, 1000, 100.0f, kHybrid, x2, py2) != 0)
        return false;
      // 64-bit difference: a failed side may report far-away positions.
      const std::int64_t diff = (axis == 1 || axis == 3) ? std::int64_t{py1} - py2 : std::int64_t{x1} - x2;
      // One pixel of difference is allowed for rounding: 412 and 413 pass, 412 and 414 do not.
      compatible = std::llabs(diff) < 2;
    }
    return compatible;
  } catch (const std::exception& e) {
    debugOutput("isHybridCompatible error " + std::to_string(asVbError(e).number()));
    return false;
  }
}

void cProjectionMapper::getProjectionAttributes(std::int32_t projection, bool& straightHLines, bool& straightVLines) {
  straightHLines = false;
  straightVLines = false;
  // No projection here has straight horizontals without straight verticals, and
  // canOptimizeReferenceImage relies on that by testing for both and then for verticals alone.
  switch (projection) {
    case 0: case 14: case 15: case 16: case 27:
      straightHLines = true;
      straightVLines = true;
      break;
    case 1: case 2: case 5: case 8: case 13: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
    case 28: case 29:
      straightVLines = true;
      break;
    default:
      break;
  }
}

void cProjectionMapper::canOptimizeReferenceImage(std::int32_t projection, int hlCount, int vlCount, bool& yaw,
                                                  bool& pitch, bool& roll) {
  yaw = pitch = roll = false;
  bool h = false, v = false;
  getProjectionAttributes(projection, h, v);
  if (h && v) {
    if (vlCount > 1) pitch = roll = true;
    if (vlCount == 1) roll = true;
    if (hlCount > 1) yaw = roll = true;
    if (hlCount == 1) roll = true;
    // One line of each kind fixes roll and pitch, while yaw needs a second horizontal line.
    if (hlCount == 1 && vlCount == 1) pitch = true;
  } else if (v) {
    if (vlCount > 0) roll = true;
    if (vlCount > 1) pitch = true;
  }
  // Reached only when lines exist but the rules above chose nothing: horizontal lines alone where
  // just verticals stay straight, or lines of either kind where neither does. Without lines, all
  // three angles stay false.
  if (hlCount + vlCount > 0 && !yaw && !pitch && !roll) {
    roll = true;
    if (hlCount > 0) pitch = true;
    if (vlCount > 0) yaw = true;
  }
}

}  // namespace corv::desk
