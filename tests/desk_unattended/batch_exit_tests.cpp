// The main window closed while the batch queue runs, in the real main window
// offscreen with the real final stitch (corvcmd, corvweave) and a stand-in
// blender that holds each entry in its blending stage until the test lets it
// go. Asked first: Yes stops the entry being made as the queue's own stop
// does (its programs ended, its files kept, nothing under its final names),
// stores it Interrupted and still to be made, starts nothing more (no viewer
// either) and lets the program end; No keeps everything running to its end.
// Closed while the queue is idle, the window goes as before. Then the real
// corvdesk under Xvfb, closed with its File, Exit key while its queue runs:
// the program ends and no stage program is left running. This program lives
// in the program folder, beside corvcmd and the tools the batch file calls,
// as corvdesk does.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <functional>

#include "desk/mainwindow/gui/MainWindow.h"
#include "desk/mainwindow/gui/services/QtServices.h"
#include "desk/workflow/batchqueue.h"
#include "desk/workflow/gui/formBatch.h"
#include "platform/ini.h"
#include "tests/desk_frame/window_fixture.h"
#include "tests/desk_unattended/e2e_fixture.h"
#include "tests/support/scoped_env.h"

namespace corv::desk::test {
namespace {

using corv::test::readFile;

// The question the exit asks while the queue makes the project at path.
std::string stopQuestion(const std::string& path) {
  return "The batch queue is running: " + path +
         "\r\n\r\nStop it and exit?\r\n(The project being made is stopped and shown as interrupted; the projects not "
         "yet started stay in the queue.)";
}

// The lines of a file, none when it is missing.
std::vector<std::string> linesOf(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stand-in blender: it records its process id and that of a program of its
// own, and holds its stage until the file "go" exists beside it; then the
// real blender blends.
std::string heldBlender(const fs::path& folder) {
  const fs::path path = folder / "enblend";
  corv::test::writeFile(path, "#!/bin/sh\n"
                              "dir='" + folder.string() + "'\n"
                              "echo $$ >> \"$dir/blender.pids\"\n"
                              "sleep 300 &\n"
                              "echo $! >> \"$dir/blender.children\"\n"
                              "while [ ! -e \"$dir/go\" ]; do sleep 0.05; done\n"
                              "kill $! 2>/dev/null\n"
                              "exec /usr/bin/enblend \"$@\"\n");
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// A stand-in image viewer: each image it is asked to show is one line of viewer.txt.
std::string recordingViewer(const fs::path& folder) {
  const fs::path path = folder / "viewer";
  corv::test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (folder / "viewer.txt").string() + "'\n");
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

class BatchExitTest : public WindowTest {
 protected:
  BatchExitTest() {
    app_.setEventPump(std::make_shared<QtEventPump>());
    setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    fs::create_directories(temp.path() / "tmp");
    fs::create_directories(temp.path() / "stand-ins");
    settingsFile = "[General]\r\nShowWizard=0\r\n";
  }

  void afterSettingsRead() override {
    settings().temporaryDirectory = (temp.path() / "tmp").string();
    settings().enblendLocation = heldBlender(temp.path() / "stand-ins");
    settings().launchFinalImage = 1;
    settings().useSystemDefaultViewer = 0;
    settings().previewViewer = recordingViewer(temp.path() / "stand-ins");
  }

  fs::path standIns() const { return temp.path() / "stand-ins"; }
  std::vector<int> blenderPids() const {
    std::vector<int> pids;
    for (const std::string& line : linesOf(standIns() / "blender.pids")) pids.push_back(std::stoi(line));
    for (const std::string& line : linesOf(standIns() / "blender.children")) pids.push_back(std::stoi(line));
    return pids;
  }

  // Two entries, each a blended TIFF of the same photographs in a folder of
  // its own: the queue as the settings hold it.
  void queueTwoEntries() {
    const std::vector<int> yaws = {-30, 0, 30};
    const auto photos = photograph(temp.path(), temp.path() / "photos", yaws);
    for (const char* name : {"first", "second"}) {
      const fs::path folder = temp.path() / name;
      fs::create_directories(folder);
      auto entry = std::make_shared<cBatchProjectInfo>();
      entry->scriptName = writePhotographProject(folder / (std::string(name) + ".cvn"), photos, yaws, 14);
      entry->outputName = (folder / "pano").string();
      settings().colBatchProjects.add(entry, entry->scriptName);
      entries.push_back(entry->scriptName);
    }
  }

  // The queue's window, opened from the Tools menu (Ctrl+B).
  static formBatch& batchWindow(MainWindow& w) {
    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier);
    auto* batch = w.findChild<formBatch*>();
    EXPECT_NE(batch, nullptr);
    return *batch;
  }

  // Presses Run; once the first entry's blender holds its stage, `whileHeld`
  // runs (inside the queue's wait, as a click of the user's would), then the
  // blender is let go. Back when the queue's run has returned.
  void runHeld(formBatch& batch, const std::function<void()>& whileHeld) {
    bool held = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (blenderPids().size() < 2 && std::chrono::steady_clock::now() < giveUp) return;
      look.stop();
      held = true;
      whileHeld();
      corv::test::writeFile(standIns() / "go", "");
    });
    look.start();
    QTest::mouseClick(batch.findChild<QPushButton*>("cmdAction_40"), Qt::LeftButton);
    look.stop();
    corv::test::writeFile(standIns() / "go", "");  // a run that never held is let go too
    EXPECT_TRUE(held) << "the first entry's blending stage never started";
  }

