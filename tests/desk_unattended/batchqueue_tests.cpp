// The batch queue: real project files, their processing batch files built by
// the batch scripter, and a stand-in for the launch of the final stitch that
// records each batch file and then plays its outcome (a panorama made, or a
// stage failed: the log file written). Statuses, what is stored in the
// settings file, outputs that must survive a failed run, and the window
// staying usable while a batch file runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <deque>
#include <map>
#include <thread>

#include "desk/services/cFileReader.h"
#include "desk/services/cSettings.h"
#include "desk/services/interfaces.h"
#include "desk/services/utilities.h"
#include "desk/workflow/batchqueue.h"
#include "desk/workflow/outputclaim.h"
#include "desk/workflow/workflowcommon.h"
#include "platform/ini.h"
#include "platform/runrecords.h"
#include "tests/desk_unattended/fixture.h"
#include "tests/support/scoped_env.h"

namespace corv::desk::test {
namespace {

namespace fs = std::filesystem;
using corv::test::readFile;
using corv::test::writeFile;

class BatchQueueTest : public UnattendedTest {
 protected:
  BatchQueueTest() {
    s().PTStitcherLocation = (temp / "corvweave").string();
    s().launchFinalImage = 0;
    s().croppedFinalOutput = 0;
    fs::create_directories(temp / "projects");
    queue.launcher = [this](const std::vector<std::string>& lines, const std::string& batchPath) {
      return launch(lines, batchPath);
    };
    queue.changed = [this] { ++changes; };
  }

  // A project file of two images with JPEG output (format 7), or another.
  std::string makeProject(const std::string& name, int format = 7) {
    const std::string folder = (temp / "projects").string();
    cPTObject p;
    for (int k = 1; k <= 2; ++k) {
      auto image = std::make_shared<cFileData>();
      image->name = folder + "/" + name + "_" + std::to_string(k) + ".jpg";
      image->width = 40;
      image->height = 30;
      image->lens_FOV = 60;
      image->yaw = k * 30.0f;
      writeFile(image->name, "jpeg");
      p.addFileData(image);
    }
    p.output_file_format = format;
    p.runBlenderOnOutput = format == 14;
    const std::string path = folder + "/" + name + ".cvn";
    p.currentProjectName = path;
    writeFile(path, p.createProjectFile() + "\r\n");
    return path;
  }

  void addEntry(const std::string& project, const std::string& output) {
    queue.rows.push_back({project, output, "Ready", true, "", {}});
  }

  // The log file a batch file writes when a stage fails.
  static std::string logPathOf(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const std::size_t at = line.find("logfile");
      if (at == std::string::npos) continue;
      const std::size_t open = line.rfind('"', at), close = line.find('"', at);
      if (open != std::string::npos && close != std::string::npos) return line.substr(open + 1, close - open - 1);
    }
    return {};
  }

  // The stand-in for the final stitch: writes the batch file as the real one
  // does, advances the clock, runs what the test asks during the run, then
  // makes the output (a batch file whose text names a "good" output) or fails.
  int launch(const std::vector<std::string>& lines, const std::string& batchPath) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    writeFile(batchPath, text);
    batches.push_back(batchPath);
    clock->advance(45000);
    if (duringRun) {
      auto action = std::move(duringRun);
      duringRun = nullptr;
      action();
    }
    for (const auto& [output, content] : outputs) {
      // The batch file names its temporary files after the output's file name.
      if (text.find("_" + fs::path(output).filename().string() + ".txt") == std::string::npos) continue;
      if (content.empty()) {
        writeFile(logPathOf(lines), "*** Error: stitching failed\r\n");
      } else {
        writeFile(output, content);
      }
      return 0;
    }
    return 0;
  }

  int rowOf(const std::string& project) const { return queue.findRow(project); }
  const BatchQueueRow& row(const std::string& project) const {
    return queue.rows.at(static_cast<std::size_t>(queue.findRow(project) - 1));
  }

  cBatchQueue queue;
  std::vector<std::string> batches;
  // Output file -> the content the run writes; "" makes the run fail.
  std::map<std::string, std::string> outputs;
  std::function<void()> duringRun;
  int changes = 0;
};

TEST_F(BatchQueueTest, AGoodAnUnreadableAndAFailingEntry) {
  const std::string good = makeProject("good"), bad = makeProject("bad");
  const std::string unreadable = (temp / "projects" / "gone.cvn").string();
  const std::string goodOut = (temp / "out good.jpg").string(), badOut = (temp / "out bad.jpg").string();
  addEntry(good, goodOut);
  addEntry(unreadable, (temp / "out gone.jpg").string());
  addEntry(bad, badOut);
  outputs = {{goodOut, "panorama"}, {badOut, ""}};
  bool shutdownAsked = false;
  queue.shutdownWhenFinished = true;
  queue.startShutdownCountdown = [&](const std::string& caption, int delay) {
    shutdownAsked = caption == "Batch Processing Complete" && delay == 10;
  };

  queue.runBatch();

  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(readFile(goodOut), "panorama");
  EXPECT_EQ(row(good).status, "Complete");
  EXPECT_EQ(row(good).tag, "");
  EXPECT_EQ(row(unreadable).status, "Project Read Error");
  EXPECT_EQ(row(unreadable).tag, "Project file could not be read");
  const std::string log = row(bad).tag;
  EXPECT_TRUE(fs::exists(log)) << log;
  EXPECT_EQ(row(bad).status, "Error...Check " + log + " for details");
  for (const auto& r : queue.rows) EXPECT_FALSE(r.checked) << r.projectPath;
  EXPECT_EQ(queue.statusLine, "Finished: Elapsed Time: 1 minutes, 30 seconds");
  EXPECT_TRUE(shutdownAsked);
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(queue.running());

  // What the settings file keeps of the run.
  s().m_inifile = (temp / "corvdesk.ini").string();
  ASSERT_TRUE(s().saveToDisk());
  platform::IniFile ini;
  ASSERT_EQ(ini.load(s().m_inifile), 0);
  EXPECT_EQ(ini.get("General", "BatchProject_1_ScriptName"), good);
  EXPECT_EQ(ini.get("General", "BatchProject_1_OutputName"), goodOut);
  EXPECT_EQ(ini.get("General", "BatchProject_1_Status"), "Complete");
  EXPECT_EQ(ini.get("General", "BatchProject_1_Use"), "False");
  EXPECT_EQ(ini.get("General", "BatchProject_2_Status"), "Project Read Error");
  EXPECT_EQ(ini.get("General", "BatchProject_3_Status"), "Error...Check " + log + " for details");
  EXPECT_EQ(ini.get("General", "BatchProject_4_ScriptName"), "");

  // Read back: the queue as it was, without the log file names.
  cSettings again;
  again.setDefaults();
  again.m_inifile = s().m_inifile;
  again.readFromDisk();
  ASSERT_EQ(again.colBatchProjects.count(), 3u);
  EXPECT_EQ(again.colBatchProjects.item(3)->status, row(bad).status);
  EXPECT_EQ(again.colBatchProjects.item(3)->logFilename, "");

  // Reset makes an entry run again; the double-click opens the log (not for "Complete").
  queue.selectedRow = rowOf(bad);
  queue.resetSelected();
  EXPECT_TRUE(row(bad).checked);
  EXPECT_EQ(row(bad).status, "Ready");
  EXPECT_EQ(row(bad).tag, "");
}

