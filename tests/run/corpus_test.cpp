// The audits of the real report files of ../shared/corpus write the
// expected run logs, byte for byte but for their command, date and time:
// - boyum/ read natively (the built program): boyum.native.expected.log;
// - boyum/ read from its dumps alone, the native reader switched off (in
//   this process, through the engine's test seam): boyum.expected.log;
// - each folder of rpt-samples/ read natively: <folder>.expected.log;
// - wider/groups/ read natively (group names in the designers' languages,
//   a text object embedding formatted fields): wider/groups.expected.log;
// - wider/legacy/ read natively: wider/legacy.expected.log.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "files.h"
#include "in_process_run.h"
#include "shared_files.h"
#include "tool_run.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;

void ExpectRunLog(const fs::path& reports, const fs::path& expected) {
  ASSERT_TRUE(fs::is_regular_file(expected)) << expected;
  TempDir work;
  const ToolRun run = RunTool(reports, work.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.console.find("Done -> "), std::string::npos) << run.console;
  EXPECT_EQ(MaskHeader(run.log), ReadFile(expected));
}

TEST(Corpus, BoyumReportsReadNativelyGiveTheExpectedRunLog) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  ExpectRunLog(SharedCorpus() / "boyum", SharedCorpus() / "boyum.native.expected.log");
}

TEST(Corpus, EachSampleFolderReadNativelyGivesItsExpectedRunLog) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  const fs::path samples = SharedCorpus() / "rpt-samples";
  int folders = 0;
  for (const char* folder : {"meridian-executive", "meridian-probes", "meridian-projects", "meridian-template",
                             "parking", "synthetic", "typography"}) {
    SCOPED_TRACE(folder);
    ++folders;
    ExpectRunLog(samples / folder, samples / (std::string(folder) + ".expected.log"));
  }
  EXPECT_EQ(folders, 7);
}

TEST(Corpus, WiderGroupsReadNativelyGiveTheExpectedRunLog) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  ExpectRunLog(SharedCorpus() / "wider" / "groups", SharedCorpus() / "wider" / "groups.expected.log");
}

// Versions 7 and 8, the unmasked variant, the files of 2001 and a
// serialised definition (one processing error of its own kind).
TEST(Corpus, LegacyReportsReadNativelyGiveTheExpectedRunLog) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  ExpectRunLog(SharedCorpus() / "wider" / "legacy", SharedCorpus() / "wider" / "legacy.expected.log");
}

// The audit in this process, native reading off through the engine's seam.
TEST(Corpus, BoyumDumpsAloneGiveTheExpectedRunLog) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  TempDir work;
  const InProcessRun run = RunInProcess(SharedCorpus() / "boyum", work.path(), DumpsOnly());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.console.find("Done -> Errors detected"), std::string::npos) << run.console;
  EXPECT_EQ(run.log, ReadFile(SharedCorpus() / "boyum.expected.log"));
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
