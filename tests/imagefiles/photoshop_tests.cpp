// Layered and single PSD/PSB files: structure, read back by our own parser and
// by ImageMagick, layer by layer against the TIFF layers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/canvas.h"
#include "engine/fatal.h"
#include "engine/photoshop.h"
#include "engine/qrvimage.h"
#include "shared/memory.h"
#include "tests/imagefiles/testimages.h"
#include "tests/support/run_program.h"

namespace corv::engine {
namespace {
using test::TempDir;

// ---------------------------------------------------------------- a small PSD reader

class BigEndianReader {
 public:
  // Problems are thrown rather than returned, so a malformed file ends the test with a message.
  explicit BigEndianReader(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot open " + path);
  }
  // Reads at most 8 bytes, the size of the buffer, highest byte first: 0x01 0x2C gives 1 * 256 +
  // 44 = 300.
  std::uint64_t get(int bytes) {
    unsigned char b[8];
    if (!in_.read(reinterpret_cast<char*>(b), bytes)) throw std::runtime_error("short PSD");
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b[i];
    return v;
  }
  std::string text(std::size_t n) {
    std::string s(n, '\0');
    // For n = 0 nothing is read, so an empty field at the very end of the file is no error.
    if (n && !in_.read(s.data(), static_cast<std::streamsize>(n))) throw std::runtime_error("short PSD");
    return s;
  }
  std::uint64_t tell() { return static_cast<std::uint64_t>(in_.tellg()); }
  void seek(std::uint64_t at) { in_.seekg(static_cast<std::streamoff>(at)); }
  // Goes to the end and back, so the reading position is unchanged for the caller.
  std::uint64_t size() {
    const auto here = in_.tellg();
    in_.seekg(0, std::ios::end);
    const auto end = in_.tellg();
    in_.seekg(here);
    return static_cast<std::uint64_t>(end);
  }

