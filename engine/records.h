// The records of one engine run: what the script said, what the optimizers
// found, and the remapper's working state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corv::engine {

// Marker for points that a projection or transform step cannot map.
inline constexpr double kNoPosition = 999999999.0;

// Output formats (p-line n text).
enum OutputFormat : std::int32_t {
  kFormatTiffMulti = 0,  // TIFF_m: one TIFF per image
  kFormatTiff = 1,
  kFormatJpeg = 2,
  kFormatPsd = 3,
  kFormatPsdMask = 4,
  kFormatPsdNoMask = 5,
  kFormatPsb = 6,
  kFormatPsbMask = 7,
  kFormatPsbNoMask = 8,
};

// Compression of TIFF and PSD/PSB output.
enum Compression : std::int32_t {
  kCompressionNone = 0,
  kCompressionPackBits = 1,
  kCompressionDeflate = 2,           // without predictor
  kCompressionDeflatePredictor = 3,  // with the horizontal predictor
  kCompressionLzw = 4,
};

// A projection code and the parameters of the parametrised projections. Only
// the group that the code selects is used.
struct ProjectionParams {
  std::int32_t code = 0;
  double squeezedRectilinear[4] = {35.0, 1.0, 35.0, 1.0};  // 14
  double compressedRectilinear[2] = {1.2, 1.2};            // 15
  double rectilindrical[2] = {1.0, 1.0};                   // 29
  double rectiPerspective[2] = {2.0, 2.0};                 // 13
  double rectiCylHybrid[2] = {40.0, 50.0};                 // 17
  double cylEqualArea[1] = {45.0};                         // 18
  double cylEquidistant[1] = {45.0};                       // 21
  double cylEx[1] = {0.0};                                 // 28
  std::int32_t hybrid[4] = {1, 1, 1, 1};                   // 26: sub-projection codes
};

// The projection codes, as a p-line's f carries them and projects store them
// (12 is unused).
enum ProjectionCode : std::int32_t {
  kProjRectilinear = 0,
  kProjCylindrical = 1,
  kProjEquirectangular = 2,
  kProjFisheye = 3,
  kProjStereographic = 4,
  kProjMercator = 5,
  kProjTransverseMercator = 6,
  kProjSinusoidal = 7,
  kProjMillerCylindrical = 8,
  kProjLambertAzimuthal = 9,
  kProjOrthographic = 10,
  kProjCassini = 11,
  kProjRectiPerspective = 13,
  kProjSqueezedRectilinear = 14,
  kProjCompressedRectilinear = 15,
  kProjTransMercRectilinear = 16,
  kProjRectiCylHybrid = 17,
  kProjCylEqualArea = 18,
  kProjLambertCylEqualArea = 19,
  kProjBehrmannCylEqualArea = 20,
  kProjCylEquidistant = 21,
  kProjMillerEquidistant1 = 22,
  kProjMillerEquidistant2 = 23,
  kProjMillerEquidistant3 = 24,
  kProjUserDefined = 25,
  kProjHybrid = 26,
  kProjRectilinearWrapped = 27,
  kProjCylEx = 28,
  kProjRectilindrical = 29,
};

struct UserProjection {
  std::string path;
  std::string name;
  std::string xposFormula;
  std::string yposFormula;
  std::string yawFormula;
  std::string pitchFormula;
};

struct MaskPolygon {
  std::int32_t mode = 0;             // 0 or 1
  std::vector<double> points;        // x, y pairs
  std::int32_t pointCount() const { return static_cast<std::int32_t>(points.size() / 2); }
};

struct OutputSpec {
  std::int32_t width = 0;
  std::int32_t height = 0;
  double fov = 100.0;
  std::int32_t bytesPerSample = 0;  // 0 = as the deepest source, 1 = 8 bits, 2 = 16 bits
  ProjectionParams projection{kProjEquirectangular};
  std::int32_t format = kFormatTiffMulti;
  std::int32_t compression = kCompressionNone;
  std::int32_t quality = 0;
  std::int32_t interpolator = 0;
  std::int32_t cropped = 0;
  std::int32_t cropAsked = 0;  // the p line's n text asks for cropped output ("r:CROP")
  std::int32_t halving = 1;
  std::int32_t mode = 0;
  std::int32_t scriptLine = 0;  // the script line of the last p line (0: none), for messages
};

