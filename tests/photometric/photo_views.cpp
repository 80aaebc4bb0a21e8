/*
 * Makes photographs with known photometric values and the script text that goes with them. Each
 * pixel is traced to a direction in a smooth computed scene, coloured there, made linear and then
 * rendered with the exposure, balance and vignetting of its view. The script head names the same
 * view files, so both functions must get the same folder and view set.
 */
#include "tests/photometric/photo_views.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string_view>

#include "engine/photometric.h"
#include "engine/projections.h"
#include "engine/records.h"
#include "engine/transform.h"
#include "tests/support/tiff_raster.h"

namespace corv::test {
namespace {

using namespace corv::engine;

constexpr int kPanoramaWidth = 3600;  // of the equirectangular reference: 10 pixels per degree

// A smooth scene with every channel varying on its own, values 35..195.
void sceneColour(double yaw, double pitch, double rgb[3]) {
  // The lowest red is 115 - 55 - 20 = 40 and the highest 190; green spans 60 to 180 and blue 50 to
  // 160. The sines take degrees times a factor as radians, so 0.07 repeats about every 90 degrees
  // of yaw.
  rgb[0] = 115.0 + 55.0 * std::sin(yaw * 0.07 + pitch * 0.05) + 20.0 * std::sin(pitch * 0.13);
  rgb[1] = 120.0 + 60.0 * std::sin(yaw * 0.05 - 0.8) * std::cos(pitch * 0.06);
  rgb[2] = 105.0 + 55.0 * std::cos(yaw * 0.09 + pitch * 0.04 + 1.3);
}

// Pitch, roll and everything else not set here keep their defaults, in line with the p0 r0 that
// the script states.
ImageParams viewRecord(const PhotoViewSet& set, const PhotoView& view) {
  ImageParams image;
  setDefaultImageParams(image);
  image.width = set.width;
  image.height = set.height;
  image.fov = set.hfov;
  image.yaw = view.yaw;
  image.projection.code = kProjRectilinear;
  image.X = view.X;
  image.Y = view.Y;
  image.Z = view.Z;
  image.V = view.V;
  return image;
}

void appendNumber(std::ostringstream& out, double value) {
  char buffer[64];
  // to_chars ignores the locale, so the decimal point is always a dot. Six fixed decimals turn 0
  // into 0.000000, a form that the test of extreme exposures searches for.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  out << std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

}  // namespace

PhotoViewSet standardViewSet() {
  PhotoViewSet set;
  // Neighbouring views are 30 degrees apart. View 0 has neutral exposure and balance, so the
  // values of the others are also their differences from it.
  set.views = {{-30.0, 0.0, 0.0, 0.0, 0.4}, {0.0, 1.0, 0.0, 0.0, 0.4}, {30.0, 0.3, 0.15, 0.25, 0.4}};
  return set;
}

bool writePhotoViews(const std::filesystem::path& folder, const PhotoViewSet& set) {
  const ProjectionContext context = makeDefaultProjectionContext();
  ImageParams panorama;
  setDefaultImageParams(panorama);
  panorama.width = kPanoramaWidth;
  panorama.height = kPanoramaWidth / 2;
  panorama.fov = 360.0;
  panorama.projection.code = kProjEquirectangular;

  ImageParams neutral;
  setDefaultImageParams(neutral);
  neutral.width = set.width;
  neutral.height = set.height;
  // Built from default photometric values and the image size alone, so one chain serves every
  // view.
  auto toScene = std::make_unique<PhotometricChain>();
  buildLinearisingChain(*toScene, neutral, true);

  for (std::size_t k = 0; k < set.views.size(); ++k) {
    ImageParams image = viewRecord(set, set.views[k]);
    // The tables belong to the image record and must outlive the stack that is built from it; both
    // are released after the last row is written.
    buildRadiusTables(image);
    TransformStack stack;
    buildForwardStack(stack, image, panorama, context);
    auto toPixel = std::make_unique<PhotometricChain>();
    buildRenderingChain(*toPixel, image);

    const std::string path = (folder / ("view" + std::to_string(k) + ".tif")).string();
    const bool ok = writeTiff8(path, set.width, set.height, 3, [&](int y, std::uint8_t* row) {
      for (int x = 0; x < set.width; ++x) {
        Point p;
        // Moves the origin to the image centre and turns y upwards, since rows count downwards.
        // With a width of 4, x runs from -1.5 to 1.5.
        runTransformStack(stack, Point{x - (set.width * 0.5 - 0.5), set.height * 0.5 - 0.5 - y}, p);
        // An x of 300 gives 300 * 360 / 3600 = 30 degrees. Pitch uses the same scale because the
        // reference is half as high as it is wide.
        const double yaw = p.x * 360.0 / kPanoramaWidth, pitch = p.y * 360.0 / kPanoramaWidth;
        double pixel[4] = {0, 0, 0, 255}, scene[4], out[4];
        sceneColour(yaw, pitch, pixel);
        runChain(*toScene, x, y, pixel, scene);
        runChain(*toPixel, x, y, scene, out);
        // Rounded and limited before narrowing to a byte: 300 becomes 255 instead of wrapping to
        // 44.
        for (int c = 0; c < 3; ++c)
          row[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(out[c]), 0L, 255L));
      }
    }, {.rowsPerStrip = 16});
    // Released before the result is looked at, so a failed write frees them too.
    freeTransformStack(stack);
    freeRadiusTables(image);
    if (!ok) return false;
  }
  return true;
}

std::string photoScriptHead(const std::filesystem::path& folder, const PhotoViewSet& set,
                            const std::vector<PhotoView>& values, bool linkVignetting) {
  std::ostringstream out;
  out << "p f2 w1200 h400 v120 n\"TIFF_m\"\n";
  out << "m i5\n";
  for (std::size_t k = 0; k < set.views.size(); ++k) {
    out << "i w" << set.width << " h" << set.height << " f0 v";
    appendNumber(out, set.hfov);
    out << " y";
    appendNumber(out, set.views[k].yaw);
    out << " p0 r0";
    // Images beyond the end of values get no photometric fields of their own, so an empty list
    // leaves them all out.
    if (k < values.size()) {
      const PhotoView& v = values[k];
      out << " X";
      appendNumber(out, v.X);
      out << " Y";
      appendNumber(out, v.Y);
      out << " Z";
      appendNumber(out, v.Z);
      if (linkVignetting && k > 0) {
        // Links the vignetting to that of image 0 instead of giving a number, so the V in values
        // is ignored for every later image.
        out << " V=0";
      } else {
        out << " V";
        appendNumber(out, v.V);
      }
    } else if (linkVignetting && k > 0) {
      out << " V=0";
    }
    out << " n\"" << (folder / ("view" + std::to_string(k) + ".tif")).string() << "\"\n";
  }
  return out.str();
}

}  // namespace corv::test
