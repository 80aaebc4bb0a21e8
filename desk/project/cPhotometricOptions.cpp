/*
 * Restores the default choices and clears the reference image; the constructor calls it for new
 * objects too.
 */
#include "desk/project/cPhotometricOptions.h"

namespace corv::desk {

void cPhotometricOptions::init() {
  reference_image.clear();
  adjust_exposure = true;
  adjust_whitebalance = false;
  adjust_vignette_params = true;
  adjust_vignette_ctr = false;
  adjust_response_curve = true;
  balance_exposure = false;
}

}  // namespace corv::desk
