// The panorama centre picker without its window: the reference image's
// picked point and horizon, and the yaw, pitch and roll that bring that point
// to the panorama centre with a level horizon. The form (formCenterPicker)
// loads and shows the picture, draws the two lines and forwards the mouse.
//
// Coordinates are displayed pixels: the picture upright (turned by its EXIF
// orientation) and scaled by the display scale.
#pragma once

#include <cstdint>
#include <string>

#include "desk/preview/previewdrawing.h"

namespace corv::desk {

class cCenterPicker {
 public:
  // ---- Set by the caller before showing -----------------------------------------
  std::string filename;
  std::int16_t lensType = 0;
  std::int16_t imageNumber = 0;
  float fov = 0;
  std::int16_t orientation = 1;
  // In: the image's values; out: the computed ones.
  float yaw = 0, pitch = 0, roll = 0;
  // Out: True when the user pressed OK.
  bool centerSelected = false;

  // ---- The picture ---------------------------------------------------------------------
  // The upright picture's size in pixels at scale 1.
  void setPictureSize(int width, int height);
  int pictureWidth() const { return pictureWidth_; }
  int pictureHeight() const { return pictureHeight_; }
  double scale() const { return scale_; }
  // "+" doubles and "-" halves the scale, kept within 1/64 .. 1.
  void zoomIn();
  void zoomOut();
  // The displayed picture size at the current scale.
  int displayWidth() const;
  int displayHeight() const;

  // Places the reference point from yaw, pitch and roll for the current
  // displayed size (after loading and after every change of scale).
  void place();

  // ---- The computations -----------------------------------------------------------------
  // Reference point from yaw, pitch and roll; 0 on success (messages as the
  // picker shows them).
  std::int32_t calculateCtrXY();
  // Yaw and pitch from the reference point and roll.
  void calculateYP();
  // The roll as the angle of the dragged blue line, in radians.
  double theta() const;
  void setTheta(double theta);

  // ---- Mouse and buttons ------------------------------------------------------------------
  // A press beside the displayed picture changes nothing.
  void leftPress(int x, int y, bool ctrl);
  void rightDrag(int x, int y);
  void rightRelease(int x, int y);
  // True when the picker may close with the centre selected (asks first when
  // the roll is more than 45 degrees either way).
  bool okClicked();
  void cancelClicked() { centerSelected = false; }

  // ---- What the form shows -------------------------------------------------------------------
  int referenceX() const { return cx_; }
  int referenceY() const { return cy_; }
  std::string statusText() const;
  // pointerOver: the pointer's displayed position is added.
  std::string caption(bool pointerOver = false, int x = 0, int y = 0) const;
  // The blue (vertical) and red (horizon) lines through the reference point.
  void lines(Segment& blue, Segment& red) const;
  static constexpr RgbColor kBlue{34, 34, 153};
  static constexpr RgbColor kRed{153, 1, 1};
  static constexpr int kPenWidth = 5;

 private:
  std::int32_t projection() const;
  int orientationDegrees() const;
  void rollFromPoint(int x, int y);

  int pictureWidth_ = 0, pictureHeight_ = 0;
  double scale_ = 1.0;
  int cx_ = 0, cy_ = 0;
};

}  // namespace corv::desk
