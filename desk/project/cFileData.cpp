/*
 * Holds what a project knows about one image: its position and lens values, the links and
 * optimizer flags for them, its EXIF data, a reduced copy and its mask polygons. The EXIF getters
 * share one reader, opened for the image's name on first use and then kept. The reduced copy is a
 * cFileData of its own whose file cleanup() deletes, and for that reason clone() does not hand it
 * on. File and EXIF summary problems end as log lines or short texts, while the single EXIF
 * getters let errors through.
 */
#include "desk/project/cFileData.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "desk/services/cFileChecker.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace fs = std::filesystem;

// Lets callers loop over the link fields instead of naming them. The size must match the list:
// with an entry too few, the array would end in a null member pointer. The table is built once and
// lives until the program ends, so the reference stays valid.
const std::array<std::string cFileData::*, 23>& cFileData::linkFields() {
  static const std::array<std::string cFileData::*, 23> fields = {
      &cFileData::link_a,
      &cFileData::link_b,
      &cFileData::link_c,
      &cFileData::link_d,
      &cFileData::link_e,
      &cFileData::link_g,
      &cFileData::link_t,
      &cFileData::link_v,
      &cFileData::link_yaw,
      &cFileData::link_pitch,
      &cFileData::link_roll,
      &cFileData::link_camera_A,
      &cFileData::link_camera_B,
      &cFileData::link_camera_C,
      &cFileData::link_camera_D,
      &cFileData::link_camera_E,
      &cFileData::link_camera_F,
      &cFileData::link_camera_G,
      &cFileData::link_camera_H,
      &cFileData::link_photometric_exposure,
      &cFileData::link_photometric_whitebalance,
      &cFileData::link_photometric_vignette,
      &cFileData::link_photometric_response_curve,
  };
  return fields;
}

void cFileData::init() {
  name = "--";
  width = height = 0;
  orientation = 0;
  yaw = pitch = roll = 0;
  lens_a = lens_b = lens_c = lens_d = lens_e = lens_g = lens_t = lens_FOV = 0;
  camera = cCameraParams();
  camera.init();
  photometric = cPhotometricParams();
  photometric.init();
  polygons = PolygonCollection();
  for (auto field : {&cFileData::link_a, &cFileData::link_b, &cFileData::link_c, &cFileData::link_d,
                      &cFileData::link_e, &cFileData::link_g, &cFileData::link_t, &cFileData::link_v,
                      &cFileData::link_yaw, &cFileData::link_pitch, &cFileData::link_roll, &cFileData::link_camera_A,
                      &cFileData::link_camera_B, &cFileData::link_camera_C, &cFileData::link_camera_D,
                      &cFileData::link_camera_E, &cFileData::link_camera_F, &cFileData::link_camera_G,
                      &cFileData::link_camera_H})
    (this->*field).clear();
  // By default the angles and lens values are open to the optimizer and the eight camera values
  // are not.
  optimizeYaw = optimizePitch = optimizeRoll = true;
  optimize_a = optimize_b = optimize_c = optimize_d = optimize_e = optimize_g = optimize_t = optimize_FOV = true;
  optimizeCameraParams(false);
  useControlPoint = true;
  useWhenStitching = true;
  usewhenPhotometricOptimize = true;
  stackID = 0;
  stackLayer = 0;
  blendBeforeStacking = false;
  row = column = -1;
}

std::shared_ptr<cFileData> cFileData::clone() const {
  auto copy = std::make_shared<cFileData>(*this);
  // Masks are copied too: a copy's polygons change independently of the source's.
  copy->polygons = PolygonCollection();
  // The collection was emptied first, so the copy holds only its own polygons and not the source's
  // beside them.
  for (const auto& p : polygons) copy->polygons.add(p->clone());
  // The copy starts without a small version. If it kept the source's, cleanup() on the copy would
  // delete a file the source still uses.
  copy->smallVersion.reset();
  // The copy opens a reader of its own at its first EXIF call.
  copy->exifReader_.reset();
  return copy;
}

void cFileData::linkParamsTo(const cFileData& source) {
  // A link is the source's name as text, not a reference, so it does not follow a later renaming
  // of the source. The values themselves stay as they are; setPositionParamsEqualTo() is the
  // method that copies those.
  for (auto field : {&cFileData::link_a, &cFileData::link_b, &cFileData::link_c, &cFileData::link_d,
                      &cFileData::link_e, &cFileData::link_g, &cFileData::link_t, &cFileData::link_v,
                      &cFileData::link_camera_A, &cFileData::link_camera_B, &cFileData::link_camera_C,
                      &cFileData::link_camera_D, &cFileData::link_camera_E, &cFileData::link_camera_F,
                      &cFileData::link_camera_G, &cFileData::link_camera_H, &cFileData::link_yaw,
                      &cFileData::link_pitch, &cFileData::link_roll})
    this->*field = source.name;
}

