#include "outputs/run_log.h"

#include <iomanip>
#include <ostream>

#include "platform/narrow_text.h"
#include "outputs/console.h"

namespace oskaran::outputs {

namespace {

std::string EngineText(std::string_view utf8) { return Visible(platform::NarrowEngineText(utf8)); }

// Printable ASCII but '^': the same in the log's character set and in
// caret notation, as most names and keys are.
bool ShownAsIs(std::string_view text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7E || c == '^') return false;
  return true;
}

// EngineText, appended to out; a text shown as it is takes no copy of its own.
void AppendEngineText(std::string_view utf8, std::string& out) {
  if (ShownAsIs(utf8))
    out.append(utf8);
  else
    out.append(EngineText(utf8));
}

// A line end reaches the file at once, so a run that dies leaves every
// completed line behind.
void End(std::ostream& out) {
  out << '\n';
  out.flush();
}

void RuleLine(std::ostream& log) {
  log << std::string(120, '-');
  End(log);
}

void HeaderLabel(std::ostream& log, std::string_view label) {
  log << std::left << std::setw(20) << std::setfill(' ') << label << std::right << ": ";
}

void TwoDigits(std::ostream& log, int value) { log << std::setw(2) << std::setfill('0') << value; }

// Three numbers joined by separator, each of at least two digits.
void Triple(std::ostream& log, int a, char separator, int b, int c) {
  TwoDigits(log, a);
  log << separator;
  TwoDigits(log, b);
  log << separator;
  TwoDigits(log, c);
  log << std::setfill(' ');
  End(log);
}

}  // namespace

std::string ErrorLine(const audit::ProcessingError& error) {
  using audit::ErrorNumber;
  switch (error.number) {
    case ErrorNumber::kComNotInitialized:
      return "[SERROR] {pStartRDC: CoInitializeEx(NULL,COINIT_APARTMENTTHREADED | COINIT_SPEED_OVER_MEMORY)}";
    case ErrorNumber::kEngineNotCreated: return "[SERROR] {pStartRDC: CreateDispatch}";
    case ErrorNumber::kEngineNotStopped: return "[SERROR] {pStopRDC}";
    case ErrorNumber::kReportNotProcessed: return "[SERROR] {processing report}";
    case ErrorNumber::kSearchEndedBadly:
      return "[SERROR] FindFileNext : code=" + std::to_string(error.systemCode) + ".";
    case ErrorNumber::kSearchNotStarted:
      return "[SERROR] FindFirstFile : code=" + std::to_string(error.systemCode) + ".";
    case ErrorNumber::kFolderNotSearched:
      return "[SERROR] FindFirstFile : code=" + std::to_string(error.systemCode) + ". " + Visible(error.file);
    case ErrorNumber::kBadArguments:
    case ErrorNumber::kRunLogNotOpened: break;  // the console's
  }
  return "[SERROR] code=" + std::to_string(static_cast<std::uint32_t>(error.number)) + ".";
}

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('^');
      out.push_back(byte == 0x1E ? '~' : static_cast<char>(byte ^ 0x40));
    } else {
      if (c == '^') out.push_back('^');
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// A label's fixed texts around the context's name and condition.
struct LabelParts {
  std::string_view prefix;       // UTF-8
  std::string_view shownPrefix;  // the same in the log's character set
  bool name = true;
  bool condition = false;  // "[condition]" after the name
  std::string_view suffix;  // ASCII
};

LabelParts PartsOf(audit::Source source) {
  using audit::Source;
  constexpr bool kName = true, kCondition = true;
  switch (source) {
    case Source::kRecordSelection:
      return {"report.RecordSelectionFormula", "report.RecordSelectionFormula", !kName, !kCondition, ""};
    case Source::kGroupSelection:
      return {"report.GroupSelectionFormula", "report.GroupSelectionFormula", !kName, !kCondition, ""};
    case Source::kNamedFormula:
      return {"formule nomm\xC3\xA9" "e :", "formule nomm\xE9" "e :", kName, !kCondition, ""};
    case Source::kGroupFormula: return {"groupe:", "groupe:", kName, !kCondition, ""};
    case Source::kRunningTotal: return {"Total:", "Total:", kName, !kCondition, ""};
    case Source::kAreaCondition: return {"Area:", "Area:", kName, kCondition, ""};
    case Source::kSectionCondition: return {"Section:", "Section:", kName, kCondition, ""};
    case Source::kObjectCondition: return {"ReportObject:", "ReportObject:", kName, kCondition, ""};
    case Source::kSubreportLink:
      return {"Parameter link to subreport \"", "Parameter link to subreport \"", kName, !kCondition, "\""};
    case Source::kGroupName: return {"Group: ", "Group: ", kName, !kCondition, ""};
  }
  return {"", "", kName, !kCondition, ""};
}

// The label, its names and condition handed to text(part, out).
template <class Text>
void AppendLabel(const audit::Context& context, bool shown, std::string& out, Text&& text) {
  const LabelParts parts = PartsOf(context.source);
  out.append(shown ? parts.shownPrefix : parts.prefix);
  if (parts.name) text(context.name, out);
  if (parts.condition) {
    out.push_back('[');
    text(context.condition, out);
    out.push_back(']');
  }
  out.append(parts.suffix);
}

// The label as the run log shows it. Narrowed part by part: its fixed
// texts end no character, so this is what narrowing it whole gives.
void AppendShownContextLabel(const audit::Context& context, std::string& out) {
  AppendLabel(context, /*shown=*/true, out, AppendEngineText);
}

}  // namespace

