// Finds where a photograph was taken: searches the configured folders for GPS
// track files, turns the image's camera time into UTC (offset file beside the
// track files, or the settings) and picks or interpolates the track point
// recorded at that moment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk/metadata/cGPSFile.h"
#include "desk/metadata/cGPSPoint.h"
#include "desk/metadata/metadatasettings.h"

namespace corv::desk {

// The folders the search starts from; the project supplies them (the folder
// of its first image, the folder of its file) before a look-up.
struct GpsSearchFolders {
  std::string imageFolder;
  std::string projectFolder;
  std::string programFolder;
};

class cGPSTrackpointDatabase {
 public:
  cGPSTrackpointDatabase();

  std::string trackPointFileDirectory;
  bool showDialogs = true;

  const std::string& trackPointFileExtension() const { return extension_; }
  // Trimmed, with "." put in front when missing.
  void setTrackPointFileExtension(const std::string& extension);

  std::int32_t fileCount() const { return static_cast<std::int32_t>(files_.size()); }
  const std::vector<cGPSFile>& files() const { return files_; }

  // Adds a cGPSFile for every file in trackPointFileDirectory named *<extension>.
  void populateTrackPointFileList();
  // The EXIF offset of the first matching entry of the offset file in
  // trackPointFileDirectory, or -9999.
  double getExifUTCOffsetFromFile(const DateTime& exifDate, const std::string& cameraModel);
  std::optional<cGPSPoint> getGPSPointForDate(const DateTime& exifDate, const std::string& cameraModel);

  // What the look-up uses; filled from the settings object and the program
  // folder when the database is made.
  GpsSettings settings;
  GpsSearchFolders folders;
  // The small status window: a text to show, or an empty text to hide it.
  std::function<void(const std::string&)> status;

  static constexpr const char* kOffsetFileName = "gps_exif_utc_offsets.txt";
  const std::string& offsetSource() const { return offsetSource_; }

 private:
  void showStatus(const std::string& text) {
    if (status) status(text);
  }
  void searchTrackFiles();

  std::string extension_;
  std::vector<cGPSFile> files_;
  std::string offsetSource_;
};

}  // namespace corv::desk
