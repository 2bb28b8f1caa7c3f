// A run asked to stop (SIGINT, SIGTERM, SIGHUP), here by the test system
// wherever the run asks whether it is: the report under way is abandoned,
// the run log ends with the failure line after its last whole line, the
// runtime is let go of, and the status is 128 plus the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "console_texts.h"
#include "run/run_driver.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kFailureLine = "Process failed : \n";

class InterruptedRunTest : public RunFixture {
 protected:
  // A.rpt clean; B.rpt one unplaced field and a subreport; C.rpt that the
  // engine cannot open; D.rpt clean.
  void SetUp() override {
    RunFixture::SetUp();
    AddFiles({"A.rpt", "B.rpt", "C.rpt", "D.rpt"});
    for (const char* name : {"A.rpt", "D.rpt"})
      engine.AddReport(name).areas.push_back(AreaWith({DatabaseFieldObject("Field1", "Orders", "Id")}));
    AddReportWithOneUnplacedField(engine, "B.rpt");
  }

  // Interrupted by signal from the nth question on (1 the first).
  void InterruptAt(long n, int signal) {
    asked_ = 0;
    system.interruption = [this, n, signal] { return ++asked_ >= n ? signal : 0; };
  }

  long asked_ = 0;
};

TEST_F(InterruptedRunTest, TheOpenReportLineIsEndedAndTheFailureLineFollows) {
  // Asked to stop once B.rpt's report line stands open in the log.
  system.interruption = [] {
    return ReadFile("out.log").ends_with("- B.rpt\n   * mainReport : ") ? SIGTERM : 0;
  };
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n  reports/B.rpt\n");
  EXPECT_EQ(r.errors, "oskaran: interrupted by signal 15\n");
  EXPECT_EQ(r.log, Golden("interrupted.log"));
  EXPECT_EQ(engine.LiveObjects(), 0);
  EXPECT_EQ(engine.ThreadStarts(), 0);
}

// Wherever the run is when it is asked, the log is the start of the whole
// run's log up to a line end, then the failure line; or, asked before the
// log was emptied, no log at all.
TEST_F(InterruptedRunTest, WhereverItIsAskedTheLogIsCutAtALineAndEndsWithTheFailureLine) {
  InterruptAt(0x7fffffff, 0);
  const RunResult whole = RunOnReports();
  ASSERT_EQ(whole.status, 0);
  const long questions = asked_;
  ASSERT_GT(questions, 10);
  int beforeTheLog = 0, withinTheLog = 0;
  for (long n = 1; n <= questions; ++n) {
    SCOPED_TRACE("interrupted at question " + std::to_string(n));
    fs::remove("out.log");
    InterruptAt(n, SIGINT);
    const RunResult r = RunOnReports();
    EXPECT_EQ(r.status, 128 + SIGINT);
    const std::string told = "oskaran: interrupted by signal 2\n";
    ASSERT_TRUE(r.errors.ends_with(told)) << r.errors;
    EXPECT_TRUE(whole.errors.starts_with(r.errors.substr(0, r.errors.size() - told.size()))) << r.errors;
    EXPECT_TRUE(whole.console.starts_with(r.console)) << r.console;
    EXPECT_EQ(r.console.find("...Process ends"), std::string::npos);
    EXPECT_EQ(engine.LiveObjects(), 0);
    EXPECT_EQ(engine.ThreadStarts(), 0);
    if (!r.logExists) {
      ++beforeTheLog;
      continue;
    }
    ++withinTheLog;
    ASSERT_TRUE(r.log.ends_with(kFailureLine)) << r.log;
    const std::string before = r.log.substr(0, r.log.size() - kFailureLine.size());
    EXPECT_TRUE(before.empty() || before.ends_with("\n")) << before;
    // A line that the run had left open is ended.
    EXPECT_TRUE(whole.log.starts_with(before) || whole.log.starts_with(before.substr(0, before.size() - 1)))
        << before;
    EXPECT_EQ(before.find("Fin du traitement"), std::string::npos);
  }
  EXPECT_GT(beforeTheLog, 0);
  EXPECT_GT(withinTheLog, 0);
}

TEST_F(InterruptedRunTest, AskedBeforeTheLogIsEmptiedItLeavesTheLogAsItWas) {
  WriteFile("out.log", "an earlier run's log\n");
  InterruptAt(1, SIGHUP);
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 128 + SIGHUP);
  EXPECT_EQ(r.console, kBegin);
  EXPECT_EQ(r.errors, "oskaran: interrupted by signal 1\n");
  EXPECT_EQ(ReadFile("out.log"), "an earlier run's log\n");
  EXPECT_EQ(engine.Operations(), 0);
}

TEST_F(InterruptedRunTest, TheOutputsEndWithTheStatusOfAnInterruptedRun) {
  system.interruption = [] { return ReadFile("out.log").ends_with("- C.rpt\n") ? SIGTERM : 0; };
  const RunResult r = Run({"/DIR:reports", "/OUT:out.log", "/JSON:out.json", "/SARIF:out.sarif"});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(r.log.ends_with("- C.rpt\n" + kFailureLine)) << r.log;

  const Json json = Json::parse(ReadFile("out.json"));
  EXPECT_EQ(json["exitStatus"], 143);
  ASSERT_EQ(json["files"].size(), 2u);  // the files done: A.rpt and B.rpt
  EXPECT_EQ(json["files"][1]["path"], "B.rpt");
  EXPECT_EQ(json["totals"]["totalReports"], 3);

  const Json sarif = Json::parse(ReadFile("out.sarif"));
  const Json& invocation = sarif["runs"][0]["invocations"][0];
  EXPECT_EQ(invocation["exitCode"], 143);
  EXPECT_EQ(invocation["executionSuccessful"], false);
}

// Outputs that an earlier run wrote are kept as they were, and nothing is
// left beside them.
TEST_F(InterruptedRunTest, TheOutputsOfAnEarlierRunAreKeptAsTheyWere) {
  WriteFile("out.json", "an earlier run's findings\n");
  WriteFile("out.sarif", "an earlier run's log\n");
  system.interruption = [] { return ReadFile("out.log").ends_with("- C.rpt\n") ? SIGTERM : 0; };
  const RunResult r = Run({"/DIR:reports", "/OUT:out.log", "/JSON:out.json", "/SARIF:out.sarif"});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(r.log.ends_with("- C.rpt\n" + kFailureLine)) << r.log;
  EXPECT_EQ(ReadFile("out.json"), "an earlier run's findings\n");
  EXPECT_EQ(ReadFile("out.sarif"), "an earlier run's log\n");
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " left behind";
}

}  // namespace
}  // namespace oskaran::testing