// An entry stored as running whose program ended without finishing it (killed)
// shows as interrupted when the queue is opened next; one that a program runs
// now (this one, or another that holds the claim on its output name) stays
// running, and a new run leaves an output name another run holds alone.
TEST_F(BatchQueueTest, AnEntryWhoseProgramIsGoneIsInterrupted) {
  const std::string killed = makeProject("killed"), elsewhere = makeProject("elsewhere"), done = makeProject("done");
  const std::string killedOut = (temp / "killed.jpg").string(), elsewhereOut = (temp / "elsewhere.jpg").string();
  addEntry(killed, killedOut);
  addEntry(elsewhere, elsewhereOut);
  addEntry(done, (temp / "done.jpg").string());
  queue.rows[0].status = queue.rows[1].status = kRunningStatus;
  queue.rows[2].status = "Complete";
  queue.rows[2].checked = false;
  queue.store();
  // Another program runs the second entry: it holds the claim on its output name.
  OutputClaim::Outcome outcome{};
  int error = 0;
  auto other = OutputClaim::take(elsewhereOut, outcome, error);
  ASSERT_TRUE(other);

  cBatchQueue reopened;
  reopened.open();
  ASSERT_EQ(reopened.rows.size(), 3u);
  EXPECT_EQ(reopened.rows[0].status, kInterruptedStatus);
  EXPECT_TRUE(reopened.rows[0].checked) << "still to be made";
  EXPECT_EQ(reopened.rows[1].status, kRunningStatus);
  EXPECT_EQ(reopened.rows[2].status, "Complete");
  EXPECT_EQ(s().colBatchProjects.item(1)->status, kInterruptedStatus) << "kept so in the settings file";

  // A run: the interrupted entry is made again; the one another program
  // makes is refused without anything of it moved aside.
  writeFile(elsewhereOut, "the other program's panorama");
  queue.rows[1].status = "Ready";
  queue.rows[1].checked = true;
  outputs = {{killedOut, "panorama"}};
  std::string statusWhileRunning;
  duringRun = [&] {
    // The window opened again while the entry runs shows it running.
    cBatchQueue meanwhile;
    meanwhile.open();
    statusWhileRunning = meanwhile.rows[0].status;
  };
  queue.runBatch();
  EXPECT_EQ(statusWhileRunning, kRunningStatus);
  EXPECT_EQ(row(killed).status, "Complete");
  EXPECT_EQ(row(elsewhere).status, "Error...Another run is making a panorama under " + elsewhereOut + " now");
  EXPECT_FALSE(row(elsewhere).checked);
  EXPECT_EQ(readFile(elsewhereOut), "the other program's panorama");
  EXPECT_FALSE(fs::exists(elsewhereOut + ".previous"));
  EXPECT_EQ(batches.size(), 1u);

  // Once the other program has ended, nothing claims the names any more.
  other.reset();
  EXPECT_FALSE(outputNameClaimed(elsewhereOut));
  EXPECT_FALSE(outputNameClaimed(killedOut));
}

// The queue outlives a program killed while an entry runs: a second process
// reads from the settings file the entries added meanwhile, the finished one
// "Complete", and the running one "Interrupted" and still to be made; what
// the killed run made is kept with the failed runs and the earlier panorama
// it had moved aside is back under its name.
TEST_F(BatchQueueTest, AKilledProgramLeavesTheQueueAsItWasInTheSettingsFile) {
  const fs::path state = temp / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  const std::string one = makeProject("one"), two = makeProject("two"), three = makeProject("three");
  const std::string out1 = (temp / "one.jpg").string(), out2 = (temp / "two.jpg").string();
  // The second entry ran once before: its panorama is the queue's own.
  addEntry(two, out2);
  outputs = {{out2, "old panorama"}};
  queue.runBatch();
  ASSERT_EQ(queue.rows[0].status, "Complete");
  queue.rows.clear();
  addEntry(one, out1);
  addEntry(two, out2);
  queue.rows[1].made = s().colBatchProjects.item(1)->made;
  queue.store();  // OK
  const fs::path running = temp / "running";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first process: the first entry is made, a third is added while it
    // runs, and the program is killed while the second one runs.
    queue.launcher = [&](const std::vector<std::string>&, const std::string& batchPath) {
      if (batchPath.find("_one.jpg") != std::string::npos) {
        writeFile(out1, "panorama");
        queue.rows.push_back({three, (temp / "three.jpg").string(), "Ready", true, "", {}});
        return 0;
      }
      // The stage writes into the run's part folder.
      writeFile(platform::partNameOf(out2, lastBatchOutputClaim()->partToken()), "half a panorama");
      writeFile(running, "");
      while (true) ::pause();
    };
    queue.runBatch();
    ::_exit(1);
  }
  for (int i = 0; i < 2000 && !fs::exists(running); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(fs::exists(running)) << "the second entry never ran";

  // The second process: a new start reads the settings file.
  app_.settings = std::make_shared<cSettings>();
  s().setDefaults();
  s().m_inifile = (temp / "corvdesk.ini").string();
  s().readFromDisk();
  cBatchQueue next;
  next.open();
  ASSERT_EQ(next.rows.size(), 3u);
  EXPECT_EQ(next.rows[0].status, "Complete");
  EXPECT_FALSE(next.rows[0].checked);
  EXPECT_EQ(next.rows[1].status, kInterruptedStatus);
  EXPECT_TRUE(next.rows[1].checked);
  EXPECT_EQ(next.rows[2].projectPath, three);
  EXPECT_EQ(next.rows[2].status, "Ready");
  platform::IniFile ini;
  ASSERT_EQ(ini.load(s().m_inifile), 0);
  EXPECT_EQ(ini.get("General", "BatchProject_2_Status"), kInterruptedStatus);

  EXPECT_EQ(readFile(out1), "panorama");
  EXPECT_EQ(readFile(out2), "old panorama");
  EXPECT_FALSE(fs::exists(out2 + ".previous"));
  EXPECT_FALSE(fs::exists(outputClaimPath(out2)));
  std::vector<std::string> kept;
  for (const auto& run : fs::directory_iterator(state / "Corvanta" / "failed-runs"))
    if (fs::exists(run.path() / "two.jpg")) kept.push_back(readFile(run.path() / "two.jpg"));
  EXPECT_EQ(kept, std::vector<std::string>{"half a panorama"});

  // What the entry's first run wrote is still known to the new start: the
  // panorama put back is the queue's own, and a run replaces it.
  next.launcher = [&](const std::vector<std::string>&, const std::string& batchPath) {
    if (batchPath.find("_two.jpg") != std::string::npos) writeFile(out2, "new panorama");
    return 0;
  };
  next.rows[2].checked = false;
  next.runBatch();
  EXPECT_EQ(next.rows[1].status, "Complete");
  EXPECT_EQ(readFile(out2), "new panorama");
  EXPECT_FALSE(fs::exists(out2 + ".previous"));
}