  // The messages asked about the batch queue.
  std::vector<ScriptedDialogs::Call> queueQuestions() const {
    std::vector<ScriptedDialogs::Call> out;
    for (const auto& c : dialogs->calls)
      if (c.kind == "messageBox" && c.text.find("batch queue") != std::string::npos) out.push_back(c);
    return out;
  }

  std::vector<std::string> entries;
};

TEST_F(BatchExitTest, ClosedDuringARunAndAnsweredYesTheRunningEntryStopsAndTheProgramEnds) {
  const fs::path state = temp.path() / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  auto w = openWindow();
  queueTwoEntries();
  formBatch& batch = batchWindow(*w);
  ASSERT_EQ(batch.queue().rows.size(), 2u);
  bool closed = false;
  runHeld(batch, [&] {
    dialogs->calls.clear();
    dialogs->answers = {vb::Yes};
    closed = w->close();
  });

  // Asked once, No the default; then the exit went through.
  const auto asked = queueQuestions();
  EXPECT_EQ(asked.size(), 1u);
  if (!asked.empty()) {
    EXPECT_EQ(asked[0].text, stopQuestion(entries[0]));
    EXPECT_EQ(asked[0].title, "Batch Process");
    EXPECT_EQ(asked[0].buttons, vb::YesNo + vb::Question + vb::DefaultButton2);
  }
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w->isVisible());
  // The queue's run has returned: no wait of it is left under the program's end.
  EXPECT_FALSE(batch.queue().running());
  EXPECT_EQ(runningBatchQueue(), nullptr);

  // The stage was stopped with every program of its group; the second entry
  // never started, and no viewer opened.
  const std::vector<int> pids = blenderPids();
  EXPECT_EQ(linesOf(standIns() / "blender.pids").size(), 1u) << "a blender ran for another entry";
  for (const int pid : pids) EXPECT_TRUE(corv::test::processEnds(pid)) << pid << " runs on";
  EXPECT_FALSE(fs::exists(standIns() / "viewer.txt")) << readFile(standIns() / "viewer.txt");

  // Nothing of the stopped run under the output's names; its files kept.
  for (const char* name : {"first", "second"})
    for (const auto& e : fs::directory_iterator(temp.path() / name))
      EXPECT_EQ(e.path().extension().string(), ".cvn") << e.path();
  const BatchQueueRow& stopped = batch.queue().rows.at(0);
  EXPECT_EQ(stopped.status, kInterruptedStatus);
  EXPECT_TRUE(stopped.checked);
  ASSERT_FALSE(stopped.tag.empty());
  EXPECT_TRUE(fs::exists(stopped.tag)) << stopped.tag;
  EXPECT_EQ(fs::path(stopped.tag).parent_path().parent_path(), state / "Corvanta" / "failed-runs");

  // The next start: the stopped entry Interrupted and to be made, the other as it was.
  platform::IniFile ini;
  ASSERT_EQ(ini.load(settings().m_inifile), 0);
  EXPECT_EQ(ini.get("General", "BatchProject_1_ScriptName"), entries[0]);
  EXPECT_EQ(ini.get("General", "BatchProject_1_Status"), kInterruptedStatus);
  EXPECT_EQ(ini.get("General", "BatchProject_1_Use"), "True");
  EXPECT_EQ(ini.get("General", "BatchProject_2_Status"), "Ready");
  EXPECT_EQ(ini.get("General", "BatchProject_2_Use"), "True");
  cSettings next;
  next.setDefaults();
  next.m_inifile = settings().m_inifile;
  next.readFromDisk();
  ASSERT_EQ(next.colBatchProjects.count(), 2u);
  EXPECT_EQ(next.colBatchProjects.item(1)->status, kInterruptedStatus);
  EXPECT_TRUE(next.colBatchProjects.item(1)->use);
  EXPECT_EQ(next.colBatchProjects.item(2)->status, "Ready");
}

