// Outputs a stage left half written: a TIFF whose writer stopped (the header
// alone, as enblend leaves it when it is stopped or finds the disk full; a
// directory or image data cut off) holds part of an image and goes when the
// run did not finish; whole images, and files of other kinds, stay.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/workflow/unfinishedoutputs.h"
#include "tests/support/run_program.h"

namespace corv::desk {
namespace {

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::writeFile;

// A 64 x 48 RGB TIFF: "w" classic, "w8" BigTIFF; tiled or in strips of
// rowsPerStrip rows.
void writeTiff(const fs::path& path, const char* mode, bool tiled, std::uint32_t rowsPerStrip = 8) {
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  ASSERT_NE(tif, nullptr);
  const std::uint32_t w = 64, h = 48;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<std::uint8_t> pixels(w * h * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<std::uint8_t> tile(16 * 16 * 3, 90);
    for (std::uint32_t y = 0; y < h; y += 16)
      for (std::uint32_t x = 0; x < w; x += 16) ASSERT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), 0);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    for (std::uint32_t y = 0; y < h; ++y) ASSERT_GE(TIFFWriteScanline(tif, pixels.data() + y * w * 3, y, 0), 0);
  }
  TIFFClose(tif);
}

// The first bytes of a file.
std::string head(const fs::path& path, std::size_t n) { return readFile(path).substr(0, n); }

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

// A little-endian classic TIFF with the inline LONG value of a tag of its
// first directory set to value.
std::string patched(std::string bytes, int tag, std::uint32_t value) {
  const std::size_t ifd = le32(bytes, 4);
  const std::size_t n = static_cast<unsigned char>(bytes[ifd]) | static_cast<unsigned char>(bytes[ifd + 1]) << 8;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if ((static_cast<unsigned char>(bytes[e]) | static_cast<unsigned char>(bytes[e + 1]) << 8) != tag) continue;
    for (int k = 0; k < 4; ++k) bytes[e + 8 + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
    return bytes;
  }
  ADD_FAILURE() << "no tag " << tag;
  return bytes;
}

