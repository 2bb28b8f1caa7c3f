// The process-wide values of one run: what the command line set, the run
// log, the console and the four counters. Everything starts empty or zero.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "run/log_stream.h"

namespace oskaran::run {

struct RunCounters {
  std::int32_t processingErrors = 0;
  std::int32_t unplacedFields = 0;
  std::int32_t invalidReports = 0;
  std::int32_t totalReports = 0;
};

// At most this many characters of a value are kept, and of an argument
// examined.
inline constexpr std::size_t kMaxValueLength = 260;
inline constexpr std::size_t kMaxArgumentLength = 1024;

extern std::string ReportDirectory;  // the /DIR: value
extern std::string RunLogName;       // the /OUT: value
extern std::uint32_t SearchErrorCode;
extern RunCounters Counters;
extern LogStream RunLog;
extern std::ostream* Console;  // standard output unless a test says otherwise

// Back to the start of a process (console kept), for runs in one process.
void ResetRunState();

}  // namespace oskaran::run