void cFileData::setPositionParamsEqualTo(const cFileData* source) {
  // Without a source nothing changes. Otherwise only the angles, camera and lens values are taken
  // over; size, orientation, links and optimizer flags stay this image's own.
  if (!source) return;
  yaw = source->yaw;
  pitch = source->pitch;
  roll = source->roll;
  camera.a = source->camera.a;
  camera.b = source->camera.b;
  camera.c = source->camera.c;
  camera.d = source->camera.d;
  camera.e = source->camera.e;
  camera.f = source->camera.f;
  camera.g = source->camera.g;
  camera.H = source->camera.H;
  lens_a = source->lens_a;
  lens_b = source->lens_b;
  lens_c = source->lens_c;
  lens_d = source->lens_d;
  lens_e = source->lens_e;
  lens_g = source->lens_g;
  lens_t = source->lens_t;
  lens_FOV = source->lens_FOV;
}

void cFileData::optimizeCameraParams(bool flag) {
  optimize_camera_A = optimize_camera_B = optimize_camera_C = optimize_camera_D = flag;
  optimize_camera_E = optimize_camera_F = optimize_camera_G = optimize_camera_H = flag;
}

void cFileData::optimizeAll(bool flag) {
  optimizeYaw = optimizePitch = optimizeRoll = flag;
  optimize_a = optimize_b = optimize_c = optimize_d = optimize_e = optimize_g = optimize_t = optimize_FOV = flag;
  optimizeCameraParams(flag);
}

bool cFileData::optimizesCameraParams() const {
  // G and H are not looked at, in line with cCameraParams::useCameraParams(): if only those two
  // are flagged the answer is false.
  return optimize_camera_A || optimize_camera_B || optimize_camera_C || optimize_camera_D || optimize_camera_E ||
         optimize_camera_F;
}

std::int32_t cFileData::orientationDegrees() const {
  // Only the pure turns have an angle. The mirrored EXIF orientations 2, 4, 5 and 7 give 0, just
  // like the upright 1, so 0 does not prove that an image is upright.
  switch (orientation) {
    case 3: return 180;
    case 6: return 90;
    case 8: return -90;
    default: return 0;
  }
}

std::string cFileData::toString() const {
  auto s = [](float v) { return vbTextSingle(v); };
  return name + "(" + std::to_string(width) + "x" + std::to_string(height) + ", o=" + std::to_string(orientation) +
         ")" + "  (YPR)=(" + s(yaw) + "," + s(pitch) + "," + s(roll) + ")" + " " + camera.toString() + " v:" +
         s(lens_FOV) + " a:" + s(lens_a) + " b:" + s(lens_b) + " c:" + s(lens_c) + " d:" + s(lens_d) + " e:" +
         s(lens_e) + " g:" + s(lens_g) + " t:" + s(lens_t) + " " + photometric.toString();
}

// ---- EXIF ------------------------------------------------------------------------

IExifReader& cFileData::exif() {
  // The reader is made from the name held at the first call, so the name must be set before any
  // EXIF getter is used. When the factory yields none, nothing is kept and the next call tries
  // again.
  if (!exifReader_) {
    exifReader_ = exifReaderFactory()(name);
    if (!exifReader_) throw VbError(vberr::ObjectNotSet);
  }
  return *exifReader_;
}

// This getter and those below pass through exif(), so the first one called opens the reader and
// any of them can throw when there is none.
std::string cFileData::getExifFocalLength() { return exif().getFocalLength(); }
std::string cFileData::getExifCameraModel() { return exif().getCameraModel(); }
std::string cFileData::getExifShutter() { return exif().getShutterSpeed(); }
double cFileData::getExifExposureValue() { return exif().getExposureLength(); }
std::string cFileData::getExifAperture() { return exif().getAperture(); }
// Rounded to a whole number, so 2.8 becomes 3; getExifAperture() gives the reader's text instead.
std::int32_t cFileData::getExifApertureValue() { return vbCLng(exif().getApertureValue()); }
std::string cFileData::getEXIFISO() { return exif().getISO(); }
std::int32_t cFileData::getEXIFISOValue() { return exif().getISOValue(); }
std::string cFileData::getExifOrientation() { return exif().getOrientation(); }
std::string cFileData::getExifDateTime() { return exif().getDate(); }
double cFileData::getEXIFGpsLat() { return exif().getGPSLat(); }
double cFileData::getEXIFGpsLon() { return exif().getGPSLon(); }
double cFileData::getEXIFGpsAlt() { return exif().getGPSAlt(); }
std::int32_t cFileData::getBitsPerSample() { return exif().getBitsPerSample(); }

