/*
 * Ranks how a run ended: three kinds return at once, then a failed write outranks both a fatal
 * error's number and the findings.
 */
#include "run/run_end.h"

namespace oskaran::run {

int ExitStatus(const RunEnd& end) {
  switch (end.kind) {
    case RunEnd::Kind::kBadCommandLine: return kBadCommandLineStatus;
    case RunEnd::Kind::kBadBaseline: return kBadBaselineStatus;
    case RunEnd::Kind::kInterrupted: return kInterruptedStatusBase + end.signal;
    case RunEnd::Kind::kFatalError:
    case RunEnd::Kind::kReachedItsEnd: break;
  }
  if (end.logFailed || end.outputFailed) return kWriteFailureStatus;
  if (end.kind == RunEnd::Kind::kFatalError) return static_cast<int>(end.error);
  // found 3 gives 19.
  return end.found == 0 ? 0 : kFailureStatusBase + static_cast<int>(end.found);
}

}  // namespace oskaran::run