// A program killed while an entry blends: the user then puts a picture of
// their own at the entry's output name. The new start keeps what the killed
// run made (its checked layers and the blend it was writing) with the failed
// runs, but the picture is no file of the run's: it stays, the earlier
// panorama set aside is not put back over it, and the entry, run again,
// stops and names it.
TEST_F(BatchQueueTest, AKilledEntrysTakeOverLeavesAFileItDidNotMake) {
  const fs::path state = temp / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  s().removeIntermediateFiles = false;
  const std::string two = makeProject("two", 14);
  const std::string out = (temp / "two.tif").string();
  addEntry(two, out);
  duringRun = [&] { writeFile(out, "old panorama"); };
  queue.runBatch();
  ASSERT_EQ(queue.rows[0].status, "Complete");
  ASSERT_EQ(readFile(out), "old panorama");
  queue.selectedRow = 1;
  queue.resetSelected();
  queue.store();
  const fs::path running = temp / "running";
  const std::string claim = outputClaimPath(out);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The stages as the claim names them: the first made whole and checked,
    // the second (the blend) begun when the program is killed.
    queue.launcher = [&](const std::vector<std::string>&, const std::string&) -> int {
      std::map<char, std::vector<std::string>> stages;
      const std::string text = readFile(claim);
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("stage ", 0) == 0 && line.size() > 9 && line[7] == ':') stages[line[6]].push_back(line.substr(9));
      }
      for (const std::string& file : stages['1']) {
        writeFile(file, "layer");
        struct stat st {};
        ::lstat(file.c_str(), &st);
        std::ofstream(claim, std::ios::binary | std::ios::app)
            << "made: " << st.st_dev << " " << st.st_ino << " " << st.st_size << " "
            << static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec << " " << file << "\n";
      }
      // The blend, begun in the run's part folder.
      for (const std::string& file : stages['2'])
        writeFile(platform::partNameOf(file, lastBatchOutputClaim()->partToken()), "II*");
      writeFile(running, stages['1'].empty() || stages['2'].empty() ? "no stages" : "");
      while (true) ::pause();
    };
    queue.runBatch();
    ::_exit(1);
  }
  for (int i = 0; i < 2000 && !fs::exists(running); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(fs::exists(running)) << "the entry never ran";
  ASSERT_EQ(readFile(running), "");
  ASSERT_FALSE(fs::exists(out));
  ASSERT_EQ(readFile(out + ".previous"), "old panorama");
  writeFile(out, "the user's picture");

  app_.settings = std::make_shared<cSettings>();
  s().setDefaults();
  s().temporaryDirectory = tempFolder.string();
  s().m_inifile = (temp / "corvdesk.ini").string();
  s().readFromDisk();
  cBatchQueue next;
  next.open();
  ASSERT_EQ(next.rows.size(), 1u);
  EXPECT_EQ(next.rows[0].status, kInterruptedStatus);
  EXPECT_EQ(readFile(out), "the user's picture");
  EXPECT_EQ(readFile(out + ".previous"), "old panorama");
  EXPECT_FALSE(fs::exists(claim));
  std::vector<std::string> kept;
  for (const auto& run : fs::directory_iterator(state / "Corvanta" / "failed-runs"))
    for (const auto& file : fs::directory_iterator(run.path()))
      if (file.path().extension() == ".tif") kept.push_back(file.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"two0000.tif", "two0001.tif", "two_blended.tif"}));

  // Run again, the entry stops before anything is touched and names the picture.
  int launched = 0;
  next.launcher = [&](const std::vector<std::string>&, const std::string&) { return ++launched, 0; };
  next.runBatch();
  EXPECT_EQ(launched, 0);
  EXPECT_EQ(next.rows[0].status.rfind("Error...The output name ", 0), 0u) << next.rows[0].status;
  // What stands under the name is not the panorama the entry's last run made.
  EXPECT_NE(next.rows[0].status.find("the run would write " + out + ", which has changed since this entry's last run "
                                     "made it."),
            std::string::npos)
      << next.rows[0].status;
  EXPECT_EQ(readFile(out), "the user's picture");
  EXPECT_EQ(readFile(out + ".previous"), "old panorama");
}

// An earlier panorama of the entry steps aside while the entry runs again and
// never stays aside once the run has ended: back in place after a failure,
// gone after a success.
TEST_F(BatchQueueTest, AnOldPanoramaSurvivesAFailedRunAndMakesWayForANewOne) {
  const std::string project = makeProject("pano");
  const std::string out = (temp / "pano.jpg").string();
  addEntry(project, out);
  outputs = {{out, "old panorama"}};
  queue.runBatch();
  ASSERT_EQ(queue.rows[0].status, "Complete");
  queue.selectedRow = 1;
  queue.resetSelected();
  outputs = {{out, ""}};
  bool asideDuringRun = false;
  duringRun = [&] { asideDuringRun = !fs::exists(out) && readFile(out + ".previous") == "old panorama"; };
  queue.runBatch();
  EXPECT_TRUE(asideDuringRun);  // the batch file never sees the old file under the output name
  EXPECT_EQ(readFile(out), "old panorama");
  EXPECT_FALSE(fs::exists(out + ".previous"));
  EXPECT_EQ(queue.rows[0].status.rfind("Error...Check ", 0), 0u);

  // A successful run: the new panorama stays, the old one goes.
  queue.resetSelected();
  outputs = {{out, "new panorama"}};
  queue.runBatch();
  EXPECT_EQ(queue.rows[0].status, "Complete");
  EXPECT_EQ(readFile(out), "new panorama");
  EXPECT_FALSE(fs::exists(out + ".previous"));

  // A failed run that wrote under the name (and recorded it, as its check
  // does): what it wrote goes with its kept files, and the panorama before it
  // comes back.
  queue.resetSelected();
  duringRun = [&] {
    writeFile(out, "half a panorama");
    const auto made = platform::identityOf(out);
    ASSERT_TRUE(made && lastBatchOutputClaim());
    std::ofstream(lastBatchOutputClaim()->path(), std::ios::binary | std::ios::app) << platform::madeRecordLine(*made, out);
  };
  outputs = {{out, ""}};
  queue.runBatch();
  EXPECT_EQ(readFile(out), "new panorama");
  EXPECT_FALSE(fs::exists(out + ".previous"));
  const fs::path log = queue.rows[0].tag;
  ASSERT_TRUE(fs::exists(log)) << queue.rows[0].status;
  EXPECT_EQ(readFile(log.parent_path() / "pano.jpg"), "half a panorama");
}

