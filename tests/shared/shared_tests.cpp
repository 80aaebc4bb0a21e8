/*
 * Pins down the behaviour of small system helpers: temporary file names, processor counts,
 * folders, descending sorts, logging, memory blocks and TIFF signatures. Most tests set an
 * environment variable or build an input, call one helper, then check its result along with the
 * files or stdout text it leaves behind. Environment, stdout and the temporary-name counter belong
 * to the whole process, so overrides are held in scoped objects, captures are closed before their
 * text is checked, and name tests compare numbers relative to an earlier call. Failed allocation
 * ends the process, so that case runs in a child.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <set>
#include <vector>

#include "platform/sysinfo.h"
#include "shared/debuglog.h"
#include "shared/memory.h"
#include "shared/sysutil.h"
#include "shared/tempname.h"
#include "shared/tiffsignature.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::ScopedEnv;
using corv::test::TempDir;

namespace {

TEST(TempFileName, NamesCountUpAndFilesAreCreatedExclusively) {
  TempDir dir;
  // Setting TMP steers the created files into this test's own folder; the parent_path check below
  // relies on it.
  ScopedEnv tmp("TMP", dir.path().c_str());
  const std::string first = corv::tempFileName("C:\\photos\\pano.tif", "qrv");
  const std::string second = corv::tempFileName("/home/me/pano.tif", "qrv");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(fs::path(first).parent_path(), dir.path());
  // Both names come from one run's counter: four digits at least, one apart.
  const std::string a = fs::path(first).filename().string(), b = fs::path(second).filename().string();
  ASSERT_EQ(a.substr(0, 4), "pano");
  // Equal length means exactly four digits, so this holds only while the run's counter is below
  // 10000.
  ASSERT_EQ(a.size(), std::string("pano0000.qrv").size());
  EXPECT_EQ(std::stoi(b.substr(4, 4)), std::stoi(a.substr(4, 4)) + 1);
  // The call creates the file as well as choosing its name, which is what reserves the name
  // against other callers.
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

TEST(TempFileName, SkipsNamesThatAlreadyExist) {
  TempDir dir;
  ScopedEnv tmp("TMP", dir.path().c_str());
  // The counter's value depends on what ran earlier, so a probe call reveals it. For clash0007.txt
  // the stem after the five letters of "clash" is 0007, which makes next 8.
  const std::string probe = corv::tempFileName("clash", "txt");
  const int next = std::stoi(fs::path(probe).stem().string().substr(5)) + 1;
  // Someone else already owns the next two names (one is a symlink into another folder).
  auto nameFor = [](int n) {
    char name[64];
    std::snprintf(name, sizeof name, "clash%04d.txt", n);
    return std::string(name);
  };
  corv::test::writeFile(dir / nameFor(next), "theirs");
  // The link's target does not exist, so a check that follows links would report the name as free.
  // The name must still count as taken, and the link must not be replaced or written through.
  fs::create_symlink("/nonexistent/target", dir / nameFor(next + 1));
  const std::string made = corv::tempFileName("clash", "txt");
  // With next at 8, names 8 and 9 are occupied, so the call has to move on to 10.
  EXPECT_EQ(fs::path(made).filename().string(), nameFor(next + 2));
  EXPECT_EQ(readFile(dir / nameFor(next)), "theirs");
  EXPECT_TRUE(fs::is_symlink(dir / nameFor(next + 1)));
}

// Only the last extension is dropped, so pano.x.tif keeps its inner dot, and a dot in a folder
// name such as a.b does not count as an extension.
TEST(TempFileName, BaseNameRules) {
  EXPECT_EQ(corv::tempBaseName("pano.tif"), "pano");
  EXPECT_EQ(corv::tempBaseName("noextension"), "noextension");
  EXPECT_EQ(corv::tempBaseName("C:\\a.b\\pano"), "pano");
  EXPECT_EQ(corv::tempBaseName("/a.b/c/pano.x.tif"), "pano.x");
  EXPECT_EQ(corv::tempBaseName("dir\\sub/name.ext"), "sub/name");  // a '\' wins over '/'
}

TEST(TempFileName, ConcurrentCallersNeverShareAName) {
  TempDir dir;
  ScopedEnv tmp("TMP", dir.path().c_str());
  // The outer vector gets its full size before any thread starts, so each thread's reference stays
  // valid, and each thread appends only to its own list, which needs no lock.
  std::vector<std::vector<std::string>> names(8);
  std::vector<std::thread> threads;
  for (auto& list : names)
    threads.emplace_back([&list] { for (int i = 0; i < 50; ++i) list.push_back(corv::tempFileName("layer.tif", "tif")); });
  // Joining before the lists are read ensures that all pushes have finished.
  for (auto& t : threads) t.join();
  std::set<std::string> unique;
  for (auto& list : names) unique.insert(list.begin(), list.end());
  // 8 threads times 50 names gives 400; a single repeated name would shrink the set.
  EXPECT_EQ(unique.size(), 400u);
}

// Values are clamped to 1..64 and text that is not a number gives 1, while an unset variable gives
// -1, so callers can tell "not set" from a low setting.
TEST(ProcessorCount, ReadsAndClampsTheEnvironment) {
  struct Case { const char* value; int expected; } cases[] = {
      {"0", 1}, {"1", 1}, {"8", 8}, {"64", 64}, {"128", 64}, {"-3", 1}, {"abc", 1}, {nullptr, -1}};
  for (const auto& c : cases) {
    ScopedEnv env("NUMBER_OF_PROCESSORS", c.value);
    EXPECT_EQ(corv::processorCount(), c.expected) << (c.value ? c.value : "(unset)");
  }
}

// The engine's one reading: the variable as read above when it is set, the
// machine's processors when it is not.
TEST(ProcessorCount, WhatTheEngineWorksWith) {
  struct Case { const char* value; int expected; } cases[] = {
      {"0", 1}, {"abc", 1}, {"-2", 1}, {"5", 5}, {"500", 64}};
  for (const auto& c : cases) {
    ScopedEnv env("NUMBER_OF_PROCESSORS", c.value);
    EXPECT_EQ(corv::processorsToUse(), c.expected) << c.value;
  }
  ScopedEnv env("NUMBER_OF_PROCESSORS", nullptr);
  // The clamp also covers sysconf returning -1 on failure, which becomes 1.
  EXPECT_EQ(corv::processorsToUse(), std::clamp(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1, 64));
}

TEST(PlatformSysinfo, ProcessorsMemoryTempFolderClock) {
  {
    ScopedEnv env("NUMBER_OF_PROCESSORS", nullptr);
    EXPECT_GE(corv::platform::processorCount(), 1);
  }
  {
    ScopedEnv env("NUMBER_OF_PROCESSORS", "3");
    EXPECT_EQ(corv::platform::processorCount(), 3);
  }
  EXPECT_GT(corv::platform::physicalMemoryBytes(), 64u << 20);

  // All three variables are cleared first, so /tmp is the fallback. The block below then adds them
  // from lowest to highest priority, TMPDIR, TEMP, TMP, with the earlier ones still set, so each
  // result shows which one wins.
  ScopedEnv tmp("TMP", nullptr), temp("TEMP", nullptr), tmpdir("TMPDIR", nullptr);
  EXPECT_EQ(corv::platform::tempFolder(), "/tmp");
  {
    ScopedEnv d("TMPDIR", "/var/tmpdir/");
    // The trailing slash is removed, so callers can append a separator without doubling it.
    EXPECT_EQ(corv::platform::tempFolder(), "/var/tmpdir");
    ScopedEnv t("TEMP", "/b");
    EXPECT_EQ(corv::platform::tempFolder(), "/b");
    ScopedEnv m("TMP", "/a");
    EXPECT_EQ(corv::platform::tempFolder(), "/a");
  }
  {
    // Per-user folders: an absolute variable, else under the home folder.
    ScopedEnv home("HOME", "/home/ann/"), state("XDG_STATE_HOME", "/var/state/");
    EXPECT_EQ(corv::platform::userBaseFolder("XDG_STATE_HOME", ".local/state"), "/var/state");
    // A relative value is ignored and the folder under HOME is used instead, so the result never
    // depends on the working directory.
    ScopedEnv relative("XDG_STATE_HOME", "state");
    EXPECT_EQ(corv::platform::userBaseFolder("XDG_STATE_HOME", ".local/state"), "/home/ann/.local/state");
    ScopedEnv none("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(corv::platform::userBaseFolder("XDG_CONFIG_HOME", ".config"), "/home/ann/.config");
    // A root home folder must not yield a double slash, nor lose its only one.
    ScopedEnv root("HOME", "/");
    EXPECT_EQ(corv::platform::userBaseFolder("XDG_CONFIG_HOME", ".config"), "/.config");
  }
  const auto t0 = corv::platform::monotonicMillis();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One millisecond of slack is left below the 20 ms sleep.
  EXPECT_GE(corv::platform::monotonicMillis() - t0, 19);
}

TEST(SortDescending, SortsRangesInPlace) {
  std::vector<std::vector<double>> cases = {
      {}, {1}, {1, 2}, {2, 1}, {3, 3, 3}, {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, {-1, 0.5, -7, 100, 0}};
  for (auto values : cases) {
    auto expected = values;
    // Sorting ascending through reverse iterators leaves the vector in descending order.
    std::sort(expected.rbegin(), expected.rend());
    // The last argument is an inclusive index, so an empty vector has no valid range and is
    // skipped.
    if (!values.empty()) corv::sortDescending(values.data(), 0, static_cast<int>(values.size()) - 1);
    EXPECT_EQ(values, expected);
  }
  // Only first..last is touched.
  std::vector<double> part = {0, 1, 2, 3, 9};
  corv::sortDescending(part.data(), 1, 3);
  EXPECT_EQ(part, (std::vector<double>{0, 3, 2, 1, 9}));
}

// The value 5 lands at index 2 because two values, 6 and 7, are larger. They keep their input
// order, 6 before 7, rather than being sorted; the order of the smaller values is left unchecked.
TEST(SortDescending, PartitionKeepsOrderOfTheLargerElements) {
  std::vector<double> values = {6, 1, 7, 3, 5};
  const int pivot = corv::partitionDescending(values.data(), 0, 4);
  EXPECT_EQ(pivot, 2);
  EXPECT_EQ(values[0], 6);
  EXPECT_EQ(values[1], 7);
  EXPECT_EQ(values[2], 5);
}

TEST(DebugLog, WritesOnlyWhenTiffcutIsSet) {
  TempDir dir;
  const fs::path log = dir / "debug.txt";
  {
    ScopedEnv env("TIFFCUT", nullptr);
    testing::internal::CaptureStdout();
    corv::debugLog("nothing %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(log));
  }
  ScopedEnv env("TIFFCUT", log.c_str());
  corv::debugLog("Opening (w): %s", "pano.tif");
  corv::debugLog("Setting dimensions: %dx%d", 640, 480);
  const std::string text = readFile(log);
  // "-- hh:mm:ss.mmm --> message" per line
  const std::string first = text.substr(0, text.find('\n'));
  // The clock time varies between runs, so the line is checked by its length and fixed positions:
  // the time starts at index 3, its first colon is at 5, the dot at 11, and the arrow follows the
  // milliseconds at 15.
  ASSERT_EQ(first.size(), std::string("-- 00:00:00.000 --> Opening (w): pano.tif").size()) << text;
  EXPECT_EQ(first.substr(0, 3), "-- ");
  EXPECT_EQ(first[5], ':');
  EXPECT_EQ(first[11], '.');
  EXPECT_EQ(first.substr(15), " --> Opening (w): pano.tif");
  // Finding the second message as well shows that a later call adds to the log instead of
  // replacing it.
  EXPECT_NE(text.find(" --> Setting dimensions: 640x480\n"), std::string::npos);
}

TEST(Memory, AlignedBlocksReallocAndPages) {
  for (std::size_t size : {1u, 15u, 16u, 1000u, 1u << 20}) {
    auto* block = static_cast<unsigned char*>(corv::allocZeroed(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0);
    block[0] = 42;
    // Growing may move the block, so the old pointer is replaced; the first byte must survive and
    // the 16-byte alignment must hold at the new address too.
    block = static_cast<unsigned char*>(corv::reallocAligned(block, size * 3));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(block[0], 42);
    corv::freeAligned(block);
  }
  // 100000 is not a multiple of the usual 4096-byte page, so writing the first and last bytes
  // checks that the whole requested length is usable.
  auto* pages = static_cast<unsigned char*>(corv::allocPages(100000));
  pages[0] = 1;
  pages[99999] = 2;
  corv::freePages(pages);
}

TEST(Memory, TraceLinesCountPerKind) {
  TempDir dir;
  corv::setTraceEnabled(true);
  testing::internal::CaptureStdout();
  void* a = corv::allocAligned(10);
  void* b = corv::allocAligned(20);
  corv::freeAligned(a);
  corv::freeAligned(b);
  std::FILE* f = corv::traceOpen((dir / "x").c_str(), "wb");
  corv::traceClose(f);
  const std::string out = testing::internal::GetCapturedStdout();
  // Tracing is a process-wide switch, so it is turned off again before the checks, keeping trace
  // lines out of later tests' output.
  corv::setTraceEnabled(false);
  EXPECT_NE(out.find("|alloc|"), std::string::npos);
  EXPECT_NE(out.find("|20\n"), std::string::npos);
  EXPECT_NE(out.find("|free|"), std::string::npos);
  EXPECT_NE(out.find("File|" + (dir / "x").string() + "|open(wb)|"), std::string::npos);
  EXPECT_NE(out.find("|close|"), std::string::npos);
}

TEST(Memory, ReallocFailureReturnsNothingAndKeepsTheBlock) {
  void* block = corv::allocAligned(64);
  testing::internal::CaptureStdout();
  // The size sits just below the top of the range: adding 16 bytes of padding to it would wrap
  // around to 7, so a wrapped request could look small enough to succeed.
  void* grown = corv::reallocAligned(block, SIZE_MAX - 8);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(grown, nullptr);
  EXPECT_NE(out.find("Error reallocating"), std::string::npos);
  // A failed call leaves ownership with the caller, so the original block is still valid and must
  // be freed here.
  corv::freeAligned(block);
}

using MemoryDeathTest = testing::Test;

TEST(MemoryDeathTest, FailedAllocationEndsWithOutOfMemoryCode) {
  TempDir dir;
  const fs::path out = dir / "out.txt";
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
  // EXPECT_EXIT matches only stderr, and the message goes to stdout, so the child redirects stdout
  // to a file that the parent reads once the child has ended.
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        corv::allocAligned(SIZE_MAX / 2);
      },
      testing::ExitedWithCode(156), "");
  const std::string text = readFile(out);
  EXPECT_NE(text.find("Error allocating "), std::string::npos) << text;
  EXPECT_NE(text.find(" bytes of memory\nInsufficient memory available to continue"), std::string::npos) << text;
}

TEST(TiffSignature, FirstBytesTellClassicBigOrNone) {
  using corv::TiffKind;
  // Lengths are given explicitly because the signatures contain zero bytes, at which a plain C
  // string would end. The mark needs only two matching letters, while the kind needs all four
  // bytes, with the version (42 classic, 43 big) stored in the byte order the mark announces.
  const struct {
    std::string_view bytes;
    TiffKind kind;
    bool byteOrderMark;
  } cases[] = {
      {std::string_view("II*\0\x08\0\0\0", 8), TiffKind::Classic, true},
      {std::string_view("MM\0*\0\0\0\x08", 8), TiffKind::Classic, true},
      {std::string_view("II+\0\x08\0\0\0", 8), TiffKind::Big, true},
      {std::string_view("MM\0+\0\x08\0\0", 8), TiffKind::Big, true},
      {std::string_view("II*\0", 4), TiffKind::Classic, true},  // exactly the signature
      {std::string_view("II*", 3), TiffKind::None, true},       // cut short
      {std::string_view("MM", 2), TiffKind::None, true},
      {std::string_view("I", 1), TiffKind::None, false},
      {std::string_view("", 0), TiffKind::None, false},
      {std::string_view("MM*\0", 4), TiffKind::None, true},     // big-endian mark, little-endian version
      {std::string_view("II\0*", 4), TiffKind::None, true},     // and the other way round
      {std::string_view("II,\0", 4), TiffKind::None, true},     // version 44
      {std::string_view("II*\x01", 4), TiffKind::None, true},   // 42 + 256
      {std::string_view("IM*\0", 4), TiffKind::None, false},
      {std::string_view("\xFF\xD8\xFF\xE0", 4), TiffKind::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(corv::tiffKind(c.bytes), c.kind);
    const auto* raw = reinterpret_cast<const unsigned char*>(c.bytes.data());
    // The pointer-and-length overload must agree with the string_view one on every case, including
    // the empty and cut-short inputs.
    EXPECT_EQ(corv::tiffKind(raw, c.bytes.size()), c.kind);
    EXPECT_EQ(corv::hasTiffByteOrderMark(raw, c.bytes.size()), c.byteOrderMark);
  }
}

}  // namespace
