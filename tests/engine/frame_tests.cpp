// The corvweave command line, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/userprojection.h"
#include "tests/support/run_program.h"

namespace {
using namespace corv::test;

// Runs the corvweave program on small argument lists and judges each run by its exit code, its
// printed text and, in many tests, the files it wrote. A test first puts the scripts it needs into
// a TempDir, then hands weave() the arguments and that directory. Runs that finish or only print
// the usage text end with 0; the expected failures are -101 for a script that cannot be opened,
// -102 for a refused option or projection file and -103 for a refused output. One test also calls
// the engine's formula check directly, inside the test process, before it repeats the point with
// real runs.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CorvweaveFrame, BannerAndUsageWithoutScript) {
  TempDir dir;
  // Options alone are not a run: with no script path among the arguments, even a complete -t and
  // -o pair leads to the usage text and exit code 0.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-c"}, {"-t", "4", "-o", "pano"}}) {
    const RunResult r = weave(args, dir);
    EXPECT_EQ(r.exitCode, 0);
    // rfind with start position 0 can only match at index 0, so this demands that the banner opens
    // the output, not merely that it appears somewhere.
    EXPECT_EQ(r.out.rfind("\n                            corvweave 1.81 (x64)\n\n", 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, "Introduction:\n"));
    EXPECT_TRUE(contains(r.out, "\"panoramic\""));
    EXPECT_TRUE(contains(r.out, "Usage:\n"));
    EXPECT_TRUE(contains(r.out, "corvweave [options] -o output_filename stitcher_script\n"));
    EXPECT_TRUE(contains(r.out, "corvweave [options] optimizer_script\n"));
    EXPECT_TRUE(contains(r.out, "Options:\n"));
    EXPECT_TRUE(contains(r.out, "-t n   specifies the number of threads to use (default=system decides)\n"));
    EXPECT_TRUE(contains(r.out, "-c     limit memory use (may slow processing)\n"));
    EXPECT_TRUE(contains(r.out, "-p projection_file    specifies a user-defined output projection\n"));
    // The third argument list names an output, pano, so this also shows that -o by itself creates
    // nothing.
    EXPECT_TRUE(r.filesWritten.empty());
  }
}

TEST(CorvweaveFrame, UnknownOptionsWarnAndTheRunGoesOn) {
  TempDir dir;
  // None of the three is a path, so after the warnings the run still has no script and ends in the
  // usage text.
  const RunResult r = weave({"-x", "-zoom", "-cache"}, dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "Warning: Unknown argument (-x)\n"));
  EXPECT_TRUE(contains(r.out, "Warning: Unknown argument (-zoom)\n"));
  EXPECT_FALSE(contains(r.out, "(-cache)"));  // only the second character counts: -cache is -c
  EXPECT_TRUE(contains(r.out, "Usage:"));
}

// A script that stitches the built-in test image: the smallest complete run.
constexpr const char* kSmallStitch = "p w32 h16 f2 v360 n\"TIFF_m\"\ni w16 h16 f0 v60 n\"|blue_dot|\"\n";

TEST(CorvweaveFrame, SlashArgumentsArePathsUnlessTheyAreOurOptions) {
  TempDir dir;
  writeFile(dir / "script.txt", kSmallStitch);
  // An absolute path that begins like "/t..." is the script, not the thread option.
  const RunResult absolute = weave({(dir / "script.txt").string()}, dir);
  EXPECT_EQ(absolute.exitCode, 0) << absolute.out;
  EXPECT_TRUE(contains(absolute.out, "Elapsed time: "));
  EXPECT_FALSE(contains(absolute.out, "Usage:"));
  // The Windows spellings of our options still work.
  const RunResult slashT = weave({"/t", "2", "/o", "pano", "script.txt"}, dir);
  EXPECT_EQ(slashT.exitCode, 0);
  EXPECT_FALSE(contains(slashT.out, "Unknown argument"));
  EXPECT_TRUE(contains(slashT.out, "Elapsed time: "));
  // No option begins with z, so a slash argument is taken as a path here, while -zoom with a dash
  // is an unknown option that only earns a warning.
  const RunResult missing = weave({"/zoom"}, dir);
  // The printed text carries the code as it is, but the process status has to go through
  // parentExitCode: a POSIX parent receives only the low eight bits, so -101 arrives as 155.
  EXPECT_EQ(missing.exitCode, parentExitCode(-101));
  EXPECT_TRUE(contains(missing.out, "Cannot open /zoom"));
}