struct ImageParams {
  // Image buffer header (filled by the image reader).
  std::int32_t channels = 0;
  std::int32_t bytesPerSample = 0;
  std::int32_t bytesPerPixel = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pyramidLevel = 0;
  // The size before the remapper halved it (pyramidLevel times; 0: never
  // halved). A halving keeps every pixel: an odd size halves to one pixel
  // more than half, whose outer half lies beyond the photograph.
  std::int32_t fullWidth = 0;
  std::int32_t fullHeight = 0;

  double fov = 0.0;
  double yaw = 0.0;
  double pitch = 0.0;
  double roll = 0.0;
  double camera[8] = {};  // A..H

  // The image's output box in the panorama (set by the remapper).
  std::int32_t boxX0 = 0;
  std::int32_t boxY0 = 0;
  std::int32_t boxWidth = 0;
  std::int32_t boxHeight = 0;

  ProjectionParams projection{};

  // Lens: radial a, b, c; shift d, e; shear g, t.
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0, e = 0.0, g = 0.0, t = 0.0;

  // Radius tables of the lens distortion.
  std::vector<double> radiusTable;
  double radiusScale = 1.0;
  std::vector<double> inverseRadiusTable;
  double inverseRadiusScale = 1.0;
  std::int32_t verticalOnly = 0;

  // Crop box: clamped to the image when its header is read.
  std::int32_t cropTop = 0;
  std::int32_t cropBottom = 999999999;
  std::int32_t cropLeft = 0;
  std::int32_t cropRight = 999999999;

  std::vector<MaskPolygon> masks;

  std::string fileName;
  std::string outputPath;
  std::int32_t scriptLine = 0;  // the script line of its i or o line (0: not from a script), for messages

  // Pixel data, rows top to bottom, samples interleaved. Owned by whoever read
  // the image (the remapper or an optimizer); a copied record shares it.
  unsigned char* pixels = nullptr;
  void* reserved = nullptr;
  std::int32_t flags = 0;

  // Photometric values: exposure X, white balance Y Z, response I..M,
  // vignetting T U V, vignetting centre offsets P Q.
  double X = 0, Y = 0, Z = 0;
  double I = 0, J = 0, K = 0, L = 0, M = 0;
  double T = 0, U = 0, V = 0;
  double P = 0, Q = 0;

  std::int32_t halfWidth = 0;
  std::int32_t halfHeight = 0;

  // The lens type as the script gave it (i/o-line f), written back with the
  // results; -1 when the record was not read from a script.
  std::int32_t lensType = -1;
};

// The photograph's width and height in the pixels of its pyramid level: its
// full size over 2^level, which an odd halving leaves inside the last pixel.
// The image's centred plane, its scale and its outer edges are measured by
// these, so a halved image covers exactly what the whole one covers.
inline double planeWidth(const ImageParams& image) {
  if (image.pyramidLevel <= 0 || image.fullWidth <= 0) return image.width;
  return static_cast<double>(image.fullWidth) / static_cast<double>(std::int64_t{1} << image.pyramidLevel);
}
inline double planeHeight(const ImageParams& image) {
  if (image.pyramidLevel <= 0 || image.fullHeight <= 0) return image.height;
  return static_cast<double>(image.fullHeight) / static_cast<double>(std::int64_t{1} << image.pyramidLevel);
}
// The width and height before any halving.
inline std::int32_t unhalvedWidth(const ImageParams& image) {
  return image.pyramidLevel > 0 && image.fullWidth > 0 ? image.fullWidth : image.width;
}
inline std::int32_t unhalvedHeight(const ImageParams& image) {
  return image.pyramidLevel > 0 && image.fullHeight > 0 ? image.fullHeight : image.height;
}
// A size after level halvings that keep every pixel (rounded up each time).
inline std::int32_t halvedSize(std::int32_t size, std::int32_t level) {
  for (std::int32_t k = 0; k < level; ++k) size = size / 2 + size % 2;
  return size;
}

