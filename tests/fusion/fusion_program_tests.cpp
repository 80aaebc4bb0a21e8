// Meldara as a user runs it: generated brackets on disk, the printed settings,
// canvas placement by the position tags, temporary files, RAW conversion through
// a stand-in dcraw, and the messages and exit codes of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <sys/stat.h>

#include "test_images.h"
#include "tests/support/run_program.h"

namespace corv::fusion {
namespace {

namespace fs = std::filesystem;
using corv::test::parentExitCode;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using test::makeImage;
using test::readTiff;
using test::TestImage;
using test::writeTiff;

// A working folder with its own temporary folder, so leftovers are visible.
struct Sandbox {
  TempDir dir;
  fs::path temp;
  Sandbox() : temp(dir / "tmp") { fs::create_directories(temp); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const {
    options.workDir = dir.path();
    options.env["TMP"] = temp.string();
    options.env["NUMBER_OF_PROCESSORS"] = options.env.count("NUMBER_OF_PROCESSORS") ? options.env["NUMBER_OF_PROCESSORS"] : "4";
    return corv::test::runProgram(corv::test::programPath("Meldara"), args, options);
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(temp)) names.push_back(e.path().string());
    return names;
  }
};

// A flat colour image (value per channel), 8 or 16 bits.
TestImage flat(int w, int h, int bits, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  return makeImage(w, h, 3, bits, [=](int, int, int c) { return c == 0 ? r : (c == 1 ? g : b); });
}

// A bracket of one scene: a horizontal ramp at three exposures.
void writeBracket(const Sandbox& box, int bits, const std::vector<std::string>& names) {
  const int maxValue = bits == 8 ? 255 : 65535;
  const double gains[] = {0.35, 1.0, 2.5};
  for (std::size_t i = 0; i < names.size(); ++i)
    writeTiff(box.path(names[i]), makeImage(48, 40, 3, bits, [&](int x, int y, int c) {
                const double v = (x + 2 * y + 10 * c) / 140.0 * gains[i % 3];
                return static_cast<std::uint16_t>(std::min(1.0, v) * maxValue);
              }));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An RGB image of 32-bit floating-point samples (a grey ramp).
void writeFloatTiff(const std::string& path, int width, int height) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  std::vector<float> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<float>(i) / static_cast<float>(row.size());
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 0);
  }
  TIFFClose(tif);
}

// A JPEG of 1 (grey) or 3 components with a pattern.
void writeJpeg(const std::string& path, int width, int height, int components) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>((i * 7 + y * 13) & 0xff);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

