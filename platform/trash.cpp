/*
 * Moves an entry to a trash folder by renaming it, after writing a record of where it came from.
 * moveToTrash resolves the parent folder, compares devices to choose the home trash or one at the
 * top of the entry's own filesystem, and makes the folders it needs. moveInto then claims a name
 * through the info file and renames the entry. Errors travel back as a TrashOutcome or a reason
 * string, and nothing is copied between filesystems.
 */
#include "platform/trash.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace corv::platform {
namespace {

// The GNU strerror_r may return a fixed string and leave buffer untouched, so the returned pointer
// is used, not buffer.
std::string errorText(int error) {
  char buffer[256];
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

// error must not be 0, because ok() takes 0 for success.
TrashOutcome failure(int error, std::string message) {
  TrashOutcome out;
  out.error = error;
  out.message = std::move(message);
  return out;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". The path must have no trailing '/', or the
// result is the same folder without the slash.
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Makes `path` a directory of ours (mode 0700 when created). Refuses links and
// folders of other users, so nobody can redirect our trash in a shared top directory.
bool ensureOwnDirectory(const std::string& path, std::string* why) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = "Cannot create " + path + ": " + errorText(errno);
    return false;
  }
  struct stat st {};
  // An existing entry passes mkdir as EEXIST whatever it is, so it is examined here. lstat sees a
  // link as a link, which then fails the folder test.
  if (lstat(path.c_str(), &st) != 0) {
    if (why) *why = "Cannot read " + path + ": " + errorText(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (why) *why = path + " is not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    if (why) *why = path + " belongs to another user";
    return false;
  }
  return true;
}

bool ensureTrashSubfolders(const std::string& trash, std::string* why) {
  return ensureOwnDirectory(join(trash, "files"), why) && ensureOwnDirectory(join(trash, "info"), why);
}

// Creates every missing folder of `path` (like mkdir -p).
bool makeFolders(const std::string& path, mode_t mode, std::string* why) {
  // Starting after the first character skips the leading '/': "/a/b" makes "/a", then "/a/b".
  std::size_t pos = 1;
  while (pos <= path.size()) {
    pos = path.find('/', pos);
    if (pos == std::string::npos) pos = path.size();
    const std::string part = path.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      if (why) *why = "Cannot create " + part + ": " + errorText(errno);
      return false;
    }
    ++pos;
  }
  struct stat st {};
  // EEXIST may also have meant a plain file. stat follows links here, so a data folder reached
  // through a link is accepted, unlike in ensureOwnDirectory.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (why) *why = path + " is not a folder";
    return false;
  }
  return true;
}

// Device of the path, or of its nearest existing ancestor.
dev_t deviceOfNearest(std::string path) {
  struct stat st {};
  for (;;) {
    // For a trash folder not made yet, the nearest existing ancestor answers, as a new folder
    // starts out on its parent's filesystem.
    if (stat(path.c_str(), &st) == 0) return st.st_dev;
    if (path == "/" || path.empty()) return 0;
    path = parentOf(path);
  }
}

// The mount point of the filesystem that holds `folder` (a canonical path).
std::string topDirectoryOf(std::string folder, dev_t device) {
  // Climbs while the parent is on the same device. With a disk mounted at "/mnt/usb",
  // "/mnt/usb/a/b" climbs to "/mnt/usb" and stops, since "/mnt" has another device.
  while (folder != "/") {
    const std::string up = parentOf(folder);
    struct stat st {};
    if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = up;
  }
  return folder;
}

std::string deletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Cuts text to at most maxBytes without splitting a UTF-8 sequence.
std::string cutUtf8(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte dropped; while it is a continuation byte the cut moves back to the
  // lead byte. Cutting "aé" (61 C3 A9) to 2 bytes gives "a".
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Trash name number n of `name`: the name itself, then stem_n.ext; short
// enough that "<name>.trashinfo" is a legal file name.
std::string candidateName(const std::string& name, int n) {
  constexpr std::size_t kMaxName = 255 - 10;  // room for ".trashinfo"
  std::string stem = name, ext;
  const auto dot = name.find_last_of('.');
  // A leading dot starts no extension: ".bashrc" becomes ".bashrc_2", while "a.txt" becomes
  // "a_2.txt". The limit of 16 bytes also keeps the subtraction below from wrapping: 245 - 6 for
  // "_99999" - 16 leaves 223 bytes for the stem.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  const std::string suffix = n == 1 ? std::string() : "_" + std::to_string(n);
  return cutUtf8(stem, kMaxName - suffix.size() - ext.size()) + suffix + ext;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from the bytes already done.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves `full` into the trash folder `trash`, recording `recordedPath`.
TrashOutcome moveInto(const std::string& full, const std::string& name, const std::string& trash,
                      const std::string& recordedPath) {
  // Encoding keeps the record to one line for the path: a newline in a file name becomes %0A.
  const std::string info = "[Trash Info]\nPath=" + percentEncodePath(recordedPath) +
                           "\nDeletionDate=" + deletionDate() + "\n";
  for (int n = 1; n < 100000; ++n) {
    const std::string trashName = candidateName(name, n);
    const std::string infoPath = join(join(trash, "info"), trashName + ".trashinfo");
    const std::string filePath = join(join(trash, "files"), trashName);
    // The info file claims the name; it is written before the file moves, so a
    // trashed file always has its record.
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failure(errno, "Cannot write " + infoPath + ": " + errorText(errno));
    }
    // The record is flushed before the rename, so that a crash in between does not leave a moved
    // file whose record was still in memory.
    const bool written = writeAll(fd, info) && fsync(fd) == 0;
    // Saved at once, because close and unlink may change errno.
    const int writeError = errno;
    close(fd);
    if (!written) {
      unlink(infoPath.c_str());
      return failure(writeError, "Cannot write " + infoPath + ": " + errorText(writeError));
    }
    // The claimed info name does not prove that files/ is free: an entry may lie there without a
    // record. RENAME_NOREPLACE makes the kernel refuse to overwrite it.
    int rc = renameat2(AT_FDCWD, full.c_str(), AT_FDCWD, filePath.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // Filesystem without RENAME_NOREPLACE: check, then rename.
      struct stat st {};
      if (lstat(filePath.c_str(), &st) == 0) {
        // Takes the same way as a refusal by the kernel: the info file is removed and the next
        // number is tried.
        errno = EEXIST;
      } else {
        rc = rename(full.c_str(), filePath.c_str());
      }
    }
    if (rc == 0) {
      TrashOutcome out;
      out.trashedFile = filePath;
      out.infoFile = infoPath;
      return out;
    }
    const int moveError = errno;
    // Nothing was moved, so the record must go, or the trash would list a file it does not hold.
    unlink(infoPath.c_str());
    if (moveError == EEXIST || moveError == ENOTEMPTY) continue;  // a stale file of that name
    return failure(moveError, "Cannot move " + full + " to " + trash + ": " + errorText(moveError));
  }
  return failure(EEXIST, "No free name in " + trash);
}

}  // namespace

