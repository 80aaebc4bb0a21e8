// Output names claimed by the run that makes them: one holder at a time, the
// claim file gone when released, a claim left by a killed run taken over and
// cleared of what that run left; two unattended runs of one project at once
// take two numbers, and a name another run holds is refused before anything
// under it is deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>

#include "desk/services/deskapp.h"
#include "desk/services/failedruns.h"
#include "desk/workflow/outputclaim.h"
#include "platform/runrecords.h"
#include "tests/support/scoped_env.h"
#include "tests/workflow/workflow_fixture.h"

namespace corv::desk::test {
namespace {

TEST(OutputClaim, TheClaimFileStandsBesideTheOutputs) {
  const struct {
    const char* name;
    const char* claim;
  } cases[] = {
      {"/p/trip0002", "/p/trip0002.claim"},          // the multiple-TIFF formats: the base of the layers
      {"/p/trip0002.tif", "/p/trip0002.claim"},      // one file
      {"/p.d/trip", "/p.d/trip.claim"},              // a dot in a folder's name is no extension
      {"/p/.trip", "/p/.trip.claim"},
      {"trip.jpg", "trip.claim"},
  };
  for (const auto& c : cases) EXPECT_EQ(outputClaimPath(c.name), c.claim) << c.name;
}

TEST(OutputClaim, OneHolderAtATimeAndAKilledHoldersClaimIsTakenOver) {
  corv::test::TempDir temp;
  const std::string name = (temp / "trip0002").string();
  const std::string file = (temp / "trip0002.claim").string();
  OutputClaim::Outcome outcome{};
  int error = 0;

  auto first = OutputClaim::take(name + ".tif", outcome, error);
  ASSERT_EQ(outcome, OutputClaim::Outcome::Claimed);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), file);
  EXPECT_NE(corv::test::readFile(file).find("is making a panorama under this name"), std::string::npos);
  EXPECT_TRUE(outputNameClaimed(name));
  // The same name in another format, in this program too: taken.
  EXPECT_FALSE(OutputClaim::take(name, outcome, error));
  EXPECT_EQ(outcome, OutputClaim::Outcome::Taken);

  first.reset();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(outputNameClaimed(name));

  // A run killed while it held the name leaves its claim file, but not its lock.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputClaim::Outcome o{};
    int e = 0;
    auto held = OutputClaim::take(name, o, e).release();  // never released
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(outputNameClaimed(name));
  auto next = OutputClaim::take(name, outcome, error);
  EXPECT_EQ(outcome, OutputClaim::Outcome::Claimed);
  EXPECT_TRUE(outputNameClaimed(name));
  next.reset();
  EXPECT_FALSE(fs::exists(file));

  // A folder that is not there takes no claim, and says why.
  EXPECT_FALSE(OutputClaim::take((temp / "none" / "trip").string(), outcome, error));
  EXPECT_EQ(outcome, OutputClaim::Outcome::NotPossible);
  EXPECT_EQ(error, ENOENT);
}

// What the check after a stage adds to the claim file for a file it found
// whole, as corvprobe --claim writes it.
void recordMade(const std::string& claim, const std::string& file) {
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
  std::ofstream out(claim, std::ios::binary | std::ios::app);
  out << "made: " << st.st_dev << " " << st.st_ino << " " << st.st_size << " "
      << static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec << " " << file << "\n";
}

class ClaimedBatchTest : public WorkflowTest {
 protected:
  std::optional<std::vector<std::string>> build(const std::string& output, std::string& batchPath) {
    std::string text = script("TIFF_m"), logPath;
    return scripter.getStitcherBatchScript(project, text, false, batchPath, logPath, output);
  }
  // The claim of the batch file just built, held as its run would hold it.
  std::shared_ptr<OutputClaim> takeOverClaim() {
    std::shared_ptr<OutputClaim> claim = std::move(lastBatchOutputClaim());
    lastBatchOutputClaim().reset();
    return claim;
  }
};