TEST(PartialOutputs, TiffsCutShortAreTold) {
  corv::test::TempDir temp;
  const fs::path whole = temp / "whole.tif", big = temp / "big.tif", tiles = temp / "tiles.tif",
                 motorola = temp / "motorola.tif";
  writeTiff(whole, "w", false);
  writeTiff(big, "w8", false);
  writeTiff(tiles, "w", true);
  writeTiff(motorola, "wb", false);
  const fs::path oneStrip = temp / "one strip.tif";
  writeTiff(oneStrip, "w", false, 48);
  const std::string stripBytes = readFile(oneStrip);
  const std::string wholeBytes = readFile(whole), bigBytes = readFile(big), tileBytes = readFile(tiles);
  ASSERT_EQ(wholeBytes.substr(0, 2), "II");
  ASSERT_EQ(head(motorola, 2), "MM");
  ASSERT_EQ(static_cast<int>(bigBytes[2]), 43);

  // libtiff writes the image data first and its directory last.
  const std::size_t directoryAt = static_cast<unsigned char>(wholeBytes[4]) | static_cast<unsigned char>(wholeBytes[5]) << 8;
  ASSERT_GT(directoryAt, 64u * 48 * 3);

  struct Case {
    const char* name;
    std::string bytes;
    bool partial;
  };
  const Case cases[] = {
      {"whole classic TIFF", wholeBytes, false},
      {"whole BigTIFF", bigBytes, false},
      {"whole tiled TIFF", tileBytes, false},
      {"whole big-endian TIFF", readFile(motorola), false},
      {"the 8-byte header of a stopped writer", std::string("II*\0\0\0\0\0", 8), true},
      {"a big-endian header alone", std::string("MM\0*\0\0\0\0", 8), true},
      {"a BigTIFF header alone", bigBytes.substr(0, 16).replace(8, 8, std::string(8, '\0')), true},
      {"an empty file", "", true},
      {"the directory cut off", wholeBytes.substr(0, directoryAt + 20), true},
      {"the directory's end cut off", wholeBytes.substr(0, wholeBytes.size() - 2), true},
      {"a directory beyond the end", wholeBytes.substr(0, directoryAt), true},
      {"whole in one strip", stripBytes, false},
      {"a strip longer than the file holds", patched(stripBytes, 279, 64 * 48 * 3 + 4096), true},
      {"a strip beyond the end", patched(stripBytes, 273, static_cast<std::uint32_t>(stripBytes.size())), true},
      {"a BigTIFF cut short", bigBytes.substr(0, bigBytes.size() - 9), true},
      {"tiles cut short", tileBytes.substr(0, 300), true},
      {"a JPEG cut short (not judged)", std::string("\xFF\xD8\xFF\xE0", 4), false},
      {"a text file", "hello\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = temp / "case.tif";
    writeFile(file, c.bytes);
    EXPECT_EQ(holdsPartOfAnImage(file.string()), c.partial);
  }
  EXPECT_FALSE(holdsPartOfAnImage((temp / "missing.tif").string()));
  fs::create_directory(temp / "folder.tif");
  EXPECT_FALSE(holdsPartOfAnImage((temp / "folder.tif").string()));
}

TEST(PartialOutputs, OnlyThePartialOutputsOfThisRunGo) {
  corv::test::TempDir temp;
  const fs::path layer = temp / "pano0000.tif", blended = temp / "pano_blended.tif", old = temp / "pano.tif",
                 link = temp / "link_blended.tif", other = temp / "notes.txt";
  writeTiff(layer, "w", false);
  const std::string stub("II*\0\0\0\0\0", 8);
  writeFile(blended, stub);
  writeFile(old, stub);
  writeFile(other, "");
  fs::create_symlink(blended, link);
  // The old stub was there before the run began.
  const std::int64_t since = static_cast<std::int64_t>(::time(nullptr)) - 5;
  const struct utimbuf before = {since - 100, since - 100};
  ASSERT_EQ(::utime(old.c_str(), &before), 0);

  const auto removed = removePartialOutputs(
      {layer.string(), blended.string(), blended.string(), old.string(), link.string(), (temp / "never.tif").string()},
      since);
  EXPECT_EQ(removed, std::vector<std::string>{blended.string()});
  EXPECT_TRUE(fs::exists(layer));
  EXPECT_FALSE(fs::exists(blended));
  EXPECT_TRUE(fs::exists(old));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(other));
}

// A failed run's broken outputs: what holds part of an image, and, when a
// blend check ended the run, the blends of the stage checked last; never a
// file from before the run, nor the blends of a stage that passed.
TEST(PartialOutputs, TheBrokenOutputsOfAFailedRun) {
  corv::test::TempDir temp;
  const fs::path layer = temp / "pano0000.tif", stub = temp / "pano0001.tif", stack1 = temp / "pano_layer_1.tif",
                 stack2 = temp / "pano_layer_2.tif", blend = temp / "pano_blended.tif", old = temp / "old_blended.tif";
  writeTiff(layer, "w", false);
  writeFile(stub, std::string("II*\0\0\0\0\0", 8));
  for (const fs::path& whole : {stack1, stack2, blend, old}) writeTiff(whole, "w", false);
  const std::int64_t since = static_cast<std::int64_t>(::time(nullptr)) - 5;
  const struct utimbuf before = {since - 100, since - 100};
  ASSERT_EQ(::utime(old.c_str(), &before), 0);
  const std::vector<std::string> outputs = {layer.string(), stub.string(), stack1.string(), stack2.string(),
                                            blend.string(), old.string()};
  const std::vector<std::vector<std::string>> judged = {{stack1.string(), stack2.string()}, {blend.string()}};
  const std::vector<std::vector<std::string>> judgedOld = {{stack1.string(), stack2.string()}, {old.string()}};

  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> judged;
    bool atBlendCheck;
    std::vector<std::string> broken;
  } cases[] = {
      {"another stage failed", judged, false, {stub.string()}},
      {"the final blend's check failed", judged, true, {stub.string(), blend.string()}},
      // The final blend is from an earlier run: the layer blends' check failed.
      {"a layer blend's check failed", judgedOld, true, {stub.string(), stack1.string(), stack2.string()}},
      {"no blend was judged", {}, true, {stub.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(brokenOutputs(outputs, since, c.judged, c.atBlendCheck), c.broken);
  }
}

}  // namespace
}  // namespace corv::desk
