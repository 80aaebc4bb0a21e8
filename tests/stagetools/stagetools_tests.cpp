// corvshape and corvloop as the stacking and blending command files run them:
// generated TIFFs on disk, read back with libtiff, and a stand-in blender that
// records what it was given and lays its inputs over each other.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace {

namespace fs = std::filesystem;
using corv::test::programPath;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::runProgram;
using corv::test::TempDir;
using corv::test::writeFile;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Directory iteration has no fixed order, so the names are sorted; callers can then compare the
// result with a literal list. Only the folder's own entries count, links and subfolders included,
// which makes any leftover file show up as an extra name.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- corvshape ------------------------------------------------------------------------

// How a generated test image is stored.
struct Layout {
  int samples = 3;  // 1 grey, 3 RGB, 4 RGB + alpha
  // 8 and 16 are stored as integers. 32 makes writeLayout store floats, so it belongs with
  // SAMPLEFORMAT_IEEEFP.
  int bits = 8;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  // The tiled branch of writeLayout interleaves the samples and writes plane 0 only, so this goes
  // with PLANARCONFIG_CONTIG.
  bool tiled = false;
  std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  bool position = false;  // XPosition 0.1, YPosition 0.04 inch at 300 dpi
  int pages = 1;
};

// With tiles of 16 the image needs 3 across and 2 down, the last column holding 5 real pixels.
// With strips of 4 rows it needs six, the last holding a single row.
constexpr int kW = 37, kH = 21;  // odd sizes: partial strips and tiles

// The value of sample c of pixel (x, y) in the full range of its bits.
std::uint32_t sampleAt(const Layout& l, int x, int y, int c) {
  // A 32-bit layout also gets 255 here; writeLayout divides by 255 when it stores floats, so those
  // samples end up between 0 and 1.
  const std::uint32_t top = l.bits == 16 ? 65535 : 255;
  if (l.samples == 4 && c == 3) return x < 10 ? 0 : (x < 20 ? top / 2 : top);  // transparent, half, opaque
  // The pattern is made in 0..255 and then stretched: at 16 bits each step becomes 257, so (3, 5)
  // in channel 0 gives 21 + 55 = 76 and is stored as 19532. The product stays below 2^24, so 32
  // bits are enough.
  return static_cast<std::uint32_t>((x * 7 + y * 11 + c * 60) % 256) * top / 255;
}

