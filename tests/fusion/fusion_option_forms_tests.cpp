// Meldara's options in every way they are written: alone with the value in the
// next argument, with the value attached, with "=" and the value, and written
// wrong. Run on generated brackets; the photographs must come out of every run
// byte for byte as they went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
using test::readTiff;
using test::writeTiff;

using Args = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Takes the first list by value, so the caller's list stays as it was. The second list always
// comes after the first, and that order matters here: it decides whether an option stands before
// or after the photographs.
Args joined(Args first, const Args& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// One space between arguments and no quoting, so a single argument such as "-h -q 3" looks like
// three. The result goes into trace messages only and is never run as a command line.
std::string shown(const Args& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

// The printed text with the name of the run's own temporary folder left out.
std::string withoutRunFolder(const std::string& text) {
  // Built once and kept for all calls. A name such as "meldara_123_aB9/" becomes "meldara_run/",
  // so the printed text of two runs can be compared whole although each run names its folder
  // differently.
  static const std::regex runFolder("meldara_[0-9]+_[A-Za-z0-9]+/");
  return std::regex_replace(text, runFolder, "meldara_run/");
}

// A folder with a bracket of three photographs (a ramp at three exposures)
// and a temporary folder of its own.
struct Bracket {
  // Members are initialised in the order they are declared: temp takes its path from tempDir, so
  // tempDir must stay above it. The temporary folder is apart from the working folder, so that
  // what a run leaves there does not mix with the photographs.
  TempDir dir;
  TempDir tempDir;
  const fs::path temp = tempDir.path();
  const Args inputs = {"a.tif", "b.tif", "c.tif"};
  // The bytes of each photograph by its file name. Only write() adds to it; restorePhotographs()
  // and expectPhotographsIntact() go through it, so a file made in any other way is neither put
  // back nor checked.
  std::map<std::string, std::string> original;

  Bracket() {
    // Matched to inputs by index, from the darkest to the brightest frame; a further input needs a
    // further gain here.
    const double gains[] = {0.35, 1.0, 2.5};
    for (std::size_t i = 0; i < inputs.size(); ++i) write(inputs[i], gains[i]);
  }
  void write(const std::string& name, double gain) {
    // The ramp is cut off at 1.0 before it is scaled to 255. The largest sum is 47 + 2 * 39 + 10 *
    // 2 = 145: at gain 0.35 that gives 0.3625 and the value 92, while at gain 2.5 every sum from
    // 56 on is cut off at 255. The frames thus differ as exposures do, with lost highlights in the
    // brightest.
    writeTiff((dir / name).string(), makeImage(48, 40, 3, 8, [&](int x, int y, int c) {
                return static_cast<std::uint16_t>(std::min(1.0, (x + 2 * y + 10 * c) / 140.0 * gain) * 255);
              }));
    // Read back from the disk rather than taken from the image, so that later comparisons cover
    // the whole file, headers included.
    original[name] = readFile(dir / name);
  }
  // Each run begins with an empty temporary folder (no preview cache of an
  // earlier run).
  RunResult run(const Args& args, RunOptions options = {}) const {
    for (const auto& entry : fs::directory_iterator(temp)) fs::remove_all(entry.path());
    // These settings replace whatever the caller passed, while other variables in options.env,
    // such as FAKE_DCRAW_LOG, are kept. The options are a copy, so one RunOptions can serve
    // several runs. With the working folder set, plain names such as "a.tif" reach the
    // photographs.
    options.workDir = dir.path();
    options.env["TMP"] = temp.string();
    options.env["NUMBER_OF_PROCESSORS"] = "2";
    options.timeoutSeconds = 60;
    return corv::test::runProgram(corv::test::programPath("Meldara"), args, options);
  }
  // Puts back every photograph as it was written, so that a run that wrote
  // over one spoils no later case.
  void restorePhotographs() const {
    for (const auto& [name, bytes] : original) corv::test::writeFile(dir / name, bytes);
  }
  // Every photograph as it was written.
  void expectPhotographsIntact() const {
    for (const auto& [name, bytes] : original) EXPECT_EQ(readFile(dir / name), bytes) << name << " was changed";
  }
  // Takes the output away so that the next run makes it anew.
  std::string takeOutput(const std::string& name) const {
    const fs::path path = dir / name;
    // A missing output gives an empty string instead of an exception; callers tell a run that
    // wrote nothing by that.
    if (!fs::exists(path)) return {};
    std::string bytes = readFile(path);
    fs::remove(path);
    return bytes;
  }
};

// Each value option in every form. The first form writes the value in the
// next argument, as the processing batch file does; every other form must
// print the same settings and make the same picture, and take no photograph.
struct FormCase {
  // Must not be empty: the first form is the reference that the others are compared with, and it
  // also names the case in the trace.
  std::vector<Args> forms;
  std::string shows;  // printed when the value takes effect ("": the picture differs from the one made without it)
  Args with = {};     // given in every run, also in the one without the option
  std::string output = "out.tif";
};

// Runs the first form of each case, keeps its text and picture, and holds every other form against
// them. All cases share one bracket, which is why photographs are put back before a form is run
// and each output is taken away after its run. A failed ASSERT leaves this function, so when a
// reference run fails the remaining cases are not run.
void expectEveryFormAlike(const std::vector<FormCase>& cases) {
  Bracket box;
  for (const FormCase& c : cases) {
    SCOPED_TRACE(shown(c.forms.front()));
    box.restorePhotographs();
    const Args head = joined({"-v", "-o", c.output}, c.with);
    const RunResult reference = box.run(joined(joined(head, c.forms.front()), box.inputs));
    ASSERT_EQ(reference.exitCode, 0) << reference.out;
    // Three pictures mean that the option neither took a photograph as its value nor left its
    // value behind to be counted as an input.
    ASSERT_TRUE(contains(reference.out, "Input Images: 3\n")) << reference.out;
    const std::string picture = box.takeOutput(c.output);
    ASSERT_FALSE(picture.empty());
    // Some values leave no line in the text to look for. Their effect is shown by a second run
    // without the option but with the same c.with, which must give a different picture.
    if (c.shows.empty()) {
      const RunResult without = box.run(joined(head, box.inputs));
      ASSERT_EQ(without.exitCode, 0) << without.out;
      EXPECT_FALSE(box.takeOutput(c.output) == picture) << "the value made no difference";
    } else {
      EXPECT_TRUE(contains(reference.out, c.shows)) << reference.out;
    }
    // Starts at 1 because form 0 is the reference itself.
    for (std::size_t f = 1; f < c.forms.size(); ++f) {
      SCOPED_TRACE(shown(c.forms[f]));
      box.restorePhotographs();
      const RunResult r = box.run(joined(joined(head, c.forms[f]), box.inputs));
      EXPECT_EQ(r.exitCode, 0) << r.out;
      // The whole text is compared, not only c.shows, so a form that also changed some other
      // setting that is printed would fail here.
      EXPECT_EQ(withoutRunFolder(r.out), withoutRunFolder(reference.out));
      EXPECT_EQ(r.filesWritten, Args{c.output});
      // Compared inside EXPECT_TRUE so that a failure does not print the bytes of two pictures.
      EXPECT_TRUE(box.takeOutput(c.output) == picture) << "another picture than with the value written apart";
      box.expectPhotographsIntact();
    }
  }
}

TEST(MeldaraOptionForms, AnAttachedValueIsTheValueOfAShortOption) {
  // The rows for -l show that a sign changes the meaning: "2" gives 2 levels, while "-1" gives 3
  // and "+1" gives 5, one below and one above 4. Several rows write the same number with a comma
  // and with a point, as "-b-0,5" and "-b=-0.5", and both must print -0.50. The rows for -t and -u
  // pass --wMode2 1 in every run, so the comparison run for -u differs from the others by -u
  // alone.
  expectEveryFormAlike({
      {{{"-p", "1"}, {"-p1"}, {"-p=1"}, {"/p", "1"}}, "Iterations: 1\n"},
      {{{"-l", "2"}, {"-l2"}, {"-l=2"}}, "Levels: 2\n"},
      {{{"-l", "-1"}, {"-l-1"}, {"-l=-1"}}, "Levels: 3\n"},
      {{{"-l", "+1"}, {"-l+1"}, {"-l=+1"}}, "Levels: 5\n"},
      {{{"-a", "16"}, {"-a16"}, {"-a=16"}}, ""},
      {{{"-b", "+1"}, {"-b+1"}, {"-b=+1"}}, "Adjusting exposure by 1.00 stops"},
      {{{"-b", "-0,5"}, {"-b-0,5"}, {"-b=-0.5"}}, "Adjusting exposure by -0.50 stops"},
      {{{"-e", "0.5"}, {"-e0.5"}, {"-e=0,5"}}, "Exposure Diff Threshold: 0.50"},
      {{{"-z", "1"}, {"-z1"}, {"-z=1"}}, ""},
      {{{"-k", "1.8"}, {"-k1.8"}, {"-k=1,8"}}, "Gamma=1.80"},
      {{{"-j", "5"}, {"-j5"}, {"-j=5"}}, "", {}, "out.jpg"},
      {{{"-t", "0.9"}, {"-t0.9"}, {"-t=0.9"}}, "preservationStrength=0.900", {"--wMode2", "1"}},
      {{{"-u", "3"}, {"-u3"}, {"-u=3"}}, "", {"--wMode2", "1"}},
  });
}

TEST(MeldaraOptionForms, AnAttachedValueIsTheValueOfANoiseOption) {
  // Letter case tells options apart: -nl and -nL are two options, as are -nc and -nC. In the rows
  // for -nv, -nw, -nr and -nq only that option changes its form and its companions stay as they
  // are. The comparison run leaves out the whole row, so an empty text to look for asks that the
  // options together change the picture. A decimal comma is taken by -nL here, while the attached
  // "-nl0,5" is refused in a later test.
  expectEveryFormAlike({
      {{{"-nl", "0.5"}, {"-nl0.5"}, {"-nl=0.5"}, {"/nl", "0.5"}}, ""},
      {{{"-nL", "0.5", "-nl", "0.5"}, {"-nL0.5", "-nl", "0.5"}, {"-nL=0,5", "-nl", "0.5"}}, ""},
      {{{"-nc", "0.5", "-nC", "1"}, {"-nc0.5", "-nC1"}, {"-nc=0.5", "-nC=1"}}, ""},
      {{{"-nv", "4", "-nl", "0.5", "-nL", "1"}, {"-nv4", "-nl", "0.5", "-nL", "1"}, {"-nv=4", "-nl", "0.5", "-nL", "1"}},
       ""},
      {{{"-nw", "4", "-nc", "0.5", "-nC", "1"}, {"-nw4", "-nc", "0.5", "-nC", "1"}, {"-nw=4", "-nc", "0.5", "-nC", "1"}},
       ""},
      {{{"-nr", "5", "-nl", "0.5", "-nL", "1"}, {"-nr5", "-nl", "0.5", "-nL", "1"}, {"-nr=5", "-nl", "0.5", "-nL", "1"}},
       ""},
      {{{"-nq", "7", "-p", "1"}, {"-nq7", "-p", "1"}, {"-nq=7", "-p", "1"}}, "Iterations: 1\n"},
  });
}

TEST(MeldaraOptionForms, AnAttachedValueIsTheValueOfALongOption) {
  // Long names have no form with the value attached directly, because some names end in a digit:
  // the value needs "=" or the next argument. The printed weights are shares of their sum, so 1, 1
  // and 2 become 0.25, 0.25 and 0.50. In the rows from --cBr to --cFh each expected list differs
  // from the unset one only in that option's own place, so a value that lands on a neighbour is
  // caught.
  expectEveryFormAlike({
      {{{"--wIterations", "1"}, {"--wIterations=1"}, {"/-wIterations", "1"}}, "Iterations: 1\n"},
      {{{"--wMode1", "2"}, {"--wMode1=2"}}, "Fusion iteration 1:\n    Weights (Exposure, Contrast, Saturation) = 0.00, "
                                            "1.00, 0.00\n    Laplacian combination mode=Hybrid\n"},
      {{{"--wMode2", "2"}, {"--wMode2=2"}}, "Fusion iteration 2:\n    Weights (Exposure, Contrast, Saturation) = 1.00, "
                                            "0.00, 0.00\n    Laplacian combination mode=Hybrid\n"},
      {{{"--wMode", "0"}, {"--wMode=0"}}, "Weights (Exposure, Contrast, Saturation) = 0.00, 1.00, 0.00\n    Laplacian "
                                          "combination mode=Average\n"},
      {{{"--wExposure1", "0.5", "--wContrast1", "0.5"}, {"--wExposure1=0.5", "--wContrast1=0.5"}},
       "= 0.50, 0.50, 0.00\n    Laplacian combination mode=Maximum"},
      {{{"--wExposure2", "0.5", "--wSaturation2", "0.5"}, {"--wExposure2=0,5", "--wSaturation2=0.5"}},
       "= 0.50, 0.00, 0.50\n    Laplacian combination mode=Average"},
      {{{"--wContrast2", "1", "--wExposure2", "0"}, {"--wContrast2=1", "--wExposure2=0"}},
       "= 0.00, 1.00, 0.00\n    Laplacian combination mode=Average"},
      {{{"--wSaturation1", "1", "--wContrast1", "0"}, {"--wSaturation1=1", "--wContrast1=0"}},
       "= 0.00, 0.00, 1.00\n    Laplacian combination mode=Maximum"},
      {{{"--wExposure", "1", "--wContrast", "1", "--wSaturation", "2"},
        {"--wExposure=1", "--wContrast=1", "--wSaturation=2"}},
       "= 0.25, 0.25, 0.50\n    Laplacian combination mode=Maximum"},
      {{{"--cBr", "0.5"}, {"--cBr=0.5"}}, "[b,c,s,h,sf,hf] = 0.50, 0.00, 0.00, 0.00, 0.10, 0.10"},
      {{{"--cCo", "0.5"}, {"--cCo=0.5"}}, "[b,c,s,h,sf,hf] = 0.00, 0.50, 0.00, 0.00, 0.10, 0.10"},
      {{{"--cSh", "0.5"}, {"--cSh=0.5"}}, "[b,c,s,h,sf,hf] = 0.00, 0.00, 0.50, 0.00, 0.10, 0.10"},
      {{{"--cHi", "0.5"}, {"--cHi=0.5"}}, "[b,c,s,h,sf,hf] = 0.00, 0.00, 0.00, 0.50, 0.10, 0.10"},
      {{{"--cFs", "0.5"}, {"--cFs=0.5"}}, "[b,c,s,h,sf,hf] = 0.00, 0.00, 0.00, 0.00, 0.50, 0.10"},
      {{{"--cFh", "0.5"}, {"--cFh=0.5"}}, "[b,c,s,h,sf,hf] = 0.00, 0.00, 0.00, 0.00, 0.10, 0.50"},
      {{{"--gLevelsBP", "0.2"}, {"--gLevelsBP=0.2"}}, "bp=0.20 wp1.00 f=1.00 w=0.50"},
      {{{"--gLevelsWP", "0.8"}, {"--gLevelsWP=0.8"}}, "bp=0.00 wp0.80 f=1.00 w=0.50"},
      {{{"--gLevelsWeight", "0.3"}, {"--gLevelsWeight=0.3"}}, "bp=0.00 wp1.00 f=1.00 w=0.30"},
      {{{"--gLevelsFactor", "2"}, {"--gLevelsFactor=2"}}, "bp=0.00 wp1.00 f=2.00 w=0.50"},
      {{{"--gConstrain", "24x20"}, {"--gConstrain=24x20"}}, ""},
      {{{"--gScale", "0.5"}, {"--gScale=0.5"}}, ""},
      {{{"--compression", "NONE"}, {"--compression=NONE"}}, ""},
  });
}

// Each call of the stand-in for dcraw, as its argument list.
std::vector<Args> dcrawCalls(const fs::path& log) {
  // The log holds one argument per line and "--end--" after each call. That line opens a new list,
  // so the last list never belongs to a finished call and is dropped: "-i", "-v", "shot.nef",
  // "--end--" gives two lists, the second empty, and one call remains. With no log file nothing is
  // read, and the result is empty.
  std::vector<Args> result(1);
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line == "--end--") result.emplace_back();
    else result.back().push_back(line);
  }
  result.pop_back();
  return result;
}

