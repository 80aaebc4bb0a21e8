// Transform stacks: the chains of small point functions that take a point of a
// source image to the panorama (forward) and back (inverse), with the rotation
// matrices and the radial lens distortion and its lookup tables.
//
// Points are in a centred pixel plane (origin at the image or panorama centre,
// x to the right, y upwards). A point that cannot be mapped comes out as the
// no-position marker (kNoPosition in both coordinates).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/projections.h"
#include "engine/records.h"

namespace corv::engine {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// 3x3 matrices, row major.
using Matrix3 = double[9];

// Data of the projection step of a stack (image plane <-> panorama plane).
struct ProjectionStepData {
  double imageScale = 1.0;          // pixels per unit of the image's lens type
  std::int32_t lensType = 0;
  double panoramaScale = 1.0;       // pixels per unit of the panorama projection
  std::int32_t panoramaProjection = 0;
  std::int32_t hybrid[4] = {1, 1, 1, 1};  // sub-projections of a Hybrid panorama
  double rotation[9] = {};          // image rotation (inverted in an inverse stack)
  double camera[8] = {};            // A..H (G and H are carried, not used)
  double cameraRotation[9] = {};
  double inverseCameraRotation[9] = {};
  bool supported = true;            // false: lens type or projection has no functions
  const ProjectionContext* context = nullptr;
};

// Two numbers of a shear or offset step.
struct PairData {
  double x = 0.0;
  double y = 0.0;
};

enum class StepKind : std::uint8_t {
  kShearForward,
  kShearInverse,
  kSubtractOffset,
  kAddOffset,
  kRadialForward,
  kRadialInverse,
  kProjectToPanorama,
  kProjectToImage,
};

struct TransformStep {
  StepKind kind = StepKind::kProjectToImage;
  PairData pair;  // shear and offset steps
};

// At most four steps run in either direction; the radial steps read the image
// record, which must outlive the stack.
struct TransformStack {
  TransformStep steps[4];
  std::int32_t count = 0;
  ProjectionStepData projection;
  const ImageParams* image = nullptr;
};

// Empty the stack and fill it for one image. The panorama record carries the
// output width, height, FOV and projection. The context must outlive the stack.
void buildForwardStack(TransformStack& stack, const ImageParams& image, const ImageParams& panorama,
                       const ProjectionContext& context);
void buildInverseStack(TransformStack& stack, const ImageParams& panorama, const ImageParams& image,
                       const ProjectionContext& context);
void freeTransformStack(TransformStack& stack);

void fillProjectionStepData(const ImageParams& image, const ImageParams& panorama, ProjectionStepData& data,
                            bool inverse, const ProjectionContext& context);

// Runs the steps in order; false (and the marker) when a step cannot map the point.
bool runTransformStack(const TransformStack& stack, Point in, Point& out);

// An inverse stack evaluated along rows of the panorama, giving the positions
// runTransformStack gives. When the panorama's yaw depends on the column alone
// and its pitch on the row alone (the cylindrical projections), the sine and
// cosine of every column's yaw are tabulated once and those of a row's pitch
// worked out once per row; a rectilinear lens without camera offsets is then
// reached from the turned direction without going through angles. Other
// stacks, and columns outside the prepared ones, run step by step. Read-only
// once built: threads share one, each with rows of its own.
class RowTransform {
 public:
  // Prepared for the columns xFirst, xFirst + 1, ... xFirst + columns - 1 of
  // the centred panorama plane. The stack must outlive this.
  RowTransform(const TransformStack& stack, double xFirst, std::int32_t columns);

  struct Row {
    double y = 0.0;
    double cosPitch = 0.0, sinPitch = 0.0;
    bool mapped = false;  // the row's pitch exists
  };
  Row row(double y) const;

  // The stack's result for column x of the row.
  bool at(const Row& row, double x, Point& out) const;

  // True when no column from x0 to x1 of the row can have a position: proven
  // for a rectilinear lens, whose positions lie in front of it, where every
  // column of the span looks behind it. False where it cannot be told
  // without computing the columns.
  bool noneInFront(const Row& row, double x0, double x1) const;

  bool tabulated() const { return !cosYaw_.empty(); }

 private:
  const TransformStack& stack_;
  double xFirst_ = 0.0;
  std::vector<double> cosYaw_, sinYaw_;
  std::vector<unsigned char> yawMapped_;
  bool directRectilinear_ = false;
};

// Radial distortion tables (built once per image before its stacks are used).
void buildRadiusTables(ImageParams& image);
void freeRadiusTables(ImageParams& image);

// Rotations (angles in degrees).
void matrixMultiply(const double a[9], const double b[9], double out[9]);
void rotationMatrix(double yaw, double pitch, double roll, double out[9], bool inverse);
void directionMatrix(double yaw, double pitch, double out[9]);
void rotateAngles(double& yaw, double& pitch, const double matrix[9]);

// The steps.
void shearForward(const Point& in, Point& out, const PairData& data);
void shearInverse(const Point& in, Point& out, const PairData& data);
void subtractOffset(const Point& in, Point& out, const PairData& data);
void addOffset(const Point& in, Point& out, const PairData& data);
void radialForwardStep(const Point& in, Point& out, const ImageParams& image);  // distorted -> undistorted
void radialInverseStep(const Point& in, Point& out, const ImageParams& image);  // undistorted -> distorted
void projectToPanorama(const Point& in, Point& out, const ProjectionStepData& data);
void projectToImage(const Point& in, Point& out, const ProjectionStepData& data);

// The radial polynomial without tables.
void radialToSource(const Point& in, Point& out, const ImageParams& image);
void radialToPanorama(const Point& in, Point& out, const ImageParams& image);

}  // namespace corv::engine
