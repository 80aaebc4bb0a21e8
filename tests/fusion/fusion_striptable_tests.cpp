// Inputs whose strip table is damaged, over a generated table: entries
// missing, byte counts short, too large, zero, offsets past the end of the
// file. A file whose rows cannot all be read as written is refused naming
// it, with the same line and exit code on any number of threads; damage that
// leaves every strip whole in the file (a count larger than its data, still
// inside the file) reads as the undamaged file does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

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
using test::readStripTable;
using test::StripTable;
using test::TestImage;
using test::withStripTable;

constexpr int kWidth = 40, kHeight = 150, kStripRows = 16;  // 10 strips, the last of 6 rows
constexpr int kStrips = (kHeight + kStripRows - 1) / kStripRows;

enum class Damage {
  missingEntries,   // both lists end early
  missingOffsets,   // StripOffsets ends early
  missingCounts,    // StripByteCounts ends early
  shortCount,       // a count below the strip's bytes
  largerCount,      // a count beyond the strip's bytes, still inside the file
  countPastEnd,     // a count that runs past the end of the file
  zeroCount,
  offsetPastEnd,    // a strip that begins after the end of the file
};
const char* damageName(Damage d) {
  switch (d) {
    case Damage::missingEntries: return "entries missing";
    case Damage::missingOffsets: return "offsets missing";
    case Damage::missingCounts: return "counts missing";
    case Damage::shortCount: return "a short count";
    case Damage::largerCount: return "a larger count inside the file";
    case Damage::countPastEnd: return "a count past the end";
    case Damage::zeroCount: return "a zero count";
    default: return "an offset past the end";
  }
}

struct Case {
  Damage damage;
  int bits;         // 8 or 16
  int samples;      // 3 RGB, 4 RGBA
  int compression;  // TIFF code: 1 none, 5 LZW
  int strip;        // the strip damaged (missing: the first strip without its entries)
  double amount;    // 0 .. 1: how short, how much larger, how far past the end
};

std::string describe(const Case& c) {
  return std::string(damageName(c.damage)) + " at strip " + std::to_string(c.strip) + ", " + std::to_string(c.bits) +
         "-bit " + (c.samples == 4 ? "RGBA" : "RGB") + (c.compression == 1 ? ", uncompressed" : ", LZW") +
         ", amount " + std::to_string(c.amount).substr(0, 4);
}

// Every strip of every picture differs, so a strip read from another place
// shows.
TestImage picture(int bits, int samples, int seed) {
  const int maxValue = bits == 8 ? 255 : 65535;
  return makeImage(kWidth, kHeight, samples, bits, [=](int x, int y, int c) -> std::uint16_t {
    if (c == 3) return static_cast<std::uint16_t>(x < 6 && y > 100 ? 0 : maxValue);
    const double v = 0.5 + 0.45 * std::sin(x * 0.21 + y * 0.057 * (c + 1) + seed);
    return static_cast<std::uint16_t>(v * maxValue);
  });
}

// The damaged table, and the row a refusal names (-1: the file reads whole).
std::pair<StripTable, int> damaged(const Case& c, const std::string& file) {
  StripTable t = readStripTable(file);
  EXPECT_EQ(t.offsets.size(), static_cast<std::size_t>(kStrips));
  const std::size_t k = static_cast<std::size_t>(c.strip);
  const std::uint64_t count = t.counts[k];
  int row = c.strip * kStripRows;
  // The size of the file once the table is rewritten (it grows by the lists).
  const std::uint64_t size = file.size() + test::tableGrowth(t);
  switch (c.damage) {
    case Damage::missingEntries:
      t.offsets.resize(k);
      t.counts.resize(k);
      break;
    case Damage::missingOffsets:
      t.offsets.resize(k);
      break;
    case Damage::missingCounts:
      t.counts.resize(k);
      break;
    case Damage::shortCount:
      // Uncompressed: any byte less. Compressed: at most half the strip.
      t.counts[k] = std::clamp<std::uint64_t>(
          static_cast<std::uint64_t>(count * (c.compression == 1 ? c.amount : c.amount / 2)), 1, count - 1);
      break;
    case Damage::largerCount:
      // Up to the end of the file, never past it.
      t.counts[k] += std::max<std::uint64_t>(1, static_cast<std::uint64_t>((size - t.offsets[k] - count) * c.amount));
      row = -1;
      break;
    case Damage::countPastEnd:
      t.counts[k] = size - t.offsets[k] + 1 + static_cast<std::uint64_t>(5000 * c.amount);
      break;
    case Damage::zeroCount:
      t.counts[k] = 0;
      break;
    case Damage::offsetPastEnd:
      t.offsets[k] = size + static_cast<std::uint64_t>(5000 * c.amount);
      break;
  }
  // An uncompressed file of more than two strips whose first two counts
  // differ (neither 0) gets counts the TIFF library calculates from the image
  // length instead of its own: 15 rows' bytes for this picture's strips of 16
  // rows (150 rows in 10 strips), so its first strip comes up short.
  if (c.compression == 1 && t.counts.size() > 1 && t.counts[0] != t.counts[1] && t.counts[0] != 0 && t.counts[1] != 0)
    row = 0;
  return {t, row};
}

