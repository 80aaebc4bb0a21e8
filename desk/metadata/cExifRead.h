// Reads the TIFF tag structure of a file: the EXIF block of a JPEG (its first
// APP1 segment) or the directories of a TIFF (and of the RAW formats built on
// TIFF). Walks the directory chain and the EXIF, GPS and interoperability
// sub-directories and keeps every entry, depth-first, in one keyed collection.
//
// Outside files are not trusted: every count, offset and size is checked
// against the file, a directory is read at most once (so chains and
// sub-directory pointers that loop end), and the number of entries and the
// bytes kept are bounded by the file's size.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "desk/metadata/boundedfile.h"
#include "desk/metadata/cIFDEntry.h"
#include "desk/services/keyedcollection.h"

namespace corv::desk {

using IFDEntryCollection = KeyedCollection<cIFDEntry>;

// The TIFF header test on a file's first four bytes: a classic TIFF in either
// byte order; a BigTIFF is not one.
bool isTIFFHeader(std::string_view firstBytes);

class cExifRead {
 public:
  std::string filename;

  // True when the header and the whole chain were read. Entries read before a
  // failure stay in IFDEntries().
  bool parseExifData();

  const IFDEntryCollection& IFDEntries() const { return entries_; }
  IFDEntryCollection takeEntries() { return std::move(entries_); }
  const std::string& lastError() const { return lastError_; }
  bool isValid() const { return valid_; }

 private:
  bool determineTIFFHeaderPosition();
  bool parseHeader();
  bool parseIFDChain();
  bool parseIFD(std::uint64_t position, std::int64_t identifier);
  cIFDEntry readIFDEntry(std::uint64_t position);
  std::uint64_t number(const std::string& bytes) const;
  void addEntry(cIFDEntry entry);
  void setError(const std::string& text);

  BoundedFile file_;
  IFDEntryCollection entries_;
  std::int32_t byteOrder_ = 0;            // 1 little-endian, 0 big-endian
  std::uint64_t headerPosition_ = 0;      // 1-based
  std::uint64_t ifd0Offset_ = 0;
  std::string lastError_;
  bool valid_ = false;

  // Bounds against crafted files.
  std::set<std::uint64_t> visited_;       // directory positions read so far
  std::uint64_t entriesRead_ = 0;
  std::uint64_t bytesKept_ = 0;
  int depth_ = 0;
};

}  // namespace corv::desk