// This returns void because the ASSERT macros leave the function with a plain return. A failed
// ASSERT ends only this helper, not the test that called it.
void writeLayout(const fs::path& path, const Layout& l) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  // TIFFWriteDirectory closes the current image and starts an empty one, so every tag has to be
  // set again for each page.
  for (int page = 0; page < l.pages; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, l.orientation);
    if (l.samples == 4) {
      // libtiff takes this tag as a count followed by an array. Without it the fourth sample would
      // have no stated meaning as alpha.
      const std::uint16_t extra[1] = {l.alpha};
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (l.position) {
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
      TIFFSetField(tif, TIFFTAG_XPOSITION, 0.1);
      TIFFSetField(tif, TIFFTAG_YPOSITION, 0.04);
    }
    const int bytes = l.bits / 8;
    // The index counts samples, not bytes; the casts scale it to the sample width. Four-byte
    // samples are written as value / 255, so 255 becomes 1.0.
    auto put = [&](std::vector<std::uint8_t>& buffer, std::size_t index, std::uint32_t value) {
      if (bytes == 1) buffer[index] = static_cast<std::uint8_t>(value);
      else if (bytes == 2) reinterpret_cast<std::uint16_t*>(buffer.data())[index] = static_cast<std::uint16_t>(value);
      else reinterpret_cast<float*>(buffer.data())[index] = static_cast<float>(value) / 255.0f;
    };
    if (l.tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
      std::vector<std::uint8_t> tile(16 * 16 * static_cast<std::size_t>(l.samples * bytes));
      for (int ty = 0; ty < kH; ty += 16)
        for (int tx = 0; tx < kW; tx += 16) {
          // Tiles on the right and bottom edges reach past the image: the column starting at 32
          // covers 32 to 47, but pixels end at 36. Clearing the buffer keeps the previous tile's
          // samples out of that padding.
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
              for (int c = 0; c < l.samples; ++c)
                if (tx + x < kW && ty + y < kH)
                  put(tile, (static_cast<std::size_t>(y) * 16 + x) * l.samples + c, sampleAt(l, tx + x, ty + y, c));
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
        }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
      const bool separate = l.planar == PLANARCONFIG_SEPARATE;
      // The buffer is sized for interleaved samples. With separate planes only its first kW
      // samples are filled and written for each row.
      std::vector<std::uint8_t> row(static_cast<std::size_t>(kW) * l.samples * bytes);
      // Planes form the outer loop so that the rows of each plane are written from top to bottom,
      // because libtiff needs compressed scanlines in sequence.
      for (int plane = 0; plane < (separate ? l.samples : 1); ++plane)
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) {
            if (separate) put(row, x, sampleAt(l, x, y, plane));
            else
              for (int c = 0; c < l.samples; ++c) put(row, static_cast<std::size_t>(x) * l.samples + c, sampleAt(l, x, y, c));
          }
          ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(plane)), 0);
        }
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// The 8-bit RGB that a program without alpha should see: the colour scaled to
// 8 bits, laid onto black by its alpha.
int expectedSample(const Layout& l, int x, int y, int c) {
  // The calculation stays in floating point until the last line, so scaling and alpha are rounded
  // once. Channel 0 is used for all three colours of a grey image.
  const double top = l.bits == 16 ? 65535.0 : 255.0;
  double v = sampleAt(l, x, y, l.samples == 1 ? 0 : c) / top * 255.0;
  // Only unassociated alpha is multiplied in; with associated alpha the stored colour already
  // counts as multiplied. Example at 8 bits: pixel (15, 5) has red 160 and alpha 127, so 160 * 127
  // / 255 = 79.7, which is returned as 80.
  if (l.samples == 4 && l.alpha == EXTRASAMPLE_UNASSALPHA) v = v * (sampleAt(l, x, y, 3) / top);
  // A top-right image stores its columns from right to left, so shown column 0 is stored column
  // 36. The recursive call passes only samples and bits; its orientation is therefore the default
  // top-left, and it goes no deeper.
  if (l.orientation == ORIENTATION_TOPRIGHT) v = expectedSample({l.samples, l.bits}, kW - 1 - x, y, c);
  return static_cast<int>(v + 0.5);
}

// What corvshape leaves must be the plain form: one image, 8-bit RGB, samples
// together in uncompressed strips, top row first, no alpha.
void expectPlain(const fs::path& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr) << path;
  // The defaulted getters fill in the standard value when a tag is absent, so a file that omits an
  // optional tag still passes. Photometric is read without a default and stays 0 if missing, which
  // fails the RGB check.
  std::uint16_t spp = 0, bps = 0, compression = 0, planar = 0, photometric = 0, orientation = 0, extraCount = 0;
  // libtiff points this at its own memory, which belongs to the open file and must not be freed
  // here.
  std::uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  EXPECT_EQ(spp, 3);
  EXPECT_EQ(bps, 8);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
  EXPECT_EQ(extraCount, 0);
  EXPECT_FALSE(TIFFIsTiled(tif));
  EXPECT_EQ(TIFFNumberOfDirectories(tif), 1);
  TIFFClose(tif);
}

