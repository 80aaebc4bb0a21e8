/*
 * Turns a JPEG or classic TIFF into a keyed list of tag entries. parseExifData drives it: the
 * header step finds the TIFF header and sets the byte order and first directory offset, which the
 * chain walk and each later number() call rely on, so the order is fixed. parseIFD reads entries
 * through readIFDEntry, stores them through addEntry and calls itself for sub-directories.
 * Directory positions are 1-based like headerPosition_, while file reads take 0-based offsets,
 * hence the recurring "- 1".
 */
#include "desk/metadata/cExifRead.h"

#include <cstdio>

#include <unistd.h>

#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"
#include "desk/services/vberror.h"
#include "shared/tiffsignature.h"

namespace corv::desk {

namespace {

constexpr int kFileDoesNotExist = -20000;

std::string hexText(std::uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
  return buf;
}

// JPEG markers and segment lengths are big-endian whatever the byte order of the TIFF block
// inside, so the segment walk calls this directly instead of number().
std::uint64_t bigEndian(std::string_view bytes) {
  std::uint64_t v = 0;
  for (char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

// Directories in one file: a real file has a handful; more means a crafted chain.
constexpr std::size_t kMaxDirectories = 1024;
// Sub-directories inside sub-directories: EXIF -> Interop is two levels.
constexpr int kMaxDepth = 8;

}  // namespace

bool isTIFFHeader(std::string_view b) {
  return tiffKind(b) == TiffKind::Classic;
}

// Needs byteOrder_ to be set already. Little-endian input is walked from its last byte, so 2A 00
// gives 0x2A = 42, where big-endian needs 00 2A. An empty string gives 0.
std::uint64_t cExifRead::number(const std::string& bytes) const {
  std::uint64_t v = 0;
  if (byteOrder_ == 1) {
    for (std::size_t k = bytes.size(); k-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[k]);
  } else {
    v = bigEndian(bytes);
  }
  return v;
}

void cExifRead::setError(const std::string& text) {
  lastError_ = text;
  debugOutput(text);
}

// Set filename first. The collected entries, visited positions and counters are not reset here, so
// use a fresh object for each file. Exceptions derived from std::exception end as a false result
// with the reason in lastError_.
bool cExifRead::parseExifData() {
  bool ok = false;
  try {
    {
      const int probe = openRegularFileForReading(filename);
      if (probe < 0) throw VbError(kFileDoesNotExist, "File does not exist", "cExifRead.parseExifData");
      ::close(probe);
    }
    file_.open(filename);
    ok = parseHeader() && parseIFDChain();
    // A false from either step is raised as an error so that its text gets the same prefix as
    // thrown ones.
    if (!ok) throw VbError(vberr::InvalidCall, lastError_);
  } catch (const VbError& e) {
    ok = false;
    lastError_ = "Could not parse Exif Data: " + e.description();
    debugOutput(lastError_);
  } catch (const std::exception& e) {
    ok = false;
    lastError_ = "Could not parse Exif Data: " + toVbError(e).description();
    debugOutput(lastError_);
  }
  file_.close();
  valid_ = ok;
  return ok;
}

bool cExifRead::determineTIFFHeaderPosition() {
  // Asks for fewer than four bytes when the file is shorter.
  const std::string head = file_.read(0, std::min<std::uint64_t>(4, file_.size()));
  if (isTIFFHeader(head)) {
    headerPosition_ = 1;
    return true;
  }
  if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0xD8)
    return false;
  try {
    std::uint64_t pos = 2;  // 0-based
    for (;;) {
      const std::string b = file_.read(pos, 4);
      std::string line = std::to_string(pos + 1) + ": ";
      for (char c : b) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        line += hex;
      }
      debugOutput(line);
      if (static_cast<unsigned char>(b[0]) != 0xFF) {
        lastError_ = "Found Invalid JPEG Marker at byte " + std::to_string(pos + 1);
        return false;
      }
      const std::uint64_t marker = bigEndian(std::string_view(b).substr(0, 2));
      const std::uint64_t length = bigEndian(std::string_view(b).substr(2, 2));
      if (marker == 0xFFE1) {
        const std::string id = file_.read(pos + 4, 6);
        if (id.compare(0, 4, "Exif") != 0) throw VbError(vberr::InvalidCall, "No EXIF data in the APP1 segment");
        // pos is the 0-based start of the segment; marker and length take 4 bytes, the Exif
        // identifier 6, and 1 makes the result 1-based. A segment at 20 puts the header at offset
        // 30, stored as 31.
        headerPosition_ = pos + 4 + 6 + 1;
        return true;
      }
      // length - 2 bytes after the four just read; a length below 2 still
      // moves on by at least two bytes, so the walk always ends.
      pos = pos + 4 + length - 2;
    }
  } catch (const VbError& e) {
    debugOutput("determineTIFFHeaderPosition: " + std::to_string(e.number()) + ": " + e.description());
    lastError_ = "Could not locate start of EXIF block";
    return false;
  }
}

bool cExifRead::parseHeader() {
  try {
    if (!determineTIFFHeaderPosition()) return false;
    const std::string h = file_.read(headerPosition_ - 1, 8);
    byteOrder_ = (h[0] == 'I' && h[1] == 'I') ? 1 : 0;
    // Must follow the byte order line, since number() decodes by it. The offset counts from the
    // TIFF header, not from the start of the file.
    ifd0Offset_ = number(h.substr(4, 4));
    return true;
  } catch (const VbError& e) {
    setError("Could not parse EXIF header: " + e.description());
    return false;
  }
}

bool cExifRead::parseIFDChain() {
  try {
    std::uint64_t position = headerPosition_ + ifd0Offset_;
    // Chained directories are numbered 0, 1, 2 and so on; sub-directories carry the number of the
    // tag that points to them instead.
    std::int64_t identifier = 0;
    while (position > 0) {
      if (visited_.count(position)) break;  // the chain loops back: it ends here
      if (!parseIFD(position, identifier)) return false;
      const std::uint64_t n = number(file_.read(position - 1, 2));
      // The link to the next directory follows the 2-byte count and the 12-byte entries: with 2
      // entries it lies 26 bytes after the directory's start. A link of 0 ends the chain.
      const std::uint64_t offset = number(file_.read(position - 1 + 2 + 12 * n, 4));
      position = offset > 0 ? headerPosition_ + offset : 0;
      ++identifier;
    }
    return true;
  } catch (const VbError& e) {
    setError("Error parsing IFD Entries: " + e.description());
    return false;
  }
}

bool cExifRead::parseIFD(std::uint64_t position, std::int64_t identifier) {
  const std::uint64_t n = number(file_.read(position - 1, 2));
  const std::uint64_t end = position + 12 * n;
  debugOutput("******Parsing IFD " + std::to_string(identifier) + " (" + ifdIdentifierName(identifier) +
              ") starting at " + std::to_string(position) + " (" + hexText(position) + ").  Contains " +
              std::to_string(n) + " entries, ends at " + std::to_string(end) + " (" + hexText(end) + ")");
  if (visited_.size() >= kMaxDirectories) throw VbError(vberr::InvalidCall, "Too many directories");
  // Recorded before the entries are read, so a pointer back to this directory, or to one still
  // open above it, is recognised.
  visited_.insert(position);
  // Declared outside the try so the error text can name the entry that failed.
  std::uint64_t i = 0;
  try {
    for (i = 1; i <= n; ++i) {
      const std::uint64_t entryPos = position - 1 + 2 + 12 * (i - 1);  // 0-based
      cIFDEntry entry = readIFDEntry(entryPos);
      entry.IFDIdentifier = static_cast<std::int32_t>(identifier);
      const std::int32_t tag = entry.TagNumber;
      // Tag and offset are taken before addEntry, because the entry is moved away there.
      const std::uint64_t subOffset =
          (tag == kExifIFD || tag == kInteropIFD || tag == kGpsIFD) ? number(entry.Data) : 0;
      const bool isPointer = tag == kExifIFD || tag == kInteropIFD || tag == kGpsIFD;
      addEntry(std::move(entry));
      if (isPointer) {
        const std::uint64_t sub = headerPosition_ + subOffset;
        // A directory already read is not read again: pointers that loop end here.
        if (!visited_.count(sub)) {
          if (depth_ >= kMaxDepth) throw VbError(vberr::InvalidCall, "Sub-directories nested too deep");
          ++depth_;
          const bool subOk = parseIFD(sub, tag);
          --depth_;
          // The error text set by the inner directory is kept, so it names the place where reading
          // failed.
          if (!subOk) return false;
        }
      }
    }
  } catch (const VbError& e) {
    setError("Error (" + e.description() + ") parsing IFD starting at " + std::to_string(position) + ", entry # " +
             std::to_string(i));
    return false;
  }
  debugOutput("******Finished parsing IFD " + std::to_string(identifier) + " (" + ifdIdentifierName(identifier) +
              ") starting at " + std::to_string(position));
  return true;
}

cIFDEntry cExifRead::readIFDEntry(std::uint64_t position) {
  const std::string raw = file_.read(position, 12);
  // A file of 12,000 bytes may yield 1000 * 2 + 1024 = 3024 entries; the next one raises the
  // error.
  if (++entriesRead_ > file_.size() / 12 * 2 + 1024)
    throw VbError(vberr::InvalidCall, "More directory entries than the file can hold");
  cIFDEntry e;
  e.ByteOrdering = byteOrder_;
  e.TagNumber = static_cast<std::int32_t>(number(raw.substr(0, 2)));
  e.DataType = static_cast<std::int32_t>(number(raw.substr(2, 2)));
  e.ComponentCount = static_cast<std::int64_t>(number(raw.substr(4, 4)));
  // The count comes from four bytes, so the 64-bit product with a small type size cannot overflow.
  const std::uint64_t size = static_cast<std::uint64_t>(e.ComponentCount) * static_cast<std::uint64_t>(tiffTypeSize(e.DataType));
  if (size > 4) {
    const std::uint64_t offset = number(raw.substr(8, 4));
    // Value offsets count from the TIFF header: with headerPosition_ 31, offset 200 is byte 230 of
    // the file. The range and the byte budget are checked before anything of that size is read.
    const std::uint64_t at = headerPosition_ - 1 + offset;
    if (!file_.holds(at, size)) throw VbError(62, "Input past end of file");
    // Entries may share bytes, but not more than the file twice over.
    if (bytesKept_ + size > file_.size() * 2 + (1u << 20)) throw VbError(vberr::OutOfMemory, "Out of memory");
    bytesKept_ += size;
    e.Data = file_.read(at, size);
  } else {
    // Values of up to four bytes sit in the entry itself, left-aligned in either byte order, so a
    // single 2-byte SHORT is bytes 8 and 9.
    e.Data = raw.substr(8, static_cast<std::size_t>(size));
  }
  return e;
}

void cExifRead::addEntry(cIFDEntry entry) {
  // The first entry of a tag in a directory keeps the plain key, such as "274:0"; repeats become
  // "274:0:1", "274:0:2" and so on, so a lookup by plain key finds the first one read.
  const std::string key = std::to_string(entry.TagNumber) + ":" + std::to_string(entry.IFDIdentifier);
  if (!entries_.hasKey(key)) {
    entries_.add(std::move(entry), key);
    return;
  }
  for (int j = 1; j <= 100; ++j) {
    const std::string alt = key + ":" + std::to_string(j);
    if (!entries_.hasKey(alt)) {
      entries_.add(std::move(entry), alt);
      return;
    }
  }
  // All 101 keys taken: the entry is dropped.
}

}  // namespace corv::desk
