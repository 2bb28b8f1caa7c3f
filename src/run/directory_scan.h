// Finds the report files directly inside ReportDirectory, starts the
// engine once the search has found a first entry, hands each file whose
// name ends exactly in ".rpt" to the report walk, and stops the engine.
#pragma once

#include <cstdint>
#include <string>

namespace oskaran::run {

// Drops one trailing double quote, then one leading one: what the command
// line leaves of a value typed in quotes.
std::string StripQuotes(const std::string& text);

// 0 when the engine could not be started, 1 after the last file. A search
// that cannot start ends the run (error 15) and does not return.
std::int32_t pScanDirectory();

}  // namespace oskaran::run