// The generated table: every kind of damage at two random strips and
// amounts, for 8 and 16 bits, RGB and RGBA, uncompressed and LZW.
std::vector<Case> generatedCases() {
  std::mt19937 rng(10402);
  const Damage damages[] = {Damage::missingEntries, Damage::missingOffsets, Damage::missingCounts,
                            Damage::shortCount,     Damage::largerCount,    Damage::countPastEnd,
                            Damage::zeroCount,      Damage::offsetPastEnd};
  std::vector<Case> cases;
  for (const Damage d : damages)
    for (int k = 0; k < 16; ++k) {
      Case c{d, k % 2 ? 16 : 8, k / 2 % 2 ? 4 : 3, k / 4 % 2 ? 5 : 1, 0, 0};
      // A list that ends early holds at least one entry.
      const bool missing = d == Damage::missingEntries || d == Damage::missingOffsets || d == Damage::missingCounts;
      c.strip = missing ? 1 + static_cast<int>(rng() % (kStrips - 1)) : static_cast<int>(rng() % kStrips);
      c.amount = std::uniform_real_distribution<double>(0.05, 0.95)(rng);
      cases.push_back(c);
    }
  return cases;
}

struct Folder {
  TempDir dir;
  Folder() { fs::create_directories(dir / "tmp"); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  RunResult run(const std::vector<std::string>& args, int threads) const {
    RunOptions o;
    o.workDir = dir.path();
    o.env["TMP"] = (dir / "tmp").string();
    o.env["NUMBER_OF_PROCESSORS"] = std::to_string(threads);
    o.timeoutSeconds = 60;
    return corv::test::runProgram(corv::test::programPath("Meldara"), args, o);
  }
};

void PrintTo(Damage d, std::ostream* os) { *os << damageName(d); }

class MeldaraStripTable : public ::testing::TestWithParam<Damage> {};

// Each case is fused with an undamaged picture on 1 to 8 threads.
TEST_P(MeldaraStripTable, RefusedAlikeOnEveryThreadCountOrReadWhole) {
  for (const Case& c : generatedCases()) {
    if (c.damage != GetParam()) continue;
    SCOPED_TRACE(describe(c));
    Folder f;
    test::writeTiff(f.path("good.tif"), picture(c.bits, c.samples, 1), test::Storage::contiguous, c.compression);
    test::writeTiff(f.path("whole.tif"), picture(c.bits, c.samples, 2), test::Storage::contiguous, c.compression);
    const std::string file = corv::test::readFile(f.path("whole.tif"));
    const auto [table, row] = damaged(c, file);
    corv::test::writeFile(f.path("d.tif"), withStripTable(file, table));
    // The undamaged file's fusion, for damage that leaves the file whole.
    const RunResult reference = f.run({"-o", "reference.tif", "good.tif", "whole.tif"}, 1);
    ASSERT_EQ(reference.exitCode, 0) << reference.out;
    const std::string expected = corv::test::readFile(f.path("reference.tif"));
    for (int threads = 1; threads <= 8; ++threads) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const std::string out = "out" + std::to_string(threads) + ".tif";
      const RunResult r = f.run({"-o", out, "good.tif", "d.tif"}, threads);
      if (row < 0) {
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(corv::test::readFile(f.path(out)) == expected) << "the output differs from the undamaged file's";
        continue;
      }
      EXPECT_EQ(r.exitCode, parentExitCode(-1)) << r.out;
      const std::string line = "[2/2] Analyzing d.tif\nError reading scanline " + std::to_string(row) + " of d.tif\n";
      EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_FALSE(fs::exists(f.path(out)));
    }
    EXPECT_TRUE(fs::is_empty(f.dir / "tmp"));
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, MeldaraStripTable,
                         ::testing::Values(Damage::missingEntries, Damage::missingOffsets, Damage::missingCounts,
                                           Damage::shortCount, Damage::largerCount, Damage::countPastEnd,
                                           Damage::zeroCount, Damage::offsetPastEnd),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string name = damageName(info.param);
                           std::string out;
                           bool upper = true;
                           for (const char ch : name) {
                             if (ch == ' ') {
                               upper = true;
                               continue;
                             }
                             out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
                             upper = false;
                           }
                           return out;
                         });

}  // namespace
}  // namespace corv::fusion
