// Noise reduction with GREYCstoration before stitching, through the real batch
// file: corvconv turns each photograph into a binary PPM (16 bits a sample for
// 16-bit TIFFs), the noise reducer (here a stand-in on PATH that records its
// arguments and copies its input) writes its PPM, corvconv turns that into the
// TIFF the stitcher reads. The panorama is the one made without noise
// reduction, and no intermediate file is left. The real program, offscreen.
#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/support/tiff_raster.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

// The largest difference of two rasters of one size, and the mean difference.
template <class Sample>
std::pair<int, double> difference(const corv::test::Raster<Sample>& a, const corv::test::Raster<Sample>& b) {
  int most = 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    const int d = std::abs(static_cast<int>(a.samples[i]) - static_cast<int>(b.samples[i]));
    most = std::max(most, d);
    sum += d;
  }
  return {most, a.samples.empty() ? 0 : sum / static_cast<double>(a.samples.size())};
}

class PreprocessingRunTest : public DeskRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(PreprocessingRunTest, TheNoiseReducerGetsPpmFilesAndItsOutputIsStitched) {
  const int bits = GetParam();
  const std::vector<int> yaws = {-30, 0, 30};
  const fs::path folder = dir / "trip";
  std::vector<std::string> photos = photograph(folder, yaws);
  if (bits == 16) {
    for (std::string& photo : photos) {
      const std::string tiff = photo.substr(0, photo.size() - 4) + ".tif";
      ASSERT_EQ(corv::test::runProgram("/usr/bin/convert", {photo, "-depth", "16", tiff}).exitCode, 0);
      photo = tiff;
    }
  }
  // One TIFF (format 10), with noise reduction.
  const std::string project = writePhotographProject(folder / "trip.cvn", photos, yaws, 10);
  std::string text = readFile(project);
  const std::size_t at = text.find("#-EnablePreProcess 0");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 20, "#-EnablePreProcess 1");
  writeFile(project, text);

  const fs::path bin = dir / "bin", seen = dir / "seen", record = dir / "greyc.txt";
  fs::create_directories(bin);
  fs::create_directories(seen);
  writeFile(bin / "greycstoration",
            "#!/bin/sh\necho \"$@\" >> '" + record.string() + "'\n"
            "while [ $# -gt 0 ]; do case \"$1\" in -restore) in=\"$2\";; -o) out=\"$2\";; esac; shift; done\n"
            "cp \"$in\" '" + seen.string() + "'/ && cp \"$in\" \"$out\"\n");
  fs::permissions(bin / "greycstoration", fs::perms::owner_all);
  fs::create_directories(dir / "config" / "Corvanta");
  // One stitching thread: where photographs overlap, its picture is the same
  // from run to run.
  writeFile(dir / "config" / "Corvanta" / "corvdesk.ini",
            "[Plugins]\r\npreProcessingSoftware=1\r\ngreyc_location=" + (bin / "greycstoration").string() +
                "\r\n[Misc]\r\nprocessorCount=1\r\n");
  auto options = deskOptions();
  options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");

  const auto r = desk({"/nodisplay", "/stitch", project}, options);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  // One noise reduction per photograph, on a PPM of its pixels, with
  // "-bits 16" for 16-bit photographs.
  std::vector<std::string> calls;
  {
    std::istringstream lines(readFile(record));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
  }
  ASSERT_EQ(calls.size(), photos.size()) << readFile(record);
  for (const std::string& call : calls) {
    EXPECT_EQ(call.rfind("-restore ", 0), 0u) << call;
    EXPECT_EQ(call.find(" -bits 16 ") != std::string::npos, bits == 16) << call;
  }
  const std::string header = bits == 16 ? "P6\n640 480\n65535\n" : "P6\n640 480\n255\n";
  std::size_t ppms = 0;
  for (const auto& e : fs::directory_iterator(seen)) {
    ++ppms;
    EXPECT_EQ(e.path().extension(), ".ppm");
    const std::string bytes = readFile(e.path());
    EXPECT_EQ(bytes.substr(0, header.size()), header) << e.path();
    EXPECT_EQ(bytes.size(), header.size() + 640 * 480 * 3 * (bits / 8)) << e.path();
  }
  EXPECT_EQ(ppms, photos.size());
  // The converted copies and the stitcher's inputs are gone.
  EXPECT_TRUE(listing(dir / "tmp").empty()) << ::testing::PrintToString(listing(dir / "tmp"));

  // The same panorama as without noise reduction (the stand-in changes nothing).
  text.replace(at, 20, "#-EnablePreProcess 0");
  writeFile(project, text);
  const auto plain = desk({"/nodisplay", "/stitch", project}, options);
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  const fs::path reduced = folder / "trip0001.tif", reference = folder / "trip0002.tif";
  if (bits == 16) {
    corv::test::Raster16 a, b;
    ASSERT_TRUE(corv::test::readTiff(reduced, a));
    ASSERT_TRUE(corv::test::readTiff(reference, b));
    ASSERT_EQ(a.samples.size(), b.samples.size());
    EXPECT_EQ(difference(a, b).first, 0);
  } else {
    corv::test::Raster8 a, b;
    ASSERT_TRUE(corv::test::readTiff(reduced, a));
    ASSERT_TRUE(corv::test::readTiff(reference, b));
    ASSERT_EQ(a.samples.size(), b.samples.size());
    const auto [most, mean] = difference(a, b);
    EXPECT_LE(most, 2);
    EXPECT_LT(mean, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Bits, PreprocessingRunTest, ::testing::Values(8, 16),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "_bit"; });

}  // namespace
}  // namespace corv::desk::test
