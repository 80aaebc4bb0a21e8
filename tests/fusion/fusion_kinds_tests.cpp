// What Meldara takes a file for and what it writes: the kind of an input or
// of the output is told by the last suffix of the file's name in any letter
// case (a folder's name never counts), the first bytes telling JPEG from TIFF
// among inputs; and every page of a TIFF file of several pages is fused as a
// picture of its own, as the same pages given as files of their own are.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_images.h"
#include "tests/support/run_program.h"

namespace corv::fusion {
namespace {

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using test::makeImage;
using test::Page;
using test::Storage;
using test::TestImage;
using test::writeTiff;
using test::writeTiffPages;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A working folder with its own temporary folder; the tests' stand-in dcraw
// is found first on PATH and notes every call in dcraw.log.
struct Box {
  TempDir dir;
  fs::path temp;
  fs::path log;
  Box() : temp(dir / "tmp"), log(dir / "dcraw.log") { fs::create_directories(temp); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  RunResult run(const std::vector<std::string>& args) const {
    RunOptions o;
    o.workDir = dir.path();
    o.env["TMP"] = temp.string();
    o.env["NUMBER_OF_PROCESSORS"] = "4";
    const char* path = std::getenv("PATH");
    o.env["PATH"] = std::string(CORV_FAKE_DCRAW_DIR) + ":" + (path ? path : "/usr/bin:/bin");
    o.env["FAKE_DCRAW_LOG"] = log.string();
    return corv::test::runProgram(corv::test::programPath("Meldara"), args, o);
  }
  // The calls of the stand-in dcraw since the last look, each as its arguments.
  std::vector<std::vector<std::string>> dcrawCalls() const {
    std::vector<std::vector<std::string>> result(1);
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line == "--end--") result.emplace_back();
      else result.back().push_back(line);
    }
    result.pop_back();
    fs::remove(log);
    return result;
  }
  std::string bytes(const std::string& name) const { return fs::exists(path(name)) ? readFile(path(name)) : ""; }
  void makeFolderOf(const std::string& name) const { fs::create_directories(fs::path(path(name)).parent_path()); }
};

// A textured scene with a smooth change of brightness, photographed at an
// exposure of `stops`, gamma 2.2; with four samples the corners are
// transparent.
TestImage shot(double stops, int bits, int samples = 3) {
  const int maxValue = bits == 8 ? 255 : 65535;
  return makeImage(48, 40, samples, bits, [=](int x, int y, int c) -> std::uint16_t {
    if (c == 3) return (x < 6 && y < 6) || (x > 41 && y > 33) ? 0 : maxValue;
    const double radiance = 0.02 * std::pow(60.0, x / 47.0) * (1.0 + 0.3 * std::sin(x * 0.8 + c) * std::cos(y * 0.6));
    const double v = std::min(1.0, radiance * std::pow(2.0, stops));
    return static_cast<std::uint16_t>(std::pow(v, 1 / 2.2) * maxValue);
  });
}

// An 8-bit RGB image as a JPEG of quality 95.
void writeJpeg(const std::string& path, const TestImage& im) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, f);
  info.image_width = static_cast<JDIMENSION>(im.width);
  info.image_height = static_cast<JDIMENSION>(im.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(im.width) * 3);
  for (int y = 0; y < im.height; ++y) {
    for (int x = 0; x < im.width; ++x)
      for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + c] = static_cast<unsigned char>(im.at(x, y, c));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

enum class Kind { jpeg, tiff };

Kind kindOfBytes(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8)
    return Kind::jpeg;
  EXPECT_TRUE(bytes.rfind(std::string("II*\0", 4), 0) == 0 || bytes.rfind(std::string("MM\0*", 4), 0) == 0)
      << "neither JPEG nor TIFF bytes";
  return Kind::tiff;
}

