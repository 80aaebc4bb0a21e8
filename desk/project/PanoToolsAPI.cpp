/*
 * Carries pixel and angle conversions to the projection library in two styles. remapCoord,
 * yawPitchToPixelsAPI and pixelsToYawPitchAPI narrow the results to whole pixels or single
 * precision, catch exceptions, log them and return a fixed code. The unrounded wrappers work in
 * doubles, let exceptions pass to the caller and write their outputs only when the library returns
 * 0. Mappings that involve a source image first build zeroed image and panorama records through
 * the two fill functions. applyProjectionSettings stands apart: it prepares the formulas and extra
 * parameters completely before handing either to the library.
 */
#include "desk/project/PanoToolsAPI.h"

#include <cstring>
#include <exception>
#include <memory>

#include "desk/services/cSettings.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

namespace lib = corv::corvanta;

// Writes only the fields named here, so the caller must pass a record that is already zeroed.
// Without withPosition the position, camera, distortion and distInfo entries keep those zeros.
void fillImageRecord(lib::ImageRecord& r, const PanoImageValues& f, std::int32_t projection, bool withPosition) {
  r.width = f.width;
  r.height = f.height;
  r.fov = f.lens_FOV;
  r.projection = projection;
  if (!withPosition) return;
  r.position[0] = f.yaw;
  r.position[1] = f.pitch;
  r.position[2] = f.roll;
  for (int i = 0; i < 8; ++i) r.camera[i] = f.camera[i];
  // The order of this list fixes which distortion slot each coefficient gets: a to e take slots 0
  // to 4, then g takes 5 and t takes 6. There is no f among them.
  const float lens[7] = {f.lens_a, f.lens_b, f.lens_c, f.lens_d, f.lens_e, f.lens_g, f.lens_t};
  for (int i = 0; i < 7; ++i) r.distortion[i] = lens[i];
  r.distInfo[0] = 0.0;
  r.distInfo[1] = 1.0;
  r.distInfo[2] = 0.0;
  r.distInfo[3] = 1.0;
}

// Sets size, field of view and projection only. The position and lens entries stay as the caller
// initialised them, which is zero in the callers here.
void fillPanoramaRecord(lib::ImageRecord& r, std::int32_t width, std::int32_t height, double fov,
                        std::int32_t projection) {
  r.width = width;
  r.height = height;
  r.fov = fov;
  r.projection = projection;
}

// Gives the catch blocks one error type to log. An exception that already is a VbError keeps its
// own number and description; another one is translated by toVbError.
VbError asVbError(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
  return toVbError(e);
}

// Drops the space character only, so tabs and line breaks stay in the text. Letters are compared
// by range instead of through toupper, which keeps the result independent of the locale and leaves
// bytes outside a to z unchanged. For example, "x * cos(y)" becomes "X*COS(Y)".
std::string upperWithoutBlanks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

}  // namespace

std::string formatPointText(const corvanta::PointRecord& point) {
  return "(" + vbText(point.x) + "," + vbText(point.y) + ")";
}

void copyFormulaText(const std::string& text, char* field, std::size_t fieldSize) {
  const std::string bytes = upperWithoutBlanks(text);
  // The test comes after the blanks are removed, so a text of spaces alone is refused as well.
  if (bytes.empty()) throw VbError(vberr::InvalidCall, "User-defined projection formula is empty");
  // Equality is refused too, because one byte must remain for the terminating zero: a field of 8
  // bytes takes at most 7 characters, counted without the blanks.
  if (bytes.size() >= fieldSize)
    throw VbError(vberr::InvalidCall, "User-defined projection formula is too long (at most " +
                                          std::to_string(fieldSize - 1) + " characters)");
  // Copies no terminating zero. The field must have been zeroed beforehand, or the tail of an
  // earlier, longer formula would stay behind the new one.
  std::memcpy(field, bytes.data(), bytes.size());
}

std::int32_t remapCoord(std::int32_t x, std::int32_t y, const PanoImageValues& fileData, std::int32_t imageProjection,
                        std::int32_t panoProjection, double panoFOV, std::int32_t panoWidth, std::int32_t panoHeight,
                        bool inverse, std::int32_t& outX, std::int32_t& outY) {
  lib::ImageRecord image{}, panorama{};
  // Both points live outside the try block so that the handler can still log how far the mapping
  // got.
  lib::PointRecord in{static_cast<double>(x), static_cast<double>(y)}, out{0.0, 0.0};
  try {
    fillImageRecord(image, fileData, imageProjection, true);
    fillPanoramaRecord(panorama, panoWidth, panoHeight, panoFOV, panoProjection);
    const std::int32_t result =
        inverse ? lib::remap_inv(&image, &panorama, &in, &out) : lib::remap(&image, &panorama, &in, &out);
    const std::int32_t rx = vbCLng(out.x);
    const std::int32_t ry = vbCLng(out.y);
    // The outputs are written whatever code the library returned, so the caller has to look at the
    // result before using them. If the library fails without touching its output point, they
    // become 0, 0.
    outX = rx;
    outY = ry;
    return result;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("remapCoord Error " + std::to_string(error.number()) + ": " + formatPointText(in) + " -> " +
                formatPointText(out));
    debugOutput("   " + fileData.description);
    outX = 0;
    outY = 0;
    return -1;
  }
}

