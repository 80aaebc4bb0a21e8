// Test images written and read with libtiff.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corv::fusion::test {

struct TestImage {
  int width = 0, height = 0, samples = 3, bits = 8;
  std::optional<std::pair<int, int>> position;  // pixels at 300 dpi
  std::vector<std::uint16_t> values;            // width x height x samples
  std::uint16_t at(int x, int y, int c) const {
    return values[(static_cast<std::size_t>(y) * width + x) * samples + c];
  }
};

// Fills a TestImage through f(x, y, channel).
TestImage makeImage(int width, int height, int samples, int bits,
                    const std::function<std::uint16_t(int, int, int)>& f);
// How the samples lie in the file: together in strips of 16 rows, each sample
// in a plane of its own (LZW, strips of 7 rows), or together in 16 x 16 tiles.
enum class Storage { contiguous, planar, tiled };
// compression: a TIFF compression code for contiguous strips (planar ones are
// always LZW).
void writeTiff(const std::string& path, const TestImage& image, Storage storage = Storage::contiguous,
               int compression = 1);
// A TIFF file of several pages (directories), each written as writeTiff would.
struct Page {
  TestImage image;
  Storage storage = Storage::contiguous;
  int compression = 1;
  std::uint32_t subfileType = 0;  // NewSubfileType, written when not 0
  // The page's directory written before its strips, which then follow the
  // last page's (contiguous storage only).
  bool directoryFirst = false;
};
void writeTiffPages(const std::string& path, const std::vector<Page>& pages);
// Reads any 8/16-bit contiguous TIFF; position from XPosition/YPosition x resolution.
TestImage readTiff(const std::string& path);

// The strip table of a classic TIFF's first directory (StripOffsets and
// StripByteCounts), as many entries as the file holds.
struct StripTable {
  std::vector<std::uint64_t> offsets, counts;
};
StripTable readStripTable(const std::string& file);
// The file with its strip table replaced: each list is written, with as many
// entries as it holds, as LONG values appended to the file (in the entry itself
// when it holds one). The file grows by tableGrowth(table) bytes.
std::string withStripTable(const std::string& file, const StripTable& table);
std::size_t tableGrowth(const StripTable& table);

}  // namespace corv::fusion::test