TEST(MeldaraNames, InputsAreReadAsTheKindTheirNamesTell) {
  Box box;
  const TestImage dark = shot(-1.5, 8), bright = shot(1.5, 8);
  // The same two photographs under plain names, as JPEGs and as TIFFs.
  writeJpeg(box.path("dark.jpg"), dark);
  writeJpeg(box.path("bright.jpg"), bright);
  writeTiff(box.path("dark.tif"), dark);
  writeTiff(box.path("bright.tif"), bright);
  ASSERT_EQ(box.run({"-o", "fromJpeg.tif", "dark.jpg", "bright.jpg"}).exitCode, 0);
  ASSERT_EQ(box.run({"-o", "fromTiff.tif", "dark.tif", "bright.tif"}).exitCode, 0);
  const std::string fromJpeg = box.bytes("fromJpeg.tif"), fromTiff = box.bytes("fromTiff.tif");
  ASSERT_NE(fromJpeg, "");
  ASSERT_NE(fromTiff, "");

  struct Case {
    std::string darkName, brightName;
    Kind content;
  };
  const std::vector<Case> cases = {
      {"dark.JPG", "bright.JPG", Kind::jpeg},
      {"dark.Jpg", "bright.Jpg", Kind::jpeg},
      {"dark.jpeg", "bright.jpeg", Kind::jpeg},
      {"dark.JPEG", "bright.JPEG", Kind::jpeg},
      {"dark.jPeG", "bright.JpG", Kind::jpeg},
      {"shots.tif/dark.jpg", "shots.tif/bright.Jpg", Kind::jpeg},
      {"IMG.CR2.JPG", "IMG.nef.jpg", Kind::jpeg},
      // The first bytes tell a JPEG named as a TIFF.
      {"dark.TIF", "bright.tiff", Kind::jpeg},
      {"dark.TIFF", "bright.TIFF", Kind::tiff},
      {"dark.tiff", "bright.tiff", Kind::tiff},
      {"dark.Tif", "bright.Tif", Kind::tiff},
      {"dark.tIF", "bright.TiFf", Kind::tiff},
      {"shots.jpg/dark.tif", "shots.jpg/bright.tif", Kind::tiff},
      {"shots.JPG/dark.Tiff", "my.photos/bright.TIF", Kind::tiff},
      {"dark.jpg.TIF", "bright.raw.tif", Kind::tiff},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.darkName + " " + c.brightName);
    const std::string folder = "case" + std::to_string(i) + "/";
    const std::string darkPath = folder + c.darkName, brightPath = folder + c.brightName;
    box.makeFolderOf(darkPath);
    box.makeFolderOf(brightPath);
    if (c.content == Kind::jpeg) {
      writeJpeg(box.path(darkPath), dark);
      writeJpeg(box.path(brightPath), bright);
    } else {
      writeTiff(box.path(darkPath), dark);
      writeTiff(box.path(brightPath), bright);
    }
    const std::string output = folder + "out.tif";
    const RunResult r = box.run({"-o", output, darkPath, brightPath});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(box.dcrawCalls().empty()) << "handed to dcraw";
    EXPECT_FALSE(contains(r.out, "Converting RAW file")) << r.out;
    // Read as their kind: the result of the same pictures under plain names.
    EXPECT_TRUE(box.bytes(output) == (c.content == Kind::jpeg ? fromJpeg : fromTiff));
    EXPECT_TRUE(fs::is_empty(box.temp));
  }

  // A name whose last suffix names neither kind is a camera RAW file, whatever
  // its folders or its earlier suffixes are called.
  for (const std::string name : {"IMG_1.CR2", "shots.jpg/IMG_1.cr2", "IMG_1.jpg.nef", "shots.tif/IMG_1",
                                 "IMG_1.JPG.Raw", "shots.JPEG/IMG_1.tiff.dng"}) {
    SCOPED_TRACE(name);
    const std::string path = "raw/" + name;
    box.makeFolderOf(path);
    std::ofstream(box.path(path)) << "raw bytes";
    const RunResult r = box.run({"-o", "raw/out.tif", path});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const auto calls = box.dcrawCalls();
    EXPECT_FALSE(calls.empty()) << r.out;
    if (!calls.empty()) {
      EXPECT_EQ(calls.front(), (std::vector<std::string>{"-i", "-v", path}));
    }
    EXPECT_TRUE(contains(r.out, "\nConverting RAW file...\n")) << r.out;
  }
}

