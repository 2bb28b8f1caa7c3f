// Errors the tool detects itself, reported by number: each call counts one
// processing error and writes the code's message to the console or to the
// run log; a fatal one closes the run log after the failure line and ends
// the run with the code as exit status.
#pragma once

#include <cstdint>

namespace oskaran::run {

// Thrown by a fatal ErrorReporter call and caught only by RunOskaran, which
// turns it into the exit status. Not a std::exception, so that no handler
// for engine or memory failures can absorb the end of the run.
struct RunEnd {
  std::uint32_t code;
};

void ErrorReporter(std::uint32_t code, int showUsage, int endRun);

// A run whose log could not be written whole has failed, whatever else
// happened: the exit status of a run log that cannot be opened.
inline constexpr std::uint32_t kLogWriteFailureStatus = 5;

// Says on the console that the run log could not be written whole, and
// gives the exit status to end with.
std::uint32_t ReportLogWriteFailure();

}  // namespace oskaran::run