// The options that name dcraw, a RAW file and dcraw's own arguments, in every
// form: the stand-in records how it was called.
TEST(MeldaraOptionForms, TheDcrawOptionsInEveryForm) {
  Bracket box;
  std::ofstream((box.dir / "shot.nef").string()) << "raw bytes";
  const std::string dcraw = std::string(CORV_FAKE_DCRAW_DIR) + "/dcraw";
  // The log has a folder of its own, apart from the working folder, because the cases below check
  // which files a run has written.
  const TempDir logDir;
  const fs::path log = logDir / "dcraw.log";
  RunOptions options;
  options.env["FAKE_DCRAW_LOG"] = log.string();
  const std::vector<Args> info = {
      {"-x", dcraw, "--info", "shot.nef"},
      {"-x" + dcraw, "--info=shot.nef"},
      {"-x=" + dcraw, "/-info", "shot.nef"},
      {"/x", dcraw, "--info=shot.nef"},
  };
  for (const Args& args : info) {
    SCOPED_TRACE(shown(args));
    box.restorePhotographs();
    // Calls noted for an earlier case must not be counted for this one. Removing a file that does
    // not exist is no error, so the first case passes here too.
    fs::remove(log);
    const RunResult r = box.run(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Output size: 64 x 48\n")) << r.out;
    // Exactly one call: asking for information must not start a conversion as well.
    EXPECT_EQ(dcrawCalls(log), std::vector<Args>{Args({"-i", "-v", "shot.nef"})});
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(r.filesWritten.empty()) << r.filesWritten.front();
  }
  // The value of --raw is one argument with spaces in it. It must reach dcraw split into "-h",
  // "-q" and "3", as the check of the last call shows.
  const std::vector<Args> raw = {
      {"--raw", "-h -q 3", "-x", dcraw},
      {"--raw=-h -q 3", "-x" + dcraw},
  };
  for (const Args& args : raw) {
    SCOPED_TRACE(shown(args));
    box.restorePhotographs();
    fs::remove(log);
    const RunResult r = box.run(joined(args, {"-o", "out.tif", "shot.nef", "b.tif"}), options);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::vector<Args> calls = dcrawCalls(log);
    ASSERT_FALSE(calls.empty());
    // Only the last call is checked, since others may come before it. The user's arguments stand
    // after -T and before the program's own -b and -c.
    EXPECT_EQ(calls.back(), (Args{"-T", "-h", "-q", "3", "-b", "1.00", "-c", "shot.nef"}));
    EXPECT_EQ(r.filesWritten, Args{"out.tif"});
    box.expectPhotographsIntact();
    fs::remove(box.dir / "out.tif");
  }
}

// The output option: the picture goes where the value says, never over the
// first photograph.
TEST(MeldaraOptionForms, TheOutputGoesWhereTheValueSays) {
  // The output is the name as it is found in the working folder, so "./-x.tif" is expected as
  // "-x.tif". In "-o-x.tif" the value begins with "-" and is still the value, not a further
  // option.
  const struct {
    Args args;
    std::string output;
  } cases[] = {
      {{"-o", "out.tif"}, "out.tif"},
      {{"-oout.tif"}, "out.tif"},
      {{"-o=out.tif"}, "out.tif"},
      {{"/o", "out.tif"}, "out.tif"},
      {{"-o==out.tif"}, "=out.tif"},  // only the first "=" is dropped
      {{"-o", "./-x.tif"}, "-x.tif"},
      {{"-o./-x.tif"}, "-x.tif"},
      {{"-o-x.tif"}, "-x.tif"},
  };
  Bracket box;
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    box.restorePhotographs();
    const RunResult r = box.run(joined(c.args, box.inputs));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Input Images: 3\n")) << r.out;
    EXPECT_EQ(r.filesWritten, Args{c.output});
    box.expectPhotographsIntact();
    // Noted as a failure and passed over instead of asserted, so that the remaining cases still
    // run and readTiff() is not given a missing file.
    if (!fs::is_regular_file(box.dir / c.output)) {
      ADD_FAILURE() << "no " << c.output;
      continue;
    }
    // 48 x 40 is the size that Bracket::write() gives each photograph.
    const auto picture = readTiff((box.dir / c.output).string());
    EXPECT_EQ(picture.width, 48);
    EXPECT_EQ(picture.height, 40);
    fs::remove(box.dir / c.output);
  }
}

