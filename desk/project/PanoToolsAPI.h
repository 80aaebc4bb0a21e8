// The only place that calls the projection library: small wrappers that turn
// the project's values (single-precision angles, whole pixels, image values,
// settings) into the library's records and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "corvanta/corvanta.h"

namespace corv::desk {

// What the wrappers read of one source image (filled from the image record by
// panoImageValues of the project model).
struct PanoImageValues {
  std::int32_t width = 0;
  std::int32_t height = 0;
  float lens_FOV = 0;
  float yaw = 0, pitch = 0, roll = 0;
  double camera[8] = {};  // a, b, c, d, e, f, g, H
  float lens_a = 0, lens_b = 0, lens_c = 0, lens_d = 0, lens_e = 0, lens_g = 0, lens_t = 0;
  std::string description;  // the image's debug text, for the log
};

// Forward: image pixel (x, y) -> panorama pixel; inverse: panorama pixel ->
// image pixel. Outputs rounded to whole pixels (halves to even). The library's
// result, or -1 (outputs 0) when the call itself failed.
std::int32_t remapCoord(std::int32_t x, std::int32_t y, const PanoImageValues& fileData, std::int32_t imageProjection,
                        std::int32_t panoProjection, double panoFOV, std::int32_t panoWidth, std::int32_t panoHeight,
                        bool inverse, std::int32_t& outX, std::int32_t& outY);

// Centre-origin panorama pixels, y upwards. A failed call is logged and
// reported as success with the outputs unchanged.
std::int32_t yawPitchToPixelsAPI(float yaw, float pitch, std::int32_t width, float fov, std::int32_t projection,
                                 std::int32_t& x, std::int32_t& y);
std::int32_t pixelsToYawPitchAPI(float x, float y, std::int32_t width, float fov, std::int32_t projection, float& yaw,
                                 float& pitch);

// The same mappings without rounding, for sizing the panorama: an image pixel
// to a panorama position, and a direction to a centre-origin panorama position
// and back. The library's result; the outputs change only on success.
std::int32_t remapPoint(double x, double y, const PanoImageValues& fileData, std::int32_t imageProjection,
                        std::int32_t panoProjection, double panoFOV, std::int32_t panoWidth, std::int32_t panoHeight,
                        double& outX, double& outY);
std::int32_t yawPitchToPoint(double yaw, double pitch, std::int32_t width, double fov, std::int32_t projection,
                             double& x, double& y);
std::int32_t pointToYawPitch(double x, double y, std::int32_t width, double fov, std::int32_t projection, double& yaw,
                             double& pitch);

// Turns yaw, pitch and roll in place by the whole-panorama rotation (or undoes
// it); true when the library succeeded.
bool transformAnglesAPI(double& yaw, double& pitch, double& roll, double deltaYaw, double deltaPitch,
                        double deltaRoll, bool inverse);

// Sets the image's yaw and pitch so that (x, y) lands on the reference point;
// the library's result.
std::int32_t yawPitchTransform(std::int32_t x, std::int32_t y, std::int32_t refX, std::int32_t refY,
                               PanoImageValues& fileData, std::int32_t imageProjection, std::int32_t panoProjection,
                               double panoFOV, std::int32_t panoWidth, std::int32_t panoHeight);

void maxAnglesForProjection(std::int32_t projection, float& maxYaw, float& maxPitch);
float maxPitchAtYaw(std::int32_t projection, float yaw);
float maxYawAtPitch(std::int32_t projection, float pitch);

// Passes the user-defined projection and then the extra parameters from the
// settings to the library. A formula that is empty without its blanks (or too
// long for its field) raises an error before the library is called.
void applyProjectionSettings(int unused = 0);

// "(" x "," y ")".
std::string formatPointText(const corvanta::PointRecord& point);
// Removes every " ", turns to upper case and copies the bytes to the start of
// the field (which keeps its zero bytes behind the text). Error 5 when the text
// is empty or does not fit with its terminating zero.
void copyFormulaText(const std::string& text, char* field, std::size_t fieldSize);

}  // namespace corv::desk
