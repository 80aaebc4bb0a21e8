// One source image of a project: its file, size and EXIF orientation, its
// position on the sphere, its lens, camera and photometric values, the links
// that make it share a value with another image (the other image's full file
// name; "" = its own value), the optimizer flags, its mask polygons, its place
// in a stack, and read access to the EXIF data of its file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "desk/project/cCameraParams.h"
#include "desk/project/cPhotometricParams.h"
#include "desk/project/cPolygon.h"
#include "desk/project/exifsource.h"
#include "desk/services/conversions.h"
#include "desk/services/keyedcollection.h"

namespace corv::desk {

class cFileData {
 public:
  using PolygonCollection = KeyedCollection<std::shared_ptr<cPolygon>>;

  cFileData() { init(); }

  std::string name = "--";
  std::int32_t width = 0, height = 0;
  std::int32_t orientation = 0;
  float yaw = 0, pitch = 0, roll = 0;
  float lens_a = 0, lens_b = 0, lens_c = 0, lens_d = 0, lens_e = 0, lens_g = 0, lens_t = 0, lens_FOV = 0;
  cCameraParams camera;
  cPhotometricParams photometric;
  PolygonCollection polygons;
  std::string link_a, link_b, link_c, link_d, link_e, link_g, link_t, link_v, link_yaw, link_pitch, link_roll;
  std::string link_camera_A, link_camera_B, link_camera_C, link_camera_D, link_camera_E, link_camera_F,
      link_camera_G, link_camera_H;
  std::string link_photometric_exposure, link_photometric_whitebalance, link_photometric_vignette,
      link_photometric_response_curve;
  bool optimizeYaw = true, optimizePitch = true, optimizeRoll = true;
  bool optimize_a = true, optimize_b = true, optimize_c = true, optimize_d = true, optimize_e = true,
       optimize_g = true, optimize_t = true, optimize_FOV = true;
  bool optimize_camera_A = false, optimize_camera_B = false, optimize_camera_C = false, optimize_camera_D = false,
       optimize_camera_E = false, optimize_camera_F = false, optimize_camera_G = false, optimize_camera_H = false;
  bool optimize_photometric_exposure = false, optimize_photometric_whitebalance = false,
       optimize_photometric_vignette_params = false, optimize_photometric_vignette_ctr = false,
       optimize_photometric_response_curve = false;
  bool useControlPoint = true;
  bool useWhenStitching = true;
  bool usewhenPhotometricOptimize = true;
  std::int32_t stackID = 0;
  std::int32_t stackLayer = 0;
  bool blendBeforeStacking = false;
  std::int32_t row = -1, column = -1;
  // A reduced copy of the image (its own temporary file and size), or none.
  std::shared_ptr<cFileData> smallVersion;

  // The 23 link fields, in their fixed order (a .. t, v, yaw, pitch, roll,
  // camera A .. H, the four photometric links).
  static const std::array<std::string cFileData::*, 23>& linkFields();

  // ---- Copying and setup ------------------------------------------------------
  // An independent copy: its own camera, photometric values and mask polygons;
  // no EXIF reader and no small version.
  std::shared_ptr<cFileData> clone() const;
  // Every lens, FOV, camera and position link names the source image
  // (photometric links stay).
  void linkParamsTo(const cFileData& source);
  // Position, camera and lens values of the source (nothing without a source).
  void setPositionParamsEqualTo(const cFileData* source);
  float getDefaultRoll() const { return static_cast<float>(orientationDegrees()); }
  // Every field its default except the photometric links and flags, the EXIF
  // reader and the small version; new camera, photometric and polygon objects.
  void init();
  void optimizeCameraParams(bool flag);
  void optimizeAll(bool flag);

  // ---- Text ---------------------------------------------------------------------
  std::string toString() const;
  // One line for the source-image list (never throws: errors give
  // "Error reading EXIF data").
  std::string getExifSummary();

  // ---- EXIF (the reader is made from `name` on the first question) -------------
  std::string getExifFocalLength();
  std::string getExifMultiplier();
  std::string getExifCameraModel();
  std::string getExifShutter();
  double getExifExposureValue();
  std::string getExifAperture();
  std::int32_t getExifApertureValue();
  std::string getEXIFISO();
  std::int32_t getEXIFISOValue();
  std::string getExifOrientation();
  std::string getExifDateTime();
  double getEXIFGpsLat();
  double getEXIFGpsLon();
  double getEXIFGpsAlt();
  // The GPS date and time; the zero date when the GPS time or the date is missing.
  DateTime getEXIFGpsDateTime();
  std::int32_t getBitsPerSample();

  // ---- Small version ------------------------------------------------------------
  // Deletes the small versions' files, the farthest first (errors are logged).
  void cleanup();

  // ---- Camera ---------------------------------------------------------------------
  bool usesCameraParams() const { return camera.useCameraParams(); }
  bool usesCameraYPR() const { return camera.useYPR(); }
  bool usesCameraXYZ() const { return camera.useXYZ(); }
  // Some of camera A .. F optimized (G and H do not count).
  bool optimizesCameraParams() const;

  // ---- File ---------------------------------------------------------------------------
  bool FileExists() const;
  // KiB, halves to even; 0 when the file is missing or unreadable.
  std::int32_t fileSize() const;

  // ---- Masks ----------------------------------------------------------------------------
  bool containsPolygon(const cPolygon& p) const;
  // Appends p unless an equal polygon is held ("Already contains polygon").
  void addPolygon(std::shared_ptr<cPolygon> p);
  void removePolygons() { polygons = PolygonCollection(); }
  bool insidePolygon(std::int32_t x, std::int32_t y) const;
  void deletePolygonsContainingPoint(std::int32_t x, std::int32_t y);
  void invertPolygonsContainingPoint(std::int32_t x, std::int32_t y);

  // ---- Orientation ------------------------------------------------------------------------
  // 3: 180, 6: 90, 8: -90, anything else 0.
  std::int32_t orientationDegrees() const;

  // ---- Place on the sphere (cFileData_geometry.cpp) -------------------------------
  // Turns yaw, pitch and roll with (or back from) the whole-panorama rotation;
  // true when the change was applied.
  bool transformAngles(double dYaw, double dPitch, double dRoll);
  bool TransformAnglesInverse(double dYaw, double dPitch, double dRoll);
  // The direction of the image centre, in degrees.
  void getAzimuthElevtion(float& azimuth, float& elevation) const;

 private:
  IExifReader& exif();

  std::shared_ptr<IExifReader> exifReader_;
};

}  // namespace corv::desk