// All layouts go through a single corvshape run, and each result is then compared pixel by pixel
// with a value computed from its Layout. The original pixels need not be kept, since sampleAt can
// produce them again.
TEST(Corvshape, RewritesEveryLayoutInPlaceInThePlainForm) {
  struct Case {
    const char* name;
    Layout layout;
  };
  // Fields that are not named keep the Layout defaults. The names double as file names in one
  // folder, so they must differ, and the size of this list feeds the file count at the end of the
  // test.
  const std::vector<Case> cases = {
      {"lzw.tif", {.compression = COMPRESSION_LZW}},
      {"planes16.tif", {.bits = 16, .compression = COMPRESSION_ADOBE_DEFLATE, .planar = PLANARCONFIG_SEPARATE}},
      {"alpha.tif", {.samples = 4, .position = true}},
      {"alpha16.tif", {.samples = 4, .bits = 16, .compression = COMPRESSION_LZW, .position = true}},
      {"associated.tif", {.samples = 4, .alpha = EXTRASAMPLE_ASSOCALPHA}},
      {"grey.tif", {.samples = 1, .compression = COMPRESSION_PACKBITS}},
      {"tiles.tif", {.compression = COMPRESSION_LZW, .tiled = true}},
      {"mirrored.tif", {.orientation = ORIENTATION_TOPRIGHT}},
      {"plain.tif", {}},
  };
  TempDir dir;
  std::vector<std::string> args;
  for (const Case& c : cases) {
    writeLayout(dir / c.name, c.layout);
    args.push_back((dir / c.name).string());
  }
  // A link is followed: the file it leads to is conformed, the link stays.
  fs::create_symlink(dir / "lzw.tif", dir / "link.tif");
  // The file behind the link is thus given twice in one run, once by its own name and once through
  // the link.
  args.push_back((dir / "link.tif").string());
  // The bytes are kept because equal pixels would not show whether an already plain file had been
  // rewritten.
  const std::string plainBefore = readFile(dir / "plain.tif");

  const RunResult r = runProgram(programPath("corvshape"), args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPlain(dir / c.name);
    corv::test::Raster8 image;
    ASSERT_TRUE(corv::test::readTiff(dir / c.name, image));
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);
    // The largest difference is collected and checked once, rather than reporting up to 2331
    // samples for each image. A difference of 1 is allowed because reducing to 8 bits and applying
    // alpha may round differently than expectedSample does.
    int worst = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(image.at(x, y)[ch] - expectedSample(c.layout, x, y, ch)));
    EXPECT_LE(worst, 1);
    if (c.layout.position) {
      // corvcarry reads the position after CombineZM: kept exactly.
      TIFF* tif = TIFFOpen((dir / c.name).c_str(), "r");
      float xpos = 0, ypos = 0, xres = 0;
      EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XPOSITION, &xpos));
      EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_YPOSITION, &ypos));
      EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres));
      TIFFClose(tif);
      EXPECT_EQ(xpos, 0.1f);
      EXPECT_EQ(ypos, 0.04f);
      EXPECT_EQ(xres, 300.0f);
      // The position in pixels is inches times resolution: 0.1 * 300 = 30 across and 0.04 * 300 =
      // 12 down.
      EXPECT_EQ(image.x0, 30);
      EXPECT_EQ(image.y0, 12);
    }
  }
  // A transparent pixel is black, an opaque one keeps its colour.
  corv::test::Raster8 alpha;
  ASSERT_TRUE(corv::test::readTiff(dir / "alpha.tif", alpha));
  // Column 3 lies in the transparent columns 0 to 9, although its stored colour is not black.
  EXPECT_EQ(alpha.at(3, 5)[0] + alpha.at(3, 5)[1] + alpha.at(3, 5)[2], 0);
  // Column 30 is opaque, so blue must come through unchanged: 210 + 55 + 120 = 385, and 385 % 256
  // = 129.
  EXPECT_EQ(alpha.at(30, 5)[2], sampleAt({}, 30, 5, 2));
  EXPECT_EQ(readFile(dir / "plain.tif"), plainBefore) << "a plain file is left as it is";
  EXPECT_TRUE(fs::is_symlink(dir / "link.tif"));
  // Nine images and the link make ten names; a part file left behind would be one more.
  EXPECT_EQ(filesIn(dir.path()).size(), cases.size() + 1) << "no temporary file is left";
}