 private:
  std::ifstream in_;
};

struct PsdChannel {
  std::int16_t id = 0;
  // Includes the two bytes of the compression code, so the data itself is 2 shorter.
  std::uint64_t length = 0;
  std::uint64_t offset = 0;  // of its compression code
};
struct PsdLayer {
  // Bottom and right lie one past the last row and column, so height is bottom - top.
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<PsdChannel> channels;
  std::uint32_t maskLength = 0;
  std::int32_t maskRect[4] = {};
  std::string name;
  std::uint32_t namePadding = 0;
};
struct Psd {
  int version = 0, channels = 0, depth = 0, mode = 0;
  std::uint32_t width = 0, height = 0;
  std::uint64_t sectionLength = 0, layerInfoLength = 0;
  std::vector<PsdLayer> layers;
  // Stays -1 until the code has been read, as 0 already means raw.
  int compositeCompression = -1;
  std::uint64_t compositeOffset = 0;
  std::uint64_t fileSize = 0;
};

Psd parsePsd(const std::string& path) {
  // The file is walked once from the front. Channel data is stepped over, not loaded, so even a
  // file of several gigabytes is parsed quickly.
  BigEndianReader in(path);
  Psd psd;
  psd.fileSize = in.size();
  if (in.text(4) != "8BPS") throw std::runtime_error("no signature");
  psd.version = static_cast<int>(in.get(2));
  const bool psb = psd.version == 2;
  // The large format widens the section, layer info and channel lengths to 8 bytes; counts,
  // rectangles and the extra data length keep their size.
  const int lengthBytes = psb ? 8 : 4;
  in.text(6);
  psd.channels = static_cast<int>(in.get(2));
  psd.height = static_cast<std::uint32_t>(in.get(4));
  psd.width = static_cast<std::uint32_t>(in.get(4));
  psd.depth = static_cast<int>(in.get(2));
  psd.mode = static_cast<int>(in.get(2));
  // Both blocks are expected to be empty. If one had content, the fields after it would be read
  // from the wrong place.
  if (in.get(4) != 0 || in.get(4) != 0) throw std::runtime_error("colour mode data or resources");
  const std::uint64_t sectionStart = in.tell();
  psd.sectionLength = in.get(lengthBytes);
  // A file without layers has a section length of 0 and goes straight on to the composite.
  if (psd.sectionLength) {
    psd.layerInfoLength = in.get(lengthBytes);
    const std::uint64_t infoStart = in.tell();
    // The count is a signed 16-bit number; the inner cast keeps its sign before it is widened.
    const int count = static_cast<int>(static_cast<std::int16_t>(in.get(2)));
    for (int i = 0; i < count; ++i) {
      PsdLayer layer;
      layer.top = static_cast<std::int32_t>(in.get(4));
      layer.left = static_cast<std::int32_t>(in.get(4));
      layer.bottom = static_cast<std::int32_t>(in.get(4));
      layer.right = static_cast<std::int32_t>(in.get(4));
      const int channels = static_cast<int>(in.get(2));
      // The records give only id and length here; the channel data follows after the records of
      // all layers.
      for (int k = 0; k < channels; ++k) {
        PsdChannel channel;
        channel.id = static_cast<std::int16_t>(in.get(2));
        channel.length = in.get(lengthBytes);
        layer.channels.push_back(channel);
      }
      // Signature and blend mode are two fields of four characters, compared in one go.
      if (in.text(8) != "8BIMnorm") throw std::runtime_error("blend signature");
      in.text(4);
      const std::uint64_t extra = in.get(4);
      const std::uint64_t extraStart = in.tell();
      layer.maskLength = static_cast<std::uint32_t>(in.get(4));
      if (layer.maskLength) {
        for (std::int32_t& v : layer.maskRect) v = static_cast<std::int32_t>(in.get(4));
        // The rectangle just read took 16 bytes; of a mask block of 20, four are left to skip.
        in.text(layer.maskLength - 16);
      }
      in.text(in.get(4));  // blending ranges
      const std::size_t nameLength = static_cast<std::size_t>(in.get(1));
      layer.name = in.text(nameLength);
      // Whatever remains of the extra data after the name is its padding. The seek that follows
      // lands on the next record however long it is.
      layer.namePadding = static_cast<std::uint32_t>(extraStart + extra - in.tell());
      in.seek(extraStart + extra);
      psd.layers.push_back(layer);
    }
    // The file stores no offsets for channel data. It lies in the order of the records, so each
    // offset is the sum of the lengths before it.
    for (PsdLayer& layer : psd.layers)
      for (PsdChannel& channel : layer.channels) {
        channel.offset = in.tell();
        in.seek(channel.offset + channel.length);
      }
    const std::uint64_t infoEnd = in.tell();
    // The stored length is rounded up to even: 1001 bytes are recorded as 1002, while 1000 stays
    // 1000.
    if (((infoEnd - infoStart) + 1) / 2 * 2 != psd.layerInfoLength)
      throw std::runtime_error("layer info length " + std::to_string(psd.layerInfoLength) + " vs " +
                               std::to_string(infoEnd - infoStart));
  }
  // Jumps by the stored length instead of reading on, which also passes any padding at the end of
  // the section.
  in.seek(sectionStart + lengthBytes + psd.sectionLength);
  psd.compositeOffset = in.tell();
  psd.compositeCompression = static_cast<int>(in.get(2));
  return psd;
}

// Samples of one channel, native order, predictor undone.
std::vector<std::uint32_t> channelSamples(const std::string& path, const PsdChannel& channel, std::uint64_t width,
                                          std::uint64_t height, int bytes) {
  BigEndianReader in(path);
  in.seek(channel.offset);
  const int code = static_cast<int>(in.get(2));
  // The channel length counts the code just read, so 2 is taken off.
  std::string data = in.text(channel.length - 2);
  const std::uint64_t count = width * height;
  std::string raw;
  if (code == 0) {
    raw = data.substr(0, count * bytes);
  } else {
    // The buffer has exactly the expected size. A stream that unpacks to more makes uncompress
    // fail, and one that unpacks to less is caught by the size comparison.
    raw.resize(count * bytes);
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                   static_cast<uLong>(data.size())) != Z_OK || size != raw.size())
      throw std::runtime_error("bad zlib channel");
  }
  std::vector<std::uint32_t> samples(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t v = 0;
    // File samples are big-endian, so the bytes are joined highest first whatever the machine's
    // own order.
    for (int b = 0; b < bytes; ++b) v = (v << 8) | static_cast<unsigned char>(raw[i * bytes + b]);
    samples[i] = v;
  }
  // Code 3 stores each sample as the difference from its left neighbour, wrapping at the sample
  // size. Stored 250, 10 in 8 bits means 250 and then 260 & 255 = 4. The first sample of a row is
  // stored as it is, so the sum restarts with every row.
  if (code == 3) {
    const std::uint32_t mask = bytes == 1 ? 0xff : 0xffff;
    for (std::uint64_t y = 0; y < height; ++y)
      for (std::uint64_t x = 1; x < width; ++x)
        samples[y * width + x] = (samples[y * width + x] + samples[y * width + x - 1]) & mask;
  }
  return samples;
}

