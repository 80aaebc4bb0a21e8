// The batch interpreter: what each construct of the processing batch file
// means, what it refuses, and that names are data.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;
using corv::test::programPath;
using corv::test::readFile;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::runProgram;
using corv::test::TempDir;
using corv::test::writeFile;

namespace {

// Lines joined with CR LF, as corvdesk writes batch files.
std::string batch(const std::vector<std::string>& lines) {
  // The last line gets its CR LF too. A test that needs other line ends, or none at the end of the
  // file, hands its text to runBatch directly.
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Writes the text under the given name in the test's own directory and runs corvcmd on its full
// path. The args follow that path, so the first one is what the batch file sees as %1. The
// directory is also the working directory, which is why batch lines can use bare names such as
// "marker.txt". options is taken by value, so the changes made here don't reach the caller's copy.
RunResult runBatch(const TempDir& dir, const std::string& text, const std::vector<std::string>& args = {},
                   const std::string& name = "job.bat", RunOptions options = {}) {
  writeFile(dir / name, text);
  std::vector<std::string> argv = {(dir / name).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  options.workDir = dir.path();
  // Without these two variables the run doesn't depend on whether the tests are started from a
  // graphical session.
  options.unsetEnv.push_back("DISPLAY");
  options.unsetEnv.push_back("WAYLAND_DISPLAY");
  return runProgram(programPath("corvcmd"), argv, options);
}

// A row of the conformance table. out is the whole standard output, compared exactly, and exitCode
// is the status as the system reports it, so it has to lie in 0 to 255.
struct Case {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::string> args;
  std::string out;
  int exitCode;
};

}  // namespace

// The exit code of a run is its last error level, cut to eight bits by the system: the row with
// the missing program prints 9009 but ends with 9009 & 0xff = 49. Rows where a program fails and
// only echo, set or if follow therefore still end with that program's code, such as 3 or 1. The
// row with ":here now" has no "@echo off", and its expected output still holds no command lines.
TEST(Corvcmd, ConformanceTable) {
  const std::vector<Case> cases = {
      {"the system check lands on the full label name",
       {"@echo off", "goto _os_system_check", ":_os_syst", "set OS_VER=DOS", "goto _end_os", ":_os_system_check",
        "set OS_VER=WIN", "goto _end_os", ":_end_os", "echo %OS_VER%", "if x%OS_VER%==xWIN echo windows branch"},
       {}, "WIN\nwindows branch\n", 0},
      {"labels are found in any letter case, forwards and from the top",
       {"@echo off", "goto Down", ":up", "echo up", "goto END", ":down", "echo down", "goto UP", ":end"},
       {}, "down\nup\n", 0},
      {"a label ends at the first blank", {"goto here", ":here now", "echo found"}, {}, "found\n", 0},
      {"the error level survives rem, echo, set, goto, if and del",
       {"@echo off", "sh -c \"exit 3\"", "rem nothing", "echo x", "set A=1", "goto next", ":next",
        "del \"no such file\"", "if 1==1 echo y", "echo %ERRORLEVEL%"},
       {}, "x\ny\n3\n", 3},
      {"if errorlevel n means at least n",
       {"@echo off", "sh -c \"exit 3\"", "if ERRORLEVEL 2 echo ge2", "if errorlevel 3 echo ge3",
        "if ERRORLEVEL 4 echo ge4", "if not ERRORLEVEL 4 echo lt4", "if not %ERRORLEVEL%==0 echo nonzero"},
       {}, "ge2\nge3\nlt4\nnonzero\n", 3},
      {"a program's exit code becomes the error level and the run's exit code",
       {"@echo off", "sh -c \"exit 7\"", "echo Process returned: %ERRORLEVEL%", "true", "echo %ERRORLEVEL%"},
       {}, "Process returned: 7\n0\n", 0},
      {"a program that cannot be found sets 9009 and the run goes on",
       {"@echo off", "/no/such/program a b", "echo %ERRORLEVEL%"}, {}, "9009\n", 9009 & 0xff},
      {"%% is a percent sign, an unset variable is empty, set with nothing removes",
       {"@echo off", "echo 100%% [%NOT_SET_ANYWHERE%]", "set A=one", "echo [%A%] [%a%]", "set A=", "echo [%A%]"},
       {}, "100% []\n[one] [one]\n[]\n", 0},
      {"%0 is the batch file's path in quotes, %1 the first argument",
       {"@echo off", "if \"!%1\"==\"!1\" echo started with 1", "echo %1"}, {"1"}, "started with 1\n1\n", 0},
      {"without an argument %1 is empty", {"@echo off", "if \"!%1\"==\"!1\" echo no", "echo [%1]"}, {}, "[]\n", 0},
      {"a set ERRORLEVEL variable hides the error level",
       {"@echo off", "false", "set ERRORLEVEL=42", "echo %ERRORLEVEL%", "set ERRORLEVEL=", "echo %ERRORLEVEL%"},
       {}, "42\n1\n", 1},
      {"^ makes metacharacters text in echo and set",
       {"@echo off", "echo a^&b ^<c^> ^| d^^", "set M=x^&y", "echo \"%M%\""}, {}, "a&b <c> | d^\n\"x&y\"\n", 0},
      {"quoted metacharacters are text", {"@echo off", "echo \"a & b > c\""}, {}, "\"a & b > c\"\n", 0},
      {"echo. prints an empty line", {"@echo off", "echo.", "@echo.", "echo x"}, {}, "\n\nx\n", 0},
      {"comparisons are exact", {"@echo off", "if abc==ABC echo same", "if not abc==ABC echo differ"}, {}, "differ\n", 0},
      {"pause returns at once without a terminal", {"@echo off", "pause", "echo after"}, {}, "after\n", 0},
      {"start /wait takes the exit code, start alone gives 0",
       {"@echo off", "start \"Corvanta\" /wait sh -c \"exit 4\"", "echo %ERRORLEVEL%", "start /wait sh -c \"exit 5\"",
        "echo %ERRORLEVEL%", "start \"Corvanta\" true", "echo %ERRORLEVEL%"},
       {}, "4\n5\n0\n", 0},
      {"a file that deletes itself runs to its end", {"@echo off", "del %0", "echo still here"}, {}, "still here\n", 0},
  };
  // Each row gets a fresh directory, so no file carries over to the next one. The checks are
  // EXPECT, so a failing row is reported by its what text and the remaining rows still run.
  for (const Case& c : cases) {
    TempDir dir;
    const RunResult r = runBatch(dir, batch(c.lines), c.args);
    EXPECT_EQ(r.out, c.out) << c.what << "\n" << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
  }
}

// The bad line is always the fourth of five, behind an echo that would create marker.txt and one
// that would print. Empty output and no marker together show that the whole file is checked before
// its first line is carried out.
TEST(Corvcmd, UnsupportedSyntaxIsRefusedWithItsLineBeforeAnythingRuns) {
  // Many entries stand one step from a form that other tests accept: "echo" beside "echo.", "100%
  // done" beside "100%%", "start /b" beside "start /wait", "del /q" beside a plain del. When a
  // construct becomes supported, its entry has to leave this list.
  const std::vector<std::string> bad = {
      "for %%i in (a b) do echo %%i", "call other.bat", "exit /b 1", "setlocal", "echo a & echo b",
      "echo a | sort", "echo a>>>log.txt", "(echo a)", "if /i a==A echo x", "set /a X=1+1",
      "echo 100% done", "echo %PATH:~0,3%", "echo on", "echo", "goto", "if exist", "ren onlyone",
      "del /q \"x\"", "copy a b", "true > out.txt", "start /b true", "echo a^", "set \"A=1\"", "cd /tmp",
      "if a=b echo x", "del \"*.tmp\"", "goto :eof"};
  for (const std::string& line : bad) {
    TempDir dir;
    const RunResult r = runBatch(dir, batch({"@echo off", "echo ran>\"marker.txt\"", "echo fine", line, "echo after"}));
    // 255 is also the code for a missing label and a missing batch file, and a program could
    // return it too, so the message is checked along with it.
    EXPECT_EQ(r.exitCode, 255) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_NE(r.err.find("line 4"), std::string::npos) << line << "\n" << r.err;
    // The message has to quote the line as written, before any variable or caret in it is worked
    // out.
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir / "marker.txt")) << line;
  }
}