// One run gets five inputs that must be refused, followed by one good file. The exit code is 1 for
// the whole run, yet the good file has to be conformed, so a refusal must not end the work on
// later arguments.
TEST(Corvshape, WhatCannotBeConformedIsNamedAndLeftWhole) {
  TempDir dir;
  writeLayout(dir / "float.tif", {.bits = 32, .sampleFormat = SAMPLEFORMAT_IEEEFP});
  writeLayout(dir / "pages.tif", {.pages = 2});
  writeLayout(dir / "upside.tif", {.orientation = ORIENTATION_BOTLEFT});
  writeFile(dir / "text.tif", "not an image\n");
  writeLayout(dir / "good.tif", {.samples = 4, .compression = COMPRESSION_LZW});
  // missing.tif is deliberately never written, so it stands for an input that does not exist.
  const std::vector<std::string> refused = {"float.tif", "pages.tif", "upside.tif", "text.tif", "missing.tif"};
  std::vector<std::string> before;
  std::vector<std::string> args;
  for (const std::string& name : refused) {
    // An empty string marks the missing file, and the byte comparison after the run is skipped for
    // it.
    before.push_back(fs::exists(dir / name) ? readFile(dir / name) : "");
    args.push_back((dir / name).string());
  }
  args.push_back((dir / "good.tif").string());
  const RunResult r = runProgram(programPath("corvshape"), args);
  EXPECT_EQ(r.exitCode, 1);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i]);
    EXPECT_TRUE(contains(r.err, "corvshape: " + (dir / refused[i]).string() + ": ")) << r.err;
    if (!before[i].empty()) {
      EXPECT_EQ(readFile(dir / refused[i]), before[i]);
    }
  }
  EXPECT_TRUE(contains(r.err, "holds 2 images")) << r.err;
  // The files that can be conformed still are.
  expectPlain(dir / "good.tif");
  // The exact list also shows that the missing input was not created and that no refused file left
  // a part file beside it.
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"float.tif", "good.tif", "pages.tif", "text.tif", "upside.tif"}));
  EXPECT_EQ(runProgram(programPath("corvshape"), {}).exitCode, 1);
}

// The part file a killed run left (nobody holds it any more) is taken over:
// no "-part1" beside it, nothing left after the run.
TEST(Corvshape, APartFileOfAKilledRunIsTakenOver) {
  TempDir dir;
  // This layout has alpha and compression, so it is not plain and the run has to write a new file.
  // A plain input would be left as it is.
  writeLayout(dir / "layer.tif", {.samples = 4, .compression = COMPRESSION_LZW});
  writeFile(dir / "layer.tif.corvshape-part", "half written by a run that was killed");
  const RunResult r = runProgram(programPath("corvshape"), {(dir / "layer.tif").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expectPlain(dir / "layer.tif");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"layer.tif"});
}

// ---- corvloop ---------------------------------------------------------------------------

const fs::path kBlender = STANDIN_BLENDER_PATH;