std::string cFileData::getExifMultiplier() {
  // The reader is opened even when the setting below overrides its value, so a missing reader
  // throws in both cases.
  IExifReader& reader = exif();
  const cSettings& s = settings();
  if (s.overRideEXIFFocalLengthMultiplier) return vbTextSingle(s.focalLengthMultiplier);
  std::string text;
  // The multiplier comes back through text; the returned code for its source is of interest only
  // to getExifSummary().
  reader.getFocalLengthMultipler(width, height, text);
  return text;
}

namespace {

// Seconds since midnight of a GPS time stamp "hh:mm:ss", with a fraction of
// a second or without ("12:34:59.6"); none for any other text or a time that
// is not one of the day.
std::optional<double> secondsOfDay(const std::string& time) {
  // Reads two digits at a position and yields none if they are missing or not below the limit. The
  // length is tested before any character is read, and the casts are needed because isdigit is
  // undefined for negative characters.
  const auto two = [&](std::size_t at, int limit) -> std::optional<int> {
    if (at + 2 > time.size() || !std::isdigit(static_cast<unsigned char>(time[at])) ||
        !std::isdigit(static_cast<unsigned char>(time[at + 1])))
      return std::nullopt;
    const int v = (time[at] - '0') * 10 + (time[at + 1] - '0');
    return v < limit ? std::optional<int>(v) : std::nullopt;
  };
  const std::optional<int> h = two(0, 24), m = two(3, 60), s = two(6, 60);
  // The separators may be indexed only after the three numbers were found: the seconds end at
  // position 7, so the text then has at least 8 characters.
  if (!h || !m || !s || time[2] != ':' || time[5] != ':') return std::nullopt;
  double fraction = 0;
  if (time.size() > 8) {
    // ".6": digits only, read without the locale.
    if (time[8] != '.' || time.size() == 9 ||
        time.find_first_not_of("0123456789", 9) != std::string::npos)
      return std::nullopt;
    // Reading starts at the dot, so ".6" gives 0.6.
    std::from_chars(time.data() + 8, time.data() + time.size(), fraction);
  }
  // For "12:34:59.6" this is 43200 + 2040 + 59 + 0.6 = 45299.6.
  return *h * 3600 + *m * 60 + *s + fraction;
}

}  // namespace

// The GPS date stamp (or, without one, the date of the EXIF date) and the GPS
// time stamp, rounded to the nearest second: 23:59:59.6 on 31 December is the
// first second of the new year. No date (0) when either is missing or holds
// no date or time of day.
DateTime cFileData::getEXIFGpsDateTime() {
  IExifReader& reader = exif();
  // The time is checked first, because without it no date could make a usable moment.
  const std::optional<double> seconds = secondsOfDay(reader.getGPSTimeStamp());
  if (!seconds) return DateTime{};
  std::string date = reader.getGPSDateStamp();
  if (date.empty()) date = reader.getDate();
  // Ten characters are needed for year, month and day with their separators; anything after them,
  // such as the time in an EXIF date, is cut off below.
  if (date.size() <= 9) return DateTime{};
  // EXIF writes dates with colons, which would read as a time, so they become slashes before
  // parsing.
  for (char& c : date)
    if (c == ':') c = '/';
  DateTime day;
  try {
    // The day is taken at midnight so that the seconds of the GPS time can simply be added.
    day = parseDateTime(date.substr(0, 10) + " 00:00:00");
  } catch (const VbError&) {
    return DateTime{};
  }
  // Adding whole seconds to the day's count carries over by itself: 23:59:59.6 is 86399.6, rounded
  // to 86400, which is midnight of the next day.
  const DateTime observed = DateTime::fromSeconds(day.toSeconds() + std::llround(*seconds));
  return observed.isValid() ? observed : DateTime{};
}

