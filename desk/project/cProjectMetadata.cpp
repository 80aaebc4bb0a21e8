/*
 * Fills, copies and checks the metadata record of a panorama project, taking the EXIF summary and
 * the position from one image; zero coordinates in its GPS point stand for no position, which both
 * filling and dropping a position rely on.
 */
#include "desk/project/cProjectMetadata.h"

#include "desk/project/cFileData.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/miscellaneous.h"

namespace corv::desk {

std::shared_ptr<cProjectMetadata> cProjectMetadata::clone() const {
  auto copy = std::make_shared<cProjectMetadata>(*this);
  copy->gpsData = gpsData.clone();
  copy->exif_populated = false;
  return copy;
}

void cProjectMetadata::populateEXIFFromFiledata(cFileData& aFiledata) {
  debugOutput("Populating metadata using " + aFiledata.name);
  shutter = aFiledata.getExifShutter();
  aperture = aFiledata.getExifAperture();
  focal_length = aFiledata.getExifFocalLength();
  camera_model = aFiledata.getExifCameraModel();
  const std::string exifDate = aFiledata.getExifDateTime();
  // Only a typed date that meets an image without a date is kept. Otherwise the image's date wins,
  // even an empty one, which clears what an earlier image left.
  if (!dateTimeTyped || !exifDate.empty()) {
    dateTime = exifDate;
    dateTimeTyped = false;
  }
  exif_source_image = cFileChecker().ShortName(aFiledata.name);
  // Joined, the five texts are empty only if each of them is, so one known value is enough; the
  // GPS point does not count.
  exif_populated = !(shutter + aperture + focal_length + camera_model + exifDate).empty();
  cGPSPoint point;
  point.latitude = aFiledata.getEXIFGpsLat();
  point.longitude = aFiledata.getEXIFGpsLon();
  point.altitude = static_cast<float>(aFiledata.getEXIFGpsAlt());
  point.date_time = aFiledata.getEXIFGpsDateTime();
  // Otherwise the earlier point stays whole.
  if (point.latitude != 0 && point.longitude != 0) gpsData = point;
}

void cProjectMetadata::dropPositionOffTheEarth(const std::string& projectFile) {
  if (isLatitude(gpsData.latitude) && isLongitude(gpsData.longitude)) return;
  guardedMsgBox("The project file " + projectFile + " gives the GPS position latitude " + vbText(gpsData.latitude) +
                    ", longitude " + vbText(gpsData.longitude) +
                    ", outside latitudes -90 to 90 and longitudes -180 to 180 degrees: the position is ignored.",
                vb::OKOnly, "");
  gpsData.latitude = 0;
  gpsData.longitude = 0;
}

}  // namespace corv::desk
