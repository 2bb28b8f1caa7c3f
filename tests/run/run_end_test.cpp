// The exit status of every way a run can end, and which wins where two
// meet: a signal over a write failure, a write failure over a fatal error
// and over what /FAIL: found.
#include <gtest/gtest.h>

#include "run/command_line.h"
#include "run/run_end.h"

namespace oskaran::run {
namespace {

using Kind = RunEnd::Kind;
using audit::ErrorNumber;

TEST(RunEnd, EachEndHasItsStatus) {
  struct Case {
    const char* name;
    RunEnd end;
    int status;
    bool reachedItsEnd;
  };
  const Case cases[] = {
      {"clean end", {}, 0, true},
      {"unplaced fields, /FAIL:UNPLACED", {Kind::kReachedItsEnd, {}, 0, kFailOnUnplaced}, 17, true},
      {"everything /FAIL: asks for", {Kind::kReachedItsEnd, {}, 0, kFailOnUnplaced | kFailOnErrors | kFailOnEmpty}, 23,
       true},
      {"bad command line", {Kind::kBadCommandLine}, 64, false},
      {"COM refused", {Kind::kFatalError, ErrorNumber::kComNotInitialized}, 1, false},
      {"log not opened", {Kind::kFatalError, ErrorNumber::kRunLogNotOpened}, 5, false},
      {"search not started", {Kind::kFatalError, ErrorNumber::kSearchNotStarted}, 15, false},
      {"SIGINT", {Kind::kInterrupted, {}, 2}, 130, false},
      {"log failed at the end", {Kind::kReachedItsEnd, {}, 0, kFailOnUnplaced, true}, 5, false},
      {"output failed at the end", {Kind::kReachedItsEnd, {}, 0, 0, false, true}, 5, false},
      {"log failed after error 15", {Kind::kFatalError, ErrorNumber::kSearchNotStarted, 0, 0, true}, 5, false},
      {"output failed after error 1", {Kind::kFatalError, ErrorNumber::kComNotInitialized, 0, 0, false, true}, 5,
       false},
      {"SIGTERM, log and output failed", {Kind::kInterrupted, {}, 15, 0, true, true}, 143, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExitStatus(c.end), c.status);
    const audit::RunResult result = ResultOf(c.end);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.reachedItsEnd, c.reachedItsEnd);
  }
}

}  // namespace
}  // namespace oskaran::run