TEST_F(ClaimedBatchTest, UnattendedRunsOfOneProjectAtOnceTakeTwoNumbers) {
  addImages(2);
  project.currentProjectName = path("out/tour.cvn");
  std::string batchPath;
  ASSERT_TRUE(build("", batchPath));
  EXPECT_NE(batchPath.find("_batch_tour0001.bat"), std::string::npos) << batchPath;
  const auto first = takeOverClaim();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), path("out/tour0001.claim"));

  // The second run, while the first has written nothing yet.
  ASSERT_TRUE(build("", batchPath));
  EXPECT_NE(batchPath.find("_batch_tour0002.bat"), std::string::npos) << batchPath;
  const auto second = takeOverClaim();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path(), path("out/tour0002.claim"));
}

TEST_F(ClaimedBatchTest, ANameAnotherRunHoldsIsRefusedBeforeAnythingIsDeleted) {
  addImages(2);
  corv::test::writeFile(path("out/pano0000.tif"), "the other run's layer");
  OutputClaim::Outcome outcome{};
  int error = 0;
  auto other = OutputClaim::take(path("out/pano"), outcome, error);
  ASSERT_TRUE(other);

  std::string batchPath;
  EXPECT_FALSE(build(path("out/pano"), batchPath));
  EXPECT_EQ(corv::test::readFile(path("out/pano0000.tif")), "the other run's layer");
  const auto said = dialogs->texts("messageBox");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("Another run is making its panorama under this name now"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find(path("out/pano")), std::string::npos) << said[0];
  EXPECT_FALSE(lastBatchOutputClaim());

  // Once it has ended, the name is free; what that run wrote is still no
  // file a run that asks nobody writes over.
  other.reset();
  EXPECT_FALSE(build(path("out/pano"), batchPath));
  EXPECT_EQ(corv::test::readFile(path("out/pano0000.tif")), "the other run's layer");
  fs::remove(path("out/pano0000.tif"));
  EXPECT_TRUE(build(path("out/pano"), batchPath));
  EXPECT_TRUE(fs::exists(path("out/pano.claim")));
  lastBatchOutputClaim().reset();  // the batch file is not run here
  EXPECT_FALSE(fs::exists(path("out/pano.claim")));
}

