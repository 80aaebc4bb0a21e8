// Geometric questions about an output projection: directions and panorama
// pixels, vertical field of view and panorama height, the field of view a
// projection can show, Hybrid continuity, which lines stay straight, and which
// angles of the reference image line control points can fix.
#pragma once

#include <cstdint>

namespace corv::desk {

class cProjectionMapper {
 public:
  // Lowers fov and vfov to what projection proj can show.
  void constrainFOVForProjection(std::int32_t proj, float& fov, float& vfov);
  // Centre-origin pixels, y upwards, of a panorama imgPixWidth pixels wide
  // spanning imgFovWidth degrees; 0 on success.
  std::int32_t yawPitchToPixels(float yaw, float pitch, std::int32_t imgPixWidth, float imgFovWidth,
                                std::int32_t& ansXPixels, std::int32_t& ansYPixels);
  std::int32_t pixelsToYawPitch(float x, float y, std::int32_t imgPixWidth, float imgFovWidth, float& ansYaw,
                                float& ansPitch);
  float VFovFromFov(float fov, std::int32_t imgWidth, std::int32_t imgHeight);
  std::int32_t imageHeightFromVFov(float fov, float vfov, std::int32_t imgWidth);

  std::int32_t projection() const { return projection_; }
  void setProjection(std::int32_t projection) { projection_ = projection; }

  // Whether the Hybrid projection last passed to the library is continuous
  // across half-axis 1 (up), 2 (left), 3 (down) or 4 (right).
  bool isHybridCompatible(int axis);
  void getProjectionAttributes(std::int32_t projection, bool& straightHLines, bool& straightVLines);
  void canOptimizeReferenceImage(std::int32_t projection, int hlCount, int vlCount, bool& yaw, bool& pitch,
                                 bool& roll);

 private:
  std::int32_t projection_ = 0;
};

}  // namespace corv::desk