TEST(Corvcmd, RedirectionWritesTheTextWithCrLfAndReplacesTheFile) {
  TempDir dir;
  // In the second line ^> is text and the bare > starts the redirection, while %% becomes one
  // percent sign: "x^>y 50%%" is written as "x>y 50%". The file gets CR LF, whereas echo to
  // standard output ends its line with LF alone.
  const RunResult r = runBatch(dir, batch({"@echo off", "echo first try>\"log file.txt\"",
                                           "echo *** Error: x^>y 50%%>\"log file.txt\"", "echo done"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(readFile(dir / "log file.txt"), "*** Error: x>y 50%\r\n");
}

// ">>" adds the line to what the file holds (a missing file is made); ">"
// after it still replaces everything.
TEST(Corvcmd, DoubleRedirectionAddsTheTextToTheEndOfTheFile) {
  // Hides the Case of the table above inside this test. after is the complete content of the file,
  // line ends included.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* before;  // nullptr: no file before
    std::string after;
  };
  // Text already in the file keeps its own line ends: "line one\n" stays as it is and only the
  // added line ends in CR LF. In the last row x, a and b are all gone once the single > has run.
  const std::vector<Case> cases = {
      {"added after what was there", {"echo line two>>\"claim file.txt\""}, "line one\n", "line one\nline two\r\n"},
      {"a missing file is made", {"echo made: a^>b 5%%>>\"claim file.txt\""}, nullptr, "made: a>b 5%\r\n"},
      {"two lines in turn, then > replaces",
       {"echo a>>\"claim file.txt\"", "echo b>>\"claim file.txt\"", "echo c>\"claim file.txt\""}, "x\n", "c\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.before) writeFile(dir / "claim file.txt", c.before);
    std::vector<std::string> lines = {"@echo off"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("echo done");
    const RunResult r = runBatch(dir, batch(lines));
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "done\n") << c.what;
    EXPECT_EQ(readFile(dir / "claim file.txt"), c.after) << c.what;
  }
}

TEST(Corvcmd, LineEndsOfEveryKindAreAccepted) {
  TempDir dir;
  // Four endings in one text: CR alone, LF alone, CR LF, and the end of the file with no line end.
  // If a lone CR didn't count, "echo a" would be part of the "@echo off" line and its output would
  // be missing.
  const RunResult r = runBatch(dir, "@echo off\recho a\necho b\r\necho c");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "a\nb\nc\n");
}

TEST(Corvcmd, AdversarialNamesAreData) {
  TempDir dir;
  writeFile(dir / "100%.txt", "p");
  writeFile(dir / "a&b.txt", "a");
  writeFile(dir / "x $(touch pwned) ;y.txt", "s");
  // printf repeats its format for each further argument, so the four pairs of brackets show that
  // every quoted name arrives as exactly one argument. It prints no line end, which the "echo."
  // after it supplies. The last two lines show that a value is expanded once only: V holds "%PATH%
  // & more", and echoing it doesn't replace the %PATH% inside.
  const RunResult r = runBatch(
      dir, batch({"@echo off", "if exist \"100%%.txt\" echo percent file found",
                  "if exist \"a&b.txt\" echo ampersand file found",
                  "printf \"[%%s]\" \"a&b\" \"100%%\" \"x $(touch pwned) ;y.txt\" \"|<>\"", "echo.",
                  "ren \"a&b.txt\" \"c&d.txt\"", "echo ren %ERRORLEVEL%", "del \"100%%.txt\"",
                  "del \"x $(touch pwned) ;y.txt\"", "set V=%%PATH%% ^& more", "echo \"%V%\""}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "percent file found\nampersand file found\n[a&b][100%][x $(touch pwned) ;y.txt][|<>]\nren 0\n\"%PATH% & more\"\n");
  EXPECT_TRUE(fs::exists(dir / "c&d.txt"));
  EXPECT_FALSE(fs::exists(dir / "a&b.txt"));
  EXPECT_FALSE(fs::exists(dir / "100%.txt"));
  EXPECT_FALSE(fs::exists(dir / "x $(touch pwned) ;y.txt"));
  // Had a shell expanded the name with $(touch pwned), this file would now stand in the working
  // directory.
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(Corvcmd, RenameFailureSetsTheErrorLevel) {
  TempDir dir;
  writeFile(dir / "a.tif", "a");
  writeFile(dir / "taken.tif", "t");
  // Three renames fail in turn: no source, a target that exists, and a folder in the new name. The
  // fourth gives the source as a full path and the new name bare, and the file lands beside its
  // source. Unlike echo or del, a ren that works sets the error level back to 0, which the last
  // check and the exit code rely on.
  const RunResult r = runBatch(
      dir, batch({"@echo off", "ren \"missing.tif\" \"x.tif\"", "if ERRORLEVEL 1 echo missing source",
                  "ren \"a.tif\" \"taken.tif\"", "if ERRORLEVEL 1 echo target exists",
                  "ren \"a.tif\" \"sub/b.tif\"", "if ERRORLEVEL 1 echo folder in new name",
                  "ren \"" + (dir / "a.tif").string() + "\" \"b.tif\"", "if not ERRORLEVEL 1 echo renamed"}));
  EXPECT_EQ(r.out, "missing source\ntarget exists\nfolder in new name\nrenamed\n") << r.err;
  EXPECT_EQ(r.exitCode, 0);
  // The first content check shows that the refused rename didn't overwrite its target, the second
  // that a.tif came through the failed attempts unchanged.
  EXPECT_EQ(readFile(dir / "taken.tif"), "t");
  EXPECT_EQ(readFile(dir / "b.tif"), "a");
}

// Under a claim a run holds beside them, the clean-up deletes and renames only
// the files the run made (its records say): a file of the user's at one of
// the run's names stays, named, and its rename fails.
TEST(Corvcmd, AtARunsNamesOnlyWhatTheRunMadeIsDeletedOrRenamed) {
  TempDir dir;
  // Three files at names of the run, of which only made will have a record as the run's own. The
  // fourth name, pano.tif, is left free as the target of the rename.
  const fs::path made = dir / "pano_blended.tif", users = dir / "pano0000.tif", cropped = dir / "pano_cropped.tif";
  writeFile(made, "the run's blend");
  writeFile(users, "the user's picture, put over the run's layer");
  writeFile(cropped, "the user's cropped picture");
  struct stat st {};
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  // All four names are listed as outputs, so being listed can't be what permits a deletion: only
  // the "made:" line tells the run's file from the user's.
  std::string claim = "corvdesk (process 1) claim\nFiles of the run:\n";
  for (const fs::path& f : {made, users, cropped, dir / "pano.tif"}) claim += "output: " + f.string() + "\n";
  // The record holds device, inode, size, modification time in nanoseconds and path. A time of 5 s
  // and 7 ns is written as 5000000007. The numbers come from the file after its last write, so
  // writing to made again before the first run would leave the record out of date.
  claim += "made: " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
           " " + std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) + " " +
           made.string() + "\n";
  writeFile(dir / "pano.claim", claim);
  // The same lines are used for both runs below, so the lock on the claim is what makes the
  // difference.
  const std::string lines = batch({"@echo off", "del \"" + users.string() + "\"", "ren \"" + cropped.string() + "\" \"pano.tif\"",
                                   "if ERRORLEVEL 1 echo not renamed", "del \"" + made.string() + "\""});
  // Held by a run going on: the user's files stay.
  {
    // The lock belongs to this open descriptor and lasts until it is closed, so it has to stay
    // open during the run. O_CLOEXEC keeps it out of the started corvcmd, which then meets the
    // lock as somebody else's.
    const int held = ::open((dir / "pano.claim").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const RunResult r = runBatch(dir, lines);
    ::close(held);
    EXPECT_EQ(r.out, "not renamed\n") << r.err;
    EXPECT_EQ(readFile(users), "the user's picture, put over the run's layer");
    EXPECT_EQ(readFile(cropped), "the user's cropped picture");
    EXPECT_FALSE(fs::exists(dir / "pano.tif"));
    EXPECT_FALSE(fs::exists(made)) << "the run's own file goes";
    for (const fs::path& f : {users, cropped}) {
      EXPECT_NE(r.err.find(f.string() + " is not a file of this run: it stays where it is"), std::string::npos) << r.err;
    }
  }
  // Nobody holds the claim (a batch file run by hand): the batch file's lines as they are.
  writeFile(made, "the run's blend");
  // The claim file is still there with its old record, but closing the descriptor released the
  // lock. The first run left the user's two files in place and made has just been written again,
  // so the lines find all three names taken as before.
  const RunResult r = runBatch(dir, lines);
  // The rename works this time, so the "not renamed" line stays silent.
  EXPECT_EQ(r.out, "") << r.err;
  EXPECT_FALSE(fs::exists(users));
  EXPECT_EQ(readFile(dir / "pano.tif"), "the user's cropped picture");
}

TEST(Corvcmd, VariablesReachTheProgramsItStartsAndTempSetsTmpdir) {
  TempDir dir;
  // The batch file replaces only names between percent signs, so $CORV_SAMPLE and the others reach
  // sh untouched and are filled from its environment. TMPDIR is never set here: its value comes
  // from setting TEMP.
  const RunResult r = runBatch(dir, batch({"@echo off", "set CORV_SAMPLE=two words", "set TEMP=/some/temp",
                                           "sh -c \"echo [$CORV_SAMPLE] [$TEMP] [$TMPDIR]\""}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[two words] [/some/temp] [/some/temp]\n");
}

TEST(Corvcmd, StartHandsADocumentToItsDefaultProgram) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  writeFile(dir / "bin" / "xdg-open", "#!/bin/sh\necho \"$@\" > \"" + (dir / "opened.txt").string() + "\"\n");
  fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
  writeFile(dir / "pano.tif", "image");
  RunOptions options;
  options.env["PATH"] = (dir / "bin").string() + ":/usr/bin:/bin";
  // /wait matters here, since opened.txt is read as soon as the run ends. The title "Corvanta"
  // must not be handed on: the file has to hold the document's path alone.
  const RunResult r = runBatch(dir, batch({"@echo off", "start \"Corvanta\" /wait \"" + (dir / "pano.tif").string() + "\""}),
                               {}, "job.bat", options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(dir / "opened.txt"), (dir / "pano.tif").string() + "\n");
}

TEST(Corvcmd, AMissingLabelEndsTheRun) {
  TempDir dir;
  // Unlike refused syntax, a missing label comes to light only when its goto is reached, so the
  // line before it has already printed.
  const RunResult r = runBatch(dir, batch({"@echo off", "echo before", "goto nowhere", "echo after"}));
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, "before\n");
  EXPECT_NE(r.err.find("nowhere"), std::string::npos);
}

TEST(Corvcmd, AMissingBatchFileIsAnError) {
  // Calls runProgram directly, because runBatch would create the batch file first.
  const RunResult r = runProgram(programPath("corvcmd"), {"/no/such/file.bat"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find("/no/such/file.bat"), std::string::npos);
}

// Every kind of thing at a name: "if exist" sees the name itself (a link is
// there whether or not it leads anywhere), and "del" deletes a file, never a
// folder or a link, nor what a link leads to.
TEST(Corvcmd, IfExistSeesEveryLinkAndDelDeletesOnlyFiles) {
  // make puts one kind of thing at the name at, and may use the folder elsewhere for what a link
  // leads to. exists is the answer expected from "if exist", deleted whether del removes the
  // thing.
  const struct {
    const char* what;
    std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    bool exists;
    bool deleted;
  } cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, false, false},
      {"a file", [](const fs::path& at, const fs::path&) { writeFile(at, "f"); }, true, true},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, true, false},
      {"a link to a file",
       [](const fs::path& at, const fs::path& elsewhere) {
         writeFile(elsewhere / "target.tif", "t");
         fs::create_symlink(elsewhere / "target.tif", at);
       },
       true, false},
      {"a link leading nowhere",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "ghost_layer.tif", at); },
       true, false},
      {"a link to a folder",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, at); }, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    const fs::path at = dir / "pano0001.tif";
    c.make(at, dir / "elsewhere");
    // Lists the names in the folder that links lead to or into. The first call comes after make,
    // so a link's target counts as already there, and a del that followed the link would show up
    // as a missing name.
    const auto elsewhereBefore = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir / "elsewhere")) names.push_back(e.path().filename().string());
      return names;
    };
    const std::vector<std::string> before = elsewhereBefore();
    const RunResult r = runBatch(dir, batch({"@echo off", "if exist \"pano0001.tif\" echo taken",
                                             "if not exist \"pano0001.tif\" echo free", "del \"pano0001.tif\"",
                                             "echo done"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.exists ? "taken" : "free") + "\ndone\n");
    std::error_code ec;
    // symlink_status looks at the name itself. With fs::exists, a link leading nowhere would count
    // as gone even though del had left it alone.
    const bool stillThere = fs::symlink_status(at, ec).type() != fs::file_type::not_found;
    EXPECT_EQ(stillThere, c.exists && !c.deleted);
    EXPECT_EQ(elsewhereBefore(), before);
    // A refused deletion is only reported: the run goes on to "done" and the exit code stays 0, as
    // checked above.
    if (c.exists && !c.deleted) EXPECT_NE(r.err.find("not deleted"), std::string::npos) << r.err;
  }
}

