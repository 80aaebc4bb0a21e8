// Creating new files exclusively and replacing a file's content without ever
// leaving it half written: the one implementation every program uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The file a path leads to: symbolic links are followed (also a link whose
// target does not exist yet, which then names the file to create).
std::string resolveLinks(const std::string& path);

// The folder a path lies in: "." for a bare file name, "/" at the root.
std::string folderOf(const std::string& path);

// The last part of a path: the file name, the whole path when it has no "/".
std::string fileNameOf(const std::string& path);

// The names in a folder (never "." nor ".."), sorted; none when it cannot be read.
std::vector<std::string> namesInFolder(const std::string& folder);

// True when both paths name one existing file (the same device and inode,
// links followed).
bool sameFile(const std::string& a, const std::string& b);

// A new version of a file, written beside it and put in its place only when
// complete, so the old file stays whole until then and nothing half written is
// ever found under the name.
// - A symbolic link is followed: the file it leads to is replaced, the link stays.
// - When the file the path leads to exists and is not a regular file (a device
//   such as /dev/full, a pipe), the content is written to it directly; write
//   failures are reported as usual.
// - The temporary file is created exclusively in the target's folder and is
//   removed if the program ends before the replacement is finished (see
//   removeUnfinishedOnInterrupt).
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // discards a replacement that was not committed
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Opens the new version of path for writing. tempStem names the temporary
  // file (stem + counter + ".tmp"; default "." + file name + "."). 0 or the errno.
  int begin(const std::string& path, const std::string& tempStem = {});
  // As begin, with the temporary file named target + suffix, then target +
  // suffix + "1", "2" ... past names that are taken.
  int beginWithSuffix(const std::string& path, const std::string& suffix);
  // As beginWithSuffix, for a writer that may be killed: the temporary file
  // stays locked (flock) until it has been renamed over the target or removed,
  // and the files of the same series whose writer is gone (regular files of
  // this user that nobody holds locked) are removed first, so a killed run
  // leaves nothing for the next to step around. A file that another live
  // writer holds is never touched.
  int beginClaimedWithSuffix(const std::string& path, const std::string& suffix);
  // As begin (default name), for a program's output that a kill may
  // interrupt: the temporary file carries the program's mark (the extended
  // attribute kWriterMark: "<program> <process id> <start time>") and stays
  // locked (flock) until it has been renamed over the target or removed. The
  // temporary files of the same target left before ("." + file name + "." +
  // counter + ".tmp") that carry the same program's mark and whose writer is
  // gone (nobody holds them locked) are removed first. A file of those names
  // without the mark is not the program's and stays; on a file system that
  // keeps no extended attributes nothing is marked, so nothing is removed.
  int beginMarked(const std::string& path, const std::string& program);
  // What beginMarked found under the names of the target's temporary files
  // that is not the program's (no mark of its, a link, a folder): left as it
  // is, for the program to name.
  const std::vector<std::string>& notTheProgramsFiles() const { return strangers_; }

  int fd() const { return fd_; }
  // Where the bytes go: the temporary file, or the target itself when direct.
  const std::string& writePath() const { return writePath_; }
  const std::string& target() const { return target_; }
  bool direct() const { return direct_; }
  bool active() const { return fd_ >= 0 || finished_; }

  // Flushes the data to disk, gives the new file the old one's permissions and
  // closes it; the target is not touched yet. 0 or the errno (the temporary
  // file is then removed).
  int finish();
  // finish() when still open, then renames the new file over the target.
  // 0 or the errno; on failure the temporary file is removed and the target is
  // as it was.
  int commit();
  // Closes and removes the temporary file; the target stays as it was.
  void discard();

 private:
  template <typename Create>
  int open(const std::string& path, Create create);
  void releaseClaim();

  std::string target_;
  bool marked_ = false;  // the temporary file carries a writer's mark
  std::string writePath_;
  int fd_ = -1;
  int lockFd_ = -1;  // holds the claim of beginClaimedWithSuffix past finish()
  bool direct_ = false;
  bool finished_ = false;
  std::vector<std::string> strangers_;
};