TEST_F(BatchExitTest, ClosedDuringARunAndAnsweredNoNothingStopsAndTheRunEnds) {
  const fs::path state = temp.path() / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  auto w = openWindow();
  queueTwoEntries();
  formBatch& batch = batchWindow(*w);
  bool closed = true;
  runHeld(batch, [&] {
    dialogs->calls.clear();
    dialogs->answers = {vb::No};
    closed = w->close();
  });

  const auto asked = queueQuestions();
  EXPECT_EQ(asked.size(), 1u);
  if (!asked.empty()) {
    EXPECT_EQ(asked[0].text, stopQuestion(entries[0]));
  }
  EXPECT_FALSE(closed);
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(batch.queue().rows.size(), 2u);
  for (const BatchQueueRow& row : batch.queue().rows) {
    EXPECT_EQ(row.status, "Complete") << row.projectPath << " " << row.tag;
    EXPECT_FALSE(row.checked);
  }
  EXPECT_EQ(linesOf(standIns() / "blender.pids").size(), 2u);
  for (const char* name : {"first", "second"}) EXPECT_TRUE(fs::exists(temp.path() / name / "pano.tif")) << name;
  // The viewer opened each panorama, as the batch file opens it.
  QTRY_COMPARE_WITH_TIMEOUT(linesOf(standIns() / "viewer.txt").size(), std::size_t{2}, 30000);
  dialogs->answers = {vb::No};
  w->close();
}

TEST_F(BatchExitTest, ClosedWhileTheQueueIsIdleTheWindowGoesWithoutAQuestionAboutIt) {
  auto w = openWindow();
  queueTwoEntries();
  formBatch& batch = batchWindow(*w);
  ASSERT_FALSE(batch.queue().running());
  dialogs->calls.clear();
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(queueQuestions().empty());
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(fs::exists(standIns() / "blender.pids"));
  ASSERT_EQ(settings().colBatchProjects.count(), 2u);
  EXPECT_EQ(settings().colBatchProjects.item(1)->status, "Ready");
}

