// What the project records about the panorama: name, place, comment, date,
// GPS position, and an EXIF summary of one source image.
#pragma once

#include <memory>
#include <string>

#include "desk/metadata/cGPSPoint.h"

namespace corv::desk {

class cFileData;

class cProjectMetadata {
 public:
  std::string exif_source_image;  // the source image's file name without folder
  std::string shutter;
  std::string aperture;
  std::string focal_length;
  std::string camera_model;
  std::string name;
  std::string location;
  std::string comment;
  std::string dateTime;
  cGPSPoint gpsData;
  bool exif_populated = false;
  // The date was typed by the user (Properties), not taken from a photograph:
  // a photograph without a date of its own leaves it as it is.
  bool dateTimeTyped = false;

  // The texts and an own GPS point; exif_populated starts false in the copy.
  std::shared_ptr<cProjectMetadata> clone() const;
  // Fills the EXIF summary (and, when the image has a position, the GPS point)
  // from one image; a typed date stays unless the image has a date. Failures
  // of the image's getters reach the caller.
  void populateEXIFFromFiledata(cFileData& aFiledata);
  // A project file's position off the earth (a latitude beyond 90 or a
  // longitude beyond 180 degrees) is said and dropped: no position at all.
  void dropPositionOffTheEarth(const std::string& projectFile);
};

}  // namespace corv::desk
