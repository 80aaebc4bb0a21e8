// The power-off layer, always through a recorder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cmdline.h"
#include "platform/shutdown.h"
#include "tests/support/run_program.h"
#include "tests/support/scoped_env.h"

using corv::platform::quoteArgument;
using corv::platform::requestShutdown;
using corv::platform::shutdownCommand;
using corv::test::readFile;
using corv::test::TempDir;

namespace {

// Sets CORV_SHUTDOWN_CMD for one test and puts back what was there.
struct ShutdownCommandEnv : corv::test::ScopedEnv {
  explicit ShutdownCommandEnv(const std::string& value) : ScopedEnv("CORV_SHUTDOWN_CMD", value.c_str()) {}
};

}  // namespace

// Three settings are run in turn against one record file: a command that succeeds, one that ends
// with code 1, and a program that does not exist.
TEST(Shutdown, RunsTheConfiguredCommandAndReportsItsFailure) {
  TempDir tmp;
  const auto record = tmp / "shutdown record.txt";
  // The record path contains spaces, so both parts are quoted; otherwise the setting would split
  // the path into two words.
  const std::string recorder = quoteArgument(SHUTDOWN_RECORDER_PATH) + " " + quoteArgument(record.string());
  {
    // The quoted words must reach the recorder as one argument. A shell would take the semicolon
    // as the start of a second command, so the record shows that none interprets the text.
    ShutdownCommandEnv env(recorder + " 0 poweroff \"now; rm -rf /\"");
    EXPECT_EQ(shutdownCommand(), (std::vector<std::string>{SHUTDOWN_RECORDER_PATH, record.string(), "0", "poweroff",
                                                           "now; rm -rf /"}));
    const auto result = requestShutdown();
    EXPECT_TRUE(result.ok) << result.errorText;
    EXPECT_EQ(readFile(record), "shutdown poweroff now; rm -rf /\n");
  }
  {
    // The recorder appends, so the line from the first block stays and the record now holds two.
    ShutdownCommandEnv env(recorder + " 1 poweroff");
    const auto result = requestShutdown();
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.errorText.find("code 1"), std::string::npos) << result.errorText;
    EXPECT_EQ(readFile(record), "shutdown poweroff now; rm -rf /\nshutdown poweroff\n");
  }
  {
    ShutdownCommandEnv env((tmp / "no such program").string());
    EXPECT_FALSE(requestShutdown().ok);
  }
}

TEST(Shutdown, EmptySettingRunsNothingAndUnsetMeansANormalPoweroff) {
  {
    // Set but blank yields no words at all, which must stay distinct from the variable being
    // absent.
    ShutdownCommandEnv env("  ");
    EXPECT_TRUE(shutdownCommand().empty());
    const auto result = requestShutdown();  // must not fall back to the real power-off
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errorText.empty());
  }
  // The value is never used. The object is here for its destructor, which puts back the earlier
  // variable after the unsetenv below.
  ShutdownCommandEnv env("x");
  ::unsetenv("CORV_SHUTDOWN_CMD");
  // Only inspected, never run: a normal, not forced, power-off.
  EXPECT_EQ(shutdownCommand(), (std::vector<std::string>{"systemctl", "poweroff"}));
}
