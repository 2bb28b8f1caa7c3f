// The audit of the real report dumps of ../shared/corpus/boyum writes the
// expected run log, byte for byte but for its command, date and time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../engine/dump_test_files.h"
#include "tool_run.h"

namespace oskaran::testing {
namespace {

TEST(Corpus, BoyumSamplesGiveTheExpectedRunLog) {
  const std::filesystem::path shared = std::filesystem::path(OSKARAN_SOURCE_DIR) / ".." / "shared" / "corpus";
  const std::filesystem::path reports = shared / "boyum";
  const std::filesystem::path expected = shared / "boyum.expected.log";
  if (!std::filesystem::is_directory(reports) || !std::filesystem::is_regular_file(expected))
    GTEST_SKIP() << "the shared corpus is absent (" << reports.string() << "): the real report dumps are not checked";

  TempDir work;
  const ToolRun run = RunTool(reports, work.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.console.find("Done -> Errors detected"), std::string::npos) << run.console;
  EXPECT_EQ(MaskHeader(run.log), ReadFile(expected));
}

}  // namespace
}  // namespace oskaran::testing