// The colour of one pixel of a JPEG file.
std::array<int, 3> jpegPixel(const std::string& path, int x, int y) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {-1, -1, -1};
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  std::vector<unsigned char> row(static_cast<std::size_t>(info.output_width) * 3);
  std::array<int, 3> pixel{-1, -1, -1};
  while (info.output_scanline < info.output_height) {
    const int line = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    if (line == y) pixel = {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  return pixel;
}

TEST(MeldaraProgram, PrintsSettingsAndFusesBrackets) {
  for (int bits : {8, 16}) {
    Sandbox box;
    writeBracket(box, bits, {"dark.tif", "mid.tif", "light.tif"});
    RunResult r = box.run({"-v", "-o", "out.tif", "dark.tif", "mid.tif", "light.tif", "-l", "20", "--wMode2", "5",
                           "-k", "0,4", "--wExposure1", "2", "--wContrast1", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, std::string(29, ' ') + "Meldara 1.60 (x64)\n\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Cannot use 20 levels...using 5 levels instead\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Invalid Gamma value...resetting\n"));
    EXPECT_TRUE(contains(r.out, "Invalid laplacian combination mode 2...resetting\n"));
    EXPECT_TRUE(contains(r.out, "Output: out.tif\nInput Images: 3\nIterations: 2\nLevels: 5\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Exposure Diff Threshold: 0.33, Gamma=2.20\n"));
    EXPECT_TRUE(contains(r.out, "  Fusion iteration 1:\n    Weights (Exposure, Contrast, Saturation) = 0.50, 0.50, "
                                "0.00\n    Laplacian combination mode=Maximum\n"));
    EXPECT_TRUE(contains(r.out, "  Fusion iteration 2:\n    Weights (Exposure, Contrast, Saturation) = 1.00, 0.00, "
                                "0.00\n    Laplacian combination mode=Average\n"));
    EXPECT_TRUE(contains(r.out, "[1/3] Analyzing dark.tif.....(exposure="));
    EXPECT_TRUE(contains(r.out, "Writing out.tif\n"));
    const TestImage out = readTiff(box.path("out.tif"));
    EXPECT_EQ(out.bits, bits);  // the largest input depth
    EXPECT_EQ(out.samples, 4);
    EXPECT_EQ(out.width, 48);
    EXPECT_EQ(out.at(10, 10, 3), bits == 8 ? 255 : 65535);
    EXPECT_TRUE(box.leftovers().empty()) << box.leftovers().front();
  }
}

TEST(MeldaraProgram, PlacesInputsByTheirPositionTags) {
  struct Case {
    int bits;
    std::pair<int, int> first, second;
    bool tagged;
  };
  const std::vector<Case> cases = {
      {8, {0, 0}, {20, 10}, true},
      {16, {100, 50}, {130, 60}, true},
      {16, {0, 0}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Sandbox box;
    const int maxValue = c.bits == 8 ? 255 : 65535;
    TestImage a = flat(40, 30, c.bits, maxValue / 4, maxValue / 2, maxValue / 8);
    TestImage b = flat(c.tagged ? 40 : 50, c.tagged ? 30 : 36, c.bits, maxValue / 2, maxValue / 4, maxValue / 3);
    if (c.tagged) {
      a.position = c.first;
      b.position = c.second;
    }
    writeTiff(box.path("a.tif"), a);
    writeTiff(box.path("b.tif"), b);
    // One level and one iteration: every output pixel is the weighted mean of the
    // inputs that cover it, so placement shows exactly.
    RunResult r = box.run({"-l", "1", "-p", "1", "-o", "fused.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const TestImage out = readTiff(box.path("fused.tif"));
    const int dx = c.second.first - c.first.first, dy = c.second.second - c.first.second;
    if (c.tagged) {
      ASSERT_TRUE(out.position.has_value());
      EXPECT_EQ(*out.position, c.first);
      EXPECT_EQ(out.width, 40 + dx);
      EXPECT_EQ(out.height, 30 + dy);
    } else {
      EXPECT_EQ(out.width, 50);
      EXPECT_EQ(out.height, 36);
    }
    const int shift = c.bits == 8 ? 0 : 2;  // 16-bit outputs carry 14-bit values times 4
    auto near = [&](int x, int y, const TestImage& src) {
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(out.at(x, y, ch), (src.at(0, 0, ch) >> shift) << shift, c.bits == 8 ? 1 : 4)
            << "at " << x << "," << y;
    };
    if (c.tagged) near(2, 2, a);                     // only the first input covers this
    near(out.width - 2, out.height - 2, b);          // only the second
    if (c.tagged) {
      EXPECT_EQ(out.at(out.width - 2, 1, 3), 0);     // no input covers this: transparent
      EXPECT_EQ(out.at(1, out.height - 2, 3), 0);
    }
    EXPECT_TRUE(box.leftovers().empty());
  }
}

TEST(MeldaraProgram, TemporaryFilesGoAlsoAfterAFailure) {
  Sandbox box;
  writeBracket(box, 16, {"a.tif"});
  // Grey with alpha: measured fine, refused when its pixels are read, after the
  // first entry's pyramid and the bracketed copies were written.
  writeTiff(box.path("b.tif"), makeImage(48, 40, 2, 8, [](int, int, int) { return 200; }));
  struct Case {
    std::vector<std::string> args;
    std::string progress;  // how far the run got
  };
  const std::vector<Case> cases = {
      {{"-o", "out.tif", "a.tif", "b.tif"}, "[1/2] Analyzing a.tif"},
      {{"-b", "1", "-o", "out.tif", "a.tif", "b.tif"}, "[1/2] Pre-Processing a.tif\nAdjusting exposure by -1.00 stops\n"},
  };
  for (const Case& c : cases) {
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Fatal Error: Unsupported image type\n")) << r.out;
    EXPECT_TRUE(contains(r.out, c.progress)) << r.out;
    EXPECT_TRUE(box.leftovers().empty()) << box.leftovers().front();
    EXPECT_FALSE(fs::exists(box.path("out.tif")));
  }

  // With "-d" everything stays for inspection.
  RunResult r = box.run({"-d", "-l", "2", "-o", "out.tif", "a.tif"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(box.leftovers().empty());
}

// Levels values that cannot work (no number, out of range, a black point not
// below the white point) are reset with their message: the picture comes out
// as with the default values, never black.
TEST(MeldaraProgram, UnusableLevelsValuesAreResetNotTurnedBlack) {
  Sandbox box;
  writeBracket(box, 8, {"dark.tif", "mid.tif", "light.tif"});
  auto fuse = [&](std::vector<std::string> args) {
    for (const char* a : {"-o", "out.tif", "dark.tif", "mid.tif", "light.tif"}) args.push_back(a);
    return box.run(args);
  };
  RunResult r = fuse({"--gLevelsBP", "0"});  // the adjustment with its defaults
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Invalid levels adjustment")) << r.out;
  const TestImage reference = readTiff(box.path("out.tif"));
  long lit = 0;
  for (int y = 0; y < reference.height; ++y)
    for (int x = 0; x < reference.width; ++x) lit += reference.at(x, y, 1) > 20;
  ASSERT_GT(lit, reference.width * reference.height / 2);
  struct Case {
    std::vector<std::string> args;
    std::string what;  // "Invalid levels adjustment <what>...resetting"
  };
  const std::vector<Case> cases = {
      {{"--gLevelsBP", "nan"}, "black point"},
      {{"--gLevelsBP", "-inf"}, "black point"},
      {{"--gLevelsBP", "1,5"}, "black point"},
      {{"--gLevelsWP", "inf"}, "white point"},
      {{"--gLevelsWP", "-0.5"}, "white point"},
      {{"--gLevelsBP", "1", "--gLevelsWP", "1"}, "black and white points"},
      {{"--gLevelsBP", "0.6", "--gLevelsWP", "0.4"}, "black and white points"},
      {{"--gLevelsWeight", "nan"}, "weight"},
      {{"--gLevelsWeight", "-5"}, "weight"},
      {{"--gLevelsFactor", "abc"}, "factor"},
      {{"--gLevelsFactor", "0"}, "factor"},
      {{"--gLevelsFactor", "12"}, "factor"},
      {{"--gLevelsFactor", "inf"}, "factor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    r = fuse(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Invalid levels adjustment " + c.what + "...resetting\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "bp=0.00 wp1.00 f=1.00 w=0.50")) << r.out;
    EXPECT_EQ(readTiff(box.path("out.tif")).values, reference.values);
  }
}

// Every other fractional option given no number, or one too large for a
// double, is reset to its default with its message before anything is made
// with it: the run is the default one.
TEST(MeldaraProgram, OptionsThatAreNoNumberAreReset) {
  Sandbox box;
  writeBracket(box, 8, {"dark.tif", "light.tif"});
  RunResult r = box.run({"-o", "default.tif", "dark.tif", "light.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const TestImage reference = readTiff(box.path("default.tif"));
  struct Case {
    std::string option, value, message;
  };
  const std::vector<Case> cases = {
      {"-e", "nan", "Invalid exposure difference threshold...resetting\n"},
      {"-k", "inf", "Invalid Gamma value...resetting\n"},
      {"-t", "nan", "Invalid highlight constraint threshold...resetting\n"},
      {"-b", "nan", "Invalid auto-bracket value...resetting\n"},
      {"-b", "-inf", "Invalid auto-bracket value...resetting\n"},
      {"-nl", "nan", "Invalid noise reduction luma threshold...resetting\n"},
      {"-nL", "inf", "Invalid noise reduction luma factor...resetting\n"},
      {"-nc", "-inf", "Invalid noise reduction chroma threshold...resetting\n"},
      {"-nC", "nan", "Invalid noise reduction chroma factor...resetting\n"},
      {"--cBr", "nan", "Invalid exposure curve brightness value...resetting\n"},
      {"--cFh", "inf", "Invalid exposure curve floorHighlight value...resetting\n"},
      {"--wExposure", "nan", "Invalid weights (must sum to 1 for each iteration)...resetting\n"},
      {"--wContrast2", "inf", "Invalid weights (must sum to 1 for each iteration)...resetting\n"},
      // Numbers too large for a double are out of range, not 0.
      {"--cFs", "1e309", "Invalid exposure curve floorShadow value...resetting\n"},
      {"-b", "1e309", "Invalid auto-bracket value...resetting\n"},
      {"-b", "-1e309", "Invalid auto-bracket value...resetting\n"},
      {"-e", "-1e309", "Invalid exposure difference threshold...resetting\n"},
      {"-t", "1e309", "Invalid highlight constraint threshold...resetting\n"},
      {"--wExposure1", "1e309", "Invalid weights (must sum to 1 for each iteration)...resetting\n"},
      {"--wSaturation", "1e39", "Invalid weights (must sum to 1 for each iteration)...resetting\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + c.value);
    r = box.run({c.option, c.value, "-o", "out.tif", "dark.tif", "light.tif"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    // No bracketed copies by "nan" stops, which all had one name.
    EXPECT_FALSE(contains(r.out, "Adjusting exposure")) << r.out;
    EXPECT_FALSE(contains(r.out, "Cannot remove")) << r.out;
    EXPECT_EQ(readTiff(box.path("out.tif")).values, reference.values);
    EXPECT_TRUE(box.leftovers().empty()) << box.leftovers().front();
  }
}

// Inputs of one file name in different folders (whose paths have the same
// checksum) are fused as themselves: the result is the fusion of the same
// files under names of their own, also with bracketed copies.
TEST(MeldaraProgram, InputsOfOneNameInTwoFoldersKeepTheirOwnFiles) {
  Sandbox box;
  writeBracket(box, 16, {"dark.tif", "mid.tif", "light.tif"});
  const std::vector<std::pair<std::string, std::string>> folders = {{"d12", "d21"}, {"ev+2", "ev-0"}};
  for (const auto& [first, second] : folders) {
    fs::create_directories(box.dir / first);
    fs::create_directories(box.dir / second);
    fs::copy_file(box.path("dark.tif"), box.dir / first / "img.tif", fs::copy_options::overwrite_existing);
    fs::copy_file(box.path("light.tif"), box.dir / second / "img.tif", fs::copy_options::overwrite_existing);
  }
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"-b", "1"}, std::vector<std::string>{"-p", "1"}}) {
    std::vector<std::string> own = extra;
    for (const char* a : {"-o", "own.tif", "dark.tif", "light.tif"}) own.push_back(a);
    RunResult r = box.run(own);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const TestImage reference = readTiff(box.path("own.tif"));
    for (const auto& [first, second] : folders) {
      SCOPED_TRACE(first + " " + second + (extra.empty() ? "" : " " + extra.front()));
      std::vector<std::string> args = extra;
      for (const std::string& a : {std::string("-o"), std::string("same.tif"), first + "/img.tif", second + "/img.tif"})
        args.push_back(a);
      r = box.run(args);
      ASSERT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(readTiff(box.path("same.tif")).values, reference.values);
      EXPECT_FALSE(contains(r.out, "Cannot remove")) << r.out;
      EXPECT_TRUE(box.leftovers().empty()) << box.leftovers().front();
    }
  }
}

// Samples stored plane by plane are read as those stored together; what
// cannot be read is named.
TEST(MeldaraProgram, PlanarInputsAreReadAndOtherLayoutsNamed) {
  Sandbox box;
  for (int samples : {3, 4}) {
    for (int bits : {8, 16}) {
      SCOPED_TRACE(::testing::Message() << samples << " samples, " << bits << " bits");
      const int maxValue = bits == 8 ? 255 : 65535;
      const TestImage image = makeImage(45, 38, samples, bits, [&](int x, int y, int c) {
        if (c == 3) return static_cast<std::uint16_t>(x < 40 ? maxValue : 0);  // a transparent strip
        return static_cast<std::uint16_t>((x * 5 + y * 3 + c * 40) % 256 * maxValue / 255);
      });
      writeTiff(box.path("together.tif"), image);
      writeTiff(box.path("planes.tif"), image, test::Storage::planar);
      writeTiff(box.path("other.tif"), flat(45, 38, bits, maxValue / 2, maxValue / 3, maxValue / 4));
      RunResult r = box.run({"-o", "together_out.tif", "together.tif", "other.tif"});
      ASSERT_EQ(r.exitCode, 0) << r.out;
      r = box.run({"-o", "planes_out.tif", "planes.tif", "other.tif"});
      ASSERT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(readTiff(box.path("planes_out.tif")).values, readTiff(box.path("together_out.tif")).values);
    }
  }
  writeTiff(box.path("tiled.tif"), flat(40, 40, 8, 100, 100, 100), test::Storage::tiled);
  writeTiff(box.path("grey_alpha.tif"), makeImage(40, 40, 2, 8, [](int, int, int) { return 200; }));
  writeTiff(box.path("other.tif"), flat(40, 40, 8, 10, 20, 30));
  writeFloatTiff(box.path("float.tif"), 40, 40);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"tiled.tif", "Unsupported TIFF image tiled.tif: tiles (images in strips are read)\n"},
      {"grey_alpha.tif",
       "Unsupported TIFF image grey_alpha.tif: 2 samples per pixel (grey, RGB and RGB with alpha are read)\n"},
      {"float.tif", "Unsupported TIFF image float.tif: 32 bits per sample (8 or 16 are read)\n"},
  };
  for (const auto& [file, message] : refused) {
    RunResult r = box.run({"-o", "out.tif", "other.tif", file});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The message stands on a line of its own after the progress line, and
    // says all there is to say.
    EXPECT_TRUE(contains(r.out, "[2/2] Analyzing " + file + "\n" + message + "Fatal Error: Unsupported image type\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "conversion request")) << r.out;
    EXPECT_TRUE(box.leftovers().empty());
  }
}

// The preview cache belongs to the file it was made of, not to the name it
// was given: pictures of the same names in another folder, or a picture
// replaced, get previews of their own; an unchanged picture's is used again.
TEST(MeldaraProgram, PreviewCacheBelongsToTheFileItWasMadeOf) {
  Sandbox box;
  const fs::path first = box.dir / "first", second = box.dir / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  auto photos = [&](const fs::path& folder, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    for (const char* name : {"x.tif", "y.tif"}) writeTiff((folder / name).string(), flat(48, 40, 8, r, g, b));
  };
  photos(first, 220, 30, 30);
  photos(second, 30, 30, 220);
  auto preview = [&](const fs::path& folder) {
    RunOptions options;
    options.workDir = folder;
    options.env["TMP"] = box.temp.string();
    options.env["NUMBER_OF_PROCESSORS"] = "2";
    const RunResult r = corv::test::runProgram(corv::test::programPath("Meldara"),
                                               {"--gConstrain", "24x20", "-o", "out.jpg", "x.tif", "y.tif"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return std::make_pair(r.out, jpegPixel((folder / "out.jpg").string(), 5, 5));
  };
  // ">": a preview was made and kept; "<": a kept one was used.
  auto [made, red] = preview(first);
  EXPECT_TRUE(contains(made, ">")) << made;
  EXPECT_GT(red[0], 180);
  EXPECT_LT(red[2], 70);
  auto [other, blue] = preview(second);
  EXPECT_TRUE(contains(other, ">")) << other;
  EXPECT_GT(blue[2], 180) << other;
  EXPECT_LT(blue[0], 70) << other;
  auto [again, stillRed] = preview(first);
  EXPECT_TRUE(contains(again, "<")) << again;
  EXPECT_FALSE(contains(again, ">")) << again;
  EXPECT_EQ(stillRed, red);
  // x.tif replaced by a green picture (later, as a replacement is).
  writeTiff((first / "x.tif").string(), flat(48, 40, 8, 30, 220, 30));
  fs::last_write_time(first / "x.tif", fs::last_write_time(first / "x.tif") + std::chrono::seconds(5));
  auto [replaced, mixed] = preview(first);
  EXPECT_TRUE(contains(replaced, ">")) << replaced;
  EXPECT_GT(mixed[1], 90) << replaced;
}

// Brackets of less than a tenth of a stop: the darker and the brighter copy
// are two files, both made, used and removed.
TEST(MeldaraProgram, SmallBracketsKeepTheirCopiesApart) {
  Sandbox box;
  writeBracket(box, 8, {"a.tif", "b.tif"});
  for (const char* stops : {"0.05", "0"}) {
    SCOPED_TRACE(stops);
    RunResult r = box.run({"-v", "-b", stops, "-o", "out.tif", "a.tif", "b.tif"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "Cannot remove")) << r.out;
    EXPECT_TRUE(contains(r.out, "a-01_exp_")) << r.out;
    EXPECT_TRUE(contains(r.out, "a01_exp_")) << r.out;
    EXPECT_TRUE(box.leftovers().empty()) << box.leftovers().front();
  }
}

TEST(MeldaraProgram, TemporaryFilesThatCannotBeWrittenEndTheRun) {
  // Files may grow to 50 KiB only, so the first pyramid file fails part way:
  // the exposure map (written on a thread of its own while the level is
  // reduced), or with contrast weights only the Laplacian (formed as it is
  // written). The run ends with the message, and nothing stays behind.
  struct Case {
    std::vector<std::string> args;
    std::string failing;  // the file being written when the run ended
  };
  const std::vector<Case> cases = {
      {{"-p", "1", "-o", "out.tif", "a.tif", "b.tif"}, "a00_e_"},
      {{"-p", "1", "--wExposure", "0", "--wContrast", "1", "-o", "out.tif", "a.tif", "b.tif"}, "a00_l_"},
  };
  for (const auto& [args, failing] : cases) {
    SCOPED_TRACE(failing);
    Sandbox box;
    for (const char* name : {"a.tif", "b.tif"})
      writeTiff(box.path(name), makeImage(400, 300, 3, 16, [](int x, int y, int c) {
                  return static_cast<std::uint16_t>((x * 131 + y * 71 + c * 9000) % 60000);
                }));
    RunOptions options;
    options.workDir = box.dir.path();
    options.env["TMP"] = box.temp.string();
    options.env["NUMBER_OF_PROCESSORS"] = "4";
    options.env["TIFFCUT"] = box.path("debug.log");  // names every file opened for writing
    std::vector<std::string> shellArgs = {"-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\"",
                                          corv::test::programPath("Meldara").string()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    RunResult r = corv::test::runProgram("/bin/sh", shellArgs, options);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Fatal Error: Error writing temporary file\n")) << r.out;
    EXPECT_TRUE(box.leftovers().empty()) << box.leftovers().front();
    EXPECT_FALSE(fs::exists(box.path("out.tif")));
    const std::string log = corv::test::readFile(box.path("debug.log"));
    const auto lastOpened = log.rfind("Opening (w): ");
    ASSERT_NE(lastOpened, std::string::npos) << log;
    EXPECT_NE(log.find(failing, lastOpened), std::string::npos) << log;
  }
}

TEST(MeldaraProgram, BadInputMessagesAndExitCodes) {
  Sandbox box;
  writeBracket(box, 8, {"good.tif"});
  {
    std::ofstream(box.path("text.tif")) << "not an image at all";
    std::ofstream(box.path("short.tif")) << "II";
    std::ofstream(box.path("broken.tif")) << std::string("II*\0", 4) << std::string(40, '\x7f');
  }
  writeJpeg(box.path("grey.jpg"), 8, 8, 1);
  // A photograph cut off in its picture data.
  writeJpeg(box.path("whole.jpg"), 64, 48, 3);
  {
    const std::string bytes = corv::test::readFile(box.path("whole.jpg"));
    corv::test::writeFile(box.path("cut.jpg"), bytes.substr(0, bytes.size() * 2 / 3));
    std::ofstream(box.path("empty.tif"));
  }
  // Pipes would make every read wait for a writer that never comes.
  ASSERT_EQ(::mkfifo(box.path("pipe.tif").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(box.path("pipe.nef").c_str(), 0600), 0);
  fs::create_directory(box.path("folder.jpg"));
  struct Case {
    std::vector<std::string> args;
    std::string message;  // on standard output, or standard error for the JPEG library's own
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{"-v"}, "Fatal Error: Not enough images specified for fusion\n", 1},
      {{"good.tif", "missing.tif"}, "Error: Cannot open file: missing.tif\n", 1},
      {{"text.tif"}, "Unknown image file format\nImage file: text.tif\n", parentExitCode(-1)},
      {{"short.tif"}, "Error: getFirstBytes: Cannot read from file", parentExitCode(-1)},
      {{"good.tif", "empty.tif"}, "Error: getFirstBytes: Cannot read from file", parentExitCode(-1)},
      {{"good.tif", "pipe.tif"}, "Error: Cannot open file: pipe.tif\n", 1},
      {{"pipe.nef", "good.tif"}, "Error: Cannot open file: pipe.nef\n", 1},
      {{"good.tif", "folder.jpg"}, "Error: Cannot open file: folder.jpg\n", 1},
      // The library's complaint on a line of its own, naming the file.
      {{"whole.jpg", "cut.jpg"}, "[2/2] Analyzing cut.jpg\nError reading cut.jpg: Premature end of JPEG file\n", 1},
      {{"broken.tif"}, "Cannot open TIFF file for reading: broken.tif\n", parentExitCode(-1)},
      {{"good.tif", "grey.jpg"}, "JPEG Image must have 3 channels\nImage file: grey.jpg\nError reading input JPEG file data\n",
       parentExitCode(-1)},
      // No dcraw reachable: a RAW file cannot be measured.
      {{"-x", "/nonexistent/dcraw", "shot.nef"}, "Cannot determine RAW file dimensions\n", parentExitCode(-1)},
      {{"--info", "shot.nef", "-x", "/nonexistent/dcraw"}, "Error 2 establishing communication with dcraw\n",
       parentExitCode(-1)},
      {{"-h"}, " Usage: \n\n", 0},
      // Which TIFF files are read at all: a 32-bit one is refused.
      {{"-h"}, " Input formats: TIFF (8 or 16 bits per sample; 32-bit floating point is not read)", 0},
      {{}, " Usage: \n\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
    RunOptions options;
    options.timeoutSeconds = 30;
    RunResult r = box.run(c.args, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(contains(r.out + r.err, c.message)) << r.out << r.err;
    EXPECT_TRUE(box.leftovers().empty());
  }
}

// An uncompressed 8-bit RGB TIFF whose directory comes first (as many
// programs write them), in strips of 16 rows, cut off after `keep` bytes of
// picture data: the file opens, its rows run out.
void writeCutTiff(const std::string& path, int width, int height, std::size_t keep) {
  const int rowsPerStrip = 16, strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::string bytes("II*\0", 4);
  auto put16 = [&](unsigned v) { bytes += static_cast<char>(v & 0xff); bytes += static_cast<char>(v >> 8); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
  const int entries = 10;
  const std::uint32_t ifd = 8, bitsAt = ifd + 2 + 12 * entries + 4, offsetsAt = bitsAt + 6,
                      countsAt = offsetsAt + 4 * strips, dataAt = countsAt + 4 * strips;
  put32(ifd);
  put16(entries);
  auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    put16(tag);
    put16(type);
    put32(count);
    put32(value);
  };
  entry(256, 4, 1, static_cast<std::uint32_t>(width));
  entry(257, 4, 1, static_cast<std::uint32_t>(height));
  entry(258, 3, 3, bitsAt);
  entry(259, 3, 1, 1);   // no compression
  entry(262, 3, 1, 2);   // RGB
  entry(273, 4, static_cast<std::uint32_t>(strips), offsetsAt);
  entry(277, 3, 1, 3);
  entry(278, 4, 1, rowsPerStrip);
  entry(279, 4, static_cast<std::uint32_t>(strips), countsAt);
  entry(284, 3, 1, 1);
  put32(0);
  put16(8), put16(8), put16(8);
  const std::uint32_t stripBytes = static_cast<std::uint32_t>(width) * 3 * rowsPerStrip;
  for (int k = 0; k < strips; ++k) put32(dataAt + k * stripBytes);
  for (int k = 0; k < strips; ++k)
    put32(static_cast<std::uint32_t>(width) * 3 * static_cast<std::uint32_t>(std::min(rowsPerStrip, height - k * rowsPerStrip)));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) bytes += static_cast<char>((x * 5 + y * 3 + c * 60) & 0xff);
  corv::test::writeFile(path, bytes.substr(0, dataAt + keep));
}

TEST(MeldaraProgram, ACutOffTiffIsNamedOnOneLine) {
  Sandbox box;
  writeBracket(box, 8, {"good.tif"});
  // The second strip (rows 16 to 31) ends half-way.
  writeCutTiff(box.path("cut.tif"), 48, 40, 48 * 3 * 16 * 3 / 2);
  // Read row by row on one thread, strip by strip on several.
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    RunOptions options;
    options.env["NUMBER_OF_PROCESSORS"] = threads;
    const RunResult r = box.run({"good.tif", "cut.tif"}, options);
    EXPECT_EQ(r.exitCode, parentExitCode(-1));
    EXPECT_TRUE(contains(r.out, "[2/2] Analyzing cut.tif\nError reading scanline 16 of cut.tif\n")) << r.out;
    // Nothing of the library's own beside it.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(box.leftovers().empty());
  }
}

TEST(MeldaraProgram, UncompressedTemporaryFilesOnManySizes) {
  // Level files small enough to be one strip are read as written; the result
  // is the same as with the default compression.
  const std::vector<std::pair<int, int>> sizes = {{600, 300}, {2000, 1000}, {900, 600}, {33, 17}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    Sandbox box;
    for (int i = 0; i < 2; ++i)
      writeTiff(box.path("in" + std::to_string(i) + ".tif"), makeImage(w, h, 3, 16, [i](int x, int y, int c) {
                  return static_cast<std::uint16_t>(((x * 37 + y * 11 + c * 5000) % 40000) * (i + 1) / 2);
                }));
    RunResult none = box.run({"--compression", "NONE", "-o", "none.tif", "in0.tif", "in1.tif"});
    ASSERT_EQ(none.exitCode, 0) << none.out;
    RunResult lzw = box.run({"-o", "lzw.tif", "in0.tif", "in1.tif"});
    ASSERT_EQ(lzw.exitCode, 0) << lzw.out;
    const TestImage a = readTiff(box.path("none.tif")), b = readTiff(box.path("lzw.tif"));
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);
    EXPECT_TRUE(a.values == b.values);
    EXPECT_TRUE(box.leftovers().empty());
  }
}

// The stand-in dcraw of the tests, found first on PATH.
RunOptions withFakeDcraw(const fs::path& log, std::map<std::string, std::string> extra = {}) {
  RunOptions o;
  const char* path = std::getenv("PATH");
  o.env["PATH"] = std::string(CORV_FAKE_DCRAW_DIR) + ":" + (path ? path : "/usr/bin:/bin");
  o.env["FAKE_DCRAW_LOG"] = log.string();
  for (auto& [k, v] : extra) o.env[k] = v;
  return o;
}

// Each call of the stand-in, as its argument list.
std::vector<std::vector<std::string>> calls(const fs::path& log) {
  std::vector<std::vector<std::string>> result(1);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line == "--end--") result.emplace_back();
    else result.back().push_back(line);
  }
  result.pop_back();
  return result;
}

TEST(MeldaraProgram, RawFilesGoThroughDcrawWithTheirNamesIntact) {
  Sandbox box;
  const std::string raw = box.path("shot 1 \"q\" $HOME 'x' ;ls.CR2");
  std::ofstream(raw) << "raw bytes";
  writeTiff(box.path("other.tif"), flat(64, 48, 8, 100, 100, 100));
  const fs::path log = box.dir / "dcraw.log";
  RunResult r = box.run({"-b", "1", "-o", "out.tif", raw, "other.tif"}, withFakeDcraw(log));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "\nConverting RAW file...\n"));
  const auto c = calls(log);
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[0], (std::vector<std::string>{"-i", "-v", raw}));
  // The darker and brighter copies, then the file itself when it is analysed.
  EXPECT_EQ(c[1], (std::vector<std::string>{"-T", "-H", "2", "-w", "-b", "0.50", "-c", raw}));
  EXPECT_EQ(c[2], (std::vector<std::string>{"-T", "-H", "2", "-w", "-b", "2.00", "-c", raw}));
  EXPECT_EQ(c[3], (std::vector<std::string>{"-T", "-H", "2", "-w", "-b", "1.00", "-c", raw}));
  EXPECT_TRUE(fs::exists(box.path("out.tif")));
  // Nothing is written beside the RAW file, and no temporary file stays.
  for (const auto& e : fs::directory_iterator(box.dir.path()))
    EXPECT_NE(e.path().extension(), ".tiff") << e.path();
  EXPECT_TRUE(box.leftovers().empty());

  // Own arguments, split as typed; "-h" output is half size and is enlarged.
  fs::remove(log);
  r = box.run({"--raw", "-h -o \"1\"", "-o", "half.tif", raw}, withFakeDcraw(log));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(calls(log).back(), (std::vector<std::string>{"-T", "-h", "-o", "1", "-b", "1.00", "-c", raw}));
  EXPECT_EQ(readTiff(box.path("half.tif")).width, 64);

  // "--info" prints what dcraw says.
  r = box.run({"--info", raw}, withFakeDcraw(log));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "Output size: 64 x 48\n")) << r.out;

  // A failed conversion.
  r = box.run({"-o", "x.tif", raw}, withFakeDcraw(log, {{"FAKE_DCRAW_FAIL", "1"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.out, "Return value: 3\n\nFatal Error: Could not convert RAW file.  Possible causes:\n"));
  EXPECT_TRUE(box.leftovers().empty());

  // dcraw that reports no size.
  r = box.run({"-o", "x.tif", raw}, withFakeDcraw(log, {{"FAKE_DCRAW_NO_SIZE", "1"}}));
  EXPECT_EQ(r.exitCode, parentExitCode(-1));
  EXPECT_TRUE(contains(r.out, "Cannot determine RAW file dimensions\n"));
}

TEST(MeldaraProgram, RealDcrawWithACameraRawFile) {
  // No camera RAW file ships with the sources; give one through CORV_RAW_SAMPLE.
  const char* sample = std::getenv("CORV_RAW_SAMPLE");
  if (!sample || !*sample || !fs::exists(sample)) GTEST_SKIP() << "no camera RAW file (set CORV_RAW_SAMPLE)";
  Sandbox box;
  RunResult r = box.run({"-p", "1", "-o", "raw.tif", sample});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_GT(readTiff(box.path("raw.tif")).width, 0);
  EXPECT_TRUE(box.leftovers().empty());
}

}  // namespace
}  // namespace corv::fusion
