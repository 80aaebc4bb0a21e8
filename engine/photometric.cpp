/*
 * Turns an image's photometric parameters into a short list of steps and runs that list on single
 * pixels. A builder first resets the chain and copies in the weights and the vignetting
 * polynomial, then adds its steps. runChain only reads the chain, so it must be built before the
 * first pixel. Table B is searched out of table A, which is why the two are filled together. The
 * two penalties use no chain: they measure how far a vignetting curve or a response curve falls
 * where it should rise.
 */
#include "engine/photometric.h"

#include <algorithm>
#include <cmath>

#include "shared/console.h"

namespace corv::engine {
namespace {

// A full chain takes no more steps. A builder adds at most four and appendForwardResponse one per
// call, well below kMaxChainSteps.
void addStep(PhotometricChain& chain, const PhotoStep& step) {
  if (chain.count < kMaxChainSteps) chain.steps[chain.count++] = step;
}

PhotoStep scaleStep(double r, double g, double b) {
  PhotoStep step;
  step.kind = PhotoStepKind::kScale;
  step.factor[0] = r;
  step.factor[1] = g;
  step.factor[2] = b;
  return step;
}

PhotoStep kindStep(PhotoStepKind kind) {
  PhotoStep step;
  step.kind = kind;
  return step;
}

// Sets the scale so that, with P and Q at 0, a corner lies at radius 1. For 4000 x 3000 pixels the
// half sizes are 2000 and 1500 and the norm is 6,250,000; P = 0.1 moves the centre to x = 2200.
void fillVignetting(PhotometricChain& chain, ImageParams& image) {
  image.halfWidth = image.width / 2;
  image.halfHeight = image.height / 2;
  const double hw = image.halfWidth, hh = image.halfHeight;
  Vignetting& v = chain.vignetting;
  v.T = image.T;
  v.U = image.U;
  v.V = image.V;
  v.centreX = (image.P + 1.0) * hw;
  v.centreY = (image.Q + 1.0) * hh;
  const double norm = hw * hw + hh * hh;
  // An empty image gets 0 instead of a division by zero; the radius is then 0 everywhere and the
  // gain 1.
  v.inverseNorm = norm > 0.0 ? 1.0 / norm : 0.0;
}

// Clears the table flags as well as the steps, so a chain reused for another image can't run on
// the previous image's tables.
void startChain(PhotometricChain& chain, ImageParams& image) {
  chain.count = 0;
  chain.weights[0] = image.I;
  chain.weights[1] = image.J;
  chain.weights[2] = image.K;
  chain.weights[3] = image.L;
  chain.weights[4] = image.M;
  chain.hasWeights = true;
  chain.hasA = chain.hasB = false;
  fillVignetting(chain, image);
}

bool hasVignetting(const ImageParams& image) { return image.T != 0.0 || image.U != 0.0 || image.V != 0.0; }
bool hasWhiteBalance(const ImageParams& image) { return image.Y != 0.0 || image.Z != 0.0; }

void fillTables(PhotometricChain& chain) {
  responseTable(chain.weights, chain.A);
  inverseTable(chain.A, chain.B);
  chain.hasA = chain.hasB = true;
}

// The response model evaluated directly at a fractional pixel value.
double modelResponse(const double weights[kResponseBasisCount], double value) {
  // NaN must leave before the cast below, since converting it to int is undefined.
  if (std::isnan(value)) return value;
  // Unlike lookupTable, this holds values outside 0..255 at the end of the curve.
  const double x = std::clamp(value, 0.0, 255.0);
  const int i = static_cast<int>(x);
  const double a = x - i;
  const int j = i < 255 ? i + 1 : 255;
  auto sample = [&](int curve) {
    const double* c = kResponseCurves[curve];
    // At 100.25 this gives 0.75 * c[100] + 0.25 * c[101]; at 255 there is no next sample to blend
    // with.
    return i < 255 ? (1.0 - a) * c[i] + a * c[j] : c[255];
  };
  double sum = sample(0);
  for (int k = 0; k < kResponseBasisCount; ++k) sum += (kResponseBaseWeights[k] + weights[k]) * sample(k + 1);
  return 255.0 * sum;
}

}  // namespace

double lookupTable(const double table[kResponseSamples], double value) {
  // Only values inside the table are turned into an index: any finite value
  // beyond either end follows the end line, and NaN stays NaN.
  if (std::isnan(value)) return value;
  if (value < 0.0) return table[0] + value * (table[1] - table[0]);
  if (value < 255.0) {
    // Here i is at most 254, so i + 1 stays inside the table.
    const int i = static_cast<int>(value);
    const double f = value - i;
    return (1.0 - f) * table[i] + f * table[i + 1];
  }
  // The last entry holds from 255 up to 256; from 256 on the end slope is added, one full table
  // step at 256 itself.
  if (value < 256.0) return table[255];
  return table[255] + (value - 255.0) * (table[255] - table[254]);
}

double vignettingGain(const Vignetting& v, double x, double y) {
  const double dx = x - v.centreX, dy = y - v.centreY;
  const double r2 = (dx * dx + dy * dy) * v.inverseNorm;
  return 1.0 + r2 * (v.V + r2 * (v.U + r2 * v.T));
}

void buildLinearisingChain(PhotometricChain& chain, ImageParams& image, bool withTables) {
  startChain(chain, image);
  if (withTables) {
    fillTables(chain);
    addStep(chain, kindStep(PhotoStepKind::kResponseLookup));
  } else {
    addStep(chain, kindStep(PhotoStepKind::kResponseModel));
  }
  // Z drives red and Y blue, in powers of two, with green as the fixed reference: Y = 1 doubles
  // blue.
  if (hasWhiteBalance(image)) addStep(chain, scaleStep(std::exp2(image.Z), 1.0, std::exp2(image.Y)));
  if (image.X != 0.0) {
    const double f = std::exp2(image.X);
    addStep(chain, scaleStep(f, f, f));
  }
  if (hasVignetting(image)) addStep(chain, kindStep(PhotoStepKind::kVignetting));
}

// The response comes last here because the gains apply to scene values, not to pixel values. Each
// factor is the reciprocal of the linearising one: X = 1 multiplies by 0.5 here and by 2 there.
void buildRenderingChain(PhotometricChain& chain, ImageParams& image) {
  startChain(chain, image);
  fillTables(chain);
  if (hasVignetting(image)) addStep(chain, kindStep(PhotoStepKind::kInverseVignetting));
  if (image.X != 0.0) {
    const double f = 1.0 / std::exp2(image.X);
    addStep(chain, scaleStep(f, f, f));
  }
  if (hasWhiteBalance(image)) addStep(chain, scaleStep(1.0 / std::exp2(image.Z), 1.0, 1.0 / std::exp2(image.Y)));
  addStep(chain, kindStep(PhotoStepKind::kInverseLookup));
}

void appendForwardResponse(PhotometricChain& chain) {
  // Filling the tables also sets hasA, so a kResponseModel step already in the chain reads table A
  // from then on.
  if (!chain.hasB && chain.hasWeights) fillTables(chain);
  addStep(chain, kindStep(PhotoStepKind::kInverseLookup));
}

void runChain(const PhotometricChain& chain, double x, double y, const double in[4], double out[4]) {
  // Working on a copy lets in and out be the same array.
  double p[4] = {in[0], in[1], in[2], in[3]};
  for (std::int32_t s = 0; s < chain.count; ++s) {
    const PhotoStep& step = chain.steps[s];
    switch (step.kind) {
      case PhotoStepKind::kResponseLookup:
        for (int c = 0; c < 3; ++c) p[c] = lookupTable(chain.A, p[c]);
        break;
      case PhotoStepKind::kResponseModel:
        if (chain.hasA) {
          for (int c = 0; c < 3; ++c) p[c] = lookupTable(chain.A, p[c]);
        } else {
          if (!chain.hasWeights) printAndExit("Not enough information to calculate inverse response curve");
          for (int c = 0; c < 3; ++c) p[c] = modelResponse(chain.weights, p[c]);
        }
        break;
      case PhotoStepKind::kInverseLookup:
        if (!chain.hasB) printAndExit("Forward response curve lookup not available");
        for (int c = 0; c < 3; ++c) p[c] = lookupTable(chain.B, p[c]);
        break;
      case PhotoStepKind::kScale:
        for (int c = 0; c < 3; ++c) p[c] *= step.factor[c];
        break;
      case PhotoStepKind::kVignetting: {
        const double g = vignettingGain(chain.vignetting, x, y);
        for (int c = 0; c < 3; ++c) p[c] *= g;
        break;
      }
      case PhotoStepKind::kInverseVignetting: {
        const double g = vignettingGain(chain.vignetting, x, y);
        for (int c = 0; c < 3; ++c) p[c] /= g;
        break;
      }
    }
  }
  for (int c = 0; c < 4; ++c) out[c] = p[c];
}

// Tabulates 255 * (f0 + the weighted sum of h1..h5) at whole pixel values; weights of 0 leave the
// base curve. Nothing here forces the result to rise.
void responseTable(const double weights[kResponseBasisCount], double A[kResponseSamples]) {
  for (int x = 0; x < kResponseSamples; ++x) {
    double sum = kResponseCurves[0][x];
    for (int k = 0; k < kResponseBasisCount; ++k) sum += (kResponseBaseWeights[k] + weights[k]) * kResponseCurves[k + 1][x];
    A[x] = 255.0 * sum;
  }
}

// Finds, for each whole scene value, the pixel value that table A maps to it, by a halving search
// that relies on A rising. If A[x] were x, the search for 100 would visit 128, 0, 64, 96, 112, 104
// and 100.
void inverseTable(const double A[kResponseSamples], double B[kResponseSamples]) {
  for (int v = 0; v < kResponseSamples; ++v) {
    const double value = v;
    int index = 128;
    int step = 128;
    while (step > 0) {
      // The first move can reach 256, one past the table, so the index is clamped before each
      // read, and once more after the last move.
      index = std::clamp(index, 0, 255);
      if (value < A[index]) index -= step;
      else if (value > A[index]) index += step;
      else break;
      step /= 2;
    }
    index = std::clamp(index, 0, 255);
    // The search may stop on either side of the value, and both branches give the same point on
    // the line. With A[100] = 40 and A[101] = 44, the value 43 yields 100.75 from index 101 or
    // from 100. Equal neighbours and values beyond the ends of A take the index itself, which
    // avoids a division by zero.
    if (index > 0 && value < A[index] && A[index] != A[index - 1])
      B[v] = index - (A[index] - value) / (A[index] - A[index - 1]);
    else if (index < 255 && value > A[index] && A[index + 1] != A[index])
      B[v] = index + 1 - (A[index + 1] - value) / (A[index + 1] - A[index]);
    else
      B[v] = index;
  }
}

// Samples the gain at 255 radii from the centre outwards and sums the squared slope wherever it
// falls; a rising gain costs nothing. V = -0.1 alone costs about 3.4, V = 0.1 costs 0.
double vignettePenalty(double T, double U, double V) {
  double sum = 0.0;
  double previous = 1.0;
  for (int i = 1; i <= 255; ++i) {
    const double r = i / 255.0, r2 = r * r;
    const double g = 1.0 + V * r2 + U * r2 * r2 + T * r2 * r2 * r2;
    if (previous > g) {
      const double d = (previous - g) * 255.0;
      sum += d * d;
    }
    previous = g;
  }
  return sum;
}

// Sums the squared drops between neighbouring entries of table A, since inverseTable needs a
// rising curve. A step from 50 to 48 adds 4; flat or rising steps add nothing.
double responsePenalty(const double weights[kResponseBasisCount]) {
  double A[kResponseSamples];
  responseTable(weights, A);
  double sum = 0.0;
  for (int i = 0; i < 255; ++i) {
    const double d = std::min(A[i + 1] - A[i], 0.0);
    sum += d * d;
  }
  return sum;
}

}  // namespace corv::engine