// A command line that cannot be read as written is refused before anything
// is read or written, naming the argument.
TEST(MeldaraOptionForms, AnOptionThatCannotBeReadIsRefused) {
  // An option in after is the last argument, which is how a missing value is made. The messages
  // repeat the argument as it was typed, so "/j" keeps its slash. A short option is known by its
  // first letters and the rest is its value: "-prefix" is -p with "refix". For long names the
  // message gives the name it recognised, so "--wMode12" is answered with --wMode1 and
  // "--wExposure0.5" with --wExposure.
  const struct {
    Args before, after;  // around the photographs
    std::string message;
  } cases[] = {
      {{"-o", "out.tif"}, {"-p"}, "The option -p needs a value, and it is the last argument"},
      {{}, {"-o"}, "The option -o needs a value, and it is the last argument"},
      {{"-o", "out.tif"}, {"-nl"}, "The option -nl needs a value, and it is the last argument"},
      {{"-o", "out.tif"}, {"/j"}, "The option /j needs a value, and it is the last argument"},
      {{"-o", "out.tif"}, {"--wMode1"}, "The option --wMode1 needs a value, and it is the last argument"},
      {{"-o", "out.tif"}, {"-x"}, "The option -x needs a value, and it is the last argument"},
      {{"-o", "out.tif", "-prefix"}, {}, "Cannot read the option -prefix: \"refix\" is not a whole number for -p"},
      {{"-o", "out.tif", "-p2x"}, {}, "Cannot read the option -p2x: \"2x\" is not a whole number for -p"},
      {{"-o", "out.tif", "-p="}, {}, "Cannot read the option -p=: no value follows \"=\""},
      {{"-o="}, {}, "Cannot read the option -o=: no value follows \"=\""},
      {{"-o", "out.tif", "-l2.5"}, {}, "Cannot read the option -l2.5: \"2.5\" is not a whole number for -l"},
      {{"-o", "out.tif", "-kdefault"}, {}, "Cannot read the option -kdefault: \"default\" is not a number for -k"},
      {{"-o", "out.tif", "-t0.5x"}, {}, "Cannot read the option -t0.5x: \"0.5x\" is not a number for -t"},
      {{"-o", "out.tif", "-nl0,5"}, {}, "Cannot read the option -nl0,5: \"0,5\" is not a number (with a decimal point) for -nl"},
      {{"-o", "out.tif", "-nvx"}, {}, "Cannot read the option -nvx: \"x\" is not a whole number for -nv"},
      {{"-o", "out.tif", "--wMode12", "1"}, {},
       "Cannot read the option --wMode12: its value is written after \"=\" (--wMode1=value) or as the next argument"},
      {{"-o", "out.tif", "--wExposure0.5"}, {},
       "Cannot read the option --wExposure0.5: its value is written after \"=\" (--wExposure=value) or as the next "
       "argument"},
      {{"-o", "out.tif", "--wExposure1="}, {}, "Cannot read the option --wExposure1=: no value follows \"=\""},
      {{"-o", "out.tif", "--wContrast=high"}, {},
       "Cannot read the option --wContrast=high: \"high\" is not a number for --wContrast"},
      {{"-o", "out.tif", "--gConstrain=800"}, {},
       "Cannot read the option --gConstrain=800: \"800\" is not a size such as 800x600 for --gConstrain"},
      {{"-o", "out.tif", "--wIterations=one"}, {},
       "Cannot read the option --wIterations=one: \"one\" is not a whole number for --wIterations"},
  };
  Bracket box;
  for (const auto& c : cases) {
    const Args args = joined(joined(c.before, box.inputs), c.after);
    SCOPED_TRACE(shown(args));
    box.restorePhotographs();
    const RunResult r = box.run(args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The line break at the end of the expected text makes sure that nothing follows the message
    // on its line.
    EXPECT_TRUE(contains(r.out, "Fatal Error: " + c.message + "\n")) << r.out;
    // A run that is accepted prints its settings, beginning with the output. Their absence shows
    // that the command line was refused before that point.
    EXPECT_FALSE(contains(r.out, "Output: ")) << r.out;
    EXPECT_TRUE(r.filesWritten.empty()) << r.filesWritten.front();
    box.expectPhotographsIntact();
  }
}

// Options that take no value take nothing from the next argument, whatever is
// written after them; only their first letters count.
TEST(MeldaraOptionForms, OptionsWithoutAValueNeverTakeTheNextArgument) {
  // An empty text means that the option has no printed sign to look for. For those rows the test
  // lies in the three input images and the single output: an option that took the next argument
  // would swallow a.tif and leave two.
  const struct {
    Args args;
    std::string shows;
  } cases[] = {
      {{"-vv"}, "Exposure Diff Threshold: "},  // "-v" once
      {{"-cfoo"}, ""},
      {{"-nf=1"}, ""},
      {{"-dt"}, "Elapsed time="},
      {{"--bigtiff=yes"}, ""},
      {{"--verbose"}, ""},  // unknown long names are passed over
  };
  Bracket box;
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    box.restorePhotographs();
    const RunResult r = box.run(joined(joined({"-o", "out.tif"}, c.args), box.inputs));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Input Images: 3\n")) << r.out;
    // An empty text is found in any text, so this check holds for the rows without one.
    EXPECT_TRUE(contains(r.out, c.shows)) << r.out;
    EXPECT_EQ(r.filesWritten, Args{"out.tif"});
    box.expectPhotographsIntact();
    fs::remove(box.dir / "out.tif");
  }
}

