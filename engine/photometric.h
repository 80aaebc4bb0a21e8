// The photometric model: exposure, white balance, camera response curve and
// radial vignetting of an image, as correction chains run on single pixels,
// and the smoothness penalties of the photometric optimizer.
#pragma once

#include <cstdint>

#include "engine/records.h"

namespace corv::engine {

inline constexpr int kResponseSamples = 256;
inline constexpr int kResponseBasisCount = 5;
inline constexpr int kMaxChainSteps = 20;

// Mean response f0 (row 0) and the basis curves h1..h5 (rows 1..5).
extern const double kResponseCurves[1 + kResponseBasisCount][kResponseSamples];
// Base weights added to an image's own weights I..M.
inline constexpr double kResponseBaseWeights[kResponseBasisCount] = {3.441228, -0.551975, 0.294423, -0.095632,
                                                                     0.072139};

enum class PhotoStepKind : std::uint8_t {
  kResponseLookup,     // pixel -> scene through table A
  kResponseModel,      // pixel -> scene from the weights, without tables
  kInverseLookup,      // scene -> pixel through table B
  kScale,              // R, G, B multiplied by factors
  kVignetting,         // R, G, B multiplied by the gain g(r)
  kInverseVignetting,  // R, G, B divided by g(r)
};

struct PhotoStep {
  PhotoStepKind kind = PhotoStepKind::kScale;
  double factor[3] = {1.0, 1.0, 1.0};  // kScale: R, G, B
};

// The vignetting polynomial of one image.
struct Vignetting {
  double T = 0.0, U = 0.0, V = 0.0;  // coefficients of r^6, r^4, r^2
  double centreX = 0.0;              // (P + 1) * half width
  double centreY = 0.0;              // (Q + 1) * half height
  double inverseNorm = 0.0;          // 1 / (hw^2 + hh^2), 0 for an empty image
};

struct PhotometricChain {
  PhotoStep steps[kMaxChainSteps];
  std::int32_t count = 0;
  double weights[kResponseBasisCount] = {};  // the image's I..M
  bool hasWeights = false;
  double A[kResponseSamples] = {};  // pixel -> scene
  double B[kResponseSamples] = {};  // scene -> pixel
  bool hasA = false;
  bool hasB = false;
  Vignetting vignetting;
};

// Pixel to scene: response, white balance, exposure, vignetting (steps whose
// values are all 0 are left out). With tables, A and B are filled from the
// image's weights and the response step looks A up; without, it evaluates the
// model. Fills the image's half width and height.
void buildLinearisingChain(PhotometricChain& chain, ImageParams& image, bool withTables);
// Scene to pixel, the exact reverse; always fills A and B.
void buildRenderingChain(PhotometricChain& chain, ImageParams& image);
// Appends the scene-to-pixel response step (table B) to a chain with tables.
void appendForwardResponse(PhotometricChain& chain);

// Runs the steps in order on one pixel (R, G, B, alpha on the 0-255 scale) at
// the position (x, y) in the image's pixels; alpha passes unchanged.
void runChain(const PhotometricChain& chain, double x, double y, const double in[4], double out[4]);

double vignettingGain(const Vignetting& vignetting, double x, double y);
// Table lookup with linear interpolation, the end lines extended outside 0..255.
double lookupTable(const double table[kResponseSamples], double value);

void responseTable(const double weights[kResponseBasisCount], double A[kResponseSamples]);
void inverseTable(const double A[kResponseSamples], double B[kResponseSamples]);

double vignettePenalty(double T, double U, double V);
double responsePenalty(const double weights[kResponseBasisCount]);

}  // namespace corv::engine
