/*
 * Finds a version for a file from its name or location, without reading its contents, and formats
 * modification times. getDataForString stops at the first source that yields a version: the name
 * at the end of any symbolic links, the name as given, then this build's number for a program in
 * this program's own folder. fileDateTimeText works independently of that class.
 */
#include "desk/workflow/cVersionInfo.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "desk/services/cDebugLogger.h"
#include "desk/services/programinfo.h"

namespace corv::desk {

namespace {

// The digits and dots after ".so." at the end of a library's file name.
std::string libraryVersion(const std::string& fileName) {
  // In "libpano13.so.3" the match is at 9, so the tail starts at 13 and is "3". One letter in the
  // tail, as in "libx.so.1a", rejects the whole name.
  const std::size_t at = fileName.rfind(".so.");
  if (at == std::string::npos) return {};
  const std::string tail = fileName.substr(at + 4);
  if (tail.empty()) return {};
  for (char c : tail)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return {};
  return tail;
}

// One of the suite's own programs beside this one.
bool isOwnProgram(const std::filesystem::path& file) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  // equivalent compares the folders themselves, so differing spellings of one folder still match.
  // A bare file name has an empty parent path and gives false.
  return std::filesystem::equivalent(file.parent_path(), self.parent_path(), ec) && !ec;
}

}  // namespace

std::string cVersionInfo::getDataForString(const std::string& file, const std::string& entry) {
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return "unknown";
  std::string version;
  const std::filesystem::path resolved = std::filesystem::canonical(file, ec);
  if (!ec) version = libraryVersion(resolved.filename().string());
  if (version.empty()) version = libraryVersion(std::filesystem::path(file).filename().string());
  if (version.empty() && isOwnProgram(std::filesystem::path(file))) {
    const ProgramVersion v = programVersion();
    version = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
  }
  lastFile_ = file;
  lastVersion_ = version;
  // Tested before the entry, so a file without a version gives "unknown" whatever entry was asked
  // for.
  if (version.empty()) return "unknown";
  if (entry == "FileVersion" || entry == "ProductVersion") return version;
  return {};
}

std::string fileDateTimeText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  struct tm local {};
  if (!localtime_r(&st.st_mtime, &local)) return {};
  // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  const DateTime modified{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour,        local.tm_min,     local.tm_sec};
  return localeDateTimeText(modified);
}

}  // namespace corv::desk