// A folder with inputs, an output folder, a temporary folder and corvdesk's
// settings file, and the stand-in blender's record.
struct LoopBox {
  TempDir dir;
  LoopBox() {
    for (const char* d : {"in", "out", "tmp", "config/Corvanta"}) fs::create_directories(dir / d);
  }
  std::string path(const std::string& relative) const { return (dir / relative).string(); }
  // The images per run as corvdesk writes them into its settings file.
  void setGroupSize(const std::string& value) {
    // The value is pasted in unchecked so that tests can also store text or a leading space. The
    // other keys and the other section make corvloop find the entry among unrelated ones.
    writeFile(dir / "config/Corvanta/corvdesk.ini",
              "[General]\r\nzoomFactor=2\r\n[Plugins]\r\nsmartblendLocation=\"/opt/sb\"\r\n"
              "smartblend_iterator_image_count=" + value + "\r\n");
  }
  // count RGBA images of w x h: image k is opaque in a band of columns of its
  // own that overlaps its neighbours', in a colour of its own.
  std::vector<std::string> inputs(int count, int w = 24, int h = 6) {
    std::vector<std::string> names;
    for (int k = 0; k < count; ++k) {
      // The blank in the name checks that paths reach the blender as single arguments.
      const std::string name = path("in/layer " + std::to_string(k) + ".tif");
      // Integer division sets the bands, widened by one column on each side. For 11 images of
      // width 24, image 0 covers columns -1 to 3 and image 1 covers 1 to 5, so they share 1 to 3.
      // Row 0 stays transparent in every image.
      const int x0 = k * w / count - 1, x1 = (k + 1) * w / count + 1;
      EXPECT_TRUE(corv::test::writeTiff8(name, w, h, 4, [&](int y, std::uint8_t* row) {
        for (int x = 0; x < w; ++x) {
          const bool in = x >= x0 && x <= x1 && y > 0;
          // The colours fit a byte up to k = 25 (250 and 5), which is the last image of the
          // largest set used here, 26. A larger set would wrap around.
          row[x * 4] = static_cast<std::uint8_t>(in ? 10 * k : 0);
          row[x * 4 + 1] = static_cast<std::uint8_t>(in ? 255 - 10 * k : 0);
          row[x * 4 + 2] = static_cast<std::uint8_t>(in ? x * 5 : 0);
          row[x * 4 + 3] = in ? 255 : 0;
        }
      }));
      names.push_back(name);
    }
    return names;
  }
  // The box's own variables are set after the caller's, so a test case cannot redirect the
  // temporary folder, the settings or the record. The working folder is the box, which is what
  // relative paths in the arguments refer to.
  RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) const {
    RunOptions options;
    options.workDir = dir.path();
    options.env = std::move(env);
    options.env["TMP"] = path("tmp");
    options.env["XDG_CONFIG_HOME"] = path("config");
    options.env["STANDIN_BLENDER_LOG"] = path("blender.log");
    return runProgram(programPath("corvloop"), args, options);
  }
  // The stand-in's runs: the arguments of each, split at "|".
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> out;
    // No record means the blender was never started, which gives an empty list rather than an
    // error.
    if (!fs::exists(dir / "blender.log")) return out;
    std::istringstream in(readFile(dir / "blender.log"));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(line.substr(start, bar - start));
      fields.push_back(line.substr(start));
      out.push_back(fields);
    }
    // Reading uses up the record: the next call sees only runs made since this one. Store the
    // result if it is needed twice.
    fs::remove(dir / "blender.log");
    return out;
  }
};

std::vector<std::string> loopArgs(const std::vector<std::string>& blenderArgs, const std::string& output,
                                  const std::vector<std::string>& inputs) {
  // The order matters to corvloop: blender, "-a", the user's arguments, "-o", the output, then the
  // inputs.
  std::vector<std::string> args = {kBlender.string(), "-a"};
  args.insert(args.end(), blenderArgs.begin(), blenderArgs.end());
  args.push_back("-o");
  args.push_back(output);
  args.insert(args.end(), inputs.begin(), inputs.end());
  return args;
}

