// corvweave reading scripts, run as a user runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {
using namespace corv::test;
using namespace std::string_literals;

// Runs the program on files written to a temporary directory and checks its exit code and printed
// text. Each test writes its inputs first, then calls weave with file names relative to that
// directory, and searches the output for whole runs of lines, so the order of the messages is
// checked as well. Failures end with code -102, which parentExitCode turns into the value a parent
// process sees; Linux, for example, passes on only the low 8 bits, so -102 arrives as 154.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CorvweaveScript, BadLineEndsTheRunWithItsNumber) {
  TempDir dir;
  writeFile(dir / "script.txt", "p w100 h50 f2 v360\r\n# images\r\no v50\r\no v50\r\no v50\r\nv y0 y5\r\nc n0 N1\r\n");
  const RunResult r = weave({"script.txt"}, dir);
  EXPECT_EQ(r.exitCode, parentExitCode(-102));
  EXPECT_TRUE(contains(r.out, "Bad image number in v line: y5\nFATAL ERROR @ main:")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nError parsing script file at line: 6\nExiting with code: -102\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Parsed script file"));
}

TEST(CorvweaveScript, BinaryFileIsAParseError) {
  TempDir dir;
  writeFile(dir / "photo.jpg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\n\xFF\xDB"s);
  const RunResult r = weave({"photo.jpg"}, dir);
  EXPECT_EQ(r.exitCode, parentExitCode(-102));
  EXPECT_TRUE(contains(r.out, "Script file holds binary data\nFATAL ERROR @ main:")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nError parsing script file at line: 1\nExiting with code: -102\n")) << r.out;
}

TEST(CorvweaveScript, BadProjectionParametersAreFatalInTheReader) {
  TempDir dir;
  writeFile(dir / "script.txt", "p w100 h50 f14 p\"35,x1,35,1\" n\"TIFF\"\no v50\n");
  const RunResult r = weave({"script.txt"}, dir);
  EXPECT_EQ(r.exitCode, parentExitCode(-102));
  // The error is raised in the reader itself and not in main, so the message names the bad value
  // and gives no line number.
  EXPECT_TRUE(contains(r.out, "FATAL ERROR @ script:")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nError parsing projection parameters: x1\nExiting with code: -102\n")) << r.out;
}

TEST(CorvweaveScript, SummaryOfAStitchingScriptWithProjectionFile) {
  TempDir dir;
  // Both files use lone CR as line end. The lower-case name comes back as FLAT in the summary.
  writeFile(dir / "proj.txt", "name = flat\rxpos=yaw\rypos=pitch\ryaw=xpos\rpitch=ypos\r");
  writeFile(dir / "script.txt",
            "p w800 h400 f25 v120 n\"JPEG q85\"\r"
            "o w100 h80 f0 v50 y-20 n\"|blue_dot|\"\r"
            "o w100 h80 f0 v50 y20 n\"|blue_dot|\"\r"
            "m i4\r*\r");
  const RunResult r = weave({"-c", "-p", "proj.txt", "script.txt"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "Parsed script file: script.txt\n"
                       "Project contains: 2 images\n"
                       "Output size: 800x400\n"
                       "Output FOV: 120.0 degrees\n"
                       "Output projection: User Defined\n"
                       "Projection file: proj.txt (FLAT)\n"
                       "Interpolator: Spline64 \n"
                       "\n"))
      << r.out;
}

}  // namespace