// ---------------------------------------------------------------- layered

struct LayeredCase {
  const char* name;
  std::int32_t format;
  std::int32_t compression;
  int bytes;
  // The code expected at the head of each layer channel, as channelSamples reads it.
  int expectedCode;
};

// Each test gets a fresh project of two images with ready layer TIFFs. It keeps the samples
// written to them, so the PSD is compared with known values instead of with a second reading of
// the TIFFs.
class LayeredPsdTest : public ::testing::TestWithParam<LayeredCase> {
 protected:
  TempDir dir;
  Project project;
  std::vector<std::vector<unsigned char>> layers;

  void SetUp() override {
    const LayeredCase& k = GetParam();
    project.outputName = (dir / "pano.psd").string();
    project.output.width = 90;
    project.output.height = 50;
    project.output.format = k.format;
    project.output.compression = k.compression;
    project.output.bytesPerSample = k.bytes;
    project.output.quality = 6;
    // Sources: an 8-bit and a 16-bit TIFF; layer sizes odd and even.
    struct Source { const char* file; int bits; int x0, y0, w, h; };
    // 41 by 27 gives an odd number of samples, 1107, which makes raw 8-bit channels odd in length.
    // The second layer ends exactly at the canvas corner, 40 + 50 = 90 and 20 + 30 = 50, and
    // overlaps the first.
    const Source sources[] = {{"first image.tif", 8, 3, 4, 41, 27}, {"second.tif", 16, 40, 20, 50, 30}};
    for (const Source& s : sources) {
      ImageParams image;
      image.fileName = (dir / s.file).string();
      test::TiffSpec layout;
      layout.bits = s.bits;
      // The sources have different depths, so for either output depth one of the two layers needs
      // a conversion note in its name.
      test::writeTestTiff(image.fileName, layout);
      image.outputPath = (dir / (std::string(s.file) + ".layer.tif")).string();
      image.boxX0 = s.x0;
      image.boxY0 = s.y0;
      image.boxWidth = s.w;
      image.boxHeight = s.h;
      layers.emplace_back();
      // The samples are copied into the entry just added. The pointer serves this call alone,
      // since the next emplace_back may move the entries.
      test::writeLayer(image.outputPath, s.w, s.h, k.bytes, s.x0, s.y0, kCompressionNone, &layers.back());
      project.images.push_back(image);
    }
  }
};

