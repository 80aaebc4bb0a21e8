/*
 * Wraps a file descriptor so that reads stay within the size noted when the file was opened. open
 * must succeed before read; close, also run by the destructor and by each open, returns the object
 * to its empty state. Failures leave as VbError, except in readFileHead, which turns them into an
 * empty string.
 */
#include "desk/metadata/boundedfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desk/services/fileroutines.h"
#include "desk/services/vberror.h"

namespace corv::desk {

namespace {
constexpr int kInputPastEnd = 62;
}

BoundedFile::~BoundedFile() { close(); }

void BoundedFile::open(const std::string& path) {
  close();
  // Never waits: a FIFO or a device is refused like any file that is not a
  // regular file.
  const int fd = openRegularFileForReading(path);
  if (fd < 0 && errno == EINVAL) throw VbError(vberr::PathFileAccess);
  if (fd < 0) throw VbError(errno == ENOENT ? vberr::FileNotFound : vbErrorFromErrno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw VbError(vberr::PathFileAccess);
  }
  // Set only after all checks have passed, so a failed open leaves the object closed.
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
}

void BoundedFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

std::string BoundedFile::read(std::uint64_t offset, std::uint64_t count) const {
  if (fd_ < 0) throw VbError(vberr::PathFileAccess);
  // Checked before the buffer is allocated, so an absurd count taken from a damaged file costs no
  // memory.
  if (!holds(offset, count)) throw VbError(kInputPastEnd, "Input past end of file");
  std::string out(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    // pread may deliver less than asked, so the loop continues at offset + done; it moves no
    // shared file position.
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw VbError(vbErrorFromErrno(errno));
    if (n == 0) throw VbError(kInputPastEnd, "Input past end of file");  // the file shrank
    done += static_cast<std::size_t>(n);
  }
  return out;
}

std::string readFileHead(const std::string& path, std::size_t count) {
  try {
    BoundedFile f;
    f.open(path);
    // Capping the count at the file size keeps a short file from raising error 62.
    return f.read(0, std::min<std::uint64_t>(count, f.size()));
  } catch (const VbError&) {
    return {};
  }
}

}  // namespace corv::desk
