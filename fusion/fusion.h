// Meldara: the records every step of a fusion run shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::fusion {

constexpr const char* kVersion = "1.60";

// Ends the run: thrown after the message has been printed, caught by runMeldara,
// which removes the run's temporary files and returns the exit code.
struct FatalExit {
  int code;
};
// When a library ran out of memory before (noteLibraryOutOfMemory), the run
// ends as out of memory instead.
[[noreturn]] void fail(int code);
// Memory ran out: thrown (like std::bad_alloc) to runMeldara, which removes the
// run's temporary files and ends with "Insufficient memory available to
// continue" and exit code -100.
struct OutOfMemory {};
// Called from the TIFF and JPEG error handlers when a library could not get
// memory; the failed read or write that follows ends the run as out of memory.
void noteLibraryOutOfMemory();
// Prints "Fatal Error: %s\n" with the text and ends the run with exit code 1.
[[noreturn]] void fatalError(const char* text);

// A progress line ("[1/3] Analyzing a.tif....") stays open while its dots come:
// a message that has to be printed before it ends (an unreadable image, a fatal
// error) starts on a line of its own through breakProgressLine.
void progressLineOpened();
void progressLineClosed();
// Ends an open progress line ("\n"); nothing when none is open.
void breakProgressLine();

enum TiffCompression : int { kCompressNone = 1, kCompressLzw = 5, kCompressPackBits = 32773, kCompressDeflate = 32946 };

// How an iteration combines the images' Laplacian levels, by the number the
// options carry.
enum LaplacianMode : int { kModeAverage = 0, kModeMaximum = 1, kModeHybrid = 2 };

struct Iteration {
  float exposure;
  float contrast;
  float saturation;
  int mode;  // a LaplacianMode
};
const char* modeName(int mode);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Settings {
  std::string output;
  int bitDepth = 0;  // 8 or 16; 0 until settled
  int compression = kCompressLzw;
  bool bigTiff = false;
  int jpegQuality = 90;
  int iterations = 2;
  Iteration iteration[2] = {{0.0f, 1.0f, 0.0f, 1}, {1.0f, 0.0f, 0.0f, 0}};
  double brightness = 0, contrast = 0, shadows = 0, highlights = 0;
  double floorShadow = 0.1, floorHighlight = 0.1;
  double gamma = 2.2;
  double exposureThreshold = 0.33;
  int weightMode = 0;
  bool ycc = false;
  bool wrap = false;
  bool keepIteration1 = false;
  int verbosity = 0;
  bool debug = false, timing = false, trace = false, printCurve = false;
  // Levels: the value of "-l" as typed (relative when it had a sign).
  bool levelsGiven = false, levelsRelative = false;
  int levelsValue = 0;
  int levels = 1;
  int exposureBlendLevels = 0;  // "-u"
  double preservation = 0.1;    // "-t"
  // Noise reduction.
  double lumaThreshold = 0, lumaFactor = 0, chromaThreshold = 0, chromaFactor = 0;
  int lumaLevels = 1, chromaLevels = 1, noiseRadius = 2;
  bool noiseFocus = false, noiseFinal = false, noiseGiven = false;
  // Preview.
  bool preview = false;
  int constrainWidth = 0, constrainHeight = 0;
  double previewScale = 1.0;
  // Levels adjustment.
  bool levelsAdjust = false;
  double levelsBlack = 0, levelsWhite = 1, levelsWeight = 0.5, levelsFactor = 1;
  // RAW conversion.
  std::string dcrawPath;
  std::string rawArgs = "-H 2 -w";
  bool bracketMinus = false, bracketPlus = false;
  double bracketStops = 0;
  // "--info".
  bool info = false;
  std::string infoFile;
  Rect region;
  int threads = 1;
};

enum EntryType : int { kTypeNA = 0, kTypeInput, kTypeFocusBlended, kTypeExposureAdjusted, kTypeRaw, kTypePreviewCache };
enum EntryScale : int { kScaleUnknown = 0, kScaleFull, kScaleScaled };
const char* typeName(int type);
const char* scaleName(int scale);

// How messages name a picture: its path, and for one page of a TIFF file of
// several pages (page from 0; -1 for a file of one picture) also the page,
// counted from 1: "brackets.tif (page 2)".
std::string pictureName(const std::string& path, int page);

// The names of one owner's temporary files (an entry of the image list, the
// iteration-1 results, one work file): "<folder><base><level>_<tag>_<key>.tif",
// with the base name of the owner's path and, as key, its checksum. Two owners
// of one run never share a file name: a later owner whose base name and
// checksum an earlier one has (img.tif in the folders d12 and d21, say), or
// whose names could meet an earlier one's through the level field ("img" at
// level 100 and "img1" at level 0), gets the key "<checksum>_2", the next
// "<checksum>_3", and so on (TempFiles::stem).
struct TempStem {
  std::string base;
  std::string key;
};

struct Entry {
  std::string path;
  // Of an input TIFF holding several pictures, the page this entry is (from
  // 0); -1 for a file of one picture.
  int page = -1;
  double exposure = 0;
  int group = 0;
  Rect rect;
  int type = kTypeNA;
  int scale = kScaleUnknown;
  double stops = 0;  // exposure shift of an auto-bracketed copy
  TempStem temp;     // names of the entry's pyramid, weight and converted files
  // The pixels of the level its exposure is measured at, kept for grouping:
  // the gamma-expanded luminance (bits 0-13) and how the entry covers the
  // place (bits 14-15: 0 not at all, 1 in part, 2 whole).
  std::vector<std::uint16_t> exposureSamples;
};

// A table of fixed capacity (set when it is made).
class ImageList {
 public:
  explicit ImageList(std::size_t capacity = 0) : capacity_(capacity) { entries_.reserve(capacity); }
  void append(const Entry& entry);  // fatal beyond the capacity
  void copyFrom(const ImageList& source, int index);
  int count() const { return static_cast<int>(entries_.size()); }
  int last() const { return count() - 1; }
  std::size_t capacity() const { return capacity_; }
  Entry& operator[](int i) { return entries_[static_cast<std::size_t>(i)]; }
  const Entry& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }

 private:
  std::size_t capacity_;
  std::vector<Entry> entries_;
};

// What measuring a file gives.
struct ImageInfo {
  Rect rect;
  int bytesPerPixel = 0;
  int bitsPerSample = 8;
};

// Working pixel: four signed 16-bit values (R, G, B, alpha or Cr, Y, Cb, alpha).
// Alpha 0 is a pixel without a value; every other alpha has one. At level 0 an
// image's pixels are kOpaque or 0. A reduced level (and its Laplacian) keeps
// in the alpha how much of the place the image covers: kOpaque where it
// covers the whole footprint of the place, less where it covers part of it
// (its edge, a transparent gap), down to 1 where its value only spreads from
// pixels around. Level combination weighs each image by that share.
constexpr int kOpaque = 16384;
constexpr int kMaxColour = 16383;

double elapsedSeconds(std::int64_t startMillis);
void printElapsed(const Settings& s, const char* step, std::int64_t startMillis);

}  // namespace corv::fusion
