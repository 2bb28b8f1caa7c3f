// Finds the report files directly inside the run's directory, starts the
// engine once the search has found a first entry, hands each file whose
// name ends exactly in ".rpt" to the report walk, and stops the engine.
#pragma once

#include <set>

#include <string>

#include "run/run_context.h"

namespace oskaran::run {

// Drops one trailing double quote, then one leading one: what the command
// line leaves of a value typed in quotes.
std::string StripQuotes(const std::string& text);

// The identities of the files that the scan would have the engine read:
// each report file of the directory and the files read with it, each
// looked up once. The run log and the outputs must be none of them.
std::set<platform::FileId> ScanInputs(RunContext& run);

// False when the engine could not be started, true after the last file. A
// search that cannot start ends the run (error 15) and does not return.
bool pScanDirectory(RunContext& run);

}  // namespace oskaran::run
