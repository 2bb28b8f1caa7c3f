/*
 * Builds the tool's lines on two streams of the shared run state: RunLog, reached through Log(),
 * and whatever Console points to. Lines are put together from pieces and closed by End, so calls
 * must follow the order of the text: what WriteReportLine leaves open is continued by an OK, an
 * unplaced field or an error count. Report and unplaced-field lines are charged to a budget that
 * StartReportFileLog restarts for the next file.
 */
#include "run/run_log.h"

#include <iomanip>
#include <ostream>

#include "platform/narrow_text.h"

namespace oskaran::run {

namespace {

// Refuses a body line that would take the current report file past its
// bound in the run log.
void Spend(std::size_t bytes) {
  // Callers spend before they write, so a refused line leaves no part of itself in the log.
  // Landing exactly on the bound still passes.
  if (RunLog.bytesSinceMark() + bytes > kMaxLogBytesPerReportFile) throw ReportFileLogTooLarge();
}

// Converts first, so that Visible checks the bytes that are really written and Spend is given
// their final length.
std::string EngineText(std::string_view utf8) { return Visible(platform::NarrowEngineText(utf8)); }

// A line end reaches the file at once, so a run that dies leaves every
// completed line behind.
void End(std::ostream& out) {
  out << '\n';
  out.flush();
}

std::ostream& Log() { return RunLog; }

// Going back to right alignment matters to TwoDigits: left-aligned, a 5 would be filled to 50.
void HeaderLabel(std::string_view label) {
  Log() << std::left << std::setw(20) << std::setfill(' ') << label << std::right << ": ";
}

void TwoDigits(int value) { Log() << std::setw(2) << std::setfill('0') << value; }

}  // namespace

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('^');
      // Flipping one bit serves both ranges: 0x0A becomes 0x4A (J) and 0x7F becomes 0x3F (?).
      out.push_back(byte == 0x1E ? '~' : static_cast<char>(byte ^ 0x40));
    } else {
      if (c == '^') out.push_back('^');
      out.push_back(c);
    }
  }
  return out;
}

void StartReportFileLog() { RunLog.Mark(); }

void WriteRuleLine() {
  Log() << std::string(120, '-');
  End(Log());
}

void WriteCommandHeaderLine(int argc, const char* const* argv) {
  HeaderLabel("Commande ");
  for (int i = 0; i < argc; ++i) Log() << Visible(argv[i]) << ' ';
  End(Log());
}

void WriteDateHeaderLine(const platform::SystemTime& time) {
  HeaderLabel("Date");
  TwoDigits(time.day);
  Log() << '/';
  TwoDigits(time.month);
  Log() << '/';
  // The width is a minimum, so a four-digit year comes out whole.
  TwoDigits(time.year);
  // Unlike the width, the fill stays set on the stream until it is changed.
  Log() << std::setfill(' ');
  End(Log());
}

void WriteTimeHeaderLine(const platform::SystemTime& time) {
  HeaderLabel("Heure");
  TwoDigits(time.hour);
  Log() << ':';
  TwoDigits(time.minute);
  Log() << ':';
  TwoDigits(time.second);
  Log() << std::setfill(' ');
  End(Log());
}

void WriteFooter(const RunCounters& counters) {
  WriteRuleLine();
  Log() << "Fin du traitement ";
  End(Log());
  Log() << "Erreur de traitement = " << counters.processingErrors;
  End(Log());
  // The literal is split because a hex escape takes in every hex digit after it, here the e.
  Log() << "Zones non plac\xE9" "es    = " << counters.unplacedFields;
  End(Log());
  Log() << "Etats non valides    = " << counters.invalidReports << " sur un total de " << counters.totalReports
        << " \xE9tats";
  End(Log());
  WriteRuleLine();
}

void WriteListTitle() {
  End(Log());
  Log() << "Liste des \xE9tats trait\xE9s :";
  End(Log());
  End(Log());
}

void WriteFileLine(std::string_view fileName) {
  Log() << "- " << Visible(fileName);
  End(Log());
}

void WriteReportLine(std::string_view displayName) {
  const std::string name = EngineText(displayName);
  // 8 is the fixed text: 5 bytes before the name and 3 after.
  Spend(name.size() + 8);
  Log() << "   * " << name << " : ";
  Log().flush();
}

// The end of the line before and this line reach the file together: one
// write per line, however many lines a report has.
void WriteUnplacedFieldLine(std::string_view key, std::string_view context) {
  const std::string shownKey = EngineText(key), shownContext = EngineText(context);
  // 32 is the fixed text: the new-line, 15 bytes before the key, 15 between key and context, and
  // the closing bracket.
  Spend(shownKey.size() + shownContext.size() + 32);
  Log() << '\n' << "     [ERREUR] \"" << shownKey << "\" non plac\xE9" "e. [" << shownContext << "]";
  Log().flush();
}

void WriteReportResultOk() {
  Log() << " OK ";
  End(Log());
}

void WriteReportResultErrors(std::int32_t count) {
  // Closes the line that the report or its last unplaced field left open.
  End(Log());
  Log() << "     Nb errors for this report/subreport : " << count;
  End(Log());
}

void WriteFileResultLine(std::int32_t count) {
  Log() << "  Nombre d'erreurs pour l'\xE9tat : " << count;
  End(Log());
  End(Log());
}

// The message goes out as it comes: names in it must already have been through Visible.
void WriteErrorLine(std::string_view message) {
  Log() << message;
  End(Log());
}

void WriteFailureLine() {
  Log() << "Process failed : ";
  End(Log());
}

void PrintBeginLines() {
  End(*Console);
  *Console << "Process begins...";
  End(*Console);
}

void PrintPathLine(std::string_view path) {
  *Console << "  " << Visible(path);
  End(*Console);
}

void PrintConsoleErrorLine(std::string_view message) {
  *Console << message;
  End(*Console);
}

void PrintUsage() {
  for (const char* line : {"Usage :", "Oskaran /DIR:DirName /OUT:OutputFileName", "\twith",
                           "\t/DIR\t\tspecifies directory to process", "\t/OUT\t\toutput text filename"}) {
    *Console << line;
    End(*Console);
  }
}

void PrintEndLine() {
  *Console << "...Process ends";
  End(*Console);
}

void PrintOutcomeLine(bool errors) {
  if (errors)
    *Console << "Done -> Errors detected [See " << Visible(RunLogName) << " for log execution file ]";
  else
    *Console << "Done -> Success";
  End(*Console);
}

}  // namespace oskaran::run
