// The readers on a folder of damaged files: every one ends with a reason, none
// crashes (run this under the address and undefined-behaviour sanitizers too).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/qrvimage.h"
#include "shared/memory.h"
#include "tests/imagefiles/testimages.h"
#include "tests/support/run_program.h"

namespace corv::engine {
namespace {

// Cut and flipped copies of a few valid files.
std::vector<std::string> makeDamagedFolder(const std::filesystem::path& dir) {
  // The originals differ in layout, sample count, depth and compression, so the damage reaches
  // different paths in the readers.
  std::vector<std::string> originals;
  test::TiffSpec strips;
  strips.width = 40;
  strips.height = 30;
  test::TiffSpec tiles = strips;
  tiles.tiled = true;
  tiles.samples = 4;
  tiles.bits = 16;
  tiles.compression = COMPRESSION_ADOBE_DEFLATE;
  test::TiffSpec lzw = strips;
  lzw.compression = COMPRESSION_LZW;
  lzw.photometric = PHOTOMETRIC_MINISBLACK;
  lzw.samples = 1;
  const std::pair<const char*, test::TiffSpec> tiffs[] = {{"strips.tif", strips}, {"tiles.tif", tiles}, {"lzw.tif", lzw}};
  for (const auto& [name, layout] : tiffs) {
    test::writeTestTiff((dir / name).string(), layout);
    originals.push_back((dir / name).string());
  }
  test::writeTestJpeg((dir / "photo.jpg").string(), 40, 30, 3);
  originals.push_back((dir / "photo.jpg").string());

  std::vector<std::string> damaged;
  // A fixed seed and a generator of its own give the same damage on every run, so a failing path
  // can be reproduced. The shift drops the low bits, which vary least in such a generator.
  unsigned seed = 12345;
  auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
  for (const std::string& original : originals) {
    const std::string bytes = test::readWholeFile(original);
    // Variants 0 to 19 are cut short and 20 to 59 get changed bytes: 240 files from four
    // originals.
    for (int variant = 0; variant < 60; ++variant) {
      std::string copy = bytes;
      if (variant < 20) {
        // Variant 0 keeps 1/21 of the file and variant 19 keeps 20/21, so no cut leaves it whole.
        copy.resize(bytes.size() * static_cast<std::size_t>(variant + 1) / 21);  // cut
      } else {
        const int flips = 1 + variant % 6;
        for (int f = 0; f < flips; ++f) {
          // Mostly in the header and directory, where offsets and counts live.
          const std::size_t at = (f % 2 == 0 && bytes.size() > 200) ? next() % 200 : next() % bytes.size();
          // The new byte can equal the old one, and many changes hit plain pixel data, so some
          // copies remain readable.
          copy[at] = static_cast<char>(next());
        }
        if (variant % 3 == 0) {
          const std::size_t at = bytes.size() - 1 - next() % std::min<std::size_t>(bytes.size() - 1, 300);
          copy[at] = static_cast<char>(next());  // the TIFF directory sits at the end
        }
      }
      // The variant number goes after the extension, as in photo.jpg.7, so the test searches for
      // .jpg inside the path instead of at its end.
      const std::string path = (dir / (std::filesystem::path(original).filename().string() + "." +
                                       std::to_string(variant))).string();
      test::writeWholeFile(path, copy);
      damaged.push_back(path);
    }
  }
  return damaged;
}

TEST(DamagedFiles, EveryReaderEndsWithAReasonOrAnImage) {
  test::TempDir dir;
  const std::vector<std::string> files = makeDamagedFolder(dir.path());
  int refused = 0, read = 0;
  for (const std::string& path : files) {
    const bool jpeg = path.find(".jpg") != std::string::npos;
    imagefile::Pixels pixels;
    imagefile::Result probe, decode;
    if (jpeg) {
      JpegHeader header;
      probe = imagefile::probeJpeg(path, header);
      decode = imagefile::decodeJpeg(path, pixels);
    } else {
      imagefile::TiffLayout layout;
      probe = imagefile::probeTiff(path, layout);
      decode = imagefile::decodeTiff(path, pixels);
    }
    if (decode.ok()) {
      // A successful read hands over the pixel buffer, which this test must release; on failure
      // the pointer has to be null, leaving nothing to free.
      ASSERT_NE(pixels.data, nullptr) << path;
      EXPECT_GT(pixels.width, 0);
      EXPECT_GT(pixels.height, 0);
      ++read;
      freeAligned(pixels.data);
    } else {
      EXPECT_FALSE(decode.message.empty()) << path;
      EXPECT_EQ(pixels.data, nullptr) << path;
      ++refused;
    }
    // This holds one way only: a header that is fine can still be followed by broken pixel data.
    if (!probe.ok()) {
      EXPECT_FALSE(decode.ok()) << path << ": the header pass refused what the reader took";
    }
  }
  // Guards the test itself: if the damage stopped taking effect, every other check could still
  // pass.
  EXPECT_GT(refused, 100);
  std::printf("damaged files: %d refused, %d still readable\n", refused, read);
}

}  // namespace
}  // namespace corv::engine
