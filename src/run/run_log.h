// Every line the tool writes, to the run log and to the console, in one
// place. Each completed line is followed by a new-line and a flush. The
// report line and the unplaced-field line are left open: what is written
// next continues them. Fixed texts are Windows-1252 bytes. Texts from the
// engine (UTF-8) are converted to the narrow character set as they are
// written (platform/narrow_text.h); arguments, file names and paths are
// written as the system handed them over. In every one of them a control
// character is written in caret notation (Visible), so that no name can
// end a line or forge one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "run/run_state.h"

namespace oskaran::run {

// Caret notation: the bytes 0x00 to 0x1F as '^' followed by the byte plus
// 0x40 ("^J" for a line feed, "^@" for NUL), 0x7F as "^?"; '^' itself as
// "^^", so 0x1E (which would be "^^" too) as "^~". Every other byte as it
// is.
std::string Visible(std::string_view text);

// What the report lines, unplaced-field lines and result lines of one
// report file may add to the run log. Real reports write a few kilobytes;
// a megabyte is thousands of unplaced fields with long names. Without a
// bound, a small dump that repeats long names on every line writes a log
// hundreds of times its size.
inline constexpr std::size_t kMaxLogBytesPerReportFile = std::size_t{1} << 20;

// Thrown by a line that would go past the bound; the report walk turns it
// into error 4 for the file, like any failure.
struct ReportFileLogTooLarge : std::runtime_error {
  ReportFileLogTooLarge() : std::runtime_error("the report file's lines exceed their limit in the run log") {}
};

// Starts the count of kMaxLogBytesPerReportFile for the next report file.
void StartReportFileLog();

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
