/*
 * Moves a project's metadata into the texts of the properties dialog and back, and fills in GPS
 * position and sun times on the way. populate must run first: besides the texts it records what
 * was shown, and updateProjectMetadata compares against that to tell edited boxes from untouched
 * ones. getGPSData changes only the dialog's texts, so a position found reaches the project when
 * updateProjectMetadata is called. gpsActionForProject runs the same steps without a window, with
 * messages sent to the debug log.
 */
#include "desk/mainwindow/projectproperties.h"

#include "desk/project/lensoperations.h"

#include <cmath>
#include <limits>
#include <memory>

#include "desk/metadata/cGPSTrackpointDatabase.h"
#include "desk/metadata/clsSunrise.h"
#include "desk/project/cPTObject.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/programinfo.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {
namespace {

const std::string CRLF = "\r\n";

// The date 0 of a GPS point stands for no date.
std::optional<DateTime> dated(const DateTime& t) {
  if (t == DateTime{}) return std::nullopt;
  return t;
}

}  // namespace

// Messages raised through here respect showDialogs, so the same checks can run without a user. In
// the log an empty title is replaced by the program's title.
void cProjectProperties::say(const std::string& prompt, int buttons, const std::string& title) const {
  if (showDialogs) guardedMsgBox(prompt, buttons, title);
  else debugOutput("MsgBox: " + (title.empty() ? std::string(kProgramTitle) : title) + ": " + prompt);
}

// The text is tested before it is parsed, so an empty or unreadable date gives no value.
std::optional<DateTime> cProjectProperties::dateBox() const {
  if (!isDateTimeText(txtDate)) return std::nullopt;
  return parseDateTime(txtDate);
}

void cProjectProperties::fillCameraFields() {
  const auto& m = project_.projectMetadata();
  if (!m) return;
  txtAperture = m->aperture;
  txtShutter = m->shutter;
  txtFocalLength = m->focal_length;
  txtDate = m->dateTime;
  // The baseline for the save: updateProjectMetadata treats the date as edited only when txtDate
  // differs from this.
  shownDate_ = txtDate;
}

void cProjectProperties::populate() {
  // Has to come before the GPS part, because dateBox() below reads the txtDate set here.
  fillCameraFields();
  const auto& m = project_.projectMetadata();
  if (!m) return;
  txtComment = m->comment;
  txtImageName = m->name;
  txtLocation = m->location;
  const cGPSPoint& gps = m->gpsData;
  showGPSData(gps.latitude, gps.longitude, gps.altitude, dateBox(), dated(gps.date_time));
}

void cProjectProperties::showGPSData(double latitude, double longitude, double altitudeMetres,
                                     std::optional<DateTime> dayDate, std::optional<DateTime> observationTime) {
  const cSettings& s = settings();
  txtGPSData[0] = vbText(latitude);
  txtGPSData[1] = vbText(longitude);
  lblSunStats.clear();
  // The elevation as the project holds it (a single-precision number of
  // metres), or in feet to the hundredth: a box that showed it rounded to
  // whole units would read back as another height than the one kept.
  const float metres = static_cast<float>(altitudeMetres);
  // Any unit setting other than 0 shows metres. In feet, 100 m becomes 328.08399, is rounded at
  // the second decimal and shown as 328.08.
  txtGPSData[2] = s.gps_elevation_units != 0 ? vbTextSingle(metres)
                                             : vbText(std::round(static_cast<double>(metres) * 3.2808399 * 100) / 100);
  // Text and exact value are remembered together, so an untouched box is saved with the exact
  // value. Reading the text back would lose a little: 328.08 feet gives 99.998784 m where 100 m
  // was kept.
  shownGPSText_ = txtGPSData;
  shownGPSValue_ = {latitude, longitude, altitudeMetres};
  std::int32_t offset = 0;
  if (!observationTime) {
    lblGPSTrackPointDate.clear();
    offset = s.gps_local_utc_time_offset;
  } else {
    lblGPSTrackPointDate = "Observation Date: " + observationTime->toText();
    if (dayDate) {
      // The camera's local time less the observation time gives the offset from UTC, rounded to
      // quarter hours so that small clock errors vanish. 12:00:00 against 10:01:00 is 7140 s, or
      // 7.93 quarters, which becomes 8 and so 7200 s.
      const double seconds = static_cast<double>(dayDate->toSeconds() - observationTime->toSeconds());
      offset = 900 * vbCLng(seconds / 900.0);
    }
  }
  if (!dayDate) lblSunStats.clear();
  else showSunriseSunset(latitude, longitude, *dayDate, offset);
}