// Variable flags: 0 fixed, 1 optimized, n + 2 linked to image n.
struct OptimizeVars {
  enum Index { y, p, r, a, b, c, d, e, g, t, v, A, B, C, D, E, F, G, H, kCount };
  std::int32_t flags[kCount] = {};
};

struct PhotoVars {
  enum Index { X, Y, Z, I, J, K, L, M, P, Q, T, U, V, kCount };
  std::int32_t flags[kCount] = {};
};

struct ControlPoint {
  double x = 0, y = 0;  // in the first image
  double X = 0, Y = 0;  // in the second image
  std::int32_t type = 0;
  std::int32_t n = 0;   // first image
  std::int32_t N = 0;   // second image
  double distance = 0, distanceX = 0, distanceY = 0;  // geometric optimizer results
};

struct PhotoPointSide {
  std::int32_t image = 0;
  double flatness = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  double x = 0, y = 0;
  double error = 0;
};

struct PhotoPoint {
  PhotoPointSide first;
  PhotoPointSide second;
  double flatness = 0;
  std::int32_t region = 0;
};

struct OptimizerOptions {
  std::int32_t iterations = 0;
  std::int32_t strategy = 0;
  std::int32_t strategyInEffect = -1;
  std::int32_t metric = 1;
  std::int32_t penalty = 0;
  std::int32_t residualCount = 0;
  double fovBefore = 0, fovAfter = 0;
  double toleranceX = 0.05;
  double toleranceY = 0.000001;
  std::int32_t maxEvaluations = 0;
  std::int32_t pause = 0;
  std::int32_t passes = 1;
  double scaleA = 10.0, scaleD = 100.0, scaleL = 100.0, scaleF = 10.0;
  std::int32_t downsample = 0;
  std::int32_t upperValid = 255;
  std::int32_t lowerValid = 3;
  std::int32_t pointsCollected = 960;
  std::int32_t pointsAnalysed = 96;
  std::int32_t anchorImage = 0;
  double weight = 1.0;
  std::int32_t regions = 16;
  double errorUnadjusted = 0, errorBefore = 0, errorAfter = 0;
};

// The temporary canvas file of the single-file outputs.
struct CanvasFile {
  std::string path;
  std::FILE* file = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t channels = 0;
  std::int32_t bytesPerSample = 0;
};

struct Project {
  std::string scriptPath;
  std::string outputName = "output";
  UserProjection userProjection;
  std::vector<ImageParams> images;
  CanvasFile canvas;
  OutputSpec output;
  std::int32_t threadCount = 1;
  std::vector<ControlPoint> controlPoints;
  std::vector<OptimizeVars> optimizeVars;
  OptimizerOptions options;
  std::vector<PhotoPoint> photoPoints;
  std::vector<PhotoVars> photoVars;

  std::int32_t imageCount() const { return static_cast<std::int32_t>(images.size()); }
  std::int32_t controlPointCount() const { return static_cast<std::int32_t>(controlPoints.size()); }
  std::int32_t photoPointCount() const { return static_cast<std::int32_t>(photoPoints.size()); }
};

// The image value a variable flag stands for (index in OptimizeVars or PhotoVars order).
double& geometricValue(ImageParams& image, int index);
double& photometricValue(ImageParams& image, int index);

void setDefaultProjectionParams(ProjectionParams& params);  // leaves the code
void setDefaultImageParams(ImageParams& image);
void setDefaultOptimizerOptions(OptimizerOptions& options);
void setDefaultProject(Project& project);  // script path and canvas untouched

// Deep copy for the optimizers: own arrays of images, control points, variable
// flags and photometric points; pixel data is shared with the source.
void copyProject(const Project& source, Project& destination);

}  // namespace corv::engine