TEST_F(BatchQueueTest, StatusesFollowTheEntryWhenRowsMoveDuringARun) {
  const std::string first = makeProject("first"), second = makeProject("second"), third = makeProject("third");
  const std::string out1 = (temp / "o1.jpg").string(), out2 = (temp / "o2.jpg").string(),
                    out3 = (temp / "o3.jpg").string();
  addEntry(first, out1);
  addEntry(second, out2);
  addEntry(third, out3);
  outputs = {{out1, "1"}, {out2, ""}, {out3, "3"}};
  // While the first entry runs the user moves the third to the top and the
  // first (running) one down, and removes nothing.
  duringRun = [&] {
    EXPECT_EQ(row(first).status, "Running");
    queue.selectedRow = 3;
    queue.moveSelected(true);
    queue.moveSelected(true);  // third, first, second
    queue.selectedRow = 2;
    queue.moveSelected(false);  // third, second, first
  };
  queue.runBatch();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_NE(readFile(batches[0]).find("_o1.jpg.txt"), std::string::npos);
  EXPECT_NE(readFile(batches[1]).find("_o3.jpg.txt"), std::string::npos); // the entry moved to the top runs next
  EXPECT_EQ(queue.rows[0].projectPath, third);
  EXPECT_EQ(queue.rows[2].projectPath, first);
  EXPECT_EQ(row(first).status, "Complete");  // not the row that took its place
  EXPECT_EQ(row(third).status, "Complete");
  EXPECT_EQ(row(second).status.rfind("Error...Check ", 0), 0u);
}

TEST_F(BatchQueueTest, RunCannotStartTwiceAndCancelStopsBeforeTheNextEntry) {
  const std::string first = makeProject("first"), second = makeProject("second");
  const std::string out1 = (temp / "o1.jpg").string(), out2 = (temp / "o2.jpg").string();
  addEntry(first, out1);
  addEntry(second, out2);
  outputs = {{out1, "1"}, {out2, "2"}};
  duringRun = [&] {
    EXPECT_TRUE(queue.running());
    EXPECT_FALSE(queue.canRun());
    queue.runBatch();  // a second Run while the first waits: nothing happens
    queue.cancel();
  };
  queue.runBatch();
  EXPECT_EQ(batches.size(), 1u);
  EXPECT_EQ(row(first).status, "Complete");
  EXPECT_EQ(row(second).status, "Ready");
  EXPECT_TRUE(row(second).checked);
  EXPECT_FALSE(queue.running());
  // Stored: the colBatchProjects of the settings hold the result.
  ASSERT_EQ(s().colBatchProjects.count(), 2u);
  EXPECT_EQ(s().colBatchProjects.item(1)->status, "Complete");

  // A removed entry that was running leaves the others alone.
  queue.selectedRow = rowOf(first);
  queue.resetSelected();
  duringRun = [&] {
    queue.selectedRow = rowOf(first);
    queue.removeSelected();
  };
  queue.runBatch();
  ASSERT_EQ(queue.rows.size(), 1u);
  EXPECT_EQ(queue.rows[0].projectPath, second);
  EXPECT_EQ(queue.rows[0].status, "Complete");
}

