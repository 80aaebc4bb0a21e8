// Runs the fuzz targets' checks over every file of the fuzz corpus, so a reader
// regression shows without a fuzzing build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/targets.h"
#include "tests/support/run_program.h"

namespace {
namespace fs = std::filesystem;
using corv::fuzz::Outcome;

fs::path corpusDir(const char* name) { return fs::path(CORV_CORPUS_DIR) / name; }

template <typename Check>
int runCorpus(const char* name, Check check) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpusDir(name))) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    const std::string data = corv::test::readFile(entry.path());
    testing::internal::CaptureStdout();
    const Outcome outcome = check(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const std::string out = testing::internal::GetCapturedStdout();
    // The corpus holds real, well-formed files: each one must be read.
    EXPECT_EQ(outcome, Outcome::kRead) << out;
    ++files;
  }
  return files;
}

TEST(ReaderCorpus, EveryScriptIsRead) { EXPECT_GE(runCorpus("script", corv::fuzz::checkScriptInput), 5); }

TEST(ReaderCorpus, EveryProjectionFileIsRead) {
  EXPECT_GE(runCorpus("projection", corv::fuzz::checkProjectionInput), 3);
}

}  // namespace