TEST(CorvweaveFrame, MissingScriptIsAnInputError) {
  TempDir dir;
  const RunResult r = weave({"first.txt", "missing.txt"}, dir);  // the last path wins
  EXPECT_EQ(r.exitCode, parentExitCode(-101));
  EXPECT_TRUE(contains(r.out, "FATAL ERROR @ script:")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nCannot open missing.txt\nExiting with code: -101\n")) << r.out;
  // The earlier path is dropped without a word; it is neither opened nor reported.
  EXPECT_FALSE(contains(r.out, "first.txt"));
}

TEST(CorvweaveFrame, BadProjectionFileIsAParseError) {
  TempDir dir;
  writeFile(dir / "script.txt", "p w100 h50 f2 v360\n");
  // The YAW and PITCH formulas are left out. The script asks for f2 and not the user-defined f25,
  // so the file given with -p must be complete even when the panorama does not use it.
  writeFile(dir / "incomplete.txt", "XPOS=YAW\nYPOS=PITCH\n");
  const RunResult r = weave({"-p", "incomplete.txt", "script.txt"}, dir);
  EXPECT_EQ(r.exitCode, parentExitCode(-102));
  EXPECT_TRUE(contains(r.out, "FATAL ERROR @ main:"));
  EXPECT_TRUE(contains(r.out, "Error parsing used defined projection script file: incomplete.txt\nExiting with code: -102\n"))
      << r.out;
}

// A formula that cannot be evaluated would leave the whole panorama empty:
// the projection file is refused as a bad script. A formula undefined at a
// few points only is used (those points stay empty).
TEST(CorvweaveFrame, ProjectionFormulasThatCannotBeEvaluatedAreRefused) {
  // XPOS and YPOS are written in terms of YAW and PITCH, and the other two the reverse way. Three
  // kinds of case follow: text that does not parse, formulas with no value at any point, and
  // usable ones. ACOS(5) lies outside -1 to 1, and LN(-1-YAW*YAW) takes the logarithm of at most
  // -1, so neither ever has a value. YPOS+0*LN(ABS(YPOS)) fails only at YPOS = 0 and 1/YAW only at
  // YAW = 0, so both are accepted.
  const struct {
    const char* xpos;
    const char* ypos;
    const char* yaw;
    const char* pitch;
    const char* said;  // empty: usable
  } cases[] = {
      {"YAW+", "PITCH", "XPOS", "YPOS", "Syntax error in the XPOS formula of the user defined projection script p.txt: YAW+"},
      {"YAW", "PITCH", "XPOS/0+(", "YPOS", "Syntax error in the YAW formula"},
      {"YAW", "", "XPOS", "YPOS", "Syntax error in the YPOS formula"},
      {"YAW", "PITCH", "XPOS", "YPOS/0",
       "The PITCH formula of the user defined projection script p.txt gives no value anywhere: YPOS/0"},
      {"YAW", "PITCH", "ACOS(5)", "YPOS", "The YAW formula"},
      {"LN(-1-YAW*YAW)", "PITCH", "XPOS", "YPOS", "The XPOS formula"},
      {"YAW", "PITCH", "XPOS", "YPOS+0*LN(ABS(YPOS))", ""},
      {"1/YAW", "PITCH", "1/XPOS", "YPOS", ""},
      {"YAW", "PITCH", "XPOS", "YPOS", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xpos) + " " + c.ypos + " " + c.yaw + " " + c.pitch);
    corv::engine::UserProjection projection;
    // No such file is created: the formulas are set directly below, and the path only has to turn
    // up in the messages.
    projection.path = "p.txt";
    projection.xposFormula = c.xpos;
    projection.yposFormula = c.ypos;
    projection.yawFormula = c.yaw;
    projection.pitchFormula = c.pitch;
    ::testing::internal::CaptureStdout();
    const int result = corv::engine::checkUserProjectionFormulas(projection);
    // Ends the capture before the checks; GoogleTest allows one stdout capture at a time, so the
    // next case could not start its own otherwise.
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The first character of said decides: a message means -1 is expected, an empty string means 0
    // and no output at all.
    EXPECT_EQ(result, *c.said ? -1 : 0) << out;
    if (*c.said) EXPECT_TRUE(contains(out, c.said)) << out;
    else EXPECT_TRUE(out.empty()) << out;
  }

  // The run: refused before anything is remapped, with the exit code of a bad script.
  TempDir dir;
  // f25 selects the user-defined projection, so the formulas given with -p are the ones this
  // panorama would be drawn with.
  writeFile(dir / "script.txt", "p w64 h32 f25 v360 n\"TIFF_m\"\ni w16 h16 f0 v60 n\"|blue_dot|\"\n");
  writeFile(dir / "broken.txt", "XPOS=YAW\nYPOS=PITCH\nYAW=XPOS\nPITCH=YPOS/0\n");
  const RunResult r = weave({"-p", "broken.txt", "-o", "pano", "script.txt"}, dir);
  EXPECT_EQ(r.exitCode, parentExitCode(-102)) << r.out;
  // One unbroken string, so the formula's own message must come directly before the fatal error
  // and not just somewhere in the output.
  EXPECT_TRUE(contains(r.out, "The PITCH formula of the user defined projection script broken.txt gives no value "
                              "anywhere: YPOS/0\nFATAL ERROR @ main:"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\nError parsing used defined projection script file: broken.txt\nExiting with code: -102\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "Remapping")) << r.out;
  EXPECT_TRUE(r.filesWritten.empty());
  // Equal to plain YPOS wherever the logarithm exists, so only points with YPOS = 0 have no value
  // and the run must finish.
  writeFile(dir / "partly.txt", "XPOS=YAW\nYPOS=PITCH\nYAW=XPOS\nPITCH=YPOS+0*LN(ABS(YPOS))\n");
  const RunResult partly = weave({"-p", "partly.txt", "-o", "pano", "script.txt"}, dir);
  EXPECT_EQ(partly.exitCode, 0) << partly.out;
  EXPECT_TRUE(contains(partly.out, "Elapsed time: ")) << partly.out;
  EXPECT_EQ(partly.filesWritten, std::vector<std::string>{"pano0000.tif"});
}

