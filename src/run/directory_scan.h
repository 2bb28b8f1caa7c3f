// Finds the report files directly inside the run's directory, starts the
// engine once the search has found a first entry, hands each file whose
// name ends exactly in ".rpt" to the report walk, and stops the engine.
#pragma once

#include <string>

#include "run/run_context.h"

namespace oskaran::run {

// Drops one trailing double quote, then one leading one: what the command
// line leaves of a value typed in quotes.
std::string StripQuotes(const std::string& text);

// Whether the held file (the run log, an output) is one of the files that
// the scan would have the engine read: a report file of the directory or
// a file read with it.
bool ScanWouldRead(RunContext& run, const LogStream& file);

// False when the engine could not be started, true after the last file. A
// search that cannot start ends the run (error 15) and does not return.
bool pScanDirectory(RunContext& run);

}  // namespace oskaran::run
