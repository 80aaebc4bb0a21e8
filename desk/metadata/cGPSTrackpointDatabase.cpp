/*
 * Finds the GPS track files in the configured folders and derives from them one position for the
 * moment a photograph was taken. getGPSPointForDate drives it all: the search fills files_, each
 * file's points are compared with the photograph's time converted to UTC, and the nearest point on
 * either side across the files is reduced to one answer. trackPointFileDirectory is shared working
 * state that has to be set before listing a folder or looking up an offset. An offset of -9999
 * means that none was found.
 */
#include "desk/metadata/cGPSTrackpointDatabase.h"

#include "desk/metadata/cGPSTimeOffset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "desk/services/cFileChecker.h"
#include "desk/services/cFileReader.h"
#include "desk/services/interfaces.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/textutil.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {

std::string withSeparator(const std::string& folder) {
  // An empty folder stays empty, since adding "/" would turn a relative name into one at the root.
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

}  // namespace

cGPSTrackpointDatabase::cGPSTrackpointDatabase() : settings(currentGpsSettings()) {
  folders.programFolder = programFolder();
  setTrackPointFileExtension(settings.gps_file_extension);
}

void cGPSTrackpointDatabase::setTrackPointFileExtension(const std::string& extension) {
  extension_ = trimSpacesAndTabs(extension);
  // The stored extension starts with a dot, so "gpx" and ".gpx" select the same files and a name
  // like "mygpx" is not taken for a track.
  if (extension_.empty() || extension_.front() != '.') extension_.insert(0, ".");
}

// Appends to files_ without clearing it, which lets searchTrackFiles gather several folders into
// one list. A folder that doesn't exist adds nothing and raises no message.
void cGPSTrackpointDatabase::populateTrackPointFileList() {
  const std::string folder = backslashesToSlashes(trackPointFileDirectory);
  try {
    debugOutput("populateTrackPointFileList: searching in " + folder);
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;  // nothing to find there
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // A separate error code, so that one entry whose type can't be read is skipped without
      // ending the loop through ec.
      std::error_code fileEc;
      if (!it->is_regular_file(fileEc)) continue;
      const std::string name = it->path().filename().string();
      if (name.size() >= extension_.size() && endsWithNoCase(name, extension_)) names.push_back(name);
    }
    // Checked before anything is added to files_, so a listing that breaks off midway contributes
    // no files at all.
    if (ec) throw VbError(vbErrorFromErrno(ec.value()), ec.message());
    // Directory order is unspecified. Sorting makes the result repeatable, because the earlier
    // file wins when two points are equally near.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      debugOutput("  Found: " + name);
      cGPSFile file;
      file.filename = withSeparator(folder) + name;
      file.filetype = 0;
      files_.push_back(std::move(file));
    }
  } catch (const std::exception& e) {
    guardedMsgBox("Error parsing track point list directory: " + toVbError(e).description() + "\r\n" + folder,
                  vb::OKOnly, "");
  }
}

// Reads the offset file in the current trackPointFileDirectory. The first valid entry that
// contains the date and camera wins, so the order of lines matters where periods overlap.
double cGPSTrackpointDatabase::getExifUTCOffsetFromFile(const DateTime& exifDate, const std::string& cameraModel) {
  const std::string path = withSeparator(backslashesToSlashes(trackPointFileDirectory)) + kOffsetFileName;
  if (!cFileChecker().FileExists(path)) {
    debugOutput("UTC Offset file not found: " + path);
    return -9999;
  }
  cFileReader reader;
  reader.setShowError(false);
  const auto lines = reader.ReadFileEx(path, true);
  if (!lines) return -9999;
  for (const std::string& line : *lines) {
    const std::string t = trimSpacesAndTabs(line);
    if (t.empty() || t.front() == '#') continue;
    cGPSTimeOffset entry;
    entry.init(line);
    if (!entry.isValid() || !entry.contains(exifDate, cameraModel)) continue;
    debugOutput("Found EXIF/UTC offset: " + entry.toString());
    // Kept for the success message of getGPSPointForDate, which shows it only when the offset came
    // from a file.
    offsetSource_ = path + "\r\n" + "Offset entry " + entry.toString();
    return entry.exifOffset;
  }
  return -9999;
}