// A program the batch file waits for, stopped by a signal from outside:
// the batch file stops at that line - nothing after it runs, no check takes
// the stop for a failure of the program's own - and corvcmd names the program
// and the signal and ends by the same signal. A program that fails by itself,
// with an exit code or a crash, leaves the run going.
TEST(Corvcmd, AProgramEndedByASignalStopsTheBatchFileWithThatSignal) {
  // "exit 137" has the number a shell reports for a program killed by SIGKILL (128 + 9), yet it is
  // an ordinary exit code, so the run must go on. Crashes go on as well, with 128 plus the signal
  // number as the error level.
  const struct {
    const char* line;
    int signal;      // 0: the run goes on
    int errorLevel;  // when it goes on
  } cases[] = {
      {"sh -c \"kill -KILL $$\"", SIGKILL, 0},
      {"sh -c \"kill -TERM $$\"", SIGTERM, 0},
      {"sh -c \"kill -QUIT $$\"", SIGQUIT, 0},
      {"sh -c \"kill -SEGV $$\"", 0, 128 + SIGSEGV},  // a crash is the program's own failure
      {"sh -c \"kill -ABRT $$\"", 0, 128 + SIGABRT},
      {"start \"Corvanta\" /wait sh -c \"kill -KILL $$\"", SIGKILL, 0},
      {"sh -c \"exit 137\"", 0, 137},
      {"sh -c \"exit 1\"", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    // The tested line is the third, which the message below has to name. $$ is the shell's own
    // process number, so sh sends the signal to itself.
    const RunResult r =
        runBatch(dir, batch({"@echo off", "echo before", c.line, "echo after %ERRORLEVEL%", "echo ran>\"after.txt\""}));
    EXPECT_EQ(r.signal, c.signal) << r.err;
    if (c.signal != 0) {
      EXPECT_EQ(r.out, "before\n");
      EXPECT_FALSE(fs::exists(dir / "after.txt"));
      // Covers just the three signals used in the table. A row with another one needs its name
      // added here, since the last branch takes everything else for SIGQUIT.
      const std::string name = c.signal == SIGKILL ? "SIGKILL" : c.signal == SIGTERM ? "SIGTERM" : "SIGQUIT";
      // The program is named as sh in the "start /wait" row too, not by start or by the title.
      EXPECT_NE(r.err.find("line 3: sh was stopped by " + name + "; the batch file stops here"), std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.out, "before\nafter " + std::to_string(c.errorLevel) + "\n");
      EXPECT_TRUE(fs::exists(dir / "after.txt"));
    }
  }
}