std::string cFileData::getExifSummary() {
  // Whatever fails inside is logged and turned into a fixed text, so callers can display the
  // result without handling errors.
  try {
    IExifReader& reader = exif();
    if (!FileExists()) return "Missing file";
    if (!reader.hasEntries()) return "No EXIF data found";
    const std::string cameraModel = reader.getCameraModel();
    const std::string shutter = reader.getShutterSpeed();
    std::string aperture = reader.getAperture();
    const std::string iso = reader.getISO();
    std::string focal = reader.getFocalLength();
    const std::string date = reader.getDate();
    std::string multiplier;
    const std::uint8_t source = reader.getFocalLengthMultipler(width, height, multiplier);
    const double lat = reader.getGPSLat();
    const double lon = reader.getGPSLon();
    // A latitude or longitude of exactly 0 is taken to mean that no position is recorded.
    const std::string gps = (lat == 0 || lon == 0) ? "NA" : formatFixed(lat, 2, 2) + "," + formatFixed(lon, 2, 2);
    // Units are added only to values that exist, so a missing one leaves its column empty: "2.8"
    // becomes "f2.8" and "35" becomes "35mm". A missing multiplier shows as "?x".
    if (!aperture.empty()) aperture = "f" + aperture;
    if (!focal.empty()) focal += "mm";
    multiplier = multiplier.empty() ? "?x" : multiplier + "x";
    if (source == 2) multiplier += " L";
    else if (source == 1) multiplier += " E";
    return cameraModel + "  |  " + date + "  |  " + shutter + "  |  " + aperture + "  |  " + iso + "  |  " + gps +
           "  |  " + focal + " (" + multiplier + ")";
  } catch (const std::exception& e) {
    debugOutput("getExifSummary error " + std::to_string(toVbError(e).number()));
    return "Error reading EXIF data";
  }
}

// ---- Small version and file -------------------------------------------------------

void cFileData::cleanup() {
  if (!smallVersion) return;
  try {
    // The small version first clears any small version of its own, then its file is deleted. The
    // file of this image is not touched.
    smallVersion->cleanup();
    std::error_code ec;
    if (cFileChecker().FileExists(smallVersion->name)) {
      fs::remove(smallVersion->name, ec);
      // Thrown only to reach the handler below: a file that cannot be deleted is logged and the
      // caller carries on. Calling cleanup() again later retries, or does nothing if the file is
      // gone.
      if (ec) throw VbError(vbErrorFromErrno(ec.value()));
    }
  } catch (const std::exception&) {
    debugOutput("Error cleaning up small version: " + smallVersion->name);
  }
}

bool cFileData::FileExists() const { return cFileChecker().FileExists(name); }

std::int32_t cFileData::fileSize() const {
  if (!FileExists()) return 0;
  // The file can vanish between the check above and this call, so the error code is still needed.
  std::error_code ec;
  const auto bytes = fs::file_size(name, ec);
  if (ec) {
    const VbError err(vbErrorFromErrno(ec.value()));
    debugOutput("Cannot get file length: " + std::to_string(err.number()) + ": " + err.description());
    return 0;
  }
  // The size is in units of 1024 bytes with halves rounded to even: 1536 bytes give 2 but 512
  // bytes give 0. A result of 0 can thus also mean a very small file, not just a missing or
  // unreadable one.
  return vbCLng(static_cast<double>(bytes) / 1024.0);
}

// ---- Masks -------------------------------------------------------------------------------

bool cFileData::containsPolygon(const cPolygon& p) const {
  for (const auto& q : polygons)
    if (q->equals(p)) return true;
  return false;
}

void cFileData::addPolygon(std::shared_ptr<cPolygon> p) {
  // A null pointer is ignored, and so is a polygon equal to one already held, which keeps the
  // masks free of duplicates.
  if (!p) return;
  if (containsPolygon(*p)) {
    debugOutput("Already contains polygon");
    return;
  }
  polygons.add(std::move(p));
}

bool cFileData::insidePolygon(std::int32_t x, std::int32_t y) const {
  for (const auto& p : polygons)
    if (p->containsPoint(x, y)) return true;
  return false;
}

void cFileData::deletePolygonsContainingPoint(std::int32_t x, std::int32_t y) {
  // Positions count from 1. Going from the last to the first keeps the positions still to be
  // tested unchanged by a removal; going upwards, removing 2 would move 3 into its place and skip
  // it.
  for (std::size_t i = polygons.count(); i >= 1; --i)
    if (polygons.item(i)->containsPoint(x, y)) polygons.remove(i);
}

void cFileData::invertPolygonsContainingPoint(std::int32_t x, std::int32_t y) {
  // Where polygons overlap, every one that contains the point is switched, each from its own
  // current state.
  for (auto& p : polygons)
    if (p->containsPoint(x, y)) p->inverse = !p->inverse;
}

}  // namespace corv::desk