void cGPSTrackpointDatabase::searchTrackFiles() {
  const std::string imageDir = folders.imageFolder, projectDir = folders.projectFolder, appDir = folders.programFolder;
  showStatus("Searching for GPS Data Files...");
  const auto search = [&](const std::string& folder) {
    trackPointFileDirectory = folder;
    populateTrackPointFileList();
  };
  if (settings.gps_search_image_dir && !imageDir.empty()) search(imageDir);
  if (settings.gps_search_project_dir && !projectDir.empty()) search(projectDir);
  if (settings.gps_search_app_dir && !appDir.empty()) search(appDir);
  if (settings.gps_search_custom_dir) {
    // With the project folder "/data/p1", the setting "{project_dir}/gps|/tracks" searches
    // "/data/p1/gps" and then "/tracks".
    for (const std::string& part : splitToCollection(settings.gps_custom_directory, "|", false)) {
      std::string folder = trimSpacesAndTabs(part);
      folder = replaceAll(folder, "{project_dir}", projectDir);
      folder = replaceAll(folder, "{image_dir}", imageDir);
      folder = replaceAll(folder, "{app_dir}", appDir);
      if (!folder.empty()) search(folder);
    }
  }
}

// Gives an empty result when there are no files, no points or none that pass the threshold and
// method. Standard exceptions end here too, as a message box and an empty result.
std::optional<cGPSPoint> cGPSTrackpointDatabase::getGPSPointForDate(const DateTime& exifDate,
                                                                    const std::string& cameraModel) {
  const auto tell = [&](const std::string& text) {
    if (showDialogs) guardedMsgBox(text, vb::Information, "");
  };
  try {
    searchTrackFiles();
    if (files_.empty()) {
      guardedMsgBox("Could not find any GPS data files", vb::Information, "");
      showStatus("");
      return std::nullopt;
    }
    std::optional<cGPSPoint> before, after;
    DateTime utc{};
    double offset = 0;
    bool offsetFromFile = false;
    const std::size_t count = files_.size();
    for (std::size_t i = 0; i < count; ++i) {
      cGPSFile& file = files_[i];
      showStatus("Parsing GPS Data File: " + std::to_string(i + 1) + "/" + std::to_string(count) + "\r\n\r\n" +
                 file.filename);
      // The offset is looked up beside each track file, since every folder can hold its own offset
      // file.
      trackPointFileDirectory = cFileChecker().pathName(file.filename);
      offset = getExifUTCOffsetFromFile(exifDate, cameraModel);
      offsetFromFile = offset != -9999;
      if (!offsetFromFile) offset = settings.gps_exif_utc_time_offset;
      // The setting can hold -9999 as well; camera time is then taken as UTC.
      if (offset == -9999) offset = 0;
      // The offset is camera time minus UTC, so it is subtracted: 14:00:00 with an offset of 7200
      // gives 12:00:00.
      utc = DateTime::fromSeconds(exifDate.toSeconds() - static_cast<std::int64_t>(std::llround(offset)));
      // The first and last points are enough when the photograph lies outside the track, as one of
      // them is then the nearest. A time between them needs the points in the middle, hence the
      // second, whole parse.
      if (settings.gps_fast_parse) {
        file.parseFile(true);
        // A quick look that failed is followed by the whole reading, which tells why.
        if (file.getTrackPointCount() != 2 || !file.lastError().empty() || file.spansDate(utc)) file.parseFile(false);
      } else {
        file.parseFile(false);
      }
      const ClosestGPSPoints closest = file.getGPSPointsClosestToDate(utc, true);
      const std::int64_t target = utc.toSeconds();
      const auto distance = [&](const cGPSPoint& p) { return std::llabs(p.date_time.toSeconds() - target); };
      // The strict comparison keeps the point already held on a tie. closest holds its points by
      // value, so they outlast the file's own list.
      if (closest.before && (!before || distance(*closest.before) < distance(*before))) before = closest.before->clone();
      if (closest.after && (!after || distance(*closest.after) < distance(*after))) after = closest.after->clone();
    }
    showStatus("");
    if (!before && !after) {
      tell("Could not locate any GPS data");
      return std::nullopt;
    }
    const std::int64_t target = utc.toSeconds();
    const std::int32_t threshold = settings.gps_time_ignore_threshold;
    // Zero switches the limit off. With 300, a point 299 seconds away stays and one exactly 300
    // seconds away is dropped.
    if (threshold != 0) {
      if (before && target - before->date_time.toSeconds() >= threshold) before.reset();
      if (after && after->date_time.toSeconds() - target >= threshold) after.reset();
    }
    std::optional<cGPSPoint> answer;
    const int method = settings.gps_trackpoint_interpolation_method;
    std::string message;
    // Methods 0 and 3 make do with whichever side is left, while 1 and 2 accept only their own
    // side and give no answer without it.
    if (method == 0) {
      if (before && after) {
        // A tie goes to the earlier point: halfway between 10:00:00 and 10:00:20, the one from
        // 10:00:00 is returned.
        answer = (after->date_time.toSeconds() - target < target - before->date_time.toSeconds()) ? after : before;
      } else {
        answer = before ? before : after;
      }
    } else if (method == 1) {
      answer = before;
    } else if (method == 2) {
      answer = after;
    } else if (method == 3 && (before || after)) {
      // A missing side is filled with the other one. The span is then 0, and the single point is
      // returned unchanged instead of dividing by zero.
      const cGPSPoint b = before ? *before : *after;
      const cGPSPoint a = after ? *after : *before;
      const std::int64_t span = a.date_time.toSeconds() - b.date_time.toSeconds();
      if (span == 0) {
        answer = b;
      } else {
        // The share of the way from b to a: 10 seconds into a span of 40 gives 0.25, so b weighs
        // 0.75.
        const double f = static_cast<double>(target - b.date_time.toSeconds()) / static_cast<double>(span);
        cGPSPoint p;
        p.latitude = b.latitude + f * (a.latitude - b.latitude);
        // Longitudes go the short way round: a track that crosses the 180th
        // meridian passes near +-180, not through Greenwich.
        double dLon = a.longitude - b.longitude;
        // From 179 to -179 the difference is -358, which becomes 2. At f = 0.75 the sum is 180.5,
        // brought back into range below as -179.5.
        if (dLon > 180) dLon -= 360;
        else if (dLon < -180) dLon += 360;
        double lon = b.longitude + f * dLon;
        if (lon > 180) lon -= 360;
        else if (lon < -180) lon += 360;
        p.longitude = lon;
        p.altitude = static_cast<float>(b.altitude + f * (a.altitude - b.altitude));
        p.datum = "WGS 84";
        // Observed when the photograph was taken: the local offset, and with
        // it sunrise and sunset, are worked out from this time.
        p.date_time = utc;
        debugOutput("interpolating between " + localeDateTimeText(b.date_time) + " (" + vbText(1 - f) + ") and " +
                    localeDateTimeText(a.date_time) + " (" + vbText(f) + ") for " + localeDateTimeText(utc));
        answer = p;
      }
      if (answer) {
        message = "Success: Interpolated GPS data point between " + localeDateTimeText(b.date_time) + " and " +
                  localeDateTimeText(a.date_time) + " (UTC)";
      }
    }
    if (!answer) {
      tell("Could not locate any relevant GPS data");
      return std::nullopt;
    }
    // Still empty for methods 0 to 2, which return a recorded point. The difference shown is
    // positive when that point was recorded before the photograph.
    if (message.empty()) {
      message = "Success: Found GPS data point recorded at: " + localeDateTimeText(answer->date_time) + " (UTC)" +
                "\r\n" + "Exif/GPS Time difference: " + std::to_string(target - answer->date_time.toSeconds()) +
                " seconds.";
    }
    message += "\r\n\r\nExif Time: " + localeDateTimeText(exifDate) + "\r\n" + "Exif/UTC Offset: " + vbText(offset) +
               " seconds" + "\r\n";
    if (offsetFromFile) message += "Source: " + offsetSource_;
    tell(message);
    return answer;
  } catch (const std::exception& e) {
    const VbError v = toVbError(e);
    guardedMsgBox("GPS Data Retrieval Error " + v.description(), vb::OKOnly, "Error " + std::to_string(v.number()));
    return std::nullopt;
  }
}

}  // namespace corv::desk