// Claims left by killed runs in the folder are cleared by the next run that
// claims a name there, whatever project they were of: what a claim's records
// prove its run made (files still as recorded, and the files in its part
// folder, whole or half written) goes with the failed runs, the earlier output
// the run recorded setting aside comes back, and one line says so. Anything
// else at a run's names (an earlier panorama, a file of the user's, a hidden
// part file no record proves) stays, is named, and holds its number; so do
// the files of a run going on.
TEST_F(ClaimedBatchTest, ClaimsKilledRunsLeftAreClearedByTheNextRun) {
  const fs::path state = root / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  addImages(2);
  project.currentProjectName = path("out/tour.cvn");
  const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"out/tour0001.tif", "out/tour0001_blended.tif", "out/tour0002.jpg"}) {
    corv::test::writeFile(path(name), "earlier");
    fs::last_write_time(path(name), before);
  }

  // A run going on under a name that begins like number 0002.
  OutputClaim::Outcome outcome{};
  int error = 0;
  const auto going = OutputClaim::take(path("out/tour0002_b"), outcome, error);
  ASSERT_TRUE(going);

  // Number 0001: a run that named its files, set the earlier panorama aside,
  // made a layer and was killed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputClaim::Outcome o{};
    int e = 0;
    auto held = OutputClaim::take(path("out/tour0001"), o, e).release();  // never released
    const auto earlier = platform::identityOf(path("out/tour0001.tif"));
    bool ok = held && earlier && held->recordSetAside(*earlier, path("out/tour0001.tif.previous")) &&
              ::rename(path("out/tour0001.tif").c_str(), path("out/tour0001.tif.previous").c_str()) == 0 &&
              held->recordRun({path("out/tour00010000.tif"), path("out/tour00010001.tif"),
                               path("out/tour0001_blended.tif"), path("out/tour0001.tif")},
                              "", {}) &&
              !held->makePartFolder().empty();
    // Killed while it stitched: the first layer is whole and put under its
    // name, the second still half written in the part folder.
    if (ok) {
      corv::test::writeFile(platform::partNameOf(path("out/tour00010000.tif"), held->partToken()), "layer");
      recordMade(path("out/tour0001.claim"), platform::partNameOf(path("out/tour00010000.tif"), held->partToken()));
      ok = ::rename(platform::partNameOf(path("out/tour00010000.tif"), held->partToken()).c_str(),
                    path("out/tour00010000.tif").c_str()) == 0;
      corv::test::writeFile(platform::partNameOf(path("out/.tour00010001.tif.0000.tmp"), held->partToken()),
                            "half a layer");
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Number 0002: a claim that names nothing (its run had made nothing beside
  // the photographs yet), a file of the user's under a layer's name, a hidden
  // part file nothing proves, and the layer of the run going on.
  corv::test::writeFile(path("out/tour0002.claim"),
                        "corvdesk (process 999999) is making a panorama under this name; this file goes when it has "
                        "ended.\n");
  corv::test::writeFile(path("out/tour00020000.tif"), "the user's");
  corv::test::writeFile(path("out/.tour00020001.tif.00012.tmp"), "a hidden file");
  // A run of another project in the folder, killed before it made anything,
  // and a part folder that is not its own.
  corv::test::writeFile(path("out/walk0001.claim"),
                        "corvdesk (process 999998) is making a panorama under this name; this file goes when it has "
                        "ended.\nparts: 0123456789ab\nFiles of the run:\noutput: " + path("out/walk00010000.tif") + "\n");
  fs::create_directories(path("out/.part-ba9876543210"));
  corv::test::writeFile(path("out/.part-ba9876543210/walk00010000.tif"), "another run's part");
  corv::test::writeFile(path("out/tour0002_b0000.tif"), "the other run's layer");

  std::string batchPath;
  ::testing::internal::CaptureStdout();
  const bool built = build("", batchPath).has_value();
  const std::string said = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(built);
  EXPECT_NE(batchPath.find("_batch_tour0003.bat"), std::string::npos) << batchPath;
  lastBatchOutputClaim().reset();

  EXPECT_NE(said.find("Cleared the claim " + path("out/tour0001.claim") +
                      " of a run that ended without finishing (corvdesk process " + std::to_string(child) +
                      "): the 2 file(s) it made beside the photographs and its files for a bug report are kept in " +
                      (state / "Corvanta" / "failed-runs").string()),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("; 1 earlier output(s) put back; the run did not make " + path("out/tour0001_blended.tif") +
                      ", which stays where it is\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Cleared the claim " + path("out/tour0002.claim")), std::string::npos) << said;
  // The files at its names that it cannot have made are named, and stay.
  EXPECT_NE(said.find("the run did not make these files at its names: " + path("out/tour0002.jpg") + ", " +
                      path("out/tour00020000.tif") + "; they stay where they are"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Cleared the claim " + path("out/walk0001.claim") +
                      " of a run that ended without finishing (corvdesk process 999998)\n"),
            std::string::npos)
      << said;
  for (const char* gone : {"out/tour0001.claim", "out/tour0001.tif.previous", "out/tour0002.claim",
                           "out/walk0001.claim"})
    EXPECT_FALSE(fs::exists(path(gone))) << gone;
  for (const auto& e : fs::directory_iterator(path("out")))
    EXPECT_TRUE(e.path().filename() != ".part-" + std::string(12, '0') &&
                (e.path().filename().string().rfind(".part-", 0) != 0 ||
                 e.path().filename() == ".part-ba9876543210"))
        << e.path();
  for (const char* stays : {"out/tour0001.tif", "out/tour0001_blended.tif", "out/tour0002.jpg"})
    EXPECT_EQ(corv::test::readFile(path(stays)), "earlier") << stays;
  EXPECT_EQ(corv::test::readFile(path("out/tour0002_b0000.tif")), "the other run's layer");
  EXPECT_EQ(corv::test::readFile(path("out/tour00020000.tif")), "the user's");
  EXPECT_EQ(corv::test::readFile(path("out/.tour00020001.tif.00012.tmp")), "a hidden file");
  EXPECT_EQ(corv::test::readFile(path("out/.part-ba9876543210/walk00010000.tif")), "another run's part");

  // Each run's leftovers in a kept run of their own, with a log that says how it ended.
  std::map<std::string, std::string> kept;  // file name -> content
  for (const auto& run : fs::directory_iterator(state / "Corvanta" / "failed-runs"))
    for (const auto& file : fs::directory_iterator(run.path()))
      kept[file.path().filename().string()] += corv::test::readFile(file.path());
  EXPECT_EQ(kept["tour00010000.tif"], "layer");
  EXPECT_EQ(kept[".tour00010001.tif.0000.tmp"], "half a layer");
  EXPECT_NE(kept["logfile.txt"].find("Stopped: corvdesk process " + std::to_string(child) +
                                     " ended without finishing this run"),
            std::string::npos)
      << kept["logfile.txt"];
  EXPECT_EQ(kept.size(), 3u) << ::testing::PrintToString(kept);
}

// The take-over of a killed run moves only what it can prove the run made:
// the files the checks after its stages recorded, still as recorded, and the
// files in its part folder (the stage it died in writes there). A file at any
// of its names that matches no record (the final panorama's above all, or a
// layer the user replaced) stays, is named as one the run did not make, and
// holds the number.
TEST_F(ClaimedBatchTest, ATakeOverMovesOnlyWhatTheKilledRunProvablyMade) {
  const fs::path state = root / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  addImages(2);
  project.currentProjectName = path("out/tour.cvn");
  const std::string claim = path("out/tour0001.claim"), layer0 = path("out/tour00010000.tif"),
                    layer1 = path("out/tour00010001.tif"), blended = path("out/tour0001_blended.tif"),
                    final = path("out/tour0001.tif");
  enum Died { Stitching, Blending, AfterTheBlend };
  const struct {
    const char* name;
    Died died;
    std::map<std::string, std::string> users;  // put there after the kill
    std::map<std::string, std::string> moved;  // into the kept run: name, content
  } cases[] = {
      {"killed while stitching, a picture at the final name", Stitching, {{final, "the user's picture"}},
       {{"tour00010000.tif", "layer 0"}}},
      {"killed while stitching, a picture at the layer's name", Stitching, {{layer0, "the user's picture"}},
       {{"tour00010000.tif", "layer 0"}}},
      {"killed while blending, a picture at the final name", Blending, {{final, "the user's picture"}},
       {{"tour00010000.tif", "layer 0"}, {"tour00010001.tif", "layer 1"}, {"tour0001_blended.tif", "II*"}}},
      {"killed while blending, a picture at the blend's name", Blending, {{blended, "the user's picture"}},
       {{"tour00010000.tif", "layer 0"}, {"tour00010001.tif", "layer 1"}, {"tour0001_blended.tif", "II*"}}},
      {"killed while blending, a layer replaced", Blending, {{layer1, "the user's own layer, longer"}},
       {{"tour00010000.tif", "layer 0"}, {"tour0001_blended.tif", "II*"}}},
      {"killed after the blend was checked, a picture at the final name", AfterTheBlend,
       {{final, "the user's picture"}},
       {{"tour00010000.tif", "layer 0"}, {"tour00010001.tif", "layer 1"}, {"tour0001_blended.tif", "II*"}}},
      {"killed while blending, nothing of the user's", Blending, {},
       {{"tour00010000.tif", "layer 0"}, {"tour00010001.tif", "layer 1"}, {"tour0001_blended.tif", "II*"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state);
    fs::remove_all(path("out"));
    fs::create_directories(path("out"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputClaim::Outcome o{};
      int e = 0;
      auto held = OutputClaim::take(path("out/tour0001"), o, e).release();  // never released
      bool ok = held && held->recordRun({layer0, layer1, blended, final}, "", {}) &&
                held->recordStages({{layer0, layer1}, {blended}}) && !held->makePartFolder().empty();
      // A stage writes into the part folder; its check records the file and
      // puts it under its name.
      const auto part = [&](const std::string& file) { return platform::partNameOf(file, held->partToken()); };
      const auto check = [&](const std::string& file) {
        recordMade(claim, part(file));
        ok = ok && ::rename(part(file).c_str(), file.c_str()) == 0;
      };
      if (ok) {
        corv::test::writeFile(part(layer0), "layer 0");
        if (c.died != Stitching) {
          corv::test::writeFile(part(layer1), "layer 1");
          check(layer0);
          check(layer1);
          corv::test::writeFile(part(blended), "II*");
          if (c.died == AfterTheBlend) check(blended);
        }
      }
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const auto& [file, text] : c.users) {
      fs::remove(file);
      corv::test::writeFile(file, text);
    }
    // Nothing at the run's names but the user's files stays.
    const std::map<std::string, std::string>& staying = c.users;

    std::string batchPath;
    ::testing::internal::CaptureStdout();
    const bool built = build("", batchPath).has_value();
    const std::string said = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built);
    lastBatchOutputClaim().reset();

    std::map<std::string, std::string> kept;  // file name -> content
    if (fs::exists(state / "Corvanta" / "failed-runs"))
      for (const auto& folder : fs::directory_iterator(state / "Corvanta" / "failed-runs"))
        for (const auto& file : fs::directory_iterator(folder.path()))
          if (file.path().extension() == ".tif") kept[file.path().filename().string()] = corv::test::readFile(file.path());
    EXPECT_EQ(kept, c.moved);
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(path("out"))) {
      EXPECT_EQ(e.path().filename().string().rfind(".part-", 0), std::string::npos) << e.path();
      if (e.is_regular_file()) now[e.path().string()] = corv::test::readFile(e.path());
    }
    EXPECT_EQ(now, staying);
    const std::string counted = "the " + std::to_string(c.moved.size()) + " file(s) it made beside the photographs";
    EXPECT_NE(said.find(counted), std::string::npos) << said;
    for (const auto& [file, text] : c.users) {
      EXPECT_NE(said.find("the run did not make " + file + ", which stays where it is"), std::string::npos) << said;
    }
    // A name that holds a file of the user's is taken: the next run steps past it.
    EXPECT_NE(batchPath.find(c.users.empty() ? "_batch_tour0001.bat" : "_batch_tour0002.bat"), std::string::npos)
        << batchPath;
  }
}

// A corvdesk killed once the batch file had put the panorama under its final
// name: the batch file said so in the claim file (a line with CR LF, as it
// writes it), so the next run leaves the panorama and the layers where they
// are, keeps only the leftovers (a part file, the batch file) and says the
// panorama was made. The same run without that line is a broken run, whose
// files (all recorded) go into the kept runs.
TEST_F(ClaimedBatchTest, AClaimWhoseRunMadeItsPanoramaLeavesWhatItMadeWhereItIs) {
  const fs::path state = root / "state";
  corv::test::ScopedEnv stateHome("XDG_STATE_HOME", state.c_str());
  addImages(2);
  project.currentProjectName = path("out/tour.cvn");
  for (const bool made : {true, false}) {
    SCOPED_TRACE(made ? "the claim says the panorama was made" : "the claim says nothing more");
    fs::remove_all(state);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string run = path("tmp/" + privateFolderStem(::getpid()) + "abc123");
      fs::create_directories(run);
      const std::string batch = run + "/qrv_batch_tour0001.bat";
      corv::test::writeFile(batch, "@echo off\r\n");
      OutputClaim::Outcome o{};
      int e = 0;
      auto held = OutputClaim::take(path("out/tour0001"), o, e).release();  // never released
      const bool ok = held && held->recordRun({path("out/tour00010000.tif"), path("out/tour00010001.tif"), path("out/tour0001.tif")},
                                              run + "/qrv_logfile_tour0001.txt", {batch});
      const bool staged = held && held->recordStages({{path("out/tour00010000.tif"), path("out/tour00010001.tif")},
                                                      {path("out/tour0001.tif")}}) &&
                          !held->makePartFolder().empty();
      // The layers and the panorama are checked whole; a stage it never
      // needed left a part file.
      corv::test::writeFile(path("out/tour00010000.tif"), "the layer");
      corv::test::writeFile(path("out/tour00010001.tif"), "the other layer");
      corv::test::writeFile(path("out/tour0001.tif"), "the panorama");
      recordMade(path("out/tour0001.claim"), path("out/tour00010000.tif"));
      recordMade(path("out/tour0001.claim"), path("out/tour00010001.tif"));
      recordMade(path("out/tour0001.claim"), path("out/tour0001.tif"));
      if (held)
        corv::test::writeFile(platform::partNameOf(path("out/.tour00010001.tif.0000.tmp"), held->partToken()),
                              "half a layer");
      if (made) {
        std::ofstream claim(path("out/tour0001.claim"), std::ios::binary | std::ios::app);
        claim << kRunMadeMark << path("out/tour0001.tif") << "\r\n";
      }
      ::_exit(ok && staged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string batchPath;
    ::testing::internal::CaptureStdout();
    const bool built = build("", batchPath).has_value();
    const std::string said = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built);
    lastBatchOutputClaim().reset();
    EXPECT_FALSE(fs::exists(path("out/tour0001.claim")));
    for (const auto& e : fs::directory_iterator(path("out")))
      EXPECT_EQ(e.path().filename().string().rfind(".part-", 0), std::string::npos) << e.path();
    std::map<std::string, std::string> kept;  // file name -> content
    for (const auto& folder : fs::directory_iterator(state / "Corvanta" / "failed-runs"))
      for (const auto& file : fs::directory_iterator(folder.path()))
        kept[file.path().filename().string()] += corv::test::readFile(file.path());
    EXPECT_EQ(kept[".tour00010001.tif.0000.tmp"], "half a layer");
    EXPECT_EQ(kept["qrv_batch_tour0001.bat"], "@echo off\r\n");
    if (made) {
      EXPECT_NE(said.find("Cleared the claim " + path("out/tour0001.claim") +
                          " of a run that made its panorama (corvdesk process " + std::to_string(child) + "): " +
                          path("out/tour0001.tif") + " stays where it is; what the run left is kept in " +
                          (state / "Corvanta" / "failed-runs").string()),
                std::string::npos)
          << said;
      EXPECT_EQ(corv::test::readFile(path("out/tour0001.tif")), "the panorama");
      EXPECT_EQ(corv::test::readFile(path("out/tour00010000.tif")), "the layer");
      EXPECT_EQ(kept.count("tour0001.tif"), 0u);
      EXPECT_NE(kept["qrv_logfile_tour0001.txt"].find("after this run made its panorama"), std::string::npos)
          << ::testing::PrintToString(kept);
      // The panorama holds its number.
      EXPECT_NE(batchPath.find("_batch_tour0002.bat"), std::string::npos) << batchPath;
      fs::remove(path("out/tour0001.tif"));
      fs::remove(path("out/tour00010000.tif"));
      fs::remove(path("out/tour00010001.tif"));
    } else {
      EXPECT_NE(said.find("of a run that ended without finishing (corvdesk process " + std::to_string(child)),
                std::string::npos)
          << said;
      EXPECT_FALSE(fs::exists(path("out/tour0001.tif")));
      EXPECT_FALSE(fs::exists(path("out/tour00010000.tif")));
      EXPECT_EQ(kept["tour0001.tif"], "the panorama");
      EXPECT_EQ(kept["tour00010000.tif"], "the layer");
      EXPECT_EQ(kept["tour00010001.tif"], "the other layer");
    }
  }
}

// Under the name of an output's claim file the user may keep a folder, a pipe
// or a file of their own: it is no claim, whoever made it. It stays as it is
// (a pipe is never opened so that it could wait); a name the user chose is
// refused with a message that says what is there, and a numbered run takes the
// next number.
TEST_F(ClaimedBatchTest, WhatStandsUnderAClaimsNameAndIsNoClaimIsLeftAlone) {
  const std::string tiff = std::string("II*\0", 4) + std::string(3000, 'x');
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* says;
  } cases[] = {
      {"folder", [](const std::string& p) { fs::create_directory(p); }, "is a folder"},
      {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a named pipe (FIFO)"},
      {"user's file", [&](const std::string& p) { corv::test::writeFile(p, tiff); },
       "is a file 3004 bytes long that this program did not write"},
  };
  addImages(2);
  project.currentProjectName = path("out/tour.cvn");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string claim = path("out/tour0001.claim");
    c.make(claim);
    const fs::file_type type = fs::symlink_status(claim).type();
    dialogs->calls.clear();

    std::string batchPath;
    EXPECT_FALSE(build(path("out/tour0001"), batchPath));
    const auto said = dialogs->texts("messageBox");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "The claim file of this output name cannot be made: " + claim + " " + c.says +
                           ", which is left as it is. Move it away, or choose another name:\r\n\r\n" +
                           path("out/tour0001"));
    EXPECT_FALSE(lastBatchOutputClaim());

    // Numbered, the run takes the next number.
    ASSERT_TRUE(build("", batchPath));
    EXPECT_NE(batchPath.find("_batch_tour0002.bat"), std::string::npos) << batchPath;
    lastBatchOutputClaim().reset();

    EXPECT_EQ(fs::symlink_status(claim).type(), type);
    if (type == fs::file_type::regular) {
      EXPECT_EQ(corv::test::readFile(claim), tiff);
    }
    fs::remove(claim);
  }
}

}  // namespace
}  // namespace corv::desk::test
