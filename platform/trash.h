// Moving files to the trash, following the freedesktop.org trash layout, so
// that file managers and trash-cli list and restore them.
//
// A file on the same filesystem as the home trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) goes there. A file on another filesystem goes to the
// trash of that filesystem's top directory: $topdir/.Trash/$uid when
// $topdir/.Trash is a real directory with the sticky bit, else
// $topdir/.Trash-$uid. Each trashed file gets a unique name in files/ and an
// info/<name>.trashinfo with its percent-encoded original path and the
// deletion date. Trashing is a rename: a file that cannot be moved to a trash
// stays where it is and the error is reported; it is never deleted instead.
#pragma once

#include <optional>
#include <string>

namespace corv::platform {

struct TrashOutcome {
  int error = 0;            // 0 on success, else errno (ENOENT: no such file, EXDEV: no usable trash, ...)
  std::string message;      // what went wrong, for the user; empty on success
  std::string trashedFile;  // where the file now is (…/Trash/files/<name>)
  std::string infoFile;     // its …/Trash/info/<name>.trashinfo
  bool ok() const { return error == 0; }
};

// Moves the file, folder or link (not what a link points to) at `path` to the
// trash. `path` should be absolute; a relative one is taken from the working folder.
TrashOutcome moveToTrash(const std::string& path);

// The home trash folder: $XDG_DATA_HOME/Trash when XDG_DATA_HOME is set and
// absolute, else $HOME/.local/share/Trash. Not created.
std::string homeTrashFolder();

// The trash folder for files under the top directory `topDir` of another
// filesystem, created when needed: topDir/.Trash/<uid> when topDir/.Trash is
// a directory (not a link) with the sticky bit, else topDir/.Trash-<uid>.
// std::nullopt, with the reason in *why, when neither can be used safely.
std::optional<std::string> topDirTrashFolder(const std::string& topDir, std::string* why = nullptr);

// The .trashinfo encoding of a path: bytes other than letters, digits,
// '/', '-', '_', '.' and '~' as %XX.
std::string percentEncodePath(const std::string& path);

}  // namespace corv::platform