TEST(MeldaraNames, TheOutputIsWrittenInTheKindItsNameTells) {
  Box box;
  // A bracket (fused in the last iteration) and two frames of one exposure
  // (one group: its result is the output).
  writeTiff(box.path("dark.tif"), shot(-1.5, 16));
  writeTiff(box.path("bright.tif"), shot(1.5, 16));
  writeTiff(box.path("first.tif"), shot(0, 16));
  writeTiff(box.path("second.tif"), shot(0, 16));
  const std::vector<std::vector<std::string>> inputSets = {{"dark.tif", "bright.tif"}, {"first.tif", "second.tif"}};
  struct Case {
    std::string name;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"out.jpg", Kind::jpeg},           {"out.JPG", Kind::jpeg},           {"out.Jpg", Kind::jpeg},
      {"out.jpeg", Kind::jpeg},          {"out.JPEG", Kind::jpeg},          {"out.jPeG", Kind::jpeg},
      {"shots.tif/out.Jpg", Kind::jpeg}, {"out.tif.Jpeg", Kind::jpeg},      {"out.tif", Kind::tiff},
      {"out.TIFF", Kind::tiff},          {"out.tiff", Kind::tiff},          {"out.Tif", Kind::tiff},
      {"shots.jpg/out.tif", Kind::tiff}, {"shots.JPG/out", Kind::tiff},     {"out.jpg.tif", Kind::tiff},
      {"out.Jpg.TIFF", Kind::tiff},      {"out", Kind::tiff},
  };
  for (std::size_t set = 0; set < inputSets.size(); ++set) {
    std::vector<std::string> args = inputSets[set];
    const std::string prefix = "set" + std::to_string(set) + "/";
    fs::create_directories(box.path(prefix));
    // References under the plainest names.
    args.insert(args.begin(), {"-o", prefix + "reference.jpg"});
    ASSERT_EQ(box.run(args).exitCode, 0);
    args[1] = prefix + "reference.tif";
    ASSERT_EQ(box.run(args).exitCode, 0);
    const std::string jpeg = box.bytes(prefix + "reference.jpg"), tiff = box.bytes(prefix + "reference.tif");
    ASSERT_EQ(kindOfBytes(jpeg), Kind::jpeg);
    ASSERT_EQ(kindOfBytes(tiff), Kind::tiff);
    for (const Case& c : cases) {
      SCOPED_TRACE(prefix + c.name);
      const std::string output = prefix + c.name;
      box.makeFolderOf(output);
      args[1] = output;
      const RunResult r = box.run(args);
      EXPECT_EQ(r.exitCode, 0) << r.out;
      const std::string written = box.bytes(output);
      ASSERT_NE(written, "") << r.out;
      EXPECT_EQ(kindOfBytes(written), c.kind);
      EXPECT_TRUE(written == (c.kind == Kind::jpeg ? jpeg : tiff));
      EXPECT_TRUE(fs::is_empty(box.temp));
    }
  }
}

// The pictures of one bracket: exposures that repeat (so some are fused in
// groups first), in strips, in planes of their own and LZW-compressed, with
// transparent corners and placed by position tags in some of the cases.
std::vector<Page> bracketPages(int count, int bits, bool alpha, bool placed) {
  const double stops[] = {-2, 0, 2, 0.1, -1.9, 1, 2.1, -1, 0.05};
  std::vector<Page> pages;
  for (int k = 0; k < count; ++k) {
    Page page;
    page.image = shot(stops[k], bits, alpha ? 4 : 3);
    if (placed) page.image.position = std::make_pair(3 * k, 2 * k);
    page.storage = k % 3 == 1 ? Storage::planar : Storage::contiguous;
    page.compression = k % 3 == 2 ? COMPRESSION_LZW : COMPRESSION_NONE;
    pages.push_back(page);
  }
  return pages;
}

