// Creating new files exclusively and replacing a file's content without ever
// leaving it half written: the one implementation every program uses.
#pragma once

#include <string>
#include <string_view>

namespace corv::platform {

// A new file created exclusively (never an existing file, never through a link):
// folder + "/" (when folder is not empty) + stem + a counter of at least 4 digits
// + extension, the counter bumped from firstCounter past names that exist.
// fd is -1 (errno set) when no file could be created.
struct ExclusiveFile {
  int fd = -1;
  std::string path;
};
ExclusiveFile createExclusiveFile(const std::string& folder, const std::string& stem,
                                  const std::string& extension, int firstCounter = 0);

// Writes all of content to fd (retrying short writes); false with errno set on failure.
bool writeAllToFd(int fd, std::string_view content);

// Writes content to an exclusively created temporary file beside path, flushes it
// to disk and renames it over path, so the old file stays whole until the new
// one exists. Keeps the permissions of an existing target and replaces the file
// a symbolic link leads to, not the link. tempStem names the temporary file
// (default "." + file name + "."). 0 on success, else the errno of the failure.
int replaceFileContent(const std::string& path, std::string_view content, const std::string& tempStem = {});

}  // namespace corv::platform