// The real corvdesk under Xvfb, driven with xdotool as a user would: Ctrl+B
// opens the queue, Run (by the keyboard) starts it, and File, Exit (Ctrl+X) is
// pressed while the first entry's blender holds its stage; the question is
// answered Yes. The program ends by itself with exit code 0, no program of
// the stopped stage is left, no viewer was opened, its run is kept, and the
// settings file holds the stopped entry Interrupted and the other Ready.
TEST_F(BatchExitTest, TheRealProgramClosedDuringARunEndsAndLeavesNoStageRunning) {
  const fs::path xvfb = corv::test::findOnPath("xvfb-run"), xdotool = corv::test::findOnPath("xdotool");
  if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "xvfb-run and xdotool are not installed";
  const fs::path work = temp.path();
  const fs::path config = work / "config" / "Corvanta", state = work / "state";
  for (const fs::path& folder : {config, work / "tmp", work / "runtime"}) fs::create_directories(folder);
  fs::permissions(work / "runtime", fs::perms::owner_all);
  const std::vector<int> yaws = {-30, 0, 30};
  const auto photos = photograph(work, work / "photos", yaws);
  std::string ini = "[General]\r\nShowWizard=0\r\nlaunchFinalImage=1\r\nuseSystemDefaultViewer=0\r\nPreviewViewer=" +
                    recordingViewer(standIns()) + "\r\n";
  for (int k = 1; k <= 2; ++k) {
    const fs::path folder = work / ("entry" + std::to_string(k));
    fs::create_directories(folder);
    entries.push_back(writePhotographProject(folder / "trip.cvn", photos, yaws, 14));
    const std::string n = "BatchProject_" + std::to_string(k) + "_";
    ini += n + "ScriptName=" + entries.back() + "\r\n" + n + "OutputName=" + (folder / "pano").string() + "\r\n" + n +
           "Status=Ready\r\n" + n + "Use=True\r\n";
  }
  ini += "[Plugins]\r\nenblendLocation=" + heldBlender(standIns()) + "\r\n[Misc]\r\ncheckForCorvweave=0\r\n";
  corv::test::writeFile(config / "corvdesk.ini", ini);

  // The driver: what a user does, each step written to driver.txt.
  const fs::path driver = work / "driver.sh";
  corv::test::writeFile(driver, R"sh(#!/bin/sh
desk=$1
work=$2
say() { echo "$*" >> "$work/driver.txt"; }
ended() { [ "$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)" = Z ] || ! [ -e /proc/$pid ]; }
"$desk" >> "$work/corvdesk.out" 2>&1 &
pid=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid 2>/dev/null | head -1)
if [ -z "$main" ]; then say "no main window"; kill $pid; wait $pid; exit 0; fi
xdotool windowfocus --sync $main; sleep 0.5
xdotool key --clearmodifiers ctrl+b; sleep 1
batch=$(timeout 30 xdotool search --sync --onlyvisible --name '^Batch Process$' | head -1)
xdotool windowfocus --sync $batch; sleep 0.5
# From the list to Run: Up, Down, the shutdown box, Add Project, Add Current, Remove, Reset, Run.
xdotool key --clearmodifiers Tab Tab Tab Tab Tab Tab Tab Tab space
i=0
while [ ! -s "$work/stand-ins/blender.children" ] && [ $i -lt 1800 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -s "$work/stand-ins/blender.children" ]; then say "the queue did not start"; kill $pid; wait $pid; exit 0; fi
say "blending"
xdotool windowfocus --sync $main; sleep 0.3
xdotool key --clearmodifiers ctrl+x; sleep 1
box=$(xdotool search --onlyvisible --name '^Batch Process$' | grep -v "^$batch\$" | tail -1)
if [ -n "$box" ]; then
  xdotool windowfocus --sync $box; sleep 0.3
  xdotool key y
  say "asked"
fi
i=0
while ! ended && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
if ! ended; then say "still running"; kill $pid; fi
wait $pid
say "exit $?"
)sh");
  corv::test::RunOptions o;
  o.workDir = work;
  o.env = {{"XDG_CONFIG_HOME", (work / "config").string()},
           {"XDG_STATE_HOME", state.string()},
           {"TMPDIR", (work / "tmp").string()},
           {"XDG_RUNTIME_DIR", (work / "runtime").string()},
           {"OMP_WAIT_POLICY", "PASSIVE"}};
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TMP", "TEMP", "QRV_DEBUG"};
  o.timeoutSeconds = 600;
  const auto r = corv::test::runProgram(
      xvfb, {"-a", "-s", "-screen 0 1280x800x24", "/bin/sh", driver.string(),
             corv::test::programPath("corvdesk").string(), work.string()},
      o);
  const std::string steps = readFile(work / "driver.txt");
  ASSERT_FALSE(r.timedOut) << steps;
  const std::string log = readFile(work / "corvdesk.out");
  EXPECT_EQ(steps, "blending\nasked\nexit 0\n") << log;

  for (const int pid : blenderPids()) EXPECT_TRUE(corv::test::processEnds(pid)) << pid << " runs on";
  EXPECT_EQ(linesOf(standIns() / "blender.pids").size(), 1u) << "a blender ran for another entry";
  EXPECT_FALSE(fs::exists(standIns() / "viewer.txt")) << readFile(standIns() / "viewer.txt");
  for (int k = 1; k <= 2; ++k)
    for (const auto& e : fs::directory_iterator(work / ("entry" + std::to_string(k))))
      EXPECT_EQ(e.path().extension().string(), ".cvn") << e.path();
  std::size_t kept = 0;
  if (fs::is_directory(state / "Corvanta" / "failed-runs"))
    for (const auto& e : fs::directory_iterator(state / "Corvanta" / "failed-runs")) kept += e.is_directory();
  EXPECT_EQ(kept, 1u);

  platform::IniFile stored;
  ASSERT_EQ(stored.load((config / "corvdesk.ini").string()), 0);
  EXPECT_EQ(stored.get("General", "BatchProject_1_Status"), kInterruptedStatus);
  EXPECT_EQ(stored.get("General", "BatchProject_1_Use"), "True");
  EXPECT_EQ(stored.get("General", "BatchProject_2_Status"), "Ready");
  EXPECT_EQ(stored.get("General", "BatchProject_2_Use"), "True");
}

}  // namespace
}  // namespace corv::desk::test
