// The pages Meldara takes from a TIFF file of several: every directory of the
// chain must be whole and readable, or the run is refused naming the file and
// the page before anything is written; reduced-resolution images (thumbnails)
// and transparency masks among the pages are left out with a line naming them.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_images.h"
#include "tests/support/run_program.h"

namespace corv::fusion {
namespace {

namespace fs = std::filesystem;
using corv::test::parentExitCode;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::TempDir;
using corv::test::writeFile;
using test::makeImage;
using test::Page;
using test::readTiff;
using test::TestImage;
using test::writeTiff;
using test::writeTiffPages;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A working folder with its own temporary folder.
struct Box {
  TempDir dir;
  fs::path temp;
  Box() : temp(dir / "tmp") { fs::create_directories(temp); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  RunResult run(const std::vector<std::string>& args) const {
    RunOptions o;
    o.workDir = dir.path();
    o.env["TMP"] = temp.string();
    o.env["NUMBER_OF_PROCESSORS"] = "4";
    return corv::test::runProgram(corv::test::programPath("Meldara"), args, o);
  }
};

// A textured scene photographed at `stops`, 48 x 40, gamma 2.2; `samples` 1
// for grey.
TestImage shot(double stops, int samples = 3, int width = 48, int height = 40) {
  return makeImage(width, height, samples, 8, [=](int x, int y, int c) -> std::uint16_t {
    const double radiance = 0.02 * std::pow(60.0, x / (width - 1.0)) * (1.0 + 0.3 * std::sin(x * 0.8 + c) * std::cos(y * 0.6));
    const double v = std::min(1.0, radiance * std::pow(2.0, stops));
    return static_cast<std::uint16_t>(std::pow(v, 1 / 2.2) * 255);
  });
}

// Full-size pages of a bracket, placed by position tags off the origin (as a
// page lying at 0, 0 would widen the canvas).
std::vector<Page> bracket() {
  std::vector<Page> pages;
  const double stops[] = {-2, 0, 2};
  for (int k = 0; k < 3; ++k) {
    Page page;
    page.image = shot(stops[k]);
    page.image.position = std::make_pair(4 + k, 3 + k);
    pages.push_back(page);
  }
  return pages;
}

// Where one page lies in a classic little-endian TIFF as libtiff wrote it.
struct PageLayout {
  std::uint64_t directory = 0;  // its offset
  std::uint64_t entries = 0;
  std::uint64_t stripsBegin = 0, stripsEnd = 0;
  std::uint64_t link() const { return directory + 2 + 12 * entries; }  // where the next directory's offset is
};

std::vector<PageLayout> layoutOf(const std::string& path) {
  const std::string bytes = readFile(path);
  EXPECT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
  std::vector<PageLayout> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tif, nullptr);
  if (!tif) return pages;
  do {
    PageLayout p;
    p.directory = TIFFCurrentDirOffset(tif);
    p.entries = static_cast<unsigned char>(bytes[p.directory]) + 256u * static_cast<unsigned char>(bytes[p.directory + 1]);
    p.stripsBegin = UINT64_MAX;
    for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
      p.stripsBegin = std::min(p.stripsBegin, TIFFGetStrileOffset(tif, s));
      p.stripsEnd = std::max(p.stripsEnd, TIFFGetStrileOffset(tif, s) + TIFFGetStrileByteCount(tif, s));
    }
    pages.push_back(p);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// Writes a 32-bit little-endian value into the file at offset.
void patchLong(const std::string& path, std::uint64_t offset, std::uint32_t value) {
  std::string bytes = readFile(path);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  writeFile(path, bytes);
}

// The offset of a page's directory entry for tag.
std::uint64_t entryOf(const std::string& path, const PageLayout& page, int tag) {
  const std::string bytes = readFile(path);
  for (std::uint64_t k = 0; k < page.entries; ++k) {
    const std::uint64_t at = page.directory + 2 + 12 * k;
    if (static_cast<unsigned char>(bytes[at]) + 256 * static_cast<unsigned char>(bytes[at + 1]) == tag) return at;
  }
  ADD_FAILURE() << "no entry for tag " << tag;
  return 0;
}

void cutAt(const std::string& path, std::uint64_t size) { fs::resize_file(path, size); }

// A file of several pages whose chain of directories is broken: cut off at
// every page's end and inside every part of a page (strips, directory entry
// count, entries, link, values kept outside the entries), linked on past the
// end of the file or back to a page already read, or with a value of a page
// past the end. Every such run is refused before anything is written, naming
// the file and the page that cannot be read (a cut inside the first page's
// directory leaves a file that cannot be opened at all).
TEST(MeldaraPageChain, ABrokenChainIsRefusedNamingTheFileAndThePage) {
  struct Case {
    std::string name;
    std::vector<bool> directoryFirst;  // per page; empty: none
    // Changes the intact file, given its layout and size.
    std::function<void(const std::string&, const std::vector<PageLayout>&, std::uint64_t)> damage;
    // What the output says: one of these. Whether the library reads what is
    // left of a cut directory decides between them where there are two.
    std::vector<std::string> messages;
  };
  const std::string kEnds = ": the file ends before its directory\n";
  const std::string kUnopenable = "Couldn't open TIFF file: bracket.tif\nCannot open TIFF file for reading: bracket.tif\n";
  auto page = [](int n) { return "Cannot read page " + std::to_string(n) + " of TIFF file bracket.tif"; };
  auto cut = [](auto where) {
    return [where](const std::string& path, const std::vector<PageLayout>& p, std::uint64_t size) {
      cutAt(path, where(p, size));
    };
  };
  const std::vector<Case> cases = {
      {"EndOfPage1", {}, cut([](auto& p, auto) { return p[1].stripsBegin; }), {page(2) + kEnds}},
      {"EndOfPage2", {}, cut([](auto& p, auto) { return p[2].stripsBegin; }), {page(3) + kEnds}},
      {"InsideStripsOfPage2", {}, cut([](auto& p, auto) { return (p[1].stripsBegin + p[1].stripsEnd) / 2; }),
       {page(2) + kEnds}},
      {"InsideStripsOfLastPage", {}, cut([](auto& p, auto) { return (p[2].stripsBegin + p[2].stripsEnd) / 2; }),
       {page(3) + kEnds}},
      {"InsideEntryCountOfPage2", {}, cut([](auto& p, auto) { return p[1].directory + 1; }),
       {page(2) + kEnds}},
      {"InsideEntriesOfPage2", {}, cut([](auto& p, auto) { return p[1].directory + 2 + 12 * 3 + 5; }), {page(2)}},
      {"InsideEntriesOfLastPage", {}, cut([](auto& p, auto) { return p[2].link() - 7; }), {page(3)}},
      {"InsideLinkOfPage2", {}, cut([](auto& p, auto) { return p[1].link() + 2; }), {page(2)}},
      {"InsideLinkOfLastPage", {}, cut([](auto& p, auto) { return p[2].link() + 3; }), {page(3)}},
      {"InsideLastValueOfPage2", {}, cut([](auto& p, auto) { return p[2].stripsBegin - 3; }), {page(2)}},
      {"InsideLastValueOfLastPage", {}, cut([](auto&, auto size) { return size - 3; }), {page(3)}},
      {"InsideStripsOfPage1", {}, cut([](auto& p, auto) { return (p[0].stripsBegin + p[0].stripsEnd) / 2; }),
       {kUnopenable}},
      {"InsideEntriesOfPage1", {}, cut([](auto& p, auto) { return p[0].directory + 2 + 12 * 3 + 5; }),
       {kUnopenable}},
      {"InsideLinkOfPage1", {}, cut([](auto& p, auto) { return p[0].link() + 2; }), {kUnopenable, page(1)}},
      {"InsideLastValueOfPage1", {}, cut([](auto& p, auto) { return p[1].stripsBegin - 3; }),
       {kUnopenable, page(1)}},
      // Pages whose directory comes before their strips: a cut inside the
      // strips leaves every directory whole, and the rows the page lacks are
      // what cannot be read.
      {"InsideStripsOfLastPageAfterItsDirectory", {false, false, true},
       cut([](auto& p, auto) { return p[2].stripsBegin + 48 * 3 * 20; }),
       {"Error reading scanline 16 of bracket.tif (page 3)\n"}},
      {"InsideStripsOfPage2AfterItsDirectory", {false, true, false},
       cut([](auto& p, auto) { return p[1].stripsBegin + 48 * 3 * 36; }),
       {"Error reading scanline 32 of bracket.tif (page 2)\n"}},
      // Uncut files.
      {"LinkPastTheEnd", {},
       [](const std::string& path, auto& p, std::uint64_t size) {
         patchLong(path, p[2].link(), static_cast<std::uint32_t>(size + 4096));
       },
       {page(4) + kEnds}},
      {"LinkBackToAnEarlierPage", {},
       [](const std::string& path, auto& p, std::uint64_t) {
         patchLong(path, p[2].link(), static_cast<std::uint32_t>(p[1].directory));
       },
       {page(4) + ": the chain of pages leads back to page 2\n"}},
      {"LinkToItself", {},
       [](const std::string& path, auto& p, std::uint64_t) {
         patchLong(path, p[0].link(), static_cast<std::uint32_t>(p[0].directory));
       },
       {page(2) + ": the chain of pages leads back to page 1\n"}},
      // The library passes over a position it cannot read: the page would
      // lie at 0, 0.
      {"PositionOfPage2PastTheEnd", {},
       [](const std::string& path, auto& p, std::uint64_t size) {
         patchLong(path, entryOf(path, p[1], TIFFTAG_XPOSITION) + 8, static_cast<std::uint32_t>(size + 100));
       },
       {page(2) + ": its directory runs past the end of the file\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box box;
    std::vector<Page> pages = bracket();
    for (std::size_t k = 0; k < c.directoryFirst.size(); ++k) pages[k].directoryFirst = c.directoryFirst[k];
    const std::string file = box.path("bracket.tif");
    writeTiffPages(file, pages);
    const std::vector<PageLayout> layout = layoutOf(file);
    ASSERT_EQ(layout.size(), 3u);
    for (std::size_t k = 0; k < c.directoryFirst.size(); ++k) {
      if (c.directoryFirst[k]) {
        ASSERT_GT(layout[k].stripsBegin, layout[k].directory) << "page " << k + 1;
      }
    }
    c.damage(file, layout, fs::file_size(file));
    writeTiff(box.path("single.tif"), shot(1));
    const RunResult r = box.run({"-o", "out.tif", "single.tif", "bracket.tif"});
    EXPECT_EQ(r.exitCode, parentExitCode(-1)) << r.out;
    EXPECT_TRUE(std::any_of(c.messages.begin(), c.messages.end(), [&](auto& m) { return contains(r.out, m); }))
        << r.out;
    EXPECT_FALSE(fs::exists(box.path("out.tif")));
    EXPECT_TRUE(fs::is_empty(box.temp));
  }
}

// A refused run leaves an output already there as it was.
TEST(MeldaraPageChain, ARefusedRunKeepsTheEarlierOutput) {
  Box box;
  const std::string file = box.path("bracket.tif");
  writeTiffPages(file, bracket());
  const std::vector<PageLayout> layout = layoutOf(file);
  ASSERT_EQ(layout.size(), 3u);
  cutAt(file, layout[2].stripsBegin);
  writeFile(box.path("out.tif"), "an earlier result");
  const RunResult r = box.run({"-o", "out.tif", "bracket.tif"});
  EXPECT_EQ(r.exitCode, parentExitCode(-1)) << r.out;
  EXPECT_EQ(readFile(box.path("out.tif")), "an earlier result");
}

// The kinds of page that are not pictures of the scene.
enum Mark : char { kFull = 'F', kThumbnail = 'T', kMask = 'M', kReducedMask = 'R' };

Page markedPage(Mark mark, const Page& full) {
  Page page;
  switch (mark) {
    case kFull: return full;
    case kThumbnail:  // a small darker view of the scene at the origin
      page.image = shot(-3, 3, 12, 10);
      page.subfileType = FILETYPE_REDUCEDIMAGE;
      break;
    case kMask:  // full size, grey, at the origin
      page.image = makeImage(48, 40, 1, 8, [](int x, int, int) -> std::uint16_t { return x < 24 ? 0 : 255; });
      page.subfileType = FILETYPE_MASK;
      break;
    case kReducedMask:
      page.image = makeImage(12, 10, 1, 8, [](int, int y, int) -> std::uint16_t { return y < 5 ? 0 : 255; });
      page.subfileType = FILETYPE_REDUCEDIMAGE | FILETYPE_MASK;
      break;
  }
  return page;
}

void expectSamePixels(const std::string& result, const std::string& reference) {
  const TestImage a = readTiff(result), b = readTiff(reference);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.position, b.position);
  EXPECT_TRUE(a.values == b.values) << "the pixels differ";
}

// Thumbnails and masks first, between the full-size pages and last: each is
// left out with a line naming the file and the page (its place among the
// file's directories), and the result is, pixel for pixel, the fusion of the
// full-size pages alone.
TEST(MeldaraPageKinds, ThumbnailsAndMasksAreLeftOut) {
  Box box;
  const std::vector<Page> full = bracket();
  writeTiffPages(box.path("full.tif"), full);
  const RunResult reference = box.run({"-o", "reference.tif", "full.tif"});
  ASSERT_EQ(reference.exitCode, 0) << reference.out;
  const std::vector<std::string> cases = {"TFFF", "FTFF", "FFFT", "MFFF", "FFMF", "FFFM",
                                          "TMFFF", "FTFMF", "FFFMT", "RFFF", "FFRF", "TFRFMFT"};
  for (const std::string& marks : cases) {
    SCOPED_TRACE(marks);
    std::vector<Page> pages;
    std::size_t next = 0;
    for (char m : marks) pages.push_back(markedPage(static_cast<Mark>(m), full[m == kFull ? next++ : 0]));
    const std::string name = "marked" + marks + ".tif", output = "out" + marks + ".tif";
    writeTiffPages(box.path(name), pages);
    const RunResult r = box.run({"-o", output, name});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Input Images: 3\n")) << r.out;
    int analyzed = 0;
    for (std::size_t k = 0; k < marks.size(); ++k) {
      const std::string picture = name + " (page " + std::to_string(k + 1) + ")";
      const char m = marks[k];
      const std::string left = m == kFull ? "" : m == kMask ? "a transparency mask" : "a reduced-resolution image (thumbnail)";
      if (m == kFull) {
        ++analyzed;
        EXPECT_TRUE(contains(r.out, "[" + std::to_string(analyzed) + "/3] Analyzing " + picture)) << r.out;
        EXPECT_FALSE(contains(r.out, "Leaving out " + picture)) << r.out;
      } else {
        EXPECT_TRUE(contains(r.out, "Leaving out " + picture + ": " + left + "\n")) << r.out;
        EXPECT_FALSE(contains(r.out, "Analyzing " + picture)) << r.out;
      }
    }
    ASSERT_TRUE(fs::exists(box.path(output)));
    expectSamePixels(box.path(output), box.path("reference.tif"));
    EXPECT_TRUE(fs::is_empty(box.temp));
  }
}

// A file of several pages none of which is full size gives no input, and says
// so; the other inputs are fused as they would be without it, and with no
// other input there is nothing to fuse. A file of one page is its picture
// however it is marked.
TEST(MeldaraPageKinds, AFileWithoutAFullSizePageGivesNoInput) {
  Box box;
  const std::vector<Page> full = bracket();
  writeTiff(box.path("dark.tif"), full[0].image);
  writeTiff(box.path("bright.tif"), full[2].image);
  const Page thumbnail = markedPage(kThumbnail, full[0]), mask = markedPage(kMask, full[0]);
  writeTiffPages(box.path("thumbnails.tif"), {thumbnail, thumbnail});
  writeTiffPages(box.path("extras.tif"), {mask, thumbnail});
  const std::string kNone = " holds no full-size image: none of its pages is fused\n";

  ASSERT_EQ(box.run({"-o", "reference.tif", "dark.tif", "bright.tif"}).exitCode, 0);
  RunResult r = box.run({"-o", "withThumbnails.tif", "dark.tif", "thumbnails.tif", "bright.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Leaving out thumbnails.tif (page 1): a reduced-resolution image (thumbnail)\n"
                              "Leaving out thumbnails.tif (page 2): a reduced-resolution image (thumbnail)\n"
                              "thumbnails.tif" + kNone))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Input Images: 2\n")) << r.out;
  expectSamePixels(box.path("withThumbnails.tif"), box.path("reference.tif"));

  for (const std::vector<std::string>& inputs :
       {std::vector<std::string>{"extras.tif"}, std::vector<std::string>{"thumbnails.tif", "extras.tif"}}) {
    std::vector<std::string> args = {"-o", "nothing.tif"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    r = box.run(args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Leaving out extras.tif (page 1): a transparency mask\n"
                                "Leaving out extras.tif (page 2): a reduced-resolution image (thumbnail)\n"
                                "extras.tif" + kNone))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Fatal Error: Not enough images specified for fusion\n")) << r.out;
    EXPECT_FALSE(fs::exists(box.path("nothing.tif")));
  }

  // One page marked as a thumbnail, alone in its file: still the input given.
  Page marked = full[2];
  marked.subfileType = FILETYPE_REDUCEDIMAGE;
  writeTiffPages(box.path("markedBright.tif"), {marked});
  r = box.run({"-o", "withMarked.tif", "dark.tif", "markedBright.tif"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Leaving out")) << r.out;
  EXPECT_TRUE(contains(r.out, "Input Images: 2\n")) << r.out;
  expectSamePixels(box.path("withMarked.tif"), box.path("reference.tif"));
  EXPECT_TRUE(fs::is_empty(box.temp));
}

}  // namespace
}  // namespace corv::fusion
