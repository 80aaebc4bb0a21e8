// What a run wrote, recorded when it completed, so that a later run can tell
// its own earlier files from anything else standing under the same names: a
// file is the run's own only while its size, modification time and content
// are still those recorded. A file changed since (retouched), or one that was
// there before the run, is not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corv::desk {

struct MadeFile {
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // modification time, nanoseconds since the epoch
  std::string check;          // the content check (hex)

  bool operator==(const MadeFile&) const = default;
};

// The record of the regular file at path as it stands now (never through a
// symbolic link); nothing when no regular file is there or it cannot be read.
std::optional<MadeFile> describeMadeFile(const std::string& path);

// True while the file at the record's path is still the one recorded.
bool stillAsMade(const MadeFile& record);

// The record among those with the path, or nullptr.
const MadeFile* findMadeFile(const std::vector<MadeFile>& records, const std::string& path);

// One record as one line of text ("<size>|<modified>|<check>|<path>") and back;
// a line that is not one gives nothing.
std::string madeFileText(const MadeFile& record);
std::optional<MadeFile> parseMadeFile(const std::string& text);

}  // namespace corv::desk