std::int32_t yawPitchToPixelsAPI(float yaw, float pitch, std::int32_t width, float fov, std::int32_t projection,
                                 std::int32_t& x, std::int32_t& y) {
  double dYaw = yaw, dPitch = pitch, dFov = fov, ax = 0.0, ay = 0.0;
  try {
    // The library takes its arguments by address. It gets this function's own copies, widened to
    // double where needed, so the caller's values are out of its reach.
    const std::int32_t result = lib::yawPitchToPixels(&width, &dFov, &projection, &dYaw, &dPitch, &ax, &ay);
    // Both values are converted before either output is stored. If the second conversion throws, x
    // and y still hold the caller's old pair, not one new and one old coordinate.
    const std::int32_t rx = vbCLng(ax);
    const std::int32_t ry = vbCLng(ay);
    x = rx;
    y = ry;
    return result;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("yawPitchToPixelsAPI: Error " + std::to_string(error.number()) + ": " + error.description() +
                ". yaw,pitch=" + vbText(dYaw) + "," + vbText(dPitch) + " => x,y=" + vbText(ax) + "," + vbText(ay) +
                ".  Projection=" + std::to_string(projection) + ". FOV=" + vbText(dFov) +
                ". Width=" + std::to_string(width));
    // Since 0 is also the library's success code, a caller can't recognise an exception from the
    // result; only the log tells.
    return 0;
  }
}

std::int32_t pixelsToYawPitchAPI(float x, float y, std::int32_t width, float fov, std::int32_t projection, float& yaw,
                                 float& pitch) {
  double dx = x, dy = y, dFov = fov, aYaw = 0.0, aPitch = 0.0;
  try {
    const std::int32_t result = lib::pixelsToYawPitch(&width, &dFov, &projection, &dx, &dy, &aYaw, &aPitch);
    // Narrowing goes through locals for the same reason as in yawPitchToPixelsAPI: an exception in
    // the second conversion must not leave a new yaw beside an old pitch.
    const float fYaw = mcSng(aYaw);
    const float fPitch = mcSng(aPitch);
    yaw = fYaw;
    pitch = fPitch;
    return result;
  } catch (const std::exception& e) {
    const VbError error = asVbError(e);
    debugOutput("pixelsToYawPitchAPI: Error " + std::to_string(error.number()) + ": " + error.description() +
                ". x,y=" + vbText(dx) + "," + vbText(dy) + " => yaw,pitch=" + vbText(aYaw) + "," + vbText(aPitch) +
                ".  Projection=" + std::to_string(projection) + ". FOV=" + vbText(dFov) +
                ". Width=" + std::to_string(width));
    return 0;
  }
}

// Offers only the forward direction of remapCoord and has no handler, so an exception from the
// library reaches the caller.
std::int32_t remapPoint(double x, double y, const PanoImageValues& fileData, std::int32_t imageProjection,
                        std::int32_t panoProjection, double panoFOV, std::int32_t panoWidth, std::int32_t panoHeight,
                        double& outX, double& outY) {
  lib::ImageRecord image{}, panorama{};
  fillImageRecord(image, fileData, imageProjection, true);
  fillPanoramaRecord(panorama, panoWidth, panoHeight, panoFOV, panoProjection);
  const lib::PointRecord in{x, y};
  lib::PointRecord out{0.0, 0.0};
  const std::int32_t result = lib::remap(&image, &panorama, &in, &out);
  if (result == 0) {
    outX = out.x;
    outY = out.y;
  }
  return result;
}

std::int32_t yawPitchToPoint(double yaw, double pitch, std::int32_t width, double fov, std::int32_t projection,
                             double& x, double& y) {
  double ax = 0.0, ay = 0.0;
  // The same library call as in yawPitchToPixelsAPI, but the angles and field of view arrive in
  // double precision and the position keeps its fraction.
  const std::int32_t result = lib::yawPitchToPixels(&width, &fov, &projection, &yaw, &pitch, &ax, &ay);
  if (result == 0) {
    x = ax;
    y = ay;
  }
  return result;
}

std::int32_t pointToYawPitch(double x, double y, std::int32_t width, double fov, std::int32_t projection, double& yaw,
                             double& pitch) {
  // The results go to locals first, so a failing call that has written something still leaves yaw
  // and pitch as they were.
  double a = 0.0, b = 0.0;
  const std::int32_t result = lib::pixelsToYawPitch(&width, &fov, &projection, &x, &y, &a, &b);
  if (result == 0) {
    yaw = a;
    pitch = b;
  }
  return result;
}

