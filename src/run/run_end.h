// How a run ended, and the one place that decides its exit status from
// it: 0 after a run that reached its end (whatever errors and unplaced
// fields it found), 17 to 23 when /FAIL: asked to fail for what it found
// (with a baseline, what it found anew), 66 for a baseline it cannot use,
// the number of the fatal error that ended it (1, 5 or 15), 5 whenever
// the run log or an output could not be written whole, 64 after a bad
// command line, and 128 plus the signal that asked the run to stop, which
// no write failure hides.
#pragma once

#include <cstdint>

#include "audit/listener.h"

namespace oskaran::run {

// Distinct from every error number (EX_USAGE of the BSD exit codes).
inline constexpr int kBadCommandLineStatus = 64;
// As a shell shows a process that a signal ended: 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP.
inline constexpr int kInterruptedStatusBase = 128;
// A run whose log or output could not be written whole has failed,
// whatever else happened: the status of a run log that cannot be opened.
inline constexpr int kWriteFailureStatus = 5;
// 17 to 23: distinct from every error number and from 64.
inline constexpr int kFailureStatusBase = 16;
// A /BASELINE: that cannot be read or is no findings document this tool
// reads (EX_NOINPUT of the BSD exit codes): nothing was audited or written.
inline constexpr int kBadBaselineStatus = 66;

struct RunEnd {
  enum class Kind : std::uint8_t {
    kReachedItsEnd,   // help and version too
    kBadCommandLine,
    kBadBaseline,
    kFatalError,      // error
    kInterrupted,     // signal
  };
  Kind kind = Kind::kReachedItsEnd;
  audit::ErrorNumber error = audit::ErrorNumber::kBadArguments;
  int signal = 0;
  // At the end: the FailOn values (command_line.h) that /FAIL: asked for
  // and the run found.
  unsigned found = 0;
  bool logFailed = false;     // the run log could not be written whole
  bool outputFailed = false;  // an output could not
};

int ExitStatus(const RunEnd& end);

// What the outputs record of it.
inline audit::RunResult ResultOf(const RunEnd& end) {
  return {ExitStatus(end), end.kind == RunEnd::Kind::kReachedItsEnd && !end.logFailed && !end.outputFailed};
}

// Thrown by a fatal error and caught only by the driver, which ends the
// run with it. Not a std::exception, so that no handler for engine or
// memory failures can absorb the end of the run.
struct FatalError {
  audit::ErrorNumber number;
  bool logFailed = false;  // the log, closed after its failure line, failed
};

}  // namespace oskaran::run
