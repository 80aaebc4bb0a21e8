// corvprobe: the file check of corvdesk's processing batch file.
//
//   corvprobe [--claim <claim file>] file...
//
// Names every file that does not exist (or is not a plain file) on standard
// error. Exit code 0 when every named file exists, 1 when at least one is
// missing, 2 without any file name (nothing was checked).
//
// With --claim, the check is the step that puts a stage's outputs where the
// user sees them, and the claim file of the run's output name holds what it
// proves (platform/runrecords.h). The stage wrote each file under its part
// name (the claim's part token); the check adds a line for it to the claim
// file ("made: <device> <inode> <size> <modification time in nanoseconds>
// <path>") and only then renames it under its name, which must be free or
// hold a file this run made (an earlier try of the same stage). A file that
// is already under its name counts when it is one the run made (a file the
// batch file renamed there) and is recorded there again. Anything else under
// a name (a file of the user's, a link, a folder) is not the run's: it stays
// as it is, is named, and the check fails. A claim file that is not there or
// is no plain file proves nothing: every file of the check is then missing.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runrecords.h"

namespace {

namespace pf = corv::platform;

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// What stands at a name, for the message.
std::string whatIsAt(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (!S_ISREG(st.st_mode)) return "a special file";
  return "a file";
}

// Puts the stage's output for name where the user sees it; false (with the
// reason said) when it cannot.
bool place(const std::string& claim, const pf::RunRecords& records, const std::string& name) {
  auto notTheRuns = [&] {
    std::fprintf(stderr,
                 "corvprobe: %s is not a file of this run: %s stands there, which stays as it is; the run does not "
                 "write over it\n",
                 name.c_str(), whatIsAt(name).c_str());
    return false;
  };
  const std::string part = records.token.empty() ? std::string() : pf::partNameOf(name, records.token);
  const std::optional<pf::FileIdentity> made = part.empty() ? std::nullopt : pf::identityOf(part);
  if (!made) {
    if (!present(name)) {
      std::fprintf(stderr, "corvprobe: missing: %s\n", name.c_str());
      return false;
    }
    if (!records.madeFileAt(name)) return notTheRuns();
    // Made by the run and renamed here by its batch file: recorded again under this name.
    const std::optional<pf::FileIdentity> here = pf::identityOf(name);
    if (!here || !pf::appendToFile(claim, pf::madeRecordLine(*here, name))) {
      std::fprintf(stderr, "corvprobe: cannot record %s in %s: %s\n", name.c_str(), claim.c_str(), std::strerror(errno));
      return false;
    }
    return true;
  }
  // Only a name that is free, or holds what this run made, takes the new file.
  const bool replacing = present(name);
  if (replacing && !records.madeFileAt(name)) return notTheRuns();
  const std::string line = pf::madeRecordLine(*made, name);
  if (line.empty() || !pf::appendToFile(claim, line)) {
    std::fprintf(stderr, "corvprobe: cannot record %s in %s: %s\n", name.c_str(), claim.c_str(), std::strerror(errno));
    return false;
  }
  const bool moved = replacing ? ::rename(part.c_str(), name.c_str()) == 0 : pf::renameToFreeName(part, name);
  if (!moved) {
    if (errno == EEXIST) return notTheRuns();
    std::fprintf(stderr, "corvprobe: cannot rename %s to %s: %s\n", part.c_str(), name.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* claim = nullptr;
  if (argc >= 3 && std::strcmp(argv[1], "--claim") == 0) {
    claim = argv[2];
    first = 3;
  }
  if (argc - first < 1) {
    std::fprintf(stderr, "usage: corvprobe [--claim <claim file>] file...\n");
    return 2;
  }
  int missing = 0;
  if (claim) {
    const std::optional<std::string> text = pf::readSmallFile(claim, pf::kClaimReadLimit);
    if (!text) {
      std::fprintf(stderr, "corvprobe: the claim file %s cannot be read: %s\n", claim, std::strerror(errno));
      return 1;
    }
    pf::RunRecords records = pf::readRunRecords(*text);
    for (int i = first; i < argc; ++i) {
      if (!place(claim, records, argv[i])) {
        ++missing;
        continue;
      }
      // A later name of the same check may be this file under another name.
      if (const std::optional<pf::FileIdentity> now = pf::identityOf(argv[i])) records.made.emplace_back(*now, argv[i]);
    }
  } else {
    for (int i = first; i < argc; ++i) {
      struct stat st;
      if (::stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "corvprobe: missing: %s\n", argv[i]);
        ++missing;
      }
    }
  }
  if (missing == 0) std::printf("corvprobe: all %d files found\n", argc - first);
  return missing == 0 ? 0 : 1;
}
