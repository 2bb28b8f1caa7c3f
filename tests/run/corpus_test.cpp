// The audit of the real report dumps of ../shared/corpus/boyum writes the
// expected run log, byte for byte but for its command, date and time.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "files.h"
#include "shared_files.h"
#include "tool_run.h"

namespace oskaran::testing {
namespace {

TEST(Corpus, BoyumSamplesGiveTheExpectedRunLog) {
  const std::filesystem::path shared = SharedDirectory() / "corpus";
  const std::filesystem::path reports = shared / "boyum";
  const std::filesystem::path expected = shared / "boyum.expected.log";
  if (!std::filesystem::is_directory(reports) || !std::filesystem::is_regular_file(expected))
    return SharedFilesMissing("the shared corpus (" + reports.string() + ")");

  TempDir work;
  const ToolRun run = RunTool(reports, work.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.console.find("Done -> Errors detected"), std::string::npos) << run.console;
  EXPECT_EQ(MaskHeader(run.log), ReadFile(expected));
}

// CI set to anything but "true" skips; CI=true fails.
TEST(Corpus, MissingSharedFilesFailUnderCi) {
  const char* saved = std::getenv("CI");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("CI", "true", 1);
  EXPECT_NONFATAL_FAILURE(SharedFilesMissing("the shared corpus"), "the shared corpus is absent, and CI=true requires it");
  setenv("CI", "false", 1);
  EXPECT_FALSE(InCi());
  if (previous)
    setenv("CI", previous->c_str(), 1);
  else
    unsetenv("CI");
}

}  // namespace
}  // namespace oskaran::testing