void AppendContextLabel(const audit::Context& context, std::string& out) {
  AppendLabel(context, /*shown=*/false, out, [](std::string_view part, std::string& to) { to.append(part); });
}

std::string ContextLabel(const audit::Context& context) {
  std::string label;
  AppendContextLabel(context, label);
  return label;
}

void RunLogWriter::Write(const audit::RunBegun& e) {
  const audit::RunHeader& header = e.header;
  RuleLine(log_);
  HeaderLabel(log_, "Commande ");
  for (int i = 0; i < header.argc; ++i) log_ << Visible(platform::NarrowSystemText(header.argv[i])) << ' ';
  End(log_);
  HeaderLabel(log_, "Date");
  Triple(log_, header.time.day, '/', header.time.month, header.time.year);
  HeaderLabel(log_, "Heure");
  Triple(log_, header.time.hour, ':', header.time.minute, header.time.second);
  RuleLine(log_);
}

void RunLogWriter::Write(const audit::ReportsBegun&) {
  End(log_);
  log_ << "Liste des \xE9tats trait\xE9s :";
  End(log_);
  End(log_);
}

void RunLogWriter::Write(const audit::ReportFileBegun& e) {
  const std::string_view fileName = e.fileName;
  log_ << "- " << Visible(platform::NarrowSystemText(fileName));
  End(log_);
  log_.Mark();
}

namespace {

// Refuses a line that would take the current report file past its bound in
// the run log.
void Spend(const LogStream& log, std::size_t bytes) {
  if (log.bytesSinceMark() + bytes > kMaxLogBytesPerReportFile) throw ReportFileLogTooLarge();
}

}  // namespace

void RunLogWriter::Write(const audit::ReportBegun& e) {
  const std::string_view name = e.name;
  const bool subreport = e.subreport;
  const std::string shown = subreport ? EngineText(name) : std::string("mainReport");
  Spend(log_, shown.size() + 8);
  log_ << "   * " << shown << " : ";
  log_.flush();
}

// The end of the line before and this line reach the file together: one
// write per line, however many lines a report has.
void RunLogWriter::Write(const audit::UnplacedField& e) {
  const std::string_view key = e.key;
  const audit::Context& context = e.context;
  key_.clear();
  AppendEngineText(key, key_);
  shownLabel_.clear();
  AppendShownContextLabel(context, shownLabel_);
  Spend(log_, key_.size() + shownLabel_.size() + 32);
  log_ << '\n' << "     [ERREUR] \"" << key_ << "\" non plac\xE9" "e. [" << shownLabel_ << "]";
  log_.flush();
}

void RunLogWriter::Write(const audit::ReportEnded& e) {
  const std::int32_t unplaced = e.unplaced;
  if (unplaced == 0) {
    log_ << " OK ";
    End(log_);
    return;
  }
  End(log_);
  log_ << "     Nb errors for this report/subreport : " << unplaced;
  End(log_);
}

// The blank line after it ends at the same moment: both in one write.
void RunLogWriter::Write(const audit::ReportFileEnded& e) {
  const std::int32_t unplaced = e.unplaced;
  log_ << "  Nombre d'erreurs pour l'\xE9tat : " << unplaced << '\n';
  End(log_);
}

namespace {

void FailureLine(std::ostream& log) {
  log << "Process failed : ";
  End(log);
}

}  // namespace

void RunLogWriter::Write(const audit::ProcessingError& e) {
  const audit::ProcessingError& error = e;
  if (ShownOnConsole(error.number)) return;
  log_ << platform::NarrowSystemText(ErrorLine(error));
  End(log_);
  if (audit::IsFatal(error.number) && log_.is_open()) FailureLine(log_);
}

void RunLogWriter::RunInterrupted() {
  if (!log_.is_open()) return;
  if (log_.lineOpen()) End(log_);
  FailureLine(log_);
}

void RunLogWriter::Write(const audit::RunEnded& e) {
  const audit::Totals& totals = e.totals;
  RuleLine(log_);
  log_ << "Fin du traitement ";
  End(log_);
  log_ << "Erreur de traitement = " << totals.processingErrors;
  End(log_);
  log_ << "Zones non plac\xE9" "es    = " << totals.unplacedFields;
  End(log_);
  log_ << "Etats non valides    = " << totals.invalidReports << " sur un total de " << totals.totalReports
       << " \xE9tats";
  End(log_);
  RuleLine(log_);
}

namespace {

// What a report file's events weigh against the log's bound, for a walk
// recorded on another thread. A report's line holds its name and at least
// 8 bytes more ("   * " and " : "), an unplaced field's line its key and
// at least 32 ("     [ERREUR] \"", "\" non placée. [", "]"), and narrowing
// keeps at least a quarter of a name's or key's bytes (a character of
// four UTF-8 bytes becomes one). Weighed at four times that, a walk past
// the bound would have been refused already: its events need not be kept
// whole, those past the bound are never written.
std::size_t LogWeight(const audit::Event& event) {
  if (const auto* report = std::get_if<audit::ReportBegun>(&event)) return report->name.size() + 4 * 8;
  if (const auto* unplaced = std::get_if<audit::UnplacedField>(&event)) return unplaced->key.size() + 4 * 32;
  return 0;
}

}  // namespace

audit::FileBound RunLogWriter::Bound() const { return {4 * kMaxLogBytesPerReportFile, &LogWeight}; }

void RunLogWriter::On(const audit::Event& event) {
  audit::Dispatch(event, [this](const auto& e) { Write(e); });
}

}  // namespace oskaran::outputs
