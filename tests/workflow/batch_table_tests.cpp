// The processing batch file over a generated table of projects and settings:
// every stitcher, output format, stack arrangement, stacker, blender,
// pre- and post-processing program, crop, clean-up, shutdown, launch and
// full-turn choice, in a window and unattended. The table covers every pair
// of choices and every three of the choices that shape the stages.
//
// For each case the batch file, its command and check files, the stitcher
// scripts, the claim file, the script as changed, what the scripter says
// about the run and every message shown are reduced to one fingerprint. The
// fingerprints the scripter made when the table was written stand in
// golden/batch_table.txt, so that a change to the scripter that changes one
// byte of what a case writes shows here.
//
//   CORV_UPDATE_GOLDEN=1        writes the fingerprints anew
//   CORV_BATCH_TABLE_DUMP=dir   writes every case's full text into dir (one
//                               file a case), to compare two versions with diff
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "desk/project/scripttext.h"
#include "desk/services/cMsgBoxSuppressor.h"
#include "desk/services/miscellaneous.h"
#include "desk/services/interfaces.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/photographguard.h"
#include "platform/stalefolders.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {

namespace {

// ---- The choices --------------------------------------------------------------

enum Factor {
  Stitcher,        // corvweave, CORVWEAVE.EXE, PTmender, nona
  Format,          // TIFF_m, TIFF_mask, TIFF, JPEG, PNG, PSD_mask, PSB_nomask, an unknown token
  ColourCorrection,
  Processors,      // the machine's count (3), 1, 2, 3
  Photographs,     // the arrangements below
  StackMode,       // stackerProgramMode 0, 1, 2
  BlendOnOutput,   // runBlenderOnOutput
  Blender,         // blendingSoftware 0..2, and a number no program has
  Stacker,         // stackingSoftware 0..2, and a number no program has
  Crop,            // croppedFinalOutput
  PreProcessing,   // off, Neat Image bare, Neat Image with profile and preset, GREYCstoration x3, unknown
  PostProcessing,  // off, typed, from the file as in the settings, from the file answered No, answered Yes
  Intermediates,   // (removeIntermediateFiles, recycleIntermediateFiles)
  RemoveInputs,
  Shutdown,
  Session,         // window, command line, batch queue (messages suppressed)
  Launch,          // off, default viewer, preview viewer, preview viewer not shown from the command line
  Turn,            // projection and field of view
  EnblendArguments,
  RunFolder,       // (runByHand, runFolder)
  Output,          // the output name given
  TemporaryFolder,
  MinimizeMemory,
  Smartblend,      // corvloop missing, present with 24, present with 2 as the iterator's image count
  Corvshape,       // present or not
  ShowDialogs,     // the show-dialogs argument
  Existing,        // nothing, earlier outputs given up, a file of the user's beside them
  Claim,           // none, held by the caller (the batch queue)
  Validation,      // none, accepts and rewrites the script
  Names,           // JPEG files, 16-bit RGB TIFFs, JPEGs in a folder named with % and &, 8-bit TIFFs
  Refusal,         // none, or what stops the build: see runCase
  FactorCount
};

constexpr int kLevels[] = {4, 8, 2, 4, 9, 3, 2, 4, 4, 2, 7, 5, 4, 2, 2,
                           3, 4, 7, 4, 4, 5, 3, 2, 3, 2, 2, 3, 2, 2, 4, 14};
static_assert(std::size(kLevels) == FactorCount);

// A build that stops early writes little: what stops it meets only the
// choices that decide how it stops, and no case stops without need.
constexpr Factor kRefusalPartners[] = {Session, ShowDialogs, Output, Format, Claim, RunFolder, Existing};

// The choices that shape the stages (which run, on which files): every three
// of them meet in some case.
constexpr Factor kStageShaping[] = {Stitcher, Format,    Processors, Photographs, StackMode,
                                    BlendOnOutput, Blender, Stacker, Crop,      Intermediates};

using Case = std::array<int, FactorCount>;

// ---- A covering table -----------------------------------------------------------

// A fixed sequence of numbers (splitmix64): the same table on every machine.
class Sequence {
 public:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_ = 20240611;
};

// One set of factors whose combinations of levels must all appear in the table.
struct Interaction {
  std::vector<int> factors;
  std::vector<char> covered;  // by the combination's index (mixed radix over the factors' levels)
  int uncovered = 0;

