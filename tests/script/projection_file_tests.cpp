// The user-defined projection file ("-p").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fatal.h"
#include "engine/userprojection.h"
#include "fuzz/fatal_throw.h"
#include "tests/support/run_program.h"

namespace {
using namespace corv::test;
using namespace std::string_literals;
using namespace corv::engine;

// Writes small projection files to disk, reads them with readUserProjection and checks the
// formulas, the name and the printed text. Most tests go through readProjection, which returns the
// result, the output and the filled record in one Read. Three outcomes are told apart: 0 with
// nothing printed, -1 with one message, and a fatal exit for a file that cannot be opened, which
// arrives as a FatalExit exception. The path has to be set in the record before the read, since
// the reader opens it and quotes it in its messages.
struct Read {
  int result = 0;
  std::string out;
  UserProjection projection;
};

// The record is returned with its path, because the expected messages are built from it. A fatal
// exit would throw past the release of the captured output, so the missing file is tested without
// this helper.
Read readProjection(const std::string& content) {
  TempDir dir;
  writeFile(dir / "proj.txt", content);
  Read read;
  read.projection.path = (dir / "proj.txt").string();
  testing::internal::CaptureStdout();
  read.result = readUserProjection(read.projection);
  read.out = testing::internal::GetCapturedStdout();
  return read;
}

TEST(UserProjectionFile, FormulasAndName) {
  struct Case {
    const char* name;
    std::string content;
    const char* xpos;
    const char* yaw;
    const char* projectionName;
  };
  // Keys and texts are upper-cased and lose their blanks and tabs, so "xpos * 2" becomes XPOS*2
  // and "my proj" becomes MYPROJ. Reading ends once all four formulas are set: with PITCH=D the
  // set is complete, so XPOS=THIRD behind it is not read and SECOND stays. Without a name read by
  // then, the name is Unnamed.
  const std::vector<Case> cases = {
      {"plain", "NAME=Test\nXPOS=YAW\nYPOS=PITCH\nYAW=XPOS\nPITCH=YPOS\n", "YAW", "XPOS", "TEST"},
      {"lower case and blanks", "name = my proj\n  xpos = yaw\nypos=pitch\r\n\tyaw =\txpos * 2\npitch=ypos\n", "YAW",
       "XPOS*2", "MYPROJ"},
      {"name after the fourth formula is not read", "XPOS=A\nYPOS=B\nYAW=C\nPITCH=D\nNAME=late\n", "A", "C", "Unnamed"},
      {"the last XPOS before the set completes wins",
       "XPOS=FIRST\nYPOS=B\nXPOS=SECOND\nYAW=C\nPITCH=D\nXPOS=THIRD\n", "SECOND", "C", "Unnamed"},
      {"comments and other lines are ignored", "# a comment\nscale=3\nYAW=ATAN2(XPOS,1)\nXPOS=SIN(YAW)\nYPOS=0\nPITCH=0",
       "SIN(YAW)", "ATAN2(XPOS,1)", "Unnamed"},
      {"CR line ends", "XPOS=YAW\rYPOS=PITCH\rYAW=XPOS\rPITCH=YPOS\r", "YAW", "XPOS", "Unnamed"},
      {"formula of 1023 characters", "XPOS=" + std::string(1023, '1') + "\nYPOS=0\nYAW=0\nPITCH=0\n", nullptr, "0",
       "Unnamed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = readProjection(c.content);
    ASSERT_EQ(read.result, 0) << read.out;
    EXPECT_EQ(read.out, "");
    // Null marks the case of 1023 characters, where being accepted is the point and the long text
    // is not compared.
    if (c.xpos) {
      EXPECT_EQ(read.projection.xposFormula, c.xpos);
    }
    EXPECT_EQ(read.projection.yawFormula, c.yaw);
    EXPECT_EQ(read.projection.name, c.projectionName);
  }
  // The table compares only XPOS and YAW. Four different formulas here show that YPOS and PITCH
  // are not swapped or mixed up with them.
  const Read read = readProjection("XPOS=YAW\nYPOS=PITCH\nYAW=XPOS\nPITCH=YPOS\n");
  EXPECT_EQ(read.projection.yposFormula, "PITCH");
  EXPECT_EQ(read.projection.pitchFormula, "YPOS");
}

TEST(UserProjectionFile, IncompleteOrIncorrectFilesAreRefused) {
  // The s suffix keeps the zero byte of the binary case; a plain literal would end the string
  // there and test a truncated file instead.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"three formulas", "XPOS=YAW\nYPOS=PITCH\nYAW=XPOS\n"},
      {"empty file", ""},
      {"binary", "XPOS=YAW\nYPOS=\0PITCH\nYAW=XPOS\nPITCH=YPOS\n"s},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    const Read read = readProjection(content);
    EXPECT_EQ(read.result, -1);
    EXPECT_EQ(read.out, "Incomplete/incorrect user defined projection script: " + read.projection.path + "\n");
  }
}

// A formula or name longer than the record holds is refused as too long,
// not cut and not called incomplete.
TEST(UserProjectionFile, TooLongFormulasAndNamesAreRefusedAsTooLong) {
  // Both reasons begin with a blank because they are appended directly to "is too long:".
  const std::string fits = " it may have at most 1023 characters (blanks not counted)\n";
  const std::string lineTooLong = " its line has more than the 65533 characters a line may have\n";
  struct Case {
    const char* name;
    std::string content;
    const char* what;
    // A reference, so the strings above must be declared before the table and outlive it.
    const std::string& reason;
  };
  // The limit counts characters without blanks: the PITCH case has 1000 + 24 = 1024 of them around
  // 500 blanks and is one over. The line of 70000 digits breaks the line limit too, and that is
  // the reason reported.
  const std::vector<Case> cases = {
      {"XPOS of 1024 characters", "XPOS=" + std::string(1024, '1') + "\nYPOS=0\nYAW=0\nPITCH=0\n", "XPOS formula",
       fits},
      {"PITCH of 1024 characters and blanks", "XPOS=0\nYPOS=0\nYAW=0\npitch = " + std::string(1000, '1') +
       std::string(500, ' ') + std::string(24, '2') + "\n", "PITCH formula", fits},
      {"name of 1024 characters", "NAME=" + std::string(1024, 'N') + "\nXPOS=0\nYPOS=0\nYAW=0\nPITCH=0\n", "name",
       fits},
      {"formula line beyond the line length", "YPOS=0\nYAW=0\nPITCH=0\nXPOS=" + std::string(70000, '1') + "\n",
       "XPOS formula", lineTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = readProjection(c.content);
    EXPECT_EQ(read.result, -1);
    EXPECT_EQ(read.out, "The "s + c.what + " in the user defined projection script " + read.projection.path +
                            " is too long:" + c.reason);
  }
}

TEST(UserProjectionFile, MissingFileIsFatal) {
  UserProjection projection;
  projection.path = "/nonexistent/proj.txt";
  try {
    readUserProjection(projection);
    // Reached only if the reader returns instead of throwing.
    FAIL() << "no fatal error";
  } catch (const FatalExit& fatal) {
    EXPECT_EQ(fatal.code, kExitInput);
    EXPECT_EQ(fatal.message, "Cannot open file: /nonexistent/proj.txt");
  }
}

TEST(UserProjectionFile, IdentityProjection) {
  UserProjection projection;
  setIdentityUserProjection(projection);
  // This placeholder and the name below are what the summary prints for a user-defined projection
  // when no file was given.
  EXPECT_EQ(projection.path, "Not specified");
  EXPECT_EQ(projection.name, "Equirectangular");
  EXPECT_EQ(projection.xposFormula, "YAW");
  EXPECT_EQ(projection.yposFormula, "PITCH");
  EXPECT_EQ(projection.yawFormula, "XPOS");
  EXPECT_EQ(projection.pitchFormula, "YPOS");
}

}  // namespace