TEST(MeldaraPages, EveryPageIsFusedAsTheSamePagesGivenAsFiles) {
  for (int bits : {8, 16}) {
    for (int count = 2; count <= 9; ++count) {
      SCOPED_TRACE(::testing::Message() << count << " pages of " << bits << " bits");
      Box box;
      const std::vector<Page> pages = bracketPages(count, bits, count % 3 == 0, count % 2 == 1);
      writeTiffPages(box.path("bracket.tif"), pages);
      std::vector<std::string> separate;
      for (int k = 0; k < count; ++k) {
        separate.push_back("page" + std::to_string(k + 1) + ".tif");
        writeTiff(box.path(separate.back()), pages[static_cast<std::size_t>(k)].image,
                  pages[static_cast<std::size_t>(k)].storage, pages[static_cast<std::size_t>(k)].compression);
      }
      // Auto-bracketed copies, the preview (its cached reductions) and one
      // iteration beside the defaults; a file of one page around the pages.
      std::vector<std::string> options;
      std::string suffix = ".tif";
      switch (count % 4) {
        case 1: options = {"-b", "1"}; break;
        case 2: options = {"--gScale", "1", "--gConstrain", "30x30"}, suffix = ".jpg"; break;
        case 3: options = {"-p", "1"}; break;
        default: break;
      }
      std::vector<std::string> fromPages = options, fromFiles = options;
      fromPages.insert(fromPages.end(), {"-o", "pages" + suffix});
      fromFiles.insert(fromFiles.end(), {"-o", "files" + suffix});
      const bool withSingle = count == 4 || count == 7;
      if (withSingle) {
        writeTiff(box.path("single.tif"), shot(0.5, bits));
        fromPages.push_back("single.tif");
        fromFiles.push_back("single.tif");
      }
      fromPages.push_back("bracket.tif");
      fromFiles.insert(fromFiles.end(), separate.begin(), separate.end());
      const RunResult a = box.run(fromPages), b = box.run(fromFiles);
      ASSERT_EQ(a.exitCode, 0) << a.out;
      ASSERT_EQ(b.exitCode, 0) << b.out;
      const int pictures = count + (withSingle ? 1 : 0);
      EXPECT_TRUE(contains(a.out, "Input Images: " + std::to_string(pictures) + "\n")) << a.out;
      EXPECT_TRUE(contains(a.out, "] Analyzing bracket.tif (page " + std::to_string(count) + ")")) << a.out;
      const std::string fused = box.bytes("pages" + suffix);
      ASSERT_NE(fused, "");
      EXPECT_TRUE(fused == box.bytes("files" + suffix)) << "differs from the pages given as files";
      if (suffix == ".tif") EXPECT_TRUE(fs::is_empty(box.temp));
    }
  }
}

TEST(MeldaraPages, APageThatCannotBeReadIsNamed) {
  Box box;
  // Three pages; the second holds floating-point samples.
  TIFF* tif = TIFFOpen(box.path("bracket.tif").c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (int k = 0; k < 3; ++k) {
    const bool floating = k == 1;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, floating ? 32 : 8);
    if (floating) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<unsigned char> row(16 * 3 * (floating ? 4 : 1), 0);
    for (int y = 0; y < 8; ++y) ASSERT_GE(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 0);
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
  const RunResult r = box.run({"-o", "out.tif", "bracket.tif"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "[2/3] Analyzing bracket.tif (page 2)\nUnsupported TIFF image bracket.tif (page 2): "
                              "32 bits per sample"))
      << r.out;
  EXPECT_FALSE(fs::exists(box.path("out.tif")));
  EXPECT_TRUE(fs::is_empty(box.temp));
}

}  // namespace
}  // namespace corv::fusion
