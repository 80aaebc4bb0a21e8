// corvdesk told to stop while its batch file runs (as kill, timeout or Ctrl-C
// tell it): the batch file and every stage it started end with it, what the
// stopped stage left half written goes, and its private temporary folder goes
// as at a normal end.
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/desk_unattended/fixture.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;
using corv::test::writeFile;

class DeskStopTest : public UnattendedTest {};

TEST_F(DeskStopTest, TheBatchFileAndItsStagesEndWithCorvdeskAndNothingIsLeft) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;  // stays ignored
    const fs::path work = temp / ("run" + std::to_string(sig));
    for (const char* f : {"config", "tmp", "runtime", "bin"}) fs::create_directories(work / f);
    fs::permissions(work / "runtime", fs::perms::owner_all);
    const std::vector<int> yaws = {-30, 0, 30};
    const auto photos = photograph(temp.path(), work / "photos", yaws);

    // Blended TIFF: layers, then the blender.
    const std::string project = writePhotographProject(work / "photos" / "trip.cvn", photos, yaws, 14);

    // The blending stage runs long: as enblend does, it writes the header of
    // its output first; it records its own id and that of a sleeping child,
    // and waits.
    writeFile(work / "bin" / "enblend",
              "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
              "printf 'II*\\000\\000\\000\\000\\000' > \"$out\"\n"
              "sleep 60 &\necho $! > '" + (work / "enblend.child").string() + "'\necho $$ > '" +
                  (work / "enblend.pid").string() + "'\nwait\n");
    fs::permissions(work / "bin" / "enblend", fs::perms::owner_all);

    corv::test::RunOptions o;
    o.workDir = work;
    o.env = {{"XDG_CONFIG_HOME", (work / "config").string()},
             {"XDG_STATE_HOME", (work / "state").string()},
             {"TMPDIR", (work / "tmp").string()},
             {"XDG_RUNTIME_DIR", (work / "runtime").string()},
             {"PATH", (work / "bin").string() + ":" + std::getenv("PATH")}};
    o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TMP", "TEMP", "QRV_DEBUG"};
    o.timeoutSeconds = 300;
    bool sent = false;
    o.whileRunning = [&](int pid) {
      for (int i = 0; i < 12000 && corv::test::readPidFile(work / "enblend.pid") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (corv::test::readPidFile(work / "enblend.pid") == 0) return;
      sent = true;
      ::kill(pid, sig);
    };
    const auto r = corv::test::runProgram(corv::test::programPath("corvdesk"),
                                          {"/nodisplay", "/stitch", project}, o);
    ASSERT_TRUE(sent) << r.out << r.err;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, sig) << "exit code " << r.exitCode << "\n" << r.out;
    for (const char* record : {"enblend.pid", "enblend.child"}) {
      const int pid = corv::test::readPidFile(work / record);
      EXPECT_TRUE(corv::test::processEnds(pid)) << record << " " << pid << " runs on";
    }
    // The blend's header alone is no output: it went with the run, and the
    // finished layers stayed.
    std::size_t layers = 0;
    for (const auto& e : fs::directory_iterator(work / "photos")) {
      EXPECT_EQ(e.path().string().find("_blended"), std::string::npos) << e.path();
      if (e.path().extension() == ".tif") ++layers;
    }
    EXPECT_EQ(layers, yaws.size());
    // No private folder is left in the temporary folder, nor anything in it.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work / "tmp"))
      if (e.path().filename().string().rfind("qrvdesk_", 0) == 0) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  }
}

}  // namespace
}  // namespace corv::desk::test
