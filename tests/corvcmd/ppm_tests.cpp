// corvconv and binary PPM files, as the noise-reduction stage uses them: TIFF
// to PPM and back without losing a bit (8 and 16 bits a sample), PPM headers
// as other programs write them (comments, other maximum values), and crafted
// files refused with a message, without a giant allocation and without output.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tiff_raster.h"

namespace fs = std::filesystem;
using corv::test::programPath;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::runProgram;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// Runs in the folder itself, so the tests pass bare file names, and relative names are covered
// along the way.
RunResult convert(const fs::path& folder, const std::string& input, const std::string& output) {
  RunOptions options;
  options.workDir = folder;
  return runProgram(programPath("corvconv"), {input, output}, options);
}

// Samples as a PPM holds them: one byte, or two with the high byte first.
std::string ppmSamples(const std::vector<std::uint16_t>& samples, bool wide) {
  // With wide false the high byte is dropped, so the samples must be at most 255 then. With wide
  // true, 258 becomes the bytes 1 and 2.
  std::string bytes;
  for (const std::uint16_t v : samples) {
    if (wide) bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xFF);
  }
  return bytes;
}

TEST(Ppm, TiffToPpmAndBackKeepsEverySample) {
  TempDir temp;
  // Constants known at compile time, which lets the lambdas below use w without capturing it. An
  // RGB row of 8-bit samples is 37 * 3 = 111 bytes, not a multiple of four, so any padding of rows
  // would show up in the comparison.
  const int w = 37, h = 11;
  // 16 bits: the whole range, high and low bytes differing; RGBA (the alpha
  // channel is left out of the PPM).
  const auto fill16 = [](int y, std::uint16_t* row) {
    // The cast keeps the value modulo 65536. Column 1 of row 0 starts with 1777 * 7 = 12439, or
    // 0x3097, whose two bytes differ, so swapped bytes cannot go unnoticed. Neighbouring channels
    // differ by 257 * 7 = 1799.
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<std::uint16_t>((x * 1777 + y * 6007 + c * 257) * 7);
  };
  ASSERT_TRUE(corv::test::writeTiff16(temp / "wide.tif", w, h, 4, fill16));
  const auto fill8 = [](int y, std::uint8_t* row) {
    // Here x counts samples, not pixels, so the three channels of a pixel differ by 5 each, modulo
    // 256.
    for (int x = 0; x < w * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 5 + y * 11);
  };
  ASSERT_TRUE(corv::test::writeTiff8(temp / "narrow.tif", w, h, 3, fill8));

  for (const int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    const std::string name = bits == 16 ? "wide" : "narrow";
    RunResult r = convert(temp.path(), name + ".tif", name + ".ppm");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Computed from the same fill functions that made the TIFF, not read back from it, so an error
    // in writing or reading the TIFF shows as well.
    std::vector<std::uint16_t> expected;
    for (int y = 0; y < h; ++y) {
      std::vector<std::uint16_t> row16(w * 4);
      std::vector<std::uint8_t> row8(w * 3);
      if (bits == 16) fill16(y, row16.data());
      else fill8(y, row8.data());
      // The source rows have four samples a pixel at 16 bits and three at 8 bits, hence the two
      // strides; in both cases three are kept.
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) expected.push_back(bits == 16 ? row16[x * 4 + c] : row8[x * 3 + c]);
    }
    const std::string header = "P6\n37 11\n" + std::string(bits == 16 ? "65535" : "255") + "\n";
    // The whole file is compared, so a different blank in the header or a byte too many at the end
    // fails too.
    EXPECT_EQ(readFile(temp / (name + ".ppm")), header + ppmSamples(expected, bits == 16));

    // The output name holds a blank and differs from the source's name, so the TIFF that is read
    // back is a new file.
    r = convert(temp.path(), name + ".ppm", name + " again.tif");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::uint16_t> back;
    if (bits == 16) {
      corv::test::Raster16 raster;
      ASSERT_TRUE(corv::test::readTiff(temp / (name + " again.tif"), raster));
      // Three channels, although the 16-bit source had four: the alpha channel was lost on the way
      // to the PPM and is not made up again.
      EXPECT_EQ(raster.channels, 3);
      back.assign(raster.samples.begin(), raster.samples.end());
    } else {
      corv::test::Raster8 raster;
      ASSERT_TRUE(corv::test::readTiff(temp / (name + " again.tif"), raster));
      EXPECT_EQ(raster.channels, 3);
      // Widened to 16 bits so that both depths are compared with the same expected vector.
      back.assign(raster.samples.begin(), raster.samples.end());
    }
    EXPECT_EQ(back, expected);
  }
  // A 16-bit PPM becomes an 8-bit JPEG.
  const RunResult r = convert(temp.path(), "wide.ppm", "wide.jpg");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // FF D8 is the marker every JPEG stream begins with. The input, wide.ppm, was written by the
  // first round of the loop above.
  EXPECT_EQ(readFile(temp / "wide.jpg").substr(0, 2), "\xFF\xD8");
}

