// The lens tab's focal-length fields (field of view, multiplier, real and
// 35 mm equivalent focal length, derived from each other), the EXIF focal
// length, and the project-wide operations of the Tools menu: parameters from
// another project, the numerical transform, the project summary and the
// reference-point picker.
#pragma once

#include <cstdint>
#include <string>

#include "desk/services/tabhost.h"

namespace corv::desk {

class cPTObject;

// The texts of the lens tab's focal-length boxes and orientation label.
struct FocalLengthFields {
  std::string fov;          // txtLensParams(0), degrees
  std::string multiplier;   // txtLensParams(6)
  std::string focalLength;  // txtLensParams(11), mm
  std::string focal35;      // txtLensParams(12), mm, read-only
  std::string orientation;  // lblOrientation
};

// Derives the other boxes from the changed one: 0 (field of view), 6
// (multiplier) or 11 (focal length), for the project's lens type and its
// first image's size (3000 x 2000 without images). A multiplier below 0.001
// counts as 1 and is written back so.
void syncFocalLengthAndFOV(FocalLengthFields& fields, int changedField, const cPTObject& project);

// "Calculate using image EXIF Data": the first image's EXIF focal length (and
// multiplier) into the boxes and the derived field of view into the project
// and its images. 0 done, 1 no focal length (nothing changed), 2 no multiplier
// (the box's multiplier was used).
int applyEXIFFocalLength(FocalLengthFields& fields, bool showMessages, cPTObject& project);

// Photographs of one camera whose pixels are stored turned against the first
// image's (one held upright among photographs held level, or the other way
// round, each shown by its EXIF orientation) see the lens's field of view
// across their stored height, not their stored width; the engine reads the
// stored pixels. When the project's rectilinear lens is linked and such
// images are present, the field of view is unlinked: each image gets the one
// across its own stored width for the same focal length, and the images of
// one frame are linked to one of them that is not the reference image
// (when the frame has another), so the optimizer refines one field of view
// for each frame. Returns the number of images whose frame is turned.
int fitFieldOfViewToStoredFrames(cPTObject& project);

// What to do when a key is released in box 0, 6 or 11 of the lens tab.
enum class LiveConversion {
  Wait,     // the user is still typing decimals
  Convert,  // syncFocalLengthAndFOV with the box
  Refuse,   // the lens type has no conversion (the message was shown)
  Nothing,
};
LiveConversion liveConversion(FocalLengthFields& fields, int box, int lensType, const cPTObject& project);

// Tools, "Apply Parameters From Another Project...": asks for a project file
// and whether to import its control points, then the project made from it
// replaces the program's project. False when nothing changed.
bool applyParamsFromAnotherProject(ITabsHost& host);

void numericalTransformAllImages(cPTObject& project, double deltaYaw, double deltaPitch, double deltaRoll);

// Projections whose "Configure..." button is coloured (they take parameters).
bool isConfigurableProjection(std::int32_t projection);

// The summary text of the project properties window.
std::string projectPropertiesSummary(cPTObject& project);

// "Set Reference Point": the picker for the reference image; a picked centre
// becomes its yaw, pitch and roll (and every image's roll when the settings
// say so). False when nothing changed.
bool showCenterPicker(cPTObject& project, const CenterPicker& picker);

}  // namespace corv::desk