// Writes content to a new version of path (a FileReplacement) and commits it.
// tempStem as in FileReplacement::begin. 0 on success, else the errno of the failure.
int replaceFileContent(const std::string& path, std::string_view content, const std::string& tempStem = {});

// Puts a copy of the file source in the place of path, as a FileReplacement
// would: the old file stays whole until the copy is complete. With a program
// named, the copy is begun with beginMarked. 0 or the errno.
int replaceWithCopy(const std::string& source, const std::string& path, const std::string& program = {});

// Puts a finished file in the place of path, as a FileReplacement would: a
// rename when both lie on one file system, else a copy beside the target that
// is then renamed over it (or written directly to a device; marked as
// replaceWithCopy marks it). With a program named, the temporary files of the
// target that the program's ended runs left go first, as beginMarked takes
// them away. The source is gone afterwards on success. 0 or the errno.
int installFile(const std::string& source, const std::string& path, const std::string& program = {});

// The extended attribute that marks a temporary file of FileReplacement::beginMarked.
inline constexpr const char* kWriterMark = "user.corv.writer";

// ---- Files that must not outlive an unfinished run

// A file (or a folder, removed with the files in it) that is removed when the
// program ends by an interrupt or through exit() while it is still tracked.
// Temporary files of FileReplacement are tracked by the class itself.
// A folder is removed even while other threads go on creating files in it.
void trackUnfinished(const std::string& path, bool folder = false);
// Creates a new private folder parent/stem + six random characters (mkdtemp)
// and tracks it at once, with no moment in which an interrupt could leave it
// behind. Empty (errno set) when it could not be made.
std::string createTrackedFolder(const std::string& parent, const std::string& stem);
void untrackUnfinished(const std::string& path);
// Removes every tracked file and folder now.
void removeUnfinished();

// A step of the program's own that an interrupt runs once the children have
// ended and before the tracked files go (removeUnfinishedOnInterrupt), on the
// watcher thread with the tracked files locked: it must not wait for the
// program's other threads. Steps run in the order added; one added twice runs once.
void addInterruptStep(void (*step)());
// The signal the program is ending by while its interrupt steps run; 0 before.
int interruptSignal();

// Called once at the start of a program's main, before any thread is started:
// SIGINT, SIGTERM and SIGHUP are blocked in the calling thread (threads started
// later inherit that) and taken by one watcher thread, which stops the children
// started with ProcessSpec::ownProcessGroup and what they started
// (stopStartedGroupsAndWait, a few seconds' grace), runs the interrupt steps,
// removes every tracked file and folder and then ends the process by the same
// signal (a parent's shell sees 128 + the signal). The
// tracked files are also removed when the program ends through exit() (fatal
// errors, out of memory) before they were committed or untracked.
void removeUnfinishedOnInterrupt();

}  // namespace corv::platform

namespace corv::platform {

// Anything at all under the name, a link that leads nowhere too (lstat).
bool somethingAt(const std::string& path);
// Nothing under the name: not even a link (lstat says ENOENT).
bool nothingAt(const std::string& path);
// A symbolic link under the name (not followed).
bool isSymbolicLink(const std::string& path);
// A file under the name or where its links lead (stat).
bool existsFollowingLinks(const std::string& path);

// A symbolic link under the name is replaced by a copy of the regular file it
// leads to, written beside it (exclusively, synced) and renamed over the
// link: the name holds the whole content at every moment, and a later save
// replaces the copy, not the file behind the link. Anything else under the
// name is left alone. 0, or the errno of the failure (EIO when the link leads
// to no regular file without an errno of its own).
int replaceLinkWithCopy(const std::string& path);

}  // namespace corv::platform
