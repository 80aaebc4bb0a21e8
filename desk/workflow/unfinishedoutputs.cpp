/*
 * Finds image outputs that a stopped or failed run left incomplete, and deletes them or lists them
 * for the caller. The test for a partial file walks a TIFF's directories and checks that
 * everything they point to lies inside the file. File times are compared with the start of the
 * run, so older files are left out. Guards register a run's files in a shared, mutex-protected
 * list, which an interrupt step works through while the program ends.
 */
#include "desk/workflow/unfinishedoutputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/atomicfile.h"
#include "shared/tiffsignature.h"

namespace corv::desk {

namespace {

// Reads a TIFF's structure, never beyond the file's end.
class TiffWalker {
 public:
  // The descriptor is borrowed: the caller opens and closes it. The size is fixed here, and every
  // range is checked against it.
  TiffWalker(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  // True when every directory of the chain and the image data each names
  // lie inside the file.
  bool whole() {
    // Room for the 16-byte BigTIFF header; a classic header uses only the first 8 bytes. The byte
    // order and kind must be set before u16(), offset() and the others are used.
    std::uint8_t h[16];
    if (!read(0, h, 8)) return false;
    little_ = h[0] == 'I';
    big_ = tiffKind(h, 8) == TiffKind::Big;
    std::uint64_t next = 0;
    if (big_) {
      if (!read(0, h, 16) || u16(h + 4) != 8) return false;
      next = u64(h + 8);
    } else {
      next = u32(h + 4);
    }
    if (next == 0) return false;  // no directory: the header alone
    std::set<std::uint64_t> seen;
    while (next != 0) {
      // Directory links come from the file itself, so the walk needs its own end. After 4096
      // distinct directories have passed, it stops and the file counts as whole.
      if (!seen.insert(next).second || seen.size() > 4096) return true;  // a loop: every directory was read
      if (!directoryWhole(next)) return false;
    }
    return true;
  }

 private:
  bool read(std::uint64_t at, void* to, std::uint64_t n) const {
    // Comparing with the remaining space avoids the sum at + n, which could wrap. With a size of
    // 100, reading 20 bytes at 90 fails because only 10 remain.
    if (at > size_ || n > size_ - at) return false;
    return ::pread(fd_, to, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  std::uint64_t u16(const std::uint8_t* p) const { return little_ ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }
  // The halves are already 64-bit values, so shifting by 16 cannot reach a sign bit.
  std::uint64_t u32(const std::uint8_t* p) const {
    return little_ ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
  }
  std::uint64_t u64(const std::uint8_t* p) const {
    return little_ ? u32(p) | u32(p + 4) << 32 : u32(p) << 32 | u32(p + 4);
  }
  std::uint64_t offset(const std::uint8_t* p) const { return big_ ? u64(p) : u32(p); }

  // The values of an offsets or byte counts entry (SHORT, LONG or LONG8).
  bool values(const std::uint8_t* entry, std::vector<std::uint64_t>& out) const {
    const std::uint64_t type = u16(entry + 2);
    const std::uint64_t count = big_ ? u64(entry + 4) : u32(entry + 4);
    const std::uint64_t width = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    // Bounding the count by the file size keeps a damaged entry from causing a huge allocation or
    // an overflow in count * width.
    if (width == 0 || count == 0 || count > size_ / width) return false;
    const std::uint8_t* field = entry + (big_ ? 12 : 8);
    const std::uint64_t inlineBytes = big_ ? 8 : 4;
    std::vector<std::uint8_t> bytes(count * width);
    // Small value lists sit in the entry itself, larger ones elsewhere in the file. In a classic
    // TIFF two SHORTs take 4 bytes and are inline; three take 6, so the field is an offset.
    if (bytes.size() <= inlineBytes) std::copy(field, field + bytes.size(), bytes.begin());
    else if (!read(offset(field), bytes.data(), bytes.size())) return false;
    out.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint8_t* v = bytes.data() + i * width;
      out[i] = width == 2 ? u16(v) : width == 4 ? u32(v) : u64(v);
    }
    return true;
  }

  // Reads the directory at `at` and moves to the next one.
  bool directoryWhole(std::uint64_t& at) {
    const std::uint64_t countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12, nextBytes = big_ ? 8 : 4;
    std::uint8_t c[8];
    if (!read(at, c, countBytes)) return false;
    const std::uint64_t entries = big_ ? u64(c) : u16(c);
    if (entries == 0 || entries > size_ / entryBytes) return false;
    // The link to the next directory follows the entries and is read with them. Ten classic
    // entries need 10 * 12 + 4 = 124 bytes, so a directory cut off before its link fails as well.
    std::vector<std::uint8_t> d(entries * entryBytes + nextBytes);
    if (!read(at + countBytes, d.data(), d.size())) return false;
    std::vector<std::uint64_t> offsets, counts;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint8_t* e = d.data() + i * entryBytes;
      const std::uint64_t tag = u16(e);
      if ((tag == 273 || tag == 324) && !values(e, offsets)) return false;  // strip or tile offsets
      if ((tag == 279 || tag == 325) && !values(e, counts)) return false;   // their byte counts
    }
    // Each strip or tile needs both an offset and a byte count. A directory without image data is
    // therefore not whole.
    if (offsets.empty() || offsets.size() != counts.size()) return false;
    for (std::size_t i = 0; i < offsets.size(); ++i)
      if (offsets[i] > size_ || counts[i] > size_ - offsets[i]) return false;
    // The caller's position moves on only after this directory has passed; 0 ends the chain.
    at = offset(d.data() + entries * entryBytes);
    return true;
  }

  int fd_;
  std::uint64_t size_;
  bool little_ = true;
  bool big_ = false;
};

// Holds its own copy of the file list. The id tells apart runs that have equal files and times.
struct GuardedRun {
  std::uint64_t id;
  std::vector<std::string> files;
  std::int64_t since;
};

// Never destroyed: the interrupt reads them while the program ends.
std::mutex& guardsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<GuardedRun>& guardedRuns() {
  static auto* runs = new std::vector<GuardedRun>;
  return *runs;
}

// Covers every guard alive at that moment and does nothing when there is none.
void removeGuardedPartialOutputs() {
  std::lock_guard<std::mutex> lock(guardsMutex());
  for (const GuardedRun& run : guardedRuns()) removePartialOutputs(run.files, run.since);
}

}  // namespace

bool holdsPartOfAnImage(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;
  // The path may have changed since lstat. O_NOFOLLOW refuses a link put in its place, and
  // O_NONBLOCK keeps a FIFO from blocking the open. A file that cannot be opened is not called
  // partial.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t magic[4] = {};
  const bool tiff = ::pread(fd, magic, 4, 0) == 4 && tiffKind(magic, 4) != TiffKind::None;  // classic or BigTIFF
  const bool partial = tiff && !TiffWalker(fd, static_cast<std::uint64_t>(st.st_size)).whole();
  ::close(fd);
  return partial;
}

std::vector<std::string> removePartialOutputs(const std::vector<std::string>& files, std::int64_t since) {
  std::vector<std::string> removed, seen;
  for (const std::string& file : files) {
    if (file.empty() || std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
    seen.push_back(file);
    struct stat st {};
    // Times are compared in whole seconds, so a file written in the same second as `since` is
    // included. Symbolic links are skipped, as lstat does not follow them.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtim.tv_sec < since) continue;
    // Only files really unlinked are reported; a failed removal is left out of the result.
    if (holdsPartOfAnImage(file) && ::unlink(file.c_str()) == 0) removed.push_back(file);
  }
  return removed;
}

// Deletes nothing; the caller decides what to do with the list.
std::vector<std::string> brokenOutputs(const std::vector<std::string>& files, std::int64_t since,
                                       const std::vector<std::vector<std::string>>& judgedBlends,
                                       bool failedAtBlendCheck) {
  auto writtenSince = [since](const std::string& file) {
    struct stat st {};
    return !file.empty() && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec >= since;
  };
  std::vector<std::string> broken;
  auto add = [&broken](const std::string& file) {
    if (std::find(broken.begin(), broken.end(), file) == broken.end()) broken.push_back(file);
  };
  for (const std::string& file : files)
    if (writtenSince(file) && holdsPartOfAnImage(file)) add(file);
  if (failedAtBlendCheck) {
    // A failed check ends the run: the stage checked last is the last one
    // whose blends were made.
    for (auto stage = judgedBlends.rbegin(); stage != judgedBlends.rend(); ++stage) {
      // Stages are searched from the last backwards. If the third list has no blend written since
      // the start but the second has, the second supplies the blends and the first is not looked
      // at.
      if (std::none_of(stage->begin(), stage->end(), writtenSince)) continue;
      for (const std::string& blend : *stage)
        if (writtenSince(blend)) add(blend);
      break;
    }
  }
  return broken;
}

PartialOutputGuard::PartialOutputGuard(const std::vector<std::string>& files, std::int64_t since) {
  static std::uint64_t nextId = 0;
  platform::addInterruptStep(removeGuardedPartialOutputs);
  // The lock also protects nextId, so ids stay unique when guards are made on several threads.
  std::lock_guard<std::mutex> lock(guardsMutex());
  id_ = ++nextId;
  guardedRuns().push_back({id_, files, since});
}

// Ends the watch without touching the files; after this an interrupt leaves them alone.
PartialOutputGuard::~PartialOutputGuard() {
  std::lock_guard<std::mutex> lock(guardsMutex());
  auto& runs = guardedRuns();
  runs.erase(std::remove_if(runs.begin(), runs.end(), [this](const GuardedRun& r) { return r.id == id_; }), runs.end());
}

}  // namespace corv::desk
