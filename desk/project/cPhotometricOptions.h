// Which photometric quantities the project's photometric optimisation adjusts,
// and the image whose exposure and colour it keeps fixed.
#pragma once

#include <memory>
#include <string>

namespace corv::desk {

class cPhotometricOptions {
 public:
  cPhotometricOptions() { init(); }

  std::string reference_image;  // image name; "" = none
  bool adjust_exposure = true;
  bool adjust_whitebalance = false;
  bool adjust_vignette_params = true;
  bool adjust_vignette_ctr = false;
  bool adjust_response_curve = true;
  bool balance_exposure = false;

  // The defaults above.
  void init();
  std::shared_ptr<cPhotometricOptions> clone() const { return std::make_shared<cPhotometricOptions>(*this); }
};

}  // namespace corv::desk
