// Names and lifetime of Meldara's temporary files.
//
// Every run keeps its pyramid, weight and work files in a folder of its own,
// created exclusively inside the temporary folder, so two runs never share a
// file and no planted link is followed. Whatever is left when the run ends, by
// success or failure, is removed unless the user asked to keep it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fusion/fusion.h"

namespace corv::fusion {

// The file name without folder ('/' or '\') and without its last extension.
std::string baseName(const std::string& path);
// Length of the path as typed plus the sum of its bytes taken as signed values.
int pathChecksum(const std::string& path);

class TempFiles {
 public:
  // Creates the run folder ("meldara_<process id>_" and six characters in
  // the temporary folder); false (names then use the current folder) when
  // impossible. Unless keepWhenInterrupted, the folder and everything in it go
  // when the program is interrupted or ends through exit() before cleanUp;
  // a run folder that a killed run left goes when the next run opens its own.
  bool open(bool keepWhenInterrupted = false);
  const std::string& folder() const { return folder_; }  // ends with '/' (or empty)

  // A stem of its own for a new owner named by path.
  TempStem stem(const std::string& path);
  // The one stem of the run's fixed work names ("fcsblend", "meldara_nr_tmp",
  // the debug images), the same on every call.
  const TempStem& fixedStem(const std::string& word);
  // "<folder><base><level, 2 digits>_<tag>_<key>.tif".
  std::string name(const TempStem& stem, int level, const char* tag);
  // Preview cache name, kept between runs in a private folder of the user's
  // inside the system temporary folder:
  // "<folder><file name, its last '.' as '_'>_<key>_<scale x 10000>_<stops x
  // 10000>_cache.tif". The key is a checksum of the real file (its absolute
  // path, size and modification time), of the page (of a TIFF file of several
  // pages; -1 for a file of one picture), of the exact scale and stops and of
  // what the cache holds, so a file of the same name in another folder, the
  // file replaced, or another page of it never finds the preview of another.
  enum class Copy { input, darker, brighter };
  static std::string cacheName(const std::string& path, int page, double scale, double stops, Copy copy);
  // Whether a cache file may be used as it is: a regular file (not a link) of
  // this user, holding a TIFF of the expected size and place.
  static bool cacheUsable(const std::string& cache, const Rect& expected);

  // A file that must survive the run (iteration-1 results with "-f").
  void keep(const std::string& path);
  // Deletes a file now; a file that does not exist is passed over.
  static void remove(const std::string& path);
  // Removes every file named by this object that still exists, then the folder
  // when it is empty. With keepAll nothing is removed.
  void cleanUp(bool keepAll);

 private:
  std::string folder_;
  std::string runFolder_;
  std::vector<std::string> names_;
  std::vector<std::string> kept_;
  std::set<std::pair<std::string, std::string>> stems_;  // base and key of every stem given out
  std::map<std::string, TempStem> fixed_;
};

TempFiles& tempFiles();

// Moves a file, copying across file systems; the target is replaced atomically
// (platform::installFile: links followed, devices written directly).
bool moveFile(const std::string& from, const std::string& to);

}  // namespace corv::fusion
