/*
 * Holds a triangle whose three corners are known in two images and offers the tests, reorderings
 * and conversions made on it. The two coordinate sets correspond corner by corner, so reordering
 * moves a vertex in both sets at once, and swapImages exchanges the sets together with their
 * names. Sorting looks at the first set only and changes the object, and toString and
 * insideCircumcircle sort before they work, so vertex numbers noted before such a call may name
 * other corners afterwards.
 */
#include "desk/project/cTriangle.h"

#include <cmath>
#include <utility>

#include "desk/project/cControlPoint.h"
#include "desk/project/cFileData.h"
#include "desk/project/cPTObject.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/mathroutines.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

void cTriangle::init(float ax_, float ay_, float bx_, float by_, float cx_, float cy_) {
  ax = ax_;
  ay = ay_;
  bx = bx_;
  by = by_;
  cx = cx_;
  cy = cy_;
}

void cTriangle::init_from_cp(const cControlPoint& cp1, const cControlPoint& cp2, const cControlPoint& cp3,
                             int imageIndex) {
  if (imageIndex == 1) {
    ax = static_cast<float>(cp1.x1), ay = static_cast<float>(cp1.y1);
    bx = static_cast<float>(cp2.x1), by = static_cast<float>(cp2.y1);
    cx = static_cast<float>(cp3.x1), cy = static_cast<float>(cp3.y1);
    ax2 = static_cast<float>(cp1.x2), ay2 = static_cast<float>(cp1.y2);
    bx2 = static_cast<float>(cp2.x2), by2 = static_cast<float>(cp2.y2);
    cx2 = static_cast<float>(cp3.x2), cy2 = static_cast<float>(cp3.y2);
    // The names come from the first point alone, so the three points must join the same two images
    // in the same order.
    imageName = cp1.Image1;
    imageName2 = cp1.image2;
  } else if (imageIndex == 2) {
    ax = static_cast<float>(cp1.x2), ay = static_cast<float>(cp1.y2);
    bx = static_cast<float>(cp2.x2), by = static_cast<float>(cp2.y2);
    cx = static_cast<float>(cp3.x2), cy = static_cast<float>(cp3.y2);
    ax2 = static_cast<float>(cp1.x1), ay2 = static_cast<float>(cp1.y1);
    bx2 = static_cast<float>(cp2.x1), by2 = static_cast<float>(cp2.y1);
    cx2 = static_cast<float>(cp3.x1), cy2 = static_cast<float>(cp3.y1);
    imageName = cp1.image2;
    imageName2 = cp1.Image1;
  } else {
    app().dialogs().messageBox("init_from_cp: Invalid image index", vb::Exclamation, kProgramTitle);
  }
}

std::string cTriangle::toString() {
  sortCounterClockwise();
  auto t = [](float v) { return vbTextSingle(v); };
  return "Triangle => " + t(ax) + "," + t(ay) + "  :  " + t(bx) + "," + t(by) + "  :  " + t(cx) + "," + t(cy) +
         "  :  " + imageName + "\r\n" + "Triangle => " + t(ax2) + "," + t(ay2) + "  :  " + t(bx2) + "," + t(by2) +
         "  :  " + t(cx2) + "," + t(cy2) + "  :  " + imageName2;
}

bool cTriangle::insideTriangle(int which, float x, float y) const {
  float pax, pay, pbx, pby, pcx, pcy;
  if (which == 1) {
    pax = ax, pay = ay, pbx = bx, pby = by, pcx = cx, pcy = cy;
  } else if (which == 2) {
    pax = ax2, pay = ay2, pbx = bx2, pby = by2, pcx = cx2, pcy = cy2;
  } else {
    return false;
  }
  // Each value tells on which side of one edge the point lies. Equal signs on all three mean
  // inside, whichever way the vertices run, so no sorting is needed. For (0,0), (4,0), (0,4) the
  // point (1,1) gives 4, 8 and 4, while (5,1) gives 4 and -8 and is outside.
  const float d1 = (y - pay) * (pbx - pax) - (x - pax) * (pby - pay);
  const float d2 = (y - pby) * (pcx - pbx) - (x - pbx) * (pcy - pby);
  const float d3 = (y - pcy) * (pax - pcx) - (x - pcx) * (pay - pcy);
  return d1 * d2 > 0 && d2 * d3 > 0;
}

