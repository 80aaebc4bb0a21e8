// Whole-file writing, quiet deletion and exclusive creation of new files.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/atomicfile.h"

namespace corv::desk {

// Writes text followed by CR LF to path, atomically: a temporary file beside the
// target is written and renamed over it, so the old file stays whole until the
// new one exists. On failure a message box "Error writing <path>" titled
// "Error <number>", and false.
bool writeTextFile(const std::string& text, const std::string& path);

// The atomic replacement itself: 0 on success, else the errno of the failure.
// Keeps the permissions of an existing target; writes through a symbolic link.
int writeFileAtomically(const std::string& path, std::string_view content);

// New files created exclusively (platform/atomicfile.h).
using platform::createExclusiveFile;
using platform::ExclusiveFile;

// Opens path for reading only when it is a regular file (or a link to one),
// without ever waiting: a FIFO, a device or a folder is refused, so a reader
// never blocks on a pipe that no one writes. The descriptor (blocking again),
// or -1 with errno set (EINVAL for a file that is not a regular file).
int openRegularFileForReading(const std::string& path);

// True when path is a regular file or a link to one.
bool isRegularFile(const std::string& path);

// The regular file (or link to one) named `stem` + "." + one of `extensions`,
// the extension in any letter case, as a file system that ignores case would
// find it: a camera's IMG_1.CR2 as well as IMG_1.cr2. A folder of such a name
// is no such file. The extensions are tried in the order given; of one
// extension, the spelling given wins, else the first other spelling in byte
// order (IMG_1.Cr2 before IMG_1.cr2). Empty when there is none.
std::string findFileWithExtensionNoCase(const std::string& stem,
                                        std::initializer_list<std::string_view> extensions);

// Deletes the file; a failure only writes "killQuietly error: <number>" to the log.
void killQuietly(const std::string& path);

// The text up to and including the last separator; empty when there is none.
std::string folderWithBackslash(const std::string& path);

}  // namespace corv::desk