  int indexOf(const Case& c) const {
    int index = 0;
    for (int f : factors) index = index * kLevels[f] + c[static_cast<std::size_t>(f)];
    return index;
  }
  bool involves(int f) const { return std::find(factors.begin(), factors.end(), f) != factors.end(); }
};

// Cases that reach deep into one stage, where five or more choices must meet:
// the table begins with them.
std::vector<Case> deepCases() {
  auto with = [](std::initializer_list<std::pair<Factor, int>> levels) {
    Case c{};
    for (const auto& [f, level] : levels) c[static_cast<std::size_t>(f)] = level;
    return c;
  };
  return {
      // enblend's further tries round a full turn, and on a part of one
      with({{Format, 0}, {Photographs, 2}, {BlendOnOutput, 1}, {Turn, 1}, {Crop, 1}, {Intermediates, 1}}),
      with({{Format, 1}, {Photographs, 3}, {StackMode, 1}, {BlendOnOutput, 1}, {Turn, 4}, {Processors, 2}}),
      // layers blended before stacking by Multiblend and Smartblend, stacked by each stacker
      with({{Format, 0}, {Photographs, 4}, {StackMode, 1}, {BlendOnOutput, 1}, {Blender, 2}, {Stacker, 2}}),
      with({{Format, 0}, {Photographs, 8}, {StackMode, 1}, {BlendOnOutput, 1}, {Blender, 1}, {Stacker, 0},
            {Smartblend, 2}}),
      with({{Format, 1}, {Photographs, 5}, {StackMode, 1}, {BlendOnOutput, 1}, {Blender, 0}, {Stacker, 1},
            {Corvshape, 1}, {Intermediates, 2}}),
      // GREYCstoration on 16-bit photographs, then a typed post-processing command
      with({{Format, 2}, {Photographs, 1}, {PreProcessing, 5}, {Names, 1}, {PostProcessing, 1}}),
      // every clean-up, the shutdown and the launch, run by hand from a run folder
      with({{Format, 0}, {Photographs, 3}, {StackMode, 2}, {BlendOnOutput, 1}, {Crop, 1}, {Intermediates, 2},
            {RemoveInputs, 1}, {Shutdown, 1}, {Launch, 1}, {RunFolder, 2}}),
      // a name to be asked for, without a dialog to ask it or given empty
      with({{Output, 3}, {ShowDialogs, 1}, {Refusal, 10}}),
      with({{Output, 3}, {ShowDialogs, 1}, {Refusal, 11}}),
  };
}

// Greedy covering (one row at a time, the best of several candidates): every
// pair of factors, and every three of the stage-shaping ones, after the deep
// cases.
std::vector<Case> coveringTable() {
  std::vector<Interaction> interactions;
  auto add = [&](std::vector<int> factors) {
    int size = 1;
    for (int f : factors) size *= kLevels[f];
    interactions.push_back({std::move(factors), std::vector<char>(static_cast<std::size_t>(size), 0), size});
  };
  auto partners = [](int f) {
    return std::find(std::begin(kRefusalPartners), std::end(kRefusalPartners), f) != std::end(kRefusalPartners);
  };
  for (int a = 0; a < FactorCount; ++a)
    for (int b = a + 1; b < FactorCount; ++b)
      if (b != Refusal || partners(a)) add({a, b});
  constexpr int shaping = static_cast<int>(std::size(kStageShaping));
  for (int a = 0; a < shaping; ++a)
    for (int b = a + 1; b < shaping; ++b)
      for (int c = b + 1; c < shaping; ++c) add({kStageShaping[a], kStageShaping[b], kStageShaping[c]});

  auto cover = [&](const Case& row) {
    for (auto& i : interactions) {
      char& seen = i.covered[static_cast<std::size_t>(i.indexOf(row))];
      if (!seen) seen = 1, --i.uncovered;
    }
  };
  Sequence random;
  std::vector<Case> rows = deepCases();
  for (const Case& row : rows) cover(row);
  auto left = [&] {
    int n = 0;
    for (const auto& i : interactions) n += i.uncovered;
    return n;
  };
  while (left() > 0) {
    Case best{};
    int bestGain = -1;
    for (int candidate = 0; candidate < 12; ++candidate) {
      Case row{};
      std::array<bool, FactorCount> fixed{};
      // Start from a combination nobody covers yet.
      const std::size_t start = static_cast<std::size_t>(random.below(static_cast<int>(interactions.size())));
      for (std::size_t k = 0; k < interactions.size(); ++k) {
        const Interaction& i = interactions[(start + k) % interactions.size()];
        if (i.uncovered == 0) continue;
        const int size = static_cast<int>(i.covered.size());
        int index = random.below(size);
        while (i.covered[static_cast<std::size_t>(index)]) index = (index + 1) % size;
        for (std::size_t n = i.factors.size(); n-- > 0;) {
          const int f = i.factors[n];
          row[static_cast<std::size_t>(f)] = index % kLevels[f];
          fixed[static_cast<std::size_t>(f)] = true;
          index /= kLevels[f];
        }
        break;
      }
      // The other factors one by one, in a shuffled order, each at the level
      // that covers most of what is still missing.
      std::vector<int> order;
      for (int f = 0; f < FactorCount; ++f)
        if (!fixed[static_cast<std::size_t>(f)]) order.push_back(f);
      for (std::size_t k = order.size(); k > 1; --k)
        std::swap(order[k - 1], order[static_cast<std::size_t>(random.below(static_cast<int>(k)))]);
      for (int f : order) {
        int bestLevel = 0, bestCount = -1;
        // Where nothing is gained, a build is not stopped.
        const int offset = f == Refusal ? 0 : random.below(kLevels[f]);
        for (int n = 0; n < kLevels[f]; ++n) {
          const int level = (n + offset) % kLevels[f];
          row[static_cast<std::size_t>(f)] = level;
          int count = 0;
          for (const auto& i : interactions) {
            if (!i.involves(f)) continue;
            bool ready = true;
            for (int g : i.factors) ready = ready && (g == f || fixed[static_cast<std::size_t>(g)]);
            if (ready && !i.covered[static_cast<std::size_t>(i.indexOf(row))]) ++count;
          }
          if (count > bestCount) bestCount = count, bestLevel = level;
        }
        row[static_cast<std::size_t>(f)] = bestLevel;
        fixed[static_cast<std::size_t>(f)] = true;
      }
      int gain = 0;
      for (const auto& i : interactions) gain += !i.covered[static_cast<std::size_t>(i.indexOf(row))];
      if (gain > bestGain) bestGain = gain, best = row;
    }
    cover(best);
    rows.push_back(best);
  }
  return rows;
}

std::string caseKey(const Case& c) {
  std::string key;
  for (int level : c) key += "0123456789abcdefghijklmnopqrstuvwxyz"[level];
  return key;
}

// ---- Fingerprints -----------------------------------------------------------------

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

std::string tablePath() { return std::string(CORV_SOURCE_DIR) + "/tests/workflow/golden/batch_table.txt"; }

// A TIFF of one directory that holds only its bits per sample (one value in
// the entry, or three behind an offset).
std::string tiffWithBits(int bits, int samples) {
  std::string t = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 2, 1, 3, 0, static_cast<char>(samples), 0, 0, 0};
  if (samples == 1) {
    t += {static_cast<char>(bits), 0, 0, 0};
  } else {
    t += {26, 0, 0, 0};
  }
  t += {0, 0, 0, 0};
  for (int k = 0; k < samples && samples > 1; ++k) t += {static_cast<char>(bits), 0};
  return t;
}

}  // namespace

