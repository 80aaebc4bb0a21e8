/*
 * Clears the parameters and lists them as readable text; clearing also turns off the four use
 * tests, since each looks for a nonzero value in its group.
 */
#include "desk/project/cPhotometricParams.h"

#include "desk/services/conversions.h"

namespace corv::desk {

void cPhotometricParams::init() { x = y = z = p = Q = t = U = v = i = J = K = L = M = 0; }

std::string cPhotometricParams::toString() const {
  return "Exposure=" + vbText(x) + "   Whitebalance=" + vbText(y) + "," + vbText(z) + "   VignetteCamera=" +
         vbText(p) + "," + vbText(Q) + "," + vbText(t) + "," + vbText(U) + "," + vbText(v) + "   Reponse Curve=" +
         vbText(i) + "," + vbText(J) + "," + vbText(K) + "," + vbText(L) + "," + vbText(M);
}

}  // namespace corv::desk
