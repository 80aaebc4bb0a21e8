// TIFF reading and writing of Meldara: inputs, temporary pyramid and weight
// files, exposure-adjusted copies and the output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fusion/fusion.h"

typedef struct tiff TIFF;

namespace corv::fusion {

// ---- Position tags (XPosition, YPosition at 300 dpi) ---------------------------
// Offset of a layer on the full canvas; a TIFF without the tags lies at 0, 0.
Rect readTiffGeometry(TIFF* tif);
// Resolution 300 dpi (unit inch) and, with an offset, the position tags.
void writePositionTags(TIFF* tif, const Rect* offset);
// -------------------------------------------------------------------------------

// Opens a TIFF for reading; on failure prints "Couldn't open TIFF file: %s" and
// ends the run with "Cannot open TIFF file for <purpose>: <path>" (-1).
// With asWritten the strips are those of the file, as the temporary files are
// read strip by strip: libtiff otherwise splits a large uncompressed single
// strip into smaller ones.
TIFF* openTiffOrFail(const std::string& path, const char* purpose, bool asWritten = false);
// Opens a file for reading without a message (null on failure), strips as
// written when asked. The library's own complaints about the file are not
// printed: whoever reads it says what failed.
TIFF* openTiffForReading(const std::string& path, bool asWritten = false);
// Opens a file for reading at a page (-1 or 0 the first), without a message:
// null when the file cannot be opened or has no such page.
TIFF* openTiffPage(const std::string& path, int page);
// The pages of a TIFF file (the images in the main chain of directories), in
// order, each given by its NewSubfileType bits (0 for a full-size image);
// fatal as openTiffOrFail when it cannot be opened. Every directory of the
// chain must lie whole in the file (its entries, its values and its link to
// the next one) and be readable; otherwise the run ends with "Cannot read
// page <n> of TIFF file <path>: <why>" (-1), n counted from 1 among the
// file's directories: the first page whose directory lies past the end of
// the file, is cut short, was met before in the chain or cannot be read.
std::vector<std::uint32_t> tiffPageTypes(const std::string& path);
// A complaint of libtiff's: one about memory that the system refused (not a
// size in a damaged file that the library declines to allocate) marks the run
// as out of memory (noteLibraryOutOfMemory).
void noteTiffComplaint(const char* text, bool systemRefused);
// Ends the run after a row of a file could not be read: "Error reading
// scanline <row> of <path>" on a line of its own (-1).
[[noreturn]] void failReading(const char* path, int row);

// An input TIFF: geometry and a row reader. 8- and 16-bit grey, RGB and RGBA
// images in strips are accepted, their samples stored together or each in a
// plane of its own (rows of such files come out with the samples together).
class TiffInput {
 public:
  // The picture of a file of one page (page -1), or one page (from 0) of a
  // file of several; fatal when it cannot be opened or lacks the page.
  explicit TiffInput(const std::string& path, int page = -1);
  ~TiffInput();
  TiffInput(const TiffInput&) = delete;
  TiffInput& operator=(const TiffInput&) = delete;
  ImageInfo info() const { return info_; }
  // Checks that the pixel layout is one we convert; otherwise says what the
  // file holds that is not supported and ends the run. Then checks that every
  // strip lies whole in the file; otherwise ends the run through failReading
  // with the first row of the first strip that does not.
  void requireSupported() const;
  void readRow(int row, void* buffer);  // fatal through failReading
  TIFF* handle() const { return tif_; }

 private:
  TIFF* tif_ = nullptr;
  std::string name_;  // as messages name the picture
  ImageInfo info_;
  int samples_ = 0;
  int photometric_ = 0;
  int planar_ = 1;
  int sampleFormat_ = 1;
  // Planar files: one strip of every plane, and the rows it holds.
  std::vector<std::uint8_t> planes_;
  int planesTop_ = -1, planesRows_ = 0;
  void loadPlanes(int row);
  void requireWholeStrips() const;
};

// Measures a TIFF file, or one page of it (fatal when it cannot be opened).
ImageInfo measureTiff(const std::string& path, int page = -1);

// Row-by-row TIFF writer. Bytes per pixel 1, 3, 4 give 8-bit files, 2, 6, 8 give
// 16-bit files; one sample is grey, four carry unassociated alpha.
class TiffWriter {
 public:
  enum Shift { kNoShift = 0, kAdd8192, kSub8192 };
  // Files that may pass 4 GiB are written as BigTIFF whatever bigTiff says.
  // With createNew the file is created exclusively, as every temporary file
  // is (never an existing file, never through a link); otherwise an existing
  // file (such as the new version of an output, made beside it) is written over.
  bool open(const std::string& path, int width, int height, int bytesPerPixel, const Rect* offset,
            int compression, bool bigTiff, Shift shift = kNoShift, bool createNew = true);
  // Writes one row (width x bytesPerPixel bytes); on failure prints "Error writing
  // scanline %d\n" and refuses every later row.
  bool writeRow(int row, const void* pixels);
  // Writes one strip of 32 rows compressed elsewhere (strip order).
  bool writeRawStrip(int strip, const unsigned char* bytes, std::size_t size);
  bool failed() const { return failed_; }
  bool close();  // false when any row failed or the file could not be finished
  ~TiffWriter();

 private:
  TIFF* tif_ = nullptr;
  int width_ = 0, bpp_ = 0;
  Shift shift_ = kNoShift;
  bool failed_ = false;
  std::uint8_t* scratch_ = nullptr;
};

// Rows per strip of every TIFF Meldara writes.
constexpr int kStripRows = 32;

// Fills `count` rows from row `top` on, as they go into the file, into rows.
// It runs on the writer threads, several strips at once.
using StripFiller = std::function<void(int top, int count, std::uint8_t* rows)>;
// Writes every strip of an opened writer: the strips are filled and compressed
// on the writer threads and written in order. False when any strip failed (the
// message has been printed). Two files can be written at once from two
// threads when each has a lane of its own (0 or 1).
bool writeStrips(TiffWriter& writer, int width, int height, int bytesPerPixel, int compression,
                 const StripFiller& fill, int lane = 0);

// writeStrips keeps its buffers from one file to the next; this gives them
// back (when a run of writes is over, before memory is needed elsewhere).
void releaseWriterBuffers();

// Writes a new file (created exclusively) row by row with TiffWriter and
// writeStrips; ends the run when the file cannot be made. Returns false when a
// row failed.
bool writeTiffRows(const std::string& path, int width, int height, int bytesPerPixel, const Rect* offset,
                   int compression, bool bigTiff, const StripFiller& fill, int lane = 0);
// Writes a whole image that way.
bool writeTiffImage(const std::string& path, const void* pixels, int width, int height, int bytesPerPixel,
                    const Rect* offset, int compression, bool bigTiff, TiffWriter::Shift shift = TiffWriter::kNoShift);

// Adds 8192 to, or takes it from, the three colour values of `pixels` 8-byte
// pixels, with 16-bit wrap-around.
void shiftColours(std::uint16_t* pixels, std::size_t count, TiffWriter::Shift shift);

// Worker threads that compress the strips of writeTiffImage (1 to 8).
void setWriterThreads(int threads);

// Ends the run unless the pixel size is one the writer's shift supports.
void checkShift(int bytesPerPixel, TiffWriter::Shift shift);

}  // namespace corv::fusion