class BatchTableTest : public WorkflowTest, public ::testing::WithParamInterface<int> {
 protected:
  BatchTableTest() {
    for (const char* d : {"run", "systmp", "in/100% & more"}) fs::create_directories(root / d);
    for (int k = 1; k <= 7; ++k) {
      const std::string n = std::to_string(k);
      corv::test::writeFile(path("in/img" + n + ".jpg"), "jpeg " + n);
      corv::test::writeFile(path("in/100% & more/img" + n + ".jpg"), "jpeg " + n);
      corv::test::writeFile(path("in/deep" + n + ".tif"), tiffWithBits(16, 3));
      corv::test::writeFile(path("in/flat" + n + ".tif"), tiffWithBits(8, 1));
    }
    // Every blending program the table chooses is installed (the runs
    // without theirs: missing_blender_tests.cpp).
    for (const char* blender : {"ext/smartblend", "ext/multiblend"}) corv::test::writeFile(path(blender), "");
    // The system's temporary folder and processor count, as the table has them.
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"TMP", path("systmp")},
                                      {"NUMBER_OF_PROCESSORS", "3"}}) {
      if (const char* before = std::getenv(name)) saved_[name] = before;
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~BatchTableTest() override {
    for (const char* name : {"TMP", "NUMBER_OF_PROCESSORS"}) {
      if (saved_.count(name)) ::setenv(name, saved_[name].c_str(), 1);
      else ::unsetenv(name);
    }
  }

  // Everything a case made goes: the output, run and temporary folders
  // hold nothing of the case before.
  void clearAfterCase() {
    lastBatchOutputClaim().reset();
    for (const char* d : {"out", "run", "tmp", "systmp"}) {
      for (const auto& e : fs::directory_iterator(root / d)) fs::remove_all(e.path());
    }
  }

  // The text of every file under the test's folder, photographs aside.
  std::string filesText() {
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& p = it->path();
      const std::string relative = fs::relative(p, root).string();
      if (relative == "in" || relative == "prog" || relative == "ext" || relative == "xdg") {
        it.disable_recursion_pending();
        continue;
      }
      if (p.filename() == corv::platform::kFolderMarkName) continue;
      if (it->is_directory()) entries.push_back(p.string() + "/\n");
      else entries.push_back(p.string() + "\n" + corv::test::readFile(p.string()) + "\n");
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& e : entries) text += e;
    return text;
  }

  // The case's text with the run's changing parts named: the test's folder,
  // corvdesk's private folder, the version, the process (the run's part
  // token is named by the caller).
  std::string normalized(std::string text) {
    // The private folder's name holds the process id and a random part; in
    // the batch file it stands escaped too.
    text = std::regex_replace(text, std::regex("qrvdesk_[0-9]+_[A-Za-z0-9]{6}"), "<own>");
    text = replaceAll(text, root.string(), "<T>");
    text = replaceAll(text, " " + cSettings::versionText() + " Project", " <V> Project");
    text = replaceAll(text, "corvdesk (process " + std::to_string(::getpid()) + ")", "corvdesk (process <P>)");
    return text;
  }

  std::string runCase(const Case& c);

  std::map<std::string, std::string> saved_;
};