// With 11 inputs and 4 images per run, the first run takes 4 inputs and each later one gives a
// place to the result so far: 4 + 3 + 3 + 1 = 11, hence four runs, the last with 2 images.
TEST(Corvloop, BlendsInGroupsTheBlenderTakesToTheOutputOfOneRun) {
  LoopBox box;
  box.setGroupSize(" 4");
  const std::vector<std::string> inputs = box.inputs(11);
  // The picture one run over all eleven gives.
  std::vector<std::string> direct = {"-o", box.path("direct.tif")};
  // This run gets neither the image limit nor the box's record file, so it can take all inputs at
  // once and is not counted among corvloop's runs.
  direct.insert(direct.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(runProgram(kBlender, direct).exitCode, 0);

  const RunResult r = box.run(loopArgs({"-x", "two words", "-o"}, box.path("out/pano_blended.tif"), inputs),
                              {{"STANDIN_BLENDER_MAX", "4"}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  corv::test::Raster8 looped, once;
  ASSERT_TRUE(corv::test::readTiff(box.path("out/pano_blended.tif"), looped));
  ASSERT_TRUE(corv::test::readTiff(box.path("direct.tif"), once));
  EXPECT_EQ(looped.samples, once.samples);

  // Four runs: the first four inputs, then the result so far and three more
  // each time; the user's arguments (an "-o" among them) lead every run.
  const auto runs = box.runs();
  ASSERT_EQ(runs.size(), 4u);
  std::size_t next = 0;
  std::string previous;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& run = runs[k];
    // Six fields are the minimum: three user arguments, "-o", the result and at least one image.
    // The fixed positions below rely on this.
    ASSERT_GE(run.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(run.begin(), run.begin() + 4), (std::vector<std::string>{"-x", "two words", "-o", "-o"}));
    const std::string result = run[4];
    std::vector<std::string> group(run.begin() + 5, run.end());
    EXPECT_LE(group.size(), 4u);
    if (k > 0) {
      EXPECT_EQ(group.front(), previous);
      // With the earlier result removed, only original inputs remain, and the counter running
      // across all runs checks that they come in order with none repeated.
      group.erase(group.begin());
    }
    for (const std::string& input : group) EXPECT_EQ(input, inputs[next++]);
    if (k + 1 < runs.size()) {
      EXPECT_EQ(fs::path(result).parent_path(), box.dir / "tmp") << "between runs, in the temporary folder";
      EXPECT_EQ(fs::path(result).extension(), ".tif");
    } else {
      EXPECT_EQ(fs::path(result).parent_path(), box.dir / "out") << "the last run writes beside the output";
      // The last run writes under another name, so an existing output is not touched while the
      // blender is still working.
      EXPECT_NE(result, box.path("out/pano_blended.tif"));
    }
    previous = result;
  }
  // The loop above checks only the inputs that were passed on; this catches any dropped at the
  // end.
  EXPECT_EQ(next, inputs.size());
  EXPECT_TRUE(contains(r.out, "corvloop: run 4 of 4: 2 images -> " + box.path("out/pano_blended.tif"))) << r.out;
  EXPECT_EQ(filesIn(box.dir / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(filesIn(box.dir / "out"), std::vector<std::string>{"pano_blended.tif"});
}

// The images per run come from corvdesk's settings: 24 without them or when
// they hold no number, at least 2; no arguments at all go between "-a" and "-o".
TEST(Corvloop, ImagesPerRunAsTheUserSetThem) {
  struct Case {
    std::optional<std::string> setting;  // nothing: no settings file
    int inputs;
    std::vector<std::size_t> groups;
  };
  // The groups count the carried result as well: 26 inputs at 24 per run give 24, then the result
  // plus 2, so 3. The setting "1" is raised to 2, so 3 inputs need two runs of 2. A single input
  // still goes through the blender once.
  const std::vector<Case> cases = {
      {std::nullopt, 26, {24, 3}}, {"abc", 25, {24, 2}}, {"1", 3, {2, 2}}, {"3", 3, {3}}, {"2", 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(no settings)") + ", " + std::to_string(c.inputs) + " inputs");
    LoopBox box;
    if (c.setting) box.setGroupSize(*c.setting);
    const RunResult r = box.run(loopArgs({}, box.path("out/b.tif"), box.inputs(c.inputs, 4, 2)));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::size_t> groups;
    for (const auto& run : box.runs()) {
      EXPECT_EQ(run.front(), "-o");
      // Without user arguments a run holds "-o", the result and the images, so two fields are
      // taken off.
      groups.push_back(run.size() - 2);
    }
    EXPECT_EQ(groups, c.groups);
    EXPECT_TRUE(fs::exists(box.path("out/b.tif")));
  }
}

// A run that fails ends corvloop with the blender's exit code; nothing it
// made is left and an output of an earlier run stays as it was.
TEST(Corvloop, AFailedRunLeavesNoFilesAndTheOldOutput) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string blender;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"second run fails", {{"STANDIN_BLENDER_FAIL_RUN", "2"}}, kBlender.string(), 5, "failed in run 2 of 3"},
      {"first run fails", {{"STANDIN_BLENDER_FAIL_RUN", "1"}}, kBlender.string(), 5, "failed in run 1 of 3"},
      {"last run fails", {{"STANDIN_BLENDER_FAIL_RUN", "3"}}, kBlender.string(), 5, "failed in run 3 of 3"},
      {"too many images", {{"STANDIN_BLENDER_MAX", "1"}}, kBlender.string(), 3, "failed in run 1 of 3"},
      {"writes nothing", {{"STANDIN_BLENDER_WRITE_NOTHING", "1"}}, kBlender.string(), 1, "without writing"},
      {"no blender", {}, "/no/such/blender", 1, "cannot start /no/such/blender"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopBox box;
    box.setGroupSize("2");
    // The old output is plain text, not an image, so any write to it is noticed by the comparison
    // below.
    writeFile(box.dir / "out/b.tif", "old");
    std::vector<std::string> args = loopArgs({"-v"}, box.path("out/b.tif"), box.inputs(4, 4, 2));
    args[0] = c.blender;
    const RunResult r = box.run(args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_EQ(readFile(box.dir / "out/b.tif"), "old");
    EXPECT_EQ(filesIn(box.dir / "out"), std::vector<std::string>{"b.tif"});
    EXPECT_EQ(filesIn(box.dir / "tmp"), std::vector<std::string>{});
  }
  LoopBox box;
  const std::string in = box.inputs(1).front(), out = box.path("out/b.tif");
  // Each list breaks the command line in one way: no arguments, only the blender, no "-a", no
  // "-o", and no inputs. All must end with the usage text before the blender is started.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {}, {kBlender.string()}, {kBlender.string(), "-o", out, in}, {kBlender.string(), "-a", "-v", out, in},
           {kBlender.string(), "-a", "-o", out}}) {
    const RunResult r = box.run(wrong);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "usage: corvloop")) << r.err;
  }
  EXPECT_TRUE(box.runs().empty());
}