// The output is never one of the photographs, however either is written.
TEST(MeldaraOptionForms, AnOutputThatIsAPhotographIsRefused) {
  Bracket box;
  // Needed for the case "sub/../a.tif": the system resolves that path only when sub exists.
  fs::create_directory(box.dir / "sub");
  // The target of a symbolic link is read relative to the link's own folder, so this one leads to
  // a.tif beside it.
  fs::create_symlink("a.tif", box.dir / "link.tif");
  const std::string absolute = (box.dir / "a.tif").string();
  const Args cases[] = {
      {"-o", "a.tif"},          {"-oa.tif"},         {"-o=a.tif"},         {"-o", "./a.tif"},
      {"-o./a.tif"},            {"-o", absolute},    {"-o" + absolute},    {"-o=sub/../a.tif"},
      {"-olink.tif"},           {"-o", "hard.tif"},  {"-oc.tif"},
  };
  for (const Args& output : cases) {
    SCOPED_TRACE(shown(output));
    box.restorePhotographs();
    // The hard link is made anew for each case, after the photographs are put back, so that it
    // names the very file that a.tif is at that moment. The old link has to go first, because
    // create_hard_link() throws when the name is taken.
    fs::remove(box.dir / "hard.tif");
    fs::create_hard_link(box.dir / "a.tif", box.dir / "hard.tif");
    const RunResult r = box.run(joined(output, box.inputs));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Fatal Error: The output would overwrite an input image")) << r.out;
    // The refusal must come before any writing starts, not after the photograph has been opened
    // for output.
    EXPECT_FALSE(contains(r.out, "Writing ")) << r.out;
    EXPECT_TRUE(r.filesWritten.empty()) << r.filesWritten.front();
    box.expectPhotographsIntact();
  }
}

