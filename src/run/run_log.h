// Every line the tool writes, to the run log and to the console, in one
// place. Each completed line is followed by a new-line and a flush. The
// report line and the unplaced-field line are left open: what is written
// next continues them. Fixed texts are Windows-1252 bytes; names and
// texts from the engine are written as they were handed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "run/run_state.h"

namespace oskaran::run {

// Run log: header and footer.
void WriteRuleLine();
void WriteCommandHeaderLine(int argc, const char* const* argv);
void WriteDateHeaderLine(const platform::SystemTime& time);
void WriteTimeHeaderLine(const platform::SystemTime& time);
void WriteFooter(const RunCounters& counters);

// Run log: body.
void WriteListTitle();
void WriteFileLine(std::string_view fileName);
void WriteReportLine(std::string_view displayName);
void WriteUnplacedFieldLine(std::string_view key, std::string_view context);
void WriteReportResultOk();
void WriteReportResultErrors(std::int32_t count);
void WriteFileResultLine(std::int32_t count);
void WriteErrorLine(std::string_view message);
void WriteFailureLine();

// Console.
void PrintBeginLines();
void PrintPathLine(std::string_view path);
void PrintConsoleErrorLine(std::string_view message);
void PrintUsage();
void PrintEndLine();
void PrintOutcomeLine(bool errors);

}  // namespace oskaran::run
