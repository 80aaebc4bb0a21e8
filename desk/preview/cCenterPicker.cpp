/*
 * Converts between a picked point on the displayed picture and the yaw, pitch and roll that go
 * with it. place() goes from the angles to the point, calculateYP from the point and the roll back
 * to yaw and pitch; both describe the image in its stored orientation and turn the point between
 * that and the upright display. The point is kept in displayed pixels, so a change of scale or
 * picture size must be followed by place(). The press and drag handlers settle the roll first,
 * because calculateYP reads it.
 */
#include "desk/preview/cCenterPicker.h"

#include <cmath>

#include "desk/preview/previewoverlays.h"
#include "desk/project/PanoToolsAPI.h"
#include "desk/project/cPanoConstantConverter.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/mathroutines.h"

namespace corv::desk {

namespace {

const char* const CRLF = "\r\n";

// The picture is shown turned a quarter for these orientations (as the
// picture reader and the point conversions turn it): its width and height
// are the stored image's height and width.
bool turned(int orientation) { return orientation == 6 || orientation == 8; }

}  // namespace

void cCenterPicker::setPictureSize(int width, int height) {
  pictureWidth_ = width;
  pictureHeight_ = height;
}

void cCenterPicker::zoomIn() { scale_ = minOf(scale_ * 2.0, 1.0); }
void cCenterPicker::zoomOut() { scale_ = maxOf(scale_ / 2.0, 1.0 / 64.0); }

// At least 1, so a strip 20 pixels wide at scale 1/64 (0.31, rounded to 0) still has a column to
// show.
int cCenterPicker::displayWidth() const { return maxOf(1, static_cast<int>(std::lround(pictureWidth_ * scale_))); }
int cCenterPicker::displayHeight() const { return maxOf(1, static_cast<int>(std::lround(pictureHeight_ * scale_))); }

std::int32_t cCenterPicker::projection() const { return cPanoConstantConverter::projectionFormatForLensType(lensType); }

int cCenterPicker::orientationDegrees() const {
  // The mirrored EXIF orientations (2, 4, 5 and 7) fall under the default and count as unturned.
  switch (orientation) {
    case 3: return 180;
    case 6: return 90;
    case 8: return -90;
    default: return 0;
  }
}

void cCenterPicker::place() { calculateCtrXY(); }

std::int32_t cCenterPicker::calculateCtrXY() {
  // An unset FOV leaves the reference point where it was.
  if (fov <= 0.001f) {
    app().dialogs().messageBox("Error -- cannot compute parameters because FOV is not set", vb::OKOnly, "");
    return 0;
  }
  const int W = displayWidth(), H = displayHeight();
  PanoImageValues record;
  // The record has the stored image's sides, which for a quarter turn are the displayed ones
  // exchanged: shown 600 x 900 with orientation 6, it is 900 x 600.
  record.width = turned(orientation) ? H : W;
  record.height = turned(orientation) ? W : H;
  record.lens_FOV = fov;
  record.yaw = yaw;
  record.pitch = pitch;
  record.roll = roll;
  std::int32_t x = 0, y = 0;
  const std::int32_t result = remapCoord(record.width / 2, record.height / 2, record, projection(), projection(), fov,
                                         record.width, record.height, true, x, y);
  if (result != 0) {
    app().dialogs().messageBox("Reference point cannot be calculated using this lens projection...resetting to 0,0",
                               vb::Information, "");
    // The centre of the displayed picture stands in for the point; yaw, pitch and roll keep their
    // values.
    cx_ = W / 2;
    cy_ = H / 2;
    return result;
  }
  // The result is in stored-image pixels, while cx_ and cy_ are displayed ones, so a
  // quarter-turned picture needs the point turned as well.
  if (turned(orientation)) {
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float fw = static_cast<float>(record.width), fh = static_cast<float>(record.height);
    rotatePointByOrientation(fx, fy, orientation, fw, fh);
    x = vbCLng(fx);
    y = vbCLng(fy);
  }
  cx_ = x;
  cy_ = y;
  return 0;
}

void cCenterPicker::calculateYP() {
  const int W = displayWidth(), H = displayHeight();
  PanoImageValues record;
  record.roll = roll;
  record.width = W;
  record.height = H;
  int px = cx_, py = cy_;
  // The reverse of the turn in calculateCtrXY: the displayed point goes back to stored-image
  // pixels before the transform.
  if (turned(orientation)) {
    record.width = H;
    record.height = W;
    float fx = static_cast<float>(px), fy = static_cast<float>(py);
    unrotatePointByOrientation(fx, fy, orientation, static_cast<float>(record.width),
                               static_cast<float>(record.height));
    px = vbCLng(fx);
    py = vbCLng(fy);
  }
  record.lens_FOV = fov;
  const std::int32_t result = yawPitchTransform(px, py, record.width / 2, record.height / 2, record, projection(),
                                                projection(), fov, record.width, record.height);
  if (result != 0) {
    app().dialogs().messageBox("Error: Cannot determine image yaw, pitch from coordinates", vb::Information, "");
    record.yaw = record.pitch = 0;
  }
  yaw = record.yaw;
  pitch = record.pitch;
}

double cCenterPicker::theta() const {
  // A line looks the same after half a turn, so the angle is folded by 180 degrees: upright, roll
  // 0 gives -90 (vertical) and roll 10 gives -100, which becomes 80. setTheta undoes this: 80
  // gives -170, which becomes 10.
  double degrees = -(static_cast<double>(roll) + orientationDegrees()) - 90.0;
  if (degrees < -90.0) degrees += 180.0;
  return degrees * kDegToRad;
}

void cCenterPicker::setTheta(double theta) {
  double value = -(theta * kRadToDeg + 90.0) - orientationDegrees();
  if (value < -90.0) value += 180.0;
  roll = static_cast<float>(value);
}

void cCenterPicker::rollFromPoint(int x, int y) {
  double angle = 0.0;
  // A point straight above or below the reference point would divide by zero, so a huge slope
  // stands for 90 degrees. A point 100 right of and 100 above it gives -45 degrees, and on an
  // upright picture a roll of -45.
  if (x >= 0 && y >= 0 && cx_ >= 0 && cy_ >= 0)
    angle = x == cx_ ? std::atan(99999999.0) : std::atan(static_cast<double>(y - cy_) / (x - cx_));
  setTheta(angle);
}

void cCenterPicker::leftPress(int x, int y, bool ctrl) {
  // The reference point lies on the picture (a press that the picture takes
  // while another button holds the mouse may lie beside it).
  if (x < 0 || y < 0 || x >= displayWidth() || y >= displayHeight()) return;
  cx_ = x;
  cy_ = y;
  // Must come before calculateYP, which computes yaw and pitch for the current roll.
  if (!ctrl) roll = static_cast<float>(orientationDegrees());
  calculateYP();
}

void cCenterPicker::rightDrag(int x, int y) {
  rollFromPoint(x, y);
  calculateYP();
}

void cCenterPicker::rightRelease(int x, int y) { rollFromPoint(x, y); }

bool cCenterPicker::okClicked() {
  // Exactly 45 degrees either way passes without the question.
  if (std::fabs(roll) > 45.0f) {
    const int answer = app().dialogs().messageBox(
        "The red line should be parallel with the horizon.  Are you sure that your selection is correct?",
        vb::YesNo + vb::Question, "");
    if (answer != vb::Yes) return false;
  }
  centerSelected = true;
  return true;
}

std::string cCenterPicker::statusText() const {
  return std::string("Left-click sets reference point (yaw, pitch), right-click and drag blue line sets roll.  "
                     "(Ctrl-left-click does not reset roll)") +
         CRLF + "Reference Point (X,Y) = (" + vbText(cx_ / scale_) + ", " + vbText(cy_ / scale_) + ")" +
         "   FOV=" + formatFixed(fov, 2, 2) + "   Yaw=" + formatFixed(yaw, 2, 2) +
         "   Pitch=" + formatFixed(pitch, 2, 2) + "   Roll=" + formatFixed(roll, 2, 2);
}

std::string cCenterPicker::caption(bool pointerOver, int x, int y) const {
  std::string text = "Reference Point Picker: " + cFileChecker().ShortName(filename) + " [" +
                     std::to_string(std::lround(scale_ * 100.0)) + "%] (Image #" + std::to_string(imageNumber) + ")";
  if (pointerOver)
    text += " -- X,Y: " + std::to_string(std::lround(x / scale_)) + "," + std::to_string(std::lround(y / scale_));
  return text;
}

void cCenterPicker::lines(Segment& blue, Segment& red) const {
  // Exact comparison works here because leftPress assigns whole degrees from orientationDegrees; a
  // roll that is merely close to 0 or 90 counts as slanted.
  const bool aligned = roll == 0.0f || roll == 90.0f || roll == -90.0f;
  crossLines(cx_, cy_, displayWidth(), displayHeight(), aligned, theta(), blue, red);
}

}  // namespace corv::desk