std::string percentEncodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    // A plain char may be negative, which would make the table index below negative. "é" (C3 A9)
    // becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string homeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return join(data, "Trash");
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid())) {
    home = pw->pw_dir;
  }
  return home + "/.local/share/Trash";
}

std::optional<std::string> topDirTrashFolder(const std::string& topDir, std::string* why) {
  const std::string uid = std::to_string(getuid());
  // An administrator's shared .Trash: only a real folder with the sticky bit.
  const std::string shared = join(topDir, ".Trash");
  struct stat st {};
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string mine = join(shared, uid);
    // Failure here is silent, since the user's own folder is tried next; why reports only the
    // reason from that second try.
    if (ensureOwnDirectory(mine, nullptr) && ensureTrashSubfolders(mine, nullptr)) return mine;
  }
  const std::string own = join(topDir, ".Trash-" + uid);
  std::string reason;
  if (ensureOwnDirectory(own, &reason) && ensureTrashSubfolders(own, &reason)) return own;
  if (why) *why = reason;
  return std::nullopt;
}

TrashOutcome moveToTrash(const std::string& path) {
  std::string absolute = path;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  if (absolute.empty()) return failure(EINVAL, "No file name given");
  if (absolute[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return failure(errno, "Cannot find the working folder: " + errorText(errno));
    absolute = join(cwd, absolute);
  }
  const std::string name = absolute.substr(absolute.find_last_of('/') + 1);
  // "/" keeps its slash above and so has an empty name, which is refused here along with "." and
  // "..".
  if (name.empty() || name == "." || name == "..") return failure(EINVAL, "Cannot move " + path + " to the trash");

  // The folder may be reached through links; the entry itself is not followed.
  char* realParent = realpath(parentOf(absolute).c_str(), nullptr);
  if (!realParent) return failure(errno, path + ": " + errorText(errno));
  const std::string folder = realParent;
  std::free(realParent);
  const std::string full = join(folder, name);

  struct stat entry {};
  if (lstat(full.c_str(), &entry) != 0) return failure(errno, path + ": " + errorText(errno));

  const std::string home = homeTrashFolder();
  // Compared before anything is created, so trashing a file from another filesystem does not make
  // a home trash.
  if (deviceOfNearest(home) == entry.st_dev) {
    std::string why;
    if (!makeFolders(parentOf(home), 0700, &why) || !ensureOwnDirectory(home, &why) ||
        !ensureTrashSubfolders(home, &why))
      return failure(ENOTDIR, "No trash for " + full + ": " + why);
    struct stat st {};
    // Checked again now that the folders exist, as files/ may be a mount of its own and a rename
    // cannot cross filesystems. If it differs, the top directory's trash is used.
    if (stat(join(home, "files").c_str(), &st) == 0 && st.st_dev == entry.st_dev)
      return moveInto(full, name, home, full);
  }

  const std::string top = topDirectoryOf(folder, entry.st_dev);
  std::string why;
  const auto trash = topDirTrashFolder(top, &why);
  if (!trash) return failure(EXDEV, "No trash on the filesystem of " + full + ": " + why);
  // Paths in a top directory's trash are relative to it, so it can be mounted elsewhere.
  const std::string relative = top == "/" ? full.substr(1) : full.substr(top.size() + 1);
  // With top "/mnt/usb", "/mnt/usb/a/b.txt" is recorded as "a/b.txt"; the home trash above records
  // the full path.
  return moveInto(full, name, *trash, relative);
}

}  // namespace corv::platform
