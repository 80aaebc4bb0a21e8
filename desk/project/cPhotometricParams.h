// The photometric parameters of one image: exposure (x), white balance (y, z),
// vignetting centre (p, Q), vignetting (t, U, v) and response curve (i, J, K,
// L, M); the script keys are the same letters in capitals. A group whose
// values are all 0 is not in use.
#pragma once

#include <string>

namespace corv::desk {

class cPhotometricParams {
 public:
  double x = 0, y = 0, z = 0, p = 0, Q = 0, t = 0, U = 0, v = 0, i = 0, J = 0, K = 0, L = 0, M = 0;

  // All thirteen values 0.
  void init();
  cPhotometricParams clone() const { return *this; }

  bool useExposure() const { return x != 0; }
  bool useWhitebalance() const { return y != 0 || z != 0; }
  bool useVignette() const { return p != 0 || Q != 0 || t != 0 || U != 0 || v != 0; }
  bool useResponseCurve() const { return i != 0 || J != 0 || K != 0 || L != 0 || M != 0; }

  // "Exposure=x   Whitebalance=y,z   VignetteCamera=p,Q,t,U,v   Reponse Curve=i,J,K,L,M".
  std::string toString() const;
};

}  // namespace corv::desk