TEST_P(LayeredPsdTest, StructureAndEveryLayerMatchItsTiff) {
  const LayeredCase& k = GetParam();
  writeLayeredPsd(project);
  const Psd psd = parsePsd(project.outputName);
  const bool psb = isPsbFormat(k.format);
  const bool mask = hasMaskChannel(k.format);
  EXPECT_EQ(psd.version, psb ? 2 : 1);
  // The header counts the channels of the composite; layers carry their own count, with alpha and
  // perhaps a mask on top.
  EXPECT_EQ(psd.channels, 3);
  EXPECT_EQ(psd.width, 90u);
  EXPECT_EQ(psd.height, 50u);
  EXPECT_EQ(psd.depth, 8 * k.bytes);
  EXPECT_EQ(psd.mode, 3);
  ASSERT_EQ(psd.layers.size(), 2u);
  EXPECT_EQ(psd.sectionLength % 2, 0u);
  EXPECT_EQ(psd.layers[0].name, k.bytes == 1 ? "first image.tif" : "first image.tif (8->16)");
  EXPECT_EQ(psd.layers[1].name, k.bytes == 2 ? "second.tif" : "second.tif (16->8)");
  for (std::size_t i = 0; i < 2; ++i) {
    const PsdLayer& layer = psd.layers[i];
    const ImageParams& image = project.images[i];
    EXPECT_EQ(layer.top, image.boxY0);
    EXPECT_EQ(layer.left, image.boxX0);
    EXPECT_EQ(layer.bottom, image.boxY0 + image.boxHeight);
    EXPECT_EQ(layer.right, image.boxX0 + image.boxWidth);
    // Length byte, name and padding together fill whole groups of four, with at least one padding
    // byte. "second.tif" takes 11 + 1 = 12, while "first image.tif" already fills 16 and so needs
    // 4 more.
    EXPECT_EQ((layer.name.size() + 1 + layer.namePadding) % 4, 0u);
    EXPECT_GE(layer.namePadding, 1u);
    // Fatal, because the count decides how far the ids below are indexed.
    ASSERT_EQ(layer.channels.size(), mask ? 5u : 4u);
    EXPECT_EQ(layer.maskLength, mask ? 20u : 0u);
    if (mask) {
      EXPECT_EQ(layer.maskRect[0], layer.top);
      EXPECT_EQ(layer.maskRect[3], layer.right);
    }
    // Red, green and blue, then -1 for transparency and -2 for the layer mask.
    const std::int16_t ids[5] = {0, 1, 2, -1, -2};
    const std::uint64_t w = static_cast<std::uint64_t>(image.boxWidth), h = static_cast<std::uint64_t>(image.boxHeight);
    for (std::size_t c = 0; c < layer.channels.size(); ++c) {
      EXPECT_EQ(layer.channels[c].id, ids[c]);
      BigEndianReader in(project.outputName);
      in.seek(layer.channels[c].offset);
      EXPECT_EQ(static_cast<int>(in.get(2)), k.expectedCode);
      const std::vector<std::uint32_t> samples = channelSamples(project.outputName, layer.channels[c], w, h, k.bytes);
      // The mask, channel 4, is held against sample 3 as well: it has to repeat the alpha values.
      const int source = std::min<int>(static_cast<int>(c), 3);
      for (std::uint64_t p = 0; p < w * h; ++p) {
        const unsigned char* at = layers[i].data() + (p * 4 + source) * k.bytes;
        std::uint32_t expected = *at;
        // The kept samples are in native byte order and are copied out, as the byte pointer may
        // not be cast to a wider type.
        if (k.bytes == 2) { std::uint16_t s; std::memcpy(&s, at, 2); expected = s; }
        ASSERT_EQ(samples[p], expected) << "layer " << i << " channel " << c << " pixel " << p;
      }
    }
  }
  // Grey composite: RLE rows for 8 bits, raw 112s otherwise.
  EXPECT_EQ(psd.compositeCompression, k.bytes == 1 ? 1 : 0);
  if (k.bytes == 1) {
    BigEndianReader in(project.outputName);
    in.seek(psd.compositeOffset + 2);
    // Before the packed rows stands a table of row lengths, with entries of 2 bytes in a PSD and 4
    // in a PSB.
    EXPECT_EQ(in.get(psb ? 4 : 2), 2u);  // one run of 90
    // Three channels of 50 rows make 150 table entries and 150 rows of 2 bytes. For a PSD that is
    // 2 + 300 + 300 = 602 bytes after compositeOffset.
    EXPECT_EQ(psd.fileSize, psd.compositeOffset + 2 + 150 * (psb ? 4 : 2) + 150 * 2);
  } else {
    EXPECT_EQ(psd.fileSize, psd.compositeOffset + 2 + 3 * 90 * 50 * 2);
  }
}