// The program ends while the queue runs (stopForExit): when that comes while
// the entry is painted as running, before its batch file starts, the entry
// does not start and stays as it was; while its batch file runs, the batch
// file is stopped, and the entry, its run kept with the failed runs, is
// stored Interrupted and checked; a batch file that had ended already keeps
// its outcome. The entry after it never starts, no shutdown follows, and the
// queue's run returns.
TEST_F(BatchQueueTest, TheProgramsEndStopsTheRunningEntryAndStartsNoOther) {
  const fs::path state = temp / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  enum class When { Painting, BatchFileRuns, BatchFileEnded };
  const struct {
    const char* how;
    When when;
    const char* status;  // of the first entry
    bool checked;
    int batchFiles;
  } cases[] = {
      {"while the entry is painted as running", When::Painting, "Ready", true, 0},
      {"while its batch file runs", When::BatchFileRuns, kInterruptedStatus, true, 1},
      {"after its batch file has ended", When::BatchFileEnded, "Complete", false, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string tag = std::to_string(++n);
    const std::string first = makeProject("first" + tag), second = makeProject("second" + tag);
    const std::string out1 = (temp / ("first" + tag + ".jpg")).string();
    const std::string out2 = (temp / ("second" + tag + ".jpg")).string();
    queue.rows.clear();
    batches.clear();
    addEntry(first, out1);
    addEntry(second, out2);
    int stops = 0;
    queue.stopBatchFile = [&] {
      ++stops;
      return c.when == When::BatchFileRuns;
    };
    bool shutdown = false;
    queue.shutdownWhenFinished = true;
    queue.startShutdownCountdown = [&](const std::string&, int) { shutdown = true; };
    // The batch file that is stopped leaves its log file, as a cancelled one does.
    outputs = {{out1, c.when == When::BatchFileRuns ? "" : "panorama"}, {out2, "second panorama"}};
    if (c.when == When::Painting) {
      pump->onPump = [&] {
        if (queue.running()) queue.stopForExit();
      };
    } else {
      duringRun = [&] { queue.stopForExit(); };
    }

    queue.runBatch();
    pump->onPump = nullptr;

    EXPECT_FALSE(queue.running());
    EXPECT_EQ(runningBatchQueue(), nullptr);
    EXPECT_EQ(static_cast<int>(batches.size()), c.batchFiles);
    EXPECT_EQ(stops, c.when == When::Painting ? 0 : 1);
    EXPECT_EQ(row(first).status, c.status) << row(first).tag;
    EXPECT_EQ(row(first).checked, c.checked);
    if (c.when == When::BatchFileRuns) {
      EXPECT_TRUE(fs::exists(row(first).tag)) << row(first).tag;
      EXPECT_EQ(fs::path(row(first).tag).parent_path().parent_path(), state / "Corvanta" / "failed-runs");
    }
    EXPECT_EQ(row(second).status, "Ready");
    EXPECT_TRUE(row(second).checked);
    EXPECT_FALSE(fs::exists(out2));
    EXPECT_FALSE(shutdown);
    EXPECT_FALSE(outputNameClaimed(out1));
    // As stored.
    ASSERT_EQ(s().colBatchProjects.count(), 2u);
    EXPECT_EQ(s().colBatchProjects.item(1)->status, c.status);
    EXPECT_EQ(s().colBatchProjects.item(1)->use, c.checked);
    EXPECT_EQ(s().colBatchProjects.item(2)->status, "Ready");
  }
}

// Every entry's script passes the checks of a stitcher script on its own
// project: 180 degrees and more in rectilinear become equirectangular, as a
// Create in the window does, without a question.
TEST_F(BatchQueueTest, AWideRectilinearEntryIsStitchedEquirectangular) {
  const std::string path = makeProject("wide");
  cPTObject wide;
  ASSERT_TRUE(wide.populateFromProjectFile(path, true));
  wide.projection = 0;
  wide.full_FOV = 200;
  writeFile(path, wide.createProjectFile() + "\r\n");
  currentProject().projection = 1;  // the window's project is another one
  const std::string out = (temp / "wide.jpg").string();
  addEntry(path, out);
  outputs = {{out, "panorama"}};
  std::vector<std::string> pLines;
  duringRun = [&] {
    for (const auto& entry : fs::recursive_directory_iterator(tempFolder)) {
      if (!entry.is_regular_file()) continue;
      for (const std::string& line : splitLines(readFile(entry.path())))
        if (line.rfind("p ", 0) == 0) pLines.push_back(line);
    }
  };
  queue.runBatch();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(queue.rows[0].status, "Complete");
  ASSERT_FALSE(pLines.empty());
  for (const std::string& line : pLines) EXPECT_NE(line.find(" f2 "), std::string::npos) << line;
  EXPECT_EQ(currentProject().projection, 1);
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(BatchQueueTest, AnEntryWhoseBatchFileCannotBeBuiltIsNoSuccess) {
  const std::string project = makeProject("quote");
  addEntry(project, (temp / "with \"quote\".jpg").string());
  queue.runBatch();
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(queue.rows[0].status, "Error...The processing batch file could not be created");
  EXPECT_FALSE(queue.rows[0].checked);
  EXPECT_TRUE(dialogs->calls.empty());  // no message box stops a run
}

// One of the entry's photographs as its output name: refused when chosen,
// before the overwrite question, and an entry stored with it does not run,
// saying why, with the photograph left as it was.
TEST_F(BatchQueueTest, APhotographOfTheEntryIsNoOutputName) {
  const std::string project = makeProject("walk");
  const std::string photograph = (temp / "projects" / "walk_1.jpg").string();
  const std::string spelled = (temp / "projects" / "." / "walk_1.jpg").string();
  cPTObject reader;
  ASSERT_TRUE(reader.populateFromProjectFile(project, true, true));
  dialogs->textAnswers = {spelled};
  dialogs->answers = {vb::Yes};
  EXPECT_EQ(queue.chooseOutputName(reader, project), std::nullopt);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("The output name " + spelled + " is one of the photographs of this project (" +
                                    photograph + ")",
                                0),
            0u)
      << messages()[0];

  dialogs->calls.clear();
  addEntry(project, spelled);
  queue.runBatch();
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(queue.rows[0].status.rfind("Error...The output name " + spelled + " is one of the photographs", 0), 0u)
      << queue.rows[0].status;
  EXPECT_FALSE(queue.rows[0].checked);
  EXPECT_TRUE(dialogs->calls.empty());
  EXPECT_EQ(readFile(photograph), "jpeg");
}

// Nothing the queue renames, replaces or removes is one of the entry's
// photographs or its project file: such an entry (a settings file from
// elsewhere can hold one) is refused at Run with the message it gets when it
// is added, whole in its status, before anything is moved aside.
TEST_F(BatchQueueTest, AnEntryThatWouldTouchItsInputsIsRefusedAtRunUntouched) {
  const struct {
    const char* name;
    int format;
    std::string output;  // in the projects folder
    std::string input;   // the file the message names
    const char* what;
  } cases[] = {
      {"a photograph named for layered TIFF", 14, "walk_1.jpg", "walk_1.jpg", "one of the photographs of this project"},
      {"a photograph, multiple TIFF", 11, "./walk_2.jpg", "walk_2.jpg", "one of the photographs of this project"},
      {"the project file", 7, "walk.cvn", "walk.cvn", "the project file"},
      {"the project file, other spelling", 8, "../projects/WALK.cvn", "walk.cvn", "the project file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp / "projects");
    fs::create_directories(temp / "projects");
    const std::string project = makeProject("walk", c.format);
    const std::string folder = (temp / "projects").string() + "/";
    const std::string projectText = readFile(project);

    // When it is added.
    cPTObject reader;
    ASSERT_TRUE(reader.populateFromProjectFile(project, true, true));
    dialogs->calls.clear();
    dialogs->textAnswers = {folder + c.output};
    dialogs->answers = {vb::Yes, vb::Yes};
    EXPECT_EQ(queue.chooseOutputName(reader, project), std::nullopt);
    ASSERT_EQ(messages().size(), 1u) << ::testing::PrintToString(messages());
    const std::string added = messages()[0];
    EXPECT_NE(added.find(" is " + std::string(c.what)), std::string::npos) << added;
    EXPECT_NE(added.find(folder + c.input), std::string::npos) << added;

    // When it is run.
    dialogs->calls.clear();
    queue.rows.clear();
    batches.clear();
    addEntry(project, folder + c.output);
    queue.runBatch();
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(queue.rows[0].status, "Error..." + added);
    EXPECT_EQ(queue.rows[0].tag, added);
    EXPECT_FALSE(queue.rows[0].checked);
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(readFile(folder + "walk_1.jpg"), "jpeg");
    EXPECT_EQ(readFile(folder + "walk_2.jpg"), "jpeg");
    EXPECT_EQ(readFile(project), projectText);
    for (const auto& e : fs::directory_iterator(temp / "projects"))
      EXPECT_EQ(e.path().string().find(".previous"), std::string::npos) << e.path();
  }
}

// Run without questions, an entry replaces only what its own last completed
// run wrote and nobody changed since (set aside until the new files exist):
// the queue records each file it made (size, time, content) and takes a file
// at one of the entry's names for its own only while it still matches. A file
// that was there before the entry ever ran (a user's picture at the output
// name, another project's photograph at a layer's), or one retouched since,
// stops the entry naming the file, byte for byte, with nothing moved aside.
TEST_F(BatchQueueTest, AnEntryReplacesOnlyWhatItsOwnRunWroteUnchanged) {
  const fs::path other = temp / "other";
  const std::string layer0 = (other / "IMG_0000.tif").string(), layer1 = (other / "IMG_0001.tif").string(),
                    blended = (other / "IMG_.tif").string();
  enum Change { None, Retouched, RetouchedSameSizeAndTime, UserAddsLayer, FolderBefore };
  const struct {
    const char* name;
    int format;
    bool cleanUp;
    std::vector<std::string> before;  // there before the entry ever runs
    std::vector<std::string> made;    // what its first run writes (none: it never ran)
    Change change;
    std::string refusedFor;  // empty: the (second) run completes
    bool changedSince;       // refused as changed since the entry's run made it
  } cases[] = {
      {"another project's photograph at a layer, clean-up on", 14, true, {layer1}, {}, None, layer1, false},
      {"another project's photograph at a layer, clean-up off", 14, false, {layer1}, {}, None, layer1, false},
      {"part of a multiple-TIFF output", 11, false, {layer1}, {}, None, layer1, false},
      {"a user's file at the output name", 14, true, {blended}, {}, None, blended, false},
      {"the earlier panorama, unchanged", 14, true, {}, {blended}, None, "", false},
      {"a re-run with the clean-up off: the earlier layers", 14, false, {}, {blended, layer0, layer1}, None, "",
       false},
      {"the earlier multiple-TIFF output, whole", 11, false, {}, {layer0, layer1}, None, "", false},
      {"the earlier panorama, retouched", 14, true, {}, {blended}, Retouched, blended, true},
      {"an earlier layer, retouched to the same size and time", 14, false, {}, {blended, layer0, layer1},
       RetouchedSameSizeAndTime, layer1, true},
      {"a user's file at a layer since the run", 14, true, {}, {blended}, UserAddsLayer, layer0, false},
      {"a folder at a layer", 14, false, {}, {}, FolderBefore, layer1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(other);
    fs::create_directories(other);
    for (const std::string& file : c.before) writeFile(file, "earlier " + file);
    if (c.change == FolderBefore) fs::create_directories(fs::path(c.refusedFor) / "the user's");
    writeFile(other / "IMG_0005.tif", "another project's photograph");
    s().removeIntermediateFiles = c.cleanUp;
    const std::string project = makeProject(std::string("tour") + std::to_string(c.format), c.format);
    queue.rows.clear();
    addEntry(project, (other / "IMG_").string());
    if (!c.made.empty()) {
      duringRun = [&] {
        for (const std::string& file : c.made) writeFile(file, "made " + file);
      };
      queue.runBatch();
      ASSERT_EQ(queue.rows[0].status, "Complete");
      queue.selectedRow = 1;
      queue.resetSelected();
    }
    const std::string changed = c.refusedFor;
    switch (c.change) {
      case None: break;
      case Retouched: writeFile(changed, "retouched"); break;
      case RetouchedSameSizeAndTime: {
        const auto time = fs::last_write_time(changed);
        std::string text = readFile(changed);
        text[0] = 'M';
        writeFile(changed, text);
        fs::last_write_time(changed, time);
        break;
      }
      case UserAddsLayer: writeFile(changed, "the user's"); break;
      case FolderBefore: break;
    }
    // Every file and folder there, with what each file holds.
    auto standingNow = [&] {
      std::map<std::string, std::string> all;
      for (const auto& e : fs::recursive_directory_iterator(other))
        all[e.path().string()] = e.is_regular_file() ? readFile(e.path()) : "(folder)";
      return all;
    };
    const std::map<std::string, std::string> standing = standingNow();
    batches.clear();
    std::vector<std::string> asideDuringRun;
    duringRun = [&] {
      for (const auto& e : fs::directory_iterator(other))
        if (e.path().extension() == ".previous") asideDuringRun.push_back(e.path().string());
      for (const std::string& file : c.made) writeFile(file, "new " + file);
    };
    queue.runBatch();
    EXPECT_EQ(readFile(other / "IMG_0005.tif"), "another project's photograph");
    for (const auto& e : fs::directory_iterator(other))
      EXPECT_EQ(e.path().string().find(".previous"), std::string::npos) << e.path();
    if (!c.refusedFor.empty()) {
      EXPECT_TRUE(batches.empty());
      const std::string why =
          c.change == FolderBefore
              ? ", which is a folder and is left as it is. Nothing was deleted or written: move the folder away or "
                "choose another output name."
              : (c.changedSince ? ", which has changed since this entry's last run made it."
                                : ", which is there already, and a run that asks nobody writes over no file it did "
                                  "not make.") +
                    std::string(" Nothing was deleted or written: move the file away or choose another output name.");
      EXPECT_EQ(queue.rows[0].status, "Error...The output name " + (other / "IMG_").string() +
                                          " is in use: the run would write " + c.refusedFor + why);
      EXPECT_FALSE(queue.rows[0].checked);
      EXPECT_EQ(standingNow(), standing) << "every file byte for byte, nothing added";
      continue;
    }
    EXPECT_EQ(queue.rows[0].status, "Complete");
    std::vector<std::string> expectedAside;
    for (const std::string& file : c.made) expectedAside.push_back(file + ".previous");
    std::sort(asideDuringRun.begin(), asideDuringRun.end());
    std::sort(expectedAside.begin(), expectedAside.end());
    EXPECT_EQ(asideDuringRun, expectedAside);
    for (const std::string& file : c.made) EXPECT_EQ(readFile(file), "new " + file);
  }
}

// An entry run once with the clean-up off keeps its layers; run again with
// the clean-up on, its run writes the layers and removes them. A run that
// succeeds leaves only its own files: the earlier layers set aside for it go
// and are no longer recorded as the entry's. A run that fails brings every
// earlier file back.
TEST_F(BatchQueueTest, AReRunThatCleansUpBringsNoEarlierLayerBack) {
  const fs::path out = temp / "cleaned";
  const std::string layer0 = (out / "IMG_0000.tif").string(), layer1 = (out / "IMG_0001.tif").string(),
                    blended = (out / "IMG_.tif").string();
  const struct {
    const char* name;
    bool succeeds;
    std::vector<std::string> standing;  // what stands afterwards, and whose content
    std::vector<std::string> recorded;  // what the entry takes for its own afterwards
  } cases[] = {
      {"the re-run succeeds", true, {"new " + blended}, {blended}},
      {"the re-run fails", false, {"made " + blended, "made " + layer0, "made " + layer1},
       {blended, layer0, layer1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string project = makeProject("layers", 14);
    queue.rows.clear();
    addEntry(project, (out / "IMG_").string());
    s().removeIntermediateFiles = false;
    duringRun = [&] {
      for (const std::string& file : {blended, layer0, layer1}) writeFile(file, "made " + file);
    };
    queue.runBatch();
    ASSERT_EQ(queue.rows[0].status, "Complete");
    ASSERT_EQ(queue.rows[0].made.size(), 3u);

    s().removeIntermediateFiles = true;
    queue.selectedRow = 1;
    queue.resetSelected();
    outputs.clear();
    if (!c.succeeds) outputs = {{(out / "IMG_").string(), ""}};
    duringRun = [&] {
      // The stages write the layers and the blend; the clean-up removes the layers.
      for (const std::string& file : {layer0, layer1}) {
        writeFile(file, "new " + file);
        fs::remove(file);
      }
      if (c.succeeds) writeFile(blended, "new " + blended);
    };
    queue.runBatch();
    EXPECT_EQ(queue.rows[0].status.rfind(c.succeeds ? "Complete" : "Error...Check ", 0), 0u) << queue.rows[0].status;
    std::vector<std::string> standing;
    for (const auto& e : fs::directory_iterator(out))
      standing.push_back(readFile(e.path()).rfind("made ", 0) == 0 || readFile(e.path()).rfind("new ", 0) == 0
                             ? readFile(e.path())
                             : "other " + e.path().string());
    std::sort(standing.begin(), standing.end());
    EXPECT_EQ(standing, c.standing);
    std::vector<std::string> recorded;
    for (const MadeFile& file : queue.rows[0].made) recorded.push_back(file.path);
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, c.recorded);
  }
}

// What an entry's runs made belongs to its project and output name, not to
// its row: an entry removed and added again under the same name (in the same
// session, or after a new start) takes its earlier files for its own while
// they are unchanged. A file the user agreed to overwrite when adding the
// entry is given up as it stood then; changed since, it stops the entry, and
// the message says the user was asked.
TEST_F(BatchQueueTest, AnEntryAddedAgainKeepsWhatItsRunsMade) {
  const fs::path out = temp / "again";
  const std::string blended = (out / "IMG_.tif").string(), layer0 = (out / "IMG_0000.tif").string(),
                    layer1 = (out / "IMG_0001.tif").string();
  enum Before { RanAndRemoved, RanRemovedAndRestarted, UsersFile, UsersFileAndRestarted };
  const struct {
    const char* name;
    Before before;
    std::string retouched;  // changed after the entry was added again ("": nothing)
    std::string refusedSince;  // "": the run completes
  } cases[] = {
      {"removed and added again", RanAndRemoved, "", ""},
      {"removed, added again after a new start", RanRemovedAndRestarted, "", ""},
      {"removed and added again, a layer retouched", RanAndRemoved, layer1, "this entry's last run made it"},
      {"a file of the user's at the output name, given up", UsersFile, "", ""},
      {"a file of the user's given up, run after a new start", UsersFileAndRestarted, "", ""},
      {"the file given up, changed after the answer", UsersFile, blended,
       "you agreed to overwrite it when the entry was added"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    s().removeIntermediateFiles = false;
    s().batchMadeRecords.clear();
    const std::string project = makeProject("again", 14);
    queue.rows.clear();
    queue.selectedRow = 0;
    auto add = [&] {
      dialogs->answers = {vb::Yes /* add 1? */, vb::Yes /* overwrite? */};
      dialogs->textAnswers = {blended};
      queue.addProjects({project});
      ASSERT_EQ(queue.rows.size(), 1u) << ::testing::PrintToString(messages());
      ASSERT_EQ(queue.rows[0].outputName, blended);
    };
    // A new start: the settings and the queue read from the settings file.
    auto restart = [&] {
      app_.settings = std::make_shared<cSettings>();
      s().setDefaults();
      s().temporaryDirectory = tempFolder.string();
      s().m_inifile = (temp / "corvdesk.ini").string();
      s().readFromDisk();
      s().removeIntermediateFiles = false;
      queue = cBatchQueue();
      queue.launcher = [this](const std::vector<std::string>& lines, const std::string& batchPath) {
        return launch(lines, batchPath);
      };
      queue.open();
    };
    if (c.before == UsersFile || c.before == UsersFileAndRestarted) {
      writeFile(blended, "the user's panorama");
    } else {
      add();
      duringRun = [&] {
        for (const std::string& file : {blended, layer0, layer1}) writeFile(file, "made " + file);
      };
      queue.runBatch();
      ASSERT_EQ(queue.rows[0].status, "Complete");
      queue.selectedRow = 1;
      queue.removeSelected();
      ASSERT_TRUE(queue.rows.empty());
      queue.store();
      if (c.before == RanRemovedAndRestarted) {
        restart();
        ASSERT_TRUE(queue.rows.empty());
      }
    }
    add();
    EXPECT_EQ(dialogs->calls.back().text, blended + " exists.  Overwrite?");
    if (c.before == UsersFileAndRestarted) {
      queue.store();
      restart();
      ASSERT_EQ(queue.rows.size(), 1u);
    }
    if (!c.retouched.empty()) writeFile(c.retouched, "retouched");
    std::map<std::string, std::string> standing;
    for (const auto& e : fs::directory_iterator(out)) standing[e.path().string()] = readFile(e.path());
    batches.clear();
    duringRun = [&] {
      for (const std::string& file : {blended, layer0, layer1}) writeFile(file, "new " + file);
    };
    queue.runBatch();
    if (!c.refusedSince.empty()) {
      EXPECT_TRUE(batches.empty());
      EXPECT_EQ(queue.rows[0].status, "Error...The output name " + (out / "IMG_").string() + " is in use: the run would write " +
                                          c.retouched + ", which has changed since " + c.refusedSince +
                                          ". Nothing was deleted or written: move the file away or choose another "
                                          "output name.");
      std::map<std::string, std::string> now;
      for (const auto& e : fs::directory_iterator(out)) now[e.path().string()] = readFile(e.path());
      EXPECT_EQ(now, standing);
      continue;
    }
    EXPECT_EQ(queue.rows[0].status, "Complete");
    for (const std::string& file : {blended, layer0, layer1}) EXPECT_EQ(readFile(file), "new " + file);
    for (const auto& e : fs::directory_iterator(out))
      EXPECT_EQ(e.path().string().find(".previous"), std::string::npos) << e.path();
  }
}

// A folder or a file of the user's under the name of the entry's claim file
// is no claim: the entry does not run, its status says what is there, and
// the thing stays as it is.
TEST_F(BatchQueueTest, AnEntryWhoseClaimNameHoldsSomethingElseSaysWhatIsThere) {
  const fs::path out = temp / "out";
  const struct {
    const char* name;
    bool folder;
    const char* said;
  } cases[] = {
      {"a folder", true, "is a folder"},
      {"a file of the user's", false, "is a file 10 bytes long that this program did not write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path claim = out / "pano.claim";
    if (c.folder)
      fs::create_directories(claim);
    else
      writeFile(claim, "user notes");
    const std::string project = makeProject("tour", 14);
    queue.rows.clear();
    batches.clear();
    addEntry(project, (out / "pano").string());
    queue.runBatch();
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(queue.rows[0].status.rfind("Error...The claim file of this output name cannot be made: " +
                                             claim.string() + " " + c.said,
                                         0),
              0u)
        << queue.rows[0].status;
    EXPECT_FALSE(queue.rows[0].checked);
    if (c.folder)
      EXPECT_TRUE(fs::is_directory(claim));
    else
      EXPECT_EQ(readFile(claim), "user notes");
  }
}

TEST_F(BatchQueueTest, AddingProjects) {
  const std::string one = makeProject("one"), two = makeProject("two");
  const std::string notAProject = (temp / "projects" / "notes.cvn").string();
  fs::create_directories(notAProject);  // a folder: no project file to read
  dialogs->fileAnswers.push_back({one, notAProject, two});
  dialogs->answers = {vb::Yes /* add 3? */, vb::Yes /* go on after the bad one */};
  dialogs->textAnswers = {(temp / "one.jpg").string(), (temp / "two.jpg").string()};
  queue.addProjectsFromDialog();
  ASSERT_EQ(queue.rows.size(), 2u) << messages().back();
  EXPECT_EQ(queue.rows[0].outputName, (temp / "one.jpg").string());
  EXPECT_EQ(queue.rows[1].projectPath, two);
  EXPECT_EQ(dialogs->calls[0].title, "Select Project File(s)");
  EXPECT_EQ(dialogs->calls[1].text, "Add 3 projects to list?");
  const auto saves = [&] {
    std::vector<std::string> out;
    for (const auto& c : dialogs->calls)
      if (c.kind == "saveFile") out.push_back(c.title + " | " + c.text);
    return out;
  }();
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0], "Choose Output Name for one.cvn | one.jpg");
  EXPECT_NE(messages().back().find("notes.cvn does not appear to be a valid script or project file.\r\n"
                                   "Continue adding projects to list?"),
            std::string::npos);

  // A project already in the list ends the adding; those before it stay.
  const std::string three = makeProject("three");
  dialogs->answers = {vb::Yes};
  dialogs->textAnswers = {(temp / "three.jpg").string()};
  queue.addProjects({three, one, two});
  ASSERT_EQ(queue.rows.size(), 3u);
  EXPECT_EQ(queue.rows[2].projectPath, three);

  // An existing output file: Overwrite? No gives no name, and at the last path the adding ends.
  const std::string four = makeProject("four");
  writeFile(temp / "four.jpg", "x");
  dialogs->answers = {vb::Yes, vb::No};
  dialogs->textAnswers = {(temp / "four.jpg").string()};
  queue.addProjects({four});
  EXPECT_EQ(queue.rows.size(), 3u);
  EXPECT_EQ(dialogs->calls.back().title, "Overwrite?");

  // "Add Current" with a project never saved: the question, then nothing.
  project->currentProjectName = "Untitled Project.cvn";
  dialogs->calls.clear();
  dialogs->answers = {vb::Yes};
  queue.addCurrentProject();
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].text, "Add 1 projects to list?");
  EXPECT_EQ(queue.rows.size(), 3u);
}

// "Add Current" without a main window (nothing on a screen, and nobody to
// save from): a project that holds more than its file is asked about after
// the confirmation; No adds the file as it is, and neither Yes (the save
// cannot happen) nor Cancel adds a file that is not what the project holds.
// The defaults, as an unattended run answers, end without anything added.
TEST_F(BatchQueueTest, AddCurrentWithoutAWindowAddsNoOlderFileUnasked) {
  struct Case {
    const char* how;
    bool changed;
    std::deque<int> answers;
    bool added;
  };
  const Case cases[] = {
      {"as saved", false, {vb::Yes}, true},
      {"changed, Yes", true, {vb::Yes, vb::Yes}, false},
      {"changed, No", true, {vb::Yes, vb::No}, true},
      {"changed, Cancel", true, {vb::Yes, vb::Cancel}, false},
      {"changed, the defaults", true, {}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string path = makeProject("current" + std::to_string(++n));
    const std::string saved = readFile(path);
    ASSERT_TRUE(project->populateFromProjectFile(path, true, true));
    if (c.changed) project->full_width += 300;
    queue.rows.clear();
    dialogs->calls.clear();
    dialogs->answers = c.answers;
    dialogs->textAnswers = {(temp / ("current" + std::to_string(n) + ".jpg")).string()};
    queue.addCurrentProject();
    const std::vector<std::string> asked = messages();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "Add 1 projects to list?");
    if (c.changed) {
      ASSERT_GE(asked.size(), 2u);
      EXPECT_EQ(asked[1], path + " has unsaved changes.\r\n\r\nSave the project before adding it to the batch list?"
                                 "\r\n(No adds the project as it was last saved.)");
    } else {
      EXPECT_EQ(asked.size(), 1u);
    }
    ASSERT_EQ(queue.rows.size(), c.added ? 1u : 0u);
    if (c.added) {
      EXPECT_EQ(queue.rows[0].projectPath, path);
    }
    EXPECT_EQ(readFile(path), saved);
  }
}

TEST_F(BatchQueueTest, OutputNameOfAMultipleFileFormatHasNoExtension) {
  cPTObject multi;
  multi.output_file_format = 11;
  dialogs->textAnswers = {(temp / "layers.tif").string()};
  dialogs->answers = {vb::Yes};
  EXPECT_EQ(queue.chooseOutputName(multi, (temp / "projects" / "m.cvn").string()), (temp / "layers").string());
  EXPECT_NE(messages().back().find("will not be created correctly if you \r\nspecify a file extension."),
            std::string::npos);
  dialogs->textAnswers = {std::nullopt};
  EXPECT_EQ(queue.chooseOutputName(multi, "m.cvn"), std::nullopt);
}

// The question about an output name's extension comes only when the name
// would not be the file made: a multiple-TIFF format makes numbered files
// from the name, but a blended one ends as one TIFF under the name with
// ".tif" ("Blended, single layer TIFF" on Step 5, however the project stores it).
TEST_F(BatchQueueTest, TheExtensionQuestionComesOnlyWhenTheNameIsNotTheFileMade) {
  struct Case {
    const char* how;
    int format;
    bool blender;
    const char* chosen;
    bool asked;
    int answer;
    const char* result;
  };
  const Case cases[] = {
      {"blended, .tif", 14, true, "batch.tif", false, 0, "batch.tif"},
      {"blended, .TIF", 14, true, "batch.TIF", false, 0, "batch.TIF"},
      {"blended by the flag on a multiple TIFF format, .tif", 11, true, "batch.tif", false, 0, "batch.tif"},
      {"blended, no extension", 14, true, "batch", false, 0, "batch"},
      {"blended, another extension: Yes", 14, true, "batch.jpg", true, vb::Yes, "batch"},
      {"blended, a longer extension ending in tif: No", 14, true, "batch.gtif", true, vb::No, "batch.gtif"},
      {"multiple TIFF, .tif: Yes", 11, false, "batch.tif", true, vb::Yes, "batch"},
      {"multiple TIFF with masks, .tif: No", 12, false, "batch.tif", true, vb::No, "batch.tif"},
      {"single JPEG, .tif", 7, false, "batch.tif", false, 0, "batch.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    cPTObject project;
    project.output_file_format = c.format;
    project.runBlenderOnOutput = c.blender;
    dialogs->calls.clear();
    dialogs->textAnswers = {(temp / c.chosen).string()};
    dialogs->answers.clear();
    if (c.asked) dialogs->answers = {c.answer};
    EXPECT_EQ(queue.chooseOutputName(project, (temp / "projects" / "batch.cvn").string()),
              (temp / c.result).string());
    int questions = 0;
    for (const auto& call : dialogs->calls)
      questions += call.text.find("specify a file extension.") != std::string::npos;
    EXPECT_EQ(questions, c.asked ? 1 : 0);
  }
}

TEST_F(BatchQueueTest, ListOperationsAndStorage) {
  addEntry("/p/a.cvn", "/o/a.jpg");
  addEntry("/p/b.cvn", "/o/b.jpg");
  addEntry("/p/c.cvn", "/o/c.jpg");
  queue.rows[1].tag = "/t/b log.txt";
  queue.rows[1].checked = false;
  queue.selectedRow = 2;
  queue.moveSelected(true);
  EXPECT_EQ(queue.rows[0].projectPath, "/p/b.cvn");
  EXPECT_EQ(queue.rows[0].tag, "/t/b log.txt");  // the tag moves with its row
  EXPECT_EQ(queue.selectedRow, 1);
  EXPECT_TRUE(queue.focusWanted);
  queue.moveSelected(true);  // at the top: nothing
  EXPECT_EQ(queue.selectedRow, 1);
  queue.store();
  queue.rows.clear();
  queue.open();
  ASSERT_EQ(queue.rows.size(), 3u);
  EXPECT_EQ(queue.rows[0].projectPath, "/p/b.cvn");
  EXPECT_FALSE(queue.rows[0].checked);
  EXPECT_EQ(queue.findRow("/P/B.CVN"), 1);
  queue.selectedRow = 3;
  queue.removeSelected();
  EXPECT_EQ(queue.rows.size(), 2u);
  EXPECT_EQ(queue.selectedRow, 2);
  // Without a launcher (the final stitch not lent) the queue cannot run.
  cBatchQueue idle;
  EXPECT_FALSE(idle.canRun());
  EXPECT_EQ(cBatchQueue::elapsedText(90), "1 minutes, 30 seconds");
  EXPECT_EQ(cBatchQueue::elapsedText(20), "0 minutes, 20 seconds");
}

}  // namespace
}  // namespace corv::desk::test
