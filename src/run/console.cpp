/*
 * Writes a run's console text. Report files and errors arrive as audit events, while the Print
 * methods can be called directly; both go through Line, whose flush makes the text show as the run
 * goes. The log's name is held by reference, so its string must outlive the writer.
 */
#include "run/console.h"

#include "run/run_log.h"

namespace oskaran::run {

void ConsoleWriter::Line(std::string_view text) {
  out_ << text << '\n';
  out_.flush();
}

void ConsoleWriter::ReportFileBegun(std::string_view, std::string_view path) { Line("  " + Visible(path)); }

void ConsoleWriter::Error(const audit::ProcessingError& error) {
  if (error.number == audit::ErrorNumber::kBadArguments) Line("[SERROR] Bad args detected.");
  if (error.number == audit::ErrorNumber::kRunLogNotOpened)
    Line("[SERROR] Impossible to open/create " + Visible(logName_) + " file.");
  // A refused COM start prints the usage alone; a run log that cannot be opened prints its line
  // without the usage.
  if (error.number == audit::ErrorNumber::kBadArguments || error.number == audit::ErrorNumber::kComNotInitialized)
    PrintUsage();
}

void ConsoleWriter::PrintBeginLines() {
  Line("");
  Line("Process begins...");
}

void ConsoleWriter::PrintUsage() {
  for (const char* line : {"Usage :", "Oskaran /DIR:DirName /OUT:OutputFileName", "\twith",
                           "\t/DIR\t\tspecifies directory to process", "\t/OUT\t\toutput text filename"})
    Line(line);
}

void ConsoleWriter::PrintLogWriteFailure() { Line("[SERROR] Impossible to write " + Visible(logName_) + " file."); }

void ConsoleWriter::PrintEndLines(bool errors) {
  Line("...Process ends");
  if (errors)
    Line("Done -> Errors detected [See " + Visible(logName_) + " for log execution file ]");
  else
    Line("Done -> Success");
}

}  // namespace oskaran::run