std::string BatchTableTest::runCase(const Case& c) {
  auto level = [&](Factor f) { return c[static_cast<std::size_t>(f)]; };

  // Settings.
  app_.settings = std::make_shared<cSettings>();
  s().setDefaults();
  const char* const tempFolders[] = {"tmp", "tmp/100% & co", ""};
  const std::string temporary = *tempFolders[level(TemporaryFolder)] ? path(tempFolders[level(TemporaryFolder)]) : "";
  if (!temporary.empty()) fs::create_directories(temporary);
  s().temporaryDirectory = temporary;
  const char* const stitchers[] = {"ext/corvweave", "ext/CORVWEAVE.EXE", "ext/PTmender", "ext/nona"};
  s().PTStitcherLocation = path(stitchers[level(Stitcher)]);
  s().enblendLocation = path("ext/enblend");
  s().enfuseLocation = path("ext/enfuse");
  s().smartblendLocation = path("ext/smartblend");
  s().multiblendLocation = path("ext/multiblend");
  s().combinezLocation = path("ext/CombineZM");
  s().previewViewer = path("ext/viewer");
  s().processorCount = level(Processors);
  s().blendingSoftware = static_cast<std::int16_t>(level(Blender) == 3 ? 7 : level(Blender));
  s().stackingSoftware = static_cast<std::int16_t>(level(Stacker) == 3 ? 9 : level(Stacker));
  s().croppedFinalOutput = static_cast<std::int16_t>(level(Crop));
  const int intermediates[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  s().removeIntermediateFiles = static_cast<std::int16_t>(intermediates[level(Intermediates)][0]);
  s().recycleIntermediateFiles = static_cast<std::int16_t>(intermediates[level(Intermediates)][1]);
  s().removeInputFiles = static_cast<std::int16_t>(level(RemoveInputs));
  s().launchFinalImage = level(Launch) != 0;
  s().useSystemDefaultViewer = level(Launch) == 1;
  s().minimizeCorvweaveMemoryUse = static_cast<std::int16_t>(level(MinimizeMemory));
  s().smartblend_iterator_image_count = level(Smartblend) == 2 ? 2 : 24;
  s().smartblend_arguments = "-t 0 -m 1";
  s().multiblend_arguments = "--nomask";
  s().enfuse_arguments = "  --exposure-weight=1  ";
  s().meldara_arguments = " -x 2";
  const char* const enblendArguments[] = {"", "-a -v", "-a -w", "--wrap=both -v "};
  s().enblend_arguments = *enblendArguments[level(EnblendArguments)] ? enblendArguments[level(EnblendArguments)]
                                                                      : cSettings::getEnblendDefaultArgs();
  switch (level(PreProcessing)) {
    case 1: case 2:
      s().preProcessingSoftware = 0;
      s().neatImageLocation = path("ext/NeatImage");
      s().neatImageProfileLocation = level(PreProcessing) == 2 ? path("ext/camera.dnp") : "";
      s().neatImageFilterPresetLocation = level(PreProcessing) == 2 ? path("ext/filter.nfp") : "";
      break;
    case 3: case 4: case 5:
      s().preProcessingSoftware = 1;
      s().greyc_location = path("ext/greycstoration");
      if (level(PreProcessing) == 4) {
        s().greyc_alpha = s().greyc_sigma = s().greyc_p = s().greyc_a = s().greyc_dt = -1;
        s().greyc_iter = -1;
      } else if (level(PreProcessing) == 5) {
        s().greyc_alpha = 0.3f;
        s().greyc_sigma = 1.25f;
        s().greyc_p = 0.7f;
        s().greyc_a = 0.1f;
        s().greyc_iter = 3;
        s().greyc_dt = 40.5f;
      }
      break;
    case 6: s().preProcessingSoftware = 2; break;
    default: break;
  }
  for (const char* tool : {"corvloop", "corvshape"}) fs::remove(root / "prog" / tool);
  if (level(Smartblend) != 0) corv::test::writeFile(path("prog/corvloop"), "");
  if (level(Corvshape) != 0) corv::test::writeFile(path("prog/corvshape"), "");

  // The session.
  cEnvironment& environment = app_.environment();
  environment.setRunningFromCommandLine(level(Session) == 1);
  environment.setShowDialogs(true);
  environment.setDisplayAfterProcessingFromCommandLine(level(Launch) != 3);
  std::optional<cMsgBoxSuppressor> quiet;
  if (level(Session) == 2) quiet.emplace();
  dialogs->calls.clear();
  dialogs->answers.clear();

  // The project.
  cPTObject project;
  project.currentProjectName = path("out/tour.cvn");
  project.lens_FOV = 60;
  const int turns[][2] = {{1, 180}, {2, 360}, {1, 360}, {4, 360}, {2, 300}, {25, 360}, {26, 360}};
  project.projection = turns[level(Turn)][0];
  project.full_FOV = static_cast<float>(turns[level(Turn)][1]);
  if (project.projection == 26) s().projectionHybridQuadrant3 = 25;
  project.full_width = 1200;
  project.full_height = 600;
  project.stackerProgramMode = static_cast<std::int16_t>(level(StackMode));
  project.runBlenderOnOutput = level(BlendOnOutput) != 0;
  project.bPreProcess = level(PreProcessing) != 0;
  project.bPostProcess = level(PostProcessing) != 0;
  if (project.bPostProcess) {
    project.postProcessCmdLine = "\"" + path("ext/postproc") + "\" -first %f -all %F -size %wx%h";
    project.postProcessCmdLineFromFile = level(PostProcessing) >= 2;
    if (level(PostProcessing) == 2) s().LastUsed_postProcessingCmdLine = project.postProcessCmdLine;
  }
  struct Photo {
    int stack, layer;
    bool before;
    float yaw;
  };
  const std::vector<std::vector<Photo>> arrangements = {
      {{0, 0, false, 0}},
      {{0, 0, false, 0}, {0, 0, false, 40}},
      {{0, 0, false, 0}, {0, 0, false, 40}, {0, 0, false, 80}, {0, 0, false, 120}},
      {{1, 1, false, 0}, {1, 2, false, 0}, {2, 1, false, 40}, {2, 2, false, 40}},
      {{1, 1, true, 0}, {1, 2, true, 0}, {2, 1, true, 40}, {2, 2, true, 40}},
      {{1, 1, true, 0}, {1, 1, true, 0}, {2, 1, true, 40}, {2, 2, true, 40}},
      {{1, 1, true, 0}, {1, 2, false, 0}, {1, 3, false, 0}, {0, 0, false, 40}, {2, 1, false, 80}},
      {{1, 1, false, 0}, {1, 2, false, 0}, {1, 3, false, 0}, {1, 4, false, 0}},
      {{1, 1, true, 0}, {1, 2, true, 0}, {2, 1, true, 40}, {2, 2, true, 40}, {3, 1, false, 80}, {3, 2, false, 80},
       {0, 0, false, 120}},
  };
  const std::vector<Photo>& photos = arrangements[static_cast<std::size_t>(level(Photographs))];
  for (std::size_t k = 0; k < photos.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    const char* const names[] = {"in/img", "in/deep", "in/100% & more/img", "in/flat"};
    const char* const extensions[] = {".jpg", ".tif", ".jpg", ".tif"};
    auto image = std::make_shared<cFileData>();
    image->name = path(names[level(Names)] + n + extensions[level(Names)]);
    image->stackID = photos[k].stack;
    image->stackLayer = photos[k].layer;
    image->blendBeforeStacking = photos[k].before;
    image->yaw = photos[k].yaw;
    project.addFileData(image);
  }
  const char* const formats[] = {"TIFF_m c:LZW", "TIFF_mask", "TIFF c:LZW", "JPEG q95", "PNG", "PSD_mask",
                                 "PSB_nomask", "WEBP"};
  std::string script = "p f" + std::to_string(project.projection) + " w1200 h600 v" +
                       std::to_string(static_cast<int>(project.full_FOV)) + " n\"" + formats[level(Format)] + "\"" +
                       (level(ColourCorrection) ? " k0" : "") + "\r\nm i0\r\n";
  for (const auto& image : project.colImageFiles)
    script += "o w40 h30 f0 v60 y" + std::to_string(static_cast<int>(image->yaw)) + " p0 r0 n\"" + image->name +
              "\"\r\n";
  script += "c n0 N1 x10 y10 X20 Y20 t0\r\n";

  // The output name, what stands at the run's names, the claim, and what
  // may stop the build: 1 the script is refused, 2 another run holds the
  // name, 3 a folder stands at the claim's name, 4 the name dialog is
  // cancelled, 5 the user keeps earlier outputs, 6 folders stand at the
  // run's names, 7 a photograph's name holds a double quote, 8 so does the
  // output name, 9 a program's location, 10 there is no name dialog, 11 it
  // gives an empty name, 12 the output name is a photograph's, 13 the user
  // cancels at an earlier output.
  const int refusal = level(Refusal);
  const char* const outputs[] = {"out/pano", "out/pano.tif", "out/a&b %x%/pano", "", "out/missing/pano"};
  std::string output = *outputs[level(Output)] ? path(outputs[level(Output)]) : "";
  if (refusal == 8) output = path("out/pano \"x\"");
  if (refusal == 9) s().previewViewer = path("ext/view\"er");
  if (refusal == 12) output = project.colImageFiles.item(1)->name;
  fs::create_directories(root / "out" / "a&b %x%");
  const bool showDialogs = level(ShowDialogs) != 0;
  const bool postQuestion = level(PostProcessing) >= 3 && level(Session) == 0;
  if (postQuestion) dialogs->answers.push_back(level(PostProcessing) == 3 ? vb::No : vb::Yes);
  switch (level(Existing)) {
    case 1:
      for (const char* name : {"out/pano.tif", "out/pano0000.tif", "out/pano_blended.tif", "out/picked0001.tif"})
        corv::test::writeFile(path(name), "earlier");
      for (int k = 0; k < 4; ++k) dialogs->answers.push_back(vb::Yes);
      break;
    case 2: corv::test::writeFile(path("out/pano0009.tif"), "the user's"); break;
    default: break;
  }
  if (refusal == 7) {
    auto image = std::make_shared<cFileData>();
    image->name = path("in/say \"cheese\".jpg");
    project.addFileData(image);
    script += "o w40 h30 f0 v60 y0 p0 r0 n\"" + image->name + "\"\r\n";
  }
  const int format = getOutputFileFormatFromScript(script);
  const std::string claimed = completedOutputName(output.empty() ? path("out/tour0001") : output, format);
  const std::string firstLayer = claimed + (isMultipleTIFFOutputFormat(format) ? "0000.tif" : "");
  if (refusal == 5 || refusal == 6 || refusal == 13) fs::create_directories(fs::path(claimed).parent_path());
  if (refusal == 5 || refusal == 13) {
    for (const std::string& name : {claimed, firstLayer}) corv::test::writeFile(name, "earlier");
    dialogs->answers.push_back(refusal == 5 ? vb::No : vb::Cancel);
  }
  if (refusal == 6)
    for (const std::string& name : {claimed, firstLayer}) {
      fs::remove(name);
      fs::create_directories(name);
    }
  cBatchScripter scripter;
  scripter.programFolder = path("prog");
  scripter.shutdownWhenComplete = level(Shutdown) != 0;
  scripter.runByHand = level(RunFolder) == 1 || level(RunFolder) == 2;
  scripter.runFolder = level(RunFolder) >= 2 ? path("run") : "";
  OutputClaim::Outcome outcome{};
  int error = 0;
  std::shared_ptr<OutputClaim> other;
  if (level(Claim) == 1 && refusal != 2 && refusal != 3)
    scripter.heldClaim = OutputClaim::take(claimed, outcome, error);
  if (refusal == 2) other = OutputClaim::take(claimed, outcome, error);
  if (refusal == 3) fs::create_directories(outputClaimPath(claimed));
  if (refusal == 1)
    scripter.validateStitchScript = [](std::string&, bool) { return false; };
  else if (level(Validation) == 1)
    scripter.validateStitchScript = [](std::string& text, bool) {
      text += "# checked\r\n";
      return true;
    };
  if (refusal != 10)
    scripter.promptForOutputImageFileName = [&](cPTObject&) -> std::optional<std::string> {
      if (refusal == 4) return std::nullopt;
      return refusal == 11 ? "" : path("out/picked");
    };

  // The build.
  std::string text, batchPath, logPath;
  try {
    const auto lines = scripter.getStitcherBatchScript(project, script, showDialogs, batchPath, logPath, output);
    if (!lines) {
      text += "no batch file\n";
    } else {
      text += "batch file " + batchPath + "\nlog " + logPath + "\n";
      for (const auto& line : *lines) text += line + "\r\n";
      text += "final image " + lastFinalImage() + "\n";
      for (const auto& file : lastBatchOutputFiles()) text += "output " + file + "\n";
      for (const auto& blends : lastBatchJudgedBlends()) {
        text += "judged";
        for (const auto& blend : blends) text += " " + blend;
        text += "\n";
      }
      for (const auto& path : scripter.stitcherScripts()) text += "script " + path + "\n";
    }
  } catch (const std::exception& e) {
    text += std::string("error ") + e.what() + "\n";
  }
  text += "script now:\n" + script;
  for (const auto& call : dialogs->calls)
    text += call.kind + " " + std::to_string(call.buttons) + " " + call.title + ": " + call.text + "\n";
  text += filesText();

  for (const auto* claim : {&scripter.heldClaim, &other, &lastBatchOutputClaim()})
    if (*claim) text = replaceAll(text, (*claim)->partToken(), "<R>");
  text = normalized(text);
  scripter.heldClaim.reset();
  other.reset();
  clearAfterCase();
  return text;
}

// The table runs in shards, side by side under ctest: every case writes
// its files through to the disk.
constexpr int kShards = 8;

TEST_P(BatchTableTest, EveryCaseWritesWhatItWroteWhenTheTableWasMade) {
  const int shard = GetParam();
  const bool update = std::getenv("CORV_UPDATE_GOLDEN") != nullptr;
  // The fingerprints are written anew by one shard, from the whole table.
  if (update && shard != 0) GTEST_SKIP() << "the first shard writes the table";
  const std::vector<Case> table = coveringTable();
  ASSERT_GE(table.size(), 200u);
  auto keyOf = [&](std::size_t n) {
    char number[24];
    std::snprintf(number, sizeof number, "%04zu", n + 1);
    return std::string(number) + " " + caseKey(table[n]);
  };

  std::map<std::string, std::string> expected;
  if (!update) {
    std::istringstream in(corv::test::readFile(tablePath()));
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      const auto blank = line.rfind(' ');
      expected[line.substr(0, blank)] = line.substr(blank + 1);
    }
    std::set<std::string> keys;
    for (std::size_t n = 0; n < table.size(); ++n) keys.insert(keyOf(n));
    std::set<std::string> recorded;
    for (const auto& [key, fingerprint] : expected) recorded.insert(key);
    ASSERT_EQ(recorded, keys) << "the table has changed: write its fingerprints anew from the scripter as it was "
                                 "before (CORV_UPDATE_GOLDEN=1)";
  }

  const char* dump = std::getenv("CORV_BATCH_TABLE_DUMP");
  if (dump) fs::create_directories(dump);
  std::vector<std::pair<std::string, std::string>> made;  // key, fingerprint
  std::size_t bytes = 0, lines = 0;
  for (std::size_t n = 0; n < table.size(); ++n) {
    if (!update && static_cast<int>(n % kShards) != shard) continue;
    const std::string key = keyOf(n);
    const std::string text = runCase(table[n]);
    bytes += text.size();
    lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    made.push_back({key, hex(fnv1a(text))});
    if (dump)
      std::ofstream(std::string(dump) + "/" + key.substr(0, 4) + ".txt", std::ios::binary) << key << "\n" << text;
  }
  std::cout << "[ table    ] " << made.size() << " of " << table.size() << " cases, " << lines << " lines, " << bytes
            << " bytes\n";

  if (update) {
    std::ofstream out(tablePath(), std::ios::binary);
    out << "# The processing batch file over a generated table of projects and settings\n"
           "# (tests/workflow/batch_table_tests.cpp): the case's number, its level of each\n"
           "# choice in the order of the test's Factor list, and the fingerprint (FNV-1a,\n"
           "# 64 bits) of everything the case writes.\n";
    for (const auto& [key, fingerprint] : made) out << key << " " << fingerprint << "\n";
    return;
  }
  std::size_t differing = 0;
  for (const auto& [key, fingerprint] : made) {
    if (expected.at(key) == fingerprint) continue;
    if (++differing <= 20)
      ADD_FAILURE() << "case " << key << " writes something else (compare CORV_BATCH_TABLE_DUMP of both versions)";
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, BatchTableTest, ::testing::Range(0, kShards));

}  // namespace corv::desk::test
