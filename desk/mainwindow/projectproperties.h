// "Project Properties": a summary of the project and its metadata (name,
// place, date, comment, camera settings, GPS position) with the look-up of the
// position from the first image's EXIF data or from GPS track files, the day's
// sunrise and sunset there, and a web map of it. The boxes are plain text here;
// the window copies them to and from its controls. The command-line switch
// "/gps" runs the look-up on the same boxes with no window (gpsActionForProject).
// The summary text comes from projectPropertiesSummary (lensoperations.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "desk/services/conversions.h"

namespace corv::desk {

class cPTObject;

class cProjectProperties {
 public:
  explicit cProjectProperties(cPTObject& project) : project_(project) {}

  std::string lblProjectProperties;
  std::string txtShutter = "1/125", txtAperture = "5.6", txtFocalLength = "50";
  std::string txtImageName = "Name:", txtLocation = "Location:", txtDate = "Date/Time:", txtComment = "Comment:";
  std::array<std::string, 3> txtGPSData;  // latitude, longitude, elevation (feet or metres by the setting)
  std::string lblGPSTrackPointDate, lblSunStats;
  // False: no message of the dialog's own is shown (they go to the debug
  // log), and the track-file look-up shows none either.
  bool showDialogs = true;

  // Every box from the project's metadata.
  void populate();
  // Aperture, shutter, focal length and date from the metadata.
  void fillCameraFields();
  // Looks the position up: EXIF GPS data of the first image, else the track
  // files at the date box's time; the boxes show what was found.
  void getGPSData();
  // The boxes into the metadata, the date as typed (trimmed). A GPS box whose
  // text is still the one shown gives back the value behind it. False, with a
  // message naming the box and nothing changed, when a GPS box holds no
  // position on the earth (latitude -90 to 90, longitude -180 to 180) or no
  // number, or the date box holds text that is no date; a blank GPS box reads
  // as 0, a blank date box is no date.
  bool updateProjectMetadata();
  // The box that updateProjectMetadata last refused: a GPS box (0 latitude,
  // 1 longitude, 2 elevation) or kDateBox; -1 when none.
  static constexpr int kDateBox = 3;
  int refusedGPSBox() const { return refusedGPSBox_; }
  // "Update from EXIF Data".
  void updateFromExifData();
  // "Map GPS Data": the map address with the three GPS boxes filled in, and opening it.
  std::string mapAddress() const;
  void mapGpsData();
  // The latitude (0) or longitude (1) box losing the focus: a text holding a
  // pair is offered for splitting into both boxes.
  void gpsBoxLostFocus(int box);

  // The three GPS boxes and the two labels for a position; the elevation box
  // shows the altitude in metres as kept, or in feet to the hundredth.
  void showGPSData(double latitude, double longitude, double altitudeMetres, std::optional<DateTime> dayDate,
                   std::optional<DateTime> observationTime);
  void showSunriseSunset(double latitude, double longitude, const DateTime& dayDate, std::int32_t utcOffsetSeconds);

 private:
  // A message of the dialog: shown (guarded) with showDialogs, logged otherwise.
  void say(const std::string& prompt, int buttons, const std::string& title) const;
  std::optional<DateTime> dateBox() const;

  cPTObject& project_;
  // What showGPSData put into the GPS boxes and the exact values behind them
  // (degrees, degrees, metres).
  std::array<std::string, 3> shownGPSText_;
  std::array<double, 3> shownGPSValue_{};
  int refusedGPSBox_ = -1;
  // What the date box was last filled with from the project (none before
  // it was): a box still showing it changes nothing.
  std::optional<std::string> shownDate_;
};

// What "/gps" does between loading the project and saving it: the dialog's
// boxes filled from the project, the look-up without messages, and the boxes
// taken back into the metadata.
void gpsActionForProject(cPTObject& project);

}  // namespace corv::desk
