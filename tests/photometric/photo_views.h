// Overlapping photographs of one smooth procedural scene with known
// photometric values (exposure, white balance, vignetting) applied through
// the engine's own photometric model, and the scripts that go with them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corv::test {

struct PhotoView {
  double yaw = 0.0;
  double X = 0.0, Y = 0.0, Z = 0.0;  // exposure and white balance, stops
  double V = 0.0;                    // vignetting coefficient of r^2
};

struct PhotoViewSet {
  int width = 480;
  int height = 360;
  double hfov = 50.0;
  std::vector<PhotoView> views;
};

// Three views 30 degrees apart: the middle one a stop darker, the right one
// with another exposure and white balance; the same vignetting in all.
PhotoViewSet standardViewSet();

// Writes "view<k>.tif" (RGB, 8 bits) for every view into the folder.
bool writePhotoViews(const std::filesystem::path& folder, const PhotoViewSet& set);

// The p line, m line and one i line per view (photometric values as given
// per view when withValues, else none; vignetting of views 1.. linked to view
// 0 when linkVignetting), for a TIFF_m panorama that holds every view.
std::string photoScriptHead(const std::filesystem::path& folder, const PhotoViewSet& set,
                            const std::vector<PhotoView>& values, bool linkVignetting);

}  // namespace corv::test