bool cTriangle::insideCircumcircle(float x, float y) {
  // Exchanging two vertices flips the sign of the determinant, so the order must be settled before
  // the rows are filled.
  sortCounterClockwise();
  // Rows (px, py, px^2 + py^2, 1); expanded along the first row.
  const float m[4][4] = {{ax, ay, ax * ax + ay * ay, 1},
                         {bx, by, bx * bx + by * by, 1},
                         {cx, cy, cx * cx + cy * cy, 1},
                         {x, y, x * x + y * y, 1}};
  auto det3 = [](float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  float det = 0;
  float sign = 1;
  for (int col = 0; col < 4; ++col) {
    float sub[9];
    int k = 0;
    // Collects the 3x3 minor, row by row, from the lower three rows without column col; the sign
    // of its term alternates from column to column.
    for (int r = 1; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (c != col) sub[k++] = m[r][c];
    det += sign * m[0][col] * det3(sub[0], sub[1], sub[2], sub[3], sub[4], sub[5], sub[6], sub[7], sub[8]);
    sign = -sign;
  }
  return det > 0;
}

float cTriangle::getAngle(float x1, float y1, float x2, float y2) const {
  // Equal x values are handled first because the slope below would divide by zero; two identical
  // points give 90.
  if (x2 == x1) return y2 < y1 ? 270.0f : 90.0f;
  // The arctangent covers only the right half, so directions to the left get 180 added and those
  // to the right with falling y get 360. From (0,0), (-1,-1) gives about 225 and (1,-1) about 315.
  const float a = static_cast<float>(std::atan((y2 - y1) / (x2 - x1)) * 180.0 / 3.1415);
  if (x1 > x2) return a + 180.0f;
  if (y1 > y2) return a + 360.0f;
  return a;
}

// Both indices must be 0, 1 or 2, as they go into the pointer arrays unchecked.
void cTriangle::swapVertices(int i, int j) {
  float* xs[3] = {&ax, &bx, &cx};
  float* ys[3] = {&ay, &by, &cy};
  float* xs2[3] = {&ax2, &bx2, &cx2};
  float* ys2[3] = {&ay2, &by2, &cy2};
  std::swap(*xs[i], *xs[j]);
  std::swap(*ys[i], *ys[j]);
  std::swap(*xs2[i], *xs2[j]);
  std::swap(*ys2[i], *ys2[j]);
}

void cTriangle::sortCounterClockwise() {
  // After these two exchanges vertex 0 has the largest y, and the angles to the other two are
  // measured from it.
  if (cy > by) swapVertices(1, 2);
  if (by > ay) swapVertices(0, 1);
  if (getAngle(ax, ay, cx, cy) > getAngle(ax, ay, bx, by)) swapVertices(1, 2);
}

void cTriangle::swapImages() {
  std::swap(ax, ax2), std::swap(ay, ay2);
  std::swap(bx, bx2), std::swap(by, by2);
  std::swap(cx, cx2), std::swap(cy, cy2);
  std::swap(imageName, imageName2);
}

std::shared_ptr<cControlPoint> cTriangle::getVertexAsControlPoint(int vertex) const {
  auto cp = std::make_shared<cControlPoint>();
  cp->Image1 = imageName;
  cp->image2 = imageName2;
  // Each row holds one vertex: its position in imageName, then the one in imageName2, matching
  // Image1 and image2 set above.
  const float v[3][4] = {{ax, ay, ax2, ay2}, {bx, by, bx2, by2}, {cx, cy, cx2, cy2}};
  if (vertex >= 0 && vertex <= 2) {
    cp->x1 = vbCLng(v[vertex][0]);
    cp->y1 = vbCLng(v[vertex][1]);
    cp->x2 = vbCLng(v[vertex][2]);
    cp->y2 = vbCLng(v[vertex][3]);
  }
  return cp;
}

std::shared_ptr<cTriangle> cTriangle::applyOrientation(bool inverse) const {
  const std::shared_ptr<cPTObject>& project = app().project;
  if (!project) return nullptr;
  const auto* f1 = project->colImageFiles.find(imageName);
  const auto* f2 = project->colImageFiles.find(imageName2);
  if (!f1 || !f2) return nullptr;
  auto copy = clone();
  auto turn = [inverse](float& x, float& y, const cFileData& image) {
    // EXIF orientation 1 is upright and lower values carry no turn, so those points stay as they
    // are.
    if (image.orientation <= 1) return;
    // The size is copied afresh for each vertex, so nothing the helpers do to w and h reaches the
    // next one.
    float w = static_cast<float>(image.width);
    float h = static_cast<float>(image.height);
    if (inverse) unrotatePointByOrientation(x, y, image.orientation, w, h);
    else rotatePointByOrientation(x, y, image.orientation, w, h);
  };
  // The first set turns with the first image and the second set with the second, since the two may
  // have different orientations. Only the clone changes, and its vertices are not sorted again.
  turn(copy->ax, copy->ay, **f1);
  turn(copy->bx, copy->by, **f1);
  turn(copy->cx, copy->cy, **f1);
  turn(copy->ax2, copy->ay2, **f2);
  turn(copy->bx2, copy->by2, **f2);
  turn(copy->cx2, copy->cy2, **f2);
  return copy;
}

}  // namespace corv::desk