// An output that is one of the inputs under any spelling of its path is
// refused before the blender runs: the input stays as it was.
TEST(Corvloop, AnOutputThatIsAnInputIsRefused) {
  LoopBox box;
  const std::vector<std::string> inputs = box.inputs(5);
  const std::string third = inputs[2];  // in/layer 2.tif
  const std::string original = readFile(third);
  // The folder must exist for the spelling in/sub/../layer 2.tif to lead to the file.
  fs::create_directories(box.dir / "in/sub");
  fs::create_symlink(third, box.dir / "out/link.tif");
  fs::create_hard_link(third, box.dir / "out/hard.tif");
  fs::create_directory_symlink(box.dir / "in", box.dir / "in link");
  // Comparing path text would miss most of these. The relative ones resolve against the box
  // folder, and the hard link has a path of its own that resolves to no other name, so only the
  // identity of the file reveals it.
  for (const std::string& output : {third, std::string("./in/layer 2.tif"), std::string("in/sub/../layer 2.tif"),
                                    std::string("in//layer 2.tif"), box.path("out/link.tif"),
                                    box.path("out/hard.tif"), box.path("in link/layer 2.tif")}) {
    SCOPED_TRACE(output);
    const RunResult r = box.run(loopArgs({}, output, inputs));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The message repeats the output as it was typed but names the input as it was given, so both
    // must appear exactly.
    EXPECT_TRUE(contains(r.err, "corvloop: cannot write " + output + ": it is also an input of this run (" + third +
                                    "); choose another output name\n"))
        << r.err;
    // The text after the check is evaluated only when it fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.filesWritten.empty()) << r.filesWritten.front();
  }
  EXPECT_TRUE(box.runs().empty());
  EXPECT_EQ(readFile(third), original);
  // The output link must still be a link, not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(box.dir / "out/link.tif"));
  EXPECT_EQ(filesIn(box.dir / "tmp"), std::vector<std::string>{});
}

}  // namespace