void cProjectProperties::showSunriseSunset(double latitude, double longitude, const DateTime& dayDate,
                                           std::int32_t utcOffsetSeconds) {
  try {
    // The sun calculation takes whole hours, so an offset of 20700 s (5.75 hours) is used as 6.
    const std::int32_t hours = vbCLng(utcOffsetSeconds / 3600.0);
    clsSunrise sun;
    double sunrise = -1, sunset = -1;
    sun.getSunriseSunsetTimes(dayDate, latitude, longitude, hours, sunrise, sunset);
    lblSunStats = "Sunrise: " + sun.formatSunTime(sunrise) + ",   Sunset: " + sun.formatSunTime(sunset);
  } catch (const std::exception& ex) {
    // A failed calculation ends as a text in the label, so the coordinates already shown stay and
    // the caller carries on.
    const VbError e = toVbError(ex);
    debugOutput("showSunriseSunset error " + std::to_string(e.number()) + ": " + e.description());
    lblSunStats = "Error computing sunrise/sunset";
  }
}

void cProjectProperties::getGPSData() {
  try {
    const std::optional<DateTime> day = dateBox();
    // The date is required even when the photograph holds its own position, and nothing has been
    // changed when this returns.
    if (!day) {
      say("Could not parse date: " + quoteString(txtDate) + CRLF + CRLF + "Use a format like: YYYY-MM-DD hh:mm:ss" +
              CRLF + CRLF + "A valid date is needed to cross-reference with GPS data files",
          vb::OKOnly, "");
      return;
    }
    const std::shared_ptr<cFileData> first = project_.fileDataForIndex(1);
    // Caught at the end of this method and reported like any other retrieval error.
    if (!first) throw VbError(vberr::ObjectNotSet);
    double latitude = first->getEXIFGpsLat();
    double longitude = first->getEXIFGpsLon();
    double altitude = first->getEXIFGpsAlt();
    std::optional<DateTime> observed = dated(first->getEXIFGpsDateTime());
    // Only both coordinates being 0 counts as no position; a photograph on the equator with
    // another longitude keeps its own values. Otherwise the track files are searched, with the
    // image's folder and the project's folder given as places to look.
    if (latitude == 0 && longitude == 0) {
      cGPSTrackpointDatabase tracks;
      tracks.showDialogs = showDialogs;
      cFileChecker files;
      tracks.folders.imageFolder = files.pathName(first->name);
      tracks.folders.projectFolder = project_.currentProjectDirectory();
      tracks.status = [](const std::string& text) {
        if (text.empty()) app().statusWindow().hideMessage();
        else app().statusWindow().showMessage(text);
      };
      const auto& m = project_.projectMetadata();
      const std::optional<cGPSPoint> point = tracks.getGPSPointForDate(*day, m ? m->camera_model : std::string());
      // No matching track point leaves the boxes as they were.
      if (!point) return;
      latitude = point->latitude;
      longitude = point->longitude;
      altitude = point->altitude;
      observed = dated(point->date_time);
    }
    showGPSData(latitude, longitude, altitude, day, observed);
  } catch (const std::exception& ex) {
    const VbError e = toVbError(ex);
    say("getGPSData: GPS Data Retrieval Error " + e.description(), vb::OKOnly, "Error " + std::to_string(e.number()));
  }
}

