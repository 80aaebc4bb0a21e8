// Every file of the fuzz corpora of the project-file and results readers, whole
// and cut at many places, goes through the readers without a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/deskfiles_target.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

template <class F>
int runCorpus(const char* name, F&& target) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(CORV_CORPUS_DIR) / name)) {
    const std::string data = corv::test::readFile(entry.path());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    target(bytes, data.size());
    for (std::size_t cut = 1; cut < data.size(); cut += 1 + data.size() / 40) target(bytes, cut);
    ++files;
  }
  return files;
}

TEST(DeskFilesCorpus, ProjectFileReader) { EXPECT_GT(runCorpus("projectfile", corv::fuzz::runProjectFileReader), 0); }
TEST(DeskFilesCorpus, ResultsReader) { EXPECT_GT(runCorpus("results", corv::fuzz::runResultsReader), 0); }

}  // namespace