TEST(CorvweaveFrame, ValueOptionsConsumeTheirArgument) {
  TempDir dir;
  // "-o" takes "-x" as its value, so no warning for it; the path after it is the script.
  const RunResult r = weave({"-o", "-x", "-t", "abc", "gone.txt"}, dir);
  // "abc" passes as the separate value of -t without ending the run, whereas attached text that is
  // no number is refused, as in -t4x.
  EXPECT_FALSE(contains(r.out, "Unknown argument"));
  EXPECT_TRUE(contains(r.out, "Cannot open gone.txt"));
}

TEST(CorvweaveFrame, ScriptRunEndsWithElapsedTime) {
  TempDir dir;
  writeFile(dir / "script.txt", kSmallStitch);
  // No -o is given: a stitch completes without an output name.
  const RunResult r = weave({"script.txt"}, dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "Elapsed time: ")) << r.out;
  EXPECT_TRUE(contains(r.out, " seconds\n"));
}

// Each value option in every form: the value in the next argument, attached,
// or after "=". The script given after it stays the script.
TEST(CorvweaveFrame, AnAttachedValueIsTheValue) {
  TempDir dir;
  writeFile(dir / "s.txt", kSmallStitch);
  // A script whose name looks like an option. It is passed as ./-o.txt below, because a bare
  // leading dash would make it the option -o.
  writeFile(dir / "-o.txt", kSmallStitch);
  // Asks for TIFF where the other scripts ask for TIFF_m, whose output gets a number and
  // extension, as in pano0000.tif. With -ot.txt the output here is t.txt itself, which is the
  // collision the last case needs.
  writeFile(dir / "t.txt", "p w32 h16 f2 v360 n\"TIFF\"\ni w16 h16 f0 v60 n\"|blue_dot|\"\n");
  writeFile(dir / "broken.txt", "XPOS=YAW\nYPOS=PITCH\nYAW=XPOS\nPITCH=YPOS/0\n");
  // Kept to compare after every case, so a run that overwrote its own script would show up even if
  // its exit code and message were right.
  const std::string script = readFile(dir / "t.txt");
  const std::string brokenProjection =
      "\nError parsing used defined projection script file: broken.txt\nExiting with code: -102\n";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> written;
    std::string says;
  } cases[] = {
      {{"-o", "pano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"-opano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"-o=pano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"/o", "pano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"-o", "pano", "./-o.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"-t4", "-o", "pano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"-t=2", "-opano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"-t", "2", "-opano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},
      {{"-cache", "-opano", "s.txt"}, 0, {"pano0000.tif"}, "Elapsed time: "},  // -c
      {{"-p", "broken.txt", "-o", "pano", "s.txt"}, parentExitCode(-102), {}, brokenProjection},
      {{"-pbroken.txt", "-o", "pano", "s.txt"}, parentExitCode(-102), {}, brokenProjection},
      {{"-p=broken.txt", "-opano", "s.txt"}, parentExitCode(-102), {}, brokenProjection},
      // An output that would be the script itself is refused, the script kept.
      {{"-ot.txt", "t.txt"}, parentExitCode(-103), {}, "Cannot write t.txt: it is also an input of this run (t.txt)"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const RunResult r = weave(c.args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(r.filesWritten, c.written) << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << r.out;
    EXPECT_FALSE(contains(r.out, "Usage:")) << r.out;
    EXPECT_FALSE(contains(r.out, "Unknown argument")) << r.out;
    EXPECT_EQ(readFile(dir / "t.txt"), script);
    // All cases share one directory, so the panorama is cleared before the next run. Refused runs
    // leave none, and remove() then just returns false.
    std::filesystem::remove(dir / "pano0000.tif");
  }
}

// A value option with no value, or with attached text that is no value of it,
// ends the run before anything is read or written, naming the argument.
TEST(CorvweaveFrame, AnOptionThatCannotBeReadIsRefused) {
  // After -t the rest of the argument must be a whole number: -threads leaves "hreads", and -t4x
  // leaves "4x", where the leading digit does not save it. A lone "=" counts as a missing value,
  // not as an empty one.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-t"}, "The option -t needs a value, and it is the last argument"},
      {{"s.txt", "-o"}, "The option -o needs a value, and it is the last argument"},
      {{"s.txt", "/p"}, "The option /p needs a value, and it is the last argument"},
      {{"-o=", "s.txt"}, "Cannot read the option -o=: no value follows \"=\""},
      {{"-t=", "s.txt"}, "Cannot read the option -t=: no value follows \"=\""},
      {{"-threads", "4", "s.txt"}, "Cannot read the option -threads: \"hreads\" is not a thread count for -t"},
      {{"-t4x", "s.txt"}, "Cannot read the option -t4x: \"4x\" is not a thread count for -t"},
  };
  // Each refusal waits as every fatal error does: run them side by side.
  std::vector<std::future<void>> runs;
  for (const auto& c : cases) {
    // Capturing c by reference is sound because it refers to an element of cases, which outlives
    // the threads. The trace is set inside the lambda since GoogleTest keeps traces per thread.
    runs.push_back(std::async(std::launch::async, [&c] {
      std::string shown;
      for (const std::string& a : c.args) shown += a + " ";
      SCOPED_TRACE(shown);
      // A directory for each thread, so that files written by one run cannot be counted against
      // another.
      TempDir dir;
      writeFile(dir / "s.txt", kSmallStitch);
      const RunResult r = weave(c.args, dir);
      EXPECT_EQ(r.exitCode, parentExitCode(-102)) << r.out;
      EXPECT_TRUE(contains(r.out, "FATAL ERROR @ main:")) << r.out;
      // The newlines on both sides require the message to be a complete line with the exit line
      // right after it.
      EXPECT_TRUE(contains(r.out, "\n" + c.message + "\nExiting with code: -102\n")) << r.out;
      EXPECT_FALSE(contains(r.out, "Usage:")) << r.out;
      EXPECT_TRUE(r.filesWritten.empty());
    }));
  }
  // Waits for every run and rethrows here any exception its thread ended with.
  for (auto& run : runs) run.get();
}

}  // namespace
