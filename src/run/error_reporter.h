// Errors of the run, reported by number: each call hands the error to the
// run's events (which count it and write its message to the console or to
// the run log); a fatal one then closes the run log after its failure line
// and ends the run with the error's number as exit status.
#pragma once

#include <cstdint>

#include "audit/listener.h"
#include "run/run_context.h"

namespace oskaran::run {

// Thrown by a fatal error and caught only by RunOskaran, which turns it
// into the exit status. Not a std::exception, so that no handler for
// engine or memory failures can absorb the end of the run.
struct RunEnd {
  std::uint32_t code;
};

// A run whose log could not be written whole has failed, whatever else
// happened: the exit status of a run log that cannot be opened.
inline constexpr std::uint32_t kLogWriteFailureStatus = 5;

void ErrorReporter(RunContext& run, const audit::ProcessingError& error);
inline void ErrorReporter(RunContext& run, audit::ErrorNumber number) {
  audit::ProcessingError error;
  error.number = number;
  ErrorReporter(run, error);
}

// Says on the console that the run log could not be written whole, and
// gives the exit status to end with.
std::uint32_t ReportLogWriteFailure(RunContext& run);

}  // namespace oskaran::run