bool transformAnglesAPI(double& yaw, double& pitch, double& roll, double deltaYaw, double deltaPitch,
                        double deltaRoll, bool inverse) {
  // Here the library works directly on the caller's three variables, without local copies. Nothing
  // restores them when the result is false, so a caller that needs the old angles must keep them
  // itself.
  return lib::transformAngles(&yaw, &pitch, &roll, deltaYaw, deltaPitch, deltaRoll, inverse ? 1 : 0) == 0;
}

std::int32_t yawPitchTransform(std::int32_t x, std::int32_t y, std::int32_t refX, std::int32_t refY,
                               PanoImageValues& fileData, std::int32_t imageProjection, std::int32_t panoProjection,
                               double panoFOV, std::int32_t panoWidth, std::int32_t panoHeight) {
  lib::ImageRecord image{}, panorama{};
  // Yaw and pitch are what is being solved for, so the image record is filled without a position.
  // The known roll is passed to the library separately below.
  fillImageRecord(image, fileData, imageProjection, false);
  fillPanoramaRecord(panorama, panoWidth, panoHeight, panoFOV, panoProjection);
  const lib::PointRecord point{static_cast<double>(x), static_cast<double>(y)};
  const lib::PointRecord reference{static_cast<double>(refX), static_cast<double>(refY)};
  const double roll = fileData.roll;
  double yaw = 0.0, pitch = 0.0;
  const std::int32_t result = lib::getYawPitchTransform(&image, &panorama, &point, &reference, &roll, &yaw, &pitch);
  // On any other result fileData keeps its former direction.
  if (result == 0) {
    fileData.yaw = mcSng(yaw);
    fileData.pitch = mcSng(pitch);
  }
  return result;
}

void maxAnglesForProjection(std::int32_t projection, float& maxYaw, float& maxPitch) {
  // The zeros are what the caller receives if the library leaves a value unwritten.
  double a = 0.0, b = 0.0;
  lib::getMaxAnglesForProjection(projection, &a, &b);
  maxYaw = static_cast<float>(a);
  maxPitch = static_cast<float>(b);
}

float maxPitchAtYaw(std::int32_t projection, float yaw) {
  return static_cast<float>(lib::getMaxPitchAtYawEx(projection, yaw));
}

float maxYawAtPitch(std::int32_t projection, float pitch) {
  return static_cast<float>(lib::getMaxYawAtPitchEx(projection, pitch));
}

void applyProjectionSettings(int /*unused*/) {
  const cSettings& s = settings();
  auto user = std::make_unique<lib::UserProjectionRecord>();
  // These zero bytes become the terminators of the four formulas, because copyFormulaText writes
  // none. The record must be cleared before the first copy.
  std::memset(user.get(), 0, sizeof *user);
  copyFormulaText(s.projectionUserDefinedXPos, user->xpos, sizeof user->xpos);
  copyFormulaText(s.projectionUserDefinedYPos, user->ypos, sizeof user->ypos);
  copyFormulaText(s.projectionUserDefinedYaw, user->yaw, sizeof user->yaw);
  copyFormulaText(s.projectionUserDefinedPitch, user->pitch, sizeof user->pitch);

  // Value-initialised, so a parameter not set below reaches the library as zero.
  lib::ExtraProjectionParams extra{};
  extra.squeezedRectilinear[0] = s.projectionSqueezedRectilinearHorizStart;
  extra.squeezedRectilinear[1] = s.projectionSqueezedRectilinearHorizAmount;
  extra.squeezedRectilinear[2] = s.projectionSqueezedRectilinearVertStart;
  extra.squeezedRectilinear[3] = s.projectionSqueezedRectilinearVertAmount;
  extra.compressedRectilinear[0] = s.projectionCompressedRectilinearYawFactor;
  extra.compressedRectilinear[1] = s.projectionCompressedRectilinearPitchFactor;
  extra.rectilindrical[0] = s.projectionRectilindricalYawFactor;
  extra.rectilindrical[1] = s.projectionRectilindricalPitchFactor;
  extra.rectiPerspective[0] = s.projectionRectiPerspectiveYawFactor;
  extra.rectiPerspective[1] = s.projectionRectiPerspectivePitchFactor;
  extra.rectiCylindrical[0] = s.projectionRectiCylindricalTransitionStart;
  extra.rectiCylindrical[1] = s.projectionRectiCylindricalTransitionEnd;
  extra.cylEqualAreaLatitude = s.projectionCylindricalEqualAreaStandardLatitude;
  extra.cylEquidistantLatitude = s.projectionCylindricalEquidistantStandardLatitude;
  extra.cylExFactor = s.projectionCylindricalExFactor;
  extra.hybrid[0] = s.projectionHybridQuadrant1;
  extra.hybrid[1] = s.projectionHybridQuadrant2;
  extra.hybrid[2] = s.projectionHybridQuadrant3;
  extra.hybrid[3] = s.projectionHybridQuadrant4;

  // Reached only when all four formulas were accepted. One bad formula therefore also holds back
  // the extra parameters, and the library keeps the settings it had.
  lib::setUserDefinedProjection(user.get());
  lib::setExtraProjectionParams(&extra);
}

}  // namespace corv::desk
