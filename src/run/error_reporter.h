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

// The error numbers. A fatal one is also the exit status of its run.
inline constexpr std::uint32_t kBadArguments = 0;          // the command line
inline constexpr std::uint32_t kComNotInitialized = 1;     // fatal
inline constexpr std::uint32_t kEngineNotCreated = 2;
inline constexpr std::uint32_t kEngineNotStopped = 3;
inline constexpr std::uint32_t kReportNotProcessed = 4;
inline constexpr std::uint32_t kRunLogNotOpened = 5;       // fatal
inline constexpr std::uint32_t kSearchEndedBadly = 14;
inline constexpr std::uint32_t kSearchNotStarted = 15;     // fatal

// The two flags of a call.
inline constexpr int kNoUsage = 0;
inline constexpr int kShowUsage = 1;
inline constexpr int kRunGoesOn = 0;
inline constexpr int kEndRun = 1;

void ErrorReporter(std::uint32_t code, int showUsage, int endRun);

// A run whose log could not be written whole has failed, whatever else
// happened: the exit status of a run log that cannot be opened.
inline constexpr std::uint32_t kLogWriteFailureStatus = 5;

// Says on the console that the run log could not be written whole, and
// gives the exit status to end with.
std::uint32_t ReportLogWriteFailure();

}  // namespace oskaran::run