// A photograph whose name begins with "-" is given as a path.
TEST(MeldaraOptionForms, APhotographNamedLikeAnOptionIsGivenAsAPath) {
  Bracket box;
  // Written through write(), so both files are checked for changes like the other photographs. The
  // gains are those of a.tif and c.tif, which makes the frames equal to those of the second run
  // below.
  box.write("-o.tif", 0.35);
  box.write("-p2.tif", 2.5);
  // Without "./" the first name would be read as -o with the value ".tif", and the last as -p with
  // "2.tif", which is not a whole number.
  const RunResult r = box.run({"-p", "1", "-o", "out.tif", "./-o.tif", "b.tif", "./-p2.tif"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // One iteration shows that "./-p2.tif" did not change the value given with -p.
  EXPECT_TRUE(contains(r.out, "Output: out.tif\nInput Images: 3\nIterations: 1\n")) << r.out;
  EXPECT_EQ(r.filesWritten, Args{"out.tif"});
  box.expectPhotographsIntact();
  // The same frames under plain names make the same picture.
  const std::string picture = box.takeOutput("out.tif");
  // The frames come in the same order as above, from dark to bright, so only the names differ
  // between the two runs.
  const RunResult plain = box.run({"-p", "1", "-o", "out.tif", "a.tif", "b.tif", "c.tif"});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_TRUE(box.takeOutput("out.tif") == picture);
}

}  // namespace
}  // namespace corv::fusion
