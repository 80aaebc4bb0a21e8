// The camera (viewpoint) parameters of one image: camera yaw, pitch and roll
// (a, b, c; script keys A, B, C), camera position (d, e, f; keys D, E, F) and
// the two further values g and H (keys G, H).
#pragma once

#include <string>

namespace corv::desk {

class cCameraParams {
 public:
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, H = 0;

  // All eight values 0.
  void init();
  cCameraParams clone() const { return *this; }

  bool useABC() const { return a != 0 || b != 0 || c != 0; }
  bool useYPR() const { return useABC(); }
  bool useDEF() const { return d != 0 || e != 0 || f != 0; }
  bool useXYZ() const { return useDEF(); }
  // Yaw, pitch, roll or position in use (g and H are not looked at).
  bool useCameraParams() const { return useYPR() || useXYZ(); }

  // "(Camera YPR)=a,b,c  (Camera XYZ)=d,e,f" for the debug log.
  std::string toString() const;
};

}  // namespace corv::desk
