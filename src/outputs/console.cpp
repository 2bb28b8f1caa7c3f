/*
 * Turns a run's events, and direct calls from the code that drives the run, into console text. Two
 * low-level writers carry everything: one for the console lines, whose stream can be switched, and
 * one for explanations, which stay on standard error. An event comes in through On, which picks
 * the overload for its type; the path of the latest report file is kept so that a later processing
 * error can name it. Names and reasons pass through Visible before they are printed, and a missing
 * file name falls back to the log name given at construction.
 */
#include "outputs/console.h"

#include "outputs/run_log.h"
#include "platform/narrow_text.h"

namespace oskaran::outputs {

namespace {

// What the system's code of a failed search means.
std::string SearchFailure(std::uint32_t code) {
  // Each case returns, so a code without wording of its own reaches the last line with its number
  // kept: 5 gives "access denied", 87 gives "system error 87".
  switch (code) {
    case 2: return "no entry matches";
    case 3: return "no such folder";
    case 5: return "access denied";
    case 206: return "path too long";
  }
  return "system error " + std::to_string(code);
}

// A name or a path, as the console shows them (ConsoleSystemText).
std::string Name(std::string_view name) { return Visible(platform::ConsoleSystemText(name)); }

}  // namespace

void ConsoleWriter::Line(std::string_view text) {
  *lines_ << text << '\n';
  // Flushing per line keeps the console current while a long file is being read, and keeps the
  // order right when both writers share standard error.
  lines_->flush();
}

// The prefix tells these messages apart from the console lines when both end up in one stream. The
// stream is a fixed reference, so LinesToStandardError has no effect here.
void ConsoleWriter::Why(std::string_view text) {
  err_ << "oskaran: " << text << '\n';
  err_.flush();
}

void ConsoleWriter::Write(const audit::ReportFileBegun& e) {
  const std::string_view path = e.path;
  // Kept as a copy because the error for this file comes as a separate event, which prints path_
  // rather than a path of its own. The file's begin event must therefore come before its error.
  path_.assign(path);
  Line("  " + Name(path));
}

void ConsoleWriter::Write(const audit::ProcessingError& e) {
  const audit::ProcessingError& error = e;
  using audit::ErrorNumber;
  // There is no default: a number without a case prints nothing. A new error number needs its own
  // case here before the console tells of it.
  switch (error.number) {
    case ErrorNumber::kBadArguments:
      Line("[SERROR] Bad args detected.");
      PrintUsage();
      // The two streams split the message: the fixed line and the usage text follow lines_, while
      // the particular reason goes to standard error, and only when there is one.
      if (!error.reason.empty()) Why("bad command line: " + Visible(error.reason));
      return;
    case ErrorNumber::kRunLogNotOpened:
      Line("[SERROR] Impossible to open/create " + Name(error.file.empty() ? logName_ : error.file) + " file.");
      if (!error.reason.empty()) Why(Visible(error.reason));
      return;
    case ErrorNumber::kComNotInitialized:
      // The usage text follows lines_ here too, ahead of the cause on standard error.
      PrintUsage();
      Why("COM could not be started on this thread");
      return;
    case ErrorNumber::kEngineNotCreated: Why("the report runtime could not be created"); return;
    case ErrorNumber::kEngineNotStopped: Why("the report runtime could not be stopped"); return;
    case ErrorNumber::kReportNotProcessed:
      // Reads as path, kind and reason, joined by colons. The path is the one remembered from the
      // last ReportFileBegun.
      Why(Name(path_) + ": " + std::string(engine::ErrorKindName(error.kind)) + ": " + Visible(error.reason));
      return;
    case ErrorNumber::kSearchEndedBadly:
      Why("the search of " + Name(error.file) + " ended early: " + SearchFailure(error.systemCode));
      return;
    case ErrorNumber::kSearchNotStarted:
      Why("cannot search " + Name(error.file) + ": " + SearchFailure(error.systemCode));
      if (!error.reason.empty()) Why(Visible(error.reason));  // a hint
      return;
    case ErrorNumber::kFolderNotSearched:
      Why("cannot search the folder " + Name(error.file) + ": " + SearchFailure(error.systemCode));
      return;
  }
}

void ConsoleWriter::PrintBeginLines() {
  Line("");
  Line("Process begins...");
}

void ConsoleWriter::PrintReadingNatively() {
  Why("the report runtime cannot be created: the report files are read natively");
}

void ConsoleWriter::PrintUsage() {
  for (const char* line : {"Usage :", "Oskaran /DIR:DirName /OUT:OutputFileName", "\twith",
                           "\t/DIR\t\tspecifies directory to process", "\t/OUT\t\toutput text filename"})
    Line(line);
}

void ConsoleWriter::PrintHelp() {
  // Printed one array element per line, so each string must stay free of new-lines. The exit
  // statuses of /FAIL add up: a run that found unplaced fields (1) and processing errors (2) ends
  // with 16 + 1 + 2 = 19, and all three kinds give 23.
  for (const char* line : {
           "Usage: oskaran /DIR:folder /OUT:logfile [options]",
           "",
           "Audits every report file (.rpt) of folder and each of its subreports: every database field",
           "that a report's formulas refer to (record and group selection, named formulas, group names,",
           "running totals, condition formulas, subreport links) must also be placed on that report as",
           "a field object. The run log (logfile) is written in Windows-1252, its fixed texts in French.",
           "",
           "\t/DIR:folder\tthe folder that holds the report files",
           "\t/OUT:logfile\tthe run log to write (emptied first)",
           "Options:",
           "\t/FAIL:WHAT\tfail a run that reached its end when it found WHAT, one or more of",
           "\t\t\tUNPLACED (unplaced fields), ERRORS (processing errors), EMPTY (no report",
           "\t\t\tfile audited), comma-separated",
           "\t/JSON:FILE\twrite the findings as JSON to FILE (- for standard output; the",
           "\t\t\tconsole lines then go to standard error)",
           "\t/SARIF:FILE\twrite the findings as SARIF 2.1.0 to FILE",
           "\t/USED:FILE\twrite every use of every database column by every report as CSV",
           "\t\t\tto FILE (- for standard output; the console lines then go to",
           "\t\t\tstandard error): one row per use, UTF-8, a header row, CR LF",
           "\t/BASELINE:FILE\tthe /JSON: document of an accepted run: findings it holds are",
           "\t\t\tunchanged, /FAIL: fails for new ones alone, and JSON and SARIF mark",
           "\t\t\teach finding new or unchanged and list the fixed ones as absent",
           "\t/RECURSE\taudit the report files of every subfolder too",
           "\t/ENGINE:WHICH\tRUNTIME: only the installed report runtime; NATIVE: the tool reads",
           "\t\t\tthe report files itself; by default the runtime, or the tool's own",
           "\t\t\treading when the runtime cannot be created (Windows; on POSIX the",
           "\t\t\ttool always reads them itself)",
           "\t/JOBS:N\t\tread and check report files on N worker threads, 0 to 64 (0: all",
           "\t\t\ton the run's own thread); by default one fewer than the cores, at",
           "\t\t\tmost 8, at least 1 (the tool's own reading only: the runtime serves",
           "\t\t\tone caller)",
           "\t--help, -h, /?\tshow this text",
           "\t--version\tshow the version",
           "Exit status:",
           "\t0\tthe run reached its end (unless /FAIL says otherwise)",
           "\t1\tCOM refused to start",
           "\t5\tthe run log or an output file cannot be opened, created or written",
           "\t15\tthe file search cannot start",
           "\t17-23\t16 plus what /FAIL asked for and the run found (with /BASELINE:, found",
           "\t\tanew): 1 unplaced fields,",
           "\t\t2 processing errors, 4 no report file audited",
           "\t64\tbad command line (a value longer than 260 characters too)",
           "\t66\tthe /BASELINE: file cannot be read or is no findings document it reads",
           "\t128+N\tthe run was interrupted by signal N: 130 SIGINT, 143 SIGTERM, 129 SIGHUP",
           "Example:",
           "\toskaran /DIR:reports /OUT:audit.log /RECURSE /FAIL:UNPLACED /SARIF:audit.sarif",
       })
    Line(line);
}

void ConsoleWriter::PrintVersion() { Line(std::string("oskaran ") + OSKARAN_VERSION); }

void ConsoleWriter::PrintWriteFailure(std::string_view file) {
  // The default argument is an empty view, which stands for the run log; other output files have
  // to be named by the caller.
  Line("[SERROR] Impossible to write " + Name(file.empty() ? logName_ : file) + " file.");
}

void ConsoleWriter::PrintEndLines(bool errors) {
  Line("...Process ends");
  // The log is named only when there is something to look up in it. The caller decides what counts
  // as an error; nothing is tallied here.
  if (errors)
    Line("Done -> Errors detected [See " + Name(logName_) + " for log execution file ]");
  else
    Line("Done -> Success");
}

void ConsoleWriter::PrintTotals(const audit::Totals& totals) {
  // Goes through Why, so the totals stay out of a document written to standard output without
  // depending on where lines_ points.
  Why(std::to_string(totals.totalReports) + " report files, " + std::to_string(totals.processingErrors) +
      " processing errors, " + std::to_string(totals.unplacedFields) + " unplaced fields, " +
      std::to_string(totals.invalidReports) + " invalid reports");
}

void ConsoleWriter::PrintAgainstBaseline(std::int32_t found, std::int32_t unchanged, std::int32_t fixed) {
  Why("against the baseline: " + std::to_string(found) + " new, " + std::to_string(unchanged) + " unchanged, " +
      std::to_string(fixed) + " fixed");
}

void ConsoleWriter::PrintBaselineRefused(std::string_view path, std::string_view why) {
  // The reason continues the sentence begun by the path, so callers pass a predicate such as
  // "cannot be read", not a full sentence.
  Why("the baseline " + Name(path) + " " + Visible(why));
}

void ConsoleWriter::PrintFailing(std::string_view why) { Why("failing: " + std::string(why)); }

void ConsoleWriter::PrintInterrupted(int signal) { Why("interrupted by signal " + std::to_string(signal)); }

void ConsoleWriter::On(const audit::Event& event) {
  // Overload resolution does the filtering: the two event types with their own Write are printed,
  // and the others match the empty template in the header. An event type added later is silently
  // ignored until it gets an overload.
  audit::Dispatch(event, [this](const auto& e) { Write(e); });
}

}  // namespace oskaran::outputs
