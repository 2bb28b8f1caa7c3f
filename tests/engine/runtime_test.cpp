// Start and stop of the runtime, through whole runs: a refused COM start
// (error 1), an engine that cannot be created (2), one that cannot be
// stopped (3), and the waits while it cannot close yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime.h"
#include "engine/dispids.h"
#include "console_texts.h"
#include "run_fixture.h"

namespace oskaran::testing {
namespace {

using ::testing::ElementsAre;


// Each test starts from one report known on both sides, to the file list and to the engine, so a
// run that gets as far as the reports shows exactly one file line on the console.
class RuntimeTest : public RunFixture {
 protected:
  void SetUp() override {
    // The base goes first, because the two calls below use what it sets up.
    RunFixture::SetUp();
    AddFiles({"A.rpt"});
    engine.AddReport("A.rpt");
  }
};

TEST_F(RuntimeTest, RefusedComStartEndsTheRunWithTheUsageText) {
  engine.RefuseThreadStart();
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, kBegin + kUsage);
  EXPECT_EQ(r.log, Golden("com_refused.log"));
}

TEST_F(RuntimeTest, ComAlreadyStartedOnTheThreadIsNoFailure) {
  // This start comes before the run, so the run's own is the second on the thread. The count of 1
  // checked afterwards is this one, which the test then gives back itself.
  ASSERT_TRUE(engine.StartOnThread());
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kSuccess);
  EXPECT_EQ(r.log, Golden("one_ok_file.log"));
  EXPECT_EQ(engine.ThreadStarts(), 1) << "the run gave back only its own start";
  engine.StopOnThread();
}

TEST_F(RuntimeTest, EngineThatCannotBeCreatedIsErrorTwoAndNoFileIsOpened) {
  // Both passes share one engine, and FailCreation is not undone between them. The second pass is
  // independent of it because it hands the run another provider, so the real engine must still
  // count no operation.
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "creation fails" : "nothing registered");
    // A provider that knows no class, as a machine without the runtime.
    struct NoClasses final : engine::Provider {
      platform::HResult CreateDispatch(const char*, engine::Handle& out) override {
        out.Reset();
        return engine::kREGDB_E_CLASSSTRING;
      }
    } none;
    if (registered) engine.FailCreation();
    const RunResult r = RunOnReports(registered ? nullptr : &none);
    // Unlike a refused COM start, this failure leaves the status at 0 and shows only in the
    // closing console text and the log.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, kBegin + kErrors);
    EXPECT_EQ(r.log, Golden("engine_not_created.log"));
    EXPECT_EQ(engine.Operations(), 0);
  }
}

TEST_F(RuntimeTest, StopWaitsWhileTheEngineCannotClose) {
  // Three refusals and then a consent make four questions with a wait after each refusal, hence
  // three waits of 2000.
  engine.CanCloseFalseTimes(3);
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.log, Golden("one_ok_file.log"));
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kSuccess);
  EXPECT_THAT(system.waits, ElementsAre(2000, 2000, 2000));
  EXPECT_EQ(engine.CanCloseCalls(), 4);
}

TEST_F(RuntimeTest, StopThatFailsIsErrorThreeAndTheRunGoesOn) {
  // The failure comes only at the stop, after the report was handled, so its console line is still
  // there and only the closing text changes.
  engine.FailOn("app", engine::dispid::kCanClose);
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kBegin + "  reports/A.rpt\n" + kErrors);
  EXPECT_EQ(r.log, Golden("stop_fails.log"));
}

TEST_F(RuntimeTest, EngineThatNeverClosesIsGivenUpAfterAMinute) {
  // More refusals than the run puts up with, so its own limit ends the waiting. One last question
  // follows the last wait, hence the limit plus one calls, and the log is the same as for a stop
  // that fails.
  engine.CanCloseFalseTimes(1000);
  const RunResult r = RunOnReports();
  EXPECT_EQ(r.log, Golden("stop_fails.log"));
  EXPECT_EQ(system.waits, std::vector<std::uint32_t>(engine::kMaxCanCloseWaits, 2000));
  EXPECT_EQ(engine.CanCloseCalls(), engine::kMaxCanCloseWaits + 1);
}

}  // namespace
}  // namespace oskaran::testing