TEST_P(LayeredPsdTest, ImageMagickReadsEveryLayer) {
  const LayeredCase& k = GetParam();
  const std::string convert = test::imageMagick("convert");
  const std::string identify = test::imageMagick("identify");
  if (convert.empty() || identify.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  writeLayeredPsd(project);
  int code = 0;
  const std::string listing = test::runCommand({identify, project.outputName}, code);
  ASSERT_EQ(code, 0) << listing;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3) << listing;  // composite + 2 layers
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string raw = (dir / ("layer" + std::to_string(i) + ".rgba")).string();
    const std::string depth = k.bytes == 1 ? "8" : "16";
    // Index 0 is the composite, so layer i is found at i + 1. LSB asks for the low byte first, the
    // order in which the samples are held on a little-endian machine.
    test::runCommand({convert, project.outputName + "[" + std::to_string(i + 1) + "]", "+repage", "-depth", depth,
                      "-endian", "LSB", "rgba:" + raw},
                     code);
    ASSERT_EQ(code, 0);
    const std::string got = test::readWholeFile(raw);
    const std::vector<unsigned char>& want = layers[i];
    ASSERT_EQ(got.size(), want.size()) << "layer " << i;
    // Differences are counted and reported once, where a check per byte could print thousands of
    // lines.
    std::size_t differ = 0;
    for (std::size_t b = 0; b < got.size(); ++b) differ += static_cast<unsigned char>(got[b]) != want[b];
    EXPECT_EQ(differ, 0u) << "layer " << i << " (" << k.name << ")";
  }
}

// The last value is the expected code: 0 for raw, 2 for zip, 3 for zip with predictor. LZW is
// expected to come out as 3. The name becomes the end of the test name, so it has only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Formats, LayeredPsdTest,
    ::testing::Values(LayeredCase{"PsdNoMaskRaw8", kFormatPsdNoMask, kCompressionNone, 1, 0},
                      LayeredCase{"PsdMaskZip8", kFormatPsdMask, kCompressionDeflatePredictor, 1, 3},
                      LayeredCase{"PsdMaskLzw16", kFormatPsdMask, kCompressionLzw, 2, 3},
                      LayeredCase{"PsdNoMaskZipNoPred16", kFormatPsdNoMask, kCompressionDeflate, 2, 2},
                      LayeredCase{"PsbNoMaskRaw16", kFormatPsbNoMask, kCompressionNone, 2, 0},
                      LayeredCase{"PsbMaskZip8", kFormatPsbMask, kCompressionDeflatePredictor, 1, 3}),
    [](const ::testing::TestParamInfo<LayeredCase>& info) { return std::string(info.param.name); });

TEST(PsdPieces, PackedCompositeRowAndNames) {
  const std::string row = packedConstantRow(1000, 112);
  // A run is a header of 1 - length and one value byte, with at most 128 samples. 1000 is 7 * 128
  // + 104, so eight pairs make 16 bytes.
  ASSERT_EQ(row.size(), 16u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(static_cast<signed char>(row[i * 2]), -127);
    EXPECT_EQ(static_cast<unsigned char>(row[i * 2 + 1]), 112);
  }
  EXPECT_EQ(static_cast<signed char>(row[14]), -103);  // a run of 104
  // Two samples are stored as literals: header 1 announces two bytes, each 0x70, which is 112.
  EXPECT_EQ(packedConstantRow(2, 112), std::string("\x01\x70\x70", 3));
  // One full run and a single literal under header 0. The length is passed explicitly because the
  // text contains a zero byte, which would otherwise end it.
  EXPECT_EQ(packedConstantRow(129, 112), std::string("\x81\x70\x00\x70", 4));
  // Both kinds of path separator are cut off. The numbers are bytes per sample of source and
  // output, and equal depths add no note.
  EXPECT_EQ(psdLayerName("C:\\photos\\IMG_0001.tif", 2, 1), "IMG_0001.tif (16->8)");
  EXPECT_EQ(psdLayerName("/photos/a.jpg", 1, 2), "a.jpg (8->16)");
  EXPECT_EQ(psdLayerName("a.jpg", 1, 1), "a.jpg");
  EXPECT_EQ(psdZipCode(kCompressionDeflate, 1), 2);
  EXPECT_EQ(psdZipCode(kCompressionPackBits, 1), 3);
  EXPECT_EQ(psdZipCode(kCompressionLzw, 2), 3);
}

// ---------------------------------------------------------------- single layer

class SinglePsdTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(SinglePsdTest, CompositeFromTheCanvas) {
  TempDir dir;
  Project project;
  project.outputName = (dir / "flat.psd").string();
  project.output.format = GetParam();
  project.output.width = 33;
  project.output.height = 9;
  project.output.bytesPerSample = 2;
  ImageParams source;
  source.fileName = (dir / "src.tif").string();
  test::TiffSpec layout;
  layout.bits = 16;
  test::writeTestTiff(source.fileName, layout);
  project.images.push_back(source);
  CanvasFile canvas;
  canvas.path = (dir / "flat0000.qrv").string();
  canvas.width = 33;
  canvas.height = 9;
  canvas.channels = 4;
  canvas.bytesPerSample = 2;
  createCanvas(canvas);
  std::vector<unsigned char> rows;
  for (int y = 0; y < 8; ++y) {  // the last row is never written
    const std::vector<unsigned char> row = test::layerRow(33, y, 2);
    rows.insert(rows.end(), row.begin(), row.end());
    // Rows are written and remembered side by side; the copy is what the file is compared with
    // later.
    writeCanvasRow(&canvas, row.data(), RowInfo{y, 0, 0, 33, 2, 0});
  }
  // A pixel takes 4 channels of 2 bytes, so 8. The missing ninth row is filled with zeros, which
  // is what an unwritten canvas row has to give.
  rows.resize(33 * 9 * 8, 0);
  // The canvas is still open here and is closed only after the PSD has been made from it.
  writeSinglePsd(project, canvas);
  closeCanvas(canvas);

  const Psd psd = parsePsd(project.outputName);
  EXPECT_EQ(psd.version, isPsbFormat(GetParam()) ? 2 : 1);
  EXPECT_EQ(psd.sectionLength, 0u);
  EXPECT_EQ(psd.depth, 16);
  EXPECT_EQ(psd.compositeCompression, 0);
  // Three planes follow one code: the canvas has four channels, but its alpha is not written.
  EXPECT_EQ(psd.fileSize, psd.compositeOffset + 2 + 3 * 33 * 9 * 2);
  PsdChannel plane;
  plane.length = 2 + 33 * 9 * 2;
  for (int c = 0; c < 3; ++c) {
    plane.offset = psd.compositeOffset + static_cast<std::uint64_t>(c) * 33 * 9 * 2;
    // channelSamples reads a code first: the first plane has the real one, others read 2 sample bytes as a code.
    std::vector<std::uint32_t> samples;
    BigEndianReader in(project.outputName);
    // The code stands once before all planes, so plane c begins 2 + c * 594 bytes after
    // compositeOffset.
    in.seek(psd.compositeOffset + 2 + static_cast<std::uint64_t>(c) * 33 * 9 * 2);
    for (int p = 0; p < 33 * 9; ++p) {
      std::uint16_t want;
      // The file is planar and the canvas rows are interleaved: sample c of pixel p is number p *
      // 4 + c, at two bytes each.
      std::memcpy(&want, rows.data() + (static_cast<std::size_t>(p) * 4 + c) * 2, 2);
      ASSERT_EQ(in.get(2), want) << "channel " << c << " pixel " << p;
    }
  }
  const std::string convert = test::imageMagick("convert");
  // Returns instead of skipping, since the checks above have already run and count as a pass.
  if (convert.empty()) return;
  int code = 0;
  const std::string raw = (dir / "flat.rgb").string();
  test::runCommand({convert, project.outputName + "[0]", "-depth", "16", "-endian", "LSB", "rgb:" + raw}, code);
  ASSERT_EQ(code, 0);
  const std::string got = test::readWholeFile(raw);
  ASSERT_EQ(got.size(), 33u * 9 * 6);
  // The raw output has 6 bytes per pixel and the rows 8, so the first three samples are compared
  // and alpha is left out.
  for (std::size_t p = 0; p < 33u * 9; ++p)
    ASSERT_EQ(0, std::memcmp(got.data() + p * 6, rows.data() + p * 8, 6)) << "pixel " << p;
}

INSTANTIATE_TEST_SUITE_P(Formats, SinglePsdTest, ::testing::Values(kFormatPsd, kFormatPsb));