TEST(Ppm, HeadersAsOtherProgramsWriteThem) {
  TempDir temp;
  struct Case {
    const char* name;
    std::string bytes;
    int bits;                           // of the TIFF written
    std::vector<std::uint16_t> samples;  // its first pixel's samples
  };
  // Byte strings that hold a zero are built with an explicit length, as the constructor from a
  // plain literal stops at the first zero. Scaling goes to the full range of the depth and rounds:
  // with maximum 15, 7 becomes 7 * 255 / 15 = 119; with maximum 1000, 0x01F4 = 500 becomes 500 *
  // 65535 / 1000 = 32767.5, rounded to 32768. A maximum above 255 means two bytes a sample and a
  // 16-bit TIFF.
  const Case cases[] = {
      {"comments and blanks of every kind",
       std::string("P6 # made by hand\r\n# another line\n 1\t1\r\n#\n255\n") + "\x01\x02\x03", 8, {1, 2, 3}},
      {"a comment as the blank after the maximum value", std::string("P6\n1 1\n255# end\n") + "\x04\x05\x06", 8,
       {4, 5, 6}},
      {"a maximum value below 255 is scaled", std::string("P6\n1 1\n15\n") + std::string("\x00\x0F\x07", 3), 8, {0, 255, 119}},
      {"16 bits", std::string("P6\n1 1\n65535\n") + std::string("\xFF\xFE\x00\x01\x80\x00", 6), 16,
       {65534, 1, 32768}},
      {"a 16-bit maximum value of 1000 is scaled", std::string("P6\n1 1\n1000\n") + std::string("\x03\xE8\x00\x00\x01\xF4", 6),
       16, {65535, 0, 32768}},
      {"more after the pixels (a second image)", std::string("P6\n1 1\n255\n") + "\x07\x08\x09P6\n", 8, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(temp / "in.ppm", c.bytes);
    const RunResult r = convert(temp.path(), "in.ppm", "out.tif");
    // The loop reuses in.ppm and out.tif, so a failed conversion must end the test here; otherwise
    // the output of the case before would be judged.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.bits == 16) {
      corv::test::Raster16 raster;
      ASSERT_TRUE(corv::test::readTiff(temp / "out.tif", raster));
      // The images are one pixel in size, so three samples are the whole picture.
      EXPECT_EQ(std::vector<std::uint16_t>(raster.samples.begin(), raster.samples.begin() + 3), c.samples);
    } else {
      corv::test::Raster8 raster;
      ASSERT_TRUE(corv::test::readTiff(temp / "out.tif", raster));
      EXPECT_EQ(std::vector<std::uint16_t>(raster.samples.begin(), raster.samples.begin() + 3), c.samples);
    }
  }
}

TEST(Ppm, CraftedFilesAreRefusedWithTheirReason) {
  TempDir temp;
  struct Case {
    const char* name;
    std::string bytes;
    // A part of the message that has to appear on the error stream; the text around it is left
    // open.
    const char* says;
  };
  // Exactly what a 4 x 4 image of 8-bit samples needs: 4 * 4 * 3 = 48 bytes. In the cases with
  // that size, the header or the missing byte is therefore the one thing wrong.
  const std::string pixels(48, '\x10');
  // The sizes are checked against the bytes at hand: 1000 * 1000 pixels * 3 samples * 2 bytes =
  // 6000000, and a 2 x 2 image of 16 bits needs 24 bytes where 23 are given. The product for the
  // huge image, 2999999994000000003, still fits 64 bits but not 32, while a width of 20 digits
  // fits neither and is refused as a number. In the sample case 0x65 is 101, one above the maximum
  // of 100.
  const Case cases[] = {
      {"nothing after the magic number", "P6", "\"P6\" is not followed by a blank"},
      {"no size", "P6\n", "the file ends before its width"},
      {"no maximum value", "P6\n4 4\n", "the file ends before its maximum value"},
      {"no blank before the pixels", "P6\n4 4\n255", "the file ends in its header"},
      {"a letter after the maximum value", "P6\n4 4\n255x" + pixels, "the maximum value is not followed by a blank"},
      {"a negative width", "P6\n-4 4\n255\n" + pixels, "the width is not a number"},
      {"an empty image", "P6\n0 4\n255\n" + pixels, "the image is empty (0 x 4)"},
      {"maximum value 0", "P6\n4 4\n0\n" + pixels, "the maximum value is 0"},
      {"maximum value above 65535", "P6\n4 4\n65536\n" + pixels, "the maximum value is too large (at most 65535)"},
      {"a width of 20 digits", "P6\n99999999999999999999 1\n255\n" + pixels, "the width is too large"},
      {"a huge image in a small file", "P6\n999999999 999999999\n255\n" + pixels,
       "the file is truncated: 999999999 x 999999999 pixels need 2999999994000000003 bytes, it holds 48"},
      {"a million pixels of 16 bits in 48 bytes", "P6\n1000 1000\n65535\n" + pixels,
       "the file is truncated: 1000 x 1000 pixels need 6000000 bytes, it holds 48"},
      {"one byte short", "P6\n4 4\n255\n" + pixels.substr(1), "the file is truncated"},
      {"16 bits one byte short", "P6\n2 2\n65535\n" + std::string(23, '\0'), "the file is truncated"},
      {"a sample above the maximum value", "P6\n1 1\n100\n" + std::string("\x10\x65\x10", 3),
       "a sample (101) is above the maximum value 100"},
      {"an ASCII PPM", "P3\n1 1\n255\n1 2 3\n", "is not a JPEG, TIFF, BMP or binary PPM image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(temp / "crafted.ppm", c.bytes);
    // Under a memory limit far below what the declared sizes would take.
    RunOptions options;
    options.workDir = temp.path();
    // ulimit -v counts in KiB, so the program gets about 390 MiB of address space. The exec
    // replaces the shell, which keeps the limit and makes the exit code corvconv's own. The
    // program's path is passed as $0, so it needs no quoting inside the script.
    const RunResult r = runProgram("/bin/sh", {"-c", "ulimit -v 400000; exec \"$0\" crafted.ppm out.tif",
                                               programPath("corvconv").string()},
                                   options);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A bad_alloc in the message would mean that the memory had been asked for before the header
    // was checked against the file's length.
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    // No case may create the output, so nothing has to be removed between rounds.
    EXPECT_FALSE(fs::exists(temp / "out.tif"));
  }
}

}  // namespace
