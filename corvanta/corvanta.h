// The projection library of corvdesk: the twelve calls through which the
// desktop program maps points between source images and the panorama, turns
// orientations and asks what a projection can show. Every formula comes from
// the engine's projection and transform code; this layer adds the record
// layouts, the pixel conventions, the Hybrid projection's quadrant dispatch for
// the direct calls, and the angle and limit queries.
//
// Pixel conventions:
// - remap, remap_inv and getYawPitchTransform take pixel positions with the
//   origin at the top-left corner, x to the right and y downwards; whole
//   numbers are pixel centres, as the engine's remapper counts them (the centre
//   of an image w pixels wide lies at w / 2 - 0.5).
// - yawPitchToPixels and pixelsToYawPitch measure from the panorama centre,
//   x to the right and y upwards.
// Angles are degrees everywhere. Results: 0 success, non-zero failure (the out
// values are then left as they were).
//
// The projection settings (extra parameters, Hybrid quadrants, user-defined
// formulas) are process-wide: the last values passed stay in force.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corv::corvanta {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kFailed = -1;
inline constexpr std::int32_t kProjectionHybrid = 26;
inline constexpr std::int32_t kProjectionUserDefined = 25;
inline constexpr std::int32_t kProjectionCount = 30;

// One image or the panorama: 1048 bytes, laid out as the desktop program fills it.
struct ImageRecord {
  std::int32_t channels;
  std::int32_t bytesPerSample;
  std::int32_t bytesPerPixel;
  std::int32_t width;
  std::int32_t height;
  std::int32_t downSampleIterations;
  double fov;
  double position[3];          // yaw, pitch, roll
  double camera[8];            // a, b, c, d, e, f, g, H
  std::uint8_t cropRegion[16];
  std::int32_t projection;     // first 4 bytes of the projection parameters
  std::uint8_t projectionParams[140];
  double distortion[7];        // a, b, c, d, e, g, t
  double distInfo[5];
  std::int32_t compression;
  std::uint8_t selectionRegion[16];
  std::int32_t polygons;
  std::int32_t polygonCount;
  char filename[260];
  char output_filename[260];
  std::int32_t imagedata;
  std::int32_t filehandle;
  std::int32_t flags;
  std::uint8_t photoxform[112];
};

// The parameters of the parametrised projections and the Hybrid quadrants.
struct ExtraProjectionParams {
  double squeezedRectilinear[4];    // horizontal start, amount, vertical start, amount
  double compressedRectilinear[2];  // yaw factor, pitch factor
  double rectilindrical[2];         // yaw factor, pitch factor
  double rectiPerspective[2];       // yaw factor, pitch factor
  double rectiCylindrical[2];       // transition start, end
  double cylEqualAreaLatitude;
  double cylEquidistantLatitude;
  double cylExFactor;
  std::int32_t hybrid[4];           // projection of quadrant 1..4
};

// The user-defined projection (25): zero-terminated texts.
struct UserProjectionRecord {
  char path[260];
  char name[1024];
  char xpos[1024];
  char ypos[1024];
  char yaw[1024];
  char pitch[1024];
};

struct PointRecord {
  double x;
  double y;
};

static_assert(sizeof(ImageRecord) == 1048);
static_assert(offsetof(ImageRecord, fov) == 24);
static_assert(offsetof(ImageRecord, position) == 32);
static_assert(offsetof(ImageRecord, camera) == 56);
static_assert(offsetof(ImageRecord, cropRegion) == 120);
static_assert(offsetof(ImageRecord, projection) == 136);
static_assert(offsetof(ImageRecord, distortion) == 280);
static_assert(offsetof(ImageRecord, distInfo) == 336);
static_assert(offsetof(ImageRecord, compression) == 376);
static_assert(offsetof(ImageRecord, selectionRegion) == 380);
static_assert(offsetof(ImageRecord, polygons) == 396);
static_assert(offsetof(ImageRecord, filename) == 404);
static_assert(offsetof(ImageRecord, output_filename) == 664);
static_assert(offsetof(ImageRecord, imagedata) == 924);
static_assert(offsetof(ImageRecord, flags) == 932);
static_assert(offsetof(ImageRecord, photoxform) == 936);
static_assert(sizeof(ExtraProjectionParams) == 136);
static_assert(sizeof(UserProjectionRecord) == 5380);
static_assert(offsetof(UserProjectionRecord, xpos) == 1284);
static_assert(offsetof(UserProjectionRecord, ypos) == 2308);
static_assert(offsetof(UserProjectionRecord, yaw) == 3332);
static_assert(offsetof(UserProjectionRecord, pitch) == 4356);

// Image pixel -> panorama pixel, and back.
std::int32_t remap(const ImageRecord* image, const ImageRecord* panorama, const PointRecord* in, PointRecord* out);
std::int32_t remap_inv(const ImageRecord* image, const ImageRecord* panorama, const PointRecord* in,
                       PointRecord* out);

// Direction <-> point of a panorama `width` pixels wide spanning `fov` degrees.
std::int32_t yawPitchToPixels(const std::int32_t* width, const double* fov, const std::int32_t* projection,
                              const double* yaw, const double* pitch, double* x, double* y);
std::int32_t pixelsToYawPitch(const std::int32_t* width, const double* fov, const std::int32_t* projection,
                              const double* x, const double* y, double* yaw, double* pitch);

// Turns an orientation by the whole-panorama rotation (dYaw, dPitch, dRoll), or
// undoes that rotation when inverse is 1.
std::int32_t transformAngles(double* yaw, double* pitch, double* roll, double dYaw, double dPitch, double dRoll,
                             std::int32_t inverse);

// The yaw and pitch that, with the given roll, bring the image point to the
// panorama position of the reference point.
std::int32_t getYawPitchTransform(const ImageRecord* image, const ImageRecord* panorama, const PointRecord* imagePoint,
                                  const PointRecord* referencePoint, const double* roll, double* yaw, double* pitch);

// Half the largest horizontal and vertical field of view the projection shows.
std::int32_t getMaxAnglesForProjection(std::int32_t projection, double* maxYaw, double* maxPitch);
// The largest pitch the projection reaches at that yaw (the smaller of up and
// down), and the largest yaw at that pitch (the smaller of left and right); 0
// when the projection cannot show that yaw (pitch) at all.
double getMaxPitchAtYawEx(std::int32_t projection, double yaw);
double getMaxYawAtPitchEx(std::int32_t projection, double pitch);

// Stores the parameters. A Hybrid quadrant must name a projection of its own
// (0..29 but not 26): otherwise the result is non-zero, and every Hybrid
// mapping fails until valid quadrants are passed (the other parameters are
// stored either way).
std::int32_t setExtraProjectionParams(const ExtraProjectionParams* params);
// Stores the four formulas of projection 25 (upper case, without blanks).
// Non-zero for a missing or unterminated formula (nothing is stored then).
std::int32_t setUserDefinedProjection(const UserProjectionRecord* projection);

// Copies the image record with its camera rotation (a, b, c) folded into its
// yaw, pitch and roll. Non-zero when the camera also moves (d, e, f), as a
// translation cannot be folded into the orientation.
std::int32_t getImageDataAfterCameraTransform(const ImageRecord* image, ImageRecord* out);

// Back to the defaults of a fresh process (for tests).
void resetProjectionSettings();

}  // namespace corv::corvanta
