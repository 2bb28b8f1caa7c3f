/*
 * Holds the run's shared values and puts them back to their starting state, closing RunLog only if
 * it is open.
 */
#include "run/run_state.h"

#include <iostream>

namespace oskaran::run {

std::string ReportDirectory;
std::string RunLogName;
std::uint32_t SearchErrorCode = 0;
RunCounters Counters;
LogStream RunLog;
std::ostream* Console = &std::cout;

void ResetRunState() {
  ReportDirectory.clear();
  RunLogName.clear();
  SearchErrorCode = 0;
  Counters = RunCounters{};
  if (RunLog.is_open()) RunLog.close();
}

}  // namespace oskaran::run