TEST(FullDisk, PsdOnAFullDiskIsAnOutputError) {
  // Linux offers this device, on which every write fails for lack of space; elsewhere the test is
  // skipped.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP();
  TempDir dir;
  Project project;
  project.outputName = "/dev/full";
  project.output.format = kFormatPsdNoMask;
  project.output.width = 300;
  project.output.height = 300;
  project.output.bytesPerSample = 1;
  ImageParams image;
  image.fileName = (dir / "s.tif").string();
  test::writeTestTiff(image.fileName, test::TiffSpec{});
  image.outputPath = (dir / "l.tif").string();
  image.boxWidth = image.boxHeight = 300;
  test::writeLayer(image.outputPath, 300, 300, 1, 0, 0, kCompressionNone);
  project.images.push_back(image);
  // The writer ends the process on this error, so it runs in a child process whose exit code is
  // checked.
  EXPECT_EXIT(writeLayeredPsd(project), ::testing::ExitedWithCode(test::parentExitCode(kExitIo)), "");
}

// A PSB whose layer section passes 4 GiB: only with CORV_BIG_TESTS=1 (about 9 GB on disk).
TEST(BigPsb, LayerSectionAboveFourGiB) {
  const char* big = std::getenv("CORV_BIG_TESTS");
  if (!big || std::string(big) != "1") GTEST_SKIP() << "set CORV_BIG_TESTS=1";
  TempDir dir;
  Project project;
  project.outputName = (dir / "big.psb").string();
  project.output.format = kFormatPsbNoMask;
  // Each channel of a layer holds 33000 * 17000 = 561,000,000 bytes. Four channels in two layers
  // make 4,488,000,000, just above 2^32 = 4,294,967,296.
  project.output.width = 66000;
  project.output.height = 17000;
  project.output.bytesPerSample = 1;
  for (int i = 0; i < 2; ++i) {
    ImageParams image;
    image.fileName = (dir / ("s" + std::to_string(i) + ".tif")).string();
    test::writeTestTiff(image.fileName, test::TiffSpec{});
    image.outputPath = (dir / ("l" + std::to_string(i) + ".tif")).string();
    // The layers lie side by side, each half the width of the canvas.
    image.boxX0 = 33000 * i;
    image.boxWidth = 33000;
    image.boxHeight = 17000;
    const auto t0 = std::chrono::steady_clock::now();
    test::writeLayer(image.outputPath, 33000, 17000, 1, image.boxX0, 0, kCompressionNone);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The speeds are printed for information; no check depends on them.
    std::printf("layer TIFF %d: %.1f s, %.0f MB/s\n", i, s, 33000.0 * 17000 * 4 / 1e6 / s);
    project.images.push_back(image);
  }
  const auto t0 = std::chrono::steady_clock::now();
  writeLayeredPsd(project);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const Psd psd = parsePsd(project.outputName);
  std::printf("PSB %.2f GB in %.1f s, %.0f MB/s\n", psd.fileSize / 1e9, s, psd.fileSize / 1e6 / s);
  EXPECT_GT(psd.sectionLength, 0x100000000ull);
  ASSERT_EQ(psd.layers.size(), 2u);
  // Raw 8-bit data plus the two bytes of the code.
  EXPECT_EQ(psd.layers[1].channels[3].length, 33000ull * 17000 + 2);
  // The composite lies past 4 GiB; spot-check the last layer's alpha at its end.
  EXPECT_GT(psd.compositeOffset, 0x100000000ull);
  const PsdChannel& alpha = psd.layers[1].channels[3];
  BigEndianReader in(project.outputName);
  // Skips the code and 16999 full rows, which leads to the start of the last one.
  in.seek(alpha.offset + 2 + 33000ull * 16999);
  // The layer's rows repeat every five, so the last one looks like row 16999 % 5 = 4.
  const std::vector<unsigned char> lastRow = test::layerRow(33000, 16999 % 5, 1);
  for (int x = 0; x < 100; ++x) ASSERT_EQ(in.get(1), lastRow[static_cast<std::size_t>(x) * 4 + 3]);
  // Three channels of 17000 rows, each with a 4-byte length and one packed row. 66000 samples are
  // 515 runs of 128 and one of 80, so a row takes 516 * 2 = 1032 bytes.
  EXPECT_EQ(psd.fileSize, psd.compositeOffset + 2 + 3 * 17000 * 4 + 3 * 17000 * packedConstantRow(66000, 112).size());
}

}  // namespace
}  // namespace corv::engine