// All or nothing: every GPS box and the date are checked before the first field of the project is
// written, so a refusal leaves the project unchanged. refusedGPSBox_ then tells which box was at
// fault.
bool cProjectProperties::updateProjectMetadata() {
  const auto& m = project_.projectMetadata();
  if (!m) return true;
  // Each GPS box as a number: the value shown when the text is still the one
  // shown, else the user's text.
  refusedGPSBox_ = -1;
  std::array<double, 3> gps{};
  for (std::size_t box = 0; box < 3; ++box) {
    const std::string& text = txtGPSData[box];
    double value = 0;
    bool number = true;
    if (text == shownGPSText_[box]) {
      value = shownGPSValue_[box];
    } else if (isNumberText(text)) {
      // A number beyond the double range reads as an infinity: refused below.
      value = mCDblKeepingNonFinite(text);
      // Only a typed elevation is converted, 1000 feet becoming 304.8 m. The remembered value used
      // for an unchanged text is already in metres.
      if (box == 2 && settings().gps_elevation_units == 0) value *= 0.3048;
    } else {
      // A blank box is accepted and stands for 0, the initial `value`; other text that is not a
      // number is refused.
      number = trimSpacesAndTabs(text).empty();
    }
    // Elevation is limited to the range of a float because it is stored as one below. An infinity
    // fails this comparison, and so would a NaN.
    const bool fits = box == 0   ? isLatitude(value)
                      : box == 1 ? isLongitude(value)
                                 : std::fabs(value) <= std::numeric_limits<float>::max();
    if (!number || !fits) {
      static const char* const kNeeds[3] = {"Latitude must be a number from -90 to 90 degrees",
                                            "Longitude must be a number from -180 to 180 degrees",
                                            "Elevation must be a number"};
      say(std::string(kNeeds[box]) + ", not " + quoteString(text) + ".", vb::Information, "");
      refusedGPSBox_ = static_cast<int>(box);
      return false;
    }
    gps[box] = value;
  }
  // The date box is kept as typed (a date the GPS look-up can read, or
  // nothing); any other text is refused like a GPS box. The date it showed
  // stays as it is, whatever the camera wrote.
  const bool dateChanged = shownDate_ && txtDate != *shownDate_ && txtDate != m->dateTime;
  const std::string date = dateChanged ? trimSpacesAndTabs(txtDate) : m->dateTime;
  // A date cleared by the user passes as empty and removes the project's date.
  if (dateChanged && !date.empty() && !isDateTimeText(date)) {
    say("Date/Time must be a date such as YYYY-MM-DD hh:mm:ss, or empty, not " + quoteString(txtDate) + ".",
        vb::Information, "");
    refusedGPSBox_ = kDateBox;
    return false;
  }
  // Camera values typed here are the project's from now on: saved with it
  // even when no photograph gave any.
  if (txtAperture != m->aperture || txtShutter != m->shutter || txtFocalLength != m->focal_length)
    m->exif_populated = true;
  m->comment = txtComment;
  m->name = txtImageName;
  m->location = txtLocation;
  m->aperture = txtAperture;
  m->shutter = txtShutter;
  m->focal_length = txtFocalLength;
  m->gpsData.latitude = gps[0];
  m->gpsData.longitude = gps[1];
  m->gpsData.altitude = static_cast<float>(gps[2]);
  // The typed mark changes only together with the date: a new date sets it, clearing the date
  // resets it, and saving an unchanged date leaves it alone.
  if (date != m->dateTime) {
    m->dateTime = date;
    m->dateTimeTyped = !date.empty();
  }
  // Makes the stored date the new baseline, so a second save without further typing finds nothing
  // edited.
  txtDate = m->dateTime;
  shownDate_ = txtDate;
  return true;
}

void cProjectProperties::updateFromExifData() {
  // Without images there is no first file to read, and the result of fileDataForIndex is
  // dereferenced below.
  if (project_.colImageFiles.count() == 0) return;
  const auto& m = project_.projectMetadata();
  if (!m) return;
  m->populateEXIFFromFiledata(*project_.fileDataForIndex(1));
  // Refreshes only the camera values and the date, so a comment, name, location or position typed
  // but not yet saved is kept.
  fillCameraFields();
}

std::string cProjectProperties::mapAddress() const {
  // A decimal comma would break the address, so "48,85" is inserted as "48.85". The texts are
  // taken as they stand in the boxes, which means the elevation is in the unit shown there.
  auto point = [](const std::string& text) { return replaceAll(text, ",", "."); };
  std::string url = settings().gps_map_url;
  url = replaceAll(url, "%lat%", point(txtGPSData[0]));
  url = replaceAll(url, "%lon%", point(txtGPSData[1]));
  url = replaceAll(url, "%ele%", point(txtGPSData[2]));
  return url;
}

void cProjectProperties::mapGpsData() { OpenFileOrLocation(mapAddress(), ""); }

void cProjectProperties::gpsBoxLostFocus(int box) {
  if (box != 0 && box != 1) return;
  const std::string text = txtGPSData[static_cast<std::size_t>(box)];
  const std::vector<std::string> parts = splitToCollection(text, ",", true);
  // A single number with a decimal comma, such as "48,85", also splits into two parts, which is
  // why the user is asked before anything is changed. After a yes both boxes are filled, whichever
  // of them held the pair.
  if (parts.size() != 2) return;
  if (app().dialogs().messageBox("Split " + quoteString(text) + " into lat/lon pair?", vb::YesNo + vb::Question,
                                 kProgramTitle) != vb::Yes)
    return;
  txtGPSData[0] = parts[0];
  txtGPSData[1] = parts[1];
}

void gpsActionForProject(cPTObject& project) {
  debugOutput("Getting GPS info");
  cProjectProperties dialog(project);
  dialog.lblProjectProperties = projectPropertiesSummary(project);
  // The order matters: getGPSData needs the date populate puts into the box, and
  // updateProjectMetadata then stores what was found. If no position is found, the values from
  // populate go back unchanged.
  dialog.populate();
  dialog.showDialogs = false;
  dialog.getGPSData();
  dialog.updateProjectMetadata();
}

}  // namespace corv::desk
